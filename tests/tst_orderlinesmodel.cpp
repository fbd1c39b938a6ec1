// The order lines kept in memory: sorted as SQLite sorts, totals kept exact as lines change.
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
};

// Random sort texts of every kind the file may hold: missing, numbers, texts in both alphabets
// and cases, equal ones; the model's order must be the one ORDER BY sortd gives.
void tst_OrderLinesModel::sortsAsSqliteOrdersBy()
{
    QRandomGenerator rng(20251212);
    const QStringList words{"абв", "Абв", "abc", "ABC", "ёж", "еж", "Z", "z", "10", "9", "", " a", "ä", "яблоко",
                            "Яблоко", "😀", "\uFF21"};
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    QVERIFY(f.exec(QStringLiteral("BEGIN")));
    for (int i = 1; i <= 300; ++i) {
        QString value;
        switch (rng.bounded(5)) {
        case 0: value = QStringLiteral("NULL"); break;
        case 1: value = QString::number(rng.bounded(20) - 5); break;
        case 2: value = QString::number(rng.bounded(100) / 7.0); break;
        default:
            value = QLatin1Char('\'') + words.at(rng.bounded(words.size())) + words.at(rng.bounded(words.size()))
                    + QLatin1Char('\'');
        }
        QVERIFY(f.exec(QStringLiteral("INSERT INTO orders_t VALUES (%1, 4, 'C%1', 'n', 1, 1, 1, %2, 0)").arg(i).arg(value)));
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
                 qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(i).arg(shown.at(i).toString(),
                                                                               expected.at(i).toString())));
}

// Random edits, additions and removals: the count and total kept as they happen equal a fresh
// count and an exact sum in thousandths; the changes to write name exactly the touched lines.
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
        const double amount = rng.bounded(1000000) / 1000.0; // whole thousandths, as tenths × kopecks
        if (roll < 4 || model.rowCount() == 0) {
            QVector<QVariant> line(model.columnCount());
            line[OrderLinesModel::Id] = nextId++;
            line[OrderLinesModel::Code] = QStringLiteral("C%1").arg(nextId);
            line[OrderLinesModel::Amount] = amount;
            model.appendRows({line});
            written << nextId - 1;
            added << nextId - 1;
        } else if (roll < 8) {
            const int row = rng.bounded(model.rowCount());
            const bool same = model.index(row, OrderLinesModel::Amount).data().toDouble() == amount;
            QVERIFY(model.setData(model.index(row, OrderLinesModel::Amount), amount));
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
        for (int row = 0; row < model.rowCount(); ++row)
            sum += qRound64(model.index(row, OrderLinesModel::Amount).data().toDouble() * 1000);
        QCOMPARE(model.lineCount(), model.rowCount());
        QCOMPARE(model.totalThousandths(), sum);
    }
    QVERIFY(saved && model.isDirty());
    const OrderStore::LineChanges changes = model.changes(nullptr);
    QSet<qint64> toWrite;
    for (const QSqlRecord &r : changes.written)
        toWrite << r.value(QStringLiteral("id")).toLongLong();
    QCOMPARE(toWrite, written);
    QCOMPARE(QSet<qint64>(changes.removed.cbegin(), changes.removed.cend()), removed);
}

QTEST_MAIN(tst_OrderLinesModel)
#include "tst_orderlinesmodel.moc"
