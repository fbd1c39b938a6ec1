#include "data/catalogueupdate.h"

#include "data/ordersdb.h"

#include <QDebug>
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
    // rename() replaces the target in one step: no moment without a catalogue, no half file.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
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
    QFile f(copy);
    return f.open(QIODevice::ReadOnly)
           && f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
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
    // journal on disk nor a sync. One pass collects the folders that products name as parent;
    // the rows of every other folder id go, exactly as with the classic statement.
    return QStringLiteral(
        "PRAGMA journal_mode=MEMORY;"
        "PRAGMA synchronous=OFF;"
        "DELETE FROM items WHERE id IN (SELECT it.id FROM items AS it WHERE it.isfolder=1 AND it.id NOT IN "
        "(SELECT parentid FROM items WHERE isfolder=0 AND parentid IS NOT NULL))");
}

bool createIndexes(QSqlDatabase db)
{
    for (const char *sql : {"CREATE INDEX IF NOT EXISTS items_parent_folder ON items(parentid, isfolder)",
                            "CREATE INDEX IF NOT EXISTS items_searchd ON items(searchd)"}) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(sql))) {
            qDebug() << "catalogue index failed:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

std::shared_future<void> prepareInBackground(const QString &path)
{
    return std::async(std::launch::async, [path] {
                const QString name = QStringLiteral("cleanup-") + QUuid::createUuid().toString();
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                    db.setDatabaseName(path);
                    if (db.open() && removeEmptyFolders(db) && createIndexes(db))
                        markPrepared(db);
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            })
        .share();
}

bool removeEmptyFolders(QSqlDatabase db)
{
    for (const QString &sql : cleanupStatements().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qDebug() << "clean-up of empty folders failed:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace CatalogueUpdate
