#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Order lines kept outside the client: rows copied from a spreadsheet, a CSV file, an .xlsx
// workbook (the client's own order form included). Each source is read into rows of cells; the
// code and quantity of each row are then picked out, whatever the source.
namespace LineSource {

// One row of the source: its number as the partner sees it (the spreadsheet row, the line of
// the text, from 1) and its cells, trimmed of surrounding blanks.
struct Row
{
    int number = 0;
    QStringList cells;
    // A ','-separated row whose quantity may itself hold a decimal comma ("A1,2,5"): which of
    // "2,5" and "2" was meant cannot be told.
    bool ambiguousComma = false;
};

// The code and quantity of one row, as written.
struct Entry
{
    int row = 0;
    QString code;
    QString quantity;
    bool ambiguousComma = false;
};

struct Table
{
    QList<Entry> entries;
    // No row named the columns ("Код" … "Кол-во"): the code is the first column, the quantity the
    // second, and the first entry may be a header of other words; the catalogue decides.
    bool firstMayBeHeader = false;
};

// Rows of pasted text or of a CSV file. Rows end with CR LF, LF or CR; cells are separated by
// tabs, ';' or ',' (the first of these found outside quotes, in that order); a cell in double
// quotes may hold separators, line breaks and doubled quotes. Of each row the first maxColumns
// cells are kept. False with a Russian reason (and *tooLarge set) when the text is past its
// budget: longer than maxTextBytes characters, more than maxRows rows (blank ones too), or a
// cell longer than maxCellChars; the text is read row by row and the reading stops there.
bool parseText(const QString &text, QList<Row> *rows, QString *why, bool *tooLarge = nullptr);
// The same for a text known to be within the budget (an empty list when it is not).
QList<Row> parseText(const QString &text);

// The text of a CSV file: UTF-8 with or without BOM, UTF-16 with BOM, otherwise Windows-1251.
QString decodeText(const QByteArray &bytes);

// Reads a .csv or .xlsx file (told apart by content, not by name). A CSV file is read as a
// stream, an .xlsx file within the workbook reader's budget. False with a Russian reason
// when it cannot be read or is past its budget.
bool readFile(const QString &path, QList<Row> *rows, QString *why);

// Picks the code and quantity of every row that is not blank. A header row that names a code
// column ("Код", "Артикул") and a quantity column ("Кол-во", "Количество") sets both columns, and
// the rows above it (a title, the partner's details of the order form) are left out; otherwise
// the first column is the code and the second the quantity.
Table entries(const QList<Row> &rows);

// Largest number of rows read from one source.
constexpr int maxRows = 100000;
// Cells kept of a row of text, as many as of a row of a workbook.
constexpr int maxColumns = 26;
// Characters of one cell, at most (as spreadsheet programs allow).
constexpr int maxCellChars = 32767;
// Largest file read, and the most characters of a pasted text.
constexpr qint64 maxTextBytes = 64 * 1024 * 1024;

} // namespace LineSource
