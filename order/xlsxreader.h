#pragma once
#include "order/linesource.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the cell values of an .xlsx workbook (a zip archive of XML parts), with libzip and
// Qt's XML stream reader. Only what order lines need: the first sheet's values as text.
//
// A workbook comes from outside and may be built to exhaust the client: the parts are inflated
// and parsed as a stream, never held whole, and the whole reading has one budget (bytes inflated
// across all parts, the length of a text between two tags, the length of one string, the rows
// with a value); a workbook past any of them is refused as it is read.
namespace XlsxReader {

// Bytes inflated across every part read, at most. The client's own order form of 100 000 lines
// is about two thirds of this.
constexpr qint64 maxUnpackedBytes = 48 * 1024 * 1024;
// Characters of one cell's text or one shared string, at most (as spreadsheet programs allow).
constexpr int maxTextChars = 32767;

// The first sheet of the workbook (the first one the workbook lists, wherever its part lies):
// every row with a value in one of the first `columns` columns, with its sheet row number and
// those cells as text. Shared strings, inline strings, formula results and numbers are read;
// numbers are written in plain decimal notation ("12345", "2.5"). False with a Russian reason
// when the archive or its parts cannot be read, and with *tooLarge set as well when the workbook
// is past its budget (more than LineSource::maxRows rows with a value among them).
bool readFirstSheet(const QByteArray &workbook, int columns, QList<LineSource::Row> *rows, QString *why,
                    bool *tooLarge = nullptr);

} // namespace XlsxReader
