#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>

// The partner's orders file dbuser.sqlite: tables orders_h (id, date, status) and
// orders_t (id, parentid, tovar, naimen, kolvo, cena, summa, sortd, isnew).
namespace OrdersDb {

// True when the file is missing, empty or an SQLite database; otherwise false with a
// Russian explanation in *why. A file that is not a database must never be overwritten.
bool isUsableFile(const QString &path, QString *why = nullptr);

// Creates the missing tables (and the index on orders_t.parentid) on an open connection.
bool createTables(QSqlDatabase db, QString *why = nullptr);

// PRAGMA quick_check on an open connection. Reads only.
enum class Health {
    Sound,
    Damaged,   // SQLite finds the file damaged; its first findings in *why
    Unreadable // the check could not run (e.g. the file is locked); the Russian reason in *why
};
Health quickCheck(QSqlDatabase db, QString *why = nullptr);

// Today's copy of the orders file: <dir>/dbuser-YYYY-MM-DD.sqlite, made by SQLite from the open
// connection (VACUUM INTO, under a temporary name, renamed when whole) unless it is there
// already; of those copies the newest `keep` stay. False with a reason when the copy failed.
bool backUp(QSqlDatabase db, const QString &dir, const QDate &today, int keep = 7, QString *why = nullptr);

} // namespace OrdersDb

// Shared helper: true when the file starts with the SQLite header.
bool looksLikeSqliteFile(const QString &path);
