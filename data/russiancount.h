#pragma once
#include <QLatin1Char>
#include <QString>

// A count with its Russian noun in the right form: "1 товар", "2 товара", "5 товаров", "11 товаров".
inline QString russianCount(qint64 n, const char *one, const char *few, const char *many)
{
    const qint64 last2 = n % 100, last = n % 10;
    const char *word = (last2 >= 11 && last2 <= 14) ? many : last == 1 ? one : (last >= 2 && last <= 4) ? few : many;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}
