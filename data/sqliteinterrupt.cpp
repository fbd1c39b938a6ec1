/*
 * attach installs a progress handler that carries this interrupter as its user data, and the
 * handler stops a statement whenever shouldStop is true. cancel also interrupts the statement that
 * is already running.
 */
#include "data/sqliteinterrupt.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>
#include <ctime>

namespace {
// The processor time of the calling thread: a limit in it does not shrink when other programs
// keep the processor busy. Elsewhere the wall clock stands in.
qint64 nowNs()
{
#if defined(Q_OS_UNIX) && defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int progress(void *self)
{
    // A non-zero return makes SQLite end the statement with SQLITE_INTERRUPT.
    return static_cast<const SqliteInterrupter *>(self)->shouldStop() ? 1 : 0;
}
} // namespace

sqlite3 *SqliteInterrupter::handle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

void SqliteInterrupter::attach(const QSqlDatabase &db)
{
    QMutexLocker lock(&m_mutex);
    m_handle = handle(db);
    if (m_handle)
        sqlite3_progress_handler(m_handle, 2000, &progress, this);
}

void SqliteInterrupter::detach()
{
    QMutexLocker lock(&m_mutex);
    if (m_handle)
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    m_handle = nullptr;
}

void SqliteInterrupter::cancel()
{
    // The flag is set before the lock is taken, so a statement that starts later still stops at
    // the handler; the mutex keeps detach from clearing the handle during the interrupt.
    m_cancelled.store(true);
    QMutexLocker lock(&m_mutex);
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

void SqliteInterrupter::setTimeLimit(int ms)
{
    // For example, 250 sets a deadline 250,000,000 ns of this thread's time from now, while 0 or
    // less clears the limit.
    m_deadlineNs.store(ms > 0 ? nowNs() + qint64(ms) * 1000000 : 0);
}

bool SqliteInterrupter::timedOut() const
{
    const qint64 deadline = m_deadlineNs.load();
    return deadline != 0 && nowNs() > deadline;
}
