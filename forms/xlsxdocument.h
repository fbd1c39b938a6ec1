#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// A small spreadsheet writer for one-sheet workbooks, over libxlsxwriter.
//
// XlsxFormat is a value: changing a format after a cell was written with it never changes that
// cell. The document keeps what was written and builds the file in saveAs(), with one
// libxlsxwriter format per distinct look, row by row in ascending order (texts are stored inline
// in the sheet, which spreadsheet programs read like shared ones).
//
// Rows and columns count from 1 ("A1" is row 1, column 1).

class XlsxFormat
{
public:
    enum HAlign { HNone, HLeft, HCenter, HRight };
    enum VAlign { VNone, VTop, VCenter, VBottom };
    enum Border { BorderNone, BorderThin, BorderMedium };

    // A setter that changes nothing keeps the format's place in the document (no look-up).
    void setFontName(const QString &name) { set(m_fontName, name); }
    void setFontSize(double size) { set(m_fontSize, size); }
    void setFontBold(bool bold) { set(m_bold, bold); }
    void setFontColor(const QColor &color) { set(m_color, color); }
    void setTextWrap(bool wrap) { set(m_wrap, wrap); }
    void setHorizontalAlignment(HAlign a) { set(m_hAlign, a); }
    void setVerticalAlignment(VAlign a) { set(m_vAlign, a); }
    void setBorderStyle(Border b) // all four sides
    {
        set(m_left, b);
        set(m_right, b);
        set(m_top, b);
        set(m_bottom, b);
    }
    void setLeftBorderStyle(Border b) { set(m_left, b); }
    void setNumberFormat(const QString &format) { set(m_numberFormat, format); }

    QString fontName() const { return m_fontName; }
    double fontSize() const { return m_fontSize; }
    bool fontBold() const { return m_bold; }
    QColor fontColor() const { return m_color; }
    bool textWrap() const { return m_wrap; }
    HAlign horizontalAlignment() const { return m_hAlign; }
    VAlign verticalAlignment() const { return m_vAlign; }
    Border leftBorder() const { return m_left; }
    Border rightBorder() const { return m_right; }
    Border topBorder() const { return m_top; }
    Border bottomBorder() const { return m_bottom; }
    QString numberFormat() const { return m_numberFormat; }

    // True when no property is set: such a cell carries no format at all.
    bool isDefault() const { return key().isEmpty(); }
    // Equal for formats that look the same; empty for the default format.
    QString key() const;
    bool operator==(const XlsxFormat &o) const
    {
        return m_fontSize == o.m_fontSize && m_bold == o.m_bold && m_wrap == o.m_wrap && m_hAlign == o.m_hAlign
               && m_vAlign == o.m_vAlign && m_left == o.m_left && m_right == o.m_right && m_top == o.m_top
               && m_bottom == o.m_bottom && m_color == o.m_color && m_fontName == o.m_fontName
               && m_numberFormat == o.m_numberFormat;
    }

private:
    friend class XlsxDocument;
    template <typename T>
    void set(T &member, const T &value)
    {
        if (!(member == value)) {
            member = value;
            m_doc = 0;
        }
    }

    // The document and index this look was last found at: writing a cell with an unchanged
    // format needs no comparison.
    mutable quint64 m_doc = 0; // the document's serial number; 0: none
    mutable int m_id = -1;

    QString m_fontName;
    double m_fontSize = 0; // 0: not set
    bool m_bold = false;
    QColor m_color; // invalid: not set
    bool m_wrap = false;
    HAlign m_hAlign = HNone;
    VAlign m_vAlign = VNone;
    Border m_left = BorderNone, m_right = BorderNone, m_top = BorderNone, m_bottom = BorderNone;
    QString m_numberFormat;
};

class XlsxDocument
{
public:
    struct PageSetup
    {
        int paperSize = 0;     // code of the workbook format's paper list; 0: not set
        bool portrait = false; // false: leave the orientation alone
        int fitWidth = -1;     // pages wide/tall to fit to (0: as many as needed); -1: no fitting
        int fitHeight = -1;
        int repeatFirstRow = 0; // rows printed at the top of every page; 0: none
        int repeatLastRow = 0;
    };

    XlsxDocument();
    ~XlsxDocument();
    XlsxDocument(const XlsxDocument &) = delete;
    XlsxDocument &operator=(const XlsxDocument &) = delete;

    // Writing into a cell replaces what it held, also the top-left cell of a merge. False for a
    // position outside the sheet or a number that is not finite; nothing is stored then.
    bool write(int row, int column, const QString &text, const XlsxFormat &format = XlsxFormat());
    bool write(int row, int column, double number, const XlsxFormat &format = XlsxFormat());
    // Merges a range such as "B3:E3". The top-left cell keeps its content. False for a bad range
    // or one that overlaps an earlier merge (spreadsheet programs would have to repair the file).
    bool mergeCells(const QString &range, const XlsxFormat &format = XlsxFormat());
    bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn,
                    const XlsxFormat &format = XlsxFormat());

    void setColumnWidth(int firstColumn, int lastColumn, double width);
    void setColumnWidth(int column, double width) { setColumnWidth(column, column, width); }
    void setRowHeight(int firstRow, int lastRow, double height);
    void setRowHeight(int row, double height) { setRowHeight(row, row, height); }
    PageSetup &pageSetup() { return m_page; }

    // Writes the workbook to `path`, replacing the file only once the whole workbook is written:
    // when saving fails the earlier file stays as it was. False with a Russian reason.
    bool saveAs(const QString &path, QString *why = nullptr) const;

    // "A1" → (1, 1); false for anything that is not a cell name.
    static bool parseCell(const QString &name, int *row, int *column);

    static constexpr int maxRows = 1048576;
    static constexpr int maxColumns = 16384;

private:
    struct Cell
    {
        int column = 0;
        bool isNumber = false;
        double number = 0;
        QString text;
        int format = -1; // index into m_formats, -1: none
    };
    struct Merge
    {
        int r1, c1, r2, c2;
        int format;
    };
    struct Span
    {
        int first, last;
        double size;
    };

    int formatIndex(const XlsxFormat &format);
    bool store(int row, Cell cell, const XlsxFormat &format);
    bool writeFile(const QString &file, const QString &shownPath, QString *why) const;

    QVector<QVector<Cell>> m_sheet; // [row - 1]: the cells of that row, in the order written
    QList<Merge> m_merges;
    QList<Span> m_columns;
    QList<Span> m_rows;
    QList<XlsxFormat> m_formats;     // distinct looks
    QHash<QString, int> m_formatIds; // look key → index
    PageSetup m_page;
    const quint64 m_serial; // unique per document in this process, never 0
};
