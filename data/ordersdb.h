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

// The mark of a copy the client made (PRAGMA application_id of the copy, "TKB1"): the orders file
// itself carries none, and neither does any file the client did not make.
constexpr int backupMark = 0x544B4231;

// True when `path` is a copy the client made (it carries backupMark) and passes PRAGMA
// quick_check. Opens the file read-only on a connection of its own (any thread).
bool isOwnSoundBackup(const QString &path);

// Today's copy of the orders file in `dir`, made by SQLite from the open connection (VACUUM INTO,
// under a temporary name, marked with backupMark, renamed when whole), unless a sound copy of the
// client's own is there for today already: dbuser-YYYY-MM-DD.sqlite, or dbuser-YYYY-MM-DD-N.sqlite
// when a file the client did not make holds that name. Of the client's own sound copies the newest
// `keep` stay; every other file (someone else's, or a damaged copy) is left as it is. False with a
// Russian reason when the copy failed.
bool backUp(QSqlDatabase db, const QString &dir, const QDate &today, int keep = 7, QString *why = nullptr);

} // namespace OrdersDb

// Shared helper: true when the file starts with the SQLite header.
bool looksLikeSqliteFile(const QString &path);
