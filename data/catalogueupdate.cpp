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
#include <QtConcurrent>
#include <QtEndian>

#include <sqlite3.h>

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

namespace {

// A private connection on the calling thread, removed when the function returns.
template <typename Work>
auto withConnection(const char *prefix, Work work)
{
    const QString name = QLatin1String(prefix) + QUuid::createUuid().toString();
    struct Remove
    {
        QString name;
        ~Remove() { QSqlDatabase::removeDatabase(name); }
    } remove{name};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    auto result = work(db);
    db.close();
    db = QSqlDatabase();
    return result;
}

bool failWith(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

// The cheap checks on the file's bytes that need no connection.
bool looksWhole(const QString &path, QString *why)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() == 0)
        return failWith(why, QStringLiteral("получен пустой файл"));
    if (!looksLikeSqliteFile(path))
        return failWith(why, QStringLiteral("полученный файл не является базой данных"));
    if (!wholeBySqliteHeader(path))
        return failWith(why, QStringLiteral("файл базы данных получен не полностью"));
    return true;
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

bool harden(QSqlDatabase db)
{
    sqlite3 *handle = SqliteInterrupter::handle(db);
    if (!handle)
        return false;
    int on = 0;
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1)
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA trusted_schema=OFF")) && q.exec(QStringLiteral("PRAGMA cell_size_check=ON"));
}

bool openHardened(QSqlDatabase &db, const QString &path, bool readOnly, QString *why)
{
    db.setDatabaseName(path);
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    if (!db.open())
        return failWith(why, QStringLiteral("файл базы данных не открывается"));
    if (!harden(db)) {
        db.close();
        return failWith(why, QStringLiteral("файл базы данных не удалось открыть с защитой от повреждённых данных"));
    }
    return true;
}

bool checkCatalogue(QSqlDatabase db, QString *why)
{
    QSqlQuery q(db);
    // An ordinary table with row ids: a view could run any query when read, a virtual table any
    // module, and the search index addresses rows by their ids.
    if (!q.exec(QStringLiteral("SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = 'items'"))) {
        if (q.lastError().nativeErrorCode() == QLatin1String("11")
            || q.lastError().nativeErrorCode() == QLatin1String("26"))
            return failWith(why, QStringLiteral("файл базы данных повреждён"));
        return failWith(why, QStringLiteral("файл базы данных не читается"));
    }
    if (!q.next())
        return failWith(why, QStringLiteral("в базе данных нет таблицы товаров"));
    if (q.value(0).toString() != QLatin1String("table") || q.value(1).toInt() != 0)
        return failWith(why, QStringLiteral("таблица товаров в базе данных устроена иначе, чем нужно программе"));
    q.finish();
    QStringList columns;
    if (!q.exec(QStringLiteral("SELECT name FROM pragma_table_info('items')")))
        return failWith(why, QStringLiteral("файл базы данных не читается"));
    while (q.next())
        columns << q.value(0).toString().toLower();
    for (const char *need : {"id", "parentid", "descr", "price", "avail", "searchd", "isfolder"}) {
        if (!columns.contains(QLatin1String(need)))
            return failWith(why, QStringLiteral("в таблице товаров нет столбца %1").arg(QLatin1String(need)));
    }
    // Every page read and checked; a damaged one would otherwise show as missing products.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return failWith(why, QStringLiteral("файл базы данных повреждён"));
    if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
        qCDebug(lcCatalogue) << "quick_check:" << q.value(0).toString().left(200);
        return failWith(why, QStringLiteral("файл базы данных повреждён"));
    }
    return true;
}

bool stripForeignObjects(QSqlDatabase db, QString *why)
{
    auto objects = [&db](const QString &where) {
        QList<QPair<QString, QString>> found; // type, name
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT type, name FROM sqlite_schema WHERE ") + where))
            while (q.next())
                found.append({q.value(0).toString(), q.value(1).toString()});
        return found;
    };
    const QString foreign =
        QStringLiteral("name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND NOT (type = 'table' AND name = 'items')");
    // Triggers first (none may fire while the rest goes), then views, then virtual tables (they
    // take their shadow tables with them), then what is left.
    const QStringList passes{QStringLiteral("type = 'trigger'"), QStringLiteral("type = 'view'"),
                             QStringLiteral("type = 'table' AND sql LIKE 'CREATE VIRTUAL%'"),
                             QStringLiteral("type = 'table'"), QStringLiteral("type = 'index'")};
    for (const QString &pass : passes) {
        for (const auto &object : objects(foreign + QStringLiteral(" AND ") + pass)) {
            QSqlQuery drop(db);
            const QString kind = object.first == QLatin1String("trigger") ? QStringLiteral("TRIGGER")
                                 : object.first == QLatin1String("view")  ? QStringLiteral("VIEW")
                                 : object.first == QLatin1String("index") ? QStringLiteral("INDEX")
                                                                          : QStringLiteral("TABLE");
            // A shadow table already dropped with its virtual table is gone: IF EXISTS.
            if (!drop.exec(QStringLiteral("DROP %1 IF EXISTS %2").arg(kind, quoted(object.second))))
                qCDebug(lcCatalogue) << "cannot drop" << object << drop.lastError().text();
        }
    }
    if (!objects(foreign).isEmpty())
        return failWith(why, QStringLiteral("в базе данных есть посторонние объекты, которые не удалось удалить"));
    return true;
}

bool isCatalogueFile(const QString &path, QString *why)
{
    if (!looksWhole(path, why))
        return false;
    const FileReport report = inspectFile(path, nullptr, preparationBudgetMs);
    if (!report.ok && why)
        *why = report.why;
    return report.ok;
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
    // "Last-Modified: <value>", "ETag: <value>" and "Downloaded: <ISO date>", one a line.
    for (const QByteArray &line : f.read(64 * 1024).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "last-modified")
            source.lastModified = value;
        else if (name == "etag")
            source.etag = value;
        else if (name == "downloaded")
            source.downloaded = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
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
    if (source.downloaded.isValid())
        f.write("Downloaded: " + source.downloaded.toUTC().toString(Qt::ISODate).toLatin1() + "\n");
    return f.commit();
}

void forgetSource(const QString &copy)
{
    QFile::remove(sourceFile(copy));
}

QDateTime copyDate(const QString &copy)
{
    const QFileInfo fi(copy);
    if (!fi.isFile())
        return QDateTime();
    const Source source = heldSource(copy);
    return source.downloaded.isValid() ? source.downloaded.toLocalTime() : fi.lastModified();
}

bool setCopyDate(const QString &copy, const QDateTime &when)
{
    Source source = heldSource(copy);
    source.downloaded = when;
    if (rememberSource(copy, source))
        return true;
    qCWarning(lcCatalogue) << "the date of the copy could not be kept in" << sourceFile(copy);
    return false;
}

bool confirmCurrent(const QString &copy)
{
    return setCopyDate(copy, QDateTime::currentDateTime());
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
    const QDateTime date = copyDate(path);
    return date.isValid() && date.date() < today;
}

QString literalCleanupStatement()
{
    return QStringLiteral(
        "DELETE FROM items WHERE id IN (SELECT it.id FROM items AS it WHERE it.isfolder=1 AND "
        "(SELECT COUNT(*) FROM items WHERE parentid = it.id AND isfolder = 0 )=0 ORDER BY it.id DESC)");
}

QString cleanupStatements()
{
    // `kept` climbs from the folders named by products to every
    // ancestor (UNION ends cycles); the folder rows whose id it never reaches go. NULLs are kept
    // out of the NOT IN list: one NULL there would make every comparison unknown and keep all.
    return QStringLiteral("WITH RECURSIVE "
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
    return m_done.isFinished();
}

void Preparation::wait() const
{
    QFuture<void> done = m_done;
    done.waitForFinished();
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
    p.m_done = QtConcurrent::run([path, finished, interrupter] {
        withConnection("prepare-", [&](QSqlDatabase &db) {
            if (openHardened(db, path, false)) {
                interrupter->attach(db);
                if (!interrupter->cancelled())
                    prepare(db, interrupter.get());
                interrupter->detach();
            }
            return true;
        });
        if (finished)
            finished();
    });
    return p;
}

namespace {

qint64 countProducts(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder=0")) && q.next() ? q.value(0).toLongLong()
                                                                                             : -1;
}

int userVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : 0;
}

// Fills the report of a step that failed: the interrupter tells a stop and a spent budget apart
// from the step's own reason.
FileReport failed(FileReport report, const SqliteInterrupter &interrupter, int budgetMs, const QString &why)
{
    report.ok = false;
    report.cancelled = interrupter.cancelled();
    report.timedOut = !report.cancelled && interrupter.timedOut();
    report.why = report.cancelled ? QStringLiteral("проверка базы данных прервана")
                 : report.timedOut
                     ? QStringLiteral("проверка и подготовка базы данных не уложились в %1 с").arg(budgetMs / 1000)
                     : why;
    return report;
}

} // namespace

FileReport inspectFile(const QString &path, SqliteInterrupter *interrupter, int budgetMs)
{
    SqliteInterrupter own;
    SqliteInterrupter &stop = interrupter ? *interrupter : own;
    FileReport report;
    if (!looksWhole(path, &report.why))
        return report;
    return withConnection("inspect-", [&](QSqlDatabase &db) {
        QString why;
        if (!openHardened(db, path, true, &why))
            return failed(report, stop, budgetMs, why);
        stop.attach(db);
        stop.setTimeLimit(budgetMs);
        if (!checkCatalogue(db, &why) || stop.shouldStop()) {
            stop.detach();
            return failed(report, stop, budgetMs, why);
        }
        report.prepared = userVersion(db) == preparedMark;
        report.products = countProducts(db);
        stop.detach();
        if (report.products < 0 || stop.shouldStop())
            return failed(report, stop, budgetMs, QStringLiteral("файл базы данных не читается"));
        report.ok = true;
        return report;
    });
}

FileReport prepareFile(const QString &path, SqliteInterrupter *interrupter, int budgetMs)
{
    SqliteInterrupter own;
    SqliteInterrupter &stop = interrupter ? *interrupter : own;
    FileReport report;
    if (!looksWhole(path, &report.why))
        return report;
    return withConnection("prepare-", [&](QSqlDatabase &db) {
        QString why;
        if (!openHardened(db, path, false, &why))
            return failed(report, stop, budgetMs, why);
        stop.attach(db);
        stop.setTimeLimit(budgetMs);
        auto end = [&](const QString &reason) {
            stop.detach();
            return failed(report, stop, budgetMs, reason);
        };
        if (!checkCatalogue(db, &why) || stop.shouldStop())
            return end(why);
        if (!stripForeignObjects(db, &why) || stop.shouldStop())
            return end(why);
        // The file is not in place yet: a kill leaves only a stray file that the next start
        // removes, so its writes need neither a journal on disk nor a sync.
        QSqlQuery fast(db);
        fast.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        fast.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        fast.finish();
        if (!prepare(db, &stop))
            return end(QStringLiteral("не удалось подготовить базу данных к работе"));
        report.products = countProducts(db);
        stop.detach();
        if (report.products < 0)
            return failed(report, stop, budgetMs, QStringLiteral("файл базы данных не читается"));
        report.ok = report.prepared = true;
        return report;
    });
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
