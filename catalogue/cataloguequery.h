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
QString openingStatement(const QString &order); // products in no folder (parentid '')
QString folderStatement(const QString &order);  // binds :parent
QString searchStatement(const QString &order);  // binds :pattern

// The search through the trigram index: the index names candidate rows (binds :candidate, a
// plain substring pattern from trigramCandidate), and the search's own LIKE (binds :pattern)
// decides among them, so the rows and their order are those of searchStatement.
QString indexedSearchStatement(const QString &order);
// "%run%" for the longest run of 3+ characters of the lower-cased text without % and _ (which the
// index's LIKE would read as wildcards); empty when the text has no such run.
QString trigramCandidate(const QString &text);
// True when the connection's catalogue has the trigram index of the search text.
bool hasTrigramIndex(const QSqlDatabase &db);
// True when the catalogue was laid out for the search (CatalogueUpdate::arrangeForSearch): its
// products in search-text order, and the compact trigram index.
bool isArrangedForSearch(const QSqlDatabase &db);

// On a catalogue arranged for the search and the list in search-text order (`order` is
// orderBy(SearchD, ...)): the search through the trigram index in rowid order, which is then the
// list's order, so the rows stream and the first screen needs only its own candidates. Binds
// :candidate and :pattern as indexedSearchStatement; without a candidate (fewer than 3
// characters) the table is read in rowid order (binds :pattern only). Empty for other orders.
QString orderedSearchStatement(const QString &order, bool withCandidate);

// When the search finds nothing, the ways tried next, in order; the first that finds rows is
// shown with `note` above the list.
struct SearchRoute
{
    QString note; // «Ничего не найдено по «…». Показаны результаты для «…»»
    QString statement; // a list statement; every value bound
    QVector<QPair<QString, QString>> binds;
};
// The routes for `text` and the list order `order`: every word in any order; the text retyped
// from the other keyboard layout; the text without blanks, dots, dashes and slashes against the
// search text and the product code likewise compacted; «ё» and «е» as one letter. A route that
// would search for what was already searched is left out. `trigram`: the catalogue has the
// trigram index of the search text; `compact`: it is arranged for the search (its compact index).
QVector<SearchRoute> fallbackRoutes(const QString &text, const QString &order, bool trigram, bool compact);
// The line shown when no route found anything either.
QString nothingFoundNote(const QString &text);
// The text as typed on the other keyboard layout (standard Russian ЙЦУКЕН and US QWERTY): Latin
// letters and their keys' punctuation become Russian when the text has more Latin letters than
// Russian ones, Russian letters Latin otherwise. Characters without a key counterpart stay.
QString retypedInOtherLayout(const QString &text);
// The compact form of a search text, as CatalogueUpdate::compactExpression makes it in SQL.
QString compactText(const QString &text);
// An FTS5 query for the compact index: every trigram of the compact text (up to a few dozen),
// all required; empty when the compact text is shorter than 3 characters.
QString compactMatch(const QString &compact);

// The values of the current row of a list statement, column by column. A price or stock that is
// not a finite number (NaN, infinity) reads as 0: it is shown, summed and printed as 0.
QVariantList readRow(const QSqlQuery &q);

// Prepares and runs a list statement; the query is active on success (forward-only: the list
// reads it once, block by block).
QSqlQuery runList(const QSqlDatabase &db, const QString &sql, const QString &name = QString(),
                  const QString &value = QString());

// One level of the folder tree: the folders whose parentid is `parent`, in the order the table
// stores them (rowid order), each with whether it has sub-folders. Levels are read as the tree
// opens them, so a catalogue of any depth (or with folders in a parent cycle) costs one level.
struct Folder
{
    QString id;
    QString descr;
    bool hasFolders = false;
};
struct FolderLevel
{
    QVector<Folder> folders;
    bool ok = false;
    QSqlError error;   // when !ok
    QString statement; // the statement that ran (or failed)
};
FolderLevel readFolderLevel(const QSqlDatabase &db, const QString &parent);
QString folderLevelStatement(); // binds :parent; the statement readFolderLevel runs first

// A text as a list or tree shows it: at most `limit` characters (then «…»), so that one hostile
// row cannot take the window's time; the whole text goes to the tooltip (up to tooltipLimit).
inline constexpr int shownLimit = 200;
QString shownText(const QString &text, int limit = shownLimit);
QString tooltipText(const QString &text);
inline constexpr int tooltipLimit = 2000;

} // namespace CatalogueQuery
