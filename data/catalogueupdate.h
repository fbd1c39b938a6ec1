#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <future>

// The local copy of the supplier's catalogue (db.sqlite, table items): checking a downloaded
// file, replacing the copy, deciding when it is stale, and removing folders without products.
namespace CatalogueUpdate {

// A download is aborted when nothing arrives for this long.
inline constexpr int stallTimeoutMs = 60000;

// True when the file is a whole SQLite database holding the table items; otherwise false
// with a Russian reason in *why.
bool isCatalogueFile(const QString &path, QString *why = nullptr);

// Moves a checked download into place (atomically replacing the old copy).
bool replaceFile(const QString &from, const QString &to, QString *why = nullptr);

// What the server said about the copy it sent (its Last-Modified and ETag headers), kept in a
// small file beside the copy (<copy>.source), so that the next start asks only for a newer one.
struct Source
{
    QByteArray lastModified;
    QByteArray etag;
    bool isEmpty() const { return lastModified.isEmpty() && etag.isEmpty(); }
};
Source heldSource(const QString &copy);
bool rememberSource(const QString &copy, const Source &source);
void forgetSource(const QString &copy);

// The server confirmed the held copy as current: its date becomes today's, as if fetched anew.
bool confirmCurrent(const QString &copy);

// A copy whose clean-up and indexes are done carries this mark (PRAGMA user_version), so that a
// copy kept from an earlier start is not prepared again.
inline constexpr int preparedMark = 0x54525631;
bool isPrepared(const QString &path);
bool markPrepared(QSqlDatabase db);

// A copy is stale when the calendar date of its last modification is before today.
bool isStale(const QString &path, const QDate &today = QDate::currentDate());

// Deletes every folder row that has no product row directly under it: exactly the rows of
// literalCleanupStatement(), found in a few passes over the table instead of one per folder.
bool removeEmptyFolders(QSqlDatabase db);
// Indexes for the picker: a folder's products, and the list ordered by search text (the search
// then reads the first screen in order instead of sorting every match).
bool createIndexes(QSqlDatabase db);
// Clean-up and indexes on a connection of their own in a worker thread, so that the window stays
// free meanwhile; readers of the catalogue wait for it through DatabaseHolder.
std::shared_future<void> prepareInBackground(const QString &path);
QString cleanupStatements();        // the statements removeEmptyFolders runs, ';'-separated
QString literalCleanupStatement();  // the classic single statement; the reference in benchmarks

} // namespace CatalogueUpdate
