#pragma once
#include "order/money.h"

#include <QList>
#include <QString>

// One line of an order as the order forms and the dispatch take it: what the partner ordered,
// independent of where the line is kept (the order dialog's model, orders_t).
struct OrderLine
{
    QString code;
    QString name;
    double quantity = 0;
    double price = 0;

    // The line's amount by the one money rule.
    qint64 amountKopecks() const { return Money::lineKopecks(quantity, price); }
};

using OrderLines = QList<OrderLine>;
