/*
 * Prepares the client's files on disk for tests and reads them back. TempAppDir points AppDir at a
 * fresh temporary folder with a tmp subfolder and sets the empty path again when destroyed.
 * writeCatalogue and writeOrders delete the target and create the schema anew, and query reads any
 * SQLite file; all three go through withDb, which opens its own uniquely named connection per call
 * and removes it afterwards. writeConfig and setModified change the settings file and file times
 * without SQL.
 */
#include "fixtures.h"

#include "data/appdir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

TempAppDir::TempAppDir()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    AppDir::setPath(m_dir.path());
}

TempAppDir::~TempAppDir()
{
    AppDir::setPath(QString());
}

namespace Fixtures {
namespace {

template <typename F>
bool withDb(const QString &path, F &&f)
{
    // Connections are registered by name across the process, so a fresh UUID per call cannot clash
    // with a connection still open elsewhere.
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            // f reports failure by returning false; ok also stays false when the file cannot be
            // opened, and the connection is closed in both cases.
            ok = f(db);
            db.close();
        }
    }
    // Called after the inner scope has destroyed db, so no handle to the connection is still alive
    // when it is removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql)) {
        qWarning() << "fixture SQL failed:" << sql << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

bool writeCatalogue(const QString &path, const QList<CatalogueRow> &rows)
{
    // Removing first makes the file hold exactly the given rows; with an empty list the items
    // table still exists, empty.
    QFile::remove(path);
    return withDb(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!exec(q, QStringLiteral("CREATE TABLE items (id TEXT, parentid TEXT, descr TEXT, price REAL, "
                                    "avail REAL, searchd TEXT, isfolder INTEGER)")))
            return false;
        // One transaction for all inserts; a failed insert returns before commit and the
        // connection is closed with the rows uncommitted.
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const CatalogueRow &r : rows) {
            q.addBindValue(r.id);
            // A product in no folder has the empty text as parent, never NULL.
            q.addBindValue(r.parentid.isNull() ? QStringLiteral("") : r.parentid);
            q.addBindValue(r.descr);
            q.addBindValue(r.price);
            q.addBindValue(r.avail);
            q.addBindValue(r.searchd);
            q.addBindValue(r.isfolder);
            if (!q.exec())
                return false;
        }
        return db.commit();
    });
}

bool writeOrders(const QString &path, const QList<OrderHeader> &headers, const QList<OrderRow> &lines)
{
    QFile::remove(path);
    return withDb(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!exec(q,
                  QStringLiteral("CREATE TABLE orders_h (id INTEGER PRIMARY KEY, date TEXT, status INTEGER DEFAULT 0)"))
            || !exec(q, QStringLiteral("CREATE TABLE orders_t (id INTEGER PRIMARY KEY, parentid INTEGER, tovar TEXT, "
                                       "naimen TEXT, kolvo REAL, cena REAL, summa REAL, sortd TEXT, isnew INTEGER)")))
            return false;
        for (const OrderHeader &h : headers) {
            q.prepare(QStringLiteral("INSERT INTO orders_h VALUES (?, ?, ?)"));
            q.addBindValue(h.id);
            // Stored as ISO yyyy-MM-dd text.
            q.addBindValue(h.date.toString(Qt::ISODate));
            q.addBindValue(h.status);
            if (!q.exec())
                return false;
        }
        for (const OrderRow &l : lines) {
            // The ninth column, isnew, is written as 0 for every line.
            q.prepare(QStringLiteral("INSERT INTO orders_t VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"));
            for (const QVariant &v :
                 QVariantList{l.id, l.parentid, l.tovar, l.naimen, l.kolvo, l.cena, l.summa, l.sortd})
                q.addBindValue(v);
            if (!q.exec())
                return false;
        }
        return true;
    });
}

// An unopenable file or failing SQL gives an empty list, told apart from no rows only by the
// warning; a COUNT(*) query gives one row with one value.
QList<QVariantList> query(const QString &path, const QString &sql)
{
    QList<QVariantList> rows;
    withDb(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!exec(q, sql))
            return false;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return true;
    });
    return rows;
}

void writeConfig(const QString &path, const QMap<QString, QString> &values)
{
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("PartnerInfo"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
    s.endGroup();
    // Written to disk now, so code reading the file next sees the keys.
    s.sync();
}

QMap<QString, QString> completePartner()
{
    return {{QStringLiteral("company"), QStringLiteral("ООО «Ромашка»")},
            {QStringLiteral("last_name"), QStringLiteral("Иванов")},
            {QStringLiteral("first_name"), QStringLiteral("Пётр")},
            {QStringLiteral("middle_name"), QStringLiteral("Сергеевич")},
            {QStringLiteral("zip"), QStringLiteral("190000")},
            {QStringLiteral("city"), QStringLiteral("Санкт-Петербург")},
            {QStringLiteral("address"), QStringLiteral("ул. Садовая, д. 1")},
            {QStringLiteral("phone"), QStringLiteral("+7 812 000-00-00")},
            {QStringLiteral("email"), QStringLiteral("ivanov@example.ru")}};
}

bool setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    // setFileTime works only on an open file, and ReadWrite gives it the writable handle it needs.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace Fixtures
