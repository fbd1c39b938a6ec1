#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <future>
#include <memory>

#include "data/sqliteinterrupt.h"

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

// The preparation of a fresh copy (clean-up and indexes) on a connection of its own in a worker
// thread, so that the window stays free meanwhile. A default-constructed one is finished.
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
    std::shared_future<void> m_done;
    std::shared_ptr<SqliteInterrupter> m_interrupter;
};
// `finished` runs on the worker thread when the work has ended (done or stopped).
Preparation prepareInBackground(const QString &path, std::function<void()> finished = {});
// Clean-up and indexes on an open connection, in the calling thread.
bool prepare(QSqlDatabase db, SqliteInterrupter *interrupter = nullptr);
QString cleanupStatements();        // the statements removeEmptyFolders runs, ';'-separated
QString literalCleanupStatement();  // the classic single statement; the reference in benchmarks

} // namespace CatalogueUpdate
