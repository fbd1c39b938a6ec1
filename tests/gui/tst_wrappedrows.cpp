// Rows as tall as their wrapped texts (widgets/wrappedrows): the heights are those the view's own
// measure gives, measured where rows are shown or changed.
#include "widgets/wrappedrows.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemDelegate>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// Repeated four times, so a row holding it wraps to more than two lines at the widths these tests
// use, as their tall > 2 * lineHeight checks require.
const QString kLong = QStringLiteral("Колодки тормозные передние с датчиком износа ").repeated(4);

// The height resizeRowToContents gives a row.
int ownMeasure(QTableView &view, int row)
{
    // Open adds no members; it only brings the protected sizeHintForRow into reach for the cast
    // below.
    struct Open : QTableView
    {
        using QTableView::sizeHintForRow;
    };
    // The larger of the cells' hint and the header section's hint, so an empty or one-line row
    // still gets the header's own height.
    return qMax(static_cast<Open &>(view).sizeHintForRow(row), view.verticalHeader()->sectionSizeHint(row));
}

} // namespace

class TestWrappedRows : public QObject
{
    Q_OBJECT

private slots:
    void heightsAreTheViewsOwn_data();
    void heightsAreTheViewsOwn();
    void onScreenMeasuresWhatComesIntoView();
    void everyRowFollowsEdits();
};

// Each case sets the code and name of row 1 only, while rows 0 and 2 keep one-line "X" and "Y" as
// references; with ElideNone, the 300-character word cannot be broken or shortened, and the last
// two cases repeat checks with QItemDelegate.
void TestWrappedRows::heightsAreTheViewsOwn_data()
{
    QTest::addColumn<bool>("itemDelegate"); // QItemDelegate (the order's lines) or the styled one (the picker)
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("one line") << false << "A-1"
                              << "Болт";
    QTest::newRow("long name") << false << "A-1" << kLong;
    QTest::newRow("line breaks") << false << "A-1"
                                 << "первая\nвторая\n\nчетвёртая";
    QTest::newRow("long code") << false << kLong << "Болт";
    QTest::newRow("one word wider than the column") << false << "A-1" << QString(300, QLatin1Char('W'));
    QTest::newRow("empty") << false << ""
                           << "";
    QTest::newRow("item delegate, long name") << true << "A-1" << kLong;
    QTest::newRow("item delegate, line breaks") << true << "A\nB"
                                                << "первая\nвторая";
}

// With the header Fixed the view resizes no row by itself, so any height other than the default
// comes from WrappedRows, and every row, the one-line ones included, must equal the view's own
// measure once measuring ends.
void TestWrappedRows::heightsAreTheViewsOwn()
{
    QFETCH(bool, itemDelegate);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QStandardItemModel model(3, 3);
    for (int row = 0; row < 3; ++row) {
        model.setData(model.index(row, 0), row == 1 ? code : QStringLiteral("X"));
        model.setData(model.index(row, 1), row == 1 ? name : QStringLiteral("Y"));
        model.setData(model.index(row, 2), 12.5);
    }
    QItemDelegate plain; // outlives the view
    QTableView view;
    view.resize(600, 400);
    view.setWordWrap(true);
    view.setTextElideMode(Qt::ElideNone);
    if (itemDelegate)
        view.setItemDelegate(&plain);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Column 2 holds a number and is not measured; the widths are set after WrappedRows is
    // attached, so the final heights must follow 90 and 250 px, not the default widths.
    auto *rows = new WrappedRows(&view, &model, {0, 1}, WrappedRows::Scope::EveryRow);
    view.setColumnWidth(0, 90);
    view.setColumnWidth(1, 250);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!rows->isMeasuring());
    for (int row = 0; row < 3; ++row)
        QCOMPARE(view.rowHeight(row), ownMeasure(view, row));
    // Row 0 holds only "X" and "Y", so its measured height is the one-line height lineHeight
    // reports.
    QCOMPARE(view.rowHeight(0), rows->lineHeight());
    delete rows;
}

// OnScreen scope measures only rows that enter the viewport: of 2000 equal long rows, row 0 is
// measured at once and row 1999 keeps the one-line height until it is scrolled into view.
void TestWrappedRows::onScreenMeasuresWhatComesIntoView()
{
    QStandardItemModel model(2000, 1);
    for (int row = 0; row < model.rowCount(); ++row)
        model.setData(model.index(row, 0), kLong);
    QTableView view;
    view.resize(400, 300);
    view.setWordWrap(true);
    auto *rows = new WrappedRows(&view, &model, {0}, WrappedRows::Scope::OnScreen);
    view.horizontalHeader()->setStretchLastSection(true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!rows->isMeasuring());
    const int tall = ownMeasure(view, 0);
    QVERIFY(tall > 2 * rows->lineHeight());
    QCOMPARE(view.rowHeight(0), tall);
    QCOMPARE(view.rowHeight(1999), rows->lineHeight()); // never shown: never measured

    view.scrollToBottom();
    QTRY_COMPARE(view.rowHeight(1999), tall);
    // The rows in view at the bottom are all measured, whatever the scrolling moved.
    for (int row = view.rowAt(0); row >= 0 && row < 2000 && view.rowViewportPosition(row) < view.viewport()->height();
         ++row)
        QCOMPARE(view.rowHeight(row), tall);

    // Rows inserted in view and a narrower column are measured too.
    model.insertRow(1999);
    // Inserting at 1999 pushes the old last long row to 2000, so the short text lands in view
    // after the scroll.
    model.setData(model.index(1999, 0), QStringLiteral("коротко"));
    view.scrollToBottom();
    QTRY_COMPARE(view.rowHeight(1999), rows->lineHeight());
    // Narrowing the view narrows the stretched last section, so the long text in row 2000 needs
    // more lines and its row must grow.
    const int before = view.rowHeight(2000);
    view.resize(250, 300);
    QTRY_VERIFY(view.rowHeight(2000) > before);
    delete rows;
}

// EveryRow measures all 500 rows, those never shown included; odd rows hold the long text, even
// rows the short one.
void TestWrappedRows::everyRowFollowsEdits()
{
    QStandardItemModel model(500, 1);
    for (int row = 0; row < model.rowCount(); ++row)
        model.setData(model.index(row, 0), row % 2 ? kLong : QStringLiteral("коротко"));
    QTableView view;
    view.resize(400, 300);
    view.setWordWrap(true);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    auto *rows = new WrappedRows(&view, &model, {0}, WrappedRows::Scope::EveryRow);
    view.setColumnWidth(0, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!rows->isMeasuring());
    // Row 1 is the first long row and gives the reference height.
    const int tall = view.rowHeight(1);
    QVERIFY(tall > 2 * rows->lineHeight());
    QCOMPARE(view.rowHeight(499), tall); // out of view, measured all the same

    // A changed text and an added row are measured at once; a removal shifts the heights with the rows.
    model.setData(model.index(499, 0), QStringLiteral("коротко"));
    // Checked without QTRY: the new height must already be set when setData returns.
    QCOMPARE(view.rowHeight(499), rows->lineHeight());
    model.appendRow(new QStandardItem(kLong));
    QCOMPARE(view.rowHeight(500), tall);
    // Row 0 was short, so the old row 1 (long) becomes row 0 and the old row 2 (short) becomes row
    // 1, each keeping its height.
    model.removeRow(0);
    QCOMPARE(view.rowHeight(0), tall);
    QCOMPARE(view.rowHeight(1), rows->lineHeight());
    delete rows;
}

QTEST_MAIN(TestWrappedRows)
#include "tst_wrappedrows.moc"
