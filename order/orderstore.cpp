/*
 * Stores orders in two tables: orders_h holds each order's id, date and status, orders_t its
 * lines, tied to it by parentid. saveOrder and saveLines each run in one transaction from begin(),
 * and errors after that go through fail(), which rolls back and passes a reason to *why; stored
 * line ids are handed back only after a commit. saveOrder checks the number, writes or creates the
 * header and moves lines when the number changes, then writeLines deletes, updates and inserts
 * lines. Line ids that are missing or used elsewhere are replaced by MAX(id) + 1 onward.
 */
#include "order/orderstore.h"

#include "data/sqlerror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <limits>

namespace OrderStore {
namespace {

const QString kHeaders = QStringLiteral("orders_h");
const QString kLines = QStringLiteral("orders_t");

bool run(QSqlQuery &q, QString *why)
{
    return SqlError::exec(q, why);
}

bool prepare(QSqlQuery &q, const QString &sql, QString *why)
{
    return SqlError::prepare(q, sql, why);
}

// Runs one statement with the given values bound in turn.
bool runWith(QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *why,
             int *rowsAffected = nullptr)
{
    // Values bind to the placeholders in list order; *rowsAffected is set only when the statement
    // ran.
    QSqlQuery q(db);
    if (!prepare(q, sql, why))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!run(q, why))
        return false;
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

// Tells whether orders_h holds the order; false with *why when the table cannot be read.
bool headerExists(const QSqlDatabase &db, int id, bool *exists, QString *why)
{
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral("SELECT 1 FROM orders_h WHERE id = ? LIMIT 1"), why))
        return false;
    q.addBindValue(id);
    if (!run(q, why))
        return false;
    *exists = q.next();
    return true;
}

// Writes the line changes of the order `parentId`, whose lines are already stored under that
// number. Columns are taken from each record by name, so columns after the first eight (isnew)
// are kept; id and parentid are decided here.
bool writeLines(QSqlDatabase &db, int parentId, const LineChanges &changes, QList<qint64> *storedIds, QString *why)
{
    // The delete also requires parentid, so another order's line is never removed here; one
    // prepared statement runs once per id.
    if (!changes.removed.isEmpty()) {
        QSqlQuery remove(db);
        if (!prepare(remove, QStringLiteral("DELETE FROM orders_t WHERE id = ? AND parentid = ?"), why))
            return false;
        for (qint64 id : changes.removed) {
            remove.addBindValue(id);
            remove.addBindValue(parentId);
            if (!run(remove, why))
                return false;
        }
    }
    if (changes.written.isEmpty())
        return true;

    const QSqlRecord table = db.record(kLines);
    // id and parentid are taken as the table's first two columns, by position.
    if (table.count() < 2) {
        if (why)
            *why = QStringLiteral("в базе заказов нет таблицы строк заказа");
        return false;
    }
    QStringList names, marks, sets;
    for (int i = 0; i < table.count(); ++i) {
        // Column names come from the schema and are quoted by the driver before going into SQL.
        const QString name = db.driver()->escapeIdentifier(table.fieldName(i), QSqlDriver::FieldName);
        names << name;
        marks << QStringLiteral("?");
        // SET covers every column but id, parentid included; placeholders bind in this column
        // order, then id and parentid for WHERE.
        if (i > 0)
            sets << name + QStringLiteral(" = ?");
    }
    const QString idName = db.driver()->escapeIdentifier(table.fieldName(0), QSqlDriver::FieldName);
    const QString parentName = db.driver()->escapeIdentifier(table.fieldName(1), QSqlDriver::FieldName);
    QSqlQuery update(db), insert(db), taken(db);
    if (!prepare(update,
                 QStringLiteral("UPDATE orders_t SET %1 WHERE %2 = ? AND %3 = ?")
                     .arg(sets.join(QStringLiteral(", ")), idName, parentName),
                 why)
        || !prepare(insert,
                    QStringLiteral("INSERT INTO orders_t (%1) VALUES (%2)")
                        .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    why)
        || !prepare(taken, QStringLiteral("SELECT 1 FROM orders_t WHERE %1 = ? LIMIT 1").arg(idName), why))
        return false;

    qint64 nextFresh = 0; // read once, when the first fresh id is needed
    for (const QSqlRecord &line : changes.written) {
        bool ok = false;
        const QVariant given = line.value(table.fieldName(0));
        // A null or non-numeric id leaves ok false, so the line takes a fresh id.
        qint64 id = given.isNull() ? 0 : given.toLongLong(&ok);
        bool stored = false;
        if (ok) {
            // The order's own line is updated where it is.
            for (int i = 1; i < table.count(); ++i)
                update.addBindValue(i == 1 ? QVariant(parentId) : line.value(table.fieldName(i)));
            update.addBindValue(id);
            update.addBindValue(parentId);
            if (!run(update, why))
                return false;
            // No row updated means this order has no line with that id.
            stored = update.numRowsAffected() > 0;
            if (!stored) {
                // Not the order's line: a new one. Its id may be another order's line
                // (or one handed out twice, by two dialogs open at the same time).
                taken.addBindValue(id);
                if (!run(taken, why))
                    return false;
                // The given id is kept only if no line of any order uses it.
                ok = !taken.next();
                // Releases the result so the prepared query can run again for the next line.
                taken.finish();
            }
        }
        if (!stored) {
            if (!ok) {
                // maxId gives 0 on an empty table, so fresh ids then start at 1.
                if (nextFresh == 0)
                    nextFresh = maxId(db, kLines) + 1;
                id = nextFresh++;
            }
            for (int i = 0; i < table.count(); ++i)
                insert.addBindValue(i == 0   ? QVariant(id)
                                    : i == 1 ? QVariant(parentId)
                                             : line.value(table.fieldName(i)));
            if (!run(insert, why))
                return false;
            // A kept id at or above the next fresh one pushes it past: nextFresh 11 and a free id
            // 15 make the next fresh id 16.
            if (nextFresh != 0 && id >= nextFresh)
                nextFresh = id + 1;
        }
        // Ids follow changes.written one for one, the order markSaved pairs them in.
        if (storedIds)
            storedIds->append(id);
    }
    return true;
}

Outcome fail(QSqlDatabase &db, QString *why, const QString &reason)
{
    db.rollback();
    // An empty reason leaves *why as it was.
    if (why && !reason.isEmpty())
        *why = reason;
    return Outcome::Failed;
}

bool begin(QSqlDatabase &db, QString *why)
{
    // A closed database fails before any transaction begins.
    if (!db.isOpen()) {
        if (why)
            *why = QStringLiteral("база заказов не открыта");
        return false;
    }
    if (db.transaction())
        return true;
    const QString reason = SqlError::reason(db.lastError(), QStringLiteral("BEGIN"));
    if (why)
        *why = reason;
    return false;
}

bool commit(QSqlDatabase &db, QString *why)
{
    if (db.commit())
        return true;
    const QString reason = SqlError::reason(db.lastError(), QStringLiteral("COMMIT"));
    if (why)
        *why = reason;
    return false;
}

} // namespace

qint64 maxId(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    // A failed query gives 0, as does an empty table, whose NULL maximum reads as 0.
    if (!q.exec(QStringLiteral("SELECT MAX(id) FROM ") + table) || !q.last())
        return 0;
    return q.value(0).toLongLong();
}

int nextOrderNumber(const QSqlDatabase &db)
{
    const qint64 top = maxId(db, kHeaders);
    // Normally the largest id plus one; a largest id of 0 or below gives 1.
    if (top < std::numeric_limits<int>::max())
        return int(qMax<qint64>(top, 0) + 1);
    // The largest number is taken: the first gap.
    if (!orderExists(db, 1))
        return 1;
    // Smallest id + 1 that is free: ids 1, 2, 3, 5 … 2147483647 give 4; 0 when there is no gap.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT MIN(h.id + 1) FROM orders_h AS h WHERE h.id >= 1 AND h.id < 2147483647 "
                              "AND NOT EXISTS (SELECT 1 FROM orders_h AS x WHERE x.id = h.id + 1)"))
        && q.next() && !q.value(0).isNull())
        return q.value(0).toInt();
    return 0;
}

bool orderExists(const QSqlDatabase &db, int id)
{
    bool exists = false;
    // A read error counts as not existing.
    return headerExists(db, id, &exists, nullptr) && exists;
}

Outcome saveOrder(QSqlDatabase db, int storedId, const Header &header, const LineChanges &lines,
                  QList<qint64> *storedIds, QString *why)
{
    if (!begin(db, why))
        return Outcome::Failed;
    QString reason;
    QList<qint64> ids;

    // A new order (storedId -1) has its number checked too.
    if (header.id != storedId) {
        bool taken = false;
        if (!headerExists(db, header.id, &taken, &reason))
            return fail(db, why, reason);
        if (taken) {
            // A taken number rolls back and returns NumberTaken without setting *why.
            db.rollback();
            return Outcome::NumberTaken;
        }
    }

    const QString date = header.date.toString(Qt::ISODate);
    // written stays 0 for a new order, which leads to the insert below.
    int written = 0;
    if (storedId != -1
        && !runWith(db, QStringLiteral("UPDATE orders_h SET id = ?, date = ?, status = ? WHERE id = ?"),
                    {header.id, date, header.status, storedId}, &reason, &written))
        return fail(db, why, reason);
    // A new order, or one whose header was removed while the dialog was open.
    if (written == 0
        && !runWith(db, QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)"),
                    {header.id, date, header.status}, &reason))
        return fail(db, why, reason);

    if (header.id != storedId) {
        // Lines under the new number had no header (it was checked above): they belong to no
        // order and must not join this one. Then the order's lines move, in one statement.
        if (!runWith(db, QStringLiteral("DELETE FROM orders_t WHERE parentid = ?"), {header.id}, &reason))
            return fail(db, why, reason);
        if (storedId != -1
            && !runWith(db, QStringLiteral("UPDATE orders_t SET parentid = ? WHERE parentid = ?"),
                        {header.id, storedId}, &reason))
            return fail(db, why, reason);
    }
    // Lines are written under the new number after the move, so updates find them by id and
    // parentid.
    if (!writeLines(db, header.id, lines, &ids, &reason))
        return fail(db, why, reason);
    // A failed commit is rolled back like any other failure.
    if (!commit(db, &reason))
        return fail(db, why, reason);
    // Ids are handed back only once the commit has succeeded.
    if (storedIds)
        *storedIds = ids;
    return Outcome::Saved;
}

bool lines(const QSqlDatabase &db, int id, OrderLines *out, QString *why)
{
    // *out is emptied first, so on failure it holds no lines.
    out->clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepare(q, QStringLiteral("SELECT * FROM orders_t WHERE parentid = ?"), why))
        return false;
    q.addBindValue(id);
    if (!run(q, why))
        return false;
    // Code, name, quantity and price are read by position 2 to 5.
    if (q.record().count() < 6) {
        if (why)
            *why = QStringLiteral("в базе заказов нет таблицы строк заказа");
        return false;
    }
    while (q.next())
        out->append({q.value(2).toString(), q.value(3).toString(), q.value(4).toDouble(), q.value(5).toDouble()});
    return true;
}

bool markSent(QSqlDatabase db, int id, QString *why)
{
    int changed = 0;
    // One statement, outside any transaction.
    if (!runWith(db, QStringLiteral("UPDATE orders_h SET status = 1 WHERE id = ?"), {id}, why, &changed))
        return false;
    // No row changed means the header is gone.
    if (changed == 0) {
        if (why)
            *why = QStringLiteral("заказа №%1 больше нет в базе заказов").arg(id);
        return false;
    }
    return true;
}

bool saveLines(QSqlDatabase db, int orderId, const LineChanges &lines, QList<qint64> *storedIds, QString *why)
{
    if (!begin(db, why))
        return false;
    QString reason;
    QList<qint64> ids;
    bool exists = false;
    // A read error leaves exists false with headerExists's reason, so it also reaches fail(); a
    // missing header gets its own reason and nothing is written.
    if (headerExists(db, orderId, &exists, &reason) && !exists)
        reason = QStringLiteral("заказ №%1 не найден в базе заказов").arg(orderId);
    else if (exists && writeLines(db, orderId, lines, &ids, &reason) && commit(db, &reason)) {
        if (storedIds)
            *storedIds = ids;
        return true;
    }
    // Every path that did not commit ends here and rolls back.
    fail(db, why, reason);
    return false;
}

} // namespace OrderStore
