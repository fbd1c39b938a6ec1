/*
 * Spells a non-negative money amount in Russian: the rubles in words, grouped by thousands, and
 * the kopecks as two digits, each followed by its noun in the matching grammatical form. The word
 * tables are built once and shared. form() picks one of the three noun forms from a group's last
 * two digits. amountInWords walks the rubles three digits at a time from the lowest group upward
 * and prepends each group's words, so the highest group ends up first.
 */
#include "order/amountinwords.h"

#include <QStringList>

#include <cmath>
#include <cstdint>

namespace {

struct Words
{
    // Each entry carries its own trailing space, or a comma for the ruble nouns, so the pieces
    // join by plain concatenation. Index 0 is empty, so a zero digit adds nothing.
    QStringList unitsMale{QString(),
                          QStringLiteral("один "),
                          QStringLiteral("два "),
                          QStringLiteral("три "),
                          QStringLiteral("четыре "),
                          QStringLiteral("пять "),
                          QStringLiteral("шесть "),
                          QStringLiteral("семь "),
                          QStringLiteral("восемь "),
                          QStringLiteral("девять ")};
    // Used only for the thousands group, whose noun is feminine: 2000 gives "две тысячи", not
    // "два".
    QStringList unitsFemale{QString(),
                            QStringLiteral("одна "),
                            QStringLiteral("две "),
                            QStringLiteral("три "),
                            QStringLiteral("четыре "),
                            QStringLiteral("пять "),
                            QStringLiteral("шесть "),
                            QStringLiteral("семь "),
                            QStringLiteral("восемь "),
                            QStringLiteral("девять ")};
    QStringList teens{QStringLiteral("десять "),      QStringLiteral("одиннадцать "),  QStringLiteral("двенадцать "),
                      QStringLiteral("тринадцать "),  QStringLiteral("четырнадцать "), QStringLiteral("пятнадцать "),
                      QStringLiteral("шестнадцать "), QStringLiteral("семнадцать "),   QStringLiteral("восемнадцать "),
                      QStringLiteral("девятнадцать ")};
    // Slots 0 and 1 are empty: a tens digit of 1 is spelt through teens instead.
    QStringList tens{QString(),
                     QString(),
                     QStringLiteral("двадцать "),
                     QStringLiteral("тридцать "),
                     QStringLiteral("сорок "),
                     QStringLiteral("пятьдесят "),
                     QStringLiteral("шестьдесят "),
                     QStringLiteral("семьдесят "),
                     QStringLiteral("восемьдесят "),
                     QStringLiteral("девяносто ")};
    QStringList hundreds{QString(),
                         QStringLiteral("сто "),
                         QStringLiteral("двести "),
                         QStringLiteral("триста "),
                         QStringLiteral("четыреста "),
                         QStringLiteral("пятьсот "),
                         QStringLiteral("шестьсот "),
                         QStringLiteral("семьсот "),
                         QStringLiteral("восемьсот "),
                         QStringLiteral("девятьсот ")};
    // [level][form]: form 0 "one", 1 "few", 2 "many"
    QStringList scale[5] = {
        {QStringLiteral("копейка "), QStringLiteral("копейки "), QStringLiteral("копеек ")},
        {QStringLiteral("рубль, "), QStringLiteral("рубля, "), QStringLiteral("рублей, ")},
        {QStringLiteral("тысяча "), QStringLiteral("тысячи "), QStringLiteral("тысяч ")},
        {QStringLiteral("миллион "), QStringLiteral("миллиона "), QStringLiteral("миллионов ")},
        {QStringLiteral("миллиард "), QStringLiteral("миллиарда "), QStringLiteral("миллиардов ")},
    };
};

const Words &words()
{
    // Built on the first call only and reused by every later call.
    static const Words w;
    return w;
}

// A tens digit of 1 (11 to 19) always gives form 2. Otherwise the units digit decides: 21 gives 0
// (рубль), 23 gives 1 (рубля), and 20 or 25 give 2 (рублей).
int form(int tensDigit, int unitsDigit)
{
    if (tensDigit == 1)
        return 2;
    if (unitsDigit == 1)
        return 0;
    if (unitsDigit >= 2 && unitsDigit <= 4)
        return 1;
    return 2;
}

} // namespace

QString amountInWords(double n)
{
    // The largest amount spelt: 999 999 999 999.99 (the double nearest to it).
    static const double bound = 999999999999.99;
    // Checked first because NaN fails both comparisons below and would otherwise reach the integer
    // conversion.
    if (std::isnan(n))
        return QStringLiteral("Сумма не является числом !");
    if (n > bound)
        return QStringLiteral("Очень много денег ...");
    if (n < 0)
        return QStringLiteral("Отрицательная сумма !");

    const Words &w = words();
    std::int64_t rubles = std::int64_t(n);
    // Kopecks are rounded half up from the third decimal. Thousandths of 994 give (994+5)/10 = 99.
    // Thousandths of 995 give 100, which becomes one more ruble and 00 kopecks.
    const std::int64_t thousandths = std::int64_t(n * 1000) % 1000;
    std::int64_t kopecks = (thousandths + 5) / 10;
    if (kopecks == 100) {
        rubles += 1;
        kopecks = 0;
    }

    const int kt = int(kopecks / 10);
    const int ku = int(kopecks % 10);
    // The kopecks are always written as two digits, so 5 kopecks shows as "05 копеек ".
    QString text = QString::number(kt) + QString::number(ku) + QLatin1Char(' ') + w.scale[0][form(kt, ku)];

    if (rubles == 0) {
        text.prepend(QStringLiteral("ноль ") + w.scale[1][2]);
    } else {
        // Four groups are enough because the bound keeps rubles below 10^12. Level 1 is written
        // even when it is zero, so the ruble noun always appears: 3 000 000 gives "три миллиона
        // рублей, 00 копеек ".
        for (int level = 1; rubles > 0 && level <= 4; ++level, rubles /= 1000) {
            const int group = int(rubles % 1000);
            // A zero group above the rubles (the thousands of 3 000 000) is not written at all.
            if (group == 0 && level > 1)
                continue;
            const int h = group / 100;
            const int t = group / 10 % 10;
            const int u = group % 10;
            QString part = w.hundreds[h];
            // The units digit indexes the teens list: 13 takes teens[3].
            if (t == 1)
                part += w.teens[u];
            else
                part += w.tens[t] + (level == 2 ? w.unitsFemale[u] : w.unitsMale[u]);
            part += w.scale[level][form(t, u)];
            text.prepend(part);
        }
    }
    // The text is never empty because the kopeck part is always present. For example, 1.5 gives
    // "Один рубль, 50 копеек ".
    text[0] = text[0].toUpper();
    return text;
}
