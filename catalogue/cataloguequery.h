#pragma once
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

// The statements of the catalogue picker on table items. Every value that comes from the
// partner or from the catalogue (search text, folder id) reaches SQLite as a bound value.
namespace CatalogueQuery {

// Product list columns, in this order, for every list statement.
enum Column { Id = 0, ParentId, Descr, Price, Avail, SearchD, ColumnCount };

// "ORDER BY <column> ASC|DESC, rowid ASC|DESC" for a list column; out-of-range columns order by
// descr. The row id settles ties, so that every way of running a statement gives one order.
QString orderBy(int column, Qt::SortOrder order);

// Text for LIKE ... ESCAPE '\': the lower-cased search text between two per-cent signs, with
// \ % _ escaped so that every character of the text matches itself.
QString likePattern(const QString &text);

// The three list statements. `order` is an orderBy() clause.
QString openingStatement(const QString &order);  // products in no folder (parentid '')
QString folderStatement(const QString &order);   // binds :parent
QString searchStatement(const QString &order);   // binds :pattern

// The search through the trigram index: the index names candidate rows (binds :candidate, a
// plain substring pattern from trigramCandidate), and the search's own LIKE (binds :pattern)
// decides among them, so the rows and their order are those of searchStatement.
QString indexedSearchStatement(const QString &order);
// "%run%" for the longest run of 3+ characters of the lower-cased text without % and _ (which the
// index's LIKE would read as wildcards); empty when the text has no such run.
QString trigramCandidate(const QString &text);
// True when the connection's catalogue has the trigram index of the search text.
bool hasTrigramIndex(const QSqlDatabase &db);

// The values of the current row of a list statement, column by column. A price or stock that is
// not a finite number (NaN, infinity) reads as 0: it is shown, summed and printed as 0.
QVariantList readRow(const QSqlQuery &q);

// Prepares and runs a list statement; the query is active on success (forward-only: the list
// reads it once, block by block).
QSqlQuery runList(const QSqlDatabase &db, const QString &sql, const QString &name = QString(),
                  const QString &value = QString());

struct Folder
{
    QString id;
    QString descr;
};

// All folders of the catalogue, grouped by parentid; within one parent in the order the table
// stores them (rowid order), which is the order a per-parent statement returns them in.
struct FolderTree
{
    QHash<QString, QVector<Folder>> children;
    bool ok = false;
    QSqlError error;      // when !ok
    QString statement;    // the statement that ran (or failed)
    int count = 0;
};
FolderTree readFolders(const QSqlDatabase &db);
QString foldersStatement(); // the statement readFolders runs first

} // namespace CatalogueQuery
