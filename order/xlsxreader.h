#pragma once
#include "order/linesource.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the cell values of an .xlsx workbook (a zip archive of XML parts), with libzip and
// Qt's XML stream reader. Only what order lines need: the first sheet's values as text.
namespace XlsxReader {

// The first sheet of the workbook (the first one the workbook lists, wherever its part lies):
// every row with a value in one of the first `columns` columns, with its sheet row number and
// those cells as text. Shared strings, inline strings, formula results and numbers are read;
// numbers are written in plain decimal notation ("12345", "2.5"). False with a Russian reason
// when the archive or its parts cannot be read.
bool readFirstSheet(const QByteArray &workbook, int columns, QList<LineSource::Row> *rows, QString *why);

} // namespace XlsxReader
