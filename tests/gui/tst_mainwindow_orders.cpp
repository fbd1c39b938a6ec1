// The main window's way into the order dialog: new order, edit, double-click, list refresh,
// the delegates of its orders list, and one kopeck figure for an order wherever it is shown.
#include "support/catalogueserver.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/windowwait.h"
#include "support/orderdialogdriver.h"
#include "support/serverprocess.h"
#include "support/testaccess.h"

#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "widgets/delegates.h"
#include "forms/orderform.h"
#include "order/doc_zakaz.h"
#include "order/money.h"
#include "order/orderstore.h"
#include "support/xlsxdump.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

void clickIn(doc_zakaz *dialog, const char *name)
{
    dialog->findChild<QToolButton *>(QString::fromLatin1(name))->click();
}

int rowOfOrder(QTableView *view, int id)
{
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toInt() == id)
            return row;
    return -1;
}

// Stands in for the desktop's launcher.
class OpenCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class tst_MainWindowOrders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newOrderIsSavedAndListed();
    void oneOrderOneKopeckFigure_data();
    void oneOrderOneKopeckFigure();
    void editOpensTheCurrentOrder_data();
    void editOpensTheCurrentOrder();
    void closingWithoutSavingRefreshesNothingStored();
    void vanishedOrderIsReportedAndNotOpened();
    void noDialogWithoutOrdersFile();
    void orderListDelegates();
    void keyboardMovesActLikeClicks();
    void rebuiltListActsOnTheRowShownSelected_data();
    void rebuiltListActsOnTheRowShownSelected();
    void shortcutsAndTooltips_data();
    void shortcutsAndTooltips();
    void disabledButtonsLookDisabled();

private:
    void openWindow(const QList<OrderHeader> &headers, const QList<OrderRow> &lines = {});
    QTableView *list() const { return m_window->findChild<QTableView *>(QStringLiteral("tableView")); }
    QToolButton *button(const char *name) const
    {
        return m_window->findChild<QToolButton *>(QString::fromLatin1(name));
    }

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<ModalAnswerer> m_answers;
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindowOrders::init()
{
    m_dir.reset(new TempAppDir);
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    // No catalogue server: the window starts without a catalogue and still lists the orders.
    CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    m_answers.reset(new ModalAnswerer);
}

void tst_MainWindowOrders::cleanup()
{
    m_window.reset();
    m_answers.reset();
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
    Endpoints::overrideHost(Endpoints::Server::Mirror, QString());
    m_dir.reset();
}

void tst_MainWindowOrders::openWindow(const QList<OrderHeader> &headers, const QList<OrderRow> &lines)
{
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), headers, lines));
    m_window.reset(new MainWindow);
    QVERIFY(catalogueSettled(*m_window));
    m_window->show();
    m_answers->clear(); // the start-up's download warnings are not this test's business
}

void tst_MainWindowOrders::newOrderIsSavedAndListed()
{
    openWindow({{1, QDate(2025, 5, 7), 1}});
    DialogAction act([](doc_zakaz *d) {
        TestAccess::recieveData(d, QStringLiteral("A"), QStringLiteral("Товар A"), 1.5, 100.0, QStringLiteral("a"));
        clickIn(d, "okButton");
    });
    button("newLinkButton")->click();

    QCOMPARE(act.titles.size(), 1);
    QVERIFY(act.titles.first().startsWith(QStringLiteral("Заказ новый №2 от ")));
    const int row = rowOfOrder(list(), 2);
    QVERIFY(row >= 0);
    QCOMPARE(list()->model()->index(row, 2).data().toDouble(), 150.0);
    QCOMPARE(list()->model()->index(row, 3).data().toInt(), 0);
    QVERIFY(m_answers->seen().isEmpty());
    QTRY_VERIFY(m_window->findChildren<doc_zakaz *>().isEmpty());
}

void tst_MainWindowOrders::oneOrderOneKopeckFigure_data()
{
    QTest::addColumn<QVariantList>("lines");  // quantity, price, …
    QTest::addColumn<QStringList>("amounts"); // each line's amount as the dialog shows it
    QTest::addColumn<QString>("total");
    QTest::newRow("815,5 × 3 017,21") << QVariantList{815.5, 3017.21} << QStringList{"2 460 534,76"} << "2 460 534,76";
    QTest::newRow("with a second line") << QVariantList{815.5, 3017.21, 2.0, 2339.73}
                                        << QStringList{"2 460 534,76", "4 679,46"} << "2 465 214,22";
    // Stored amounts of 0,005 each add up to 0,015; the lines show 0,01 each.
    QTest::newRow("half kopecks on every line")
        << QVariantList{0.1, 0.05, 0.1, 0.05, 0.1, 0.05} << QStringList{"0,01", "0,01", "0,01"} << "0,03";
    QTest::newRow("tenths and odd kopecks")
        << QVariantList{0.3, 0.15, 1.5, 19.99} << QStringList{"0,05", "29,99"} << "30,04";
}

// One order shows one kopeck figure: its lines and total in the dialog, its sum in the orders
// list, the line cells, total and summary of the printed form and of the form sent to the
// supplier. The stored amounts are the raw products, as older versions wrote them.
void tst_MainWindowOrders::oneOrderOneKopeckFigure()
{
    QFETCH(QVariantList, lines);
    QFETCH(QStringList, amounts);
    QFETCH(QString, total);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // as the client runs
    auto shown = [](QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); };
    QList<OrderRow> rows;
    QList<qint64> lineKopecks;
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const double q = lines.at(i).toDouble(), p = lines.at(i + 1).toDouble();
        rows.append(
            {i + 1, 1, QStringLiteral("C%1").arg(i), QStringLiteral("Товар %1").arg(i), q, p, q * p, QString()});
    }
    openWindow({{1, QDate(2025, 5, 7), 0}}, rows);
    const qint64 kopecks =
        qRound64(shown(total).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 100);

    // The orders list.
    QTableView *view = list();
    const double listed = view->model()->index(rowOfOrder(view, 1), 2).data().toDouble();
    QCOMPARE(shown(QLocale().toString(listed, 'f', 2)), total);

    // The dialog: each line and the running total.
    OrderDialogDriver d(1);
    for (int row = 0; row < amounts.size(); ++row)
        QCOMPARE(shown(MoneyDelegate::text(d.lines()->index(row, 6).data().toDouble())), amounts.at(row));
    QVERIFY2(shown(d.dialog()->findChild<QLabel *>(QStringLiteral("total_label"))->text())
                 .endsWith(QStringLiteral(" на сумму ") + total + QStringLiteral(" руб.")),
             qPrintable(d.dialog()->findChild<QLabel *>(QStringLiteral("total_label"))->text()));

    // The printed form: line cells, total cell, the summary as the dialog writes money, the words.
    OpenCatcher desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    d.click("printButton");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(desktop.urls.size(), 1);
    const int t = 13 + amounts.size();
    const XlsxDump printed(AppDir::tmpDir() + QStringLiteral("zakaz.xlsx"));
    QVERIFY2(printed.ok(), qPrintable(printed.error()));
    for (int row = 0; row < amounts.size(); ++row)
        QCOMPARE(shown(QLocale().toString(printed.value(QStringLiteral("E%1").arg(14 + row)).toDouble(), 'f', 2)),
                 amounts.at(row));
    QCOMPARE(qRound64(printed.value(QStringLiteral("E%1").arg(t + 2)).toDouble() * 100), kopecks);
    QCOMPARE(shown(printed.value(QStringLiteral("B%1").arg(t + 4)).toString()),
             QStringLiteral("Всего наименований %1, на сумму %2 руб.").arg(amounts.size()).arg(total));
    QCOMPARE(printed.value(QStringLiteral("B%1").arg(t + 5)).toString(), OrderForm::amountInWordsText(kopecks));

    // The form sent to the supplier, from the stored lines as the dispatch writes it.
    OrderLines stored;
    QVERIFY(OrderStore::lines(QSqlDatabase::database(QStringLiteral("dbuser")), 1, &stored));
    const QString sentPath = AppDir::tmpDir() + QStringLiteral("sent.xlsx");
    QVERIFY(OrderForm::write(sentPath, OrderForm::Variant::Dispatch, QStringLiteral("1"), QStringLiteral("07.05.2025"),
                             stored));
    const XlsxDump sent(sentPath);
    QVERIFY2(sent.ok(), qPrintable(sent.error()));
    for (int row = 0; row < amounts.size(); ++row)
        QCOMPARE(shown(QLocale().toString(sent.value(QStringLiteral("F%1").arg(14 + row)).toDouble(), 'f', 2)),
                 amounts.at(row));
    QCOMPARE(qRound64(sent.value(QStringLiteral("F%1").arg(t + 2)).toDouble() * 100), kopecks);
    QCOMPARE(sent.value(QStringLiteral("C%1").arg(t + 4)).toString(),
             QStringLiteral("Всего наименований %1, на сумму %2 руб.")
                 .arg(amounts.size())
                 .arg(OrderForm::totalText(kopecks)));
    QLocale::setDefault(QLocale::c());
}

void tst_MainWindowOrders::editOpensTheCurrentOrder_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("edit button") << 7 << false;
    QTest::newRow("double-click") << 7 << true;
    QTest::newRow("double-click on a sent order") << 3 << true;
}

void tst_MainWindowOrders::editOpensTheCurrentOrder()
{
    QFETCH(int, order);
    QFETCH(bool, doubleClick);
    openWindow({{3, QDate(2025, 5, 6), 1}, {7, QDate(2025, 5, 7), 0}},
               {{1, 7, QStringLiteral("A"), QStringLiteral("Товар A"), 2, 10, 20, QStringLiteral("a")}});
    QTableView *view = list();
    const int row = rowOfOrder(view, order);
    QVERIFY(row >= 0);
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());

    int shownNumber = 0;
    DialogAction act([&](doc_zakaz *d) {
        shownNumber = d->findChild<QSpinBox *>(QStringLiteral("spinBox"))->value();
        TestAccess::recieveData(d, QStringLiteral("B"), QStringLiteral("Товар B"), 1.0, 5.0, QStringLiteral("b"));
        clickIn(d, "okButton");
    });
    if (doubleClick) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        QVERIFY(button("editLinkButton")->isEnabled());
        button("editLinkButton")->click();
    }
    QTRY_COMPARE(act.titles.size(), 1);
    QCOMPARE(shownNumber, order);
    // A sent order opens as sent: the product offered to it is not added.
    const bool sent = order == 3;
    QVERIFY(act.titles.first().startsWith((sent ? QStringLiteral("Просмотр отправленного заказа №%1 от ")
                                                : QStringLiteral("Редактирование заказа №%1 от "))
                                              .arg(order)));
    // The list was rebuilt after the dialog: the new line counts in the sum.
    const double before = order == 7 ? 20 : 0;
    QTRY_COMPARE(view->model()->index(rowOfOrder(view, order), 2).data().toDouble(), before + (sent ? 0 : 5));
    // The rebuilt list shows its first order selected (order 3, sent): the buttons follow it.
    QCOMPARE(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), 3);
    QVERIFY(!button("editLinkButton")->isEnabled());
    QTRY_VERIFY(m_window->findChildren<doc_zakaz *>().isEmpty());
}

void tst_MainWindowOrders::closingWithoutSavingRefreshesNothingStored()
{
    openWindow({{7, QDate(2025, 5, 7), 0}});
    m_answers->expectBox(QStringLiteral("Вопрос"), QMessageBox::No); // "Сохранить изменения в заказе?"
    DialogAction act([](doc_zakaz *d) {
        TestAccess::recieveData(d, QStringLiteral("B"), QStringLiteral("Товар B"), 1.0, 5.0, QStringLiteral("b"));
        d->close(); // the window's own close button
    });
    button("newLinkButton")->click();
    QCOMPARE(act.titles.size(), 1);
    QCOMPARE(list()->model()->rowCount(), 1);
    QCOMPARE(Fixtures::query(AppDir::ordersFile(), QStringLiteral("SELECT COUNT(*) FROM orders_t")),
             QList<QVariantList>({{0}}));
    // The hidden dialog does not linger.
    QTRY_VERIFY(m_window->findChildren<doc_zakaz *>().isEmpty());
}

void tst_MainWindowOrders::vanishedOrderIsReportedAndNotOpened()
{
    openWindow({{3, QDate(2025, 5, 6), 0}, {7, QDate(2025, 5, 7), 0}});
    QTableView *view = list();
    const int row = rowOfOrder(view, 7);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
    // Removed behind the window's back.
    Fixtures::query(AppDir::ordersFile(), QStringLiteral("DELETE FROM orders_h WHERE id = 7"));

    DialogAction act([](doc_zakaz *d) { clickIn(d, "closeButton"); });
    m_answers->expectBox(QStringLiteral("Заказ не найден"), QMessageBox::Ok);
    button("editLinkButton")->click();

    QCOMPARE(m_answers->titles(), QStringList({"Заказ не найден"}));
    QVERIFY(m_answers->seen().first().text.contains(QStringLiteral("№7")));
    QVERIFY(act.titles.isEmpty());
    QCOMPARE(view->model()->rowCount(), 1); // the list shows the file as it is
    QCOMPARE(Fixtures::query(AppDir::ordersFile(), QStringLiteral("SELECT COUNT(*) FROM orders_h")),
             QList<QVariantList>({{1}}));
}

void tst_MainWindowOrders::noDialogWithoutOrdersFile()
{
    // Not a database: the window leaves the file alone and has no orders connection.
    QFile file(AppDir::ordersFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();
    m_window.reset(new MainWindow);
    QVERIFY(catalogueSettled(*m_window));
    m_window->show();
    m_answers->clear();

    DialogAction act([](doc_zakaz *d) { clickIn(d, "closeButton"); });
    m_answers->expectBox(QStringLiteral("База заказов недоступна"), QMessageBox::Ok);
    button("newLinkButton")->click();
    QCOMPARE(m_answers->titles(), QStringList({"База заказов недоступна"}));
    QVERIFY(act.titles.isEmpty());
    QVERIFY(m_window->findChildren<doc_zakaz *>().isEmpty());
}

void tst_MainWindowOrders::orderListDelegates()
{
    openWindow({{3, QDate(2025, 5, 6), 0}});
    QTableView *view = list();
    auto *number = dynamic_cast<aligndelegate *>(view->itemDelegateForColumn(0));
    QVERIFY(number);
    QCOMPARE(number->alignment, int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(dynamic_cast<JMDateDelegate *>(view->itemDelegateForColumn(1)));
    QVERIFY(dynamic_cast<MDoubleDelegate *>(view->itemDelegateForColumn(2)));
    QVERIFY(dynamic_cast<icondelegate *>(view->itemDelegateForColumn(3)));

    // A list refresh keeps them: created once.
    const QList<QAbstractItemDelegate *> before{view->itemDelegateForColumn(0), view->itemDelegateForColumn(1),
                                                view->itemDelegateForColumn(2), view->itemDelegateForColumn(3)};
    TestAccess::updateOrders(*m_window);
    for (int column = 0; column < 4; ++column)
        QCOMPARE(view->itemDelegateForColumn(column), before.at(column));
    QCOMPARE(m_window->findChildren<QAbstractItemDelegate *>().size() >= 4, true);
    QCOMPARE(m_window->findChildren<icondelegate *>().size(), 1);
}

// Arrows, Home and End follow the order's status as a click does; Enter opens the order.
void tst_MainWindowOrders::keyboardMovesActLikeClicks()
{
    openWindow({{1, QDate(2025, 5, 5), 0}, {2, QDate(2025, 5, 6), 1}, {3, QDate(2025, 5, 7), 0}});
    QTableView *view = list();
    view->setFocus();
    auto buttonsOn = [this] {
        const bool edit = button("editLinkButton")->isEnabled();
        return edit == button("sendLinkButton")->isEnabled() ? int(edit) : -1;
    };
    QCOMPARE(buttonsOn(), 1); // the first order, shown selected, is open
    const struct
    {
        Qt::Key key;
        int order;
        int enabled;
    } moves[] = {{Qt::Key_Down, 2, 0}, {Qt::Key_Down, 3, 1}, {Qt::Key_Up, 2, 0},
                 {Qt::Key_End, 3, 1},  {Qt::Key_Home, 1, 1}, {Qt::Key_Down, 2, 0}};
    for (const auto &m : moves) {
        QTest::keyClick(view, m.key);
        QCOMPARE(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), m.order);
        QCOMPARE(buttonsOn(), m.enabled);
    }

    DialogAction act([](doc_zakaz *d) { clickIn(d, "closeButton"); });
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(act.titles.size(), 1);
    QVERIFY2(act.titles.first().startsWith(QStringLiteral("Просмотр отправленного заказа №2 от ")),
             qPrintable(act.titles.first())); // order 2 is sent
}

void tst_MainWindowOrders::rebuiltListActsOnTheRowShownSelected_data()
{
    QTest::addColumn<int>("firstStatus");
    QTest::newRow("first order open") << 0;
    QTest::newRow("first order sent") << 1;
}

// After every rebuild of the list (at start, after the dialog, after another row was chosen) the
// row that looks selected is the one edit and send act on: never a highlighted row with the buttons
// greyed for another reason.
void tst_MainWindowOrders::rebuiltListActsOnTheRowShownSelected()
{
    QFETCH(int, firstStatus);
    openWindow({{1, QDate(2025, 5, 5), firstStatus}, {2, QDate(2025, 5, 6), 1 - firstStatus}});
    QTableView *view = list();
    auto check = [&] {
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), view->currentIndex().row());
        const bool open = selected.first().sibling(selected.first().row(), 3).data().toInt() != 1;
        QCOMPARE(button("editLinkButton")->isEnabled(), open);
        QCOMPARE(button("sendLinkButton")->isEnabled(), open);
    };
    check();
    QCOMPARE(view->currentIndex().row(), 0);

    // The other row chosen, then the list rebuilt: the first row is shown again, and acted on.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 1)).center());
    QCOMPARE(button("editLinkButton")->isEnabled(), firstStatus == 1);
    TestAccess::updateOrders(*m_window);
    check();
    QCOMPARE(view->currentIndex().row(), 0);
}

void tst_MainWindowOrders::shortcutsAndTooltips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new") << "newLinkButton" << QKeySequence(Qt::Key_Insert) << "Ins";
    QTest::newRow("edit") << "editLinkButton" << QKeySequence(Qt::CTRL | Qt::Key_E) << "Ctrl+E";
    QTest::newRow("send") << "sendLinkButton" << QKeySequence(Qt::CTRL | Qt::Key_Return) << "Ctrl+Enter";
    QTest::newRow("refresh") << "downloadLinkButton" << QKeySequence(Qt::Key_F5) << "F5";
    QTest::newRow("partner") << "userLinkButton" << QKeySequence(Qt::CTRL | Qt::Key_U) << "Ctrl+U";
}

// Every action has its key, and the button's tooltip names it.
void tst_MainWindowOrders::shortcutsAndTooltips()
{
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, shown);
    openWindow({{1, QDate(2025, 5, 5), 0}});
    auto *b = m_window->findChild<QToolButton *>(button);
    QCOMPARE(b->shortcut(), keys);
    QVERIFY2(b->toolTip().contains(QLatin1Char('(') + shown), qPrintable(b->toolTip()));
    for (QToolButton *any : m_window->findChildren<QToolButton *>())
        QVERIFY2(!any->toolTip().isEmpty(), qPrintable(any->objectName()));
}

// A disabled button's text is grey, not the buttons' blue.
void tst_MainWindowOrders::disabledButtonsLookDisabled()
{
    openWindow({{1, QDate(2025, 5, 5), 1}}); // sent: edit is disabled
    QToolButton *edit = button("editLinkButton");
    auto bluePixels = [edit] {
        const QImage image = edit->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.blue() > 120 && c.red() < 90 && c.blue() - c.red() > 80;
            }
        return n;
    };
    QVERIFY(!edit->isEnabled());
    QCOMPARE(bluePixels(), 0);
    edit->setEnabled(true);
    QVERIFY(bluePixels() > 20);
}

QTEST_MAIN(tst_MainWindowOrders)
#include "tst_mainwindow_orders.moc"
