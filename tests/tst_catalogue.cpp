// The catalogue copy: checking downloads, staleness, removing folders without products;
// and the partner details check shared by the form and the main window.
#include "data/catalogueupdate.h"
#include "forms/partnerinfo.h"
#include "support/fixtures.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

QStringList remainingIds(const QString &path)
{
    QStringList ids;
    for (const QVariantList &row : Fixtures::query(path, QStringLiteral("SELECT id FROM items ORDER BY rowid")))
        ids << row.value(0).toString();
    return ids;
}

QString allRows(const QString &path)
{
    QStringList out;
    for (const QVariantList &row :
         Fixtures::query(path, QStringLiteral("SELECT rowid, id, parentid, isfolder FROM items ORDER BY rowid"))) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << v.toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

bool runCleanup(const QString &path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cleanup"));
        db.setDatabaseName(path);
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
    void cleanupMatchesClassicStatement();
    void cleanupOnEmptyFileFailsQuietly();
    void checksDownloadedFile_data();
    void checksDownloadedFile();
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
    // A holds only folder B; B holds products; C holds one product; D is empty.
    QVERIFY(Fixtures::writeCatalogue(path, {folder("A", "0", "A"), folder("B", "A", "B"), product("p1", "B", "Один", 1),
                                            product("p2", "B", "Два", 2), folder("C", "0", "C"),
                                            product("p3", "C", "Три", 3), folder("D", "0", "D")}));
    QVERIFY(runCleanup(path));
    QCOMPARE(remainingIds(path), (QStringList{"B", "p1", "p2", "C", "p3"}));
}

// The client's statements must remove exactly the rows the classic single statement removes,
// including its quirks (a product sharing the id of an empty folder goes with it).
void TestCatalogue::cleanupMatchesClassicStatement()
{
    TempAppDir dir;
    for (int seed = 1; seed <= 20; ++seed) {
        QRandomGenerator rnd{quint32(seed)};
        QList<CatalogueRow> rows;
        const int folders = 3 + rnd.bounded(15);
        for (int f = 1; f <= folders; ++f)
            rows << folder(QString::number(f), QString::number(rnd.bounded(f)), QStringLiteral("Папка %1").arg(f));
        for (int p = 0; p < 30; ++p) {
            // Ids overlap with folder ids now and then; parents may name missing folders or none.
            const QString id = QString::number(rnd.bounded(folders + 20));
            const QString parent = rnd.bounded(8) == 0 ? QString() : QString::number(rnd.bounded(folders + 3));
            rows << product(id, parent, QStringLiteral("Товар %1").arg(p), p);
        }
        const QString ours = dir.file(QStringLiteral("ours.sqlite"));
        const QString classic = dir.file(QStringLiteral("classic.sqlite"));
        QVERIFY(Fixtures::writeCatalogue(ours, rows));
        QVERIFY(Fixtures::writeCatalogue(classic, rows));
        QVERIFY(runCleanup(ours));
        Fixtures::query(classic, CatalogueUpdate::literalCleanupStatement());
        QVERIFY2(allRows(ours) == allRows(classic), qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
}

void TestCatalogue::cleanupOnEmptyFileFailsQuietly()
{
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("empty.sqlite"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!runCleanup(path));
}

void TestCatalogue::checksDownloadedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("catalogue") << "catalogue" << true;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("html page") << "html" << false;
    QTest::newRow("truncated") << "truncated" << false;
    QTest::newRow("sqlite without items") << "noitems" << false;
}

void TestCatalogue::checksDownloadedFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    TempAppDir dir;
    const QString path = dir.file(QStringLiteral("db.sqlite"));
    QList<CatalogueRow> rows;
    for (int i = 0; i < 2000; ++i)
        rows << product(QString::number(i), QString(), QStringLiteral("Товар номер %1 с длинным названием").arg(i), i);
    QVERIFY(Fixtures::writeCatalogue(path, rows));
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
        Fixtures::query(path, QStringLiteral("CREATE TABLE other (x)"));
    }
    QString why;
    QCOMPARE(CatalogueUpdate::isCatalogueFile(path, &why), usable);
    QCOMPARE(why.isEmpty(), usable);
}

void TestCatalogue::staleness_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("stale");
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
    QVERIFY(Fixtures::setModified(path, QDateTime(today.addDays(-daysAgo), QTime(hour, 1))));
    QCOMPARE(CatalogueUpdate::isStale(path, today), stale);
    QVERIFY(!CatalogueUpdate::isStale(dir.file(QStringLiteral("missing.sqlite")), today));
}

void TestCatalogue::partnerCheck_data()
{
    QTest::addColumn<QStringList>("cleared"); // keys set to the given blank text
    QTest::addColumn<QString>("blank");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("expected");
    QTest::newRow("complete") << QStringList{} << "" << 0 << 0;
    QTest::newRow("company and middle name missing pass")
        << QStringList{"company", "middle_name"} << "" << 0 << 0;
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
    const QByteArray rest = "last_name=Ivanov\nfirst_name=Petr\nzip=190000\nphone=1\nemail=a@b.ru\n";
    QTest::newRow("edited by hand in UTF-8") << "[PartnerInfo]\ncity=Санкт-Петербург\naddress=Невский 1\n" + rest
                                             << "city" << "Санкт-Петербург";
    QTest::newRow("comma in an unquoted value") << "[PartnerInfo]\ncity=Spb\naddress=ул. Садовая, д. 1\n" + rest
                                                << "address" << "ул. Садовая, д. 1";
    QTest::newRow("escapes as the client wrote them before")
        << "[PartnerInfo]\ncity=\\x421\\x43f\\x431\naddress=\"Lenina 1, kv. 2\"\n" + rest << "city" << "Спб";
    QTest::newRow("lines that cannot be parsed")
        << "[PartnerInfo]\ncity=Омск\naddress=Ленина 1\n" + rest + "<<<< испорчено\n\\\\=\n" << "city" << "Омск";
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

    values[QStringLiteral("company")] = QStringLiteral("ООО «Север», филиал");
    QString why;
    QVERIFY2(PartnerInfo::save(values, &why), qPrintable(why));
    QCOMPARE(PartnerInfo::load(), values);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
