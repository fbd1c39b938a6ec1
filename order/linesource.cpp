#include "order/linesource.h"

#include "order/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

namespace LineSource {
namespace {

// Larger files are not a list of order lines.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

QChar separatorOf(const QString &text)
{
    bool quoted = false, semicolon = false, comma = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\t'))
            return c;
        else if (c == QLatin1Char(';'))
            semicolon = true;
        else if (c == QLatin1Char(','))
            comma = true;
    }
    if (semicolon)
        return QLatin1Char(';');
    if (comma)
        return QLatin1Char(',');
    return QLatin1Char('\t'); // one column
}

bool digitsOnly(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

QString normalized(const QString &cell)
{
    QString s = cell;
    // Spreadsheets copy non-breaking blanks around numbers and names.
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s.trimmed();
}

QString headerWord(const QString &cell)
{
    QString s = normalized(cell).toLower();
    s.remove(QLatin1Char(':'));
    return s.simplified();
}

bool isCodeHeader(const QString &cell)
{
    static const QStringList words = {QStringLiteral("код"), QStringLiteral("код товара"),
                                      QStringLiteral("артикул")};
    return words.contains(headerWord(cell));
}

bool isQuantityHeader(const QString &cell)
{
    static const QStringList words = {QStringLiteral("кол-во"), QStringLiteral("количество"),
                                      QStringLiteral("кол."), QStringLiteral("кол")};
    return words.contains(headerWord(cell));
}

} // namespace

QList<Row> parseText(const QString &text)
{
    const QChar sep = separatorOf(text);
    QList<Row> rows;
    Row row;
    row.number = 1;
    QString cell;
    bool quoted = false;     // inside a quoted cell
    bool wasQuoted = false;  // the current cell was quoted
    int unquotedCells = 0;   // cells of the row that were not quoted
    int number = 1;

    auto endCell = [&] {
        row.cells << normalized(cell);
        if (!wasQuoted)
            ++unquotedCells;
        cell.clear();
        wasQuoted = false;
    };
    auto endRow = [&] {
        endCell();
        if (sep == QLatin1Char(',') && row.cells.size() == 3 && unquotedCells == 3 && digitsOnly(row.cells[1])
            && digitsOnly(row.cells[2]))
            row.ambiguousComma = true;
        rows << row;
        row = Row();
        row.number = ++number;
        unquotedCells = 0;
    };

    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            quoted = true;
            wasQuoted = true;
            cell.clear();
        } else if (c == sep) {
            endCell();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            cell += c;
        }
    }
    // The last row, unless the text ended with its line break.
    if (!cell.isEmpty() || !row.cells.isEmpty() || wasQuoted)
        endRow();
    return rows;
}

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QString text = QTextCodec::codecForUtfText(bytes)->toUnicode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;
    if (QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251"))
        return cp1251->toUnicode(bytes);
    return utf8;
}

bool readFile(const QString &path, QList<Row> *rows, QString *why)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("файл %1 не открывается: %2").arg(shown, file.errorString());
        return false;
    }
    if (file.size() > kMaxFileBytes) {
        if (why)
            *why = QStringLiteral("файл %1 слишком большой (больше %2 МБ)").arg(shown).arg(kMaxFileBytes >> 20);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QList<Row> read;
    if (bytes.startsWith("PK\x03\x04")) {
        // A workbook is a zip archive.
        if (!XlsxReader::readFirstSheet(bytes, 26, &read, why)) {
            if (why)
                *why = QStringLiteral("файл %1 не читается как книга Excel (.xlsx): %2").arg(shown, *why);
            return false;
        }
    } else {
        if (bytes.contains('\0') && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
            if (why)
                *why = QStringLiteral("файл %1 не текстовый (ожидается .csv или .xlsx)").arg(shown);
            return false;
        }
        read = parseText(decodeText(bytes));
    }
    if (read.size() > maxRows) {
        if (why)
            *why = QStringLiteral("в файле %1 больше %2 строк").arg(shown).arg(maxRows);
        return false;
    }
    *rows = read;
    return true;
}

Table entries(const QList<Row> &rows)
{
    Table table;
    int codeColumn = 0, quantityColumn = 1, first = 0, headerCells = 0;
    bool named = false;
    for (int i = 0; i < rows.size() && !named; ++i) {
        const QStringList &cells = rows[i].cells;
        int code = -1, quantity = -1;
        for (int c = 0; c < cells.size(); ++c) {
            if (code < 0 && isCodeHeader(cells[c]))
                code = c;
            else if (quantity < 0 && isQuantityHeader(cells[c]))
                quantity = c;
        }
        if (code >= 0 && quantity >= 0) {
            named = true;
            codeColumn = code;
            quantityColumn = quantity;
            first = i + 1;
            headerCells = cells.size();
        }
    }
    table.firstMayBeHeader = !named;

    for (int i = first; i < rows.size(); ++i) {
        const Row &r = rows[i];
        Entry e;
        e.row = r.number;
        e.code = r.cells.value(codeColumn);
        e.quantity = r.cells.value(quantityColumn);
        // "A1,2,5" under a header of two columns is as unclear as without a header.
        e.ambiguousComma = r.ambiguousComma && quantityColumn == 1 && (!named || headerCells == 2);
        if (e.code.isEmpty() && e.quantity.isEmpty())
            continue; // a blank row, or one of the form's totals
        table.entries << e;
    }
    return table;
}

} // namespace LineSource
