// Long random sequences of what a partner does in the order dialog, checked against a plain
// in-memory account of what must be stored: no line lost, duplicated or attached to another order.
#include "support/modalanswerer.h"
#include "support/orderdialogdriver.h"

#include "order/money.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QMap>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

struct RefLine
{
    QString name;
    QString sortd;
    double quantity = 0;
    double price = 0;
    bool operator==(const RefLine &o) const
    {
        return name == o.name && sortd == o.sortd && quantity == o.quantity && price == o.price;
    }
    bool operator!=(const RefLine &o) const { return !(*this == o); }
};
using RefLines = QMap<QString, RefLine>; // by product code

struct RefOrder
{
    QDate date;
    int status = 0;
    RefLines lines;
};

QString describe(const QMap<int, RefLines> &byOrder)
{
    QStringList out;
    for (auto o = byOrder.cbegin(); o != byOrder.cend(); ++o)
        for (auto l = o->cbegin(); l != o->cend(); ++l)
            out << QStringLiteral("%1:%2:%3x%4").arg(o.key()).arg(l.key()).arg(l->quantity).arg(l->price);
    return out.join(QLatin1Char(' '));
}

} // namespace

class tst_OrderSequences : public QObject
{
    Q_OBJECT

private slots:
    void randomSequencesKeepEveryLine();

private:
    void checkStored(const OrdersDbFixture &f, const QMap<int, RefOrder> &stored, const QMap<int, RefLines> &orphans,
                     const QString &step);
    void checkShown(const OrderDialogDriver &d, const RefLines &pending, const QString &step);
};

// Compares the whole database with the reference after a step. Headers become "id:date:status"
// strings on both sides so that a mismatch prints both lists. Lines are then rebuilt per order and
// code from orders_t and compared with the stored orders' lines plus the orphans.
void tst_OrderSequences::checkStored(const OrdersDbFixture &f, const QMap<int, RefOrder> &stored,
                                     const QMap<int, RefLines> &orphans, const QString &step)
{
    QStringList headers, expectedHeaders;
    // ORDER BY id matches the ascending key order of the QMap `stored`, so equal tables give equal
    // lists.
    for (const QVariantList &r : f.query(QStringLiteral("SELECT id, date, status FROM orders_h ORDER BY id")))
        headers << QStringLiteral("%1:%2:%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        expectedHeaders << QStringLiteral("%1:%2:%3").arg(it.key()).arg(it->date.toString(Qt::ISODate)).arg(it->status);
    QVERIFY2(headers == expectedHeaders,
             qPrintable(step + QStringLiteral("\n  stored headers: ") + headers.join(' ')
                        + QStringLiteral("\n  expected:       ") + expectedHeaders.join(' ')));

    // Expected lines start from the orphans: lines under a number with no header must stay as they
    // are until a save under that number replaces them.
    QMap<int, RefLines> lines, expected = orphans;
    int count = 0;
    for (const QVariantList &r :
         f.query(QStringLiteral("SELECT parentid, tovar, naimen, sortd, kolvo, cena, summa FROM orders_t"))) {
        ++count;
        const RefLine l{r[2].toString(), r[3].toString(), r[4].toDouble(), r[5].toDouble()};
        // The duplicate check has to come before the insert below, because insert would silently
        // overwrite the first row and hide the duplicate.
        QVERIFY2(
            !lines[r[0].toInt()].contains(r[1].toString()),
            qPrintable(step + QStringLiteral(": code %1 twice in order %2").arg(r[1].toString(), r[0].toString())));
        // The amount is compared in whole kopecks (summa × 100, rounded) against
        // Money::lineKopecks of the row's own quantity and price. This avoids comparing raw
        // doubles such as 3 × 19.99.
        QVERIFY2(qRound64(r[6].toDouble() * 100) == Money::lineKopecks(l.quantity, l.price),
                 qPrintable(step
                            + QStringLiteral(": amount of %1 is %2 (%3 × %4)")
                                  .arg(r[1].toString(), r[6].toString())
                                  .arg(l.quantity)
                                  .arg(l.price)));
        lines[r[0].toInt()].insert(r[1].toString(), l);
    }
    // Orders without lines are left out: `lines` only gets an entry for a parentid that has rows,
    // so an empty entry here would never match.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!it->lines.isEmpty())
            expected[it.key()] = it->lines;
    QVERIFY2(lines == expected, qPrintable(step + QStringLiteral("\n  stored lines: ") + describe(lines)
                                           + QStringLiteral("\n  expected:     ") + describe(expected)));
    // The number of distinct ids equals the row count only if every line id is unique, so two rows
    // sharing an id fail here.
    QCOMPARE(f.query(QStringLiteral("SELECT COUNT(DISTINCT id) FROM orders_t")), QList<QVariantList>({{count}}));
}

// Reads the open dialog's model rather than the database and skips rows the driver reports as
// removed. It uses column 2 as code, 3 as name, 4 as quantity, 5 as price, 6 as amount and 7 as
// sortd. It checks each row's amount, that no code appears twice, and that the result equals the
// pending reference. Key 0 passed to describe only serves the message.
void tst_OrderSequences::checkShown(const OrderDialogDriver &d, const RefLines &pending, const QString &step)
{
    RefLines shown;
    for (int row = 0; row < d.lines()->rowCount(); ++row) {
        if (d.isRemoved(row))
            continue;
        // The lambda captures `row` by reference, so it always reads the row of the current
        // iteration.
        auto cell = [&](int column) { return d.lines()->index(row, column).data(); };
        const RefLine l{cell(3).toString(), cell(7).toString(), cell(4).toDouble(), cell(5).toDouble()};
        QVERIFY2(qRound64(cell(6).toDouble() * 100) == Money::lineKopecks(l.quantity, l.price),
                 qPrintable(step + QStringLiteral(": shown amount")));
        QVERIFY2(!shown.contains(cell(2).toString()), qPrintable(step + QStringLiteral(": code shown twice")));
        shown.insert(cell(2).toString(), l);
    }
    QVERIFY2(shown == pending, qPrintable(step + QStringLiteral("\n  shown:    ") + describe({{0, shown}})
                                          + QStringLiteral("\n  expected: ") + describe({{0, pending}})));
}

void tst_OrderSequences::randomSequencesKeepEveryLine()
{
    // With no environment variable set, every run replays the same sequence; the seed is printed
    // in every failure message.
    quint32 seed = 20251212;
    if (qEnvironmentVariableIsSet("ORDER_SEQUENCE_SEED"))
        seed = qEnvironmentVariableIntValue("ORDER_SEQUENCE_SEED");
    const int steps =
        qEnvironmentVariableIsSet("ORDER_SEQUENCE_STEPS") ? qEnvironmentVariableIntValue("ORDER_SEQUENCE_STEPS") : 400;
    qInfo("seed %u, %d steps (ORDER_SEQUENCE_SEED / ORDER_SEQUENCE_STEPS repeat or change them)", seed, steps);
    // A run is reproducible only while the order of rng calls stays the same: adding or moving any
    // bounded() call shifts every later step for the same seed.
    QRandomGenerator rng(seed);

    // Three stored orders, and lines under number 4 that lost their header: the first new order
    // gets number 4 and must not take them over.
    QMap<int, RefOrder> stored;
    QMap<int, RefLines> orphans;
    QList<OrderRow> fixtureLines;
    int lineId = 0;
    // Appends a fixture row with ids 1, 2, 3… and amount q × p (K2: 1.5 × 100 = 150). It returns
    // the matching reference line, so the fixture and the reference are built from one call.
    auto fixtureLine = [&](int parent, const QString &code, double q, double p) {
        fixtureLines << OrderRow{++lineId, parent, code, QStringLiteral("Товар ") + code, q, p, q * p, code.toLower()};
        return RefLine{QStringLiteral("Товар ") + code, code.toLower(), q, p};
    };
    // Order 1 has status 1, so opening it starts in the locked, sent state.
    stored[1] = {QDate(2025, 3, 1), 1, {{QStringLiteral("K1"), fixtureLine(1, QStringLiteral("K1"), 2, 10)}}};
    // Order 2 has no lines, which covers opening and saving an empty order.
    stored[2] = {QDate(2025, 3, 2), 0, {}};
    stored[3] = {QDate(2025, 3, 3),
                 0,
                 {{QStringLiteral("K2"), fixtureLine(3, QStringLiteral("K2"), 1.5, 100)},
                  {QStringLiteral("K3"), fixtureLine(3, QStringLiteral("K3"), 4, 2.5)}}};
    orphans[4] = {{QStringLiteral("K4"), fixtureLine(4, QStringLiteral("K4"), 1, 1)}};
    QList<OrderHeader> headers;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        headers << OrderHeader{it.key(), it->date, it->status};
    // Headers and lines go into the database exactly as the reference maps describe them.
    OrdersDbFixture f(headers, fixtureLines);
    QVERIFY(f.exec(QStringLiteral("PRAGMA synchronous = OFF"))); // speed only; atomicity is unchanged

    ModalAnswerer answers;
    QMap<QString, int> done; // operations run, by kind
    std::unique_ptr<OrderDialogDriver> d;
    // -1 means the open dialog is a new order that has never been stored.
    int storedId = -1; // what the open dialog is stored under
    RefOrder pending;  // what the open dialog shows
    int number = 0;    // the number it shows
    RefOrder base;     // what the dialog showed when opened or last stored: unsaved changes differ
    int baseNumber = 0;
    // Used only at close: if this is true, the title must carry the '*' mark, otherwise the step
    // fails.
    auto modified = [&]() {
        return number != baseNumber || pending.date != base.date || pending.status != base.status
               || pending.lines != base.lines;
    };

    const QList<double> quantities{0.5, 1, 1.5, 2, 3, 10};
    const QList<double> prices{1, 2.5, 19.99, 100};
    auto pick = [&](const QList<double> &from) { return from.at(rng.bounded(from.size())); };
    // Precondition: pending.lines is not empty; every caller checks this first.
    auto anyPendingCode = [&]() { return pending.lines.keys().at(rng.bounded(pending.lines.size())); };
    // Draws from 1..60 until it finds a number that no stored order has.
    auto freeNumber = [&]() {
        int n;
        do
            n = 1 + rng.bounded(60);
        while (stored.contains(n));
        return n;
    };
    // Mirrors a successful save. The old key is removed first because renumbering moves the order.
    // The order is then put under the shown number, and orphans under that number are dropped
    // since the saved lines replace them. storedId follows, so later saves update the same entry.
    auto storePending = [&]() {
        stored.remove(storedId);
        stored[number] = pending;
        orphans.remove(number);
        storedId = number;
    };

    for (int step = 1; step <= steps; ++step) {
        QString what;
        if (!d || !d->isOpen()) {
            d.reset();
            // On step 1 the || stops before rng is called, so the first step never draws. After
            // that, 4 rolls in 10 open a new order.
            if (step == 1 || stored.isEmpty() || rng.bounded(10) < 4) {
                storedId = -1;
                // At the start this is 3 + 1 = 4, the number of the orphan lines, which the new
                // order must not show.
                number = stored.isEmpty() ? 1 : stored.lastKey() + 1;
                pending = {QDate::currentDate(), 0, {}};
            } else {
                storedId = stored.keys().at(rng.bounded(stored.size()));
                number = storedId;
                pending = stored[storedId];
            }
            // The driver is given -1 for a new order, or the stored id to open.
            d.reset(new OrderDialogDriver(storedId));
            base = pending;
            baseNumber = number;
            what = QStringLiteral("open %1").arg(storedId);
            // The dialog must show the expected header as soon as it opens.
            QCOMPARE(d->number()->value(), number);
            QCOMPARE(d->date()->date(), pending.date);
            QCOMPARE(d->sent()->isChecked(), pending.status == 1);
        } else {
            // The roll picks the action: below 35 add, below 50 quantity, below 60 delete, below
            // 65 sent flag, below 68 date, below 74 number, below 84 sort, below 94 save, the rest
            // close. The quantity and delete branches need lines: with none, roll 40 falls through
            // to the sent flag.
            const int roll = rng.bounded(100);
            // A sent order is shown as sent until its flag is cleared: edits change nothing.
            const bool locked = storedId != -1 && stored.value(storedId).status == 1 && pending.status == 1;
            QCOMPARE(d->dialog()->isReadOnly(), locked);
            // While locked, rolls below 74 become refused edits, except 60–64: those still click
            // the flag, so a locked order can be unlocked.
            if (locked && roll < 74 && !(roll >= 60 && roll < 65)) {
                what = QStringLiteral("refused");
                // pending is left untouched, so checkShown afterwards proves that the dialog added
                // nothing.
                d->receive(QStringLiteral("K1"), QStringLiteral("Товар K1"), 1, 1, QStringLiteral("k1"));
                if (!pending.lines.isEmpty())
                    QVERIFY(!d->lines()->setData(d->lines()->index(d->rowOf(anyPendingCode()), 4), 7.0));
                for (const char *name : {"delButton", "selectButton", "pasteButton", "importButton", "toolButton"})
                    QVERIFY2(!d->button(name)->isEnabled(), name);
                QVERIFY(d->number()->isReadOnly() && d->date()->isReadOnly());
                QVERIFY(d->button("printButton")->isEnabled());
            } else if (roll < 35) {
                const QString code = QStringLiteral("K%1").arg(rng.bounded(10));
                const double q = pick(quantities), p = pick(prices);
                what = QStringLiteral("add %1 %2x%3").arg(code).arg(q).arg(p);
                d->receive(code, QStringLiteral("Товар ") + code, q, p, code.toLower());
                // An existing code only gains quantity and keeps its first price, e.g. K3 4 × 2.5
                // plus "add K3 1x100" gives 5 × 2.5.
                if (pending.lines.contains(code))
                    pending.lines[code].quantity += q;
                else
                    pending.lines.insert(code, {QStringLiteral("Товар ") + code, code.toLower(), q, p});
            } else if (roll < 50 && !pending.lines.isEmpty()) {
                const QString code = anyPendingCode();
                const double q = pick(quantities);
                what = QStringLiteral("quantity %1 = %2").arg(code).arg(q);
                // Column 4 is the quantity; setData must accept the value.
                QVERIFY(d->lines()->setData(d->lines()->index(d->rowOf(code), 4), q));
                pending.lines[code].quantity = q;
            } else if (roll < 60 && !pending.lines.isEmpty()) {
                const QString code = anyPendingCode();
                // Two answers in three confirm the deletion.
                const bool yes = rng.bounded(3) > 0;
                what = QStringLiteral("delete %1 %2").arg(code, yes ? "yes" : "no");
                // The box is modal, so the answer has to be armed before the click that opens it.
                answers.expectBox(QStringLiteral("Вопрос"), yes ? QMessageBox::Yes : QMessageBox::No);
                d->view()->setCurrentIndex(d->lines()->index(d->rowOf(code), 3));
                d->click("delButton");
                if (yes)
                    pending.lines.remove(code);
                // For a stored order, a deletion reaches the database at once and base follows it,
                // so it never counts as an unsaved change. After "No", the lines written back are
                // the same ones.
                if (storedId != -1) {
                    stored[storedId].lines = pending.lines; // the header waits for the save
                    base.lines = pending.lines;
                }
            } else if (roll < 65) {
                what = QStringLiteral("sent flag");
                // Every flag click brings a "Внимание!" box, answered with Ok.
                answers.expectBox(QStringLiteral("Внимание!"), QMessageBox::Ok);
                d->sent()->click();
                pending.status = 1 - pending.status;
            } else if (roll < 68) {
                // A random date in the 900 days from the start of 2024.
                const QDate date = QDate(2024, 1, 1).addDays(rng.bounded(900));
                what = QStringLiteral("date %1").arg(date.toString(Qt::ISODate));
                d->date()->setDate(date);
                pending.date = date;
            } else if (roll < 74) {
                // Half of the time a number another order has.
                const bool taken = rng.bounded(2) == 0 && stored.size() > (stored.contains(storedId) ? 1 : 0);
                // freeNumber is drawn even when a taken number replaces it, so the rng sequence
                // does not depend on `taken`. The size test guarantees that a stored number other
                // than the dialog's own exists.
                int n = freeNumber();
                if (taken) {
                    do
                        n = stored.keys().at(rng.bounded(stored.size()));
                    while (n == storedId);
                }
                what = QStringLiteral("number %1").arg(n);
                // A number change only has an effect at the next sort or save, where a taken
                // number is refused.
                d->number()->setValue(n);
                number = n;
            } else if (roll < 84 && locked) {
                what = QStringLiteral("refused");
                d->click("toolButton"); // disabled: nothing is stored or sorted
                QVERIFY(d->isOpen());
            } else if (roll < 94) {
                // Rolls 74–83 sort (store and stay open), 84–93 save and close.
                const bool sort = roll < 84;
                what = sort ? QStringLiteral("sort") : QStringLiteral("save");
                // Refused when the shown number belongs to another stored order, e.g. order 2
                // renumbered to 3. Neither stored nor base changes, so the changes stay unsaved.
                const bool refused = number != storedId && stored.contains(number);
                if (refused) {
                    answers.expectBox(QStringLiteral("Номер занят"), QMessageBox::Ok);
                } else {
                    // The reference is updated before the click; checkStored compares it with the
                    // database after the step.
                    storePending();
                    base = pending;
                    baseNumber = number;
                }
                d->click(sort ? "toolButton" : "okButton");
                // Sort keeps the dialog open; a refused save does too, and the box is answered Ok.
                QCOMPARE(d->isOpen(), sort || refused);
                if (sort && !refused)
                    QVERIFY2(!d->dialog()->windowTitle().endsWith(QLatin1Char('*')),
                             qPrintable(d->dialog()->windowTitle()));
            } else {
                // Changes are never dropped without the question (asked also, harmlessly, for an
                // edit that was undone by hand); the answer here is to drop them.
                what = QStringLiteral("close");
                // A '*' at the end of the title marks unsaved changes, and only then does closing
                // ask the question.
                const bool asks = d->dialog()->windowTitle().endsWith(QLatin1Char('*'));
                QVERIFY2(asks || !modified(),
                         qPrintable(QStringLiteral("step %1: unsaved changes not marked").arg(step)));
                if (asks)
                    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::No);
                d->click("closeButton");
                QVERIFY(!d->isOpen());
            }
        }
        // Counts each action by its first word, e.g. "add K3 2x19.99" counts under "add".
        ++done[what.section(QLatin1Char(' '), 0, 0)];
        const QString where = QStringLiteral("step %1 (%2), seed %3").arg(step).arg(what).arg(seed);
        // A box that came without being expected, or an expected box that never came, fails the
        // step.
        const QList<ModalAnswerer::Seen> unexpected = answers.unexpected();
        QVERIFY2(unexpected.isEmpty(), qPrintable(where + QStringLiteral(": unexpected box ")
                                                  + (unexpected.isEmpty() ? QString() : unexpected.first().title)));
        QVERIFY2(answers.pending() == 0, qPrintable(where + QStringLiteral(": expected box did not come")));
        // The database is checked after every step, including refused ones and ones that only open
        // a dialog.
        checkStored(f, stored, orphans, where);
        // A failed QVERIFY only returns from the helper, so the test must stop here itself.
        if (QTest::currentTestFailed())
            return;
        if (d && d->isOpen()) {
            // The shown lines are compared only while a dialog is open.
            checkShown(*d, pending.lines, where);
            if (QTest::currentTestFailed())
                return;
        }
    }
    d.reset();
    QStringList summary;
    for (auto it = done.cbegin(); it != done.cend(); ++it)
        summary << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    // Prints how often each kind of action ran, e.g. "add 140, close 20".
    qInfo("%s", qPrintable(summary.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_OrderSequences)
#include "tst_order_sequences.moc"
