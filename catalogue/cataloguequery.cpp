/*
 * Builds the SQL text and bound values for the catalogue list: products at the top or in one
 * folder, a substring search on the lowered search column, and fallback searches offered when a
 * search finds nothing. Helpers also read rows and folder levels and shorten text for display. All
 * list statements share one column list, whose positions readRow reads by index, and one order
 * clause. Search statements can narrow their candidates through a trigram full-text table or a
 * compact index, when hasTrigramIndex and isArrangedForSearch find them. With a search-text order
 * on an arranged database, the rows come in rowid order without a sort.
 */
#include "catalogue/cataloguequery.h"

#include "data/catalogueupdate.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>
#include <QtNumeric>

namespace CatalogueQuery {
namespace {

// Indexed by the column constants; orderBy turns a view column into its name through this table.
const char *const columnNames[ColumnCount] = {"id", "parentid", "descr", "price", "avail", "searchd"};

// Folders are always excluded. `where` is joined with AND without parentheses, so a condition
// containing OR must bring its own.
QString listStatement(const QString &where, const QString &order)
{
    return QStringLiteral("SELECT id, parentid, descr, price, avail, searchd FROM items WHERE ") + where
           + QStringLiteral(" AND isfolder=0 ") + order;
}

} // namespace

// An out-of-range column falls back to descr. rowid breaks ties in the same direction, so column 2
// descending gives "ORDER BY descr DESC, rowid DESC".
QString orderBy(int column, Qt::SortOrder order)
{
    const char *name = (column >= 0 && column < ColumnCount) ? columnNames[column] : "descr";
    const QString dir = order == Qt::DescendingOrder ? QStringLiteral("DESC") : QStringLiteral("ASC");
    return QStringLiteral("ORDER BY %1 %2, rowid %2").arg(QLatin1String(name), dir);
}

// Lowers the text and escapes backslash, % and _ with a backslash, matching the ESCAPE '\\' in the
// statements, then wraps it in %. For example, "50%_A" becomes "%50\%\_a%".
QString likePattern(const QString &text)
{
    QString escaped;
    const QString lower = text.toLower();
    escaped.reserve(lower.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : lower) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

// Top-level items are those whose parentid is empty.
QString openingStatement(const QString &order)
{
    return listStatement(QStringLiteral("parentid = ''"), order);
}

QString folderStatement(const QString &order)
{
    return listStatement(QStringLiteral("parentid = :parent"), order);
}

QString searchStatement(const QString &order)
{
    return listStatement(QStringLiteral("searchd LIKE :pattern ESCAPE '\\'"), order);
}

// The trigram table only proposes rows through :candidate; the exact LIKE on :pattern still
// decides, so the candidate may be looser than the pattern.
QString indexedSearchStatement(const QString &order)
{
    return listStatement(QStringLiteral("rowid IN (SELECT rowid FROM items_search WHERE searchd LIKE :candidate) "
                                        "AND searchd LIKE :pattern ESCAPE '\\'"),
                         order);
}

// Picks the longest run of lowered text between % or _ characters, and the earlier run wins a tie.
// "ab_cdef%gh" gives runs ab, cdef and gh, and so "%cdef%". A run shorter than three characters
// gives an empty string, meaning no candidate.
QString trigramCandidate(const QString &text)
{
    const QString lower = text.toLower();
    int bestStart = 0, bestLength = 0, start = 0;
    for (int i = 0; i <= lower.size(); ++i) {
        if (i == lower.size() || lower[i] == QLatin1Char('%') || lower[i] == QLatin1Char('_')) {
            if (i - start > bestLength) {
                bestStart = start;
                bestLength = i - start;
            }
            start = i + 1;
        }
    }
    // Characters, as the trigram tokenizer counts them (a surrogate pair is one).
    const QString run = lower.mid(bestStart, bestLength);
    if (run.toUcs4().size() < 3)
        return QString();
    return QLatin1Char('%') + run + QLatin1Char('%');
}

// True only when the schema text of items_search, lowered, names both fts5 and trigram. A missing
// row or a failed query gives false.
bool hasTrigramIndex(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'items_search'")) || !q.next())
        return false;
    const QString sql = q.value(0).toString().toLower();
    return sql.contains(QLatin1String("fts5")) && sql.contains(QLatin1String("trigram"));
}

// The application_id must equal CatalogueUpdate::searchOrderMark, and the compact index table must
// also be an fts5 trigram table.
bool isArrangedForSearch(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next()
        || q.value(0).toInt() != CatalogueUpdate::searchOrderMark)
        return false;
    q = QSqlQuery(db);
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"));
    q.addBindValue(QLatin1String(CatalogueUpdate::compactIndexTable));
    if (!q.exec() || !q.next())
        return false;
    const QString sql = q.value(0).toString().toLower();
    return sql.contains(QLatin1String("fts5")) && sql.contains(QLatin1String("trigram"));
}

namespace {

// "ASC" or "DESC" when `order` is the list's search-text order, else empty.
QString searchTextDirection(const QString &order)
{
    // Compares against the exact strings orderBy builds, so only the list's own search-text orders
    // qualify.
    if (order == orderBy(SearchD, Qt::AscendingOrder))
        return QStringLiteral("ASC");
    if (order == orderBy(SearchD, Qt::DescendingOrder))
        return QStringLiteral("DESC");
    return QString();
}

// A search statement from its parts: `predicate` decides (%1 stands for the items table's
// qualifier), `index` with `condition` (%1: the index table's qualifier) names candidates, when
// given. With `direction` (a copy arranged for the search, listed by search text) the candidates
// come in rowid order, which is the list's order, and are joined to their rows without a sort.
QString routeStatement(const QString &index, const QString &condition, const QString &predicate, const QString &order,
                       const QString &direction)
{
    // Without a direction, this is an ordinary list with an optional rowid IN subquery. Every %1
    // is filled with an empty qualifier, so for items_search the prefix reads "rowid IN (SELECT
    // rowid FROM items_search WHERE searchd LIKE :candidate) AND ".
    if (direction.isEmpty()) {
        const QString in =
            index.isEmpty()
                ? QString()
                : QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %2) AND ").arg(index, condition.arg(QString()));
        return listStatement(in + predicate.arg(QString()), order);
    }
    // Without an index, items is filtered directly and ordered by rowid instead of `order`.
    if (index.isEmpty())
        return QStringLiteral("SELECT id, parentid, descr, price, avail, searchd FROM items WHERE %1 AND isfolder=0 "
                              "ORDER BY rowid %2")
            .arg(predicate.arg(QString()), direction);
    // The index table f drives the join, and the f. and i. qualifiers keep its columns apart from
    // those of items.
    return QStringLiteral("SELECT i.id, i.parentid, i.descr, i.price, i.avail, i.searchd FROM %1 f "
                          "JOIN items i ON i.rowid = f.rowid WHERE %2 AND %3 AND i.isfolder=0 ORDER BY f.rowid %4")
        .arg(index, condition.arg(QStringLiteral("f.")), predicate.arg(QStringLiteral("i.")), direction);
}

// The candidate condition on the trigram table; %1 is its qualifier.
const QString trigramLike = QStringLiteral("%1searchd LIKE :candidate");

} // namespace

// Returns empty unless the order is by search text, so a caller needs another builder for other
// orders.
QString orderedSearchStatement(const QString &order, bool withCandidate)
{
    const QString direction = searchTextDirection(order);
    if (direction.isEmpty())
        return QString();
    return routeStatement(withCandidate ? QLatin1String(CatalogueUpdate::searchIndexTable) : QString(), trigramLike,
                          QStringLiteral("%1searchd LIKE :pattern ESCAPE '\\'"), order, direction);
}

namespace {

// A text as the notes quote it: a pasted page is not repeated whole above the list.
QString quoted(const QString &text)
{
    // Whitespace is collapsed first. Longer than 60 characters, the text is cut to 60 and an
    // ellipsis is added.
    constexpr int longest = 60;
    const QString t = text.simplified();
    return QStringLiteral("«") + (t.size() > longest ? t.left(longest) + QStringLiteral("…") : t) + QStringLiteral("»");
}

// The keys of the US and the Russian layout, pairwise: unshifted, then shifted.
const QString usKeys = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>~");
// Same length and order as usKeys, so a position in one string gives the counterpart in the other.
const QString ruKeys = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюёЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");

// Removes only spaces, dots, dashes and slashes; other whitespace stays.
QString stripSeparators(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/'))
            out += c;
    return out;
}

// Nests one SQL replace per separator, the SQL counterpart of stripSeparators. A %1 in `column`
// survives because the two-argument arg substitutes in a single pass.
QString stripExpression(const QString &column)
{
    QString e = column;
    for (const char *drop : {" ", ".", "-", "/"})
        e = QStringLiteral("replace(%1, '%2', '')").arg(e, QLatin1String(drop));
    return e;
}

} // namespace

// Counts ASCII letters against Russian-layout letters, and the majority sets the direction; a tie
// maps toward the US layout. Text with neither kind of letter is returned unchanged.
QString retypedInOtherLayout(const QString &text)
{
    int latin = 0, russian = 0;
    for (const QChar c : text) {
        if (c.isLetter() && c.unicode() < 128)
            ++latin;
        else if (ruKeys.contains(c))
            ++russian;
    }
    if (latin == 0 && russian == 0)
        return text;
    const bool toRussian = latin > russian;
    // The Russian layout's comma and full stop are on the US layout's ? and / keys; the other way
    // round they stay as typed (a Russian text has its own).
    const QString from = toRussian ? usKeys + QStringLiteral("?/") : ruKeys;
    const QString to = toRussian ? ruKeys + QStringLiteral(",.") : usKeys;
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        // Looks up the original text, so the letter-neighbour test below sees the characters as
        // typed, not those already replaced.
        const int k = from.indexOf(text[i]);
        if (k < 0)
            continue;
        // Punctuation keys carry Russian letters only inside a word: «5.3» stays a number.
        if (toRussian && !text[i].isLetter()) {
            const bool besideLetter =
                (i > 0 && text[i - 1].isLetter()) || (i + 1 < text.size() && text[i + 1].isLetter());
            if (!besideLetter)
                continue;
        }
        out[i] = to[k];
    }
    return out;
}

// Produces the same form as the compact index: lowered, without separators, and with ё as е.
QString compactText(const QString &text)
{
    QString out = stripSeparators(text.toLower());
    out.replace(QChar(0x451), QChar(0x435)); // ё -> е
    return out;
}

// Builds an FTS5 query from the distinct trigrams, each a quoted string with inner quotes doubled,
// joined with AND, and capped at 32 terms. "abcabc" gives "abc" AND "bca" AND "cab". Fewer than
// three code points give an empty query.
QString compactMatch(const QString &compact)
{
    const QVector<uint> points = compact.toUcs4();
    QStringList terms;
    QSet<QString> seen;
    for (int i = 0; i + 3 <= points.size() && terms.size() < 32; ++i) {
        const QString trigram = QString::fromUcs4(points.constData() + i, 3);
        if (seen.contains(trigram))
            continue;
        seen.insert(trigram);
        QString term = trigram;
        term.replace(QLatin1Char('"'), QLatin1String("\"\""));
        terms << QLatin1Char('"') + term + QLatin1Char('"');
    }
    return terms.join(QLatin1String(" AND "));
}

QString nothingFoundNote(const QString &text)
{
    return QStringLiteral("Ничего не найдено по ") + quoted(text) + QLatin1Char('.');
}

// Blank text gives no routes. Otherwise the routes come in a fixed order: all words, the other
// layout, separators removed, then ё and е as one letter, each with its statement, binds and note.
// `trigram` enables the search-index candidates; `compact` enables the compact index and, with a
// search-text order, statements in rowid order.
QVector<SearchRoute> fallbackRoutes(const QString &text, const QString &order, bool trigram, bool compact)
{
    QVector<SearchRoute> routes;
    if (text.trimmed().isEmpty())
        return routes;
    const QString nothing =
        QStringLiteral("Ничего не найдено по ") + quoted(text) + QStringLiteral(". Показаны результаты для ");
    const QString searchIndex = trigram ? QLatin1String(CatalogueUpdate::searchIndexTable) : QString();
    const QString direction = compact ? searchTextDirection(order) : QString();
    const QString like = QStringLiteral("%1searchd LIKE %2 ESCAPE '\\'");
    // The index's candidates for a substring of 3+ characters, or none.
    const auto byTrigram = [&](SearchRoute &r, const QString &predicate, const QString &candidate) {
        // Needs both a trigram table and a candidate of 3+ characters; otherwise items is filtered
        // alone and :candidate stays unbound.
        const bool indexed = !searchIndex.isEmpty() && !candidate.isEmpty();
        if (indexed)
            r.binds.append({QStringLiteral(":candidate"), candidate});
        r.statement = routeStatement(indexed ? searchIndex : QString(), trigramLike, predicate, order, direction);
    };

    // Every word, in any order.
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // One word, or more than 16, gives no route here.
    if (words.size() >= 2 && words.size() <= 16) {
        SearchRoute r;
        QStringList conditions, shown;
        QString candidate;
        for (int i = 0; i < words.size(); ++i) {
            const QString name = QStringLiteral(":w%1").arg(i);
            // Keeps %1 as the qualifier and gives each word its own :wN parameter. For "red 10mm",
            // :w0 is "%red%" and :w1 is "%10mm%", and the candidate is "%10mm%", the longer
            // string.
            conditions << like.arg(QStringLiteral("%1"), name);
            r.binds.append({name, likePattern(words[i])});
            shown << quoted(words[i]);
            const QString c = trigramCandidate(words[i]);
            if (c.size() > candidate.size())
                candidate = c;
        }
        byTrigram(r, conditions.join(QStringLiteral(" AND ")), candidate);
        r.note =
            nothing + QStringLiteral("слов ") + shown.join(QStringLiteral(", ")) + QStringLiteral(" в любом порядке");
        routes << r;
    }

    // Typed with the other keyboard layout.
    const QString retyped = retypedInOtherLayout(text);
    // Compared case-insensitively, so a retyping that changes nothing but case is not offered.
    if (retyped.toLower() != text.toLower()) {
        SearchRoute r;
        r.binds.append({QStringLiteral(":pattern"), likePattern(retyped)});
        byTrigram(r, like.arg(QStringLiteral("%1"), QStringLiteral(":pattern")), trigramCandidate(retyped));
        r.note = nothing + quoted(retyped);
        routes << r;
    }

    // Part numbers are written with and without blanks, dots, dashes and slashes. The compact
    // index holds both the search text and the code in that form (and «ё» as «е»).
    const QString match = compact ? compactMatch(compactText(text)) : QString();
    const QString compactIndex = match.isEmpty() ? QString() : QLatin1String(CatalogueUpdate::compactIndexTable);
    // Matches against the FTS5 table's own name column, which searches the whole table; %1 becomes
    // f. when joined.
    const QString compactCondition =
        QStringLiteral("%1") + QLatin1String(CatalogueUpdate::compactIndexTable) + QStringLiteral(" MATCH :match");
    const QString stripped = stripSeparators(text.toLower());
    // Text made only of separators gives no route. :pattern and :code get the same pattern,
    // compared with the stripped searchd and the stripped id.
    if (!stripped.isEmpty()) {
        SearchRoute r;
        r.statement = routeStatement(
            compactIndex, compactCondition,
            QStringLiteral("(%1 LIKE :pattern ESCAPE '\\' OR %2 LIKE :code ESCAPE '\\')")
                .arg(stripExpression(QStringLiteral("%1searchd")), stripExpression(QStringLiteral("%1id"))),
            order, direction);
        r.binds.append({QStringLiteral(":pattern"), likePattern(stripped)});
        r.binds.append({QStringLiteral(":code"), likePattern(stripped)});
        if (!compactIndex.isEmpty())
            r.binds.append({QStringLiteral(":match"), match});
        r.note = nothing + quoted(stripped) + QStringLiteral(" без пробелов, точек, дефисов и косых черт");
        routes << r;
    }

    // «ё» and «е» as one letter.
    const QString lower = text.toLower();
    const QChar yo(0x451), ye(0x435);
    // Offered only when the lowered text contains ё or е.
    if (lower.contains(yo) || lower.contains(ye)) {
        QString plain = lower;
        plain.replace(yo, ye);
        SearchRoute r;
        const QString predicate =
            QStringLiteral("replace(replace(%1searchd, 'ё', 'е'), 'Ё', 'е') LIKE :pattern ESCAPE '\\'");
        r.binds.append({QStringLiteral(":pattern"), likePattern(plain)});
        if (!compactIndex.isEmpty()) {
            r.statement = routeStatement(compactIndex, compactCondition, predicate, order, direction);
            r.binds.append({QStringLiteral(":match"), match});
        } else {
            // The longest run without either letter narrows the candidates as well.
            QString broken = lower;
            // With both letters turned into wildcards, trigramCandidate takes the longest run
            // without either, so "зелёный" gives "%ный%".
            broken.replace(yo, QLatin1Char('%')).replace(ye, QLatin1Char('%'));
            byTrigram(r, predicate, trigramCandidate(broken));
        }
        r.note = nothing + quoted(plain) + QStringLiteral(" («е» и «ё» — одна буква)");
        routes << r;
    }
    return routes;
}

// Copies ColumnCount values by position. A non-finite price or availability becomes 0.0, while
// null values, and values that fail the numeric conversion, are kept as read.
QVariantList readRow(const QSqlQuery &q)
{
    QVariantList row;
    row.reserve(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        QVariant v = q.value(c);
        if ((c == Price || c == Avail) && !v.isNull()) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (ok && !qIsFinite(d))
                v = 0.0;
        }
        row << v;
    }
    return row;
}

// A forward-only query. If prepare fails, the unexecuted query is returned for the caller to
// inspect. An empty name binds nothing, which suits the opening statement. The result of exec is
// left on the query.
QSqlQuery runList(const QSqlDatabase &db, const QString &sql, const QString &name, const QString &value)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return q;
    if (!name.isEmpty())
        q.bindValue(name, value);
    q.exec();
    return q;
}

// The three columns are the folder id, its descr and whether it has subfolders.
QString folderLevelStatement()
{
    // Served by the partial index on folders: no product is read.
    return QStringLiteral(
        "SELECT f.id, f.descr, EXISTS (SELECT 1 FROM items c WHERE c.parentid = f.id AND c.isfolder=1) "
        "FROM items f WHERE f.parentid = :parent AND f.isfolder=1 ORDER BY f.rowid");
}

// Tries the rowid-ordered statement first, then the same one without ORDER BY. The first error is
// kept. Success clears the error and leaves `statement` naming the one that ran; if both fail, it
// names the first.
FolderLevel readFolderLevel(const QSqlDatabase &db, const QString &parent)
{
    FolderLevel level;
    // rowid order is the order in which the plain per-parent statement returns the children of
    // one folder. A table without rowid falls back to the database's own order.
    const QString statements[] = {
        folderLevelStatement(),
        QStringLiteral("SELECT f.id, f.descr, EXISTS (SELECT 1 FROM items c WHERE c.parentid = f.id AND c.isfolder=1) "
                       "FROM items f WHERE f.parentid = :parent AND f.isfolder=1"),
    };
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        level.statement = sql;
        if (!q.prepare(sql)) {
            if (level.error.type() == QSqlError::NoError)
                level.error = q.lastError();
            continue;
        }
        q.bindValue(QStringLiteral(":parent"), parent);
        if (!q.exec()) {
            if (level.error.type() == QSqlError::NoError)
                level.error = q.lastError();
            continue;
        }
        while (q.next())
            level.folders.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() != 0});
        level.ok = true;
        level.error = QSqlError();
        break;
    }
    if (!level.ok)
        level.statement = statements[0];
    return level;
}

// Cuts at `limit` code units, stepping back one when the last kept unit is a high surrogate so a
// pair is never split. With limit 5 and a pair at units 4–5, four units and an ellipsis remain. A
// text longer than the limit needs limit ≥ 1.
QString shownText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    int cut = limit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

// Uses the same cutting rule with tooltipLimit.
QString tooltipText(const QString &text)
{
    return shownText(text, tooltipLimit);
}

} // namespace CatalogueQuery
