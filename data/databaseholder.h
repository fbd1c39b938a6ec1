#pragma once
#include <QObject>
#include <QSqlDatabase>

#include "data/catalogueupdate.h"

// Tells the window's thread that the work on the catalogue file has ended.
class CatalogueReadiness : public QObject
{
    Q_OBJECT
signals:
    // The catalogue is prepared (clean-up and indexes done, or given up) and can be read.
    void ready();
};

// Process-wide holder of the two open connections: the catalogue ("db") and the orders ("dbuser").
// A handle that was never set is an invalid connection.
//
// Threads and connections. A QSqlDatabase connection is used only on the thread that opened it:
// - The window's thread owns "db" (opened, closed for a replacement and reopened by CatalogueSync)
//   and "dbuser" (MainWindow); every window and model reads through these two.
// - One-shot jobs run on the shared pool (QtConcurrent::run, their end delivered to the window's
//   thread by a QFutureWatcher) and open a connection of their own, named after the job with a
//   unique suffix, that they close and remove before they end: the check and preparation of a
//   catalogue file (CatalogueSync, CatalogueUpdate::inspectFile/prepareFile) and the preparation
//   of a copy in place (prepareCatalogue below). A job is stopped through its SqliteInterrupter.
// - Long-lived work on a connection runs in a worker object moved to a QThread of its own, which
//   opens its connection on that thread and closes it when the thread ends: the picker's search
//   (ProductSearch, a read connection to the catalogue while the picker is open).
// - The day's copy of the orders file runs on a thread of its own with its own read connection
//   (MainWindow::backUpOrders); the window waits for it when it goes.
//
// The catalogue is prepared (clean-up of empty folders, indexes) on a worker connection after
// every download. Its readers never block on that: they ask isCatalogReady() and, while it is
// false, wait for readiness()->ready() with a busy notice of their own.
class DatabaseHolder
{
public:
    static DatabaseHolder &instance();

    QSqlDatabase catalogDb() const { return m_catalogDb; }
    void setCatalogDb(const QSqlDatabase &db) { m_catalogDb = db; }
    QSqlDatabase userDb() const { return m_userDb; }
    void setUserDb(const QSqlDatabase &db) { m_userDb = db; }

    // Work on the catalogue file that readers of the catalogue must wait for. A preparation made
    // by prepareCatalogue() reports its end through readiness().
    void setCatalogWork(const CatalogueUpdate::Preparation &work);
    // Starts the preparation of the catalogue file at path and keeps it as the catalogue work.
    void prepareCatalogue(const QString &path);
    bool isCatalogReady() const { return m_catalogWork.isFinished(); }
    CatalogueReadiness *readiness() { return &m_readiness; }
    // Blocks until the work has ended. Only for moments that cannot go on otherwise.
    void waitForCatalogWork() const { m_catalogWork.wait(); }
    // Ends the work early (its unfinished step is rolled back) and waits for it: before the file
    // is replaced or the program ends.
    void stopCatalogWork() const { m_catalogWork.stop(); }

private:
    DatabaseHolder() = default;
    QSqlDatabase m_catalogDb;
    QSqlDatabase m_userDb;
    CatalogueUpdate::Preparation m_catalogWork;
    CatalogueReadiness m_readiness;
    int m_workGeneration = 0;
};
