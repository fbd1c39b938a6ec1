/*
 * Interposes the SQLite C entry points that the Qt driver calls. Each function here has the
 * library's name, looks up the library's own symbol with dlsym(RTLD_NEXT) and forwards to it.
 * While start() has set the recording flag, bind calls keep values per statement pointer, and the
 * first top-level step of each run appends an Execution holding those binds. Later steps add rows,
 * time and completion to that entry. A thread-local depth counter keeps SQLite's nested prepares
 * and steps out of the recording. stop() hands the recording out, toJson and fromJson store it,
 * and the replay functions run it again on separate connections and time it.
 */
#include "sqltrace.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <unordered_map>

namespace {

// Read with relaxed loads on every bind and step, so the path outside a recording takes no lock;
// written by start and stop while they hold `lock`.
std::atomic<bool> recording{false};
// Guards `statements` and `recorded`. Each wrapper holds it only around its bookkeeping and
// releases it before calling the library, so calls that SQLite makes back into these wrappers do
// not block on it.
std::mutex lock;
// Steps SQLite makes from within a step (its own statements, e.g. a full-text index's) are part
// of the outer statement's work, not statements of the caller.
thread_local int depth = 0;

// Per-statement state kept between calls: the last value bound to each parameter, and which
// recorded execution, if any, the current run of steps feeds.
struct Open
{
    // Pairs of parameter index and value, in order of first binding; binding an index again
    // replaces its value in place.
    QVector<QPair<int, QVariant>> binds;
    int execution = -1; // index into the recording while stepping; -1 before the first step
};
// Keyed by statement pointer. An entry is created by the first noted bind or step and erased only
// by finalize, so binds outlive a reset and carry into the next execution.
std::unordered_map<sqlite3_stmt *, Open> statements;
QVector<SqlTrace::Execution> recorded;

// Finds the next definition of `name` after this executable, which is the library's, so a wrapper
// never calls itself. A missing symbol aborts because nothing could be forwarded. Callers cache
// the result in a function-local static, so each entry point is looked up once.
template <typename F>
F real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        QTextStream(stderr) << "sqltrace: " << name << " not found in the SQLite library\n";
        abort();
    }
    return reinterpret_cast<F>(f);
}

// Bound values are skipped at depth > 0, so SQLite's internal statements leave no trace. Binding
// index 2 with 5 and then with 7 leaves the single pair (2, 7).
void noteBind(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (depth > 0)
        return;
    std::lock_guard<std::mutex> g(lock);
    auto &binds = statements[stmt].binds;
    for (auto &b : binds) {
        if (b.first == index) {
            b.second = value;
            return;
        }
    }
    binds.append({index, value});
}

} // namespace

// The interposed entry points. Each forwards to the library; while a recording runs, binds are
// remembered per statement and each execution is noted at its first step.
extern "C" {

// SQLite reads the schema with statements of its own while it prepares one of the caller's.
int sqlite3_prepare16_v2(sqlite3 *db, const void *sql, int n, sqlite3_stmt **stmt, const void **tail)
{
    static const auto f = real<decltype(&sqlite3_prepare16_v2)>("sqlite3_prepare16_v2");
    ++depth;
    const int rc = f(db, sql, n, stmt, tail);
    --depth;
    return rc;
}

// Has the same nesting guard as the UTF-16 variant. Recording keys on the statement pointer, so
// statements prepared through any of the three prepare calls are recorded alike.
int sqlite3_prepare_v2(sqlite3 *db, const char *sql, int n, sqlite3_stmt **stmt, const char **tail)
{
    static const auto f = real<decltype(&sqlite3_prepare_v2)>("sqlite3_prepare_v2");
    ++depth;
    const int rc = f(db, sql, n, stmt, tail);
    --depth;
    return rc;
}

int sqlite3_prepare_v3(sqlite3 *db, const char *sql, int n, unsigned flags, sqlite3_stmt **stmt, const char **tail)
{
    static const auto f = real<decltype(&sqlite3_prepare_v3)>("sqlite3_prepare_v3");
    ++depth;
    const int rc = f(db, sql, n, flags, stmt, tail);
    --depth;
    return rc;
}

int sqlite3_bind_text16(sqlite3_stmt *stmt, int i, const void *text, int n, void (*del)(void *))
{
    static const auto f = real<decltype(&sqlite3_bind_text16)>("sqlite3_bind_text16");
    // The UTF-16 length arrives in bytes and is halved to code units, so n = 10 gives 5 units. A
    // negative n means "up to the terminator" and becomes -1 for fromUtf16.
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, QString::fromUtf16(static_cast<const char16_t *>(text), n < 0 ? -1 : n / 2));
    return f(stmt, i, text, n, del);
}

int sqlite3_bind_text(sqlite3_stmt *stmt, int i, const char *text, int n, void (*del)(void *))
{
    static const auto f = real<decltype(&sqlite3_bind_text)>("sqlite3_bind_text");
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, QString::fromUtf8(text, n));
    return f(stmt, i, text, n, del);
}

int sqlite3_bind_blob(sqlite3_stmt *stmt, int i, const void *data, int n, void (*del)(void *))
{
    static const auto f = real<decltype(&sqlite3_bind_blob)>("sqlite3_bind_blob");
    // Kept as a QByteArray, which toJson writes as base64 with type "blob" and replay binds back
    // as a blob.
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, QByteArray(static_cast<const char *>(data), n));
    return f(stmt, i, data, n, del);
}

int sqlite3_bind_double(sqlite3_stmt *stmt, int i, double v)
{
    static const auto f = real<decltype(&sqlite3_bind_double)>("sqlite3_bind_double");
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, v);
    return f(stmt, i, v);
}

int sqlite3_bind_int(sqlite3_stmt *stmt, int i, int v)
{
    static const auto f = real<decltype(&sqlite3_bind_int)>("sqlite3_bind_int");
    // Both int and int64 binds are stored as qlonglong, so the JSON and the replay see a single
    // integer type, which replay binds with sqlite3_bind_int64.
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, qlonglong(v));
    return f(stmt, i, v);
}

int sqlite3_bind_int64(sqlite3_stmt *stmt, int i, sqlite3_int64 v)
{
    static const auto f = real<decltype(&sqlite3_bind_int64)>("sqlite3_bind_int64");
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, qlonglong(v));
    return f(stmt, i, v);
}

int sqlite3_bind_null(sqlite3_stmt *stmt, int i)
{
    static const auto f = real<decltype(&sqlite3_bind_null)>("sqlite3_bind_null");
    // An invalid QVariant stands for NULL; toJson writes it as "null" and replay binds it with
    // sqlite3_bind_null.
    if (recording.load(std::memory_order_relaxed))
        noteBind(stmt, i, QVariant());
    return f(stmt, i);
}

int sqlite3_step(sqlite3_stmt *stmt)
{
    static const auto f = real<decltype(&sqlite3_step)>("sqlite3_step");
    // Outside a recording, or for SQLite's own nested steps, the call is forwarded with no
    // bookkeeping and no lock.
    if (!recording.load(std::memory_order_relaxed) || depth > 0)
        return f(stmt);
    int execution;
    {
        std::lock_guard<std::mutex> g(lock);
        Open &open = statements[stmt];
        // A negative index marks the first step since start, stop, a reset or the statement's
        // first appearance. A new execution is appended with a snapshot of the binds as they stand
        // now.
        if (open.execution < 0) {
            SqlTrace::Execution e;
            // The path is that of the statement connection's "main" database; a null filename is
            // recorded as an empty string.
            const char *file = sqlite3_db_filename(sqlite3_db_handle(stmt), "main");
            e.file = QString::fromUtf8(file ? file : "");
            e.sql = QString::fromUtf8(sqlite3_sql(stmt));
            // The expanded text is allocated by SQLite and must be released with sqlite3_free.
            // When it is null, `expanded` stays empty.
            if (char *x = sqlite3_expanded_sql(stmt)) {
                e.expanded = QString::fromUtf8(x);
                sqlite3_free(x);
            }
            e.binds = open.binds;
            // An index is kept instead of a reference, because appending to `recorded` may move
            // its elements.
            open.execution = recorded.size();
            recorded.append(e);
        }
        execution = open.execution;
    }
    // Only the library call is timed, and it runs outside the lock; depth stays raised for its
    // duration.
    ++depth;
    QElapsedTimer t;
    t.start();
    const int rc = f(stmt);
    const qint64 ns = t.nsecsElapsed();
    --depth;
    // Only ROW and DONE update the entry; errors and busy results add neither rows nor time. Time
    // converts from ns to ms, so 250000 ns adds 0.25 ms to stepMs.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        std::lock_guard<std::mutex> g(lock);
        // `recorded` may have been cleared or swapped out by start or stop while the step ran
        // unlocked, so the index is checked against the current size.
        if (execution < recorded.size()) {
            recorded[execution].stepMs += ns / 1e6;
            if (rc == SQLITE_ROW)
                ++recorded[execution].rows;
            else
                recorded[execution].done = true;
        }
    }
    return rc;
}

int sqlite3_reset(sqlite3_stmt *stmt)
{
    static const auto f = real<decltype(&sqlite3_reset)>("sqlite3_reset");
    // Unlinks the statement so that its next step opens a new execution. Its binds stay, matching
    // SQLite, which keeps bindings across a reset.
    if (recording.load(std::memory_order_relaxed) && depth == 0) {
        std::lock_guard<std::mutex> g(lock);
        auto it = statements.find(stmt);
        if (it != statements.end())
            it->second.execution = -1;
    }
    return f(stmt);
}

int sqlite3_finalize(sqlite3_stmt *stmt)
{
    static const auto f = real<decltype(&sqlite3_finalize)>("sqlite3_finalize");
    {
        // Always forgotten, so that a pointer SQLite hands out again starts afresh.
        std::lock_guard<std::mutex> g(lock);
        statements.erase(stmt);
    }
    return f(stmt);
}

} // extern "C"

namespace SqlTrace {

// Drops the previous recording and unlinks every live statement, so statements that were mid-run
// start new executions instead of writing to indexes of the old vector. Binds are kept, so a
// statement bound before start and stepped after it still records its values.
void start()
{
    std::lock_guard<std::mutex> g(lock);
    recorded.clear();
    for (auto &s : statements)
        s.second.execution = -1;
    recording = true;
}

// Clears the flag, unlinks every statement and swaps the recording out, which leaves `recorded`
// empty for the next start.
QVector<Execution> stop()
{
    std::lock_guard<std::mutex> g(lock);
    recording = false;
    for (auto &s : statements)
        s.second.execution = -1;
    QVector<Execution> out;
    out.swap(recorded);
    return out;
}

// Each execution becomes an object, and each bind becomes an [index, type, value] triple. A NULL
// bind keeps a default QJsonValue, which is JSON null.
QJsonArray toJson(const QVector<Execution> &executions)
{
    QJsonArray array;
    for (const Execution &e : executions) {
        QJsonArray binds;
        for (const auto &b : e.binds) {
            const QVariant &v = b.second;
            QString type;
            QJsonValue value;
            switch (v.userType()) {
            case QMetaType::QString:
                type = QStringLiteral("text");
                value = v.toString();
                break;
            case QMetaType::Double:
                type = QStringLiteral("real");
                value = v.toDouble();
                break;
            case QMetaType::LongLong:
                type = QStringLiteral("int");
                // Written as a decimal string because JSON numbers are doubles and would round
                // integers above 2^53; fromJson parses the string back with toLongLong.
                value = QString::number(v.toLongLong());
                break;
            case QMetaType::QByteArray:
                type = QStringLiteral("blob");
                value = QString::fromLatin1(v.toByteArray().toBase64());
                break;
            default:
                type = QStringLiteral("null");
                break;
            }
            binds.append(QJsonArray{b.first, type, value});
        }
        array.append(QJsonObject{{QStringLiteral("file"), e.file},
                                 {QStringLiteral("sql"), e.sql},
                                 {QStringLiteral("expanded"), e.expanded},
                                 {QStringLiteral("binds"), binds},
                                 {QStringLiteral("rows"), e.rows},
                                 {QStringLiteral("step_ms"), e.stepMs},
                                 {QStringLiteral("done"), e.done}});
    }
    return array;
}

QVector<Execution> fromJson(const QJsonArray &array)
{
    QVector<Execution> out;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        Execution e;
        e.file = o.value(QStringLiteral("file")).toString();
        e.sql = o.value(QStringLiteral("sql")).toString();
        e.expanded = o.value(QStringLiteral("expanded")).toString();
        // Rows come back through a double and are truncated to qint64.
        e.rows = qint64(o.value(QStringLiteral("rows")).toDouble());
        e.done = o.value(QStringLiteral("done")).toBool();
        for (const QJsonValue &bv : o.value(QStringLiteral("binds")).toArray()) {
            const QJsonArray b = bv.toArray();
            const QString type = b.at(1).toString();
            QVariant value;
            // An unknown or missing type leaves the QVariant invalid, which replay binds as NULL.
            if (type == QLatin1String("text"))
                value = b.at(2).toString();
            else if (type == QLatin1String("real"))
                value = b.at(2).toDouble();
            else if (type == QLatin1String("int"))
                value = b.at(2).toString().toLongLong();
            else if (type == QLatin1String("blob"))
                value = QByteArray::fromBase64(b.at(2).toString().toLatin1());
            e.binds.append({b.at(0).toInt(), value});
        }
        out.append(e);
    }
    return out;
}

namespace {

std::atomic<qint64> sinkHole{0};

// Connections of the reference side, one per file, opened before any clock starts.
class Connections
{
public:
    // Closes every connection it opened when its owner goes out of scope.
    ~Connections()
    {
        for (sqlite3 *c : qAsConst(m_open))
            sqlite3_close(c);
    }
    // Returns the cached handle for a path, or opens one read-write without the create flag, so a
    // missing file fails. A handle that failed to open is closed and not cached, so a later get
    // tries again. The 5000 ms busy timeout waits for other connections' locks instead of failing
    // at once.
    sqlite3 *get(const QString &file)
    {
        if (sqlite3 *c = m_open.value(file))
            return c;
        sqlite3 *c = nullptr;
        if (sqlite3_open_v2(file.toUtf8().constData(), &c, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            QTextStream(stderr) << "replay: cannot open " << file << '\n';
            sqlite3_close(c);
            return nullptr;
        }
        sqlite3_busy_timeout(c, 5000);
        m_open.insert(file, c);
        return c;
    }

private:
    QHash<QString, sqlite3 *> m_open;
};

// The replay's own sqlite3_* calls go through the wrappers in this file; outside a recording,
// those only forward. A path missing from fileMap is used as recorded. Every file is opened before
// the clock starts, and the first one that fails to open gives -1.
double replay(Connections &connections, const QVector<Execution> &executions, const QHash<QString, QString> &fileMap)
{
    for (const Execution &e : executions)
        if (!connections.get(fileMap.value(e.file, e.file)))
            return -1;
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (const Execution &e : executions) {
        sqlite3 *c = connections.get(fileMap.value(e.file, e.file));
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = e.sql.toUtf8();
        // Prepares the parameter text, not the expanded one, so values are bound just as the
        // client bound them.
        if (sqlite3_prepare_v2(c, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
            QTextStream(stderr) << "replay: " << sqlite3_errmsg(c) << " in " << e.sql << '\n';
            return -1;
        }
        for (const auto &b : e.binds) {
            const QVariant &v = b.second;
            switch (v.userType()) {
            case QMetaType::QString: {
                const QString s = v.toString();
                // The length is in bytes (size * 2 code units). SQLITE_TRANSIENT lets SQLite take
                // its own copy before `s` goes away.
                sqlite3_bind_text16(stmt, b.first, s.utf16(), s.size() * 2, SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Double:
                sqlite3_bind_double(stmt, b.first, v.toDouble());
                break;
            case QMetaType::LongLong:
                sqlite3_bind_int64(stmt, b.first, v.toLongLong());
                break;
            case QMetaType::QByteArray: {
                const QByteArray a = v.toByteArray();
                sqlite3_bind_blob(stmt, b.first, a.constData(), a.size(), SQLITE_TRANSIENT);
                break;
            }
            default:
                sqlite3_bind_null(stmt, b.first);
                break;
            }
        }
        // The same rows as the client, every column read as the driver reads it.
        qint64 rows = 0;
        int rc = SQLITE_OK;
        // If the client reached DONE, steps until the library stops; otherwise stops after e.rows
        // rows. With rows = 3 and done false, three steps run. With rows = 0 and done false, no
        // step runs and rc stays SQLITE_OK.
        while ((e.done || rows < e.rows) && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            ++rows;
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                // Each column is fetched by its storage type; text is converted to UTF-16 and
                // measured, and its length feeds the checksum.
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(stmt, i);
                    break;
                case SQLITE_FLOAT:
                    sink += qint64(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    sqlite3_column_text16(stmt, i);
                    sink += sqlite3_column_bytes16(stmt, i);
                    break;
                case SQLITE_BLOB:
                    sqlite3_column_blob(stmt, i);
                    sink += sqlite3_column_bytes(stmt, i);
                    break;
                default:
                    break;
                }
            }
        }
        // SQLITE_OK passes because it is left over when no step ran at all.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK) {
            QTextStream(stderr) << "replay: " << sqlite3_errmsg(c) << " in " << e.sql << '\n';
            sqlite3_finalize(stmt);
            return -1;
        }
        sqlite3_finalize(stmt);
        // Fewer rows than the client had means other work than the client's (another file,
        // another state of it): no number rather than a wrong one.
        if (rows != e.rows) {
            QTextStream(stderr) << "replay: " << rows << " rows where the client had " << e.rows << " in " << e.sql
                                << '\n';
            return -1;
        }
    }
    // The measured time spans every execution, from prepare to finalize.
    const double ms = t.nsecsElapsed() / 1e6;
    sinkHole.store(sink, std::memory_order_relaxed); // the reads are not optimised away
    return ms;
}

} // namespace

// The connections live only for this call and are closed when it returns.
double replayOnce(const QVector<Execution> &executions, const QHash<QString, QString> &fileMap)
{
    Connections connections;
    return replay(connections, executions, fileMap);
}

// Runs until maxReps, or until both minReps and minTotalMs are reached. With the defaults, 100 ms
// runs stop after 5 runs and 20 ms runs after 15. No file mapping is applied. For an even count
// the two middle times are averaged, so with n = 4 the result is the mean of times[1] and
// times[2].
double replayMedian(const QVector<Execution> &executions, double minTotalMs, int minReps, int maxReps)
{
    QVector<double> times;
    double total = 0;
    while (times.size() < maxReps && (times.size() < minReps || total < minTotalMs)) {
        // One set of connections for the whole process, kept open as the client keeps its own.
        static Connections connections;
        const double ms = replay(connections, executions, {});
        if (ms < 0)
            return -1;
        times.append(ms);
        total += ms;
    }
    std::sort(times.begin(), times.end());
    const int n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

} // namespace SqlTrace
