// The order lines kept in memory: sorted as SQLite sorts, amounts and totals by the money rule
// as lines change, picked products merged, a sent order's lines left alone.
#include "support/orderdialogdriver.h"

#include "order/orderlinesmodel.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

class tst_OrderLinesModel : public QObject
{
    Q_OBJECT

private slots:
    void sortsAsSqliteOrdersBy();
    void totalFollowsEveryChange();
    void mergeProducts();
    void readOnlyRefusesChanges();
};

// Random sort texts of every kind the file may hold: missing, numbers, texts in both alphabets
// and cases, equal ones; the model's order must be the one ORDER BY sortd gives.
void tst_OrderLinesModel::sortsAsSqliteOrdersBy()
{
    QRandomGenerator rng(20251212);
    const QStringList words{"абв", "Абв", "abc", "ABC", "ёж",     "еж",     "Z", "z",     "10",
                            "9",   "",    " a",  "ä",   "яблоко", "Яблоко", "😀", "\uFF21"};
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    QVERIFY(f.exec(QStringLiteral("BEGIN")));
    for (int i = 1; i <= 300; ++i) {
        QString value;
        switch (rng.bounded(5)) {
        case 0:
            value = QStringLiteral("NULL");
            break;
        case 1:
            value = QString::number(rng.bounded(20) - 5);
            break;
        case 2:
            value = QString::number(rng.bounded(100) / 7.0);
            break;
        default:
            value = QLatin1Char('\'') + words.at(rng.bounded(words.size())) + words.at(rng.bounded(words.size()))
                    + QLatin1Char('\'');
        }
        QVERIFY(f.exec(
            QStringLiteral("INSERT INTO orders_t VALUES (%1, 4, 'C%1', 'n', 1, 1, 1, %2, 0)").arg(i).arg(value)));
    }
    QVERIFY(f.exec(QStringLiteral("COMMIT")));

    OrderLinesModel model;
    QVERIFY(model.load(QSqlDatabase::database(QStringLiteral("dbuser")), 4));
    model.sortBySortText();
    QVariantList expected, shown;
    for (const QVariantList &row : f.query(QStringLiteral("SELECT sortd FROM orders_t ORDER BY sortd")))
        expected << row.first();
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, OrderLinesModel::Sort).data();
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(shown.at(i) == expected.at(i) && shown.at(i).isNull() == expected.at(i).isNull(),
                 qPrintable(QStringLiteral("row %1: %2 instead of %3")
                                .arg(i)
                                .arg(shown.at(i).toString(), expected.at(i).toString())));
}

// Random edits of quantities and prices, additions and removals: each line shows quantity ×
// price by the money rule, the count and total kept as they happen equal a fresh count and sum
// of those kopecks; the changes to write name exactly the touched lines.
void tst_OrderLinesModel::totalFollowsEveryChange()
{
    QRandomGenerator rng(7);
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    OrderLinesModel model;
    QVERIFY(model.load(QSqlDatabase::database(QStringLiteral("dbuser")), 4));
    int nextId = 1;
    bool saved = false;
    QSet<qint64> written, removed, added; // since the write half-way
    auto idOf = [&](int row) { return model.index(row, OrderLinesModel::Id).data().toLongLong(); };
    for (int step = 0; step < 2000; ++step) {
        const int roll = rng.bounded(10);
        const double quantity = rng.bounded(10000) / 10.0;
        const double price = rng.bounded(1000000) / 100.0;
        if (roll < 4 || model.rowCount() == 0) {
            QVector<QVariant> line(model.columnCount());
            line[OrderLinesModel::Id] = nextId++;
            line[OrderLinesModel::Code] = QStringLiteral("C%1").arg(nextId);
            line[OrderLinesModel::Quantity] = quantity;
            line[OrderLinesModel::Price] = price;
            model.appendRows({line});
            written << nextId - 1;
            added << nextId - 1;
        } else if (roll < 8) {
            const int row = rng.bounded(model.rowCount());
            const int column = roll < 6 ? OrderLinesModel::Quantity : OrderLinesModel::Price;
            const double value = column == OrderLinesModel::Quantity ? quantity : price;
            const bool same = model.index(row, column).data().toDouble() == value;
            QVERIFY(model.setData(model.index(row, column), value));
            if (!same)
                written << idOf(row);
        } else {
            const int row = rng.bounded(model.rowCount());
            const qint64 id = idOf(row);
            QVERIFY(model.removeRow(row));
            written.remove(id);
            if (!added.contains(id))
                removed << id;
        }
        if (step == 1000) {
            // Half-way the lines are written: from here on only what changes is to be written.
            QVector<int> rows;
            const OrderStore::LineChanges changes = model.changes(&rows);
            QList<qint64> ids;
            for (const QSqlRecord &r : changes.written)
                ids << r.value(QStringLiteral("id")).toLongLong();
            model.markSaved(rows, ids, 4);
            QVERIFY(!model.isDirty());
            QVERIFY(model.changes(nullptr).isEmpty());
            saved = true;
            written.clear();
            removed.clear();
            added.clear();
        }
        qint64 sum = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const qint64 line = Money::lineKopecks(model.index(row, OrderLinesModel::Quantity).data().toDouble(),
                                                   model.index(row, OrderLinesModel::Price).data().toDouble());
            QCOMPARE(qRound64(model.index(row, OrderLinesModel::Amount).data().toDouble() * 100), line);
            sum += line;
        }
        QCOMPARE(model.lineCount(), model.rowCount());
        QCOMPARE(model.totalKopecks(), sum);
    }
    QVERIFY(saved && model.isDirty());
    const OrderStore::LineChanges changes = model.changes(nullptr);
    QSet<qint64> toWrite;
    for (const QSqlRecord &r : changes.written)
        toWrite << r.value(QStringLiteral("id")).toLongLong();
    QCOMPARE(toWrite, written);
    QCOMPARE(QSet<qint64>(changes.removed.cbegin(), changes.removed.cend()), removed);
}

// Picked products merge into the stored lines: a known code adds to its line at the line's own
// price, codes repeated in one pass make one new line, new lines are numbered on from the last
// id and marked new; nothing else of a line changes.
void tst_OrderLinesModel::mergeProducts()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}},
                      {{10, 4, "A", "Фильтр", 2, 350.5, 701, "a"}, {11, 4, "B", "Свеча", 1, 120, 120, "b"}});
    OrderLinesModel model;
    QVERIFY(model.load(QSqlDatabase::database(QStringLiteral("dbuser")), 4));
    int lastId = 40;
    using P = LineImport::PickedProduct;
    model.mergeProducts({P{"A", "Другое имя", 1.5, 999, "zz"}, P{"N", "Новый", 2, 10.05, "n"},
                         P{"M", "Ещё", 1, 0.5, "m"}, P{"N", "Новый", 0.5, 10.05, "n"}, P{"A", "", 0.5, 1, ""}},
                        4, &lastId);
    const int isnew = model.fieldIndex(QStringLiteral("isnew"));
    QVERIFY(isnew > OrderLinesModel::Sort);
    auto row = [&](int r) {
        QStringList cells;
        for (int c : {int(OrderLinesModel::Id), int(OrderLinesModel::Parent), int(OrderLinesModel::Code),
                      int(OrderLinesModel::Name), int(OrderLinesModel::Quantity), int(OrderLinesModel::Price),
                      int(OrderLinesModel::Amount), int(OrderLinesModel::Sort), isnew})
            cells << model.index(r, c).data().toString();
        return cells.join(QLatin1Char('|'));
    };
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(row(0), QStringLiteral("10|4|A|Фильтр|4|350.5|1402|a|0"));
    QCOMPARE(row(1), QStringLiteral("11|4|B|Свеча|1|120|120|b|0"));
    QCOMPARE(row(2), QStringLiteral("41|4|N|Новый|2.5|10.05|25.13|n|1")); // 25.125 rounds half up
    QCOMPARE(row(3), QStringLiteral("42|4|M|Ещё|1|0.5|0.5|m|1"));
    QCOMPARE(lastId, 42);
    QCOMPARE(model.totalKopecks(), 140200 + 12000 + 2513 + 50);
}

// A sent order's lines are read-only: no edit, addition, merge or removal changes them.
void tst_OrderLinesModel::readOnlyRefusesChanges()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 1}}, {{10, 4, "A", "Фильтр", 2, 350.5, 701, "a"}});
    OrderLinesModel model;
    QVERIFY(model.load(QSqlDatabase::database(QStringLiteral("dbuser")), 4));
    model.setReadOnly(true);
    int lastId = 10;
    QVERIFY(!(model.flags(model.index(0, OrderLinesModel::Quantity)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, OrderLinesModel::Quantity), 5));
    model.mergeProducts({LineImport::PickedProduct{"A", "Фильтр", 1, 350.5, "a"}}, 4, &lastId);
    model.appendRows({QVector<QVariant>(model.columnCount())});
    QVERIFY(!model.removeRow(0));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, OrderLinesModel::Quantity).data().toDouble(), 2.0);
    QVERIFY(!model.isDirty());
    model.setReadOnly(false);
    QVERIFY(model.setData(model.index(0, OrderLinesModel::Quantity), 5));
    QCOMPARE(model.totalKopecks(), 175250);
}

QTEST_MAIN(tst_OrderLinesModel)
#include "tst_orderlinesmodel.moc"
