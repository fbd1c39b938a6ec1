#pragma once
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

// One order of dbuser.sqlite: its header in orders_h and its lines in orders_t.
// Every write is a single transaction: either all of it is stored or nothing is, and the
// order's lines are stored as a whole, so a line never outlives its header or moves to
// another order.
namespace OrderStore {

struct Header
{
    int id = 0;     // the order number
    QDate date;
    int status = 0; // 0 open, 1 sent
};

enum class Outcome {
    Saved,
    NumberTaken, // another order already has the number; nothing written
    Failed       // a write failed; nothing written, the reason is in *why
};

// "SELECT MAX(id)" of the table; 0 for an empty or unreadable table.
qint64 maxId(const QSqlDatabase &db, const QString &table);

// The number a new order gets: the largest order number plus 1 (1 for an empty table).
// Should that overflow the number field, the smallest free positive number.
int nextOrderNumber(const QSqlDatabase &db);

bool orderExists(const QSqlDatabase &db, int id);

// Stores the order shown in the order dialog. storedId is the number the order is stored under,
// -1 for an order that is not stored yet. header.id may differ from storedId: the order is then
// renumbered and its lines move with it. lines are the rows of orders_t the order is to hold
// (field names as in the table); their parentid is set to header.id, and a line whose id is
// missing or already used by another order's line gets a fresh one. Lines left in orders_t
// under header.id without a header belong to no order and are replaced.
Outcome saveOrder(QSqlDatabase db, int storedId, const Header &header, const QList<QSqlRecord> &lines,
                  QString *why = nullptr);

// Stores only the lines of the stored order orderId (its header stays as stored). Refused when
// orders_h has no such order, so that no line is stored without its header.
bool saveLines(QSqlDatabase db, int orderId, const QList<QSqlRecord> &lines, QString *why = nullptr);

} // namespace OrderStore
