// The order form workbook, read back through openpyxl, and the small writer under it.
#include "support/fixtures.h"
#include "support/xlsxdump.h"

#include "data/appdir.h"
#include "data/ordersdb.h"
#include "forms/orderform.h"
#include "forms/xlsxdocument.h"
#include "order/money.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// One order line as test data; quantity, price and sum are QVariants so the tables can list ints,
// doubles and strings alike, and sum is never passed to the form but only used as the figure the
// written cells must match.
struct Line
{
    // linesModel drops sum, so a wrong sum here changes what the checks expect, not what the form
    // writes.
    QVariant code, name, quantity, price, sum;
};

// The typed lines the form is written from; the sum each line shows is the money rule's.
OrderLines linesModel(const QList<Line> &lines)
{
    OrderLines out;
    for (const Line &l : lines)
        out.append({l.code.toString(), l.name.toString(), l.quantity.toDouble(), l.price.toDouble()});
    return out;
}

// Three lines with sums 2 × 350.5 = 701.0, 4 × 120 = 480.0 and 1 × 1999.99, together 3180.99, the
// total the spelled-out checks in layout expect; the code "0042" shows that leading zeros survive
// as text.
const QList<Line> kThreeLines = {
    {QStringLiteral("A-100"), QStringLiteral("Фильтр масляный"), 2, 350.5, 701.0},
    {QStringLiteral("B-7"), QStringLiteral("Свеча зажигания"), 4, 120, 480.0},
    {QStringLiteral("0042"), QStringLiteral("Колодки тормозные передние"), 1, 1999.99, 1999.99},
};

// Column letters of each role: code, name, quantity, price, sum, edge.
struct Plan
{
    // valueFirst to valueLast is the span each partner value and the summary are merged across;
    // edge is the column right of the sum, whose only mark is a left border.
    QString code, name, quantity, price, sum, edge, valueFirst, valueLast;
};
// The Dialog plan starts the table at A with the name in B; any other variant gets the second
// plan, which leaves B unused (layout expects it hidden or narrow) and shifts every role one
// column right, so the sum lands in F.
Plan planFor(OrderForm::Variant v)
{
    if (v == OrderForm::Variant::Dialog)
        return {"A", "B", "C", "D", "E", "F", "B", "E"};
    return {"A", "C", "D", "E", "F", "G", "C", "F"};
}

// Builds a cell reference from a column letter and a 1-based row, e.g. at("C", 20) gives "C20".
QString at(const QString &column, int row)
{
    return column + QString::number(row);
}

// libxlsxwriter stores a width w as w + 0.7109375, the way spreadsheet programs do.
bool widthIs(double stored, double wanted)
{
    // The window from wanted − 0.01 to wanted + 0.72 accepts both the raw width and the stored
    // one; e.g. for 15 it passes 15 and 15.7109375, but not 16.
    return stored >= wanted - 0.01 && stored <= wanted + 0.72;
}

// The expected appearance of one cell as checkLook compares it.
struct Look
{
    bool bold;
    double size;
    // Horizontal and vertical alignment as XlsxDump reports them; an empty string means the cell
    // sets none.
    QString h, v;
    QString border; // every side: "thin", "medium" or "" for none
};

// Font name must always be Arial, and bold, size, both alignments and all four border sides must
// match look; the QVERIFY macros return from this helper only, so the calling test goes on and may
// report further failures.
void checkLook(const XlsxDump &d, const QString &c, const Look &look)
{
    const QJsonObject cell = d.cell(c);
    const QJsonObject font = cell.value(QStringLiteral("font")).toObject();
    QVERIFY2(d.has(c), qPrintable(c + " missing"));
    QCOMPARE(font.value(QStringLiteral("name")).toString(), QStringLiteral("Arial"));
    QVERIFY2(font.value(QStringLiteral("bold")).toBool() == look.bold, qPrintable(c + " bold"));
    QCOMPARE(font.value(QStringLiteral("size")).toDouble(), look.size);
    QCOMPARE(cell.value(QStringLiteral("h")).toString(), look.h);
    QCOMPARE(cell.value(QStringLiteral("v")).toString(), look.v);
    // Each side is compared on its own, so the message names the side that differs and what it
    // holds.
    for (const char *side : {"left", "right", "top", "bottom"})
        QVERIFY2(d.border(c, side) == look.border, qPrintable(c + " border " + side + ": " + d.border(c, side)));
}

// The edge cell must exist but stay empty, with a thin left border and no other side, which draws
// the table's right-hand line beside the sum column.
void checkEdge(const XlsxDump &d, const QString &c)
{
    QVERIFY2(d.has(c), qPrintable(c + " missing"));
    QVERIFY(d.value(c).isNull() || d.value(c).toString().isEmpty());
    QCOMPARE(d.border(c, "left"), QStringLiteral("thin"));
    QCOMPARE(d.border(c, "right"), QString());
    QCOMPARE(d.border(c, "top"), QString());
    QCOMPARE(d.border(c, "bottom"), QString());
}

// Looks soffice up on PATH; the empty string it yields when nothing is found makes
// libreOfficeOpens fail rather than skip.
QString soffice()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

} // namespace

// Each test function runs against its own temporary application folder, made in init and dropped
// in cleanup.
class TestOrderForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test function and every data row, so each one starts with a fresh folder
    // and a config holding the complete partner.
    void init();
    // Releasing the folder after each test means files written by one test cannot reach the next.
    void cleanup();

    void layout_data();
    void layout();
    void summaryTotal_data();
    void summaryTotal();
    void summaryTotalRandom();
    void longNamesGrowRows();
    void failedWriteKeepsEarlierFile();
    void partnerValuesAsStored();
    void numberColumns();
    void unsaveable();
    void libreOfficeOpens_data();
    void libreOfficeOpens();

    // These two drive XlsxDocument directly instead of going through OrderForm.
    void writerFormatsKeepTheirLook();
    void writerRefusesBadInput();

private:
    // Owned here between init and cleanup; empty outside a running test.
    std::unique_ptr<TempAppDir> m_app;
};

void TestOrderForm::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // as the client runs
}

void TestOrderForm::init()
{
    m_app = std::make_unique<TempAppDir>();
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
}

void TestOrderForm::cleanup()
{
    m_app.reset();
}

void TestOrderForm::layout_data()
{
    // The variant travels as an int because the data column is typed int; layout casts it back.
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("lineCount");
    QTest::newRow("dialog, empty") << int(OrderForm::Variant::Dialog) << 0;
    QTest::newRow("dialog, 3 lines") << int(OrderForm::Variant::Dialog) << 3;
    QTest::newRow("dispatch, empty") << int(OrderForm::Variant::Dispatch) << 0;
    QTest::newRow("dispatch, 3 lines") << int(OrderForm::Variant::Dispatch) << 3;
}

// The whole cell table of the form, for both column plans.
void TestOrderForm::layout()
{
    QFETCH(int, variant);
    QFETCH(int, lineCount);
    const auto v = OrderForm::Variant(variant);
    const bool dialog = v == OrderForm::Variant::Dialog;
    const Plan p = planFor(v);
    // mid(0, lineCount) takes the first lineCount lines; 0 gives an empty order.
    const auto model = linesModel(kThreeLines.mid(0, lineCount));
    const QMap<QString, QString> partner = Fixtures::completePartner();

    const QString path = AppDir::tmpDir() + "form.xlsx";
    QString why;
    // On failure why receives the message, which QVERIFY2 prints.
    QVERIFY2(OrderForm::write(path, v, "7", "05.03.2025", model, &why), qPrintable(why));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    // The form must be written on exactly one sheet.
    QCOMPARE(d.sheets(), 1);

    // Title.
    QCOMPARE(d.value("A1").toString(), QStringLiteral("Заказ клиента № 7 от 05.03.2025г."));
    // Title: bold 16, centered across, no vertical alignment and no border; the next line also
    // requires wrapping.
    checkLook(d, "A1", {true, 16, "center", "", ""});
    QVERIFY(d.cell("A1").value("wrap").toBool());

    // Partner block.
    const QStringList labels = {
        "Организация:", "Фамилия:", "Имя:", "Отчество:", "Индекс:", "Город:", "Адрес:", "Телефон:", "e-mail:"};
    const QStringList keys = {"company", "last_name", "first_name", "middle_name", "zip",
                              "city",    "address",   "phone",      "email"};
    // Partner rows 3 to 11 pair each label, right-aligned in A, with the value from
    // completePartner, left-aligned in valueFirst; labels and keys must stay in the same order.
    for (int i = 0; i < labels.size(); ++i) {
        const int row = 3 + i;
        QCOMPARE(d.value(at("A", row)).toString(), labels.at(i));
        checkLook(d, at("A", row), {true, 10, "right", "", ""});
        QCOMPARE(d.value(at(p.valueFirst, row)).toString(), partner.value(keys.at(i)));
        checkLook(d, at(p.valueFirst, row), {true, 10, "left", "", ""});
    }

    // Header row.
    const QStringList headers = {"Код", "Наименование", "Кол-во", "Цена", "Сумма"};
    // Header row 13: the five titles bold, centered both ways and framed with medium borders on
    // every side.
    const QStringList headerCols = {p.code, p.name, p.quantity, p.price, p.sum};
    for (int i = 0; i < headers.size(); ++i) {
        QCOMPARE(d.value(at(headerCols.at(i), 13)).toString(), headers.at(i));
        checkLook(d, at(headerCols.at(i), 13), {true, 10, "center", "center", "medium"});
    }
    checkEdge(d, at(p.edge, 13));

    // Lines.
    double total = 0;
    // Lines start at row 14, one row each, in the model's order.
    for (int k = 0; k < lineCount; ++k) {
        const Line &l = kThreeLines.at(k);
        const int row = 14 + k;
        QCOMPARE(d.value(at(p.code, row)), QVariant(l.code.toString()));
        checkLook(d, at(p.code, row), {false, 10, "right", "", "thin"});
        // The code's font colour is compared as the stored hex text, so the colour must be set
        // explicitly on the cell.
        QCOMPARE(d.cell(at(p.code, row)).value("font").toObject().value("color").toString(),
                 QStringLiteral("FF000000"));
        QCOMPARE(d.value(at(p.name, row)).toString(), l.name.toString());
        // The name is right-aligned on the printed form and left-aligned on the one for sending.
        checkLook(d, at(p.name, row), {false, 10, dialog ? "right" : "left", "", "thin"});
        const QString numCols[] = {p.quantity, p.price, p.sum};
        const double nums[] = {l.quantity.toDouble(), l.price.toDouble(), l.sum.toDouble()};
        // Quantity, price and sum must be stored as numbers (type "n") with format "0.00",
        // right-aligned and vertically centered.
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(d.value(at(numCols[j], row)).toDouble(), nums[j]);
            QCOMPARE(d.cell(at(numCols[j], row)).value("type").toString(), QStringLiteral("n"));
            QCOMPARE(d.cell(at(numCols[j], row)).value("numfmt").toString(), QStringLiteral("0.00"));
            checkLook(d, at(numCols[j], row), {false, 10, "right", "center", "thin"});
        }
        checkEdge(d, at(p.edge, row));
        // The expected total adds the doubles from kThreeLines; for three lines it is 3180.99 up
        // to binary noise.
        total += l.sum.toDouble();
    }
    // The row just below the last line must have no code cell, so no extra line is written.
    QVERIFY(!d.has(at(p.code, 14 + lineCount)));

    // Totals: T = 13 + n.
    const int t = 13 + lineCount;
    // t is the last line's row, or the header row for an empty order; "Итого:" sits two rows below
    // it, e.g. three lines give t = 16 and the label at row 18, the summary at 20 and the words at
    // 21.
    QCOMPARE(d.value(at(p.price, t + 2)).toString(), QStringLiteral("Итого:"));
    checkLook(d, at(p.price, t + 2), {true, 10, "center", "center", ""});
    QCOMPARE(d.value(at(p.sum, t + 2)).toDouble(), total);
    QCOMPARE(d.cell(at(p.sum, t + 2)).value("numfmt").toString(), QStringLiteral("0.00"));
    checkLook(d, at(p.sum, t + 2), {true, 10, "right", "center", ""});
    // qRound64 turns the double total into kopecks, e.g. 3180.99 × 100 rounds to 318099.
    const qint64 kopecks = qRound64(total * 100);
    QCOMPARE(d.value(at(p.valueFirst, t + 4)).toString(),
             OrderForm::summaryText(lineCount, dialog ? Money::text(kopecks) : OrderForm::totalText(kopecks)));
    checkLook(d, at(p.valueFirst, t + 4), {true, 10, "left", "center", ""});
    // The printed form carries the amount in words under the summary; the sent one does not.
    if (dialog) {
        QCOMPARE(d.value(at(p.valueFirst, t + 5)).toString(), OrderForm::amountInWordsText(kopecks));
        checkLook(d, at(p.valueFirst, t + 5), {true, 10, "left", "center", ""});
    } else {
        QVERIFY(!d.has(at(p.valueFirst, t + 5)));
    }

    // Merges: the title, the nine partner rows, the summary (and the words), nothing else.
    QStringList merges = {"A1:E1", at(p.valueFirst, t + 4) + ":" + at(p.valueLast, t + 4)};
    if (dialog)
        merges << at(p.valueFirst, t + 5) + ":" + at(p.valueLast, t + 5);
    for (int row = 3; row <= 11; ++row)
        merges << at(p.valueFirst, row) + ":" + at(p.valueLast, row);
    merges.sort();
    QCOMPARE(d.merges(), merges);

    // Column widths and row heights.
    QVERIFY(widthIs(d.width("A"), 20));
    QVERIFY(widthIs(d.width(p.name), 80));
    for (const QString &c : {p.quantity, p.price, p.sum})
        QVERIFY2(widthIs(d.width(c), 15), qPrintable(c));
    QVERIFY(d.width(p.edge) < 0.5 || d.hidden(p.edge));
    if (!dialog)
        QVERIFY(d.width("B") < 0.5 || d.hidden("B"));
    // Every row from 1 to 100, past the form's last row too, must have its fixed height: 22 for
    // the title, 32 for the header, 16 for rows 10, 15, 22, 23 and 30, 14 for all others; the
    // short names in kThreeLines keep dialog rows from growing.
    for (int row = 1; row <= 100; ++row) {
        double want = 14;
        if (row == 10 || row == 15 || row == 22 || row == 23 || row == 30)
            want = 16;
        if (row == 1)
            want = 22;
        if (row == 13)
            want = 32;
        QVERIFY2(d.height(row) == want, qPrintable(QString("row %1: %2").arg(row).arg(d.height(row))));
    }

    // Page setup: A4 portrait, one page wide and as many tall as needed, the table's header on
    // every page for printing; library defaults for sending.
    const QJsonObject page = d.page();
    // The printed form's page values are checked exactly as the comment above describes; titleRows
    // "$13:$13" repeats the header row on each page.
    if (dialog) {
        QCOMPARE(page.value("paperSize").toInt(), 9);
        QCOMPARE(page.value("orientation").toString(), QStringLiteral("portrait"));
        QCOMPARE(page.value("fitToWidth").toInt(), 1);
        QCOMPARE(page.value("fitToHeight").toInt(), 0);
        QVERIFY(page.value("fitToPage").toBool());
        QCOMPARE(page.value("titleRows").toString(), QStringLiteral("$13:$13"));
    } else {
        // The sent form must set no paper size, no fit to page and no repeated rows.
        QVERIFY(page.value("paperSize").isNull());
        QVERIFY(!page.value("fitToPage").toBool());
        QVERIFY(page.value("titleRows").isNull());
    }

    // The cells the form is known by, spelled out.
    if (!dialog && lineCount == 3) {
        QCOMPARE(d.value("E18").toString(), QStringLiteral("Итого:"));
        QVERIFY(qAbs(d.value("F18").toDouble() - 3180.99) < 1e-9);
        QVERIFY(d.merges().contains("C20:F20"));
        QCOMPARE(d.value("C20").toString(), QStringLiteral("Всего наименований 3, на сумму 3180.99 руб."));
    }
    if (dialog && lineCount == 3) {
        QCOMPARE(d.value("B20").toString(), QStringLiteral("Всего наименований 3, на сумму 3\u00A0180,99 руб."));
        QCOMPARE(d.value("B21").toString(),
                 QStringLiteral("Сумма прописью: Три тысячи сто восемьдесят рублей, 99 копеек"));
    }
    // An empty order puts "Итого:" at row 15 and the summary at 17; the sent form shows the zero
    // total as "0", the dialog as "0,00".
    if (lineCount == 0) {
        QCOMPARE(d.value(at(p.price, 15)).toString(), QStringLiteral("Итого:"));
        QCOMPARE(d.value(at(p.sum, 15)).toDouble(), 0.0);
        QCOMPARE(d.value(at(p.valueFirst, 17)).toString(),
                 dialog ? QStringLiteral("Всего наименований 0, на сумму 0,00 руб.")
                        : QStringLiteral("Всего наименований 0, на сумму 0 руб."));
    }
}

void TestOrderForm::summaryTotal_data()
{
    // Lines as (quantity, price); each line sum is quantity × price in doubles, as the order
    // dialog computes it.
    QTest::addColumn<QVariantList>("lines");
    // The expected summary amount as the sent form writes it: dot as separator and no trailing
    // zeros, so 1500 shows as "1500" and 1234.50 as "1234.5".
    QTest::addColumn<QString>("text");
    QTest::newRow("1234567.8 whole") << QVariantList{1.0, 1234567.8} << "1234567.8";
    QTest::newRow("1234.5") << QVariantList{1.0, 1234.5} << "1234.5";
    QTest::newRow("1500") << QVariantList{2.0, 500.0, 1.0, 500.0} << "1500";
    // 0.1 + 0.2 in doubles is 0.30000000000000004, which must still show as "0.3".
    QTest::newRow("binary noise hidden") << QVariantList{1.0, 0.1, 1.0, 0.2} << "0.3";
    QTest::newRow("millions with kopecks") << QVariantList{1.0, 9876543.21, 1.0, 0.01} << "9876543.22";
    // 0.5 × 12822460.89 is exactly 6411230.445, which rounds half up to 6411230.45.
    QTest::newRow("half a kopeck rounds up") << QVariantList{0.5, 12822460.89} << "6411230.45";
    QTest::newRow("half a kopeck, small") << QVariantList{0.1, 0.05} << "0.01";
    QTest::newRow("seven kopecks") << QVariantList{1.0, 0.07} << "0.07";
    // Each line is rounded as it is shown, the total adds what the lines show:
    // 0.045 → 0.05 twice and 0.005 → 0.01 three times.
    QTest::newRow("lines round before they add up")
        << QVariantList{0.3, 0.15, 0.3, 0.15, 0.1, 0.05, 0.1, 0.05, 0.1, 0.05} << "0.13";
}

void TestOrderForm::summaryTotal()
{
    QFETCH(QVariantList, lines);
    QFETCH(QString, text);
    QList<Line> model;
    // The flat list is read in (quantity, price) pairs; a trailing odd element is ignored.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const double q = lines.at(i).toDouble(), p = lines.at(i + 1).toDouble();
        model.append({"X", "Товар", q, p, q * p});
    }
    const auto m = linesModel(model);
    const QString path = AppDir::tmpDir() + "form.xlsx";
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dispatch, "1", "01.01.2025", m));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    // The sent form's plan puts the summary in column C, four rows below the last line.
    const int t = 13 + model.size();
    QCOMPARE(d.value(at("C", t + 4)).toString(),
             QStringLiteral("Всего наименований %1, на сумму %2 руб.").arg(model.size()).arg(text));
}

// Random orders (quantities in tenths, prices in kopecks) against Python's decimal arithmetic:
// each line's cell holds its amount rounded half up to kopecks, the summary and the cell beside
// "Итого:" the sum of those.
void TestOrderForm::summaryTotalRandom()
{
    // A fixed seed yields the same twelve orders each run, so a failure can be reproduced.
    QRandomGenerator rng(20261212);
    QJsonArray orders;
    QList<QList<Line>> models;
    for (int o = 0; o < 12; ++o) {
        QJsonArray order;
        QList<Line> lines;
        // The first six orders have 1 to 8 lines, the other six 1 to 150.
        const int n = 1 + rng.bounded(o < 6 ? 8 : 150);
        for (int i = 0; i < n; ++i) {
            // bounded(n) yields 0 to n − 1, so quantities run 0.1 to 20.0 in odd orders and to
            // 5000.0 in even ones; prices run 0.01 to 1000.00, or up to 10 000 000.00 when o is a
            // multiple of 3.
            const qint64 tenths = 1 + rng.bounded(o % 2 ? 200 : 50000);
            const qint64 kopecks = 1 + rng.bounded(o % 3 ? 100000 : 1000000000);
            const double q = tenths / 10.0, p = kopecks / 100.0;
            lines.append({"X", "Товар", q, p, q * p});
            // The JSON carries the integer tenths and kopecks, so the reference works from exact
            // values rather than from the doubles.
            order.append(QJsonArray{tenths, kopecks});
        }
        orders.append(order);
        models.append(lines);
    }
    // Decimal sums: the total exactly, and rounded half up to kopecks without trailing zeros.
    const char *reference = R"(
import json, sys
from decimal import Decimal, ROUND_HALF_UP
out = []
for order in json.load(sys.stdin):
    lines = [(Decimal(t) / 10 * Decimal(k) / 100).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP) for t, k in order]
    total = sum(lines)
    text = format(total.normalize(), "f")
    out.append([text, str(total), [str(l) for l in lines]])
json.dump(out, sys.stdout)
)";
    QProcess py;
    // The interpreter path is fixed and the script is passed inline with -c.
    py.start("/usr/bin/python3", {"-c", reference});
    QVERIFY(py.waitForStarted());
    py.write(QJsonDocument(orders).toJson());
    // Closing stdin gives the script end of input, without which json.load would wait until the
    // timeout.
    py.closeWriteChannel();
    QVERIFY(py.waitForFinished(30000));
    // If the script fails, its output does not parse into the expected array and the size
    // comparison below fails.
    const QJsonArray expected = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    QCOMPARE(expected.size(), orders.size());

    // The same file is overwritten for every order.
    const QString path = AppDir::tmpDir() + "form.xlsx";
    for (int o = 0; o < models.size(); ++o) {
        const auto m = linesModel(models.at(o));
        QVERIFY(OrderForm::write(path, OrderForm::Variant::Dispatch, "1", "01.01.2025", m));
        const XlsxDump d(path);
        QVERIFY2(d.ok(), qPrintable(d.error()));
        const int t = 13 + models.at(o).size();
        const QJsonArray e = expected.at(o).toArray();
        QCOMPARE(
            d.value(at("C", t + 4)).toString(),
            QStringLiteral("Всего наименований %1, на сумму %2 руб.").arg(models.at(o).size()).arg(e.at(0).toString()));
        // The cell beside "Итого:" (F, two rows below the last line) is compared with the exact
        // decimal total converted to double.
        QCOMPARE(d.value(at("F", t + 2)).toDouble(), e.at(1).toString().toDouble());
        const QJsonArray lineSums = e.at(2).toArray();
        // Each line's sum cell must equal its own half-up rounded amount, not the raw product.
        for (int i = 0; i < lineSums.size(); ++i)
            QCOMPARE(d.value(at("F", 14 + i)).toDouble(), lineSums.at(i).toString().toDouble());
    }
}

// On the printed form a row grows to the lines its product name needs (80 characters a line,
// words kept whole); the form written for sending keeps the fixed heights.
void TestOrderForm::longNamesGrowRows()
{
    const QString word = QStringLiteral("Амортизатор "); // 12 characters with the blank
    // Seven words make 7 × 12 − 1 = 83 characters, over 80, so the name breaks between words onto
    // two lines.
    const QString twoLines = word.repeated(7).trimmed(); // 83 characters: 6 words fit a line
    // 167 characters; six words (72 with the blank) fill a line, so fourteen words need three
    // lines.
    const QString threeLines = word.repeated(14).trimmed();
    // 170 characters with no blank are cut at 80 and 160, giving three lines.
    const QString longWord = QString(170, QChar(0x0416)); // no blank: cut into 3 lines
    const auto model = linesModel({{"1", "Короткое", 1, 1, 1},
                                   {"2", twoLines, 1, 1, 1},
                                   {"3", threeLines, 1, 1, 1},
                                   {"4", longWord, 1, 1, 1},
                                   {"5", "Строка\nвторая", 1, 1, 1},
                                   {"6", word.repeated(6).trimmed(), 1, 1, 1}}); // 71: one line
    const QString path = AppDir::tmpDir() + "form.xlsx";
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dialog, "1", "01.01.2025", model));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    QCOMPARE(d.height(14), 14.0);
    QCOMPARE(d.height(15), 28.0);
    QCOMPARE(d.height(16), 42.0);
    QCOMPARE(d.height(17), 42.0);
    QCOMPARE(d.height(18), 28.0);
    QCOMPARE(d.height(19), 14.0);
    QCOMPARE(d.value("B16").toString(), threeLines); // the name itself is untouched
    QVERIFY(d.cell("B16").value("wrap").toBool());

    // The same lines written for sending keep the fixed table, where only row 15 is 16.
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dispatch, "1", "01.01.2025", model));
    const XlsxDump sent(path);
    QVERIFY2(sent.ok(), qPrintable(sent.error()));
    for (int row = 14; row <= 19; ++row)
        QCOMPARE(sent.height(row), row == 15 ? 16.0 : 14.0);
}

// A write that fails half-way (here: the file size limit, as on a full disk) leaves the earlier
// form as it was and no stray file beside it.
void TestOrderForm::failedWriteKeepsEarlierFile()
{
#ifdef Q_OS_WIN
    // A disk that really fills up: the Windows test runner mounts a small one when it can.
    const QString disk = qEnvironmentVariable("TARVEKS_SMALL_DISK");
    // Without a small disk to fill, this test is skipped on Windows.
    if (disk.isEmpty())
        QSKIP("no small disk to fill (tests/windows/wine-test.sh run as root mounts one)");
    const QString path = disk + "/zakaz.xlsx";
#else
    const QString path = AppDir::tmpDir() + "zakaz.xlsx";
#endif
    const auto small = linesModel(kThreeLines.mid(0, 1));
    // A one-line form is written first; its bytes are the reference the failed write must leave
    // untouched.
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dialog, "1", "01.01.2025", small));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    QList<Line> many;
    // Three thousand lines make a form far larger than the limit set below.
    for (int i = 0; i < 3000; ++i)
        many.append({QString::number(i), QStringLiteral("Товар номер %1").arg(i), 1, i, i});
    const auto big = linesModel(many);
    QString why;
    bool written;
#ifdef Q_OS_UNIX
    {
        // Writes beyond the limit fail with EFBIG, as they would with ENOSPC.
        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // SIGXFSZ's default action ends the process; ignoring it makes a write past the limit fail
        // with EFBIG instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        // The limit leaves 4096 bytes above the small form's size, room the large form cannot fit
        // in.
        limited.rlim_cur = before.size() + 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        written = OrderForm::write(path, OrderForm::Variant::Dialog, "2", "02.01.2025", big, &why);
        // The old limit and handler are restored right after the write, before any check, so later
        // tests and the log run unlimited.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
#else
    written = OrderForm::write(path, OrderForm::Variant::Dialog, "2", "02.01.2025", big, &why);
#endif
    // On failure the message gives the file's current size and the earlier size.
    QVERIFY2(!written, qPrintable(QString::number(QFileInfo(path).size()) + " " + QString::number(before.size())));
    QVERIFY2(why.contains("zakaz.xlsx"), qPrintable(why));
    // Russian only: the writing library's English words stay in the log.
    QString words = why;
    // The path may hold Latin letters of its own, so it is removed in native form before looking
    // for any.
    words.remove(QDir::toNativeSeparators(path));
    QVERIFY2(!words.contains(QRegularExpression("[A-Za-z]")), qPrintable(why));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Hidden files are listed too, so a leftover temporary or partial file beside the form fails
    // the check.
    QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
#ifdef Q_OS_WIN
    // The library's own temporary parts (tmp.*) are opened delete-on-close on Windows; after a
    // failed write it keeps them open, and Windows removes them when the program ends.
    left = left.filter(QRegularExpression("^(?!tmp\\.)"));
#endif
    QVERIFY2(left == QStringList{"zakaz.xlsx"}, qPrintable(left.join(", ")));
}

void TestOrderForm::partnerValuesAsStored()
{
    QMap<QString, QString> partner = Fixtures::completePartner();
    // The company keeps leading and trailing blanks and quotes, the middle name is empty and the
    // phone is absent.
    partner["company"] = "  ООО \"Ромашка\"  ";
    partner["middle_name"] = "";
    partner["address"] = "ул. Ленина, д. 5, кв. 12";
    partner.remove("phone");
    QFile::remove(AppDir::configFile());
    Fixtures::writeConfig(AppDir::configFile(), partner);

    const auto model = linesModel({});
    const QString path = AppDir::tmpDir() + "form.xlsx";
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dialog, "1", "01.01.2025", model));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    // The stored value is written as it is, blanks and quotes included, with no trimming.
    QCOMPARE(d.value("B3").toString(), QStringLiteral("  ООО \"Ромашка\"  "));
    QVERIFY(d.value("B6").toString().isEmpty());
    QCOMPARE(d.value("B9").toString(), QStringLiteral("ул. Ленина, д. 5, кв. 12"));
    // Row 10 is the phone row: its value is empty while its label in A10 is still written.
    QVERIFY(d.value("B10").toString().isEmpty());
    QCOMPARE(d.value("A10").toString(), QStringLiteral("Телефон:"));

    // Without config.ini the labels are written all the same.
    QFile::remove(AppDir::configFile());
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dialog, "1", "01.01.2025", model));
    const XlsxDump bare(path);
    QVERIFY2(bare.ok(), qPrintable(bare.error()));
    QCOMPARE(bare.value("A3").toString(), QStringLiteral("Организация:"));
    // B4 is the last name's value, empty when no config exists.
    QVERIFY(bare.value("B4").toString().isEmpty());
}

// Codes stay text; a quantity or price that is not a finite number is written as 0.
void TestOrderForm::numberColumns()
{
    const OrderLines lines = {
        {"1234", "whole", 2, 10}, {"007", "not numbers", qQNaN(), qInf()}, {"Y", "negative price", 2.5, -4}};
    const QString path = AppDir::tmpDir() + "form.xlsx";
    QVERIFY(OrderForm::write(path, OrderForm::Variant::Dispatch, "1", "01.01.2025", lines));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    QCOMPARE(d.value("A14"), QVariant(QStringLiteral("1234")));
    QCOMPARE(d.value("A15"), QVariant(QStringLiteral("007")));
    const QList<QPair<QString, double>> expected = {
        {"D14", 2}, {"E14", 10},  {"F14", 20}, {"D15", 0},   {"E15", 0},
        {"F15", 0}, {"D16", 2.5}, {"E16", -4}, {"F16", -10},
    };
    for (const auto &e : expected) {
        QVERIFY2(d.cell(e.first).value("type").toString() == "n", qPrintable(e.first));
        QVERIFY2(d.value(e.first).toDouble() == e.second, qPrintable(e.first));
    }
    // The total is 20 + 0 − 10 = 10, at F18 because three lines put t at 16; the summary shows it
    // as "10".
    QCOMPARE(d.value("F18").toDouble(), 10.0);
    QCOMPARE(d.value("C20").toString(), QStringLiteral("Всего наименований 3, на сумму 10 руб."));
}

void TestOrderForm::unsaveable()
{
    const auto model = linesModel(kThreeLines);
    // The folder does not exist, so the write must fail, explain why naming the file, and leave no
    // file.
    const QString path = AppDir::path() + "/missing-folder/form.xlsx";
    QString why;
    QVERIFY(!OrderForm::write(path, OrderForm::Variant::Dispatch, "1", "01.01.2025", model, &why));
    QVERIFY(!why.isEmpty());
    QVERIFY2(why.contains("form.xlsx"), qPrintable(why));
    QVERIFY(!QFile::exists(path));
}

void TestOrderForm::libreOfficeOpens_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("lineCount");
    QTest::newRow("dialog") << int(OrderForm::Variant::Dialog) << 3;
    QTest::newRow("dispatch") << int(OrderForm::Variant::Dispatch) << 3;
    // 240 lines are enough for the printed form to run over several pages.
    QTest::newRow("dialog, a long order") << int(OrderForm::Variant::Dialog) << 240;
}

// A spreadsheet program loads the form as it is: it converts to PDF with the texts in place. A
// long order printed from the dialog flows onto several pages, each with the table's header.
void TestOrderForm::libreOfficeOpens()
{
    QFETCH(int, variant);
    QFETCH(int, lineCount);
    // A missing soffice fails this test instead of skipping it.
    QVERIFY2(!soffice().isEmpty(), "LibreOffice (soffice) is not installed: run scripts/setup.sh");
    QList<Line> lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(kThreeLines.at(i % kThreeLines.size()));
    const auto model = linesModel(lines);
    // QTemporaryDir removes its folder when it goes out of scope, together with the profile and
    // the PDF.
    QTemporaryDir work;
    const QString xlsx = work.path() + "/form.xlsx";
    QVERIFY(OrderForm::write(xlsx, OrderForm::Variant(variant), "12", "03.03.2025", model));

    QProcess conv;
    // A profile inside the temporary folder keeps the conversion away from any user profile; the
    // PDF is named after the input and goes to out.
    conv.start(soffice(), {"-env:UserInstallation=file://" + work.path() + "/profile", "--headless", "--norestore",
                           "--convert-to", "pdf", "--outdir", work.path() + "/out", xlsx});
    QVERIFY(conv.waitForFinished(120000));
    const QString pdf = work.path() + "/out/form.pdf";
    // An empty or missing PDF prints what soffice wrote to stderr.
    QVERIFY2(QFileInfo(pdf).size() > 0, qPrintable(conv.readAllStandardError()));

    QProcess text;
    // "-" sends the extracted text to standard output.
    text.start("pdftotext", {pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &s : {QStringLiteral("Заказ клиента № 12 от 03.03.2025г."), QStringLiteral("Итого:"),
                             QStringLiteral("Колодки тормозные передние"), QStringLiteral("1999.99"),
                             QStringLiteral("Всего наименований %1").arg(lineCount)})
        QVERIFY2(body.contains(s), qPrintable(s + " not in:\n" + body));
    if (OrderForm::Variant(variant) == OrderForm::Variant::Dialog)
        QVERIFY2(body.contains(QStringLiteral("Сумма прописью:")), qPrintable(body));
    // pdftotext ends each page with a form feed; SkipEmptyParts drops the empty piece after the
    // last one.
    const QStringList pages = body.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    if (lineCount > 100) {
        // More than 100 lines must give at least three pages, each carrying the header word, which
        // shows row 13 repeats.
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (const QString &page : pages)
            QVERIFY2(page.contains(QStringLiteral("Наименование")), qPrintable(page.left(300)));
    }
}

// A format changed after a write leaves the written cell as it was.
void TestOrderForm::writerFormatsKeepTheirLook()
{
    XlsxDocument doc;
    XlsxFormat f;
    f.setFontName("Arial");
    f.setFontBold(true);
    f.setBorderStyle(XlsxFormat::BorderMedium);
    // Rows and columns are 1-based, so (1, 1) is A1.
    QVERIFY(doc.write(1, 1, QStringLiteral("жирный"), f));
    // f is changed after the write; A1 must keep bold and medium borders and its "General" format.
    f.setFontBold(false);
    // Only the left side changes, so A2 gets thin on the left and keeps medium on the other sides.
    f.setLeftBorderStyle(XlsxFormat::BorderThin);
    f.setNumberFormat("0.00");
    QVERIFY(doc.write(2, 1, 2.0, f));
    QVERIFY(doc.write(3, 1, QStringLiteral("без формата")));
    // A merge keeps the top-left content; a later write into it replaces it.
    QVERIFY(doc.write(5, 2, QStringLiteral("до слияния")));
    // The merge keeps B5's text, which was written before it.
    QVERIFY(doc.mergeCells("B5:D5"));
    QVERIFY(doc.mergeCells("A7:C7", f));
    // Writing into A7 after the formatted merge replaces its content.
    QVERIFY(doc.write(7, 1, QStringLiteral("после"), XlsxFormat()));

    const QString path = m_app->file("w.xlsx");
    QString why;
    QVERIFY2(doc.saveAs(path, &why), qPrintable(why));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    QVERIFY(d.cell("A1").value("font").toObject().value("bold").toBool());
    QCOMPARE(d.border("A1", "left"), QStringLiteral("medium"));
    QCOMPARE(d.cell("A1").value("numfmt").toString(), QStringLiteral("General"));
    QVERIFY(!d.cell("A2").value("font").toObject().value("bold").toBool());
    QCOMPARE(d.border("A2", "left"), QStringLiteral("thin"));
    QCOMPARE(d.border("A2", "right"), QStringLiteral("medium"));
    QCOMPARE(d.cell("A2").value("numfmt").toString(), QStringLiteral("0.00"));
    QCOMPARE(d.value("A3").toString(), QStringLiteral("без формата"));
    QCOMPARE(d.value("B5").toString(), QStringLiteral("до слияния"));
    QCOMPARE(d.value("A7").toString(), QStringLiteral("после"));
    QCOMPARE(d.merges(), (QStringList{"A7:C7", "B5:D5"}));
}

void TestOrderForm::writerRefusesBadInput()
{
    XlsxDocument doc;
    // A well-formed, non-overlapping range is accepted.
    QVERIFY(doc.mergeCells("B3:E3"));
    QVERIFY(!doc.mergeCells("D2:F4")); // overlaps B3:E3
    QVERIFY(!doc.mergeCells("A1:A1")); // a single cell
    QVERIFY(!doc.mergeCells("A1-B2"));
    // Row 0 is refused because rows start at 1; a column past maxColumns is refused as well.
    QVERIFY(!doc.write(0, 1, QStringLiteral("x")));
    QVERIFY(!doc.write(1, XlsxDocument::maxColumns + 1, QStringLiteral("x")));
    // Non-finite numbers are refused rather than written.
    QVERIFY(!doc.write(1, 1, qInf()));
    QVERIFY(!doc.write(1, 1, qQNaN()));
    // A text longer than a cell can hold is cut at a character boundary, not refused.
    QVERIFY(doc.write(1, 1, QString(20000, QChar(0x0416))));

    const QString path = m_app->file("bad.xlsx");
    QString why;
    QVERIFY2(doc.saveAs(path, &why), qPrintable(why));
    const XlsxDump d(path);
    QVERIFY2(d.ok(), qPrintable(d.error()));
    // Only the one accepted merge remains; refused merges leave nothing behind.
    QCOMPARE(d.merges(), QStringList{"B3:E3"});
    // A1 holds the long text cut to 16383 characters; none of the refused writes put anything in
    // the file.
    QCOMPARE(d.value("A1").toString(), QString(16383, QChar(0x0416)));
}

// QTEST_MAIN provides main, which runs the private slots in declaration order, each data row
// separately.
QTEST_MAIN(TestOrderForm)
#include "tst_orderform.moc"
