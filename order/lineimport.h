#pragma once
#include "order/linesource.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Order lines that arrive in bulk rather than one pick at a time: rows pasted or loaded from a
// file, and the lines of an earlier order repeated. Each becomes a picked product (code, today's
// name and price from the catalogue, quantity, search text), which the order dialog merges into
// its lines exactly as it merges a product chosen in the picker.
namespace LineImport {

// A product as the picker hands it to the order.
struct PickedProduct
{
    QString code;
    QString name;
    double quantity = 0;
    double price = 0;
    QString searchd;
};

// A row that was not added, and why (in Russian).
struct Problem
{
    int row = 0; // 0 for a line of an earlier order
    QString code;
    QString name; // the name a line of an earlier order had
    QString reason;
};

struct Outcome
{
    QList<PickedProduct> products;
    QList<Problem> problems;
    bool catalogueMissing = false; // no usable catalogue: nothing could be matched
};

// Reasons given for a row.
QString notInCatalogue(); // "нет в каталоге"
QString notANumber();     // "количество не число"
QString notPositive();    // "количество должно быть больше нуля"

// The quantity of a cell: "2", "2,5", "2.5", " 1 000 " (blanks inside are digit groups). False
// when the text is not a plain decimal number.
bool parseQuantity(const QString &text, double *value);
// A quantity to one decimal, as the picker's quantity prompt takes it.
double roundedQuantity(double quantity);

// Today's catalogue row of each code that names a product (folders are not products): name,
// price, search text. Codes not in the result are not in the catalogue. False when the
// catalogue cannot be read.
bool lookUp(const QSqlDatabase &catalogue, const QStringList &codes, QHash<QString, PickedProduct> *found);

// Matches the rows against the catalogue: every row with a known code and a positive quantity
// becomes a product, in the order of the rows; every other row a problem. A first row of other
// words (a header) is left out when its code is not a product and its quantity not a number.
Outcome match(const QSqlDatabase &catalogue, const LineSource::Table &table);

// The lines of stored order `orderId` at today's catalogue names and prices, in the order they
// were added; lines whose product is no longer in the catalogue become problems (code, the
// name the order had). False with a Russian reason when the order cannot be read.
bool repeatOrder(const QSqlDatabase &orders, const QSqlDatabase &catalogue, int orderId, Outcome *out, QString *why);

// The problems as lines of a report, "строка 4, код «X»: нет в каталоге" (for an earlier order's
// line "«name» (код X)"), at most `limit` of them and then how many more.
QString problemList(const QList<Problem> &problems, int limit = 25);

} // namespace LineImport
