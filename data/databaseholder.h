#pragma once
#include <QSqlDatabase>

// Process-wide holder of the two open connections: the catalogue ("db") and the orders ("dbuser").
// A handle that was never set is an invalid connection.
class DatabaseHolder
{
public:
    static DatabaseHolder &instance();

    QSqlDatabase catalogDb() const { return m_catalogDb; }
    void setCatalogDb(const QSqlDatabase &db) { m_catalogDb = db; }
    QSqlDatabase userDb() const { return m_userDb; }
    void setUserDb(const QSqlDatabase &db) { m_userDb = db; }

private:
    DatabaseHolder() = default;
    QSqlDatabase m_catalogDb;
    QSqlDatabase m_userDb;
};
