#include "forms/xlsxdocument.h"
#include "data/logging.h"

#include "data/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include <xlsxwriter.h>
#include <zlib.h>

#include <cstring>

// ---------------------------------------------------------------------------------------------
// XlsxFormat

QString XlsxFormat::key() const
{
    QStringList parts;
    if (!m_fontName.isEmpty())
        parts << QStringLiteral("font=") + m_fontName;
    if (m_fontSize > 0)
        parts << QStringLiteral("size=") + QString::number(m_fontSize, 'g', 10);
    if (m_bold)
        parts << QStringLiteral("bold");
    if (m_color.isValid())
        parts << QStringLiteral("color=") + m_color.name();
    if (m_wrap)
        parts << QStringLiteral("wrap");
    if (m_hAlign != HNone)
        parts << QStringLiteral("h=%1").arg(int(m_hAlign));
    if (m_vAlign != VNone)
        parts << QStringLiteral("v=%1").arg(int(m_vAlign));
    if (m_left != BorderNone || m_right != BorderNone || m_top != BorderNone || m_bottom != BorderNone)
        parts
            << QStringLiteral("border=%1%2%3%4").arg(int(m_left)).arg(int(m_right)).arg(int(m_top)).arg(int(m_bottom));
    if (!m_numberFormat.isEmpty())
        parts << QStringLiteral("num=") + m_numberFormat;
    return parts.join(QLatin1Char('|'));
}

// ---------------------------------------------------------------------------------------------
// XlsxDocument

namespace {

// The longest text a cell may hold, in UTF-8 bytes.
constexpr int kMaxCellBytes = 32767; // libxlsxwriter refuses longer strings

// A cell's text as UTF-8 in `out` (whose memory is reused from cell to cell), cut at a character
// boundary to what a cell may hold. A lone surrogate becomes U+FFFD, as QString::toUtf8 does.
const char *cellText(const QString &text, std::string &out)
{
    out.clear();
    const ushort *p = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint c = p[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            c = QChar::surrogateToUcs4(ushort(c), p[++i]);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        char bytes[4];
        int len;
        if (c < 0x80) {
            bytes[0] = char(c);
            len = 1;
        } else if (c < 0x800) {
            bytes[0] = char(0xC0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            bytes[0] = char(0xE0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F));
            len = 3;
        } else {
            bytes[0] = char(0xF0 | (c >> 18));
            bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = char(0x80 | (c & 0x3F));
            len = 4;
        }
        if (int(out.size()) + len > kMaxCellBytes)
            break; // whole characters only
        out.append(bytes, size_t(len));
    }
    return out.c_str();
}

uint8_t lxwBorder(XlsxFormat::Border b)
{
    switch (b) {
    case XlsxFormat::BorderThin:
        return LXW_BORDER_THIN;
    case XlsxFormat::BorderMedium:
        return LXW_BORDER_MEDIUM;
    case XlsxFormat::BorderNone:
        break;
    }
    return LXW_BORDER_NONE;
}

lxw_format *makeFormat(lxw_workbook *wb, const XlsxFormat &f)
{
    lxw_format *x = workbook_add_format(wb);
    if (!x)
        return nullptr;
    if (!f.fontName().isEmpty())
        format_set_font_name(x, f.fontName().toUtf8().constData());
    if (f.fontSize() > 0)
        format_set_font_size(x, f.fontSize());
    if (f.fontBold())
        format_set_bold(x);
    if (f.fontColor().isValid()) {
        const lxw_color_t rgb = lxw_color_t(f.fontColor().rgb() & 0xFFFFFF);
        // 0 means "no colour" to libxlsxwriter; black has its own constant.
        format_set_font_color(x, rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb);
    }
    if (f.textWrap())
        format_set_text_wrap(x);
    switch (f.horizontalAlignment()) {
    case XlsxFormat::HLeft:
        format_set_align(x, LXW_ALIGN_LEFT);
        break;
    case XlsxFormat::HCenter:
        format_set_align(x, LXW_ALIGN_CENTER);
        break;
    case XlsxFormat::HRight:
        format_set_align(x, LXW_ALIGN_RIGHT);
        break;
    case XlsxFormat::HNone:
        break;
    }
    switch (f.verticalAlignment()) {
    case XlsxFormat::VTop:
        format_set_align(x, LXW_ALIGN_VERTICAL_TOP);
        break;
    case XlsxFormat::VCenter:
        format_set_align(x, LXW_ALIGN_VERTICAL_CENTER);
        break;
    case XlsxFormat::VBottom:
        format_set_align(x, LXW_ALIGN_VERTICAL_BOTTOM);
        break;
    case XlsxFormat::VNone:
        break;
    }
    if (f.leftBorder() != XlsxFormat::BorderNone)
        format_set_left(x, lxwBorder(f.leftBorder()));
    if (f.rightBorder() != XlsxFormat::BorderNone)
        format_set_right(x, lxwBorder(f.rightBorder()));
    if (f.topBorder() != XlsxFormat::BorderNone)
        format_set_top(x, lxwBorder(f.topBorder()));
    if (f.bottomBorder() != XlsxFormat::BorderNone)
        format_set_bottom(x, lxwBorder(f.bottomBorder()));
    if (!f.numberFormat().isEmpty())
        format_set_num_format(x, f.numberFormat().toUtf8().constData());
    return x;
}

QString saveError(lxw_error e, const QString &path)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("Не удалось создать файл %1.\nПроверьте, что папка существует и доступна для записи, "
                              "а файл не открыт в другой программе.")
            .arg(file);
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("Не удалось создать временный файл для %1.").arg(file);
    default:
        // The library's own words are English: they go to the log, the partner reads Russian.
        qCWarning(lcOrders).noquote() << "workbook" << file << "not written:" << lxw_strerror(e);
        return QStringLiteral("Не удалось записать файл %1: возможно, на диске нет места или файл недоступен.")
            .arg(file);
    }
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// The parts of a workbook are whole: every XML part of the zip ends with the closing tag of its
// root element. libxlsxwriter writes each part into a temporary file without checking those
// writes, so a full disk gives a workbook with cut parts and no error; this check finds them.
bool partsComplete(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    uchar *const zip = f.map(0, size);
    // The view goes before the file is renamed into place: Windows refuses to move a mapped file.
    const auto unmap = qScopeGuard([&f, zip] {
        if (zip)
            f.unmap(zip);
        f.close();
    });
    if (!zip || size < 22)
        return false;
    // End of central directory: the last 22 bytes unless the zip carries a comment (ours never).
    const uchar *eocd = zip + size - 22;
    if (le32(eocd) != 0x06054b50)
        return false;
    const int entries = le16(eocd + 10);
    qint64 at = le32(eocd + 16);
    int xmlParts = 0;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > size || le32(zip + at) != 0x02014b50)
            return false;
        const uchar *cd = zip + at;
        const quint16 method = le16(cd + 10);
        const quint32 csize = le32(cd + 20), usize = le32(cd + 24);
        const int nameLen = le16(cd + 28), extraLen = le16(cd + 30), commentLen = le16(cd + 32);
        const qint64 local = le32(cd + 42);
        const QByteArray name(reinterpret_cast<const char *>(cd + 46), nameLen);
        at += 46 + nameLen + extraLen + commentLen;
        if (!name.endsWith(".xml") && !name.endsWith(".rels"))
            continue;
        if (local + 30 > size || le32(zip + local) != 0x04034b50)
            return false;
        const qint64 data = local + 30 + le16(zip + local + 26) + le16(zip + local + 28);
        if (data + csize > size)
            return false;
        // Only the beginning (the root element's name) and the end of a part are needed: a
        // large part is inflated through a small buffer.
        constexpr int kKeep = 1024;
        QByteArray head, tail;
        if (method == 0) {
            if (csize != usize)
                return false;
            head = QByteArray(reinterpret_cast<const char *>(zip + data), int(qMin<quint32>(usize, kKeep)));
            tail = QByteArray(reinterpret_cast<const char *>(zip + data + usize - qMin<quint32>(usize, kKeep)),
                              int(qMin<quint32>(usize, kKeep)));
        } else if (method == Z_DEFLATED) {
            z_stream z = {};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return false;
            z.next_in = const_cast<uchar *>(zip + data);
            z.avail_in = csize;
            char chunk[65536];
            int r = Z_OK;
            while (r == Z_OK) {
                z.next_out = reinterpret_cast<Bytef *>(chunk);
                z.avail_out = sizeof chunk;
                r = inflate(&z, Z_NO_FLUSH);
                const int got = int(sizeof chunk - z.avail_out);
                if (head.size() < kKeep)
                    head += QByteArray(chunk, qMin(got, kKeep - head.size()));
                tail += QByteArray(chunk + qMax(0, got - kKeep), qMin(got, kKeep));
                tail = tail.right(kKeep);
                if (r == Z_OK && got == 0 && z.avail_in == 0)
                    break; // input ended before the stream did
            }
            const bool whole = r == Z_STREAM_END && z.total_out == usize;
            inflateEnd(&z);
            if (!whole)
                return false;
        } else {
            return false;
        }
        const QByteArray xml = usize <= quint32(kKeep) ? head : head + tail;
        // The root element: the first tag after the XML declaration. The part must end with
        // its closing tag, or with the root's own start tag when that closes itself.
        const QByteArray text = xml.trimmed();
        const int open = text.indexOf('<', text.startsWith("<?") ? text.indexOf("?>") : 0);
        int end = open < 0 ? -1 : open + 1;
        while (end > 0 && end < text.size() && !strchr(" \t\r\n/>", text.at(end)))
            ++end;
        const int close = end > 0 ? text.indexOf('>', end) : -1;
        if (open < 0 || end <= open + 1 || close < 0)
            return false;
        const bool selfClosing = text.at(close - 1) == '/';
        if (selfClosing ? close != text.size() - 1 : !text.endsWith("</" + text.mid(open + 1, end - open - 1) + '>'))
            return false;
        ++xmlParts;
    }
    return xmlParts > 0;
}

quint64 nextSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

struct WorkbookCloser
{
    void operator()(lxw_workbook *wb) const { lxw_workbook_free(wb); }
};

} // namespace

XlsxDocument::XlsxDocument() : m_serial(nextSerial())
{}
XlsxDocument::~XlsxDocument() = default;

int XlsxDocument::formatIndex(const XlsxFormat &format)
{
    // The same format object written again unchanged: its place is known.
    if (format.m_doc == m_serial)
        return format.m_id;
    // A sheet has few distinct looks: comparing them field by field is far cheaper than
    // building the key.
    int id = -1;
    for (int i = 0; i < m_formats.size() && i < 32; ++i) {
        if (m_formats.at(i) == format) {
            id = i;
            break;
        }
    }
    if (id < 0) {
        const QString key = format.key();
        if (!key.isEmpty()) {
            auto it = m_formatIds.constFind(key);
            if (it != m_formatIds.constEnd()) {
                id = it.value();
            } else {
                m_formats.append(format);
                m_formats.last().m_doc = 0;
                id = m_formats.size() - 1;
                m_formatIds.insert(key, id);
            }
        }
    }
    format.m_doc = m_serial;
    format.m_id = id;
    return id;
}

bool XlsxDocument::store(int row, Cell cell, const XlsxFormat &format)
{
    if (row < 1 || row > maxRows || cell.column < 1 || cell.column > maxColumns)
        return false;
    cell.format = formatIndex(format);
    if (m_sheet.size() < row)
        m_sheet.resize(row);
    QVector<Cell> &cells = m_sheet[row - 1];
    for (Cell &c : cells) {
        if (c.column == cell.column) {
            c = std::move(cell);
            return true;
        }
    }
    cells.append(std::move(cell));
    return true;
}

bool XlsxDocument::write(int row, int column, const QString &text, const XlsxFormat &format)
{
    Cell c;
    c.column = column;
    c.text = text;
    return store(row, std::move(c), format);
}

bool XlsxDocument::write(int row, int column, double number, const XlsxFormat &format)
{
    // A NaN or an infinity would be written as text the spreadsheet cannot read.
    if (!std::isfinite(number))
        return false;
    Cell c;
    c.column = column;
    c.isNumber = true;
    c.number = number;
    return store(row, std::move(c), format);
}

bool XlsxDocument::parseCell(const QString &name, int *row, int *column)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch m = re.match(name.trimmed());
    if (!m.hasMatch())
        return false;
    int col = 0;
    for (const QChar ch : m.captured(1).toUpper())
        col = col * 26 + (ch.unicode() - 'A' + 1);
    const int r = m.captured(2).toInt();
    if (r < 1 || r > maxRows || col < 1 || col > maxColumns)
        return false;
    *row = r;
    *column = col;
    return true;
}

bool XlsxDocument::mergeCells(const QString &range, const XlsxFormat &format)
{
    const QStringList ends = range.split(QLatin1Char(':'));
    int r1, c1, r2, c2;
    if (ends.size() != 2 || !parseCell(ends.at(0), &r1, &c1) || !parseCell(ends.at(1), &r2, &c2))
        return false;
    return mergeCells(r1, c1, r2, c2, format);
}

bool XlsxDocument::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn, const XlsxFormat &format)
{
    if (firstRow < 1 || firstColumn < 1 || lastRow > maxRows || lastColumn > maxColumns || firstRow > lastRow
        || firstColumn > lastColumn || (firstRow == lastRow && firstColumn == lastColumn))
        return false;
    for (const Merge &m : qAsConst(m_merges)) {
        if (firstRow <= m.r2 && m.r1 <= lastRow && firstColumn <= m.c2 && m.c1 <= lastColumn)
            return false;
    }
    m_merges.append({firstRow, firstColumn, lastRow, lastColumn, formatIndex(format)});
    return true;
}

void XlsxDocument::setColumnWidth(int firstColumn, int lastColumn, double width)
{
    firstColumn = qMax(firstColumn, 1);
    lastColumn = qMin(lastColumn, maxColumns);
    if (firstColumn <= lastColumn && width >= 0)
        m_columns.append({firstColumn, lastColumn, width});
}

void XlsxDocument::setRowHeight(int firstRow, int lastRow, double height)
{
    firstRow = qMax(firstRow, 1);
    lastRow = qMin(lastRow, maxRows);
    if (firstRow <= lastRow && height >= 0)
        m_rows.append({firstRow, lastRow, height});
}

bool XlsxDocument::saveAs(const QString &path, QString *why) const
{
    return SafeFile::write(
        path,
        [this, &path](const QString &temporaryPath, QString *reason) { return writeFile(temporaryPath, path, reason); },
        why);
}

namespace {

// The folder for the library's temporary files, as it opens them: with the C library's narrow
// functions, which on Windows read the path in the ANSI code page. Empty when the folder cannot
// be named that way (a Cyrillic user name on a Windows with another code page): the library then
// takes the system's temporary folder.
QByteArray temporaryFolderFor(const QString &folder)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(folder);
    const QByteArray local = native.toLocal8Bit();
    return QString::fromLocal8Bit(local) == native ? local : QByteArray();
#else
    return QFile::encodeName(folder);
#endif
}

} // namespace

bool XlsxDocument::writeFile(const QString &file, const QString &shownPath, QString *why) const
{
    // The sheet is written row by row in ascending order, each row straight to disk (the
    // library's constant-memory mode: texts inline, no shared string table), which is much
    // faster for long orders. That mode cannot go back to an earlier row, which a merge over
    // several rows would need: such a sheet is built in memory instead.
    bool rowByRow = true;
    for (const Merge &m : m_merges)
        rowByRow = rowByRow && m.r1 == m.r2;
        // The library opens the workbook itself: it takes the path as UTF-8 on Windows (and turns it
        // into a wide path there), in the file system's encoding elsewhere. Its temporary files go
        // beside the workbook (the data folder's tmp/), never into a system folder.
#ifdef Q_OS_WIN
    const QByteArray fileName = QDir::toNativeSeparators(file).toUtf8();
#else
    const QByteArray fileName = QFile::encodeName(file);
#endif
    QByteArray tmpDir = temporaryFolderFor(QFileInfo(file).absolutePath());
    lxw_workbook_options options = {};
    options.constant_memory = rowByRow ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = tmpDir.isEmpty() ? nullptr : tmpDir.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(fileName.constData(), &options));
    lxw_worksheet *ws = wb ? workbook_add_worksheet(wb.get(), nullptr) : nullptr;
    if (!ws) {
        if (why)
            *why = QStringLiteral("Не хватает памяти для книги %1.").arg(QDir::toNativeSeparators(shownPath));
        return false;
    }

    // One libxlsxwriter format per distinct look: they apply in their final state.
    QVector<lxw_format *> formats;
    formats.reserve(m_formats.size());
    for (const XlsxFormat &f : m_formats)
        formats.append(makeFormat(wb.get(), f));
    auto fmt = [&formats](int id) { return id < 0 ? nullptr : formats.at(id); };

    // Later settings win; each row and column is written once so that no ranges overlap.
    QMap<int, double> columnWidths;
    for (const Span &s : m_columns)
        for (int c = s.first; c <= s.last; ++c)
            columnWidths[c] = s.size;
    for (auto it = columnWidths.cbegin(); it != columnWidths.cend(); ++it)
        worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);

    int lastRow = m_sheet.size();
    for (const Span &s : m_rows)
        lastRow = qMax(lastRow, s.last);
    for (const Merge &m : m_merges)
        lastRow = qMax(lastRow, m.r2);
    QVector<double> heights(lastRow, -1);
    for (const Span &s : m_rows)
        for (int r = s.first; r <= s.last; ++r)
            heights[r - 1] = s.size;
    QVector<QVector<const Merge *>> mergesAt(lastRow);
    for (const Merge &m : m_merges)
        mergesAt[m.r1 - 1].append(&m);

    QVector<const Cell *> row;
    std::string utf8;
    for (int r = 1; r <= lastRow; ++r) {
        const lxw_row_t xr = lxw_row_t(r - 1);
        if (heights.at(r - 1) >= 0)
            worksheet_set_row(ws, xr, heights.at(r - 1), nullptr);
        // Merges first: a cell written afterwards replaces the merge's blank in that position.
        for (const Merge *m : mergesAt.at(r - 1))
            worksheet_merge_range(ws, xr, lxw_col_t(m->c1 - 1), lxw_row_t(m->r2 - 1), lxw_col_t(m->c2 - 1), "",
                                  fmt(m->format));
        if (r > m_sheet.size())
            continue;
        row.clear();
        for (const Cell &c : m_sheet.at(r - 1))
            row.append(&c);
        std::sort(row.begin(), row.end(), [](const Cell *a, const Cell *b) { return a->column < b->column; });
        for (const Cell *c : qAsConst(row)) {
            const lxw_col_t col = lxw_col_t(c->column - 1);
            lxw_error e;
            if (c->isNumber)
                e = worksheet_write_number(ws, xr, col, c->number, fmt(c->format));
            else
                e = worksheet_write_string(ws, xr, col, c->text.isEmpty() ? "" : cellText(c->text, utf8),
                                           fmt(c->format));
            if (e != LXW_NO_ERROR) {
                if (why)
                    *why = saveError(e, shownPath);
                return false;
            }
        }
    }

    if (m_page.paperSize > 0)
        worksheet_set_paper(ws, uint8_t(m_page.paperSize));
    if (m_page.portrait)
        worksheet_set_portrait(ws);
    if (m_page.fitWidth >= 0 && m_page.fitHeight >= 0)
        worksheet_fit_to_pages(ws, uint16_t(m_page.fitWidth), uint16_t(m_page.fitHeight));
    if (m_page.repeatFirstRow > 0 && m_page.repeatLastRow >= m_page.repeatFirstRow)
        worksheet_repeat_rows(ws, lxw_row_t(m_page.repeatFirstRow - 1), lxw_row_t(m_page.repeatLastRow - 1));

    // workbook_close() writes the file and frees the workbook in any case.
    const lxw_error e = workbook_close(wb.release());
    if (e != LXW_NO_ERROR) {
        if (why)
            *why = saveError(e, shownPath);
        return false;
    }
    if (!partsComplete(file)) {
        if (why)
            *why = QStringLiteral("Файл %1 записан не полностью: возможно, на диске нет места.")
                       .arg(QDir::toNativeSeparators(shownPath));
        return false;
    }
    return true;
}
