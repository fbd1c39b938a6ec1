#include "order/xlsxreader.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <zip.h>

namespace XlsxReader {
namespace {

// No part of a workbook of order lines comes near this; a larger one is a zip bomb.
constexpr zip_uint64_t kMaxPartBytes = 256u * 1024 * 1024;

struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// The bytes of one part; an empty array with *found false when the archive has no such part.
bool readPart(zip_t *zip, const QString &name, QByteArray *out, bool *found, QString *why)
{
    *found = false;
    out->clear();
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zip_name_locate(zip, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return true;
    *found = true;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        *why = QStringLiteral("часть %1 повреждена").arg(name);
        return false;
    }
    if (st.size > kMaxPartBytes) {
        *why = QStringLiteral("часть %1 слишком велика").arg(name);
        return false;
    }
    zip_file_t *f = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!f) {
        *why = QStringLiteral("часть %1 не открывается: %2").arg(name, QString::fromLocal8Bit(zip_strerror(zip)));
        return false;
    }
    out->resize(int(st.size));
    zip_int64_t total = 0;
    while (total < zip_int64_t(st.size)) {
        const zip_int64_t n = zip_fread(f, out->data() + total, st.size - zip_uint64_t(total));
        if (n <= 0)
            break;
        total += n;
    }
    const bool ok = total == zip_int64_t(st.size);
    if (!ok)
        *why = QStringLiteral("часть %1 не читается: %2").arg(name, QString::fromLocal8Bit(zip_file_strerror(f)));
    zip_fclose(f);
    return ok;
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" → "xl/worksheets/sheet1.xml"; a target that
// starts with "/" is taken from the archive's root.
QString resolve(const QString &fromPart, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const QString dir = fromPart.isEmpty() ? QString() : QFileInfo(fromPart).path();
    return QDir::cleanPath(dir.isEmpty() || dir == QLatin1String(".") ? target : dir + QLatin1Char('/') + target);
}

QString relsOf(const QString &part)
{
    const QFileInfo fi(part);
    const QString dir = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    return dir + QStringLiteral("_rels/") + fi.fileName() + QStringLiteral(".rels");
}

struct Relationship
{
    QString id, type, target;
};

QList<Relationship> readRels(const QByteArray &xml)
{
    QList<Relationship> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = r.attributes();
            rels.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                         a.value(QLatin1String("Target")).toString()});
        }
    }
    return rels;
}

// Text of an element holding <t> directly or in rich-text runs <r><t>; phonetic runs are left out.
QString readText(QXmlStreamReader &r)
{
    QString text;
    const QString end = r.name().toString();
    int skipDepth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (skipDepth > 0 || r.name() == QLatin1String("rPh")) {
                ++skipDepth;
            } else if (r.name() == QLatin1String("t")) {
                text += r.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (r.isEndElement()) {
            if (skipDepth > 0)
                --skipDepth;
            else if (r.name() == end)
                break;
        }
    }
    return text;
}

// "AB12" → 28; 0 when there are no letters.
int columnOf(const QStringRef &ref)
{
    int column = 0;
    for (const QChar c : ref) {
        const ushort u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        column = column * 26 + (u - 'A' + 1);
        if (column > 100000)
            return 0;
    }
    return column;
}

// A number cell in plain decimal notation: 12345 stays "12345", 2.5 "2.5", 1E-3 "0.001".
QString numberText(const QString &raw)
{
    bool ok = false;
    const double d = raw.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return raw;
    if (std::fabs(d) < 1e15 && d == std::floor(d))
        return QString::number(qint64(d));
    if (std::fabs(d) >= 1e15)
        return QString::number(d, 'g', 17);
    QString s = QString::number(d, 'f', 10);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

bool xmlFailed(const QXmlStreamReader &r, const QString &part, QString *why)
{
    if (!r.hasError())
        return false;
    *why = QStringLiteral("часть %1 повреждена: %2").arg(part, r.errorString());
    return true;
}

} // namespace

bool readFirstSheet(const QByteArray &workbook, int columns, QList<LineSource::Row> *rows, QString *why)
{
    QString reason;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(workbook.constData(), zip_uint64_t(workbook.size()), 0, &error);
    Zip zip(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!zip) {
        if (source)
            zip_source_free(source);
        if (why)
            *why = QStringLiteral("архив повреждён (%1)").arg(QString::fromLocal8Bit(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);

    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };

    // The package's relationships name the workbook part; the workbook's name its sheets.
    QByteArray xml;
    bool found = false;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (!readPart(zip.get(), QStringLiteral("_rels/.rels"), &xml, &found, &reason))
        return fail(reason);
    for (const Relationship &rel : readRels(xml))
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            workbookPart = resolve(QString(), rel.target);

    if (!readPart(zip.get(), workbookPart, &xml, &found, &reason))
        return fail(reason);
    if (!found)
        return fail(QStringLiteral("в архиве нет книги (%1)").arg(workbookPart));
    QString firstSheetId;
    {
        QXmlStreamReader r(xml);
        while (!r.atEnd() && firstSheetId.isEmpty()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet")) {
                // r:id, whatever prefix the relationships namespace has.
                for (const QXmlStreamAttribute &a : r.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstSheetId = a.value().toString();
            }
        }
        if (firstSheetId.isEmpty() && xmlFailed(r, workbookPart, &reason))
            return fail(reason);
    }
    if (firstSheetId.isEmpty())
        return fail(QStringLiteral("в книге нет листов"));

    if (!readPart(zip.get(), relsOf(workbookPart), &xml, &found, &reason))
        return fail(reason);
    QString sheetPart, stringsPart;
    for (const Relationship &rel : readRels(xml)) {
        if (rel.id == firstSheetId)
            sheetPart = resolve(workbookPart, rel.target);
        else if (rel.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = resolve(workbookPart, rel.target);
    }
    if (sheetPart.isEmpty())
        return fail(QStringLiteral("первый лист книги не найден"));

    QStringList shared;
    if (!stringsPart.isEmpty()) {
        if (!readPart(zip.get(), stringsPart, &xml, &found, &reason))
            return fail(reason);
        QXmlStreamReader r(xml);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("si"))
                shared << readText(r);
        }
        if (xmlFailed(r, stringsPart, &reason))
            return fail(reason);
    }

    if (!readPart(zip.get(), sheetPart, &xml, &found, &reason))
        return fail(reason);
    if (!found)
        return fail(QStringLiteral("в архиве нет листа %1").arg(sheetPart));

    QList<LineSource::Row> read;
    QXmlStreamReader r(xml);
    int rowNumber = 0;
    LineSource::Row row;
    int column = 0;
    bool inSheetData = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == QLatin1String("sheetData"))
            inSheetData = false;
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("sheetData")) {
            inSheetData = true;
        } else if (inSheetData && r.name() == QLatin1String("row")) {
            bool ok = false;
            const int n = r.attributes().value(QLatin1String("r")).toInt(&ok);
            rowNumber = ok && n > 0 ? n : rowNumber + 1;
            column = 0;
            row = LineSource::Row();
            row.number = rowNumber;
            // Read the row's cells up to its end.
            while (!r.atEnd()) {
                r.readNext();
                if (r.isEndElement() && r.name() == QLatin1String("row"))
                    break;
                if (!r.isStartElement() || r.name() != QLatin1String("c"))
                    continue;
                const QXmlStreamAttributes a = r.attributes();
                const int c = columnOf(a.value(QLatin1String("r")));
                column = c > 0 ? c : column + 1;
                const QString type = a.value(QLatin1String("t")).toString();
                QString value, inlineText;
                bool hasInline = false;
                while (!r.atEnd()) {
                    r.readNext();
                    if (r.isEndElement() && r.name() == QLatin1String("c"))
                        break;
                    if (!r.isStartElement())
                        continue;
                    if (r.name() == QLatin1String("v")) {
                        value = r.readElementText();
                    } else if (r.name() == QLatin1String("is")) {
                        inlineText = readText(r);
                        hasInline = true;
                    }
                }
                if (column > columns)
                    continue;
                QString text;
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int i = value.trimmed().toInt(&ok);
                    if (ok && i >= 0 && i < shared.size())
                        text = shared.at(i);
                } else if (type == QLatin1String("inlineStr") || hasInline) {
                    text = inlineText;
                } else if (type.isEmpty() || type == QLatin1String("n")) {
                    text = numberText(value.trimmed());
                } else {
                    text = value; // str (a formula's text), b, e, d
                }
                while (row.cells.size() < column)
                    row.cells << QString();
                row.cells[column - 1] = text.trimmed();
            }
            bool any = false;
            for (const QString &cell : qAsConst(row.cells))
                any = any || !cell.isEmpty();
            if (any) {
                read << row;
                if (read.size() > LineSource::maxRows)
                    break;
            }
        }
    }
    if (xmlFailed(r, sheetPart, &reason))
        return fail(reason);
    *rows = read;
    return true;
}

} // namespace XlsxReader
