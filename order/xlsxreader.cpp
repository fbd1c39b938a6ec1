#include "order/xlsxreader.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <zip.h>

namespace XlsxReader {
namespace {

// Text between two tags, at most: a cell of the longest string escaped is far below this, so a
// longer run is a bomb and is refused before the XML reader gathers it into one string.
constexpr int kMaxRunBytes = 1024 * 1024;
// Elements nested inside a string, at most (rich text needs three levels).
constexpr int kMaxTextDepth = 16;
// Rows of a sheet, as spreadsheet programs have them.
constexpr qint64 kMaxSheetRow = 1048576;

struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// What the reading of the whole workbook may still spend, and why it stopped.
struct Budget
{
    qint64 bytesLeft = maxUnpackedBytes;
    bool bytesExceeded = false;
    bool runExceeded = false;
    bool doctype = false; // a DTD could declare entities that expand past every count here
};

// One part of the archive as a sequential device: each read inflates the next piece, counts it
// against the budget and watches the length of text between two tags.
class PartDevice : public QIODevice
{
public:
    PartDevice(zip_file_t *file, Budget *budget) : m_file(file), m_budget(budget) { open(ReadOnly | Unbuffered); }
    ~PartDevice() override { zip_fclose(m_file); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_end; }
    bool failed() const { return m_failed; }
    QString zipError() const { return QString::fromLocal8Bit(zip_file_strerror(m_file)); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_end)
            return -1;
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n <= 0) {
            m_failed = n < 0;
            m_end = true;
            return -1;
        }
        m_budget->bytesLeft -= n;
        if (m_budget->bytesLeft < 0) {
            m_budget->bytesExceeded = true;
            m_end = true;
            return -1;
        }
        static const char doctype[] = "<!DOCTYPE";
        for (zip_int64_t i = 0; i < n; ++i) {
            const char c = data[i];
            // NUL bytes are passed over, so that UTF-16 and UTF-32 text is matched too.
            if (c != '\0')
                m_doctypeSeen = c == doctype[m_doctypeSeen] ? m_doctypeSeen + 1 : (c == '<' ? 1 : 0);
            if (m_doctypeSeen == int(sizeof doctype) - 1) {
                m_budget->doctype = true;
                m_end = true;
                return -1;
            }
            if (c == '<' || c == '>') {
                m_run = 0;
            } else if (++m_run > kMaxRunBytes) {
                m_budget->runExceeded = true;
                m_end = true;
                return -1;
            }
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    Budget *m_budget;
    int m_run = 0;
    int m_doctypeSeen = 0; // characters of "<!DOCTYPE" just read
    bool m_end = false;
    bool m_failed = false;
};

// The reading of one workbook: the archive, the budget and the first reason to stop.
struct Reading
{
    zip_t *zip = nullptr;
    Budget budget;
    QString why;
    bool tooLarge = false;

    static QString tooLargeReason()
    {
        return QStringLiteral("книга слишком велика (больше %1 МБ данных)").arg(maxUnpackedBytes >> 20);
    }

    bool fail(const QString &reason)
    {
        if (why.isEmpty())
            why = reason;
        return false;
    }

    // Streams part `name` through `body`; *found false (and true returned) when the archive has
    // no such part. The body returns false with fail() to stop, or true; it may stop early.
    bool parse(const QString &name, bool *found, const std::function<bool(QXmlStreamReader &)> &body)
    {
        *found = false;
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_name_locate(zip, utf8.constData(), ZIP_FL_ENC_GUESS);
        if (index < 0)
            return true;
        *found = true;
        // A part that says it is larger than what is left is refused before it is inflated; one
        // that says less is still counted as it inflates.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            && st.size > zip_uint64_t(budget.bytesLeft)) {
            tooLarge = true;
            return fail(tooLargeReason());
        }
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(index), 0);
        if (!file)
            return fail(
                QStringLiteral("часть %1 не открывается: %2").arg(name, QString::fromLocal8Bit(zip_strerror(zip))));
        PartDevice device(file, &budget);
        QXmlStreamReader r(&device);
        const bool ok = body(r);
        if (budget.bytesExceeded) {
            tooLarge = true;
            return fail(tooLargeReason());
        }
        if (budget.runExceeded) {
            tooLarge = true;
            return fail(
                QStringLiteral("в части %1 текст без разметки длиннее %2 МБ").arg(name).arg(kMaxRunBytes >> 20));
        }
        if (budget.doctype)
            return fail(QStringLiteral("часть %1 содержит объявление DOCTYPE, в книгах Excel его нет").arg(name));
        if (!ok)
            return false;
        if (device.failed())
            return fail(QStringLiteral("часть %1 не читается: %2").arg(name, device.zipError()));
        if (r.hasError())
            return fail(QStringLiteral("часть %1 повреждена: %2").arg(name, r.errorString()));
        return true;
    }
};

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

bool readRels(Reading &reading, const QString &part, QList<Relationship> *rels)
{
    bool found = false;
    return reading.parse(part, &found, [&](QXmlStreamReader &r) {
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
                const QXmlStreamAttributes a = r.attributes();
                rels->append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                              a.value(QLatin1String("Target")).toString()});
                if (rels->size() > 10000)
                    return reading.fail(QStringLiteral("в части %1 слишком много связей").arg(part));
            }
        }
        return true;
    });
}

// Text of an element holding <t> directly or in rich-text runs <r><t>, with whatever a <t> holds
// inside; phonetic runs are left out. Read without recursion, nested at most kMaxTextDepth deep.
bool readText(QXmlStreamReader &r, Reading &reading, QString *text)
{
    text->clear();
    int depth = 0;     // below the element the reader stood on
    int textDepth = 0; // depth of the <t> being read, 0 outside one
    int skipDepth = 0; // depth of the phonetic run being skipped, 0 outside one
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (++depth > kMaxTextDepth)
                return reading.fail(QStringLiteral("текст ячейки вложен слишком глубоко"));
            if (skipDepth == 0 && textDepth == 0) {
                if (r.name() == QLatin1String("rPh"))
                    skipDepth = depth;
                else if (r.name() == QLatin1String("t"))
                    textDepth = depth;
            }
        } else if (r.isEndElement()) {
            if (depth == 0)
                return true;
            if (depth == skipDepth)
                skipDepth = 0;
            if (depth == textDepth)
                textDepth = 0;
            --depth;
        } else if (r.isCharacters() && textDepth > 0 && skipDepth == 0) {
            if (text->size() + r.text().size() > maxTextChars)
                return reading.fail(QStringLiteral("в ячейке больше %1 знаков").arg(maxTextChars));
            text->append(r.text());
        }
    }
    return true;
}

// A cell that names a shared string: the strings are read after the sheet, and only as far as
// the last one named, so a sheet never pays for strings it does not use.
struct SharedRef
{
    int row;    // in the rows read
    int column; // from 0
    int index;  // in the shared strings
};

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

bool tooManyRows(Reading &reading)
{
    reading.tooLarge = true;
    return reading.fail(QStringLiteral("в книге больше %1 строк").arg(LineSource::maxRows));
}

bool readSheet(Reading &reading, const QString &sheetPart, int columns, QList<LineSource::Row> *read,
               QVector<SharedRef> *refs)
{
    bool found = false;
    const bool ok = reading.parse(sheetPart, &found, [&](QXmlStreamReader &r) {
        qint64 rowNumber = 0;
        int valued = 0;
        bool inSheetData = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == QLatin1String("sheetData"))
                inSheetData = false;
            if (!r.isStartElement())
                continue;
            if (r.name() == QLatin1String("sheetData")) {
                inSheetData = true;
                continue;
            }
            if (!inSheetData || r.name() != QLatin1String("row"))
                continue;
            bool numbered = false;
            const qint64 n = r.attributes().value(QLatin1String("r")).toLongLong(&numbered);
            rowNumber = numbered && n > 0 ? n : rowNumber + 1;
            if (rowNumber > kMaxSheetRow)
                return reading.fail(QStringLiteral("номер строки листа больше %1").arg(kMaxSheetRow));
            LineSource::Row row;
            row.number = int(rowNumber);
            int column = 0;
            bool any = false; // a value of the row's own, not a shared string
            const int refsBefore = refs->size();
            // The row's cells up to its end.
            while (!r.atEnd()) {
                r.readNext();
                if (r.isEndElement() && r.name() == QLatin1String("row"))
                    break;
                if (!r.isStartElement() || r.name() != QLatin1String("c"))
                    continue;
                const QXmlStreamAttributes a = r.attributes();
                const int c = columnOf(a.value(QLatin1String("r")));
                column = c > 0 ? c : qMin(column + 1, 100001);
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
                        // A value holds text only: anything nested stops the reader with an error.
                        value = r.readElementText();
                        if (value.size() > maxTextChars)
                            return reading.fail(QStringLiteral("в ячейке больше %1 знаков").arg(maxTextChars));
                    } else if (r.name() == QLatin1String("is")) {
                        if (!readText(r, reading, &inlineText))
                            return false;
                        hasInline = true;
                    }
                }
                if (column > columns)
                    continue;
                while (row.cells.size() < column)
                    row.cells << QString();
                QString text;
                if (type == QLatin1String("s")) {
                    bool isIndex = false;
                    const int i = value.trimmed().toInt(&isIndex);
                    if (isIndex && i >= 0)
                        refs->append({read->size(), column - 1, i});
                    continue;
                } else if (type == QLatin1String("inlineStr") || hasInline) {
                    text = inlineText;
                } else if (type.isEmpty() || type == QLatin1String("n")) {
                    text = numberText(value.trimmed());
                } else {
                    text = value; // str (a formula's text), b, e, d
                }
                row.cells[column - 1] = text.trimmed();
                any = any || !row.cells[column - 1].isEmpty();
            }
            if (!any && refs->size() == refsBefore)
                continue;
            // Counted as they arrive: the row past the limit stops the reading. A row whose values
            // are all shared strings counts once they are read (they may be empty), but no more
            // than as many such rows again are held meanwhile.
            if (any)
                ++valued;
            if (valued > LineSource::maxRows || read->size() >= 2 * LineSource::maxRows)
                return tooManyRows(reading);
            read->append(row);
        }
        return true;
    });

    if (ok && !found)
        return reading.fail(QStringLiteral("в архиве нет листа %1").arg(sheetPart));
    return ok;
}

} // namespace

bool readFirstSheet(const QByteArray &workbook, int columns, QList<LineSource::Row> *rows, QString *why, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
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

    Reading reading;
    reading.zip = zip.get();
    auto fail = [&](const QString &text) {
        reading.fail(text);
        if (why)
            *why = reading.why;
        if (tooLarge)
            *tooLarge = reading.tooLarge;
        return false;
    };

    // The package's relationships name the workbook part; the workbook's name its sheets.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QList<Relationship> rels;
    if (!readRels(reading, QStringLiteral("_rels/.rels"), &rels))
        return fail(QString());
    for (const Relationship &rel : qAsConst(rels))
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            workbookPart = resolve(QString(), rel.target);

    QString firstSheetId;
    bool found = false;
    const bool workbookRead = reading.parse(workbookPart, &found, [&](QXmlStreamReader &r) {
        while (!r.atEnd() && firstSheetId.isEmpty()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet")) {
                // r:id, whatever prefix the relationships namespace has.
                for (const QXmlStreamAttribute &a : r.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstSheetId = a.value().toString();
            }
        }
        return true;
    });
    if (!workbookRead && (firstSheetId.isEmpty() || reading.tooLarge))
        return fail(QString());
    if (!found)
        return fail(QStringLiteral("в архиве нет книги (%1)").arg(workbookPart));
    if (firstSheetId.isEmpty())
        return fail(QStringLiteral("в книге нет листов"));
    reading.why.clear();

    rels.clear();
    if (!readRels(reading, relsOf(workbookPart), &rels))
        return fail(QString());
    QString sheetPart, stringsPart;
    for (const Relationship &rel : qAsConst(rels)) {
        if (rel.id == firstSheetId)
            sheetPart = resolve(workbookPart, rel.target);
        else if (rel.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = resolve(workbookPart, rel.target);
    }
    if (sheetPart.isEmpty())
        return fail(QStringLiteral("первый лист книги не найден"));

    QList<LineSource::Row> read;
    QVector<SharedRef> refs;
    if (!readSheet(reading, sheetPart, columns, &read, &refs))
        return fail(QString());

    if (!refs.isEmpty()) {
        // The strings named, read in one pass up to the last of them.
        QVector<int> wanted;
        wanted.reserve(refs.size());
        for (const SharedRef &ref : qAsConst(refs))
            wanted.append(ref.index);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        QVector<QString> strings(wanted.size());
        if (!stringsPart.isEmpty()) {
            const bool ok = reading.parse(stringsPart, &found, [&](QXmlStreamReader &r) {
                int index = -1, next = 0;
                QString text;
                while (!r.atEnd() && next < wanted.size()) {
                    r.readNext();
                    if (!r.isStartElement() || r.name() != QLatin1String("si"))
                        continue;
                    if (++index != wanted.at(next)) {
                        r.skipCurrentElement();
                        continue;
                    }
                    if (!readText(r, reading, &text))
                        return false;
                    strings[next++] = text.trimmed();
                }
                return true;
            });
            if (!ok)
                return fail(QString());
        }
        for (const SharedRef &ref : qAsConst(refs)) {
            const int slot = int(std::lower_bound(wanted.cbegin(), wanted.cend(), ref.index) - wanted.cbegin());
            read[ref.row].cells[ref.column] = strings.at(slot);
        }
        // A row whose only values were empty strings has no value after all.
        read.erase(std::remove_if(read.begin(), read.end(),
                                  [](const LineSource::Row &row) {
                                      return std::all_of(row.cells.cbegin(), row.cells.cend(),
                                                         [](const QString &cell) { return cell.isEmpty(); });
                                  }),
                   read.end());
        if (read.size() > LineSource::maxRows) {
            tooManyRows(reading);
            return fail(QString());
        }
    }
    *rows = read;
    return true;
}

} // namespace XlsxReader
