// Storing one order: header and lines in one transaction, renumbering, refusals.
#include "support/orderdialogdriver.h"

#include "order/orderstore.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>
#include <limits>

namespace {

// Builds a line with every column orders_t has on the "dbuser" connection, so the save must carry
// columns beyond the first eight too. The parentid of 777 is never expected back, which shows the
// store sets the parent itself. For example, code "X" with quantity 1.5 and price 100 gives summa
// 150 and sortd "x", the values read back in newOrderStoresHeaderAndLines.
QSqlRecord lineRecord(const QVariant &id, const QString &code, double quantity, double price, int isnew = 1)
{
    QSqlRecord r = QSqlDatabase::database(QStringLiteral("dbuser")).record(QStringLiteral("orders_t"));
    r.setValue(QStringLiteral("id"), id);
    r.setValue(QStringLiteral("parentid"), 777); // the store decides the parent
    r.setValue(QStringLiteral("tovar"), code);
    r.setValue(QStringLiteral("naimen"), QStringLiteral("Товар ") + code);
    r.setValue(QStringLiteral("kolvo"), quantity);
    r.setValue(QStringLiteral("cena"), price);
    r.setValue(QStringLiteral("summa"), quantity * price);
    r.setValue(QStringLiteral("sortd"), code.toLower());
    r.setValue(QStringLiteral("isnew"), isnew);
    return r;
}

// "id:parentid:tovar" for every line, by id.
QStringList linesOf(const OrdersDbFixture &f)
{
    QStringList out;
    for (const QVariantList &row : f.query(QStringLiteral("SELECT id, parentid, tovar FROM orders_t ORDER BY id")))
        out << QStringLiteral("%1:%2:%3").arg(row[0].toString(), row[1].toString(), row[2].toString());
    return out;
}

// Each header reads as "id:date:status", the date in ISO form, so order 5 of twoOrders reads
// "5:2025-01-02:0".
QStringList headersOf(const OrdersDbFixture &f)
{
    QStringList out;
    for (const QVariantList &row : f.query(QStringLiteral("SELECT id, date, status FROM orders_h ORDER BY id")))
        out << QStringLiteral("%1:%2:%3").arg(row[0].toString(), row[1].toString(), row[2].toString());
    return out;
}

// Every header saved by these tests takes this date, so a header written by the store shows
// 2025-05-07 in headersOf.
const QDate kDay(2025, 5, 7);

// Order 5 has status 0 and order 6 has status 1, so markSent and status changes can be told apart
// per order.
QList<OrderHeader> twoOrders()
{
    return {{5, QDate(2025, 1, 2), 0}, {6, QDate(2025, 1, 3), 1}};
}
QList<OrderRow> theirLines()
{
    return {{10, 5, QStringLiteral("A"), QStringLiteral("a"), 1, 10, 10, QStringLiteral("a")},
            {11, 5, QStringLiteral("B"), QStringLiteral("b"), 2, 20, 40, QStringLiteral("b")},
            {12, 6, QStringLiteral("C"), QStringLiteral("c"), 3, 30, 90, QStringLiteral("c")}};
}

} // namespace

// QtTest runs the private slots in their declared order, each row of a _data slot separately.
// Every test builds a fresh OrdersDbFixture, so no test sees another's writes.
class tst_OrderStore : public QObject
{
    Q_OBJECT

private slots:
    void linesAndMarkSent();
    void newOrderStoresHeaderAndLines();
    void renumberingMovesLines();
    void onlyChangedLinesAreWritten();
    void takenNumberIsRefused_data();
    void takenNumberIsRefused();
    void failedWriteLeavesFileUnchanged_data();
    void failedWriteLeavesFileUnchanged();
    void headerlessLinesAreNotAdopted();
    void usedLineIdGetsFreshOne();
    void linesWithoutStoredHeaderAreRefused();
    void fileFailuresGiveRussianReasons_data();
    void fileFailuresGiveRussianReasons();
    void nextOrderNumber_data();
    void nextOrderNumber();
};

void tst_OrderStore::newOrderStoresHeaderAndLines()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    QString why;
    QList<qint64> ids;
    // A stored id of -1 asks for a new order. The pair holds the line records to write and the ids
    // of lines to remove, here none. ids receives the id each record ends up with.
    const auto outcome = OrderStore::saveOrder(
        QSqlDatabase::database(QStringLiteral("dbuser")), -1, {7, kDay, 1},
        {{lineRecord(13, QStringLiteral("X"), 1.5, 100), lineRecord(14, QStringLiteral("Y"), 2, 3)}, {}}, &ids, &why);
    QCOMPARE(outcome, OrderStore::Outcome::Saved);
    QCOMPARE(headersOf(f), QStringList({"5:2025-01-02:0", "6:2025-01-03:1", "7:2025-05-07:1"}));
    QCOMPARE(linesOf(f), QStringList({"10:5:A", "11:5:B", "12:6:C", "13:7:X", "14:7:Y"}));
    // Both requested ids were free, so they come back unchanged and in the order of the records.
    QCOMPARE(ids, QList<qint64>({13, 14}));
    // Every column of the line is kept, the ones after the first eight too.
    QCOMPARE(f.query(QStringLiteral("SELECT naimen, kolvo, cena, summa, sortd, isnew FROM orders_t WHERE id = 13")),
             QList<QVariantList>({{QStringLiteral("Товар X"), 1.5, 100.0, 150.0, QStringLiteral("x"), 1}}));
}

void tst_OrderStore::renumberingMovesLines()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    QString why;
    // Order 5 becomes 9 with line A edited, B removed and a new line D.
    const auto outcome = OrderStore::saveOrder(
        QSqlDatabase::database(QStringLiteral("dbuser")), 5, {9, kDay, 0},
        {{lineRecord(10, QStringLiteral("A"), 4, 10), lineRecord(13, QStringLiteral("D"), 1, 1)}, {11}}, nullptr, &why);
    QCOMPARE(outcome, OrderStore::Outcome::Saved);
    QCOMPARE(headersOf(f), QStringList({"6:2025-01-03:1", "9:2025-05-07:0"}));
    QCOMPARE(linesOf(f), QStringList({"10:9:A", "12:6:C", "13:9:D"}));
    QCOMPARE(f.query(QStringLiteral("SELECT kolvo, summa FROM orders_t WHERE id = 10")),
             QList<QVariantList>({{4.0, 40.0}}));
}

void tst_OrderStore::onlyChangedLinesAreWritten()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    // Any write of line B, or of order 6's line, fails the save.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER keepB BEFORE UPDATE ON orders_t WHEN OLD.id IN (11, 12) "
                                  "BEGIN SELECT RAISE(ABORT, 'untouched line written'); END")));
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER keepB2 BEFORE DELETE ON orders_t WHEN OLD.id IN (11, 12) "
                                  "BEGIN SELECT RAISE(ABORT, 'untouched line removed'); END")));
    QString why;
    QCOMPARE(OrderStore::saveOrder(QSqlDatabase::database(QStringLiteral("dbuser")), 5, {5, kDay, 1},
                                   {{lineRecord(10, QStringLiteral("A"), 3, 10)}, {}}, nullptr, &why),
             OrderStore::Outcome::Saved);
    QCOMPARE(f.query(QStringLiteral("SELECT id, kolvo FROM orders_t ORDER BY id")),
             QList<QVariantList>({{10, 3.0}, {11, 2.0}, {12, 3.0}}));
    // The header is rewritten too: order 5 takes kDay and status 1.
    QCOMPARE(headersOf(f), QStringList({"5:2025-05-07:1", "6:2025-01-03:1"}));
}

void tst_OrderStore::takenNumberIsRefused_data()
{
    QTest::addColumn<int>("storedId");
    // A new order and a renumbering of order 5 both ask for number 6, which order 6 already holds.
    QTest::newRow("new order") << -1;
    QTest::newRow("renumbered order") << 5;
}

void tst_OrderStore::takenNumberIsRefused()
{
    QFETCH(int, storedId);
    OrdersDbFixture f(twoOrders(), theirLines());
    const QStringList headers = headersOf(f), lines = linesOf(f);
    QString why;
    QCOMPARE(OrderStore::saveOrder(QSqlDatabase::database(QStringLiteral("dbuser")), storedId, {6, kDay, 0},
                                   {{lineRecord(13, QStringLiteral("X"), 1, 1)}, {10}}, nullptr, &why),
             OrderStore::Outcome::NumberTaken);
    QCOMPARE(headersOf(f), headers);
    QCOMPARE(linesOf(f), lines);
}

void tst_OrderStore::failedWriteLeavesFileUnchanged_data()
{
    QTest::addColumn<int>("storedId");
    QTest::addColumn<int>("number");
    // Three paths: a new order 7, order 5 saved under its own number, and order 5 renumbered to 8.
    QTest::newRow("new order") << -1 << 7;
    QTest::newRow("stored order") << 5 << 5;
    QTest::newRow("renumbered order") << 5 << 8;
}

void tst_OrderStore::failedWriteLeavesFileUnchanged()
{
    QFETCH(int, storedId);
    QFETCH(int, number);
    OrdersDbFixture f(twoOrders(), theirLines());
    // The second line cannot be written: header and first line were already written by then.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON orders_t WHEN NEW.tovar = 'BAD' "
                                  "BEGIN SELECT RAISE(ABORT, 'line refused'); END")));
    // Snapshot before the save, to show that everything written before the refused line is undone.
    const QStringList headers = headersOf(f), lines = linesOf(f);
    QString why;
    // Line A edited and B removed before the refused line: all of it is undone.
    QCOMPARE(
        OrderStore::saveOrder(QSqlDatabase::database(QStringLiteral("dbuser")), storedId, {number, kDay, 1},
                              {{lineRecord(10, QStringLiteral("A"), 9, 9), lineRecord(13, QStringLiteral("X"), 1, 1),
                                lineRecord(14, QStringLiteral("BAD"), 1, 1)},
                               {11}},
                              nullptr, &why),
        OrderStore::Outcome::Failed);
    // The partner reads a Russian reason; the trigger's own text goes to the log only.
    QVERIFY2(why.contains(QStringLiteral("отклонила запись")), qPrintable(why));
    // The trigger's message must not leak into why.
    QVERIFY2(!why.contains(QStringLiteral("line refused")), qPrintable(why));
    QCOMPARE(headersOf(f), headers);
    QCOMPARE(linesOf(f), lines);
    // The connection is usable again: nothing is left of the failed transaction.
    QCOMPARE(OrderStore::saveOrder(QSqlDatabase::database(QStringLiteral("dbuser")), storedId, {number, kDay, 1},
                                   {{lineRecord(13, QStringLiteral("X"), 1, 1)}, {}}, nullptr, &why),
             OrderStore::Outcome::Saved);
}

void tst_OrderStore::headerlessLinesAreNotAdopted()
{
    // Lines left under number 7 without a header (as an earlier client could leave them).
    QList<OrderRow> lines = theirLines();
    lines << OrderRow{20, 7, QStringLiteral("OLD"), QStringLiteral("old"), 1, 1, 1, QStringLiteral("old")};
    OrdersDbFixture f(twoOrders(), lines);
    QString why;
    QCOMPARE(OrderStore::saveOrder(QSqlDatabase::database(QStringLiteral("dbuser")), -1, {7, kDay, 0},
                                   {{lineRecord(21, QStringLiteral("NEW"), 1, 1)}, {}}, nullptr, &why),
             OrderStore::Outcome::Saved);
    QCOMPARE(linesOf(f), QStringList({"10:5:A", "11:5:B", "12:6:C", "21:7:NEW"}));
}

void tst_OrderStore::usedLineIdGetsFreshOne()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    QString why;
    // Line id 12 belongs to order 6 (two dialogs handed out the same id); a missing id too.
    // Removing order 6's line through order 5 touches nothing.
    QList<qint64> ids;
    QCOMPARE(OrderStore::saveOrder(
                 QSqlDatabase::database(QStringLiteral("dbuser")), 5, {5, kDay, 0},
                 {{lineRecord(12, QStringLiteral("X"), 1, 1), lineRecord(QVariant(), QStringLiteral("Y"), 1, 1),
                   lineRecord(10, QStringLiteral("A"), 1, 10)},
                  {11, 12}},
                 &ids, &why),
             OrderStore::Outcome::Saved);
    // The new ids come out as 13 and 14, one past the largest id in the fixture and then one more.
    QCOMPARE(linesOf(f), QStringList({"10:5:A", "12:6:C", "13:5:X", "14:5:Y"}));
    // ids follows the order of the records: X got 13, Y got 14, A kept 10.
    QCOMPARE(ids, QList<qint64>({13, 14, 10}));
}

void tst_OrderStore::linesWithoutStoredHeaderAreRefused()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    const QStringList lines = linesOf(f);
    QString why;
    // No header 8 exists, so saveLines refuses, gives a reason and writes none of its lines.
    QVERIFY(!OrderStore::saveLines(QSqlDatabase::database(QStringLiteral("dbuser")), 8,
                                   {{lineRecord(13, QStringLiteral("X"), 1, 1)}, {}}, nullptr, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(linesOf(f), lines);

    QVERIFY(OrderStore::saveLines(QSqlDatabase::database(QStringLiteral("dbuser")), 5,
                                  {{lineRecord(11, QStringLiteral("B"), 5, 20)}, {10}}, nullptr, &why));
    QCOMPARE(linesOf(f), QStringList({"11:5:B", "12:6:C"}));
    QCOMPARE(headersOf(f), QStringList({"5:2025-01-02:0", "6:2025-01-03:1"}));
}

void tst_OrderStore::fileFailuresGiveRussianReasons_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    // Each row pairs one way the database file can fail with a fragment the Russian reason must
    // contain.
    QTest::newRow("locked by another program") << "locked"
                                               << "занят другой программой";
    QTest::newRow("read-only file") << "readonly"
                                    << "только для чтения";
    QTest::newRow("not a database") << "garbage"
                                    << "повреждён";
}

void tst_OrderStore::fileFailuresGiveRussianReasons()
{
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    OrdersDbFixture f(twoOrders(), theirLines());
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbuser"));
    // The shared connection is closed so the connect options or the altered file take effect when
    // it is opened again.
    db.close();
    QSqlDatabase other;
    if (situation == QLatin1String("locked")) {
        // Another program holds the file while this connection has not read its schema yet:
        // the first statement cannot even be prepared.
        other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(f.file());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(lock.exec(QStringLiteral("UPDATE orders_h SET status = 0")));
        // A busy timeout of 50 milliseconds makes the locked case fail quickly instead of waiting.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    } else if (situation == QLatin1String("readonly")) {
        // Opened read-only, every write the store tries is refused by the driver.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    } else {
        QFile file(f.file());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 4096 bytes of 'x' replace the database, so the file is no longer an SQLite database.
        // Opening still succeeds, since SQLite reads the file only at the first statement.
        file.write(QByteArray(4096, 'x'));
    }
    QVERIFY(db.open());

    QString why;
    QCOMPARE(
        OrderStore::saveOrder(db, 5, {5, kDay, 0}, {{lineRecord(10, QStringLiteral("A"), 4, 10)}, {}}, nullptr, &why),
        OrderStore::Outcome::Failed);
    QVERIFY2(why.contains(reason), qPrintable(why));
    // Any Latin letter would mean driver text reached the reason, so the reason must be Russian
    // only.
    QVERIFY2(!why.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(why)); // no driver text
    // saveLines reports the same reason as saveOrder for the same failure.
    QVERIFY(!OrderStore::saveLines(db, 5, {{lineRecord(10, QStringLiteral("A"), 4, 10)}, {}}, nullptr, &why));
    QVERIFY2(why.contains(reason), qPrintable(why));

    // Only the locked case sets other. Its transaction is rolled back, the handle is cleared
    // before removeDatabase so no copy of the connection is still held, and then the lines are as
    // the fixture made them.
    if (other.isValid()) {
        other.rollback();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QCOMPARE(linesOf(f), QStringList({"10:5:A", "11:5:B", "12:6:C"}));
    }
}

void tst_OrderStore::nextOrderNumber_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("next");
    const int top = std::numeric_limits<int>::max();
    // No headers at all gives 1.
    QTest::newRow("empty table") << QList<int>{} << 1;
    // The largest number plus one: 120 + 1 = 121, whatever order the numbers come in.
    QTest::newRow("largest plus one") << QList<int>{3, 120, 7} << 121;
    // Numbers run past 99 without a cap: 99 gives 100.
    QTest::newRow("beyond 99") << QList<int>{99} << 100;
    // When the largest int is taken, one more would overflow, so the smallest free number from 1
    // is used instead: with 5 and the maximum, 1 is free.
    QTest::newRow("largest number taken, 1 free") << QList<int>{5, top} << 1;
    // With 1, 2, 4 and the maximum, the first gap is 3.
    QTest::newRow("largest number taken, first gap") << QList<int>{1, 2, 4, top} << 3;
}

void tst_OrderStore::nextOrderNumber()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, next);
    QList<OrderHeader> headers;
    for (int n : numbers)
        headers << OrderHeader{n, kDay, 0};
    // A fixture with headers only and no lines, since only header numbers count here.
    OrdersDbFixture f(headers);
    QCOMPARE(OrderStore::nextOrderNumber(QSqlDatabase::database(QStringLiteral("dbuser"))), next);
}

// The typed lines of one order, all of them in the table's order and none of another order's;
// marking as sent touches one header and tells when the order is gone.
void tst_OrderStore::linesAndMarkSent()
{
    OrdersDbFixture f(twoOrders(), theirLines());
    QList<OrderRow> many;
    for (int i = 0; i < 300; ++i) // more than a SQL model's first portion
        many.append({100 + i, 5, QStringLiteral("M%1").arg(i), QStringLiteral("m"), 1, 0.5, 0.5, QString()});
    // The 300 extra lines get ids 100 to 399 under order 5.
    QVERIFY(f.addLines(many));
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbuser"));
    OrderLines lines;
    QString why;
    QVERIFY2(OrderStore::lines(db, 5, &lines, &why), qPrintable(why));
    QCOMPARE(lines.size(), 302);
    QCOMPARE(lines.first().code, QStringLiteral("A"));
    QCOMPARE(lines.at(1).quantity, 2.0);
    QCOMPARE(lines.at(1).price, 20.0);
    // Line A, the lowest id, comes first and M299, the highest, comes last.
    QCOMPARE(lines.last().code, QStringLiteral("M299"));
    // An order with no lines still succeeds, and lines, which held 302 entries, is emptied.
    QVERIFY(OrderStore::lines(db, 99, &lines, &why));
    QVERIFY(lines.isEmpty());

    // Header 5 goes from status 0 to 1; header 6 already had status 1 and is unchanged.
    QVERIFY2(OrderStore::markSent(db, 5, &why), qPrintable(why));
    QCOMPARE(headersOf(f), QStringList({"5:2025-01-02:1", "6:2025-01-03:1"}));
    // Order 77 does not exist, so markSent fails and the reason names the order with the number
    // sign.
    QVERIFY(!OrderStore::markSent(db, 77, &why));
    QVERIFY2(why.contains(QStringLiteral("№77")), qPrintable(why));
}

QTEST_MAIN(tst_OrderStore)
#include "tst_orderstore.moc"
