// The order dialog driven offscreen on a real orders file: numbering, header, lines, saving.
#include "support/modalanswerer.h"
#include "support/orderdialogdriver.h"

#include "data/appdir.h"
#include "catalogue/sp_tovar.h"
#include "widgets/delegates.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <limits>

namespace {

// Title of the warning the dialog raises on each click of the "sent" checkbox. The two sent-flag
// tests register answers for boxes with this title and compare every box they see against it.
const QString kSentTitle = QStringLiteral("Внимание! Прочитайте обязательно");
// The exact body of that warning, compared character for character, including the space before one
// newline and the trailing space. Any change to the dialog's wording has to be copied here.
const QString kSentText =
    QStringLiteral("Изменяя статус отправки заказа?\nВы принимаете на себя ответственность в том,\n"
                   "что при повторной отправке заказа он может быть продублирован! \n"
                   "Пожалуйста согласуйте это действие с Вашим менеджером ");

// Today's date in the dd.MM.yyyy form that window titles use. Stored header dates come back in ISO
// form instead, so a new order's stored date is built separately with Qt::ISODate.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

// Builds one stored line in OrderRow field order: id, parent order, code, name, quantity, price,
// amount, sort text. The name is "Товар " plus the code. The amount is quantity times price, so 2
// × 100 gives 200. The sort text defaults to the lower-cased code, so "A" sorts as "a", unless one
// is passed.
OrderRow line(int id, int parent, const QString &code, double quantity, double price, const QString &sortd = {})
{
    return {id,
            parent,
            code,
            QStringLiteral("Товар ") + code,
            quantity,
            price,
            quantity * price,
            sortd.isEmpty() ? code.toLower() : sortd};
}

// "parentid:tovar:kolvo:cena:summa" of every stored line, by id.
QStringList storedLines(const OrdersDbFixture &f)
{
    // Reads orders_t directly, past the dialog, so it shows only what has reached the file. Rows
    // come in id order, not grouped by order. Values pass through QVariant::toString, so a stored
    // 1.0 reads "1" and 1.5 reads "1.5". That is why expectations such as "4:A:1:10:10" carry no
    // decimals.
    QStringList out;
    for (const QVariantList &r :
         f.query(QStringLiteral("SELECT parentid, tovar, kolvo, cena, summa FROM orders_t ORDER BY id")))
        out << QStringLiteral("%1:%2:%3:%4:%5")
                   .arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString());
    return out;
}

QStringList storedHeaders(const OrdersDbFixture &f)
{
    // One "id:date:status" entry per header, by id. The date comes back as stored text such as
    // 2025-05-07. In these tests status 1 means the order was sent.
    QStringList out;
    for (const QVariantList &r : f.query(QStringLiteral("SELECT id, date, status FROM orders_h ORDER BY id")))
        out << QStringLiteral("%1:%2:%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
    return out;
}

QStringList shownCodes(const OrderDialogDriver &d)
{
    // Codes in column 2, in model order, for rows the driver does not report as removed. A removed
    // row may still sit in the model until it is written, so rowCount alone could count it.
    QStringList out;
    for (int row = 0; row < d.lines()->rowCount(); ++row)
        if (!d.isRemoved(row))
            out << d.lines()->index(row, 2).data().toString();
    return out;
}

// Records the files the dialog asks the desktop to open.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to QDesktopServices::openUrl while this object is the "file" handler, in
    // call order. The print tests expect one entry after a good print and none after a failed one.
    QList<QUrl> urls;
public slots:
    // Qt finds this slot by the name given to setUrlHandler ("open"). If the names no longer
    // match, URLs stop reaching the recorder.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// QtTest runs the private slots in declaration order, after initTestCase. Each test builds its own
// OrdersDbFixture, ModalAnswerer and OrderDialogDriver. The only setting shared between tests is
// the default locale.
class tst_DocZakaz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newOrderIsNumberedAfterTheLargest_data();
    void newOrderIsNumberedAfterTheLargest();
    void existingOrderShowsItsHeaderAndLines();
    void closingAsksAboutUnsavedChanges_data();
    void closingAsksAboutUnsavedChanges();
    void sentFlagWarnsOnEveryClickAndIsSaved();
    void sentOrderStaysAsSentUntilUnticked();
    void sameCodeAddsToQuantityAtLinePrice();
    void newCodeAppendsLineWithNextId();
    void amountIsQuantityTimesPrice_data();
    void amountIsQuantityTimesPrice();
    void quantityInOpenEditorIsSaved();
    void deletingWritesPendingLines_data();
    void deletingWritesPendingLines();
    void deletingWithoutCurrentLineDoesNothing();
    void deletingInNewOrderStoresNothing();
    void sortSavesAndOrdersBySortText();
    void numberFieldHoldsEveryOrderId();
    void takenNumberIsRefused_data();
    void takenNumberIsRefused();
    void renumberingMovesLines();
    void failedSaveWarnsAndKeepsChanges();
    void failedDeletionWriteKeepsTheRemoval();
    void largeOrderIsSavedWhole();
    void printFailureWarnsAndOpensNothing();
    void printOpensWrittenWorkbook();
    void pickerDeliversProducts();
    void missingOrderOffersOnlyClosing();
    void totalAndTitleFollowTheLines();
    void rowsAreAsTallAsTheirTexts();
    void productsAddedTogetherMergeAsOneByOne();
    void renumberedOrderLineDeletionLeavesOtherOrdersAlone();
    void buttonsShowTheirWholeText();
};

// Runs once before every test. The default locale decides number formatting, so the total label
// reads "18 521,91", with a non-breaking group separator and a decimal comma. Under another
// default, the texts in totalAndTitleFollowTheLines would not match.
void tst_DocZakaz::initTestCase()
{
    // As the client runs: amounts in the Russian way.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// "numbers" are the existing header ids and "expected" is the number a new order is offered. An
// empty table gives 1. {5, 150, 20} gives 151, so the maximum is taken as a number: comparing as
// text would rank "20" above "150" and offer 21.
void tst_DocZakaz::newOrderIsNumberedAfterTheLargest_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty table") << QList<int>{} << 1;
    QTest::newRow("numbers beyond 99") << QList<int>{5, 150, 20} << 151;
}

void tst_DocZakaz::newOrderIsNumberedAfterTheLargest()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, expected);
    // Only the ids matter here; every header gets the same date and status 0.
    QList<OrderHeader> headers;
    for (int n : numbers)
        headers << OrderHeader{n, QDate(2025, 1, 1), 0};
    // A line stored under the coming number without a header must not show up in the new order.
    OrdersDbFixture f(headers, {line(1, expected, QStringLiteral("ORPHAN"), 1, 1)});
    ModalAnswerer answers;
    // -1 asks the driver for a new, unsaved order. Other tests pass a stored header id, or one
    // with no header at all.
    OrderDialogDriver d(-1);

    QCOMPARE(d.number()->value(), expected);
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Заказ новый №%1 от %2").arg(expected).arg(today()));
    QCOMPARE(d.date()->date(), QDate::currentDate());
    QVERIFY(!d.sent()->isChecked());
    QCOMPARE(d.lineCount(), 0);
    // Opening a new order raises no message box.
    QVERIFY(answers.seen().isEmpty());
}

void tst_DocZakaz::existingOrderShowsItsHeaderAndLines()
{
    // Line B belongs to order 151 but sits between A and C by id, so the dialog must pick lines by
    // parent. Order 151 is marked sent, and that must not show in order 150's checkbox.
    OrdersDbFixture f({{150, QDate(2025, 5, 7), 0}, {151, QDate(2025, 5, 8), 1}},
                      {line(1, 150, QStringLiteral("A"), 2, 100), line(2, 151, QStringLiteral("B"), 1, 1),
                       line(3, 150, QStringLiteral("C"), 1, 5)});
    ModalAnswerer answers;
    OrderDialogDriver d(150);

    QVERIFY(d.dialog()->orderFound());
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Редактирование заказа №150 от 07.05.2025"));
    QCOMPARE(d.number()->value(), 150);
    QCOMPARE(d.date()->date(), QDate(2025, 5, 7));
    QVERIFY(!d.sent()->isChecked());
    // Only order 150's own lines, in id order.
    QCOMPARE(shownCodes(d), QStringList({"A", "C"}));

    // The view: hidden key, parent and sort columns; headers; delegates per column.
    QTableView *view = d.view();
    // Column indices follow the OrderRow fields: 0 id, 1 parent, 2 code, 3 name, 4 quantity, 5
    // price, 6 amount, 7 sort text. Only the id, parent and sort text are hidden.
    for (int column : {0, 1, 7})
        QVERIFY2(view->isColumnHidden(column), qPrintable(QString::number(column)));
    for (int column : {2, 3, 4, 5, 6})
        QVERIFY(!view->isColumnHidden(column));
    QCOMPARE(d.lines()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Код"));
    QCOMPARE(d.lines()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    QCOMPARE(d.lines()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Количество"));
    QCOMPARE(d.lines()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Цена"));
    QCOMPARE(d.lines()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Сумма"));
    QVERIFY(view->isColumnHidden(d.lines()->columnCount() - 1)); // isnew, the client's bookkeeping
    // Only the quantity column gets the editable double delegate.
    QVERIFY(dynamic_cast<DDoubleDelegate *>(view->itemDelegateForColumn(4)));
    // Code, name, price, amount and sort text refuse editing.
    for (int column : {2, 3, 5, 6, 7})
        QVERIFY(dynamic_cast<NotEditableDelegate *>(view->itemDelegateForColumn(column)));
    // Price and amount must also cast to MoneyDelegate, so their single delegate has to pass both
    // casts.
    for (int column : {5, 6})
        QVERIFY(dynamic_cast<MoneyDelegate *>(view->itemDelegateForColumn(column)));
    // These four columns are held at 100 pixels; the name column's width is not checked.
    for (int column : {2, 4, 5, 6})
        QCOMPARE(view->columnWidth(column), 100);

    // Only the quantity opens an editor.
    for (int column : {2, 3, 5, 6}) {
        // While an editor is open, indexWidget returns it. A null result after edit() therefore
        // means no editor opened for that column.
        view->edit(d.lines()->index(0, column));
        QCOMPARE(view->indexWidget(d.lines()->index(0, column)), nullptr);
    }
    // Made current first so that edit() acts on the quantity cell as a user would reach it.
    view->setCurrentIndex(d.lines()->index(0, 4));
    view->edit(d.lines()->index(0, 4));
    QVERIFY(view->indexWidget(d.lines()->index(0, 4)));
}

void tst_DocZakaz::closingAsksAboutUnsavedChanges_data()
{
    // Each row combines a way of closing, whether anything changed, and the answer given. "answer"
    // is a QMessageBox::StandardButton stored as an int; -1 means no handler is registered, so any
    // question box would count as unexpected.
    QTest::addColumn<int>("opened");
    QTest::addColumn<QString>("how"); // "Закрыть", "Esc" or "window" (the window's close button)
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QStringList>("stored");

    // Order 4's line A before and after the change: quantity 1 becomes 3, so the amount becomes 3
    // × 10 = 30.
    const QStringList before{"4:A:1:10:10"}, after{"4:A:3:10:30"};
    QTest::newRow("Закрыть, nothing changed") << 4 << "Закрыть" << false << -1 << false << before;
    QTest::newRow("Esc, nothing changed") << 4 << "Esc" << false << -1 << false << before;
    QTest::newRow("window, nothing changed") << 4 << "window" << false << -1 << false << before;
    QTest::newRow("Закрыть, Да saves") << 4 << "Закрыть" << true << int(QMessageBox::Yes) << false << after;
    QTest::newRow("Esc, Нет drops") << 4 << "Esc" << true << int(QMessageBox::No) << false << before;
    QTest::newRow("window, Отмена stays") << 4 << "window" << true << int(QMessageBox::Cancel) << true << before;
    QTest::newRow("window, Да saves") << 4 << "window" << true << int(QMessageBox::Yes) << false << after;
    // A new order closed without saving stores nothing at all.
    QTest::newRow("new order, Закрыть, Нет") << -1 << "Закрыть" << true << int(QMessageBox::No) << false << before;
    QTest::newRow("new order, Esc, Нет") << -1 << "Esc" << true << int(QMessageBox::No) << false << before;
    QTest::newRow("new order untouched, Закрыть") << -1 << "Закрыть" << false << -1 << false << before;
}

void tst_DocZakaz::closingAsksAboutUnsavedChanges()
{
    QFETCH(int, opened);
    QFETCH(QString, how);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, staysOpen);
    QFETCH(QStringList, stored);
    // Every row starts from order 4 holding line A, quantity 1, price 10.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    // Taken before the dialog opens and compared at the end. Saving order 4 keeps its id, date and
    // status, and a dropped new order adds no header, so the headers never change here.
    const QStringList headers = storedHeaders(f);
    ModalAnswerer answers;
    QStringList buttons;
    if (answer != -1) {
        // The handler records every button text before clicking the chosen one, so the test can
        // check the full set of choices. "answer" must be one of the box's standard buttons.
        answers.expect(QStringLiteral("Вопрос"), [&buttons, answer](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            for (QAbstractButton *b : box->buttons())
                buttons << b->text();
            box->button(QMessageBox::StandardButton(answer))->click();
        });
    }
    OrderDialogDriver d(opened);
    if (changed) {
        // A new order has no line to edit, so its change is a received product.
        if (opened == -1)
            d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 2, 10, QStringLiteral("n"));
        else
            QVERIFY(d.lines()->setData(d.lines()->index(0, 4), 3.0));
    }
    // The title ends in " *" exactly while there are unsaved changes.
    QCOMPARE(d.dialog()->windowTitle().endsWith(QStringLiteral(" *")), changed);

    if (how == QLatin1String("Esc")) {
        // The dialog must be the active window for the Escape key event to reach it.
        QApplication::setActiveWindow(d.dialog());
        QVERIFY(QTest::qWaitForWindowActive(d.dialog()));
        QTest::keyClick(d.dialog(), Qt::Key_Escape);
    } else if (how == QLatin1String("window")) {
        // close() goes through the dialog's close event, the same path as the window's close
        // button.
        d.dialog()->close();
    } else {
        d.click("closeButton");
    }

    QTRY_COMPARE(answers.pending(), 0); // Esc clicks "Закрыть" a moment later
    // No box appeared that the rows did not expect, such as a question when nothing had changed.
    QVERIFY(answers.unexpected().isEmpty());
    if (answer != -1) {
        QCOMPARE(answers.seen().first().text, QStringLiteral("Сохранить изменения в заказе?"));
        // Sorted so the check does not depend on how the platform orders the buttons.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Да", "Нет", "Отмена"}));
    }
    if (staysOpen) {
        // Gives a delayed close time to happen before checking that the dialog is still open and
        // still marked modified.
        QTest::qWait(50);
        QVERIFY(d.isOpen());
        QVERIFY(d.dialog()->windowTitle().endsWith(QStringLiteral(" *")));
    } else {
        QTRY_VERIFY(!d.isOpen());
    }
    QCOMPARE(storedLines(f), stored);
    QCOMPARE(storedHeaders(f), headers);
}

void tst_DocZakaz::sentFlagWarnsOnEveryClickAndIsSaved()
{
    // Order 4 starts out sent, with status 1. Three answers are queued, one for each click.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 1}});
    ModalAnswerer answers;
    for (int i = 0; i < 3; ++i)
        answers.expectBox(kSentTitle, QMessageBox::Ok);
    OrderDialogDriver d(4);

    d.sent()->click();
    QVERIFY(!d.sent()->isChecked()); // the warning does not undo the click
    d.sent()->click();
    QVERIFY(d.sent()->isChecked());
    d.sent()->click();
    QVERIFY(!d.sent()->isChecked());
    // One warning per click, whichever way the click turns the flag.
    QCOMPARE(answers.seen().size(), 3);
    for (const ModalAnswerer::Seen &seen : answers.seen()) {
        QCOMPARE(seen.title, kSentTitle);
        QCOMPARE(seen.text, kSentText);
    }
    QCOMPARE(storedHeaders(f), QStringList({"4:2025-05-07:1"})); // nothing stored before the save

    // Three clicks from checked leave the box unchecked, so the save stores status 0.
    d.click("okButton");
    // Polls until the driver no longer holds a dialog after OK.
    QTRY_VERIFY(!d.dialog());
    QCOMPARE(storedHeaders(f), QStringList({"4:2025-05-07:0"}));
}

// A sent order opens as it was sent: nothing of it can change, printing still works. Clearing
// "Отправлен" (after its warning) makes it editable again, and saving stores it as not sent.
void tst_DocZakaz::sentOrderStaysAsSentUntilUnticked()
{
    // Order 4 is sent and holds A, quantity 2 at price 10.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 1}}, {line(1, 4, QStringLiteral("A"), 2, 10)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    QVERIFY(d.dialog()->isReadOnly());
    QVERIFY(d.sent()->isChecked() && d.sent()->isEnabled());
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Просмотр отправленного заказа №4 от 07.05.2025"));
    // Every control that can change the lines or sort them; each must be disabled while the order
    // is sent and enabled again once the flag is cleared.
    const QStringList locked{"selectButton", "delButton", "pasteButton", "importButton", "toolButton"};
    for (const QString &name : locked)
        QVERIFY2(!d.button(name.toLatin1().constData())->isEnabled(), qPrintable(name));
    QVERIFY(d.number()->isReadOnly() && d.date()->isReadOnly());

    // Every way of changing the lines is refused, without a box.
    QTableView *view = d.view();
    view->setCurrentIndex(d.lines()->index(0, 4));
    view->edit(d.lines()->index(0, 4));
    QCOMPARE(view->indexWidget(d.lines()->index(0, 4)), nullptr);
    // The model itself refuses the write, so the read-only state does not rest on the view alone.
    QVERIFY(!d.lines()->setData(d.lines()->index(0, 4), 9.0));
    // Neither merging into A nor adding N may change anything.
    d.receive(QStringLiteral("A"), QStringLiteral("Товар A"), 1, 10, QStringLiteral("a"));
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 1, QStringLiteral("n"));
    d.dialog()->pasteLines(QStringLiteral("A\t5\nN\t1"));
    d.click("delButton");
    // Still the single original line, quantity 2, with nothing marked modified.
    QCOMPARE(d.lineCount(), 1);
    QCOMPARE(d.cell(QStringLiteral("A"), 4).toDouble(), 2.0);
    QVERIFY(!d.dialog()->isModified());

    // Printing still works, and writes nothing.
    OpenRecorder opened;
    // Sends file URLs to the recorder so no application is started. It is unset right after the
    // click so the handler does not outlive this local object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    d.click("printButton");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opened.urls.size(), 1);
    QVERIFY(answers.seen().isEmpty());

    // Cleared after the warning: editable again, stored as not sent with the new quantity.
    answers.expectBox(kSentTitle, QMessageBox::Ok);
    d.sent()->click();
    QCOMPARE(answers.seen().size(), 1);
    QVERIFY(!d.dialog()->isReadOnly());
    for (const QString &name : locked)
        QVERIFY2(d.button(name.toLatin1().constData())->isEnabled(), qPrintable(name));
    QVERIFY(!d.number()->isReadOnly());
    // The quantity is editable again: 3 × 10 is stored as amount 30, together with status 0.
    QVERIFY(d.lines()->setData(d.lines()->index(0, 4), 3.0));
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    QCOMPARE(storedHeaders(f), QStringList({"4:2025-05-07:0"}));
    QCOMPARE(storedLines(f), QStringList({"4:A:3:10:30"}));
}

// Order 4 holds A, quantity 2 at price 100.
void tst_DocZakaz::sameCodeAddsToQuantityAtLinePrice()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 2, 100)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    // The same code arrives with another name, price 999 and sort text "zzz". Only the quantity is
    // used: 2 + 3 gives 5. The line keeps its own price, name and sort text, so the amount is 5 ×
    // 100 = 500.
    d.receive(QStringLiteral("A"), QStringLiteral("Другое имя"), 3, 999, QStringLiteral("zzz"));

    QCOMPARE(d.lineCount(), 1);
    QCOMPARE(d.cell(QStringLiteral("A"), 4).toDouble(), 5.0);
    QCOMPARE(d.cell(QStringLiteral("A"), 5).toDouble(), 100.0);
    QCOMPARE(d.cell(QStringLiteral("A"), 6).toDouble(), 500.0);
    QCOMPARE(d.cell(QStringLiteral("A"), 3).toString(), QStringLiteral("Товар A"));
    QCOMPARE(d.cell(QStringLiteral("A"), 7).toString(), QStringLiteral("a"));
    QCOMPARE(storedLines(f), QStringList({"4:A:2:100:200"})); // nothing written yet

    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    QCOMPARE(storedLines(f), QStringList({"4:A:5:100:500"}));
}

void tst_DocZakaz::newCodeAppendsLineWithNextId()
{
    // Line ids count over the whole table: the largest belongs to another order.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}, {9, QDate(2025, 5, 7), 0}},
                      {line(3, 4, QStringLiteral("A"), 1, 1), line(41, 9, QStringLiteral("Z"), 1, 1)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    // The largest id in the whole table is 41, in order 9, so X gets 42 and Y gets 43, not 4 and 5
    // counted within order 4. X's amount is 1.5 × 100 = 150, with no rounding.
    d.receive(QStringLiteral("X"), QStringLiteral("Товар X"), 1.5, 100, QStringLiteral("x-sort"));
    d.receive(QStringLiteral("Y"), QStringLiteral("Товар Y"), 1, 2, QStringLiteral("y-sort"));

    QCOMPARE(shownCodes(d), QStringList({"A", "X", "Y"}));
    QCOMPARE(d.cell(QStringLiteral("X"), 0).toInt(), 42);
    QCOMPARE(d.cell(QStringLiteral("Y"), 0).toInt(), 43);
    QCOMPARE(d.cell(QStringLiteral("X"), 1).toInt(), 4);
    QCOMPARE(d.cell(QStringLiteral("X"), 6).toDouble(), 150.0);
    QCOMPARE(d.cell(QStringLiteral("X"), 7).toString(), QStringLiteral("x-sort"));
    // The last model column flags lines added in this dialog.
    QCOMPARE(d.cell(QStringLiteral("X"), d.lines()->columnCount() - 1).toInt(), 1); // isnew

    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // All nine stored columns of the new line, in table order; the quantity 1.5 comes back
    // unrounded.
    QCOMPARE(f.query(QStringLiteral("SELECT id, parentid, tovar, naimen, kolvo, cena, summa, sortd, isnew "
                                    "FROM orders_t WHERE tovar = 'X'")),
             QList<QVariantList>({{42, 4, QStringLiteral("X"), QStringLiteral("Товар X"), 1.5, 100.0, 150.0,
                                   QStringLiteral("x-sort"), 1}}));
}

void tst_DocZakaz::amountIsQuantityTimesPrice_data()
{
    // Column 4 sets the quantity and column 5 the price. The line starts at quantity 1.5 and price
    // 100. Quantities 2, 0.5 and 2.5 give 200, 50 and 250. Price 10 gives 1.5 × 10 = 15.
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("amount");
    QTest::newRow("quantity 2") << 4 << 2.0 << 200.0;
    QTest::newRow("quantity 0.5 not rounded") << 4 << 0.5 << 50.0;
    QTest::newRow("quantity 2.5 not rounded") << 4 << 2.5 << 250.0;
    QTest::newRow("price 10 with quantity 1.5") << 5 << 10.0 << 15.0;
}

void tst_DocZakaz::amountIsQuantityTimesPrice()
{
    QFETCH(int, column);
    QFETCH(double, value);
    QFETCH(double, amount);
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1.5, 100)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    QVERIFY(d.lines()->setData(d.lines()->index(0, column), value));
    QCOMPARE(d.cell(QStringLiteral("A"), 6).toDouble(), amount);
    // Other columns change nothing.
    QVERIFY(d.lines()->setData(d.lines()->index(0, 3), QStringLiteral("Новое имя")));
    QCOMPARE(d.cell(QStringLiteral("A"), 6).toDouble(), amount);
}

void tst_DocZakaz::quantityInOpenEditorIsSaved()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 100)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    const QModelIndex quantity = d.lines()->index(0, 4);
    d.view()->setCurrentIndex(quantity);
    d.view()->edit(quantity);
    auto *editor = qobject_cast<QDoubleSpinBox *>(d.view()->indexWidget(quantity));
    QVERIFY(editor);
    // The quantity editor's lower limit is 0.
    QCOMPARE(editor->minimum(), 0.0); // no negative quantities
    // The value stays in the open editor; nothing has been written to the model yet.
    editor->setValue(7);
    d.click("okButton"); // the button takes no focus: the editor is still open here
    QTRY_VERIFY(!d.dialog());
    // 7 × 100 = 700 proves the open editor's value was committed before the save.
    QCOMPARE(storedLines(f), QStringList({"4:A:7:100:700"}));
}

void tst_DocZakaz::deletingWritesPendingLines_data()
{
    // Order 4 has A (id 1) and B (id 2); order 9 has Z (id 3). N is added unsaved and gets id 4,
    // which is why it is stored last. Answering Yes removes A. Either way, deleting first writes
    // the pending N with amount 2 × 3 = 6.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringList({"4:B:1:20:20", "9:Z:1:1:1", "4:N:2:3:6"});
    QTest::newRow("No") << int(QMessageBox::No)
                        << QStringList({"4:A:1:10:10", "4:B:1:20:20", "9:Z:1:1:1", "4:N:2:3:6"});
}

void tst_DocZakaz::deletingWritesPendingLines()
{
    QFETCH(int, answer);
    QFETCH(QStringList, stored);
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}, {9, QDate(2025, 5, 7), 0}},
                      {line(1, 4, QStringLiteral("A"), 1, 10), line(2, 4, QStringLiteral("B"), 1, 20),
                       line(3, 9, QStringLiteral("Z"), 1, 1)});
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Вопрос"), answer);
    OrderDialogDriver d(4);
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 2, 3, QStringLiteral("n"));
    // Any column of A's row will do; column 3 is just a visible one.
    d.view()->setCurrentIndex(d.lines()->index(d.rowOf(QStringLiteral("A")), 3));
    d.click("delButton");

    QCOMPARE(answers.titles(), QStringList({"Вопрос"}));
    QCOMPARE(answers.seen().first().text,
             QStringLiteral("Вы действительно хотите удалить строку?\nДанное действие отменить будет невозможно!"));
    QCOMPARE(storedLines(f), stored);
    QVERIFY(d.isOpen());
    // Order 9's Z is never shown. Yes leaves B and N (3 − 1 = 2). No leaves A, B and N (4 − 1 =
    // 3).
    QCOMPARE(d.lineCount(), stored.size() - 1);
    QCOMPARE(storedHeaders(f), QStringList({"4:2025-05-07:0", "9:2025-05-07:0"}));
}

void tst_DocZakaz::deletingWithoutCurrentLineDoesNothing()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 2, 3, QStringLiteral("n"));
    // With no current row, the delete button must neither ask nor write. Even the unsaved N stays
    // unstored.
    d.view()->setCurrentIndex(QModelIndex());
    d.click("delButton");
    QTest::qWait(100);
    QVERIFY(answers.seen().isEmpty());
    QCOMPARE(storedLines(f), QStringList({"4:A:1:10:10"}));
    QCOMPARE(d.lineCount(), 2);
}

void tst_DocZakaz::deletingInNewOrderStoresNothing()
{
    OrdersDbFixture f;
    ModalAnswerer answers;
    // The first deletion is answered Yes and removes A. The second, again on row 0, is answered
    // No, so B remains.
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::No);
    OrderDialogDriver d(-1);
    d.receive(QStringLiteral("A"), QStringLiteral("Товар A"), 1, 10, QStringLiteral("a"));
    d.receive(QStringLiteral("B"), QStringLiteral("Товар B"), 1, 20, QStringLiteral("b"));
    d.view()->setCurrentIndex(d.lines()->index(0, 3));
    d.click("delButton");
    d.view()->setCurrentIndex(d.lines()->index(0, 3));
    d.click("delButton");
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(shownCodes(d), QStringList({"B"}));
    QVERIFY(storedLines(f).isEmpty()); // no line without its header
    QVERIFY(storedHeaders(f).isEmpty());

    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // The first order in an empty table is numbered 1. It is stored with today's date in ISO form
    // and status 0.
    QCOMPARE(storedHeaders(f), QStringList({QStringLiteral("1:%1:0").arg(QDate::currentDate().toString(Qt::ISODate))}));
    QCOMPARE(storedLines(f), QStringList({"1:B:1:20:20"}));
}

void tst_DocZakaz::sortSavesAndOrdersBySortText()
{
    // Only order 4 exists, so the new order is numbered 5.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    ModalAnswerer answers;
    OrderDialogDriver d(-1);
    d.receive(QStringLiteral("C"), QStringLiteral("Я"), 1, 1, QStringLiteral("b"));
    d.receive(QStringLiteral("A"), QStringLiteral("Б"), 1, 1, QStringLiteral("c"));
    d.receive(QStringLiteral("B"), QStringLiteral("А"), 1, 1, QStringLiteral("a"));
    // The sort button saves the order and keeps the dialog open. Lines are stored in the order
    // they were received (C, A, B by id) but shown by sort text: "a", "b", "c" give B, C, A.
    d.click("toolButton");

    QVERIFY(d.isOpen());
    QVERIFY(answers.seen().isEmpty());
    // The lines of the new order stay in view, in the order of their sort texts.
    QCOMPARE(shownCodes(d), QStringList({"B", "C", "A"}));
    // Order 4 and the newly stored order 5.
    QCOMPARE(storedHeaders(f).size(), 2);
    QCOMPARE(storedLines(f), QStringList({"5:C:1:1:1", "5:A:1:1:1", "5:B:1:1:1"}));

    // A later write (a deletion answered No) keeps the list as the partner sees it: the list is
    // not read again, and a line added since stays last until the next sort.
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::No);
    // D's sort text "0" would put it first, yet it stays last until the next sort.
    d.receive(QStringLiteral("D"), QStringLiteral("Ж"), 1, 1, QStringLiteral("0"));
    d.view()->setCurrentIndex(d.lines()->index(0, 3));
    // Row 0 is B here; the No answer keeps it, but the deletion still writes the pending D.
    d.click("delButton");
    QCOMPARE(shownCodes(d), QStringList({"B", "C", "A", "D"}));
    d.click("toolButton");
    // The second sort puts D first, since "0" orders before "a".
    QCOMPARE(shownCodes(d), QStringList({"D", "B", "C", "A"}));
}

void tst_DocZakaz::numberFieldHoldsEveryOrderId()
{
    OrdersDbFixture f;
    ModalAnswerer answers;
    OrderDialogDriver d(-1);
    // The number field spans every positive int. Saving at the very top of that range must store
    // it unchanged.
    QCOMPARE(d.number()->minimum(), 1);
    QCOMPARE(d.number()->maximum(), std::numeric_limits<int>::max());
    d.number()->setValue(std::numeric_limits<int>::max());
    d.receive(QStringLiteral("A"), QStringLiteral("Товар A"), 1, 10, QStringLiteral("a"));
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // 2147483647 is the largest int, stored as it was typed.
    QCOMPARE(f.query(QStringLiteral("SELECT id FROM orders_h")), QList<QVariantList>({{2147483647}}));
    QCOMPARE(storedLines(f), QStringList({"2147483647:A:1:10:10"}));
}

void tst_DocZakaz::takenNumberIsRefused_data()
{
    QTest::addColumn<int>("opened");
    // Both a new order and stored order 5 try to take order 6's number.
    QTest::newRow("new order") << -1;
    QTest::newRow("stored order") << 5;
}

void tst_DocZakaz::takenNumberIsRefused()
{
    QFETCH(int, opened);
    OrdersDbFixture f({{5, QDate(2025, 5, 7), 0}, {6, QDate(2025, 5, 8), 0}},
                      {line(1, 5, QStringLiteral("A"), 1, 10), line(2, 6, QStringLiteral("B"), 1, 20)});
    const QStringList headers = storedHeaders(f), lines = storedLines(f);
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Номер занят"), QMessageBox::Ok);
    OrderDialogDriver d(opened);
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 1, QStringLiteral("n"));
    d.number()->setValue(6);
    d.click("okButton");

    QCOMPARE(answers.titles(), QStringList({"Номер занят"}));
    // The refusal names the number that is taken.
    QVERIFY(answers.seen().first().text.contains(QStringLiteral("№6")));
    QVERIFY(d.isOpen());
    QCOMPARE(storedHeaders(f), headers);
    QCOMPARE(storedLines(f), lines);
    // Nothing was written, but N and the new number stay in the dialog for another try.
    QVERIFY(d.rowOf(QStringLiteral("N")) >= 0); // the changes stay in the dialog
}

void tst_DocZakaz::renumberingMovesLines()
{
    // Order 5 holds A (id 1) and C (id 3); B (id 2) belongs to order 6.
    OrdersDbFixture f({{5, QDate(2025, 5, 7), 0}, {6, QDate(2025, 5, 8), 0}},
                      {line(1, 5, QStringLiteral("A"), 1, 10), line(2, 6, QStringLiteral("B"), 1, 20),
                       line(3, 5, QStringLiteral("C"), 2, 30)});
    ModalAnswerer answers;
    OrderDialogDriver d(5);
    d.number()->setValue(900);
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 1, QStringLiteral("n"));
    // Saving under 900 replaces header 5 with 900 and keeps its date. A, C and the new N (id 4)
    // move with it; order 6 and its B stay untouched.
    d.click("toolButton");
    QVERIFY(d.isOpen());
    QCOMPARE(shownCodes(d).size(), 3);
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Редактирование заказа №900 от 07.05.2025"));
    QCOMPARE(storedHeaders(f), QStringList({"6:2025-05-08:0", "900:2025-05-07:0"}));
    QCOMPARE(storedLines(f), QStringList({"900:A:1:10:10", "6:B:1:20:20", "900:C:2:30:60", "900:N:1:1:1"}));

    // Once more, from the new number.
    d.number()->setValue(901);
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    QCOMPARE(storedHeaders(f), QStringList({"6:2025-05-08:0", "901:2025-05-07:0"}));
    QCOMPARE(storedLines(f), QStringList({"901:A:1:10:10", "6:B:1:20:20", "901:C:2:30:60", "901:N:1:1:1"}));
}

void tst_DocZakaz::failedSaveWarnsAndKeepsChanges()
{
    OrdersDbFixture f;
    // A trigger makes the database abort any insert of code 'BAD', so the save fails partway
    // through the lines.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON orders_t WHEN NEW.tovar = 'BAD' "
                                  "BEGIN SELECT RAISE(ABORT, 'line refused'); END")));
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Ошибка сохранения"), QMessageBox::Ok);
    OrderDialogDriver d(-1);
    d.receive(QStringLiteral("A"), QStringLiteral("Товар A"), 1, 10, QStringLiteral("a"));
    d.receive(QStringLiteral("BAD"), QStringLiteral("Товар BAD"), 1, 20, QStringLiteral("b"));
    d.click("okButton");

    QCOMPARE(answers.titles(), QStringList({"Ошибка сохранения"}));
    // The box text must include the database's refusal; the assertion prints the text if it does
    // not.
    QVERIFY2(answers.seen().first().text.contains(QStringLiteral("отклонила запись")),
             qPrintable(answers.seen().first().text));
    QVERIFY(d.isOpen());
    QCOMPARE(shownCodes(d), QStringList({"A", "BAD"}));
    QVERIFY(storedHeaders(f).isEmpty());
    // A's insert comes before BAD's and is still absent, as is the header. The header and the
    // lines are stored together or not at all.
    QVERIFY(storedLines(f).isEmpty());

    // Once the cause is gone the same changes are saved.
    QVERIFY(f.exec(QStringLiteral("DROP TRIGGER refuse")));
    // Dropping the trigger lets the same unchanged lines go in under number 1.
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    QCOMPARE(storedHeaders(f).size(), 1);
    QCOMPARE(storedLines(f), QStringList({"1:A:1:10:10", "1:BAD:1:20:20"}));
}

void tst_DocZakaz::failedDeletionWriteKeepsTheRemoval()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}},
                      {line(1, 4, QStringLiteral("A"), 1, 10), line(2, 4, QStringLiteral("B"), 1, 20)});
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON orders_t WHEN NEW.tovar = 'BAD' "
                                  "BEGIN SELECT RAISE(ABORT, 'line refused'); END")));
    ModalAnswerer answers;
    // The answers come in order: the deletion question, then the error raised when the write that
    // follows the deletion hits the trigger.
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    answers.expectBox(QStringLiteral("Ошибка сохранения"), QMessageBox::Ok);
    OrderDialogDriver d(4);
    d.receive(QStringLiteral("BAD"), QStringLiteral("Товар BAD"), 1, 5, QStringLiteral("bad"));
    d.view()->setCurrentIndex(d.lines()->index(d.rowOf(QStringLiteral("A")), 3));
    d.click("delButton");

    QCOMPARE(answers.titles(), QStringList({"Вопрос", "Ошибка сохранения"}));
    // The failed write leaves A and B stored and BAD absent.
    QCOMPARE(storedLines(f), QStringList({"4:A:1:10:10", "4:B:1:20:20"})); // nothing half-written
    // The view already shows A as removed.
    QCOMPARE(shownCodes(d), QStringList({"B", "BAD"}));

    // The removal is still pending and reaches the file with the next save.
    QVERIFY(f.exec(QStringLiteral("DROP TRIGGER refuse")));
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // The next save deletes A and inserts BAD with amount 1 × 5 = 5.
    QCOMPARE(storedLines(f), QStringList({"4:B:1:20:20", "4:BAD:1:5:5"}));
}

void tst_DocZakaz::largeOrderIsSavedWhole()
{
    // More lines than the model reads at once.
    QList<OrderRow> lines;
    // Codes P0001 to P0700 are zero-padded, so they sort the same as text and as numbers.
    for (int i = 1; i <= 700; ++i)
        lines << line(i, 4, QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), 1, 1);
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    QVERIFY(f.addLines(lines));
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    OrderDialogDriver d(4);
    QCOMPARE(d.lineCount(), 700);
    // Finding P0700, the last line read, proves all 700 were loaded. Its quantity becomes 2 while
    // the line count stays 700.
    d.receive(QStringLiteral("P0700"), QString(), 1, 1, QString()); // the last line is found and merged
    QCOMPARE(d.lineCount(), 700);
    d.view()->setCurrentIndex(d.lines()->index(0, 3));
    d.click("delButton");
    // Deleting P0001 writes at once: 699 lines, and quantities 698 × 1 + 2 = 700.
    QCOMPARE(f.query(QStringLiteral("SELECT COUNT(*), SUM(kolvo) FROM orders_t")), QList<QVariantList>({{699, 700.0}}));
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // Saving afterwards changes nothing further.
    QCOMPARE(f.query(QStringLiteral("SELECT COUNT(*), SUM(kolvo) FROM orders_t")), QList<QVariantList>({{699, 700.0}}));
}

void tst_DocZakaz::printFailureWarnsAndOpensNothing()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    // A folder where the workbook should go: no writer can put the file there.
    QVERIFY(QDir(AppDir::tmpDir()).mkpath(QStringLiteral("zakaz.xlsx")));
    OpenRecorder opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Ошибка печати"), QMessageBox::Ok);
    OrderDialogDriver d(4);
    d.click("printButton");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(answers.titles(), QStringList({"Ошибка печати"}));
    // The error text includes a "Причина: " part with the reason.
    QVERIFY(answers.seen().first().text.contains(QStringLiteral("Причина: ")));
    QVERIFY(opened.urls.isEmpty());
    QVERIFY(d.isOpen());
    // A failed print leaves the orders untouched and the dialog open.
    QCOMPARE(storedLines(f), QStringList({"4:A:1:10:10"}));
}

void tst_DocZakaz::printOpensWrittenWorkbook()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    OpenRecorder opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 1, QStringLiteral("n"));
    d.click("printButton");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QVERIFY(answers.seen().isEmpty());
    // The path is built by plain concatenation, so the comparison holds only if tmpDir() ends in a
    // separator.
    const QString path = AppDir::tmpDir() + QStringLiteral("zakaz.xlsx");
    QCOMPARE(opened.urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
    // A non-empty file exists where the opened URL points.
    QVERIFY(QFileInfo(path).size() > 0);
    // N was added but not saved, and printing does not store it.
    QCOMPARE(storedLines(f), QStringList({"4:A:1:10:10"})); // printing writes nothing to the orders
}

void tst_DocZakaz::pickerDeliversProducts()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    // Guards against emitting twice when the timer fires again before the picker has closed.
    bool picked = false;
    QTimer poll;
    poll.setInterval(20);
    // The picker is opened modally, so the click does not return until it closes; only a timer can
    // act meanwhile. It finds the picker as the active modal widget.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *picker = qobject_cast<sp_tovar *>(QApplication::activeModalWidget());
        if (!picker || picked)
            return;
        picked = true;
        // A merges into the existing line, 1 + 2 = 3. K is new, 3 × 7 = 21.
        emit picker->sendData(QStringLiteral("A"), QStringLiteral("Товар A"), 2, 10, QStringLiteral("a"));
        emit picker->sendData(QStringLiteral("K"), QStringLiteral("Товар K"), 3, 7, QStringLiteral("k"));
        picker->close();
    });
    poll.start();
    d.click("selectButton");
    QVERIFY(picked);
    QCOMPARE(d.cell(QStringLiteral("A"), 4).toDouble(), 3.0);
    QCOMPARE(d.cell(QStringLiteral("K"), 6).toDouble(), 21.0);
    QTRY_VERIFY(d.dialog()->findChildren<sp_tovar *>().isEmpty()); // the picker deletes itself
}

void tst_DocZakaz::missingOrderOffersOnlyClosing()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(1, 4, QStringLiteral("A"), 1, 10)});
    ModalAnswerer answers;
    // No header 42 exists, so the dialog reports the order as not found.
    OrderDialogDriver d(42);
    QVERIFY(!d.dialog()->orderFound());
    QCOMPARE(d.lineCount(), 0);
    // Every control but closing is disabled, including the number field.
    for (const char *name :
         {"selectButton", "delButton", "toolButton", "printButton", "okButton", "pasteButton", "importButton"})
        QVERIFY2(!d.button(name)->isEnabled(), name);
    QVERIFY(!d.number()->isEnabled());
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 1, QStringLiteral("n"));
    // A received product is ignored.
    QCOMPARE(d.lineCount(), 0);
    d.click("closeButton");
    QTRY_VERIFY(!d.dialog());
    // Closing writes nothing and asks nothing.
    QCOMPARE(storedHeaders(f), QStringList({"4:2025-05-07:0"}));
    QCOMPARE(storedLines(f), QStringList({"4:A:1:10:10"}));
}

void tst_DocZakaz::totalAndTitleFollowTheLines()
{
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}},
                      {line(1, 4, QStringLiteral("A"), 2, 9260.88), line(2, 4, QStringLiteral("B"), 1, 0.15)});
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    OrderDialogDriver d(4);
    auto *total = d.dialog()->findChild<QLabel *>(QStringLiteral("total_label"));
    QVERIFY(total);
    const QString title = QStringLiteral("Редактирование заказа №4 от 07.05.2025");
    // Builds the label's expected text. Plain spaces in the amount are replaced with U+00A0
    // because the Russian locale groups thousands with a non-breaking space.
    auto shown = [](const char *count, const char *amount) {
        return QStringLiteral("Итого: %1 на сумму %2 руб.")
            .arg(QString::fromUtf8(count))
            .arg(QString::fromUtf8(amount).replace(QLatin1Char(' '), QChar(0xA0))); // the Russian group separator
    };
    QCOMPARE(total->text(), shown("2 позиции", "18 521,91"));
    QCOMPARE(d.dialog()->windowTitle(), title);
    // Vertical headers show line numbers from 1, so row index 1 reads 2.
    QCOMPARE(d.lines()->headerData(1, Qt::Vertical).toInt(), 2); // line numbers, no marks

    // B at quantity 3 is 0.45, so the total is 18521.76 + 0.45 = 18522.21, and the title gains "
    // *".
    QVERIFY(d.lines()->setData(d.lines()->index(d.rowOf(QStringLiteral("B")), 4), 3.0));
    QCOMPARE(total->text(), shown("2 позиции", "18 522,21"));
    QCOMPARE(d.dialog()->windowTitle(), title + QStringLiteral(" *"));
    // N adds 100, giving 18622.21 over three lines.
    d.receive(QStringLiteral("N"), QStringLiteral("Товар N"), 1, 100, QStringLiteral("n"));
    QCOMPARE(total->text(), shown("3 позиции", "18 622,21"));
    QCOMPARE(d.lines()->headerData(2, Qt::Vertical).toInt(), 3);

    // Deleting writes the lines: nothing is left unsaved.
    d.view()->setCurrentIndex(d.lines()->index(d.rowOf(QStringLiteral("A")), 3));
    // Deleting A also writes the pending changes. The total is 0.45 + 100 = 100.45 and the title
    // loses its mark.
    d.click("delButton");
    QCOMPARE(total->text(), shown("2 позиции", "100,45"));
    QCOMPARE(d.dialog()->windowTitle(), title);

    d.date()->setDate(QDate(2025, 5, 9));
    QVERIFY(d.dialog()->windowTitle().endsWith(QStringLiteral(" *")));
    // The sort button saves the new date, and the title follows it.
    d.click("toolButton");
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Редактирование заказа №4 от 09.05.2025"));

    // The count is declined as Russian wants it.
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    d.view()->setCurrentIndex(d.lines()->index(d.rowOf(QStringLiteral("B")), 3));
    d.click("delButton");
    // "1 позиция", "2 позиции" and "11 позиций" show the three count forms the label must choose
    // between.
    QCOMPARE(total->text(), shown("1 позиция", "100,00"));
    for (int i = 0; i < 10; ++i)
        d.receive(QStringLiteral("M%1").arg(i), QStringLiteral("Товар M"), 1, 1, QStringLiteral("m"));
    QCOMPARE(total->text(), shown("11 позиций", "110,00"));
    QVERIFY(answers.unexpected().isEmpty());
}

void tst_DocZakaz::rowsAreAsTallAsTheirTexts()
{
    const QString longName = QStringLiteral("Очень длинное наименование товара, которое не помещается в одну строку "
                                            "таблицы заказа и переносится на несколько строк подряд, слово за словом, "
                                            "даже в широком окне: колодки тормозные передние с датчиком износа и "
                                            "комплектом крепежа для легковых автомобилей");
    // Rows are one plain line, a long wrapping name, a name with an explicit newline, a long code,
    // then short lines up to 1499, and a last row with the long name again.
    QList<OrderRow> lines{
        line(1, 4, QStringLiteral("A"), 1, 1),
        {2, 4, QStringLiteral("B"), longName, 1, 1, 1, QStringLiteral("b")},
        {3, 4, QStringLiteral("C"), QStringLiteral("Две\nстроки"), 1, 1, 1, QStringLiteral("c")},
        {4, 4, QStringLiteral("КОД-ДЛИННЫЙ-1234567890"), QStringLiteral("Код длинный"), 1, 1, 1, QStringLiteral("d")}};
    for (int i = 5; i < 1500; ++i)
        lines << line(i, 4, QStringLiteral("P%1").arg(i), 1, 1);
    lines << OrderRow{1500, 4, QStringLiteral("Z"), longName, 1, 1, 1, QStringLiteral("z")};
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}});
    QVERIFY(f.addLines(lines));
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    QTableView *view = d.view();
    const int last = d.lines()->rowCount() - 1;

    // Every row as tall as a header that measures every row on every change would make it.
    auto sameLookAsResizingToContents = [&] {
        QVector<int> shown;
        for (int row = 0; row <= last; ++row)
            shown << view->rowHeight(row);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        int differ = 0, first = -1;
        for (int row = 0; row <= last; ++row)
            if (view->rowHeight(row) != shown.at(row) && differ++ == 0)
                first = row;
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 rows differ, first row %2: %3 instead of %4")
                                             .arg(differ)
                                             .arg(first)
                                             .arg(first < 0 ? 0 : shown.at(first))
                                             .arg(first < 0 ? 0 : view->rowHeight(first))));
    };
    // The rows further down are measured a portion at a time after the first paint.
    QTRY_VERIFY(view->rowHeight(last) == view->rowHeight(1) && view->rowHeight(1) > view->rowHeight(0));
    sameLookAsResizingToContents();
    // The long name wraps to more lines than the two-line name, and the two-line name and the long
    // code both make rows taller than a plain one.
    QVERIFY(view->rowHeight(1) > view->rowHeight(2));
    QVERIFY(view->rowHeight(2) > view->rowHeight(0));
    QVERIFY(view->rowHeight(3) > view->rowHeight(0));

    // A wider window wraps the long names into fewer lines, a narrower one into more again.
    const int before = view->rowHeight(1);
    const QSize size = d.dialog()->size();
    // 400 pixels wider must shorten the long-name rows, the last one included.
    d.dialog()->resize(size.width() + 400, size.height());
    QTRY_VERIFY(view->rowHeight(1) < before && view->rowHeight(last) == view->rowHeight(1));
    sameLookAsResizingToContents();
    d.dialog()->resize(size);
    // Back at the original size, both long-name rows return to the height they had before.
    QTRY_VERIFY(view->rowHeight(1) == before && view->rowHeight(last) == before);

    // An added line is measured as it comes.
    d.receive(QStringLiteral("NEW"), longName, 1, 1, QStringLiteral("new"));
    // A plain QCOMPARE: the added row must have its height as soon as it is received, without
    // waiting.
    QCOMPARE(view->rowHeight(last + 1), view->rowHeight(1));
}

void tst_DocZakaz::productsAddedTogetherMergeAsOneByOne()
{
    // A has id 7, so new lines get 8 and then 9.
    OrdersDbFixture f({{4, QDate(2025, 5, 7), 0}}, {line(7, 4, QStringLiteral("A"), 2, 100)});
    ModalAnswerer answers;
    OrderDialogDriver d(4);
    // A merges as 2 + 3 = 5 at its own price 100, giving 500. N comes twice: the first adds a
    // line, the second merges into it, 1 + 2 = 3 at the first price 10, giving 30. Its price 11
    // and sort text "n2" are ignored.
    d.dialog()->addProducts({{QStringLiteral("A"), QStringLiteral("Другое"), 3, 999, QStringLiteral("zz")},
                             {QStringLiteral("N"), QStringLiteral("Товар N"), 1, 10, QStringLiteral("n")},
                             {QStringLiteral("M"), QStringLiteral("Товар M"), 1.5, 100, QStringLiteral("m")},
                             {QStringLiteral("N"), QStringLiteral("Товар N"), 2, 11, QStringLiteral("n2")}});
    QCOMPARE(shownCodes(d), QStringList({"A", "N", "M"}));
    QCOMPARE(d.cell(QStringLiteral("A"), 6).toDouble(), 500.0);
    QCOMPARE(d.cell(QStringLiteral("N"), 4).toDouble(), 3.0);
    QCOMPARE(d.cell(QStringLiteral("N"), 6).toDouble(), 30.0); // at the line's first price
    QCOMPARE(d.cell(QStringLiteral("N"), 0).toInt(), 8);
    QCOMPARE(d.cell(QStringLiteral("M"), 0).toInt(), 9);
    // save() returns true, writes without asking, and keeps the dialog open.
    QVERIFY(d.dialog()->save());
    // Stored in id order A, N, M; M's quantity 1.5 appears unrounded.
    QCOMPARE(storedLines(f), QStringList({"4:A:5:100:500", "4:N:3:10:30", "4:M:1.5:100:150"}));
    QVERIFY(answers.seen().isEmpty());
}

void tst_DocZakaz::renumberedOrderLineDeletionLeavesOtherOrdersAlone()
{
    OrdersDbFixture f({{5, QDate(2025, 5, 7), 0}, {6, QDate(2025, 5, 8), 0}},
                      {line(1, 5, QStringLiteral("A"), 1, 10), line(2, 6, QStringLiteral("B"), 1, 20),
                       line(3, 5, QStringLiteral("C"), 2, 30)});
    ModalAnswerer answers;
    answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
    OrderDialogDriver d(5);
    d.number()->setValue(900);
    // Saving under 900 frees number 5.
    d.click("toolButton");
    QCOMPARE(storedHeaders(f), QStringList({"6:2025-05-08:0", "900:2025-05-07:0"}));
    // Another order takes the freed number meanwhile.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO orders_h VALUES (5, '2025-06-01', 0)")));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO orders_t VALUES (50, 5, 'X', 'Товар X', 1, 1, 1, 'x', 0)")));

    d.view()->setCurrentIndex(d.lines()->index(d.rowOf(QStringLiteral("A")), 3));
    d.click("delButton");
    QCOMPARE(answers.titles(), QStringList({"Вопрос"}));
    // Only A's row goes. X under the reused number 5 survives, and order 6's B with it.
    QCOMPARE(storedLines(f), QStringList({"6:B:1:20:20", "900:C:2:30:60", "5:X:1:1:1"}));
    d.click("okButton");
    QTRY_VERIFY(!d.dialog());
    // The final save leaves the other orders as they were.
    QCOMPARE(storedLines(f), QStringList({"6:B:1:20:20", "900:C:2:30:60", "5:X:1:1:1"}));
}

// The longer button texts («Вставить из буфера», «Загрузить из файла…») were clipped at the
// dialog's first size: every button is at least as wide as its text.
void tst_DocZakaz::buttonsShowTheirWholeText()
{
    // An empty table, so the dialog opens a new order numbered 1.
    OrdersDbFixture f({}, {});
    ModalAnswerer answers;
    OrderDialogDriver d(-1);
    // Waits until the dialog is shown, so the layout has given the buttons their real widths.
    QVERIFY(QTest::qWaitForWindowExposed(d.dialog()));
    const QList<QToolButton *> buttons = d.dialog()->findChildren<QToolButton *>();
    // The number of tool buttons is a lower bound; an empty result would otherwise pass the loop
    // trivially.
    QVERIFY(buttons.size() >= 8);
    for (QToolButton *b : buttons) {
        // Hidden buttons and buttons with no text have nothing to measure.
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        // Pixel width of the text in the button's own font. Padding and icons are not counted, so
        // this is only a lower bound.
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
        QVERIFY2(b->width() >= textWidth, qPrintable(b->text()));
    }
}

// QTEST_MAIN creates the application object and runs every private slot. The .moc include is
// needed because this file declares its own Q_OBJECT classes.
QTEST_MAIN(tst_DocZakaz)
#include "tst_doc_zakaz.moc"
