// The one money rule: a line's kopecks computed exactly, the same figure from SQLite's statement
// for the orders list, and the text the dialog and the printed form show.
#include "order/money.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <limits>

class TestMoney : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void lineKopecks_data();
    void lineKopecks();
    void text_data();
    void text();

private:
    QSqlDatabase m_db;
};

void TestMoney::initTestCase()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("money"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (kolvo REAL, cena REAL)")));
}

void TestMoney::cleanupTestCase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("money"));
}

void TestMoney::lineKopecks_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("price");
    QTest::addColumn<qint64>("kopecks");
    // 2 460 534,755 as a double is 2460534.75499…: only the exact product rounds up.
    QTest::newRow("815,5 × 3 017,21") << 815.5 << 3017.21 << qint64(246053476);
    QTest::newRow("2 × 2 339,73") << 2.0 << 2339.73 << qint64(467946);
    QTest::newRow("half a kopeck rounds up") << 0.1 << 0.05 << qint64(1);
    QTest::newRow("below half rounds down") << 0.3 << 0.01 << qint64(0);
    QTest::newRow("0,3 × 0,15") << 0.3 << 0.15 << qint64(5);
    QTest::newRow("whole") << 1.5 << 100.0 << qint64(15000);
    QTest::newRow("negative half away from zero") << 0.1 << -0.05 << qint64(-1);
    QTest::newRow("zero quantity") << 0.0 << 999.99 << qint64(0);
    QTest::newRow("large") << 99999.9 << 9999999.99 << qint64(99999899900000);
    QTest::newRow("beyond any order is held") << 1e9 << 1e9 << Money::maxLineKopecks;
}

// The C++ rule and the statement the orders list sums agree with each other and with the
// exact product.
void TestMoney::lineKopecks()
{
    QFETCH(double, quantity);
    QFETCH(double, price);
    QFETCH(qint64, kopecks);
    QCOMPARE(Money::lineKopecks(quantity, price), kopecks);
    if (qAbs(kopecks) >= Money::maxLineKopecks)
        return; // SQLite does not hold the line at the limit; no order reaches it
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("DELETE FROM t")));
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)")));
    q.addBindValue(quantity);
    q.addBindValue(price);
    QVERIFY(q.exec());
    QVERIFY(q.exec(QStringLiteral("SELECT %1, typeof(%1) FROM t")
                       .arg(Money::lineKopecksSql(QStringLiteral("kolvo"), QStringLiteral("cena")))));
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toString(), QStringLiteral("integer"));
    QCOMPARE(q.value(0).toLongLong(), kopecks);
}

void TestMoney::text_data()
{
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QString>("shown");
    QTest::newRow("grouped") << qint64(246521422) << QStringLiteral("2 465 214,22");
    QTest::newRow("seven kopecks") << qint64(7) << QStringLiteral("0,07");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0,00");
    QTest::newRow("negative") << qint64(-150) << QStringLiteral("-1,50");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("92 233 720 368 547 758,07");
}

void TestMoney::text()
{
    QFETCH(qint64, kopecks);
    QFETCH(QString, shown);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCOMPARE(Money::text(kopecks).replace(QChar(0x00A0), QLatin1Char(' ')), shown);
    QLocale::setDefault(QLocale::c());
}

QTEST_MAIN(TestMoney)
#include "tst_money.moc"
