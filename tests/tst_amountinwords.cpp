/*
 * A data-driven test of amountInWords: each row pairs an amount with the exact Russian text
 * expected, trailing space included. The rows cover the word forms of rubles and kopecks after 1,
 * 2–4 and 5 or more, and the teens. They also check the feminine forms before тысяча, groups of
 * zeros left unspoken, rounding to kopecks with carry into rubles, and the largest amount spelled
 * out. The last rows give the fixed texts for amounts that are too large, negative or not a
 * number.
 */
#include "order/amountinwords.h"

#include <QtTest>

#include <cmath>
#include <limits>

class TestAmountInWords : public QObject
{
    Q_OBJECT
private slots:
    void spells_data();
    void spells();
};

void TestAmountInWords::spells_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("words");

    // The largest amount that is spelled out; the next double above it already gets the too-much
    // text.
    const double bound = 999999999999.99;
    const QString tooMuch = QStringLiteral("Очень много денег ...");
    const QString negative = QStringLiteral("Отрицательная сумма !");

    QTest::newRow("zero") << 0.0 << "Ноль рублей, 00 копеек ";
    // Negative zero is spelled as zero, not reported as negative.
    QTest::newRow("negative zero") << -0.0 << "Ноль рублей, 00 копеек ";
    QTest::newRow("1.05") << 1.05 << "Один рубль, 05 копеек ";
    QTest::newRow("2") << 2.0 << "Два рубля, 00 копеек ";
    QTest::newRow("5") << 5.0 << "Пять рублей, 00 копеек ";
    QTest::newRow("11") << 11.0 << "Одиннадцать рублей, 00 копеек ";
    QTest::newRow("12") << 12.0 << "Двенадцать рублей, 00 копеек ";
    QTest::newRow("14") << 14.0 << "Четырнадцать рублей, 00 копеек ";
    QTest::newRow("21") << 21.0 << "Двадцать один рубль, 00 копеек ";
    QTest::newRow("21.01") << 21.01 << "Двадцать один рубль, 01 копейка ";
    QTest::newRow("22") << 22.0 << "Двадцать два рубля, 00 копеек ";
    QTest::newRow("25") << 25.0 << "Двадцать пять рублей, 00 копеек ";
    // 11 takes the plural form копеек, like 11 rubles, although it ends in 1.
    QTest::newRow("0.11 kopecks are many") << 0.11 << "Ноль рублей, 11 копеек ";
    QTest::newRow("111") << 111.0 << "Сто одиннадцать рублей, 00 копеек ";
    QTest::newRow("1000") << 1000.0 << "Одна тысяча рублей, 00 копеек ";
    QTest::newRow("2000") << 2000.0 << "Две тысячи рублей, 00 копеек ";
    QTest::newRow("2002.22") << 2002.22 << "Две тысячи два рубля, 22 копейки ";
    QTest::newRow("5000") << 5000.0 << "Пять тысяч рублей, 00 копеек ";
    // Thousands take feminine forms: одна тысяча, две тысячи.
    QTest::newRow("21000") << 21000.0 << "Двадцать одна тысяча рублей, 00 копеек ";
    QTest::newRow("41000.41") << 41000.41 << "Сорок одна тысяча рублей, 41 копейка ";
    QTest::newRow("1234567.89")
        << 1234567.89 << "Один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь рублей, 89 копеек ";
    QTest::newRow("3000000 skips the zero thousands") << 3000000.0 << "Три миллиона рублей, 00 копеек ";
    QTest::newRow("2001001") << 2001001.0 << "Два миллиона одна тысяча один рубль, 00 копеек ";
    QTest::newRow("10^9 skips zero millions and thousands") << 1e9 << "Один миллиард рублей, 00 копеек ";
    // 5.999 rounds to 600 kopecks, which carries over into 6 rubles and 00 kopecks.
    QTest::newRow("5.999 carries into the rubles") << 5.999 << "Шесть рублей, 00 копеек ";
    QTest::newRow("0.994") << 0.994 << "Ноль рублей, 99 копеек ";
    QTest::newRow("0.995 carries") << 0.995 << "Один рубль, 00 копеек ";
    // Half a kopeck rounds up when the double of 1000 × n is the whole thousandth.
    QTest::newRow("0.285 half up") << 0.285 << "Ноль рублей, 29 копеек ";
    QTest::newRow("0.145 half up") << 0.145 << "Ноль рублей, 15 копеек ";
    QTest::newRow("1.035 half up") << 1.035 << "Один рубль, 04 копейки ";
    // The row name says the stored double lies below 1.005, so it rounds down to 00, unlike 1.035
    // above.
    QTest::newRow("1.005 is just below a thousandth") << 1.005 << "Один рубль, 00 копеек ";
    QTest::newRow("bound") << bound
                           << "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот "
                              "девяносто девять тысяч девятьсот девяносто девять рублей, 99 копеек ";
    // std::nextafter gives the smallest double greater than the bound.
    QTest::newRow("just above the bound") << std::nextafter(bound, 2 * bound) << tooMuch;
    QTest::newRow("10^12") << 1e12 << tooMuch;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << tooMuch;
    QTest::newRow("-0.01") << -0.01 << negative;
    // Negative infinity gets the negative text, not the too-much one.
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity() << negative;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "Сумма не является числом !";
}

void TestAmountInWords::spells()
{
    QFETCH(double, amount);
    QFETCH(QString, words);
    // The comparison is exact, so even a missing trailing space fails the row.
    QCOMPARE(amountInWords(amount), words);
}

// No QApplication is created, since amountInWords needs no GUI.
QTEST_APPLESS_MAIN(TestAmountInWords)
#include "tst_amountinwords.moc"
