#include "order/linesource.h"

#include "order/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <functional>
#include <memory>

namespace LineSource {
namespace {

// A file is read in pieces of this size.
constexpr qint64 kChunkBytes = 1024 * 1024;

// Which separator a text uses, seen piece by piece: a tab outside quotes decides at once, else a
// semicolon anywhere outside quotes, else a comma; a text with none of them has one column.
class SeparatorScan
{
public:
    void feed(const QChar *p, int n)
    {
        for (int i = 0; i < n && !m_tab; ++i) {
            const QChar c = p[i];
            if (c == QLatin1Char('"'))
                m_quoted = !m_quoted;
            else if (m_quoted)
                continue;
            else if (c == QLatin1Char('\t'))
                m_tab = true;
            else if (c == QLatin1Char(';'))
                m_semicolon = true;
            else if (c == QLatin1Char(','))
                m_comma = true;
        }
    }
    bool decided() const { return m_tab; }
    QChar separator() const
    {
        if (m_tab || (!m_semicolon && !m_comma))
            return QLatin1Char('\t');
        return m_semicolon ? QLatin1Char(';') : QLatin1Char(',');
    }

private:
    bool m_quoted = false, m_tab = false, m_semicolon = false, m_comma = false;
};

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
    static const QStringList words = {QStringLiteral("код"), QStringLiteral("код товара"), QStringLiteral("артикул")};
    return words.contains(headerWord(cell));
}

bool isQuantityHeader(const QString &cell)
{
    static const QStringList words = {QStringLiteral("кол-во"), QStringLiteral("количество"), QStringLiteral("кол."),
                                      QStringLiteral("кол")};
    return words.contains(headerWord(cell));
}

// Splits text into rows as it arrives, piece by piece, and stops at the budget.
class RowParser
{
public:
    explicit RowParser(QChar separator) : m_sep(separator) { m_row.number = 1; }

    // False once the text is past its budget (why() tells how); the rows read stay.
    bool feed(const QChar *p, int n)
    {
        for (int i = 0; i < n && m_why.isEmpty(); ++i)
            take(p[i]);
        return m_why.isEmpty();
    }
    // The last row, unless the text ended with its line break.
    bool finish()
    {
        if (m_why.isEmpty() && m_quotePending) {
            m_quotePending = false;
            m_quoted = false;
        }
        if (m_why.isEmpty() && (!m_cell.isEmpty() || m_cellCount > 0 || m_wasQuoted))
            endRow();
        return m_why.isEmpty();
    }
    QString why() const { return m_why; }
    QList<Row> takeRows() { return std::move(m_rows); }

private:
    void take(QChar c)
    {
        const bool afterCR = m_afterCR;
        m_afterCR = false;
        if (m_quotePending) {
            // A quote inside a quoted cell: doubled it is one quote, else it closes the cell.
            m_quotePending = false;
            if (c == QLatin1Char('"')) {
                append(c);
                return;
            }
            m_quoted = false;
        }
        if (m_quoted) {
            if (c == QLatin1Char('"'))
                m_quotePending = true;
            else
                append(c);
        } else if (c == QLatin1Char('"') && m_cellBlank) {
            m_quoted = true;
            m_wasQuoted = true;
            m_cell.clear();
        } else if (c == m_sep) {
            endCell();
        } else if (c == QLatin1Char('\n') && afterCR) {
            // the LF of CR LF
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_afterCR = c == QLatin1Char('\r');
            endRow();
        } else {
            append(c);
        }
    }
    void append(QChar c)
    {
        if (m_cell.size() >= maxCellChars) {
            m_why = QStringLiteral("в строке %1 ячейка длиннее %2 знаков").arg(m_row.number).arg(maxCellChars);
            return;
        }
        m_cell += c;
        if (!c.isSpace())
            m_cellBlank = false;
    }
    void endCell()
    {
        if (m_cellCount < maxColumns)
            m_row.cells << normalized(m_cell);
        ++m_cellCount;
        if (!m_wasQuoted)
            ++m_unquotedCells;
        m_cell.clear();
        m_cellBlank = true;
        m_wasQuoted = false;
    }
    void endRow()
    {
        endCell();
        if (m_rows.size() >= maxRows) {
            m_why = QStringLiteral("больше %1 строк").arg(maxRows);
            return;
        }
        if (m_sep == QLatin1Char(',') && m_cellCount == 3 && m_unquotedCells == 3 && digitsOnly(m_row.cells[1])
            && digitsOnly(m_row.cells[2]))
            m_row.ambiguousComma = true;
        const int number = m_row.number;
        m_rows << m_row;
        m_row = Row();
        m_row.number = number + 1;
        m_cellCount = 0;
        m_unquotedCells = 0;
    }

    const QChar m_sep;
    QList<Row> m_rows;
    Row m_row;
    QString m_cell;
    QString m_why;
    int m_cellCount = 0;         // cells of the row so far, kept or not
    int m_unquotedCells = 0;     // of them, those that were not quoted
    bool m_cellBlank = true;     // the current cell holds blanks only (a quote there opens a quoted cell)
    bool m_quoted = false;       // inside a quoted cell
    bool m_quotePending = false; // a quote read inside a quoted cell, the next character tells which
    bool m_wasQuoted = false;    // the current cell was quoted
    bool m_afterCR = false;      // the last character ended a row with CR
};

} // namespace

bool parseText(const QString &text, QList<Row> *rows, QString *why, bool *tooLarge)
{
    auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        if (tooLarge)
            *tooLarge = true;
        return false;
    };
    if (tooLarge)
        *tooLarge = false;
    if (text.size() > maxTextBytes)
        return fail(QStringLiteral("текст длиннее %1 МБ").arg(maxTextBytes >> 20));
    SeparatorScan scan;
    scan.feed(text.constData(), text.size());
    RowParser parser(scan.separator());
    if (!parser.feed(text.constData(), text.size()) || !parser.finish())
        return fail(parser.why());
    *rows = parser.takeRows();
    return true;
}

QList<Row> parseText(const QString &text)
{
    QList<Row> rows;
    parseText(text, &rows, nullptr);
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

namespace {

// A CSV file read twice as a stream: once to learn its encoding and separator, once to split it
// into rows. Only one piece of it is in memory at a time.
bool readTextFile(QFile &file, const QString &shown, QList<Row> *rows, QString *why, bool *tooLarge)
{
    *tooLarge = false;
    const QByteArray head = file.peek(3);
    QTextCodec *codec = nullptr;
    qint64 skip = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        codec = QTextCodec::codecForName("UTF-8");
        skip = 3;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        codec = QTextCodec::codecForUtfText(head);
        skip = 2;
    }
    const bool utf16 = skip == 2;

    auto readError = [&] {
        *why = QStringLiteral("файл %1 не читается: %2").arg(shown, file.errorString());
        return false;
    };
    // Hands the file from `skip` on to `take` in pieces, until the end or until `take` says
    // stop; false when the file cannot be read.
    auto eachChunk = [&](const std::function<bool(const QByteArray &)> &take) {
        if (!file.seek(skip))
            return false;
        for (;;) {
            const QByteArray chunk = file.read(kChunkBytes);
            if (chunk.isEmpty())
                return file.error() == QFileDevice::NoError;
            if (!take(chunk))
                return true;
        }
    };
    // Encoding and separator. Without a BOM the text is UTF-8 if it all decodes as UTF-8, else
    // Windows-1251; the separators and quotes are the same bytes in both.
    SeparatorScan scan;
    {
        QTextCodec *first = codec ? codec : QTextCodec::codecForName("UTF-8");
        std::unique_ptr<QTextDecoder> decoder(first->makeDecoder(QTextCodec::IgnoreHeader));
        bool binary = false;
        const bool read = eachChunk([&](const QByteArray &chunk) {
            binary = !utf16 && chunk.contains('\0');
            if (binary)
                return false;
            const QString text = decoder->toUnicode(chunk);
            if (!scan.decided())
                scan.feed(text.constData(), text.size());
            return true;
        });
        if (!read)
            return readError();
        if (binary) {
            *why = QStringLiteral("файл %1 не текстовый (ожидается .csv или .xlsx)").arg(shown);
            return false;
        }
        if (!codec) {
            const bool valid = !decoder->hasFailure() && !decoder->needsMoreData();
            codec = valid ? QTextCodec::codecForName("UTF-8") : QTextCodec::codecForName("Windows-1251");
            if (!codec)
                codec = QTextCodec::codecForName("UTF-8");
        }
    }

    RowParser parser(scan.separator());
    std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder(QTextCodec::IgnoreHeader));
    const bool read = eachChunk([&](const QByteArray &chunk) {
        const QString text = decoder->toUnicode(chunk);
        *tooLarge = !parser.feed(text.constData(), text.size());
        return !*tooLarge;
    });
    if (!read)
        return readError();
    if (!*tooLarge && !parser.finish())
        *tooLarge = true;
    if (*tooLarge) {
        *why = QStringLiteral("в файле %1 %2").arg(shown, parser.why());
        return false;
    }
    *rows = parser.takeRows();
    return true;
}

} // namespace

bool readFile(const QString &path, QList<Row> *rows, QString *why)
{
    QString reason;
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("файл %1 не открывается: %2").arg(shown, file.errorString()));
    if (file.size() > maxTextBytes)
        return fail(QStringLiteral("файл %1 слишком большой (больше %2 МБ)").arg(shown).arg(maxTextBytes >> 20));

    QList<Row> read;
    bool tooLarge = false;
    if (file.peek(4) == QByteArray("PK\x03\x04")) {
        // A workbook is a zip archive: its compressed bytes are held, its parts inflated as read.
        const QByteArray bytes = file.readAll();
        file.close();
        if (!XlsxReader::readFirstSheet(bytes, maxColumns, &read, &reason, &tooLarge)) {
            if (tooLarge)
                return fail(QStringLiteral("файл %1 слишком большой: %2").arg(shown, reason));
            return fail(QStringLiteral("файл %1 не читается как книга Excel (.xlsx): %2").arg(shown, reason));
        }
    } else if (!readTextFile(file, shown, &read, &reason, &tooLarge)) {
        return fail(reason);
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
