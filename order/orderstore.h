#pragma once
#include "order/orderline.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

// One order of dbuser.sqlite: its header in orders_h and its lines in orders_t.
// Every write is a single transaction: either all of it is stored or nothing is. Only what
// changed is written (one statement per changed line, one for moving all lines to a new
// number), and a write never touches another order's line: a line never outlives its header
// or moves to another order.
namespace OrderStore {

struct Header
{
    int id = 0; // the order number
    QDate date;
    int status = 0; // 0 open, 1 sent
};

enum class Outcome {
    Saved,
    NumberTaken, // another order already has the number; nothing written
    Failed       // a write failed; nothing written, the reason is in *why
};

// What the order dialog changed in an order's lines since they were read or last written.
struct LineChanges
{
    // Lines added or edited (rows of orders_t, field names as in the table). A line is updated
    // in place when the order holds its id, otherwise inserted; its parentid is the order's
    // number whatever the record says, and a line whose id is missing or already used by
    // another order's line gets a fresh one.
    QList<QSqlRecord> written;
    // Ids of the order's stored lines removed in the dialog. Only the order's own lines go.
    QList<qint64> removed;
    bool isEmpty() const { return written.isEmpty() && removed.isEmpty(); }
};

// "SELECT MAX(id)" of the table; 0 for an empty or unreadable table.
qint64 maxId(const QSqlDatabase &db, const QString &table);

// The number a new order gets: the largest order number plus 1 (1 for an empty table).
// Should that overflow the number field, the smallest free positive number.
int nextOrderNumber(const QSqlDatabase &db);

bool orderExists(const QSqlDatabase &db, int id);

// The lines of order `id` in the table's own order (as the order dialog shows them after
// opening), the columns taken by position. False with a Russian reason when orders_t cannot be
// read; an order without lines gives an empty list.
bool lines(const QSqlDatabase &db, int id, OrderLines *out, QString *why = nullptr);

// Marks order `id` as sent (status 1), once its upload has arrived. False with a Russian reason
// when it cannot be written or orders_h no longer holds the order.
bool markSent(QSqlDatabase db, int id, QString *why = nullptr);

// Stores the order shown in the order dialog. storedId is the number the order is stored under,
// -1 for an order that is not stored yet. header.id may differ from storedId: the order is then
// renumbered and its lines move with it. Lines left in orders_t under header.id without a
// header belong to no order and are removed. *storedIds receives, for each written line in
// turn, the id it is stored under.
Outcome saveOrder(QSqlDatabase db, int storedId, const Header &header, const LineChanges &lines,
                  QList<qint64> *storedIds = nullptr, QString *why = nullptr);

// Stores only line changes of the stored order orderId (its header stays as stored). Refused
// when orders_h has no such order, so that no line is stored without its header.
bool saveLines(QSqlDatabase db, int orderId, const LineChanges &lines, QList<qint64> *storedIds = nullptr,
               QString *why = nullptr);

} // namespace OrderStore
