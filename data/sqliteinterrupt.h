#pragma once
#include <QMutex>
#include <QSqlDatabase>

#include <atomic>

struct sqlite3;

// Lets another thread stop the statements of an SQLite connection. The connection's own thread
// attaches it after opening and detaches it before closing. While attached, SQLite asks it every
// few thousand steps of a statement whether to go on (a progress handler), so a stop asked for
// between two statements ends the next one at once; cancel() also interrupts the running one.
//
// Two kinds of stop: cancel() ends all work for good; a generation mismatch (the wanted one set
// by the requesting thread, the running one by the connection's thread) ends only a statement
// that has been superseded.
class SqliteInterrupter
{
public:
    // The connection's sqlite3 handle, or null when it is not an open QSQLITE connection.
    static sqlite3 *handle(const QSqlDatabase &db);

    void attach(const QSqlDatabase &db);
    void detach();

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

    void setWanted(int generation) { m_wanted.store(generation); }
    void setRunning(int generation) { m_running.store(generation); }
    int wanted() const { return m_wanted.load(); }
    bool superseded() const { return m_running.load() != m_wanted.load(); }

    // A statement of the connection's thread that must not take more than ms of that thread's
    // processor time (0: no limit). Both are called on the connection's thread.
    void setTimeLimit(int ms);
    bool timedOut() const;

    bool shouldStop() const { return cancelled() || superseded() || timedOut(); }

private:
    QMutex m_mutex;
    sqlite3 *m_handle = nullptr;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_wanted{0};
    std::atomic<int> m_running{0};
    std::atomic<qint64> m_deadlineNs{0};
};
