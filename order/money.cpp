#include "order/money.h"

#include <QLocale>
#include <cmath>

namespace Money {
namespace {

// Rounds v × scale half away from zero, as SQLite's ROUND() does with the same product.
qint64 scaled(double v, double scale)
{
    const double x = v * scale;
    if (!std::isfinite(x) || std::fabs(x) > 1e17)
        return 0;
    return std::llround(x);
}

} // namespace

qint64 tenths(double quantity)
{
    return scaled(quantity, 10);
}

qint64 kopecks(double rubles)
{
    return scaled(rubles, 100);
}

qint64 lineKopecks(double quantity, double price)
{
    // Tenths × kopecks are thousandths of a ruble; 128 bits hold any product of the two.
    const __int128 thousandths = __int128(tenths(quantity)) * kopecks(price);
    const __int128 magnitude = thousandths < 0 ? -thousandths : thousandths;
    __int128 k = (magnitude + 5) / 10;
    if (k > maxLineKopecks)
        k = maxLineKopecks;
    return qint64(thousandths < 0 ? -k : k);
}

QString text(qint64 kopecks)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const quint64 magnitude = kopecks < 0 ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    QString out = locale.toString(qulonglong(magnitude / 100)) + locale.decimalPoint()
                  + QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
    if (kopecks < 0)
        out.prepend(locale.negativeSign());
    return out;
}

QString lineKopecksSql(const QString &quantity, const QString &price)
{
    const QString product =
        QStringLiteral("(CAST(ROUND((%1) * 10) AS INTEGER) * CAST(ROUND((%2) * 100) AS INTEGER))").arg(quantity, price);
    return QStringLiteral("(CASE WHEN %1 < 0 THEN -((5 - %1) / 10) ELSE (%1 + 5) / 10 END)").arg(product);
}

} // namespace Money
