#include "data/catalogueupdate.h"

#include "data/ordersdb.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtEndian>

#include <cstdio>

namespace CatalogueUpdate {

namespace {

// The page size and page count of an SQLite header say how long the whole file must be.
bool wholeBySqliteHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = f.read(100);
    if (h.size() < 100)
        return false;
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    quint32 pageSize = qFromBigEndian<quint16>(u + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 changeCounter = qFromBigEndian<quint32>(u + 24);
    const quint32 pages = qFromBigEndian<quint32>(u + 28);
    const quint32 validFor = qFromBigEndian<quint32>(u + 92);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return false;
    if (validFor != changeCounter || pages == 0)
        return f.size() % pageSize == 0; // older writers: the count is not kept in the header
    return f.size() >= qint64(pageSize) * pages;
}

} // namespace

bool isCatalogueFile(const QString &path, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() == 0)
        return fail(QStringLiteral("получен пустой файл"));
    if (!looksLikeSqliteFile(path))
        return fail(QStringLiteral("полученный файл не является базой данных"));
    if (!wholeBySqliteHeader(path))
        return fail(QStringLiteral("файл базы данных получен не полностью"));

    const QString name = QStringLiteral("check-") + QUuid::createUuid().toString();
    bool ok = false;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            reason = QStringLiteral("файл базы данных не открывается");
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT id, parentid, descr, price, avail, searchd, isfolder FROM items LIMIT 1")))
                reason = QStringLiteral("в базе данных нет таблицы товаров");
            else
                ok = true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok || fail(reason);
}

bool replaceFile(const QString &from, const QString &to, QString *why)
{
    // rename() replaces the target in one step: no moment without a catalogue, no half file.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (why)
        *why = QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(to));
    QFile::remove(from);
    return false;
}

bool isStale(const QString &path, const QDate &today)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.lastModified().date() < today;
}

QString literalCleanupStatement()
{
    return QStringLiteral(
        "DELETE FROM items WHERE id IN (SELECT it.id FROM items AS it WHERE it.isfolder=1 AND "
        "(SELECT COUNT(*) FROM items WHERE parentid = it.id AND isfolder = 0 )=0 ORDER BY it.id DESC)");
}

QString cleanupStatements()
{
    // The local copy is disposable (fetched anew at every start), so its writes need neither a
    // journal on disk nor a sync. `kept` climbs from the folders named by products to every
    // ancestor (UNION ends cycles); the folder rows whose id it never reaches go. NULLs are kept
    // out of the NOT IN list: one NULL there would make every comparison unknown and keep all.
    return QStringLiteral(
        "PRAGMA journal_mode=MEMORY;"
        "PRAGMA synchronous=OFF;"
        "WITH RECURSIVE "
        "folders(id, parentid) AS MATERIALIZED (SELECT id, parentid FROM items WHERE isfolder=1), "
        "kept(id) AS (SELECT parentid FROM items WHERE isfolder=0 AND parentid IS NOT NULL "
        "UNION SELECT folders.parentid FROM folders JOIN kept ON folders.id = kept.id "
        "WHERE folders.parentid IS NOT NULL) "
        "DELETE FROM items WHERE rowid IN (SELECT rowid FROM items WHERE isfolder=1 AND "
        "(id IS NULL OR id NOT IN (SELECT id FROM kept WHERE id IS NOT NULL)))");
}

namespace {

bool run(QSqlDatabase &db, const QString &sql, const char *what)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    qDebug() << what << "failed:" << q.lastError().text();
    return false;
}

bool hasTable(QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

} // namespace

bool createIndexes(QSqlDatabase db, const SqliteInterrupter *stop)
{
    for (const char *sql : {"CREATE INDEX IF NOT EXISTS items_parent_folder ON items(parentid, isfolder)",
                            "CREATE INDEX IF NOT EXISTS items_searchd ON items(searchd)",
                            // The tree reads the folders alone, in parent and table order.
                            "CREATE INDEX IF NOT EXISTS items_folders ON items(parentid) WHERE isfolder=1"}) {
        if ((stop && stop->cancelled()) || !run(db, QLatin1String(sql), "catalogue index"))
            return false;
    }
    const QString fts = QLatin1String(searchIndexTable);
    if (stop && stop->cancelled())
        return false;
    if (hasTable(db, fts))
        return true;
    // Only row ids are kept (detail=none): a match is a candidate that the search checks again
    // with its own LIKE, so the index never decides a result on its own.
    if (!run(db, QStringLiteral("BEGIN"), "search index"))
        return false;
    const bool ok =
        run(db,
            QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(searchd, content='items', content_rowid='rowid', "
                           "tokenize='trigram', detail='none', columnsize=0)")
                .arg(fts),
            "search index")
        && run(db, QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(fts), "search index");
    if (ok)
        return run(db, QStringLiteral("COMMIT"), "search index");
    run(db, QStringLiteral("ROLLBACK"), "search index");
    return false;
}

bool prepare(QSqlDatabase db, SqliteInterrupter *interrupter)
{
    // A larger page cache keeps the index builds in memory (a million products: 4 s instead of 26).
    run(db, QStringLiteral("PRAGMA cache_size=-65536"), "page cache");
    const bool cleaned = removeEmptyFolders(db);
    if (!cleaned || (interrupter && interrupter->cancelled()))
        return false;
    return createIndexes(db, interrupter);
}

bool Preparation::isFinished() const
{
    return !m_done.valid() || m_done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void Preparation::wait() const
{
    if (m_done.valid())
        m_done.wait();
}

void Preparation::stop() const
{
    if (m_interrupter)
        m_interrupter->cancel();
    wait();
}

Preparation prepareInBackground(const QString &path, std::function<void()> finished)
{
    Preparation p;
    p.m_interrupter = std::make_shared<SqliteInterrupter>();
    auto interrupter = p.m_interrupter;
    p.m_done = std::async(std::launch::async, [path, finished, interrupter] {
                   const QString name = QStringLiteral("prepare-") + QUuid::createUuid().toString();
                   {
                       QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                       db.setDatabaseName(path);
                       if (db.open()) {
                           interrupter->attach(db);
                           if (!interrupter->cancelled())
                               prepare(db, interrupter.get());
                           interrupter->detach();
                       }
                       db.close();
                   }
                   QSqlDatabase::removeDatabase(name);
                   if (finished)
                       finished();
               }).share();
    return p;
}

bool removeEmptyFolders(QSqlDatabase db)
{
    for (const QString &sql : cleanupStatements().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!run(db, sql, "clean-up of empty folders"))
            return false;
    }
    return true;
}

} // namespace CatalogueUpdate
