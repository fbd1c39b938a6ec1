// The catalogue copy: checking downloads, staleness, removing folders without products;
// and the partner details check shared by the form and the main window.
#include "data/catalogueupdate.h"
#include "forms/partnerinfo.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Ids come in rowid order, which is insertion order. A comparison therefore checks both which rows
// survive and that they keep their places.
QStringList remainingIds(const QString &path)
{
    QStringList ids;
    for (const QVariantList &row : Fixtures::query(path, QStringLiteral("SELECT id FROM items ORDER BY rowid")))
        ids << row.value(0).toString();
    return ids;
}

// Opens its own named connection, runs the clean-up and drops the connection. The inner block
// destroys the handle before removeDatabase, so Qt does not see the connection still in use.
bool runCleanup(const QString &path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cleanup"));
        db.setDatabaseName(path);
        // The && means the clean-up never runs on a file that would not open. A false from either
        // step makes the whole result false.
        ok = db.open() && CatalogueUpdate::removeEmptyFolders(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cleanup"));
    return ok;
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void cleanupKeepsFoldersWithProducts();
    void cleanupMatchesReferenceRule();
    void preparationInBackground();
    void cleanupOnEmptyFileFailsQuietly();
    void checksDownloadedFile_data();
    void checksDownloadedFile();
    void hostileFileIsStrippedBeforePreparation_data();
    void hostileFileIsStrippedBeforePreparation();
    void preparationBudget();
    void markOnlyAfterIndexes();
    void staleness_data();
    void staleness();
    void partnerCheck_data();
    void partnerCheck();
    void partnerSaveReportsUnwritableFile();
    void partnerFileReadsAsWritten_data();
    void partnerFileReadsAsWritten();
};

void TestCatalogue::cleanupKeepsFoldersWithProducts()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    // A holds only folder B; B holds products; C holds one product; D is empty; E holds only the
    // empty F. A product shares the id of the empty folder D.
    QVERIFY(Fixtures::writeCatalogue(path, {folder("A", "0", "A"), folder("B", "A", "B"), product("p1", "B", "Один", 1),
                                            product("p2", "B", "Два", 2), folder("C", "0", "C"),
                                            product("p3", "C", "Три", 3), folder("D", "0", "D"), folder("E", "0", "E"),
                                            folder("F", "E", "F"), product("D", "C", "Дэ", 4)}));
    // E goes because it holds only the empty F. The folder D goes because it holds nothing. A
    // stays because its child B holds products.
    QVERIFY(runCleanup(path));
    QCOMPARE(remainingIds(path), (QStringList{"A", "B", "p1", "p2", "C", "p3", "D"}));
    // The surviving row with id D is the product, not the folder. Folders are removed by row, not
    // by id alone.
    QCOMPARE(
        Fixtures::query(path, QStringLiteral("SELECT isfolder FROM items WHERE id = 'D'")).value(0).value(0).toInt(),
        0);
}

namespace {

// The rule spelled out plainly: a folder row stays when its id is reached by climbing from some
// product's parent through folder rows (any of the rows with that id) to their parents.
QSet<qint64> referenceRemovedFolders(const QList<QVariantList> &rows) // rowid, id, parentid, isfolder
{
    // A multi-hash, since several folder rows may share an id and each keeps its own parent.
    // Folders with a NULL id are left out because nothing can reach them.
    QMultiHash<QString, QVariant> parentsOfFolder;
    for (const QVariantList &r : rows)
        if (r[3].toInt() == 1 && !r[1].isNull())
            parentsOfFolder.insert(r[1].toString(), r[2]);
    QSet<QString> reached;
    QList<QString> todo;
    // The climb starts from each product's parent; products with a NULL parent reach nothing.
    for (const QVariantList &r : rows)
        if (r[3].toInt() == 0 && !r[2].isNull())
            todo << r[2].toString();
    // Depth-first walk over a stack. The reached set stops cycles and self-parents from looping
    // forever.
    while (!todo.isEmpty()) {
        const QString id = todo.takeLast();
        if (reached.contains(id))
            continue;
        reached.insert(id);
        // Every folder row carrying this id adds its parent, which matches "any of the rows with
        // that id".
        for (const QVariant &parent : parentsOfFolder.values(id))
            if (!parent.isNull())
                todo << parent.toString();
    }
    QSet<qint64> removed;
    // Example: product parent '3', folder 3 under '1', folder 1 under '0' gives reached {3, 1, 0}.
    // A folder '2' with no products, or any folder with a NULL id, is removed. Products are never
    // removed.
    for (const QVariantList &r : rows)
        if (r[3].toInt() == 1 && (r[1].isNull() || !reached.contains(r[1].toString())))
            removed.insert(r[0].toLongLong());
    return removed;
}

} // namespace

// Random catalogues with deep trees, cycles, shared ids, parents naming missing folders, and NULL
// as id or parent: the clean-up removes exactly the folder rows the plain rule removes.
void TestCatalogue::cleanupMatchesReferenceRule()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("random.sqlite"));
    // Forty fixed seeds make any failure repeatable, and the failure message prints the seed.
    for (int seed = 1; seed <= 40; ++seed) {
        QRandomGenerator rnd{quint32(seed)};
        QFile::remove(path);
        // The table is made by hand rather than with writeCatalogue, so that NULL can go in as a
        // literal id or parent.
        Fixtures::query(path, QStringLiteral("CREATE TABLE items (id TEXT, parentid TEXT, descr TEXT, price REAL, "
                                             "avail REAL, searchd TEXT, isfolder INTEGER)"));
        // Between 3 and 27 folders, since bounded(25) returns 0 to 24.
        const int folders = 3 + rnd.bounded(25);
        // bounded(range + 2) returns 0 to range + 1. The top value becomes NULL and the rest
        // become quoted numbers. For range 10: 11 gives NULL, 0 to 10 give '0' to '10'.
        auto someId = [&](int range) -> QString {
            const int n = rnd.bounded(range + 2);
            return n == range + 1 ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(n);
        };
        QStringList values;
        for (int f = 1; f <= folders; ++f) {
            // Mostly a tree (parent before child), sometimes any folder: cycles and self-parents.
            const QString parent = rnd.bounded(6) == 0 ? someId(folders) : QStringLiteral("'%1'").arg(rnd.bounded(f));
            // In one case out of fifteen the id is random, so it may repeat another folder's id or
            // be NULL.
            const QString id = rnd.bounded(15) == 0 ? someId(folders) : QStringLiteral("'%1'").arg(f);
            values << QStringLiteral("(%1, %2, 'Папка', 0, 0, 'папка', 1)").arg(id, parent);
        }
        // Up to 19 products. Their ids may equal folder ids. A parent is NULL one time in five,
        // otherwise possibly a number beyond every folder.
        const int products = rnd.bounded(20);
        for (int p = 0; p < products; ++p)
            values << QStringLiteral("('%1', %2, 'Товар', 1, 1, 'товар', 0)")
                          .arg(rnd.bounded(folders + 20))
                          .arg(rnd.bounded(5) == 0 ? QStringLiteral("NULL") : someId(folders + 3));
        Fixtures::query(path, QStringLiteral("INSERT INTO items VALUES ") + values.join(QLatin1Char(',')));

        // rowid is selected so that rows sharing an id can still be told apart.
        const QString all = QStringLiteral("SELECT rowid, id, parentid, isfolder FROM items ORDER BY rowid");
        const QList<QVariantList> before = Fixtures::query(path, all);
        const QSet<qint64> removed = referenceRemovedFolders(before);
        QVERIFY(runCleanup(path));
        QList<QVariantList> expected;
        for (const QVariantList &r : before)
            if (!removed.contains(r[0].toLongLong()))
                expected << r;
        // Whole rows are compared in rowid order, so a removed product or a reordered survivor
        // fails as surely as a wrong folder.
        QVERIFY2(Fixtures::query(path, all) == expected, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
}

// What the start-up leaves: the clean-up done, the picker's indexes and the trigram index whole.
// A preparation that is stopped leaves the file as it was before its unfinished step.
void TestCatalogue::preparationInBackground()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    QList<CatalogueRow> rows{folder("E", "0", "Пустая")};
    for (int i = 0; i < 3000; ++i)
        rows << product(QString::number(i), QString(), QStringLiteral("Товар номер %1").arg(i), i);
    QVERIFY(Fixtures::writeCatalogue(path, rows));

    // Atomic because the end callback may run on a thread other than the test's.
    std::atomic<int> finished{0};
    CatalogueUpdate::Preparation work = CatalogueUpdate::prepareInBackground(path, [&] { ++finished; });
    // After wait returns, the callback must have run exactly once.
    work.wait();
    QVERIFY(work.isFinished());
    QCOMPARE(finished.load(), 1);
    QCOMPARE(
        Fixtures::query(path, QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder=1")).value(0).value(0).toInt(),
        0);
    const QString names =
        QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('index', 'table') ORDER BY name");
    const QList<QVariantList> objects = Fixtures::query(path, names);
    QStringList got;
    for (const QVariantList &r : objects)
        got << r.value(0).toString();
    for (const char *name : {"items_folders", "items_parent_folder", "items_search", "items_searchd"})
        QVERIFY2(got.contains(QLatin1String(name)), name);
    // The leading "р " ties the match to the start of a number, so 129 or 1290 are not counted.
    QCOMPARE(Fixtures::query(path, QStringLiteral("SELECT COUNT(*) FROM items_search WHERE searchd LIKE '%р 29%'"))
                 .value(0)
                 .value(0)
                 .toInt(),
             111); // 29, 290..299, 2900..2999

    // Stopped before it could start: nothing is changed, the end is still reported.
    const QString other = dir.file(QStringLiteral("other.sqlite"));
    QVERIFY(Fixtures::writeCatalogue(other, rows));
    finished = 0;
    // A fresh copy of the same rows, so that nothing left by the first run can hide an unfinished
    // step.
    CatalogueUpdate::Preparation stopped = CatalogueUpdate::prepareInBackground(other, [&] { ++finished; });
    stopped.stop();
    // The count is read straight after stop(), so stop must not return before the end callback has
    // run.
    QCOMPARE(finished.load(), 1);
    // No search table was made in the stopped copy.
    QCOMPARE(Fixtures::query(other, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'items_search'"))
                 .value(0)
                 .value(0)
                 .toInt(),
             0);
}

void TestCatalogue::cleanupOnEmptyFileFailsQuietly()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("empty.sqlite"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A zero-byte file opens as an empty SQLite database, so the failure has to come from
    // removeEmptyFolders itself.
    QVERIFY(!runCleanup(path));
}

void TestCatalogue::checksDownloadedFile_data()
{
    // Each row after the first damages the same valid 2000-product file in a different way.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("catalogue") << "catalogue" << true;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("html page") << "html" << false;
    QTest::newRow("truncated") << "truncated" << false;
    QTest::newRow("sqlite without items") << "noitems" << false;
    QTest::newRow("items a view over an endless query") << "endless view" << false;
    QTest::newRow("items without a column") << "no price" << false;
    QTest::newRow("a damaged page past the first rows") << "damaged page" << false;
}

void TestCatalogue::checksDownloadedFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    QList<CatalogueRow> rows;
    // Long names spread the rows over many pages. The damaged-page row needs more than twenty
    // pages of 4096 bytes.
    for (int i = 0; i < 2000; ++i)
        rows << product(QString::number(i), QString(), QStringLiteral("Товар номер %1 с длинным названием").arg(i), i);
    QVERIFY(Fixtures::writeCatalogue(path, rows));
    // These three kinds rewrite the file's bytes. For "empty" nothing is written after the
    // truncating open.
    if (kind == QLatin1String("empty") || kind == QLatin1String("html") || kind == QLatin1String("truncated")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (kind == QLatin1String("html"))
            f.write("<html><body>Сервер на обслуживании</body></html>");
        else if (kind == QLatin1String("truncated"))
            f.write(whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("noitems")) {
        QFile::remove(path);
        // The file is gone, so the query creates a new database holding only an unrelated table.
        Fixtures::query(path, QStringLiteral("CREATE TABLE other (x)"));
    } else if (kind == QLatin1String("endless view")) {
        // 4 KB that would keep any reader of items busy for ever.
        QFile::remove(path);
        // A view named items with every expected column. Its ORDER BY x DESC over an endless
        // recursive sequence must produce the whole sequence before the first row, so even one
        // read never ends.
        Fixtures::query(path, QStringLiteral("CREATE VIEW items AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                                             "SELECT x + 1 FROM n) SELECT x AS id, x AS parentid, '' AS descr, 0 AS "
                                             "price, 0 AS avail, '' AS searchd, 0 AS isfolder FROM n ORDER BY x DESC"));
    } else if (kind == QLatin1String("no price")) {
        QFile::remove(path);
        // A real items table that lacks only the price column.
        Fixtures::query(path, QStringLiteral("CREATE TABLE items (id, parentid, descr, avail, searchd, isfolder)"));
    } else if (kind == QLatin1String("damaged page")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 20 * 4096);
        // For a file of 100 pages of 4096 bytes, the seek lands at 97 × 4096, the third page from
        // the end. That is well past the header and the first rows.
        QVERIFY(f.seek((f.size() / 4096 - 3) * 4096));
        f.write(QByteArray(4096, '\xA5'));
    }
    QString why;
    QCOMPARE(CatalogueUpdate::isCatalogueFile(path, &why), usable);
    // A reason is given exactly when the file is refused.
    QCOMPARE(why.isEmpty(), usable);
}

void TestCatalogue::hostileFileIsStrippedBeforePreparation_data()
{
    QTest::addColumn<QString>("extra");
    // The opening of an endless recursive sequence, shared by the rows below.
    const QString endless = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ");
    // If this trigger were still in place when rows are deleted, the clean-up would never finish.
    QTest::newRow("a trigger that never ends")
        << QStringLiteral("CREATE TRIGGER t BEFORE DELETE ON items BEGIN SELECT (%1SELECT max(x) FROM n); END")
               .arg(endless);
    QTest::newRow("a trigger that writes without end")
        << QStringLiteral("CREATE TABLE junk (b); CREATE TRIGGER t AFTER DELETE ON items BEGIN INSERT INTO junk "
                          "%1SELECT randomblob(100000) FROM n; END")
               .arg(endless);
    // Objects named like the client's own. They must make way, and the final items_parent_folder
    // must be the client's definition rather than this index on price.
    QTest::newRow("a view, a table and an index named like the client's")
        << QStringLiteral("CREATE VIEW items_all AS %1SELECT x FROM n ORDER BY x DESC; CREATE TABLE items_searchd (x); "
                          "CREATE INDEX items_parent_folder ON items(price)")
               .arg(endless);
    // A plain table squatting on the search index's name.
    QTest::newRow("a table where the search index goes") << QStringLiteral("CREATE TABLE items_search (searchd)");
}

// Nothing the file brings runs during the clean-up: it is gone before the client writes, and the
// file ends prepared with the client's own indexes.
void TestCatalogue::hostileFileIsStrippedBeforePreparation()
{
    QFETCH(QString, extra);
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite.part"));
    QVERIFY(Fixtures::writeCatalogue(
        path, {folder("E", "0", "Пустая"), folder("F", "0", "Полная"), product("1", "F", "Колодки", 10)}));
    for (const QString &sql : extra.split(QStringLiteral("; ")))
        Fixtures::query(path, sql);

    // Any endless trigger or view that had run would push preparation past the 20-second limit
    // checked below.
    QElapsedTimer clock;
    clock.start();
    const CatalogueUpdate::FileReport report = CatalogueUpdate::prepareFile(path);
    QVERIFY2(report.ok, qPrintable(report.why));
    QVERIFY(clock.elapsed() < 20000);
    QCOMPARE(report.products, qint64(1));
    QVERIFY(CatalogueUpdate::isPrepared(path));
    // The empty folder E is gone; the full folder F and its one product remain.
    QCOMPARE(Fixtures::query(path, QStringLiteral("SELECT id FROM items ORDER BY id")),
             (QList<QVariantList>{{QStringLiteral("1")}, {QStringLiteral("F")}}));
    QStringList objects;
    // Tables and indexes whose names start items_search_ or items_compact_ are left out, so the
    // list shows only the main objects and any survivor brought in by the file.
    for (const QVariantList &r :
         Fixtures::query(path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN "
                                              "('table', 'view', 'trigger', 'index') AND name "
                                              "NOT GLOB 'items_search_*' AND name NOT GLOB 'items_compact_*' "
                                              "ORDER BY name")))
        objects << r.value(0).toString();
    // Nothing the file brought is left: no extra view, no junk table, no trigger.
    QCOMPARE(objects, (QStringList{"items", "items_compact", "items_folders", "items_id", "items_parent_folder",
                                   "items_search", "items_searchd"}));
    // Gives 1 only when the index's SQL contains "parentid, isfolder", meaning the file's index on
    // price was replaced.
    QCOMPARE(Fixtures::query(path, QStringLiteral("SELECT sql LIKE '%parentid, isfolder%' FROM sqlite_schema WHERE "
                                                  "name = 'items_parent_folder'"))
                 .value(0)
                 .value(0)
                 .toInt(),
             1);
    // Had the blob-writing trigger run, its rows would push the file well past 1 MiB.
    QVERIFY(QFileInfo(path).size() < 1024 * 1024);
}

// A file whose preparation needs more than its budget is refused with a Russian reason.
void TestCatalogue::preparationBudget()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite.part"));
    QList<CatalogueRow> rows;
    // 20000 products spread over 50 parent ids, none of which is a folder.
    for (int i = 0; i < 20000; ++i)
        rows << product(QString::number(i), QString::number(i % 50), QStringLiteral("Товар номер %1").arg(i), i);
    QVERIFY(Fixtures::writeCatalogue(path, rows));
    // The third argument is the budget; 1 is far too little for this many rows.
    const CatalogueUpdate::FileReport report = CatalogueUpdate::prepareFile(path, nullptr, 1);
    QVERIFY(!report.ok);
    QVERIFY(report.timedOut);
    QVERIFY2(report.why.contains(QStringLiteral("не уложились")), qPrintable(report.why));
    // A refused file is not marked as prepared.
    QVERIFY(!CatalogueUpdate::isPrepared(path));
}

// The done-mark says the indexes are there: a copy whose index step fails stays unmarked, so the
// next start prepares it again.
void TestCatalogue::markOnlyAfterIndexes()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    QVERIFY(Fixtures::writeCatalogue(path, {product("1", "F", "Колодки", 10)}));
    // A table already takes the name of one of the client's indexes. prepare is called directly,
    // not through prepareFile, so the clash is still there when the index step runs.
    Fixtures::query(path, QStringLiteral("CREATE TABLE items_searchd (x)"));
    // Starts true, so the assertion below can only pass if prepare returned false.
    bool prepared = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mark"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        prepared = CatalogueUpdate::prepare(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mark"));
    QVERIFY(!prepared);
    QVERIFY(!CatalogueUpdate::isPrepared(path));
}

void TestCatalogue::staleness_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("stale");
    // 23:01 yesterday is stale even though under a day has passed. Staleness follows the calendar
    // date, not the age in hours.
    QTest::newRow("yesterday late") << 1 << 23 << true;
    QTest::newRow("a month ago") << 30 << 12 << true;
    QTest::newRow("today just after midnight") << 0 << 0 << false;
}

void TestCatalogue::staleness()
{
    QFETCH(int, daysAgo);
    QFETCH(int, hour);
    QFETCH(bool, stale);
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    QVERIFY(Fixtures::writeCatalogue(path, {}));
    const QDate today = QDate::currentDate();
    // The minute is 1, so even the midnight row sits just after the day's start.
    QVERIFY(Fixtures::setModified(path, QDateTime(today.addDays(-daysAgo), QTime(hour, 1))));
    QCOMPARE(CatalogueUpdate::isStale(path, today), stale);
    // A missing file is not stale.
    QVERIFY(!CatalogueUpdate::isStale(dir.file(QStringLiteral("missing.sqlite")), today));
}

void TestCatalogue::partnerCheck_data()
{
    QTest::addColumn<QStringList>("cleared"); // keys set to the given blank text
    QTest::addColumn<QString>("blank");
    // Passed to countMissing. The rows with 0 expect exactly the number of blanked required keys.
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("expected");
    QTest::newRow("complete") << QStringList{} << "" << 0 << 0;
    // Blanking company and middle_name leaves nothing missing, so neither key is counted.
    QTest::newRow("company and middle name missing pass") << QStringList{"company", "middle_name"} << "" << 0 << 0;
    QTest::newRow("blank zip fails") << QStringList{"zip"} << "" << 0 << 1;
    QTest::newRow("white space only counts as empty") << QStringList{"city", "email"} << "  \t " << 0 << 2;
    QTest::newRow("all seven empty, set 2") << PartnerInfo::requiredKeys() << "" << 2 << 9;
}

void TestCatalogue::partnerCheck()
{
    QFETCH(QStringList, cleared);
    QFETCH(QString, blank);
    QFETCH(int, set);
    QFETCH(int, expected);
    TempAppDir dir;
    // Starts from a complete set and blanks only the chosen keys before writing config.ini.
    auto values = Fixtures::completePartner();
    for (const QString &key : cleared)
        values[key] = blank;
    Fixtures::writeConfig(PartnerInfo::path(), values);
    QCOMPARE(PartnerInfo::countMissing(set), expected);
    // Values are kept as entered, white space included.
    QCOMPARE(PartnerInfo::load(), values);
}

void TestCatalogue::partnerSaveReportsUnwritableFile()
{
    TempAppDir dir;
    // Writing fails because a folder stands at the config path.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("config.ini"))); // a folder where the file should be
    QString why;
    QVERIFY(!PartnerInfo::save(Fixtures::completePartner(), &why));
    QVERIFY(why.contains(QStringLiteral("config.ini")));
}

void TestCatalogue::partnerFileReadsAsWritten_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The remaining required keys, so countMissing is 0 in every row.
    const QByteArray rest = "last_name=Ivanov\nfirst_name=Petr\nzip=190000\nphone=1\nemail=a@b.ru\n";
    // Cyrillic written directly as UTF-8 by hand must read back unchanged.
    QTest::newRow("edited by hand in UTF-8")
        << "[PartnerInfo]\ncity=Санкт-Петербург\naddress=Невский 1\n" + rest << "city"
        << "Санкт-Петербург";
    // QSettings reads an unquoted comma in an INI value as a list separator. The value must still
    // come back as one string.
    QTest::newRow("comma in an unquoted value")
        << "[PartnerInfo]\ncity=Spb\naddress=ул. Садовая, д. 1\n" + rest << "address"
        << "ул. Садовая, д. 1";
    // Escapes of the kind QSettings writes for non-ASCII text, plus a quoted value with a comma.
    // Both must decode to the expected text.
    QTest::newRow("escapes as the client wrote them before")
        << "[PartnerInfo]\ncity=\\x421\\x43f\\x431\naddress=\"Lenina 1, kv. 2\"\n" + rest << "city"
        << "Спб";
    // Lines QSettings cannot parse follow valid keys, and the keys before them must still read.
    QTest::newRow("lines that cannot be parsed")
        << "[PartnerInfo]\ncity=Омск\naddress=Ленина 1\n" + rest + "<<<< испорчено\n\\\\=\n"
        << "city"
        << "Омск";
}

// A config.ini written by hand or by an older client reads as written, and saving over a file
// with lines QSettings cannot parse is no write failure.
void TestCatalogue::partnerFileReadsAsWritten()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    TempAppDir dir;
    QFile f(PartnerInfo::path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    QMap<QString, QString> values = PartnerInfo::load();
    QCOMPARE(values.value(key), value);
    QCOMPARE(PartnerInfo::countMissing(), 0);

    // Quotes and a comma make the save and reload a real round trip.
    values[QStringLiteral("company")] = QStringLiteral("ООО «Север», филиал");
    QString why;
    // Saving must succeed even over a file that held unparsable lines.
    QVERIFY2(PartnerInfo::save(values, &why), qPrintable(why));
    QCOMPARE(PartnerInfo::load(), values);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
