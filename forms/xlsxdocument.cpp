#include "forms/xlsxdocument.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>

#include <cmath>
#include <memory>

#include <xlsxwriter.h>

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
        parts << QStringLiteral("border=%1%2%3%4").arg(int(m_left)).arg(int(m_right)).arg(int(m_top)).arg(int(m_bottom));
    if (!m_numberFormat.isEmpty())
        parts << QStringLiteral("num=") + m_numberFormat;
    return parts.join(QLatin1Char('|'));
}

// ---------------------------------------------------------------------------------------------
// XlsxDocument

namespace {

// The longest text a cell may hold, in UTF-8 bytes.
constexpr int kMaxCellBytes = 32767; // libxlsxwriter refuses longer strings

QByteArray cellText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxCellBytes)
        return utf8;
    // Cut at a character boundary: never leave half a UTF-8 sequence behind.
    int n = kMaxCellBytes;
    while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
        --n;
    utf8.truncate(n);
    return utf8;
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
        return QStringLiteral("Не удалось записать файл %1 (%2).").arg(file, QString::fromUtf8(lxw_strerror(e)));
    }
}

struct WorkbookCloser
{
    void operator()(lxw_workbook *wb) const { lxw_workbook_free(wb); }
};

} // namespace

XlsxDocument::XlsxDocument() = default;
XlsxDocument::~XlsxDocument() = default;

int XlsxDocument::formatIndex(const XlsxFormat &format)
{
    // A sheet has few distinct looks: comparing them field by field is far cheaper than
    // building the key for every cell.
    for (int i = 0; i < m_formats.size() && i < 32; ++i) {
        if (m_formats.at(i) == format)
            return i;
    }
    const QString key = format.key();
    if (key.isEmpty())
        return -1;
    auto it = m_formatIds.constFind(key);
    if (it != m_formatIds.constEnd())
        return it.value();
    m_formats.append(format);
    const int id = m_formats.size() - 1;
    m_formatIds.insert(key, id);
    return id;
}

bool XlsxDocument::store(int row, int column, Cell cell, const XlsxFormat &format)
{
    if (row < 1 || row > maxRows || column < 1 || column > maxColumns)
        return false;
    cell.format = formatIndex(format);
    m_cells.insert(cellKey(row, column), cell);
    return true;
}

bool XlsxDocument::write(int row, int column, const QString &text, const XlsxFormat &format)
{
    Cell c;
    c.text = text;
    return store(row, column, c, format);
}

bool XlsxDocument::write(int row, int column, double number, const XlsxFormat &format)
{
    // A NaN or an infinity would be written as text the spreadsheet cannot read.
    if (!std::isfinite(number))
        return false;
    Cell c;
    c.isNumber = true;
    c.number = number;
    return store(row, column, c, format);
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
    const QByteArray fileName = QDir::toNativeSeparators(path).toLocal8Bit();
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(fileName.constData()));
    lxw_worksheet *ws = wb ? workbook_add_worksheet(wb.get(), nullptr) : nullptr;
    if (!ws) {
        if (why)
            *why = QStringLiteral("Не хватает памяти для книги %1.").arg(QDir::toNativeSeparators(path));
        return false;
    }

    // One libxlsxwriter format per distinct look: they apply in their final state.
    QVector<lxw_format *> formats;
    formats.reserve(m_formats.size());
    for (const XlsxFormat &f : m_formats)
        formats.append(makeFormat(wb.get(), f));
    auto fmt = [&formats](int id) { return id < 0 ? nullptr : formats.at(id); };

    // Later settings win; each row and column is written once so that no ranges overlap.
    QMap<int, double> columnWidths, rowHeights;
    for (const Span &s : m_columns)
        for (int c = s.first; c <= s.last; ++c)
            columnWidths[c] = s.size;
    for (const Span &s : m_rows)
        for (int r = s.first; r <= s.last; ++r)
            rowHeights[r] = s.size;
    for (auto it = columnWidths.cbegin(); it != columnWidths.cend(); ++it)
        worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);
    for (auto it = rowHeights.cbegin(); it != rowHeights.cend(); ++it)
        worksheet_set_row(ws, lxw_row_t(it.key() - 1), it.value(), nullptr);

    // Merges first: a cell written afterwards replaces the merge's blank in that position.
    for (const Merge &m : m_merges)
        worksheet_merge_range(ws, lxw_row_t(m.r1 - 1), lxw_col_t(m.c1 - 1), lxw_row_t(m.r2 - 1),
                              lxw_col_t(m.c2 - 1), "", fmt(m.format));
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const lxw_row_t row = lxw_row_t((it.key() >> 16) - 1);
        const lxw_col_t col = lxw_col_t((it.key() & 0xFFFF) - 1);
        const Cell &c = it.value();
        lxw_error e;
        if (c.isNumber)
            e = worksheet_write_number(ws, row, col, c.number, fmt(c.format));
        else
            e = worksheet_write_string(ws, row, col, cellText(c.text).constData(), fmt(c.format));
        if (e != LXW_NO_ERROR) {
            if (why)
                *why = saveError(e, path);
            return false;
        }
    }

    if (m_page.paperSize > 0)
        worksheet_set_paper(ws, uint8_t(m_page.paperSize));
    if (m_page.portrait)
        worksheet_set_portrait(ws);
    if (m_page.fitWidth >= 0 && m_page.fitHeight >= 0)
        worksheet_fit_to_pages(ws, uint16_t(m_page.fitWidth), uint16_t(m_page.fitHeight));

    // workbook_close() writes the file and frees the workbook in any case.
    const lxw_error e = workbook_close(wb.release());
    if (e != LXW_NO_ERROR) {
        if (why)
            *why = saveError(e, path);
        return false;
    }
    return true;
}
