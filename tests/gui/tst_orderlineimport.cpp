// Lines pasted or loaded from a file into the real order dialog, offscreen: merged as picks are,
// bad rows reported in one box, nothing stored before the partner saves.
#include "support/modalanswerer.h"
#include "support/orderdialogdriver.h"

#include "data/databaseholder.h"
#include "forms/orderform.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// The catalogue holds one folder with two products and C-3 with an empty parent. The prices 100,
// 2.5 and 120 and these names are what imported lines take.
const QList<CatalogueRow> kCatalogue = {
    folder(QStringLiteral("F"), QStringLiteral("0"), QStringLiteral("Крепёж")),
    product(QStringLiteral("A-1"), QStringLiteral("F"), QStringLiteral("Фильтр масляный"), 100),
    product(QStringLiteral("Б-2"), QStringLiteral("F"), QStringLiteral("Болт М8"), 2.5),
    product(QStringLiteral("C-3"), QString(), QStringLiteral("Свеча"), 120),
};

// "code:name:quantity:price:amount" of every line in the dialog, in model order.
QStringList shownLines(const OrderDialogDriver &d)
{
    QStringList out;
    QAbstractItemModel *m = d.lines();
    // Rows the driver reports as removed are skipped, so only the lines the partner still sees are
    // listed; quantities appear as QVariant prints them, e.g. 3.8.
    for (int row = 0; row < m->rowCount(); ++row) {
        if (d.isRemoved(row))
            continue;
        QStringList cells;
        for (int c = 2; c <= 6; ++c)
            cells << m->index(row, c).data().toString();
        out << cells.join(QLatin1Char(':'));
    }
    return out;
}

// True only if the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_OrderLineImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pasteMixedClipboard();
    void ctrlVInAnOpenEditorPastesIntoIt();
    void csvFiles_data();
    void csvFiles();
    void xlsxWrittenByLibreOffice();
    void orderFormOfTheClientImportsBack();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    // Rebuilt in init, so each test starts with order 7 holding only the one A-1 line.
    std::unique_ptr<OrdersDbFixture> m_orders;
    std::unique_ptr<ModalAnswerer> m_answers;
    QSqlDatabase m_catalogue;
};

void tst_OrderLineImport::init()
{
    // The stored A-1 line has the name "Фильтр" and price 90, unlike the catalogue's 100. This
    // shows that a merge keeps the stored line's own price and name.
    m_orders.reset(new OrdersDbFixture(
        {{7, QDate(2025, 5, 7), 0}},
        {{40, 7, QStringLiteral("A-1"), QStringLiteral("Фильтр"), 1, 90, 90, QStringLiteral("фильтр")}}));
    QVERIFY(m_orders->isOpen());
    const QString path = m_orders->dir().file(QStringLiteral("db.sqlite"));
    QVERIFY(Fixtures::writeCatalogue(path, kCatalogue));
    m_catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
    m_catalogue.setDatabaseName(path);
    QVERIFY(m_catalogue.open());
    // The dialog reads the catalogue through DatabaseHolder, so the connection is handed over
    // here.
    DatabaseHolder::instance().setCatalogDb(m_catalogue);
    m_answers.reset(new ModalAnswerer);
}

// The holder's copy and this copy are released and closed before removeDatabase, since Qt warns
// when a connection that is still referenced is removed.
void tst_OrderLineImport::cleanup()
{
    m_answers.reset();
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    m_catalogue.close();
    m_catalogue = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("db"));
    m_orders.reset();
}

// Rows copied from a spreadsheet with a header, Windows line ends, unknown codes and bad
// quantities: the good rows become lines as picks would, the others are listed once.
void tst_OrderLineImport::pasteMixedClipboard()
{
    OrderDialogDriver d(7);
    QVERIFY(d.button("pasteButton"));
    QVERIFY(!d.button("pasteButton")->toolTip().isEmpty());
    // The numbers in the comments count the header as row 1, the numbering the report below uses.
    QGuiApplication::clipboard()->setText(QStringLiteral("Код\tКол-во\r\n"
                                                         "A-1\t2\r\n"        // 2 merged into the stored line
                                                         "ZZZ-9\t1\r\n"      // 3 unknown
                                                         "\r\n"              // 4 blank
                                                         "Б-2\t2,5\r\n"      // 5 new line
                                                         "Б-2\tпять\r\n"     // 6 not a number
                                                         "C-3\t0\r\n"        // 7 not positive
                                                         "Б-2\t1.25\r\n"     // 8 merged into row 5's line
                                                         " C-3 \t 1 \r\n")); // 9
    // DOCS_SCREENSHOT=<file.png> keeps a picture of the report for the README.
    const QString shot = qEnvironmentVariable("DOCS_SCREENSHOT");
    // The handler saves a picture only when DOCS_SCREENSHOT is set, then answers Ok like any other
    // case.
    m_answers->expect(QStringLiteral("Не все строки добавлены"), [shot](QWidget *w) {
        if (!shot.isEmpty()) {
            // The offscreen screen is small and makes the box wrap its lines; a desktop does not.
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                label->setWordWrap(false);
            // Fixes the box at its layout's preferred size so the picture does not take the small
            // offscreen geometry.
            w->setFixedSize(w->layout()->totalSizeHint());
            w->grab().save(shot);
        }
        qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
    });
    // The Ctrl+V shortcut reaches the view only once the dialog is the active window.
    QApplication::setActiveWindow(d.dialog());
    QVERIFY(QTest::qWaitForWindowActive(d.dialog()));
    d.view()->setFocus();
    QTest::keyClick(d.view(), Qt::Key_V, Qt::ControlModifier);

    // QTRY waits until the report has appeared and been answered.
    QTRY_COMPARE(m_answers->pending(), 0);
    QVERIFY(m_answers->unexpected().isEmpty());
    QCOMPARE(m_answers->seen().size(), 1);
    // Rows 2, 5, 8 and 9 count as added, rows 3, 6 and 7 are listed, and blank row 4 is counted in
    // neither.
    QCOMPARE(m_answers->seen().first().text,
             QStringLiteral("Добавлено строк: 4. Не добавлено: 3 — исправьте их и добавьте снова.\n\n"
                            "строка 3, код «ZZZ-9»: нет в каталоге\n"
                            "строка 6, код «Б-2»: количество не число\n"
                            "строка 7, код «C-3»: количество должно быть больше нуля"));
    // The stored line keeps its own price and name; quantities to one decimal (1.25 → 1.3).
    QCOMPARE(shownLines(d), QStringList({"A-1:Фильтр:3:90:270", "Б-2:Болт М8:3.8:2.5:9.5", "C-3:Свеча:1:120:120"}));
    // Column 7 takes the catalogue name in lower case.
    QCOMPARE(d.cell(QStringLiteral("Б-2"), 7).toString(), QStringLiteral("болт м8"));

    // Nothing is stored until the order is saved: closing drops the pasted lines (when told to).
    m_answers->expectBox(QStringLiteral("Вопрос"), QMessageBox::No);
    d.click("closeButton");
    QCOMPARE(m_answers->pending(), 0);
    // Only the original line, with quantity 1, is still in the database.
    QCOMPARE(m_orders->query(QStringLiteral("SELECT tovar, kolvo FROM orders_t")),
             QList<QVariantList>({{QStringLiteral("A-1"), 1.0}}));
}

// Ctrl+V while a quantity is being edited is the editor's own paste, not a paste of lines.
void tst_OrderLineImport::ctrlVInAnOpenEditorPastesIntoIt()
{
    OrderDialogDriver d(7);
    QApplication::setActiveWindow(d.dialog());
    QVERIFY(QTest::qWaitForWindowActive(d.dialog()));
    QGuiApplication::clipboard()->setText(QStringLiteral("C-3\t4"));
    // Row 0 is the stored A-1 line; column 4 is its quantity.
    const QModelIndex quantity = d.lines()->index(0, 4);
    d.view()->setCurrentIndex(quantity);
    d.view()->edit(quantity);
    QWidget *editor = d.view()->indexWidget(quantity);
    QVERIFY(editor);
    auto *line = editor->findChild<QLineEdit *>();
    QVERIFY(line);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    // No box and still one line: the clipboard's "C-3\t4" went into the editor and not into the
    // order.
    QVERIFY(m_answers->seen().isEmpty());
    QCOMPARE(d.lineCount(), 1);
}

// Every row encodes the same two lines, so csvFiles has one expected result for all of them.
void tst_OrderLineImport::csvFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString semicolons = QStringLiteral("Код;Количество\nБ-2;2,5\nC-3;1\n");
    QTest::newRow("UTF-8 with BOM, ';'") << QByteArray("\xEF\xBB\xBF") + semicolons.toUtf8();
    QTest::newRow("Windows-1251, ';'") << QTextCodec::codecForName("Windows-1251")->fromUnicode(semicolons);
    // Fields are quoted, so the comma inside "2,5" is a decimal comma, not a separator.
    QTest::newRow("UTF-8, ',' with a quoted decimal comma") << QStringLiteral("\"Б-2\",\"2,5\"\r\nC-3,1\r\n").toUtf8();
    QTest::newRow("Windows-1251, tabs")
        << QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("Б-2\t2.5\nC-3\t1"));
}

void tst_OrderLineImport::csvFiles()
{
    QFETCH(QByteArray, bytes);
    // A Cyrillic file name is part of the case.
    const QString path = m_orders->dir().file(QStringLiteral("строки.csv"));
    QVERIFY(writeFile(path, bytes));
    // A new order (-1), so every shown line comes from the file.
    OrderDialogDriver d(-1);
    d.dialog()->importFile(path);
    QVERIFY(m_answers->seen().isEmpty());
    // Б-2: 2.5 × 2.5 = 6.25; C-3: 1 × 120 = 120.
    QCOMPARE(shownLines(d), QStringList({"Б-2:Болт М8:2.5:2.5:6.25", "C-3:Свеча:1:120:120"}));
}

// A workbook as LibreOffice Calc saves it, converted from a CSV file.
void tst_OrderLineImport::xlsxWrittenByLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    const QString dir = m_orders->dir().path();
    QVERIFY(
        writeFile(dir + QStringLiteral("/lines.csv"),
                  QStringLiteral("Код;Количество;Примечание\nA-1;2;срочно\nБ-2;3.5;\nНЕТ-1;1;\nC-3;x;\n").toUtf8()));
    QProcess p;
    p.setWorkingDirectory(dir);
    // Separator ';', quotes '"', UTF-8, from line 1, the first column as text.
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("/profile"),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--infilter=CSV:59,34,76,1,1/2/2/1/3/1"), QStringLiteral("--convert-to"),
                      QStringLiteral("xlsx"), QStringLiteral("--outdir"), dir, dir + QStringLiteral("/lines.csv")});
    // Conversion may take up to two minutes, the first start of LibreOffice included.
    QVERIFY(p.waitForFinished(120000));
    const QString xlsx = dir + QStringLiteral("/lines.xlsx");
    // When no workbook appears, LibreOffice's error output becomes the failure message.
    QVERIFY2(QFile::exists(xlsx), p.readAllStandardError().constData());

    OrderDialogDriver d(-1);
    m_answers->expectBox(QStringLiteral("Не все строки добавлены"), QMessageBox::Ok);
    d.dialog()->importFile(xlsx);
    QCOMPARE(m_answers->seen().size(), 1);
    // With the header as row 1, НЕТ-1 is row 4 and C-3 row 5.
    QCOMPARE(m_answers->seen().first().text,
             QStringLiteral("Добавлено строк: 2. Не добавлено: 2 — исправьте их и добавьте снова.\n\n"
                            "строка 4, код «НЕТ-1»: нет в каталоге\nстрока 5, код «C-3»: количество не число"));
    // A-1: 2 × 100 = 200; Б-2: 3.5 × 2.5 = 8.75. The note column is ignored.
    QCOMPARE(shownLines(d), QStringList({"A-1:Фильтр масляный:2:100:200", "Б-2:Болт М8:3.5:2.5:8.75"}));
}

// The order form the client writes for sending (codes in A, quantities in D under a title and
// the partner's details) reads back into an order.
void tst_OrderLineImport::orderFormOfTheClientImportsBack()
{
    // The names and prices here differ from the catalogue on purpose; only codes and quantities
    // should come back.
    const OrderLines lines = {{QStringLiteral("C-3"), QStringLiteral("Свеча"), 4, 110},
                              {QStringLiteral("A-1"), QStringLiteral("Фильтр"), 1.5, 95},
                              {QStringLiteral("Б-2"), QStringLiteral("Болт"), 10, 2}};
    // Writing the form needs the partner's details, so a complete config is written first.
    Fixtures::writeConfig(m_orders->dir().file(QStringLiteral("config.ini")), Fixtures::completePartner());
    const QString path = m_orders->dir().file(QStringLiteral("tmp/zakaz-1.xlsx"));
    QString why;
    // On failure, `why` carries the reason into the message.
    QVERIFY2(OrderForm::write(path, OrderForm::Variant::Dispatch, QStringLiteral("7"), QStringLiteral("07.05.2025"),
                              lines, &why),
             qPrintable(why));

    OrderDialogDriver d(-1);
    d.dialog()->importFile(path);
    QVERIFY(m_answers->seen().isEmpty());
    // Today's catalogue names and prices, the form's codes and quantities.
    QCOMPARE(shownLines(d),
             QStringList({"C-3:Свеча:4:120:480", "A-1:Фильтр масляный:1.5:100:150", "Б-2:Болт М8:10:2.5:25"}));
}

void tst_OrderLineImport::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // "missing" writes no file, so the import has nothing to open.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("не открывается");
    QTest::newRow("binary") << QByteArray("\x7F"
                                          "ELF\0\0\0",
                                          7)
                            << QStringLiteral("не текстовый");
    QTest::newRow("damaged workbook") << QByteArray("PK\x03\x04\x14\0\0\0", 8)
                                      << QStringLiteral("не читается как книга Excel");
}

void tst_OrderLineImport::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    // Every case uses the .xlsx name, so the content decides which reason is reported.
    const QString path = m_orders->dir().file(QStringLiteral("lines.xlsx"));
    if (!bytes.isEmpty())
        QVERIFY(writeFile(path, bytes));
    // Order 7, so its unchanged A-1 line shows that a failed import adds nothing.
    OrderDialogDriver d(7);
    m_answers->expectBox(QStringLiteral("Загрузка строк"), QMessageBox::Ok);
    d.dialog()->importFile(path);
    QCOMPARE(m_answers->seen().size(), 1);
    // Only the reason is matched, as a part of the box's text.
    QVERIFY2(m_answers->seen().first().text.contains(reason), qPrintable(m_answers->seen().first().text));
    QCOMPARE(shownLines(d), QStringList({"A-1:Фильтр:1:90:90"}));
}

QTEST_MAIN(tst_OrderLineImport)
#include "tst_orderlineimport.moc"
