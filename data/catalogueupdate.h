#pragma once
#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

#include "data/sqliteinterrupt.h"

// The local copy of the supplier's catalogue (db.sqlite, table items): checking a downloaded
// file, replacing the copy, deciding when it is stale, and removing folders without products.
//
// Every catalogue file comes from outside and is treated as hostile: it is opened with SQLite's
// defences for untrusted files (openHardened), checked whole (quick_check) with the schema the
// client reads, and stripped of everything but the table items before any statement of the client
// writes to it. Its clean-up and indexes are made while it lies beside the copy in use under
// another name; only a prepared file replaces the copy, in one rename.
namespace CatalogueUpdate {

// A download is aborted when nothing arrives for this long.
inline constexpr int stallTimeoutMs = 60000;

// The most processor time the check and preparation of one catalogue file may take. The
// benchmark's 1 000 000-product catalogue (144 MB) needs 8.2-8.8 s of it on the development
// machine (bench/: prepare-file; 21-32 s of wall time on its two busy cores); the budget leaves
// room for machines several times slower. A file that needs more is refused and the copy in use
// stays.
inline constexpr int preparationBudgetMs = 60000;

// Opens db on path with the defences for untrusted files: SQLITE_DBCONFIG_DEFENSIVE (no writes
// to the schema or shadow tables behind SQLite's back), trusted_schema=OFF (no functions with
// side effects from the file's views, triggers or indexes) and cell_size_check=ON (damaged pages
// are found instead of read). False with a Russian reason when it cannot be opened so.
bool openHardened(QSqlDatabase &db, const QString &path, bool readOnly, QString *why = nullptr);
// The same defences on a connection that is already open.
bool harden(QSqlDatabase db);

// True when the file is a whole SQLite database holding the table items with the catalogue's
// columns and passing quick_check; otherwise false with a Russian reason in *why. Reads through a
// connection of its own, bounded in time: a crafted file cannot keep it busy.
bool isCatalogueFile(const QString &path, QString *why = nullptr);
// The same checks on an open connection: items is an ordinary table (not a view, not virtual)
// with the columns the client reads, and the file passes quick_check.
bool checkCatalogue(QSqlDatabase db, QString *why = nullptr);
// Drops everything but the table items from the file: triggers, views, indexes, virtual and
// other tables. Run before any statement of the client writes to a downloaded file, so nothing
// of the file's own runs during the clean-up. False with a Russian reason when something stays.
bool stripForeignObjects(QSqlDatabase db, QString *why = nullptr);

// Moves a checked download into place (atomically replacing the old copy).
bool replaceFile(const QString &from, const QString &to, QString *why = nullptr);

// What the server said about the copy it sent (its Last-Modified and ETag headers) and when the
// copy was downloaded or last confirmed by the server, kept in a small file beside the copy
// (<copy>.source), so that the next start asks only for a newer one and the copy keeps its own
// date whatever later happens to the file.
struct Source
{
    QByteArray lastModified;
    QByteArray etag;
    QDateTime downloaded;
    bool isEmpty() const { return lastModified.isEmpty() && etag.isEmpty() && !downloaded.isValid(); }
};
Source heldSource(const QString &copy);
bool rememberSource(const QString &copy, const Source &source);
void forgetSource(const QString &copy);

// The copy's own date: when it was downloaded or last confirmed by the server (db.sqlite.source),
// or, for a copy without that record, the file's modification time. Invalid without a copy.
QDateTime copyDate(const QString &copy);
bool setCopyDate(const QString &copy, const QDateTime &when);
// The server confirmed the held copy as current: its date becomes now, as if fetched anew.
bool confirmCurrent(const QString &copy);

// A copy whose clean-up and indexes are done carries this mark (PRAGMA user_version), so that a
// copy kept from an earlier start is not prepared again.
inline constexpr int preparedMark = 0x54525631;
bool isPrepared(const QString &path);
bool markPrepared(QSqlDatabase db);

// A copy is stale when the calendar date of its own date (copyDate) is before today.
bool isStale(const QString &path, const QDate &today = QDate::currentDate());

// Deletes every folder row with no product anywhere beneath it: a folder stays when a product
// lies in it or in any of its sub-folders, however deep. Products are never deleted. One pass:
// the folders that hold products and their ancestors are found with a recursive query.
bool removeEmptyFolders(QSqlDatabase db);
// Indexes for the picker: a folder's products, the folders alone (the tree), the list ordered by
// search text, products by code (pasted and imported order lines), and the trigram index of the
// search text (substring search of 3+ characters).
// The trigram index is built in one transaction, so that it exists only when it is whole.
bool createIndexes(QSqlDatabase db, const SqliteInterrupter *stop = nullptr);
// Name of the trigram index table over items.searchd.
inline constexpr char searchIndexTable[] = "items_search";

// Lays the copy out for the search, before createIndexes: the products are rewritten in the
// order of their search text (byte order, then their former order; the folders first, in their
// own order), so that the trigram index hands out candidates in the list's first order and a
// search stops after its first screen; the copy then carries searchOrderMark as its
// application_id. A second trigram index (contentless, compactIndexTable) holds each product's
// search text and code in compact form: lower-case, without blanks, dots, dashes and slashes,
// «ё» as «е». One transaction: on failure the copy is as it was.
bool arrangeForSearch(QSqlDatabase db, const SqliteInterrupter *stop = nullptr);
inline constexpr int searchOrderMark = 0x54525653;
inline constexpr char compactIndexTable[] = "items_compact";
// SQL expression: the compact form of a text expression (see arrangeForSearch).
QString compactExpression(const QString &column);

// What checking or preparing a catalogue file found.
struct FileReport
{
    bool ok = false;
    bool timedOut = false;  // the budget ran out
    bool cancelled = false; // stopped through the interrupter
    bool prepared = false;  // the file carries the done-mark
    qint64 products = 0;
    QString why; // Russian, when not ok
};
// Checks a catalogue copy (see checkCatalogue), reads its done-mark and counts its products.
// For a worker thread: opens and closes a connection of its own.
FileReport inspectFile(const QString &path, SqliteInterrupter *interrupter = nullptr, int budgetMs = 0);
// Makes a downloaded file (not yet in place) ready for use: checks it, strips what is not the
// catalogue, removes empty folders, builds the indexes, sets the done-mark and counts the
// products, within budgetMs of processor time. For a worker thread, like inspectFile.
FileReport prepareFile(const QString &path, SqliteInterrupter *interrupter = nullptr,
                       int budgetMs = preparationBudgetMs);

// The preparation of a copy in place (clean-up and indexes) on a connection of its own in a worker
// thread of the shared pool, so that the window stays free meanwhile. A default-constructed one is
// finished.
class Preparation
{
public:
    Preparation() = default;
    bool isFinished() const;
    void wait() const;
    // Interrupts the running statement and waits for the worker: an interrupted step leaves the
    // file as it was before that step. For a file about to be replaced or closed.
    void stop() const;

private:
    friend Preparation prepareInBackground(const QString &, std::function<void()>);
    QFuture<void> m_done;
    std::shared_ptr<SqliteInterrupter> m_interrupter;
};
// `finished` runs on the worker thread when the work has ended (done or stopped).
Preparation prepareInBackground(const QString &path, std::function<void()> finished = {});
// Clean-up, indexes and then the done-mark on an open connection, in the calling thread. The mark
// is set only when every step has succeeded.
bool prepare(QSqlDatabase db, SqliteInterrupter *interrupter = nullptr);
QString cleanupStatements();       // the statements removeEmptyFolders runs, ';'-separated
QString literalCleanupStatement(); // the classic single statement; the reference in benchmarks

} // namespace CatalogueUpdate
