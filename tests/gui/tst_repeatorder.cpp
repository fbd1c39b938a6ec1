// «Повторить заказ» in the real main window: a new unsaved order with the lines of the selected
// one at today's catalogue names and prices; vanished products listed; the original untouched.
#include "support/catalogueserver.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/windowwait.h"
#include "support/orderdialogdriver.h"

#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "order/doc_zakaz.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Flattens the order dialog's line table into one "code:name:quantity:price:amount" string per
// row, taken from columns 2 to 6. A whole dialog can then be checked with one QCOMPARE, e.g.
// "200:Фильтр масляный:1.5:450:675".
QStringList linesOf(doc_zakaz *d)
{
    QStringList out;
    QAbstractItemModel *m = d->findChild<QTableView *>(QStringLiteral("tableView"))->model();
    for (int row = 0; row < m->rowCount(); ++row) {
        QStringList cells;
        for (int c = 2; c <= 6; ++c)
            cells << m->index(row, c).data().toString();
        out << cells.join(QLatin1Char(':'));
    }
    return out;
}

// Runs a query on the orders file and joins each result row with ':', the same way linesOf does,
// so stored lines read like shown ones. With kLines the parent order id comes first, e.g.
// "3:100:Колодки тормозные:2:1500:3000".
QStringList stored(const QString &sql)
{
    QStringList out;
    for (const QVariantList &r : Fixtures::query(AppDir::ordersFile(), sql)) {
        QStringList cells;
        for (const QVariant &v : r)
            cells << v.toString();
        out << cells.join(QLatin1Char(':'));
    }
    return out;
}

// Ordered by line id, so lines added by a saved repeat come after the original ones, which is the
// order the expected list built from the original assumes.
const QString kLines = QStringLiteral("SELECT parentid, tovar, naimen, kolvo, cena, summa FROM orders_t ORDER BY id");

} // namespace

// Each test slot runs against its own application folder, catalogue server, box answerer and main
// window, made in init and torn down in cleanup.
class tst_RepeatOrder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void repeatWithVanishedProductAndChangedPrice_data();
    void repeatWithVanishedProductAndChangedPrice();
    void nothingToRepeat();

private:
    void selectOrder(int id);
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<CatalogueServer> m_server;
    std::unique_ptr<ModalAnswerer> m_answers;
    std::unique_ptr<MainWindow> m_window;
};

void tst_RepeatOrder::init()
{
    m_dir.reset(new TempAppDir);
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    // Order 1 (status 1) has three lines, one with code 999, which today's catalogue lacks. Order
    // 2 (status 0) has no lines and serves nothingToRepeat. With ids 1 and 2 taken, the tests
    // expect the repeat to become order 3.
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), {{1, QDate(2025, 5, 7), 1}, {2, QDate(2025, 5, 8), 0}},
                                  {{1, 1, "100", "Колодки (старое)", 2, 1400, 2800, "колодки"},
                                   {2, 1, "999", "Масло снятое", 1, 2100, 2100, "масло"},
                                   {3, 1, "200", "Фильтр масляный", 1.5, 450, 675, "фильтр масляный"}}));
    // Today's catalogue: 100 costs 1500 under a new name, 999 is gone.
    m_server.reset(new CatalogueServer);
    QVERIFY(m_server->start(sampleCatalogue()));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    // The answerer is made before the window so any box shown while the window starts is caught;
    // the check below requires that none appeared.
    m_answers.reset(new ModalAnswerer);
    m_window.reset(new MainWindow);
    QVERIFY(catalogueSettled(*m_window));
    m_window->show();
    QVERIFY(m_answers->seen().isEmpty());
    // Today's prices are read once the fresh catalogue is prepared.
    QTRY_VERIFY(DatabaseHolder::instance().isCatalogReady());
}

void tst_RepeatOrder::cleanup()
{
    // Torn down in reverse order of init: the window goes first, and the temporary folder holding
    // all the files goes last.
    m_window.reset();
    m_answers.reset();
    m_server.reset();
    m_dir.reset();
}

// Makes the order with this id the current row of the main list by matching column 0. If no row
// matches, the current index stays where it was and the final comparison fails; with duplicate ids
// the last match would win.
void tst_RepeatOrder::selectOrder(int id)
{
    auto *view = m_window->findChild<QTableView *>(QStringLiteral("tableView"));
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toInt() == id)
            view->setCurrentIndex(view->model()->index(row, 1));
    QCOMPARE(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), id);
}

// Two rows cover both ways in (toolbar button, list context menu) and both ways out (saved, closed
// unsaved).
void tst_RepeatOrder::repeatWithVanishedProductAndChangedPrice_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<bool>("save");
    QTest::newRow("button, saved") << false << true;
    QTest::newRow("list menu, closed unsaved") << true << false;
}

void tst_RepeatOrder::repeatWithVanishedProductAndChangedPrice()
{
    QFETCH(bool, fromMenu);
    QFETCH(bool, save);
    // Taken before the repeat so the original's stored lines can be compared unchanged afterwards.
    const QStringList original = stored(kLines);
    selectOrder(1);

    // Boxes are answered in the order expected. First comes the notice about vanished products;
    // then, only when closing unsaved, the save question, answered No.
    m_answers->expectBox(QStringLiteral("Повтор заказа №1"), QMessageBox::Ok);
    if (!save)
        m_answers->expectBox(QStringLiteral("Вопрос"), QMessageBox::No); // "Сохранить изменения в заказе?"
    QStringList shown;
    int number = 0;
    // Runs on the order dialog the repeat opens, while it is still up. It keeps the shown lines
    // and the number, then presses OK to save or the close button to leave it unsaved.
    DialogAction act([&](doc_zakaz *d) {
        shown = linesOf(d);
        number = d->findChild<QSpinBox *>(QStringLiteral("spinBox"))->value();
        d->findChild<QToolButton *>(save ? QStringLiteral("okButton") : QStringLiteral("closeButton"))->click();
    });
    if (fromMenu) {
        auto *view = m_window->findChild<QTableView *>(QStringLiteral("tableView"));
        // The menu entry must be an action of the list itself, shown through its actions context
        // menu policy.
        QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction *repeat = view->findChild<QAction *>(QStringLiteral("repeatAction"));
        QVERIFY(repeat && view->actions().contains(repeat));
        QCOMPARE(repeat->text(), QStringLiteral("Повторить заказ"));
        repeat->trigger();
    } else {
        m_window->findChild<QToolButton *>(QStringLiteral("repeatLinkButton"))->click();
    }

    // One dialog was opened. Its title marks it as new, numbered 3, dated today and, by the
    // trailing " *", unsaved.
    QCOMPARE(act.titles.size(), 1);
    // The repeated lines are not stored yet: the title marks them.
    QCOMPARE(act.titles.first(), QStringLiteral("Заказ новый №3 от ")
                                     + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))
                                     + QStringLiteral(" *"));
    QCOMPARE(number, 3);
    // Code 999 is dropped. 100 takes today's name and price, with its amount recomputed as 2 ×
    // 1500 = 3000; 200 keeps 1.5 × 450 = 675.
    QCOMPARE(shown, QStringList({"100:Колодки тормозные:2:1500:3000", "200:Фильтр масляный:1.5:450:675"}));
    // Saving shows only the notice; closing unsaved adds the save question, making two boxes.
    QCOMPARE(m_answers->seen().size(), save ? 1 : 2);
    QCOMPARE(m_answers->seen().first().text,
             QStringLiteral("Этих товаров больше нет в каталоге:\n«Масло снятое» (код 999)\n\n"
                            "В новый заказ они не вошли."));

    // The repeated order is stored only when saved; the original stays as it was.
    QStringList expected = original;
    if (save)
        expected << "3:100:Колодки тормозные:2:1500:3000"
                 << "3:200:Фильтр масляный:1.5:450:675";
    QCOMPARE(stored(kLines), expected);
    // Three headers exist only when the repeat was saved, and the original's date and status must
    // not have moved.
    QCOMPARE(stored(QStringLiteral("SELECT id, date, status FROM orders_h ORDER BY id")).size(), save ? 3 : 2);
    QCOMPARE(stored(QStringLiteral("SELECT date, status FROM orders_h WHERE id = 1")), QStringList({"2025-05-07:1"}));
    // The saved repeat gets today's date in ISO form and status 0.
    if (save)
        QCOMPARE(stored(QStringLiteral("SELECT date, status FROM orders_h WHERE id = 3")),
                 QStringList({QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(":0")}));
}

void tst_RepeatOrder::nothingToRepeat()
{
    // Order 2 has no lines, so repeating it only shows a box saying so and opens no order dialog,
    // which the absence of any doc_zakaz child confirms.
    selectOrder(2);
    m_answers->expectBox(QStringLiteral("Повтор заказа №2"), QMessageBox::Ok);
    m_window->findChild<QToolButton *>(QStringLiteral("repeatLinkButton"))->click();
    QCOMPARE(m_answers->seen().size(), 1);
    QCOMPARE(m_answers->seen().first().text, QStringLiteral("В заказе №2 нет строк: повторять нечего."));
    QVERIFY(m_window->findChildren<doc_zakaz *>().isEmpty());
}

QTEST_MAIN(tst_RepeatOrder)
#include "tst_repeatorder.moc"
