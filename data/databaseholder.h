#pragma once
#include <QSqlDatabase>

#include <future>

// Process-wide holder of the two open connections: the catalogue ("db") and the orders ("dbuser").
// A handle that was never set is an invalid connection.
class DatabaseHolder
{
public:
    static DatabaseHolder &instance();

    // Waits for work still running on the catalogue file (the start-up clean-up) first.
    QSqlDatabase catalogDb() const;
    void setCatalogDb(const QSqlDatabase &db) { m_catalogDb = db; }
    QSqlDatabase userDb() const { return m_userDb; }
    void setUserDb(const QSqlDatabase &db) { m_userDb = db; }

    // Work on the catalogue file that readers of the catalogue must wait for.
    void setCatalogWork(std::shared_future<void> work) { m_catalogWork = std::move(work); }
    void waitForCatalogWork() const;

private:
    DatabaseHolder() = default;
    QSqlDatabase m_catalogDb;
    QSqlDatabase m_userDb;
    std::shared_future<void> m_catalogWork;
};
