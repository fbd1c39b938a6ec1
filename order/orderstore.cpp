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

bool deleteLinesOf(QSqlDatabase &db, int parentId, QString *why)
{
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral("DELETE FROM orders_t WHERE parentid = ?"), why))
        return false;
    q.addBindValue(parentId);
    return run(q, why);
}

// Inserts the lines under parentId. Positions 0 (id) and 1 (parentid) are set here; every other
// column is taken from the line by name, so columns after the first eight (isnew) are kept.
bool insertLines(QSqlDatabase &db, int parentId, const QList<QSqlRecord> &lines, QString *why)
{
    if (lines.isEmpty())
        return true;
    const QSqlRecord table = db.record(kLines);
    if (table.count() < 2) {
        if (why)
            *why = QStringLiteral("в базе заказов нет таблицы строк заказа");
        return false;
    }
    QStringList names, marks;
    for (int i = 0; i < table.count(); ++i) {
        names << db.driver()->escapeIdentifier(table.fieldName(i), QSqlDriver::FieldName);
        marks << QStringLiteral("?");
    }
    QSqlQuery insert(db);
    if (!prepare(insert, QStringLiteral("INSERT INTO orders_t (%1) VALUES (%2)")
                             .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))), why))
        return false;
    QSqlQuery taken(db);
    if (!prepare(taken, QStringLiteral("SELECT 1 FROM orders_t WHERE id = ? LIMIT 1"), why))
        return false;

    const QString idName = table.fieldName(0);
    for (const QSqlRecord &line : lines) {
        bool ok = false;
        const QVariant given = line.value(idName);
        qint64 id = given.isNull() ? 0 : given.toLongLong(&ok);
        if (ok) {
            // The order's own lines were removed before: a hit is another order's line
            // (or one handed out twice, by two dialogs open at the same time).
            taken.addBindValue(id);
            if (!run(taken, why))
                return false;
            ok = !taken.next();
            taken.finish();
        }
        if (!ok)
            id = maxId(db, kLines) + 1;

        for (int i = 0; i < table.count(); ++i) {
            if (i == 0)
                insert.addBindValue(id);
            else if (i == 1)
                insert.addBindValue(parentId);
            else
                insert.addBindValue(line.value(table.fieldName(i)));
        }
        if (!run(insert, why))
            return false;
    }
    return true;
}

Outcome fail(QSqlDatabase &db, QString *why, const QString &reason)
{
    db.rollback();
    if (why && !reason.isEmpty())
        *why = reason;
    return Outcome::Failed;
}

bool begin(QSqlDatabase &db, QString *why)
{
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
    if (!q.exec(QStringLiteral("SELECT MAX(id) FROM ") + table) || !q.last())
        return 0;
    return q.value(0).toLongLong();
}

int nextOrderNumber(const QSqlDatabase &db)
{
    const qint64 top = maxId(db, kHeaders);
    if (top < std::numeric_limits<int>::max())
        return int(qMax<qint64>(top, 0) + 1);
    // The largest number is taken: the first gap.
    if (!orderExists(db, 1))
        return 1;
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
    return headerExists(db, id, &exists, nullptr) && exists;
}

Outcome saveOrder(QSqlDatabase db, int storedId, const Header &header, const QList<QSqlRecord> &lines,
                  QString *why)
{
    if (!begin(db, why))
        return Outcome::Failed;
    QString reason;

    if (header.id != storedId) {
        bool taken = false;
        if (!headerExists(db, header.id, &taken, &reason))
            return fail(db, why, reason);
        if (taken) {
            db.rollback();
            return Outcome::NumberTaken;
        }
    }

    const QString date = header.date.toString(Qt::ISODate);
    bool written = false;
    if (storedId != -1) {
        QSqlQuery update(db);
        if (!prepare(update, QStringLiteral("UPDATE orders_h SET id = ?, date = ?, status = ? WHERE id = ?"),
                     &reason))
            return fail(db, why, reason);
        update.addBindValue(header.id);
        update.addBindValue(date);
        update.addBindValue(header.status);
        update.addBindValue(storedId);
        if (!run(update, &reason))
            return fail(db, why, reason);
        written = update.numRowsAffected() > 0;
    }
    if (!written) {
        // A new order, or one whose header was removed while the dialog was open.
        QSqlQuery insert(db);
        if (!prepare(insert, QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)"), &reason))
            return fail(db, why, reason);
        insert.addBindValue(header.id);
        insert.addBindValue(date);
        insert.addBindValue(header.status);
        if (!run(insert, &reason))
            return fail(db, why, reason);
    }

    // The order's stored lines are replaced by the ones given. Lines under the new number had no
    // header (it was checked above): they belong to no order and must not join this one.
    if (storedId != -1 && !deleteLinesOf(db, storedId, &reason))
        return fail(db, why, reason);
    if (header.id != storedId && !deleteLinesOf(db, header.id, &reason))
        return fail(db, why, reason);
    if (!insertLines(db, header.id, lines, &reason))
        return fail(db, why, reason);
    if (!commit(db, &reason))
        return fail(db, why, reason);
    return Outcome::Saved;
}

bool saveLines(QSqlDatabase db, int orderId, const QList<QSqlRecord> &lines, QString *why)
{
    if (!begin(db, why))
        return false;
    QString reason;
    bool exists = false;
    if (headerExists(db, orderId, &exists, &reason) && !exists)
        reason = QStringLiteral("заказ №%1 не найден в базе заказов").arg(orderId);
    else if (exists && deleteLinesOf(db, orderId, &reason) && insertLines(db, orderId, lines, &reason)
             && commit(db, &reason))
        return true;
    fail(db, why, reason);
    return false;
}

} // namespace OrderStore
