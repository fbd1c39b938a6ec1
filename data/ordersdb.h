#pragma once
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

} // namespace OrdersDb

// Shared helper: true when the file starts with the SQLite header.
bool looksLikeSqliteFile(const QString &path);
