#pragma once
// Records the SQLite statements this process runs, wherever they run (the client's own code goes
// through Qt's SQLite driver, which calls the system SQLite library): client-bench exports its
// own sqlite3_prepare16_v2 / bind / step / reset / finalize, which the driver then calls, and
// forwards each to the library. A recording holds each execution with its original text, its
// bound values and the number of rows the caller stepped through, so that the reference side
// can run exactly the same statements and fetch exactly the same rows.
#include <QJsonArray>
#include <QString>
#include <QVariant>
#include <QVector>

namespace SqlTrace {

struct Execution
{
    QString file;     // the connection's main database file
    QString sql;      // as prepared (bound values as parameters)
    QString expanded; // with the bound values written in (for the sqlite3 shell)
    QVector<QPair<int, QVariant>> binds;
    qint64 rows = 0;   // rows stepped through
    bool done = false; // stepped to the end (SQLITE_DONE)
    double stepMs = 0; // time the caller spent inside the steps (for the record)
};

// Starts a new recording (the previous one is dropped). Cheap while nothing records.
void start();
// Ends the recording and returns it, in the order the statements were first stepped.
QVector<Execution> stop();

QJsonArray toJson(const QVector<Execution> &executions);
QVector<Execution> fromJson(const QJsonArray &array);

// Runs the executions once on connections of its own (one per file, opened before the clock
// starts, path mapped through fileMap where given): each statement prepared, its values bound,
// the same number of rows stepped and every column of them read, then finalized. Returns the
// milliseconds of that work, or -1 when a statement fails (the reason on stderr).
double replayOnce(const QVector<Execution> &executions, const QHash<QString, QString> &fileMap = {});

// replayOnce repeated until at least minTotalMs have been spent (at least minReps, at most
// maxReps times); the median. For statements that do not change the file.
double replayMedian(const QVector<Execution> &executions, double minTotalMs = 300, int minReps = 5, int maxReps = 200);

} // namespace SqlTrace
