// Order lines in bulk: pasted text and CSV split into rows, the .xlsx reader, the code and
// quantity columns, matching against a catalogue and repeating an order.
#include "support/fixtures.h"

#include "order/lineimport.h"
#include "order/linesource.h"
#include "order/xlsxreader.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <zip.h>

namespace {

// "number:cell|cell" per row, "!" after the number for an ambiguous comma.
QStringList dump(const QList<LineSource::Row> &rows)
{
    QStringList out;
    for (const LineSource::Row &r : rows)
        out << QStringLiteral("%1%2:%3").arg(r.number).arg(r.ambiguousComma ? QStringLiteral("!") : QString(),
                                                               r.cells.join(QLatin1Char('|')));
    return out;
}

QStringList dump(const LineSource::Table &t)
{
    QStringList out;
    for (const LineSource::Entry &e : t.entries)
        out << QStringLiteral("%1:%2:%3").arg(e.row).arg(e.code, e.quantity);
    return out;
}

// A zip archive of the given parts, written with libzip.
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &parts)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    int err = 0;
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return {};
    QList<QByteArray> keep = {};
    for (const auto &p : parts) {
        keep << p.second;
        zip_source_t *s = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(z, p.first.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    }
    if (zip_close(z) != 0)
        return {};
    QFile f(QString::fromLocal8Bit(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class tst_LineImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parseText_data();
    void parseText();
    void decodeText_data();
    void decodeText();
    void parseQuantity_data();
    void parseQuantity();
    void namedColumnsLeaveTheRowsAboveOut();
    void xlsxFirstSheetThroughTheRelationships();
    void xlsxBrokenFiles_data();
    void xlsxBrokenFiles();
    void matchReportsEachBadRow();
    void matchWithoutCatalogue();
    void repeatTakesTodaysCatalogue();

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_catalogue;
};

void tst_LineImport::initTestCase()
{
    const QString path = m_dir.filePath(QStringLiteral("db.sqlite"));
    QVERIFY(Fixtures::writeCatalogue(path, {folder(QStringLiteral("F1"), QStringLiteral("0"), QStringLiteral("Фильтры")),
                                            product(QStringLiteral("A-1"), QStringLiteral("F1"), QStringLiteral("Фильтр"), 100),
                                            product(QStringLiteral("Б-2"), QString(), QStringLiteral("Болт"), 2.5),
                                            product(QStringLiteral("0042"), QString(), QStringLiteral("Шайба"), 1),
                                            // a second row of a code: the first one counts
                                            product(QStringLiteral("A-1"), QString(), QStringLiteral("Дубль"), 999)}));
    m_catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lineimport"));
    m_catalogue.setDatabaseName(path);
    QVERIFY(m_catalogue.open());
}

void tst_LineImport::cleanupTestCase()
{
    m_catalogue.close();
    m_catalogue = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lineimport"));
}

void tst_LineImport::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("tabs, CR LF, blank row, blanks around")
        << QStringLiteral("Код\tКол-во\r\n A-1 \t 2,5\r\n\r\nБ-2\t3\r\n")
        << QStringList{"1:Код|Кол-во", "2:A-1|2,5", "3:", "4:Б-2|3"};
    QTest::newRow("semicolons, no line break at the end, CR only")
        << QStringLiteral("A-1;2\rБ-2;1,5") << QStringList{"1:A-1|2", "2:Б-2|1,5"};
    QTest::newRow("tab wins over the comma of a decimal")
        << QStringLiteral("A-1\t2,5\nБ-2\t1") << QStringList{"1:A-1|2,5", "2:Б-2|1"};
    QTest::newRow("semicolon wins over the comma of a decimal")
        << QStringLiteral("A-1;2,5") << QStringList{"1:A-1|2,5"};
    QTest::newRow("commas, quoted decimal comma; unquoted one is ambiguous")
        << QStringLiteral("A-1,\"2,5\"\nБ-2,2,5\n0042,3,xx")
        << QStringList{"1:A-1|2,5", "2!:Б-2|2|5", "3:0042|3|xx"};
    QTest::newRow("quoted cells: separator, line break, doubled quote")
        << QStringLiteral("\"A;1\";2\n\"Б\n2\";\"3\"\n\"say \"\"x\"\"\";4")
        << QStringList{"1:A;1|2", "2:Б\n2|3", "3:say \"x\"|4"};
    QTest::newRow("one column") << QStringLiteral("A-1\nБ-2\n") << QStringList{"1:A-1", "2:Б-2"};
    QTest::newRow("non-breaking blanks") << QStringLiteral("\u00A0A-1\u00A0\t1\u00A0000")
                                         << QStringList{"1:A-1|1 000"};
}

void tst_LineImport::parseText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(dump(LineSource::parseText(text)), rows);
}

void tst_LineImport::decodeText_data()
{
    const QString text = QStringLiteral("Код;Количество\nБолт-Ё;2,5\n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << text.toUtf8() << text;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << text;
    QTest::newRow("Windows-1251") << QTextCodec::codecForName("Windows-1251")->fromUnicode(text) << text;
    QByteArray utf16("\xFF\xFE");
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 with BOM") << utf16 << text;
}

void tst_LineImport::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(LineSource::decodeText(bytes), text);
}

void tst_LineImport::parseQuantity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "2" << true << 2.0;
    QTest::newRow("decimal comma") << "2,5" << true << 2.5;
    QTest::newRow("decimal point") << "2.5" << true << 2.5;
    QTest::newRow("digit groups") << QStringLiteral("1\u00A0000,5") << true << 1000.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
    QTest::newRow("word") << QStringLiteral("две") << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("exponent") << "1e3" << false << 0.0;
    QTest::newRow("two separators") << "1,000.5" << false << 0.0;
    QTest::newRow("not a number") << "nan" << false << 0.0;
}

void tst_LineImport::parseQuantity()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double v = 0;
    QCOMPARE(LineImport::parseQuantity(text, &v), ok);
    if (ok)
        QCOMPARE(v, value);
}

// The client's order form: a title and the partner's details above the table, totals below it.
void tst_LineImport::namedColumnsLeaveTheRowsAboveOut()
{
    const QList<LineSource::Row> rows = {
        {1, {QStringLiteral("Заказ клиента № 5")}, false},
        {3, {QStringLiteral("Организация:"), QString(), QStringLiteral("ООО Код")}, false},
        {13, {QStringLiteral("Код"), QString(), QStringLiteral("Наименование"), QStringLiteral("Кол-во")}, false},
        {14, {QStringLiteral("A-1"), QString(), QStringLiteral("Фильтр"), QStringLiteral("2")}, false},
        {15, {QStringLiteral("Б-2"), QString(), QStringLiteral("Болт"), QStringLiteral("1.5")}, false},
        {17, {QString(), QString(), QString(), QString(), QStringLiteral("Итого:"), QStringLiteral("201.5")}, false},
        {19, {QString(), QString(), QStringLiteral("Всего наименований 2")}, false},
    };
    const LineSource::Table t = LineSource::entries(rows);
    QVERIFY(!t.firstMayBeHeader);
    QCOMPARE(dump(t), QStringList({"14:A-1:2", "15:Б-2:1.5"}));

    const LineSource::Table plain = LineSource::entries(LineSource::parseText(QStringLiteral("a;b\nA-1;2")));
    QVERIFY(plain.firstMayBeHeader);
    QCOMPARE(dump(plain), QStringList({"1:a:b", "2:A-1:2"}));
}

// The first sheet is found through the workbook and its relationships, not by a file name; shared
// strings (rich text runs, phonetic runs left out), inline strings, numbers and cells without a
// reference are read.
void tst_LineImport::xlsxFirstSheetThroughTheRelationships()
{
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"book/main.xml\"/></Relationships>";
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Заказ\" sheetId=\"2\" rel:id=\"rId9\"/><sheet name=\"Прочее\" sheetId=\"1\" rel:id=\"rId1\"/>"
        "</sheets></workbook>";
    const QByteArray workbookRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"sheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"/book/sheets/orders.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"strings.xml\"/></Relationships>";
    const QByteArray strings = QStringLiteral(
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>Код</t></si><si><r><t>Б</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">-2 </t></r>"
        "<rPh><t>ぼると</t></rPh></si><si><t>2,5</t></si></sst>").toUtf8();
    const QByteArray sheet = QStringLiteral(
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" t=\"s\"><v>2</v></c><c r=\"C3\"><v>7</v></c></row>"
        "<row><c t=\"inlineStr\"><is><t>A-1</t></is></c><c><v>1E1</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><v>42</v></c><c r=\"B6\"><v>0.30000000000000004</v></c></row>"
        "<row r=\"7\"><c r=\"C7\"><v>5</v></c></row>"
        "<row r=\"8\"><c r=\"A8\" t=\"str\"><f>X</f><v>X-9</v></c><c r=\"B8\" t=\"e\"><v>#N/A</v></c></row>"
        "</sheetData></worksheet>").toUtf8();
    const QByteArray other = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>13</v></c></row></sheetData></worksheet>";
    const QByteArray xlsx = zipOf({{QStringLiteral("_rels/.rels"), rels},
                                   {QStringLiteral("book/main.xml"), workbook},
                                   {QStringLiteral("book/_rels/main.xml.rels"), workbookRels},
                                   {QStringLiteral("book/strings.xml"), strings},
                                   {QStringLiteral("book/sheets/sheet1.xml"), other},
                                   {QStringLiteral("book/sheets/orders.xml"), sheet}});
    QVERIFY(!xlsx.isEmpty());
    QList<LineSource::Row> rows;
    QString why;
    QVERIFY2(XlsxReader::readFirstSheet(xlsx, 2, &rows, &why), qPrintable(why));
    QCOMPARE(dump(rows), QStringList({"1:Код", "3:Б-2|2,5", "4:A-1|10", "6:42|0.3", "8:X-9|#N/A"}));
}

void tst_LineImport::xlsxBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("not a zip") << QByteArray("PK\x03\x04 garbage") << QStringLiteral("архив повреждён");
    QTest::newRow("no workbook") << zipOf({{QStringLiteral("x.txt"), "x"}}) << QStringLiteral("в архиве нет книги");
    QTest::newRow("broken sheet XML")
        << zipOf({{QStringLiteral("xl/workbook.xml"), "<workbook xmlns:r=\"urn:r\"><sheets><sheet r:id=\"r1\"/></sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"),
                   "<Relationships><Relationship Id=\"r1\" Target=\"worksheets/s.xml\"/></Relationships>"},
                  {QStringLiteral("xl/worksheets/s.xml"), "<worksheet><sheetData><row><c><v>1</v></row>"}})
        << QStringLiteral("часть xl/worksheets/s.xml повреждена");
}

void tst_LineImport::xlsxBrokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QList<LineSource::Row> rows;
    QString reason;
    QVERIFY(!XlsxReader::readFirstSheet(bytes, 2, &rows, &reason));
    QVERIFY2(reason.startsWith(why), qPrintable(reason));
}

void tst_LineImport::matchReportsEachBadRow()
{
    const LineSource::Table table = LineSource::entries(LineSource::parseText(QStringLiteral(
        "Артикул;Штук\n"      // 1 header of other words
        "A-1;2,55\n"          // 2 rounded to one decimal, the first catalogue row of the code
        "ZZZ;1\n"             // 3 unknown
        "Б-2;две\n"           // 4 not a number
        "0042;0\n"            // 5 zero
        "Б-2;-1\n"            // 6 negative
        "F1;1\n"              // 7 a folder is not a product
        "Б-2;\n"              // 8 no quantity
        ";4\n"                // 9 no code
        "0042;0,04\n"         // 10 rounds to nothing
        "Б-2;1.5\n")));       // 11
    const LineImport::Outcome out = LineImport::match(m_catalogue, table);
    QVERIFY(!out.catalogueMissing);
    QStringList products;
    for (const LineImport::PickedProduct &p : out.products)
        products << QStringLiteral("%1:%2:%3:%4:%5").arg(p.code, p.name).arg(p.quantity).arg(p.price).arg(p.searchd);
    QCOMPARE(products, QStringList({"A-1:Фильтр:2.6:100:фильтр", "Б-2:Болт:1.5:2.5:болт"}));
    QStringList problems;
    for (const LineImport::Problem &p : out.problems)
        problems << QStringLiteral("%1:%2:%3").arg(p.row).arg(p.code, p.reason);
    QCOMPARE(problems, QStringList({"3:ZZZ:нет в каталоге", "4:Б-2:количество не число",
                                    "5:0042:количество должно быть больше нуля",
                                    "6:Б-2:количество должно быть больше нуля", "7:F1:нет в каталоге",
                                    "8:Б-2:количество не указано", "9::код не указан",
                                    "10:0042:количество меньше 0,1"}));
    QCOMPARE(LineImport::problemList(out.problems, 2),
             QStringLiteral("строка 3, код «ZZZ»: нет в каталоге\nстрока 4, код «Б-2»: количество не число\n"
                            "… и ещё 6"));

    // A first row of a known code is a line, not a header, even with a bad quantity.
    const LineImport::Outcome first =
        LineImport::match(m_catalogue, LineSource::entries(LineSource::parseText(QStringLiteral("A-1;x\nБ-2;1"))));
    QCOMPARE(first.problems.size(), 1);
    QCOMPARE(first.problems.first().row, 1);
}

void tst_LineImport::matchWithoutCatalogue()
{
    const LineImport::Outcome out =
        LineImport::match(QSqlDatabase(), LineSource::entries(LineSource::parseText(QStringLiteral("A-1;1"))));
    QVERIFY(out.catalogueMissing);
    QVERIFY(out.products.isEmpty());
}

void tst_LineImport::repeatTakesTodaysCatalogue()
{
    const QString path = m_dir.filePath(QStringLiteral("dbuser.sqlite"));
    QVERIFY(Fixtures::writeOrders(path, {{5, QDate(2025, 1, 2), 1}, {6, QDate(2025, 1, 3), 0}},
                                  {{11, 5, QStringLiteral("Б-2"), QStringLiteral("Болт старый"), 3, 2, 6, QString()},
                                   {10, 5, QStringLiteral("GONE"), QStringLiteral("Снятый товар"), 1, 5, 5, QString()},
                                   {12, 5, QStringLiteral("A-1"), QStringLiteral("Фильтр"), 1.5, 90, 135, QString()},
                                   {13, 6, QStringLiteral("0042"), QStringLiteral("Шайба"), 1, 1, 1, QString()}}));
    {
        QSqlDatabase orders = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("repeat"));
        orders.setDatabaseName(path);
        QVERIFY(orders.open());
        LineImport::Outcome out;
        QString why;
        QVERIFY(LineImport::repeatOrder(orders, m_catalogue, 5, &out, &why));
        QStringList products;
        for (const LineImport::PickedProduct &p : out.products)
            products << QStringLiteral("%1:%2:%3:%4").arg(p.code, p.name).arg(p.quantity).arg(p.price);
        // In the order the lines were added (by line id), at today's names and prices.
        QCOMPARE(products, QStringList({"Б-2:Болт:3:2.5", "A-1:Фильтр:1.5:100"}));
        QCOMPARE(out.problems.size(), 1);
        QCOMPARE(LineImport::problemList(out.problems), QStringLiteral("«Снятый товар» (код GONE)"));
        orders.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("repeat"));
}

QTEST_GUILESS_MAIN(tst_LineImport)
#include "tst_lineimport.moc"
