// Cyrillic to Latin file names.
#include "app/transliteration.h"

#include <QtTest>

class TestTransliteration : public QObject
{
    Q_OBJECT
private slots:
    void toLatin_data();
    void toLatin();
};

void TestTransliteration::toLatin_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Multi-letter renderings of a capital are all capitals, even before lower-case letters: Ё
    // gives JO, not Jo.
    QTest::newRow("Ёлка") << QStringLiteral("Ёлка") << QStringLiteral("JOlka");
    QTest::newRow("Щука") << QStringLiteral("Щука") << QStringLiteral("Wuka");
    QTest::newRow("Заказ №5") << QStringLiteral("Заказ №5") << QStringLiteral("Zakaz №5");
    // A null input must give an empty result; QCOMPARE treats null and empty QString as equal.
    QTest::newRow("empty") << QString() << QString();
    // The hard and soft signs become # and ', and є, і, ї follow я.
    QTest::newRow("whole alphabet") << QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяєії")
                                    << QStringLiteral("abvgdejozhzijklmnoprstufhcchshw#y'ejujajeii'");
    QTest::newRow("upper case gives upper text") << QStringLiteral("ЖЧШЮЯЄЇЪЬ") << QStringLiteral("ZHCHSHJUJAJEI'#'");
    QTest::newRow("Latin, digits, punctuation kept")
        << QStringLiteral("Order A-12_b.xlsx (копия)") << QStringLiteral("Order A-12_b.xlsx (kopija)");
    // Only Cyrillic letters are replaced; Greek and CJK characters pass through unchanged.
    QTest::newRow("other scripts kept") << QStringLiteral("Ωmega 日本 Ключ") << QStringLiteral("Ωmega 日本 Kljuch");
}

void TestTransliteration::toLatin()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Transliteration::toLatin(in), out);
}

QTEST_MAIN(TestTransliteration)
#include "tst_transliteration.moc"
