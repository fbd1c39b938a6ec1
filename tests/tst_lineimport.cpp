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
    // Row 2 read from "Б-2,2,5" becomes "2!:Б-2|2|5"; a blank row keeps its number with nothing
    // after the colon, as in "3:".
    QStringList out;
    for (const LineSource::Row &r : rows)
        out << QStringLiteral("%1%2:%3").arg(r.number).arg(r.ambiguousComma ? QStringLiteral("!") : QString(),
                                                           r.cells.join(QLatin1Char('|')));
    return out;
}

// One line per entry as row, code and quantity, e.g. "14:A-1:2"; a possible header kept as an
// entry shows its two cells, as in "1:a:b".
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
    // The archive is written to a file in a temporary folder and read back whole before the folder
    // is removed on return.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    int err = 0;
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // An empty result stands for any failure; tests that need a real archive check for emptiness
    // first.
    if (!z)
        return {};
    // zip_source_buffer gets a pointer with freep 0, so libzip neither copies nor frees the bytes;
    // keep holds each part's data until zip_close has written it.
    QList<QByteArray> keep = {};
    for (const auto &p : parts) {
        keep << p.second;
        zip_source_t *s = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // ZIP_FL_OVERWRITE makes a repeated name replace the earlier part instead of failing.
        zip_file_add(z, p.first.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    }
    // The archive only reaches the disk in zip_close; an error there also yields an empty result.
    if (zip_close(z) != 0)
        return {};
    QFile f(QString::fromLocal8Bit(path));
    // If the open fails, readAll() gives nothing, which callers treat like any other failure.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The directory entry of `part` in a zip archive claims `size` bytes when inflated.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray &part, quint32 size)
{
    // Walks every central directory header, found by its signature; in that header a little-endian
    // 16-bit name length sits at offset 28, the name at 46 and the 4-byte uncompressed size at 24.
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const auto u16 = [&](int o) { return int(uchar(zip[at + o])) | int(uchar(zip[at + o + 1])) << 8; };
        // Only the entry whose name matches is changed, and only in the central directory:
        // 3000000000 is 0xB2D05E00 and goes in as the bytes 00 5E D0 B2.
        if (zip.mid(at + 46, u16(28)) == part)
            for (int i = 0; i < 4; ++i)
                zip[at + 24 + i] = char((size >> (8 * i)) & 0xFF);
    }
    return zip;
}

// Sheet head and tail shared by the bookOf() cases and the row-limit test, so each case writes
// only its rows.
const QByteArray kSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const QByteArray kSheetTail = "</sheetData></worksheet>";

// A workbook of one sheet (and shared strings when given), found through its relationships.
QByteArray bookOf(const QByteArray &sheet, const QByteArray &strings = QByteArray())
{
    // The workbook's one sheet points through r1 to worksheets/s.xml, resolved from the xl/
    // folder; r2 names strings.xml by a type ending in sharedStrings, but that part is only added
    // when strings are given.
    QList<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"urn:r\"><sheets><sheet r:id=\"r1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"r1\" Target=\"worksheets/s.xml\"/>"
         "<Relationship Id=\"r2\" Type=\"urn:x/sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/s.xml"), sheet}};
    // isNull and not isEmpty: the default argument leaves the part out, while an explicitly empty
    // array would still add it.
    if (!strings.isNull())
        parts.append({QStringLiteral("xl/strings.xml"), strings});
    return zipOf(parts);
}

QByteArray fixture(const QString &name)
{
    // A missing fixture gives an empty array, which xlsxHostileFiles turns into a failure rather
    // than a refusal that would pass.
    QFile f(QStringLiteral(TESTS_SOURCE_DIR "/fixtures/import/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    void xlsxHostileFiles_data();
    void xlsxHostileFiles();
    void xlsxRowLimit_data();
    void xlsxRowLimit();
    void textBudget_data();
    void textBudget();
    void csvReadInPiecesAsWhole_data();
    void csvReadInPiecesAsWhole();
    void matchReportsEachBadRow();
    void matchWithoutCatalogue();
    void repeatTakesTodaysCatalogue();

private:
    // Holds the catalogue built in initTestCase and the orders file of repeatTakesTodaysCatalogue
    // for the whole run.
    QTemporaryDir m_dir;
    // Opened once under the connection name lineimport and shared by the matching tests.
    QSqlDatabase m_catalogue;
};

void tst_LineImport::initTestCase()
{
    const QString path = m_dir.filePath(QStringLiteral("db.sqlite"));
    // Folder F1 under parent 0 and three products; the expected name Фильтр and price 100 in
    // matchReportsEachBadRow are what show the duplicate A-1 at 999 is passed over.
    QVERIFY(Fixtures::writeCatalogue(
        path, {folder(QStringLiteral("F1"), QStringLiteral("0"), QStringLiteral("Фильтры")),
               product(QStringLiteral("A-1"), QStringLiteral("F1"), QStringLiteral("Фильтр"), 100),
               product(QStringLiteral("Б-2"), QString(), QStringLiteral("Болт"), 2.5),
               product(QStringLiteral("0042"), QString(), QStringLiteral("Шайба"), 1),
               // a second row of a code: the first one counts
               product(QStringLiteral("A-1"), QString(), QStringLiteral("Дубль"), 999)}));
    // A named connection, so cleanupTestCase can remove exactly this one.
    m_catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lineimport"));
    m_catalogue.setDatabaseName(path);
    QVERIFY(m_catalogue.open());
}

void tst_LineImport::cleanupTestCase()
{
    // The handle is closed and replaced by an empty one before removeDatabase, since Qt warns when
    // a connection is removed while a QSqlDatabase still refers to it.
    m_catalogue.close();
    m_catalogue = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lineimport"));
}

void tst_LineImport::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    // Blanks around cells go, and a blank line still takes its number, so row numbers stay those
    // of the source lines.
    QTest::newRow("tabs, CR LF, blank row, blanks around")
        << QStringLiteral("Код\tКол-во\r\n A-1 \t 2,5\r\n\r\nБ-2\t3\r\n")
        << QStringList{"1:Код|Кол-во", "2:A-1|2,5", "3:", "4:Б-2|3"};
    QTest::newRow("semicolons, no line break at the end, CR only")
        << QStringLiteral("A-1;2\rБ-2;1,5") << QStringList{"1:A-1|2", "2:Б-2|1,5"};
    QTest::newRow("tab wins over the comma of a decimal")
        << QStringLiteral("A-1\t2,5\nБ-2\t1") << QStringList{"1:A-1|2,5", "2:Б-2|1"};
    QTest::newRow("semicolon wins over the comma of a decimal")
        << QStringLiteral("A-1;2,5") << QStringList{"1:A-1|2,5"};
    // With commas, a quoted "2,5" stays one cell; unquoted, "Б-2,2,5" splits into three and is
    // flagged, while "0042,3,xx" splits the same way without the flag.
    QTest::newRow("commas, quoted decimal comma; unquoted one is ambiguous")
        << QStringLiteral("A-1,\"2,5\"\nБ-2,2,5\n0042,3,xx") << QStringList{"1:A-1|2,5", "2!:Б-2|2|5", "3:0042|3|xx"};
    // Inside quotes a separator and a line break belong to the cell, and a doubled quote reads as
    // one.
    QTest::newRow("quoted cells: separator, line break, doubled quote")
        << QStringLiteral("\"A;1\";2\n\"Б\n2\";\"3\"\n\"say \"\"x\"\"\";4")
        << QStringList{"1:A;1|2", "2:Б\n2|3", "3:say \"x\"|4"};
    QTest::newRow("one column") << QStringLiteral("A-1\nБ-2\n") << QStringList{"1:A-1", "2:Б-2"};
    QTest::newRow("non-breaking blanks") << QStringLiteral("\u00A0A-1\u00A0\t1\u00A0000") << QStringList{"1:A-1|1 000"};
}

void tst_LineImport::parseText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(dump(LineSource::parseText(text)), rows);
}

void tst_LineImport::decodeText_data()
{
    // The same text in four encodings; the Cyrillic letters, Ё among them, are what make a wrong
    // guess show.
    const QString text = QStringLiteral("Код;Количество\nБолт-Ё;2,5\n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << text.toUtf8() << text;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << text;
    QTest::newRow("Windows-1251") << QTextCodec::codecForName("Windows-1251")->fromUnicode(text) << text;
    // A UTF-16 byte order mark FF FE, then the text's UTF-16 code units copied as raw bytes.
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
    // A comma or a point alone is a decimal separator and non-breaking blanks group digits; both
    // separators together, exponents and nan are refused, while a negative parses and is left for
    // match() to reject.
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
    // Row numbers with gaps, as a sheet gives them; the header at row 13 names the code column Код
    // and the quantity column Кол-во three columns apart, and the totals at rows 17 and 19 lie
    // past the table.
    const QList<LineSource::Row> rows = {
        {1, {QStringLiteral("Заказ клиента № 5")}, false},
        {3, {QStringLiteral("Организация:"), QString(), QStringLiteral("ООО Код")}, false},
        {13, {QStringLiteral("Код"), QString(), QStringLiteral("Наименование"), QStringLiteral("Кол-во")}, false},
        {14, {QStringLiteral("A-1"), QString(), QStringLiteral("Фильтр"), QStringLiteral("2")}, false},
        {15, {QStringLiteral("Б-2"), QString(), QStringLiteral("Болт"), QStringLiteral("1.5")}, false},
        {17, {QString(), QString(), QString(), QString(), QStringLiteral("Итого:"), QStringLiteral("201.5")}, false},
        {19, {QString(), QString(), QStringLiteral("Всего наименований 2")}, false},
    };
    // The named header decides: only rows 14 and 15 become entries, and since a header was found
    // the first row is not offered as a possible one.
    const LineSource::Table t = LineSource::entries(rows);
    QVERIFY(!t.firstMayBeHeader);
    QCOMPARE(dump(t), QStringList({"14:A-1:2", "15:Б-2:1.5"}));

    // Without recognised column names the first two columns are taken from the first row on, and
    // firstMayBeHeader leaves it to the caller to decide about "a;b".
    const LineSource::Table plain = LineSource::entries(LineSource::parseText(QStringLiteral("a;b\nA-1;2")));
    QVERIFY(plain.firstMayBeHeader);
    QCOMPARE(dump(plain), QStringList({"1:a:b", "2:A-1:2"}));
}

// The first sheet is found through the workbook and its relationships, not by a file name; shared
// strings (rich text runs, phonetic runs left out), inline strings, numbers and cells without a
// reference are read.
void tst_LineImport::xlsxFirstSheetThroughTheRelationships()
{
    // The package relationships point to book/main.xml, so the reader cannot rely on the usual xl/
    // folder.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"book/main.xml\"/></Relationships>";
    // The first listed sheet, Заказ, has sheetId 2 and rId9; order in the list decides, not the
    // lower sheetId of Прочее.
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Заказ\" sheetId=\"2\" rel:id=\"rId9\"/><sheet name=\"Прочее\" sheetId=\"1\" rel:id=\"rId1\"/>"
        "</sheets></workbook>";
    // rId9's target starts with a slash and is taken from the archive root, while rId1's and
    // strings.xml are relative to book/; the strings part is found by its sharedStrings type.
    const QByteArray workbookRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"sheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"/book/sheets/orders.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"strings.xml\"/></Relationships>";
    // String 1 is two runs, "Б" and "-2 " with its space kept, plus a phonetic run that must not
    // be read; the cell comes out as "Б-2" once trimmed.
    const QByteArray strings =
        QStringLiteral(
            "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<si><t>Код</t></si><si><r><t>Б</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">-2 </t></r>"
            "<rPh><t>ぼると</t></rPh></si><si><t>2,5</t></si></sst>")
            .toUtf8();
    // Row 3 reads strings 1 and 2; the row without r follows as row 4 with its cells placed in
    // order; 1E1 becomes 10 and 0.30000000000000004 becomes 0.3; a cached formula string and an
    // error value read as text.
    const QByteArray sheet =
        QStringLiteral(
            "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" t=\"s\"><v>2</v></c><c "
            "r=\"C3\"><v>7</v></c></row>"
            "<row><c t=\"inlineStr\"><is><t>A-1</t></is></c><c><v>1E1</v></c></row>"
            "<row r=\"6\"><c r=\"A6\"><v>42</v></c><c r=\"B6\"><v>0.30000000000000004</v></c></row>"
            "<row r=\"7\"><c r=\"C7\"><v>5</v></c></row>"
            "<row r=\"8\"><c r=\"A8\" t=\"str\"><f>X</f><v>X-9</v></c><c r=\"B8\" t=\"e\"><v>#N/A</v></c></row>"
            "</sheetData></worksheet>")
            .toUtf8();
    // A decoy sheet: its 13 turning up would mean the wrong sheet was read.
    const QByteArray other =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>13</v></c></row></sheetData></worksheet>";
    const QByteArray xlsx = zipOf({{QStringLiteral("_rels/.rels"), rels},
                                   {QStringLiteral("book/main.xml"), workbook},
                                   {QStringLiteral("book/_rels/main.xml.rels"), workbookRels},
                                   {QStringLiteral("book/strings.xml"), strings},
                                   {QStringLiteral("book/sheets/sheet1.xml"), other},
                                   {QStringLiteral("book/sheets/orders.xml"), sheet}});
    QVERIFY(!xlsx.isEmpty());
    QList<LineSource::Row> rows;
    QString why;
    // With 2 as the second argument only columns A and B are kept: C3 is dropped and row 7,
    // holding only C7, gives no row at all, just like the absent rows 2 and 5.
    QVERIFY2(XlsxReader::readFirstSheet(xlsx, 2, &rows, &why), qPrintable(why));
    QCOMPARE(dump(rows), QStringList({"1:Код", "3:Б-2|2,5", "4:A-1|10", "6:42|0.3", "8:X-9|#N/A"}));
}

void tst_LineImport::xlsxBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    // A local file header signature followed by junk, which looks like a zip but cannot be opened.
    QTest::newRow("not a zip") << QByteArray("PK\x03\x04 garbage") << QStringLiteral("архив повреждён");
    QTest::newRow("no workbook") << zipOf({{QStringLiteral("x.txt"), "x"}}) << QStringLiteral("в архиве нет книги");
    QTest::newRow("broken sheet XML") << zipOf(
        {{QStringLiteral("xl/workbook.xml"),
          "<workbook xmlns:r=\"urn:r\"><sheets><sheet r:id=\"r1\"/></sheets></workbook>"},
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
    // Only the start of the reason is fixed; more detail may follow it.
    QVERIFY(!XlsxReader::readFirstSheet(bytes, 2, &rows, &reason));
    QVERIFY2(reason.startsWith(why), qPrintable(reason));
}

// Workbooks built to crash the reader or exhaust the client: each is refused with its reason,
// as it is read.
void tst_LineImport::xlsxHostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    // Whether the refusal is for size, which the reader reports through its fifth argument.
    QTest::addColumn<bool>("tooLarge");
    // Hundreds of thousands of elements nested inside a string once took the stack with them.
    QTest::newRow("elements nested in a shared string")
        << fixture(QStringLiteral("nested-shared-string.xlsx")) << QStringLiteral("текст ячейки вложен слишком глубоко")
        << false;
    QTest::newRow("elements nested in an inline string")
        << fixture(QStringLiteral("nested-inline-string.xlsx")) << QStringLiteral("текст ячейки вложен слишком глубоко")
        << false;
    // Row 2147483647, then a row without a number, then one past 2^32.
    QTest::newRow("row numbers past the sheet") << fixture(QStringLiteral("row-number-overflow.xlsx"))
                                                << QStringLiteral("номер строки листа больше 1048576") << false;
    // After row 1048576 a row without a number would be 1048577, one past the last row a sheet can
    // have, so it is refused like an explicit number.
    QTest::newRow("a row without a number after the sheet's last row")
        << bookOf(kSheetHead + "<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>" + kSheetTail)
        << QStringLiteral("номер строки листа больше 1048576") << false;
    // 2 << 20 is 2 097 152 characters, over the 1 MB limit for text between tags, and this refusal
    // is flagged as too large.
    QTest::newRow("a cell of 2 MB") << bookOf(kSheetHead + "<row><c t=\"inlineStr\"><is><t>" + QByteArray(2 << 20, 'A')
                                              + "</t></is></c></row>" + kSheetTail)
                                    << QStringLiteral("в части xl/worksheets/s.xml текст без разметки длиннее 1 МБ")
                                    << true;
    // 40 runs of 1000 characters: each run is small, but joined they make 40 000, past the 32767 a
    // cell may hold.
    QByteArray runs;
    for (int i = 0; i < 40; ++i)
        runs += "<r><t>" + QByteArray(1000, 'x') + "</t></r>";
    QTest::newRow("a string of 40 000 characters in rich-text runs")
        << bookOf(kSheetHead + "<row><c t=\"s\"><v>0</v></c></row>" + kSheetTail, "<sst><si>" + runs + "</si></sst>")
        << QStringLiteral("в ячейке больше 32767 знаков") << false;
    // The directory says the sheet inflates to 3 GB: refused before a byte is inflated.
    QTest::newRow("a part declared larger than the budget")
        << withDeclaredSize(bookOf(kSheetHead + kSheetTail), "xl/worksheets/s.xml", 3000000000u)
        << QStringLiteral("книга слишком велика (больше 48 МБ данных)") << true;
    // The entities would expand to 3 × 8 × 10 = 240 characters, but the DOCTYPE declaration alone
    // is the reason given.
    QTest::newRow("entities declared in a DTD")
        << bookOf("<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" + kSheetHead
                  + "<row><c t=\"inlineStr\"><is><t>&b;&b;&b;</t></is></c></row>" + kSheetTail)
        << QStringLiteral("часть xl/worksheets/s.xml содержит объявление DOCTYPE") << false;
    // The same DOCTYPE behind a UTF-16 declaration and byte order mark, so it must be recognised
    // after decoding and not only in raw UTF-8 bytes.
    const QString utf16 =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]>")
        + QString::fromUtf8(kSheetHead + "<row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>" + kSheetTail);
    QTest::newRow("entities declared in a DTD, in UTF-16")
        << bookOf(QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2))
        << QStringLiteral("часть xl/worksheets/s.xml содержит объявление DOCTYPE") << false;
}

void tst_LineImport::xlsxHostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QFETCH(bool, tooLarge);
    QVERIFY(!bytes.isEmpty());
    QList<LineSource::Row> rows;
    QString reason;
    // Starts as the opposite of the expected value, so the comparison proves the reader set the
    // flag either way.
    bool large = !tooLarge;
    QVERIFY(!XlsxReader::readFirstSheet(bytes, 2, &rows, &reason, &large));
    QVERIFY2(reason.startsWith(why), qPrintable(reason));
    QCOMPARE(large, tooLarge);
    // A refused file leaves no rows behind, even when it was refused part way through.
    QVERIFY(rows.isEmpty());
}

// Rows with a value are counted as they arrive, blank ones are not: the limit is read whole, one
// more is refused rather than dropped.
void tst_LineImport::xlsxRowLimit_data()
{
    // Exactly maxRows valued rows are read whole; one more fails the whole file.
    QTest::addColumn<int>("valued");
    QTest::addColumn<bool>("ok");
    QTest::newRow("the limit") << LineSource::maxRows << true;
    QTest::newRow("one more") << LineSource::maxRows + 1 << false;
}

void tst_LineImport::xlsxRowLimit()
{
    QFETCH(int, valued);
    QFETCH(bool, ok);
    // Row 1 is empty and row 2 holds only a blank value; neither counts toward the limit, so
    // valued rows run from 3 to valued + 2.
    QByteArray sheet = kSheetHead + "<row r=\"1\"/><row r=\"2\"><c r=\"A2\"><v> </v></c></row>";
    // Each valued row holds its own number and 1, so the last row's cells can be checked exactly.
    for (int n = 3; n < valued + 3; ++n)
        sheet +=
            "<row r=\"" + QByteArray::number(n) + "\"><c><v>" + QByteArray::number(n) + "</v></c><c><v>1</v></c></row>";
    sheet += kSheetTail;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bookOf(sheet));
    f.close();
    QList<LineSource::Row> rows;
    QString why;
    // Reading goes through the file path, and a refusal names that path with native separators.
    QCOMPARE(LineSource::readFile(path, &rows, &why), ok);
    if (ok) {
        QCOMPARE(rows.size(), valued);
        QCOMPARE(rows.first().number, 3);
        QCOMPARE(rows.last().number, valued + 2);
        QCOMPARE(rows.last().cells, QStringList({QString::number(valued + 2), QStringLiteral("1")}));
    } else {
        QCOMPARE(
            why,
            QStringLiteral("файл %1 слишком большой: в книге больше 100000 строк").arg(QDir::toNativeSeparators(path)));
        QVERIFY(rows.isEmpty());
    }
}

// Pasted text within its budget is read whole; past it, refused with the reason.
void tst_LineImport::textBudget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("why");
    // maxRows lines, each ended by CR LF; the final line break opens no extra row, so exactly
    // maxRows rows come back.
    QString limit;
    for (int i = 0; i < LineSource::maxRows; ++i)
        limit += QStringLiteral("A-1;1\r\n");
    QTest::newRow("the limit") << limit << LineSource::maxRows << QString();
    QTest::newRow("one more") << limit + QStringLiteral("A-1;1") << 0 << QStringLiteral("больше 100000 строк");
    // In text every line counts, blank or not: maxRows + 1 bare line breaks are refused, unlike
    // blank sheet rows in xlsxRowLimit.
    QTest::newRow("line breaks only") << QString(LineSource::maxRows + 1, QLatin1Char('\n')) << 0
                                      << QStringLiteral("больше 100000 строк");
    QTest::newRow("the longest cell") << QStringLiteral("A-1;") + QString(LineSource::maxCellChars, QLatin1Char('9'))
                                      << 1 << QString();
    QTest::newRow("a cell too long, quoted")
        << QStringLiteral("A-1;1\n\"") + QString(LineSource::maxCellChars + 1, QLatin1Char('x'))
               + QStringLiteral("\";1")
        << 0 << QStringLiteral("в строке 2 ячейка длиннее 32767 знаков");
    // Thirty cells on one line are not refused; the row is cut to at most maxColumns cells, as the
    // loop below checks.
    QTest::newRow("30 cells keep 26")
        << QStringList(QVector<QString>(30, QStringLiteral("x")).toList()).join(QLatin1Char(';')) << 1 << QString();
}

void tst_LineImport::textBudget()
{
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(QString, why);
    QList<LineSource::Row> read;
    QString reason;
    // tooLarge is set exactly when the text is refused, and then no rows are returned.
    bool tooLarge = false;
    QCOMPARE(LineSource::parseText(text, &read, &reason, &tooLarge), why.isEmpty());
    QCOMPARE(reason, why);
    QCOMPARE(tooLarge, !why.isEmpty());
    QCOMPARE(read.size(), rows);
    for (const LineSource::Row &row : read)
        QVERIFY(row.cells.size() <= LineSource::maxColumns);
}

// A CSV file is read in pieces of a megabyte: a line break, a doubled quote or a character that
// falls across two pieces reads as in the whole text, and the encoding is told from the whole file.
void tst_LineImport::csvReadInPiecesAsWhole_data()
{
    // The one-megabyte piece size the heading comment names, so each tail is placed by the
    // boundary between the first two pieces.
    const int piece = 1024 * 1024;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("tail");
    // Adds 108-byte lines while the array is shorter than piece - at - 8, then a run of Z sized to
    // bring it up to piece - at and a line break, before the tail.
    const auto padded = [&](const QByteArray &head, int at, const QByteArray &tail) {
        // `tail` starts `at` bytes before the end of the first piece
        QByteArray bytes = head;
        while (bytes.size() < piece - at - 8)
            bytes += "A-1;1;" + QByteArray(100, 'x') + "\r\n";
        bytes += QByteArray(piece - at - bytes.size() - 2, 'Z') + "\r\n";
        return bytes + tail;
    };
    // Each case puts something different at the boundary: a CR LF pair, a doubled quote, the two
    // bytes of a UTF-8 letter.
    QTest::newRow("CR LF across") << padded("", 1, "B-2;2\r\nC;3") << QStringList{"B-2|2", "C|3"};
    QTest::newRow("doubled quote across") << padded("", 3, "\"a\"\"b\";4\n") << QStringList{"a\"b|4"};
    QTest::newRow("UTF-8 character across")
        << padded("", 2, QStringLiteral("Ж;5").toUtf8()) << QStringList{QStringLiteral("Ж|5")};
    // The first megabyte is plain ASCII, so only bytes after it show the file is Windows-1251.
    QTest::newRow("Windows-1251 only after the first piece")
        << padded("", 0, QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("Болт;6")))
        << QStringList{QStringLiteral("Болт|6")};
    QTest::newRow("a tab after the first piece decides") << padded("", 0, "X\t7,5") << QStringList{"X|7,5"};
}

void tst_LineImport::csvReadInPiecesAsWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, tail);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QList<LineSource::Row> rows;
    QString why;
    QVERIFY2(LineSource::readFile(path, &rows, &why), qPrintable(why));
    // The piecewise read must equal parsing the whole decoded file at once, row numbers and
    // ambiguity flags included.
    QCOMPARE(dump(rows), dump(LineSource::parseText(LineSource::decodeText(bytes))));
    QStringList last;
    // The last rows must also match the tail written, so a decoding that is wrong on both sides
    // still fails.
    for (int i = rows.size() - tail.size(); i < rows.size(); ++i)
        last << rows.at(i).cells.join(QLatin1Char('|'));
    QCOMPARE(last, tail);
}

void tst_LineImport::matchReportsEachBadRow()
{
    const LineSource::Table table = LineSource::entries(LineSource::parseText(
        QStringLiteral("Артикул;Штук\n" // 1 header of other words
                       "A-1;2,55\n"     // 2 rounded to one decimal, the first catalogue row of the code
                       "ZZZ;1\n"        // 3 unknown
                       "Б-2;две\n"      // 4 not a number
                       "0042;0\n"       // 5 zero
                       "Б-2;-1\n"       // 6 negative
                       "F1;1\n"         // 7 a folder is not a product
                       "Б-2;\n"         // 8 no quantity
                       ";4\n"           // 9 no code
                       "0042;0,04\n"    // 10 rounds to nothing
                       "Б-2;1.5\n")));  // 11
    // match() looks each entry up in the catalogue connection and splits the results into products
    // and problems, keeping source row numbers.
    const LineImport::Outcome out = LineImport::match(m_catalogue, table);
    QVERIFY(!out.catalogueMissing);
    QStringList products;
    // searchd holds the name in lower case: "фильтр" for Фильтр.
    for (const LineImport::PickedProduct &p : out.products)
        products << QStringLiteral("%1:%2:%3:%4:%5").arg(p.code, p.name).arg(p.quantity).arg(p.price).arg(p.searchd);
    // Only rows 2 and 11 become products: 2,55 comes out as 2.6, and A-1 takes its name and price
    // from the first catalogue row of the code.
    QCOMPARE(products, QStringList({"A-1:Фильтр:2.6:100:фильтр", "Б-2:Болт:1.5:2.5:болт"}));
    QStringList problems;
    for (const LineImport::Problem &p : out.problems)
        problems << QStringLiteral("%1:%2:%3").arg(p.row).arg(p.code, p.reason);
    // Problems keep the source order; a folder code reads as not in the catalogue, and 0,04 is
    // reported as below 0,1 rather than as zero.
    QCOMPARE(
        problems,
        QStringList({"3:ZZZ:нет в каталоге", "4:Б-2:количество не число", "5:0042:количество должно быть больше нуля",
                     "6:Б-2:количество должно быть больше нуля", "7:F1:нет в каталоге", "8:Б-2:количество не указано",
                     "9::код не указан", "10:0042:количество меньше 0,1"}));
    // With a limit of 2, the first two problems are spelled out and the remaining 8 - 2 = 6 are
    // counted in the last line.
    QCOMPARE(LineImport::problemList(out.problems, 2),
             QStringLiteral("строка 3, код «ZZZ»: нет в каталоге\nстрока 4, код «Б-2»: количество не число\n"
                            "… и ещё 6"));

    // A first row of a known code is a line, not a header, even with a bad quantity.
    const LineImport::Outcome first =
        LineImport::match(m_catalogue, LineSource::entries(LineSource::parseText(QStringLiteral("A-1;x\nБ-2;1"))));
    // A known code in row 1 is matched as a line, so its bad quantity is a problem at row 1
    // instead of the row being skipped as a header.
    QCOMPARE(first.problems.size(), 1);
    QCOMPARE(first.problems.first().row, 1);
}

void tst_LineImport::matchWithoutCatalogue()
{
    // A default-constructed QSqlDatabase stands for no catalogue: the outcome is flagged and holds
    // no products.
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
        // The connection lives in this block so every handle to it is gone before removeDatabase
        // below.
        QSqlDatabase orders = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("repeat"));
        orders.setDatabaseName(path);
        QVERIFY(orders.open());
        LineImport::Outcome out;
        QString why;
        // repeatOrder reads order 5's lines and matches their codes against the catalogue as it is
        // now.
        QVERIFY(LineImport::repeatOrder(orders, m_catalogue, 5, &out, &why));
        QStringList products;
        for (const LineImport::PickedProduct &p : out.products)
            products << QStringLiteral("%1:%2:%3:%4").arg(p.code, p.name).arg(p.quantity).arg(p.price);
        // In the order the lines were added (by line id), at today's names and prices.
        QCOMPARE(products, QStringList({"Б-2:Болт:3:2.5", "A-1:Фильтр:1.5:100"}));
        // GONE is the one problem, listed by its old name and its code.
        QCOMPARE(out.problems.size(), 1);
        QCOMPARE(LineImport::problemList(out.problems), QStringLiteral("«Снятый товар» (код GONE)"));
        orders.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("repeat"));
}

QTEST_GUILESS_MAIN(tst_LineImport)
#include "tst_lineimport.moc"
