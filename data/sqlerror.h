#pragma once
#include <QString>

class QSqlError;
class QSqlQuery;

// What a failed SQLite statement means for the partner. The common failures (a file locked by
// another program, a read-only file or folder, a full disk, a damaged file) get a Russian
// sentence; the driver's own text ("attempt to write a readonly database", "Unable to fetch row")
// goes to the debug log only, never into a message box.
namespace SqlError {

enum class Kind {
    None,     // no error
    Busy,     // locked by another connection or program
    ReadOnly, // the file or its folder cannot be written
    Full,     // no space left on the disk
    Corrupt,  // damaged, or not a database at all
    CantOpen, // the file cannot be opened
    Io,       // the disk refused a read or write
    Refused,  // a constraint or a trigger of the file refused the row
    Other
};

Kind kindOf(const QSqlError &error);

// The Russian reason for the error; logs the driver's text with `context` (what was being done,
// for the log only). An error without a code or text gives the general sentence.
QString reason(const QSqlError &error, const QString &context = QString());

// Prepares `sql` on q; false with the reason in *why when the statement cannot be prepared
// (a locked file shows up here, before any value is bound).
bool prepare(QSqlQuery &q, const QString &sql, QString *why);
// Runs the prepared q; false with the reason in *why.
bool exec(QSqlQuery &q, QString *why);

} // namespace SqlError
