/*
 * Turns bulk order lines (pasted or file rows, or the lines of a stored order) into picked
 * products that carry today's catalogue name, price and search text. match parses each row's
 * quantity and looks up all codes in one pass through lookUp. It gives each rejected row a single
 * reason from an ordered chain of checks. repeatOrder reads a stored order's lines, looks their
 * codes up the same way and keeps the stored quantities. When the catalogue look-up fails, both
 * report catalogueMissing instead of per-row problems, and problemList formats the problems for
 * one report.
 */
#include "order/lineimport.h"
#include "data/logging.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include "data/sqlerror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace LineImport {
namespace {

// The largest quantity the order's quantity editor takes.
constexpr double kMaxQuantity = 1e9;
// Codes looked up per statement (SQLite takes up to 32766 bound values).
constexpr int kCodesPerStatement = 5000;

QString tooSmall()
{
    // Used when a positive quantity rounds to zero: 0.04 gives round(0.4) / 10 = 0.
    return QStringLiteral("количество меньше 0,1");
}
QString tooLarge()
{
    return QStringLiteral("количество слишком большое");
}
QString noQuantity()
{
    return QStringLiteral("количество не указано");
}
QString noCode()
{
    return QStringLiteral("код не указан");
}
QString ambiguous()
{
    return QStringLiteral("неясно, где количество: запятая разделяет и столбцы, и дробную часть "
                          "(сохраните файл с разделителем «;»)");
}

} // namespace

double roundedQuantity(double quantity)
{
    // Rounds half away from zero at one decimal: 2.46 gives round(24.6) / 10 = 2.5.
    return std::round(quantity * 10) / 10;
}

QString notInCatalogue()
{
    return QStringLiteral("нет в каталоге");
}
QString notANumber()
{
    return QStringLiteral("количество не число");
}
QString notPositive()
{
    return QStringLiteral("количество должно быть больше нуля");
}

bool parseQuantity(const QString &text, double *value)
{
    // An optional sign, digits with an optional '.' or ',' fraction, or a fraction alone (",5").
    // Because a sign passes here, "-3" reaches match's positive check rather than failing as not a
    // number.
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    QString s = text;
    // Removes space, no-break space, thin space and narrow no-break space wherever they stand, so
    // "1 000" reads as 1000 and "1 2" as 12.
    for (const QChar blank : {QChar(0x0020), QChar(0x00A0), QChar(0x2009), QChar(0x202F)})
        s.remove(blank);
    if (!plain.match(s).hasMatch())
        return false;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = s.toDouble(&ok);
    // A long run of digits can parse to infinity, which is refused here.
    if (!ok || !std::isfinite(d))
        return false;
    *value = d;
    return true;
}

bool lookUp(const QSqlDatabase &catalogue, const QStringList &codes, QHash<QString, PickedProduct> *found)
{
    if (!catalogue.isOpen())
        return false;
    // Empty codes are skipped and each code is bound once, whatever its number of repeats.
    QStringList unique;
    QSet<QString> seen;
    for (const QString &code : codes)
        if (!code.isEmpty() && !seen.contains(code)) {
            seen.insert(code);
            unique << code;
        }
    // 12000 distinct codes run as three statements of 5000, 5000 and 2000 bound values.
    for (int from = 0; from < unique.size(); from += kCodesPerStatement) {
        const QStringList chunk = unique.mid(from, kCodesPerStatement);
        QStringList marks;
        for (int i = 0; i < chunk.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(catalogue);
        q.setForwardOnly(true);
        // The first row of a code wins, as the picker lists the table in its own order.
        if (!q.prepare(QStringLiteral("SELECT id, descr, price, searchd FROM items WHERE isfolder = 0 AND id IN (")
                       + marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY rowid"))) {
            qCWarning(lcOrders) << "catalogue look-up cannot be prepared:" << q.lastError().text();
            return false;
        }
        for (const QString &code : chunk)
            q.addBindValue(code);
        if (!q.exec()) {
            qCWarning(lcOrders) << "catalogue look-up failed:" << q.lastError().text();
            return false;
        }
        while (q.next()) {
            const QString id = q.value(0).toString();
            if (found->contains(id))
                continue;
            PickedProduct p;
            p.code = id;
            p.name = q.value(1).toString();
            p.price = q.value(2).toDouble();
            p.searchd = q.value(3).toString();
            found->insert(id, p);
        }
    }
    return true;
}

Outcome match(const QSqlDatabase &catalogue, const LineSource::Table &table)
{
    Outcome out;
    QStringList codes;
    for (const LineSource::Entry &e : table.entries)
        codes << e.code;
    QHash<QString, PickedProduct> known;
    if (!lookUp(catalogue, codes, &known)) {
        out.catalogueMissing = true;
        return out;
    }

    for (int i = 0; i < table.entries.size(); ++i) {
        const LineSource::Entry &e = table.entries.at(i);
        double quantity = 0;
        const bool number = parseQuantity(e.quantity, &quantity);
        const auto product = known.constFind(e.code);
        const bool isKnown = product != known.constEnd();
        // Applies only to the first entry and only when no header named the columns.
        // "Товар;Кол-во" is dropped silently, while "X;abc" with an unknown X is kept as a
        // problem.
        if (i == 0 && table.firstMayBeHeader && !isKnown && !number)
            continue; // a header row

        QString reason;
        // The first failing check gives the reason: an unknown code with quantity "abc" is
        // reported as not in the catalogue, not as not a number.
        if (e.code.isEmpty())
            reason = noCode();
        else if (!isKnown)
            reason = notInCatalogue();
        else if (e.ambiguousComma)
            reason = ambiguous();
        else if (e.quantity.isEmpty())
            reason = noQuantity();
        else if (!number)
            reason = notANumber();
        else if (quantity <= 0)
            reason = notPositive();
        else if (roundedQuantity(quantity) == 0)
            reason = tooSmall();
        else if (quantity > kMaxQuantity)
            reason = tooLarge();
        if (!reason.isEmpty()) {
            out.problems.append({e.row, e.code, QString(), reason});
            continue;
        }
        // product is valid here, because every row with an unknown code has already been turned
        // into a problem.
        PickedProduct p = *product;
        p.quantity = roundedQuantity(quantity);
        out.products << p;
    }
    return out;
}

bool repeatOrder(const QSqlDatabase &orders, const QSqlDatabase &catalogue, int orderId, Outcome *out, QString *why)
{
    *out = Outcome();
    QSqlQuery q(orders);
    q.setForwardOnly(true);
    QString reason;
    const bool read =
        SqlError::prepare(q, QStringLiteral("SELECT tovar, naimen, kolvo FROM orders_t WHERE parentid = ? ORDER BY id"),
                          &reason)
        && (q.addBindValue(orderId), SqlError::exec(q, &reason));
    // why may be null; the reason is then dropped.
    if (!read) {
        if (why)
            *why = QStringLiteral("строки заказа не читаются: ") + reason;
        return false;
    }
    struct Stored
    {
        QString code, name;
        double quantity;
    };
    QList<Stored> stored;
    QStringList codes;
    while (q.next()) {
        stored.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()});
        codes << stored.last().code;
    }

    QHash<QString, PickedProduct> known;
    // A catalogue failure still returns true, with out holding nothing but catalogueMissing.
    if (!lookUp(catalogue, codes, &known)) {
        out->catalogueMissing = true;
        return true;
    }
    for (const Stored &s : qAsConst(stored)) {
        const auto product = known.constFind(s.code);
        if (product == known.constEnd()) {
            // Row 0 marks a line of an earlier order, so problemList prints its stored name
            // instead of a row number.
            out->problems.append({0, s.code, s.name, notInCatalogue()});
            continue;
        }
        PickedProduct p = *product;
        // The stored quantity is taken as it is, without rounding or range checks.
        p.quantity = s.quantity;
        out->products << p;
    }
    return true;
}

QString problemList(const QList<Problem> &problems, int limit)
{
    QStringList lines;
    for (int i = 0; i < problems.size() && i < limit; ++i) {
        const Problem &p = problems.at(i);
        QString code = p.code;
        // A 45-character code is shown as its first 40 characters and "…".
        if (code.size() > 40)
            code = code.left(40) + QStringLiteral("…");
        if (p.row > 0)
            lines << QStringLiteral("строка %1, код «%2»: %3").arg(p.row).arg(code, p.reason);
        else
            lines << QStringLiteral("«%1» (код %2)").arg(p.name, code);
    }
    // With 30 problems and a limit of 25, there are 25 lines and then "… и ещё 5".
    if (problems.size() > limit)
        lines << QStringLiteral("… и ещё %1").arg(problems.size() - limit);
    return lines.join(QLatin1Char('\n'));
}

} // namespace LineImport
