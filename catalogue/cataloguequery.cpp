#include "catalogue/cataloguequery.h"

#include <QSqlQuery>
#include <QVariant>
#include <QtNumeric>

namespace CatalogueQuery {
namespace {

const char *const columnNames[ColumnCount] = {"id", "parentid", "descr", "price", "avail", "searchd"};

QString listStatement(const QString &where, const QString &order)
{
    return QStringLiteral("SELECT id, parentid, descr, price, avail, searchd FROM items WHERE ") + where
           + QStringLiteral(" AND isfolder=0 ") + order;
}

} // namespace

QString orderBy(int column, Qt::SortOrder order)
{
    const char *name = (column >= 0 && column < ColumnCount) ? columnNames[column] : "descr";
    const QString dir = order == Qt::DescendingOrder ? QStringLiteral("DESC") : QStringLiteral("ASC");
    return QStringLiteral("ORDER BY %1 %2, rowid %2").arg(QLatin1String(name), dir);
}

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

QString indexedSearchStatement(const QString &order)
{
    return listStatement(QStringLiteral("rowid IN (SELECT rowid FROM items_search WHERE searchd LIKE :candidate) "
                                        "AND searchd LIKE :pattern ESCAPE '\\'"),
                         order);
}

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

bool hasTrigramIndex(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'items_search'")) || !q.next())
        return false;
    const QString sql = q.value(0).toString().toLower();
    return sql.contains(QLatin1String("fts5")) && sql.contains(QLatin1String("trigram"));
}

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

QString foldersStatement()
{
    // Served by the partial index on folders: no product is read.
    return QStringLiteral("SELECT id, descr, parentid FROM items WHERE isfolder=1 ORDER BY parentid, rowid");
}

FolderTree readFolders(const QSqlDatabase &db)
{
    FolderTree tree;
    // rowid order is the order in which a per-parent statement returns the children of one
    // folder (through the items(parentid, isfolder) index as well as by a table scan). A table
    // without rowid falls back to the database's own order.
    const QString statements[] = {
        foldersStatement(),
        QStringLiteral("SELECT id, descr, parentid FROM items WHERE isfolder=1"),
    };
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        tree.statement = sql;
        if (!q.exec(sql)) {
            if (!tree.ok && tree.error.type() == QSqlError::NoError)
                tree.error = q.lastError();
            continue;
        }
        tree.ok = true;
        tree.error = QSqlError();
        while (q.next()) {
            tree.children[q.value(2).toString()].append({q.value(0).toString(), q.value(1).toString()});
            ++tree.count;
        }
        break;
    }
    if (!tree.ok)
        tree.statement = statements[0];
    return tree;
}

} // namespace CatalogueQuery
