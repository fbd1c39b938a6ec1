#include "data/catalogueupdate.h"
#include "data/safefile.h"
#include "data/logging.h"

#include "data/ordersdb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    // Replaced in one step: no moment without a catalogue, no half file.
    if (SafeFile::replace(from, to))
        return true;
    if (why)
        *why = QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(to));
    QFile::remove(from);
    return false;
}

namespace {
QString sourceFile(const QString &copy)
{
    return copy + QStringLiteral(".source");
}
} // namespace

Source heldSource(const QString &copy)
{
    Source source;
    QFile f(sourceFile(copy));
    if (!QFileInfo(copy).isFile() || !f.open(QIODevice::ReadOnly))
        return source;
    // "Last-Modified: <value>" and "ETag: <value>", one a line, as the server sent them.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "last-modified")
            source.lastModified = value;
        else if (name == "etag")
            source.etag = value;
    }
    return source;
}

bool rememberSource(const QString &copy, const Source &source)
{
    if (source.isEmpty()) {
        forgetSource(copy);
        return true;
    }
    QSaveFile f(sourceFile(copy));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Header values cannot hold line breaks; a server sending them anyway is not trusted with one.
    auto clean = [](QByteArray v) { return v.replace('\r', ' ').replace('\n', ' '); };
    f.write("Last-Modified: " + clean(source.lastModified) + "\nETag: " + clean(source.etag) + "\n");
    return f.commit();
}

void forgetSource(const QString &copy)
{
    QFile::remove(sourceFile(copy));
}

bool confirmCurrent(const QString &copy)
{
    // Changing a file's time needs write access to it on some systems.
    QFile f(copy);
    if (f.open(QIODevice::ReadWrite)
        && f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime))
        return true;
    qCWarning(lcCatalogue) << "the confirmed copy could not be dated today:" << f.errorString();
    return false;
}

bool isPrepared(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QString name = QStringLiteral("prepared-") + QUuid::createUuid().toString();
    int version = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                version = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version == preparedMark;
}

bool markPrepared(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version = %1").arg(preparedMark));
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
    qCDebug(lcCatalogue) << what << "failed:" << q.lastError().text();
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
    // The trigram index first: built while the table has no other index it takes a sixth of the
    // time (a million products: 4 s instead of 22).
    const QString fts = QLatin1String(searchIndexTable);
    if (stop && stop->cancelled())
        return false;
    if (!hasTable(db, fts)) {
        // Only row ids are kept (detail=none): a match is a candidate that the search checks
        // again with its own LIKE, so the index never decides a result on its own. One
        // transaction: the index exists only when it is whole.
        if (!run(db, QStringLiteral("BEGIN"), "search index"))
            return false;
        const bool ok =
            run(db,
                QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(searchd, content='items', content_rowid='rowid', "
                               "tokenize='trigram', detail='none', columnsize=0)")
                    .arg(fts),
                "search index")
            && run(db, QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(fts), "search index");
        if (!ok) {
            run(db, QStringLiteral("ROLLBACK"), "search index");
            return false;
        }
        if (!run(db, QStringLiteral("COMMIT"), "search index"))
            return false;
    }
    for (const char *sql : {"CREATE INDEX IF NOT EXISTS items_parent_folder ON items(parentid, isfolder)",
                            "CREATE INDEX IF NOT EXISTS items_searchd ON items(searchd)",
                            // The tree reads the folders alone, in parent and table order.
                            "CREATE INDEX IF NOT EXISTS items_folders ON items(parentid) WHERE isfolder=1",
                            // pasted and imported order lines are looked up by code, many at once
                            "CREATE INDEX IF NOT EXISTS items_id ON items(id)"}) {
        if ((stop && stop->cancelled()) || !run(db, QLatin1String(sql), "catalogue index"))
            return false;
    }
    return true;
}

QString compactExpression(const QString &column)
{
    QString e = QStringLiteral("lower(coalesce(%1, ''))").arg(column);
    for (const char *drop : {" ", ".", "-", "/"})
        e = QStringLiteral("replace(%1, '%2', '')").arg(e, QLatin1String(drop));
    return QStringLiteral("replace(replace(%1, 'ё', 'е'), 'Ё', 'е')").arg(e);
}

bool arrangeForSearch(QSqlDatabase db, const SqliteInterrupter *stop)
{
    if (stop && stop->cancelled())
        return false;
    if (!run(db, QStringLiteral("BEGIN"), "search layout"))
        return false;
    // The trigram indexes name rows by rowid: any built before the rewrite would name wrong rows.
    // CREATE TABLE ... AS keeps each column's affinity, so every comparison reads the values as
    // before; the list orders searchd by its byte order, and so does the rewrite.
    const QString fts = QLatin1String(searchIndexTable), compact = QLatin1String(compactIndexTable);
    const QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(fts),
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(compact),
        QStringLiteral("DROP TABLE IF EXISTS items_in_search_order"),
        QStringLiteral("CREATE TABLE items_in_search_order AS SELECT * FROM items ORDER BY "
                       "CASE WHEN isfolder=1 THEN 0 ELSE 1 END, "
                       "CASE WHEN isfolder=1 THEN NULL ELSE searchd END COLLATE BINARY, rowid"),
        QStringLiteral("DROP TABLE items"),
        QStringLiteral("ALTER TABLE items_in_search_order RENAME TO items"),
        // Contentless, rowids only: a match is a candidate that the search checks again on items.
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(compact, content='', tokenize='trigram', "
                       "detail='none', columnsize=0)")
            .arg(compact),
        QStringLiteral("INSERT INTO %1(rowid, compact) SELECT rowid, %2 || ' ' || %3 FROM items WHERE isfolder=0")
            .arg(compact, compactExpression(QStringLiteral("searchd")), compactExpression(QStringLiteral("id"))),
        QStringLiteral("PRAGMA application_id = %1").arg(searchOrderMark),
    };
    for (const QString &sql : steps) {
        if ((stop && stop->cancelled()) || !run(db, sql, "search layout")) {
            run(db, QStringLiteral("ROLLBACK"), "search layout");
            return false;
        }
    }
    return run(db, QStringLiteral("COMMIT"), "search layout");
}

bool prepare(QSqlDatabase db, SqliteInterrupter *interrupter)
{
    // A larger page cache keeps the index builds in memory (a million products: 4 s instead of 26).
    run(db, QStringLiteral("PRAGMA cache_size=-65536"), "page cache");
    const bool cleaned = removeEmptyFolders(db);
    if (!cleaned || (interrupter && interrupter->cancelled()))
        return false;
    return arrangeForSearch(db, interrupter) && createIndexes(db, interrupter) && markPrepared(db);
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
