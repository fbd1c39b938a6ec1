#pragma once
#include <QString>

#include <limits>

// One rule for money in an order. A line's amount is its quantity times its price, rounded half
// up (halves away from zero) to kopecks. Quantities carry one decimal and prices two, so the
// product is computed exactly in integers: tenths of a piece times kopecks gives thousandths of
// a ruble, rounded once to kopecks. Every place that shows an amount (the order dialog's lines
// and total, the orders list, both order forms) shows these kopecks, and a total is the sum of
// its lines' kopecks, as on any invoice.
namespace Money {

// Lines beyond this many kopecks (ten trillion rubles, beyond any real order) are held at it.
constexpr qint64 maxLineKopecks = 1000000000000000LL;

// Adds kopecks without overflow: a sum beyond 64 bits is held at the largest value.
inline qint64 addKopecks(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The quantity in tenths and the price in kopecks, each rounded half away from zero;
// anything that is not a finite number, or is beyond any order, is 0.
qint64 tenths(double quantity);
qint64 kopecks(double rubles);

// quantity × price in kopecks by the rule above.
qint64 lineKopecks(double quantity, double price);

// Kopecks as the order dialog shows money: the default locale's digit grouping and decimal
// point, always two decimals ("2 465 214,22" in Russian).
QString text(qint64 kopecks);

// The rule as an SQLite expression over two column expressions, giving integer kopecks; the
// same figures lineKopecks() gives for the values SQLite holds.
QString lineKopecksSql(const QString &quantity, const QString &price);

} // namespace Money
