// The picker's widget-free parts: the folder read, picture addresses and the picture cache.
#include "support/fixtures.h"

#include "data/endpoints.h"
#include "catalogue/cataloguequery.h"
#include "catalogue/productpictures.h"
#include "catalogue/productsearch.h"
#include "data/catalogueupdate.h"
#include "data/appdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QtTest>

class TestCatalogueQuery : public QObject
{
    Q_OBJECT

private slots:
    void foldersInPerParentOrder_data();
    void foldersInPerParentOrder();
    void pictureAddresses_data();
    void pictureAddresses();
    void clearCacheEmptiesOnlyItsFolder();
    void trigramCandidate_data();
    void trigramCandidate();
    void retypedInOtherLayout_data();
    void retypedInOtherLayout();
    void searchEqualsPlainStatement_data();
    void searchEqualsPlainStatement();
    void otherWaysWhenNothingFound_data();
    void otherWaysWhenNothingFound();
    void arrangementFailsWhole();
};

void TestCatalogueQuery::foldersInPerParentOrder_data()
{
    // One run without the index and one with it. The level read must match the plain statement
    // whichever plan SQLite picks.
    QTest::addColumn<bool>("index");
    QTest::newRow("table scan") << false;
    QTest::newRow("with the start-up index") << true;
}

// The tree's level statement gives each folder's children in the order the plain statement per
// folder gives them, and says which have sub-folders.
void TestCatalogueQuery::foldersInPerParentOrder()
{
    QFETCH(bool, index);
    TempAppDir app;
    QList<CatalogueRow> rows;
    // Ids and names run against the insertion order; parents are interleaved.
    const QStringList parents{"0", "B", "0", "A", "B", "0", "A", "B"};
    for (int i = 0; i < parents.size(); ++i) {
        // Ids run z, y, x … s while rowids rise, and names count down from "Папка 9". No order can
        // be mistaken for another.
        const QString id = QString(QChar('z' - i));
        rows << folder(id, parents[i], QStringLiteral("Папка %1").arg(9 - i));
        // Every folder also gets one product, which must not be counted as a folder.
        rows << product(QStringLiteral("p") + id, id, QStringLiteral("x"), 1);
    }
    // A and B come last even though earlier folders name them as parents. B sits under A.
    rows << folder("A", "0", "Ааа") << folder("B", "A", "Ббб");
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(), rows));
    if (index)
        Fixtures::query(AppDir::catalogueFile(),
                        QStringLiteral("CREATE INDEX items_parent_folder ON items(parentid, isfolder)"));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        for (const QString &parent : {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("B")}) {
            const CatalogueQuery::FolderLevel level = CatalogueQuery::readFolderLevel(db, parent);
            QVERIFY(level.ok);
            QSqlQuery q(db);
            // No ORDER BY: the reference order is whatever this statement yields under the current
            // plan.
            q.prepare(QStringLiteral("SELECT id, descr FROM items WHERE parentid = :parent AND isfolder=1"));
            q.bindValue(QStringLiteral(":parent"), parent);
            QVERIFY(q.exec());
            QStringList expected, got;
            while (q.next())
                expected << q.value(0).toString() + '/' + q.value(1).toString();
            for (const CatalogueQuery::Folder &f : level.folders) {
                got << f.id + '/' + f.descr;
                // Only A and B hold folders; the rest hold a product and nothing else.
                QCOMPARE(f.hasFolders, f.id == QLatin1String("A") || f.id == QLatin1String("B"));
            }
            QCOMPARE(got, expected);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
}

void TestCatalogueQuery::pictureAddresses_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("encodedTail"); // after the image path
    QTest::addColumn<QString>("fileName");    // in the application directory

    // A plain id keeps the same name in the address and on disk: id, underscore, number, .jpg.
    QTest::newRow("plain") << "12345" << 2 << "12345_2.jpg"
                           << "12345_2.jpg";
    // The blank and the hash are percent-encoded in the address but kept in the file name.
    QTest::newRow("blank and hash") << "Z 9#" << 0 << "Z%209%23_0.jpg"
                                    << "Z 9#_0.jpg";
    // In the file name the question mark becomes an underscore and the per-cent sign stays.
    QTest::newRow("question mark and per-cent") << "a?b%" << 1 << "a%3Fb%25_1.jpg"
                                                << "a_b%_1.jpg";
    // Slashes are encoded in the address and become underscores on disk. The file stays directly
    // inside pictures.
    QTest::newRow("slashes stay in the directory") << "../x/y" << 3 << "..%2Fx%2Fy_3.jpg"
                                                   << ".._x_y_3.jpg";
    // The Cyrillic letter is percent-encoded as UTF-8 in the address and kept as it is in the file
    // name.
    QTest::newRow("cyrillic") << "Ж1" << 0 << "%D0%961_0.jpg"
                              << "Ж1_0.jpg";
}

void TestCatalogueQuery::pictureAddresses()
{
    QFETCH(QString, id);
    QFETCH(int, number);
    QFETCH(QString, encodedTail);
    QFETCH(QString, fileName);
    TempAppDir app;
    // Points the image server at a fixed local address so the expected URL can be written out in
    // full.
    Endpoints::overrideHost(Endpoints::Server::Image, QStringLiteral("127.0.0.1:9999"));
    const QString name = ProductPictures::pictureName(id, number);
    QCOMPARE(ProductPictures::url(name).toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:9999/images/virtuemart/product/") + encodedTail);
    QCOMPARE(ProductPictures::cacheFile(name), app.path() + QStringLiteral("/pictures/") + fileName);
    // Clears the override so later tests see the usual host.
    Endpoints::overrideHost(Endpoints::Server::Image, QString());
}

void TestCatalogueQuery::clearCacheEmptiesOnlyItsFolder()
{
    TempAppDir app;
    QVERIFY(QDir(app.path()).mkdir(QStringLiteral("pictures")));
    // An upper-case extension, a hidden file and a non-picture are all expected to go: everything
    // in pictures is cleared.
    const QStringList cached{"pictures/a_0.jpg", "pictures/B_1.JPG", "pictures/.hidden", "pictures/x.txt"};
    // Files in the application folder itself, some named like pictures, must survive.
    const QStringList partners{"photo.jpg", "db.sqlite", "Фото.JPG"};
    for (const QString &f : cached + partners) {
        QFile file(app.file(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ProductPictures::clearCache();
    for (const QString &f : cached)
        QVERIFY2(!QFile::exists(app.file(f)), qPrintable(f));
    for (const QString &f : partners)
        QVERIFY2(QFile::exists(app.file(f)), qPrintable(f));
    QCOMPARE(QFileInfo(ProductPictures::cacheFile(QStringLiteral("P_1"))).absolutePath(),
             app.file(QStringLiteral("pictures")));

    // The folder is made when missing; a link in its place is not followed.
    QVERIFY(QDir(app.file(QStringLiteral("pictures"))).removeRecursively());
    ProductPictures::clearCache();
    QVERIFY(QFileInfo(app.file(QStringLiteral("pictures"))).isDir());
    QVERIFY(QDir(app.file(QStringLiteral("pictures"))).removeRecursively());
    // pictures becomes a link to the application folder itself. clearCache must not delete through
    // it, which photo.jpg surviving shows.
    QVERIFY(QFile::link(app.path(), app.file(QStringLiteral("pictures"))));
    ProductPictures::clearCache();
    QVERIFY(QFile::exists(app.file(QStringLiteral("photo.jpg"))));
}

void TestCatalogueQuery::trigramCandidate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("candidate");
    // Fewer than three characters gives no candidate.
    QTest::newRow("two characters") << "ab"
                                    << "";
    QTest::newRow("three, lower-cased") << "КоЛ"
                                        << "%кол%";
    // The runs between % and _ are ab, cdef and gh. The longest, cdef, is wrapped in % signs.
    QTest::newRow("longest run between wildcards") << "ab%cdef_gh"
                                                   << "%cdef%";
    // The runs "50" and "x" are both shorter than three characters.
    QTest::newRow("wildcards leave short runs only") << "50%_x"
                                                     << "";
    // Backslash and apostrophe are ordinary characters, not escapes.
    QTest::newRow("backslash and apostrophe are plain") << "a\\'b"
                                                        << "%a\\'b%";
}

void TestCatalogueQuery::trigramCandidate()
{
    QFETCH(QString, text);
    QFETCH(QString, candidate);
    QCOMPARE(CatalogueQuery::trigramCandidate(text), candidate);
}

void TestCatalogueQuery::retypedInOtherLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("retyped");
    QTest::newRow("Russian typed on the US layout") << "rjkjlrb"
                                                    << "колодки";
    QTest::newRow("Latin typed on the Russian layout") << "ащкв"
                                                       << "ford";
    // Shifted keys and punctuation keys map to their places on the other layout.
    QTest::newRow("shifted keys and letter keys among punctuation") << "Ghbdtn? vbh"
                                                                    << "Привет, мир";
    QTest::newRow("punctuation keys inside a word") << "hs,f k.,jq"
                                                    << "рыба любой";
    QTest::newRow("a number keeps its dot") << "5.3 rjkf"
                                            << "5.3 кола";
    // Text with no letters comes back unchanged.
    QTest::newRow("no letters at all") << "0 986-452"
                                       << "0 986-452";
}

void TestCatalogueQuery::retypedInOtherLayout()
{
    QFETCH(QString, text);
    QFETCH(QString, retyped);
    QCOMPARE(CatalogueQuery::retypedInOtherLayout(text), retyped);
}

namespace {

// Rows of a list statement as "rowid-less" value lists, in statement order.
QList<QVariantList> listRows(const QSqlDatabase &db, const QString &sql, const QList<QPair<QString, QString>> &binds)
{
    QSqlQuery q(db);
    // Forward-only, since rows are read once in order.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return {{QStringLiteral("prepare failed: ") + q.lastError().text()}};
    for (const auto &b : binds)
        q.bindValue(b.first, b.second);
    if (!q.exec())
        return {{QStringLiteral("exec failed: ") + q.lastError().text()}};
    QList<QVariantList> rows;
    while (q.next())
        rows << CatalogueQuery::readRow(q);
    return rows;
}

// All rows of a search through ProductSearch, block by block as a scrolling list asks for them;
// `note` receives the line shown above them.
QList<QVariantList> searchRows(ProductSearch &search, const QString &text, const QString &order,
                               QString *note = nullptr)
{
    QList<QVariantList> rows;
    bool done = false;
    // The generation returned by start picks out this search's blocks from those of any earlier
    // one.
    const int generation = search.start(text, order);
    QMetaObject::Connection c =
        QObject::connect(&search, &ProductSearch::rowsArrived,
                         [&](int g, const QVector<QVariantList> &block, bool atEnd, bool failed, const QString &n) {
                             if (g != generation)
                                 return;
                             // The note is taken from the first block only.
                             if (note && rows.isEmpty())
                                 *note = n;
                             for (const QVariantList &r : block)
                                 rows << r;
                             // A failure adds a marker row, so every comparison against real rows
                             // fails.
                             if (failed)
                                 rows << QVariantList{QStringLiteral("failed")};
                             done = atEnd || failed;
                             if (!done)
                                 search.fetchMore();
                         });
    const bool settled = QTest::qWaitFor([&] { return done; }, 10000);
    // The lambda captures locals by reference, so it is disconnected before they go out of scope.
    QObject::disconnect(c);
    if (!settled)
        rows << QVariantList{QStringLiteral("timed out")};
    return rows;
}

} // namespace

void TestCatalogueQuery::searchEqualsPlainStatement_data()
{
    QTest::addColumn<bool>("arranged");
    QTest::newRow("indexed as before") << false;
    QTest::newRow("arranged in search-text order") << true;
}

// The search through the trigram index, and the worker's search by every route, give exactly the
// rows of the plain LIKE statement in its order whenever it finds any: random texts full of
// wildcards, quotes, backslashes, Latin and Cyrillic letters in both cases, duplicates and NULLs.
// On a copy arranged for the search, the list in search-text order is the same as on the copy
// as it came.
void TestCatalogueQuery::searchEqualsPlainStatement()
{
    QFETCH(bool, arranged);
    TempAppDir app;
    // Latin and Cyrillic letters in both cases (ё among them), both LIKE wildcards, a backslash,
    // an apostrophe, a blank and digits.
    const QString alphabet = QStringLiteral("aAbBжЖёЁяЯ%_\\' 5x");
    // A fixed seed keeps every run identical.
    QRandomGenerator rnd(7);
    auto word = [&](int maxLength) {
        QString w;
        // The length runs from 0 to maxLength, so empty words occur.
        const int n = rnd.bounded(maxLength + 1);
        for (int i = 0; i < n; ++i)
            w += alphabet[rnd.bounded(alphabet.size())];
        return w;
    };
    QList<CatalogueRow> rows;
    QStringList texts;
    for (int i = 0; i < 400; ++i) {
        // Every seventh product after the first reuses an earlier text to make duplicates. Rows 0,
        // 50 … 350 are flagged isfolder = 1, which the compared rows must never include.
        const QString searchd = i % 7 == 0 && !texts.isEmpty() ? texts[rnd.bounded(texts.size())] : word(14);
        texts << searchd;
        rows << CatalogueRow{QString::number(i),       QString(), QStringLiteral("Товар %1").arg(i),
                             double(rnd.bounded(100)), 1,         searchd,
                             i % 50 == 0 ? 1 : 0};
    }
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(), rows));
    // Two products lose their search text.
    Fixtures::query(AppDir::catalogueFile(), QStringLiteral("UPDATE items SET searchd = NULL WHERE id IN ('3', '4')"));
    const QString asItCame = app.file(QStringLiteral("as-it-came.sqlite"));
    // A copy taken before any arrangement, to compare search-text order against.
    QVERIFY(QFile::copy(AppDir::catalogueFile(), asItCame));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prep"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        // Only the arranged row rewrites the copy; both rows build the indexes.
        QVERIFY(!arranged || CatalogueUpdate::arrangeForSearch(db));
        QVERIFY(CatalogueUpdate::createIndexes(db));
        QCOMPARE(CatalogueQuery::isArrangedForSearch(db), arranged);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prep"));

    QSqlDatabase original = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("original"));
    original.setDatabaseName(asItCame);
    QVERIFY(original.open());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
    db.setDatabaseName(AppDir::catalogueFile());
    QVERIFY(db.open());
    QVERIFY(CatalogueQuery::hasTrigramIndex(db));
    ProductSearch search(AppDir::catalogueFile());
    int indexed = 0;
    for (int round = 0; round < 300; ++round) {
        // Mostly a piece of a stored text, its case changed here and there; sometimes noise.
        QString text;
        // One round in four searches for a random word. The rest take up to six characters from a
        // stored text, starting anywhere, even at its end.
        if (rnd.bounded(4) == 0) {
            text = word(6);
        } else {
            const QString source = texts[rnd.bounded(texts.size())];
            const int from = rnd.bounded(source.size() + 1);
            text = source.mid(from, rnd.bounded(7));
        }
        for (QChar &c : text)
            if (rnd.bounded(3) == 0)
                c = c.toUpper();
        // The list's first order half of the time: the arranged copy's own route.
        const int column = rnd.bounded(2) ? CatalogueQuery::SearchD : rnd.bounded(CatalogueQuery::ColumnCount);
        const QString order =
            CatalogueQuery::orderBy(column, rnd.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        const QString pattern = CatalogueQuery::likePattern(text);
        // The plain LIKE statement's rows are the reference for every other route.
        const QList<QVariantList> expected =
            listRows(db, CatalogueQuery::searchStatement(order), {{QStringLiteral(":pattern"), pattern}});
        const QByteArray what = QStringLiteral("text \"%1\", %2").arg(text, order).toUtf8();
        QVERIFY2(expected.isEmpty() || expected[0].size() == CatalogueQuery::ColumnCount, what.constData());
        // Ordered by search text, the arranged copy must list exactly what the untouched copy
        // lists.
        if (column == CatalogueQuery::SearchD)
            QVERIFY2(listRows(original, CatalogueQuery::searchStatement(order), {{QStringLiteral(":pattern"), pattern}})
                         == expected,
                     what.constData());

        const QString candidate = CatalogueQuery::trigramCandidate(text);
        // The indexed statement binds both the candidate and the full pattern. It is tried only
        // when there is a candidate.
        if (!candidate.isEmpty()) {
            ++indexed;
            QVERIFY2(listRows(db, CatalogueQuery::indexedSearchStatement(order),
                              {{QStringLiteral(":candidate"), candidate}, {QStringLiteral(":pattern"), pattern}})
                         == expected,
                     what.constData());
        }
        // Every fifth round also runs the worker end to end, switching the probe setting between 0
        // and 10000.
        if (round % 5 == 0) {
            ProductSearch::setProbeMs(round % 10 == 0 ? 0 : 10000); // the index at once, or the scan
            QString note;
            const QList<QVariantList> found = searchRows(search, text, order, &note);
            // When the plain statement finds nothing, the worker tries other ways and must say so.
            // Any rows it shows are full rows. When the plain statement finds rows, they must
            // match exactly, with no note.
            if (expected.isEmpty()) // found another way, and said so
                QVERIFY2(!note.isEmpty() && (found.isEmpty() || found[0].size() == CatalogueQuery::ColumnCount),
                         what.constData());
            else
                QVERIFY2(found == expected && note.isEmpty(), what.constData());
        }
    }
    // Resets the shared probe setting so later tests do not inherit 0 or 10000.
    ProductSearch::setProbeMs(80);
    // At least 50 of the 300 rounds went through the trigram route.
    QVERIFY(indexed > 50);
    // The empty text lists every product with a search text, in more than one block.
    const QString bySearchd = CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder);
    const QList<QVariantList> everything = searchRows(search, QString(), bySearchd);
    // Every non-folder with a search text is listed, checked both by count and against the pattern
    // "%%".
    QCOMPARE(everything.size(),
             listRows(db, QStringLiteral("SELECT id FROM items WHERE isfolder=0 AND searchd IS NOT NULL"), {}).size());
    QCOMPARE(everything, listRows(db, CatalogueQuery::searchStatement(bySearchd),
                                  {{QStringLiteral(":pattern"), QStringLiteral("%%")}}));
    // The handles are dropped before removeDatabase, so neither connection is still in use.
    db.close();
    db = QSqlDatabase();
    original.close();
    original = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
    QSqlDatabase::removeDatabase(QStringLiteral("original"));
}

void TestCatalogueQuery::otherWaysWhenNothingFound_data()
{
    QTest::addColumn<bool>("prepared"); // arranged and indexed as the start-up leaves it, or as it came
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first"); // id of the first row; empty: no rows
    QTest::addColumn<QString>("note");  // the line above the list; empty: none

    const QString none = QStringLiteral("Ничего не найдено по ");
    // Every case runs on a prepared copy and on the copy as it came, expecting the same result.
    for (const bool prepared : {true, false}) {
        const char *copy = prepared ? "prepared" : "as it came";
        // Returns a pointer because an auto return type would yield a copy of the row, not the row
        // itself.
        auto row = [&](const char *what) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(copy, what)));
        };
        *row("found as typed: no other way") << prepared << "КОЛ"
                                             << "K2"
                                             << "";
        *row("found as typed, digits") << prepared << "452 041"
                                       << "F1"
                                       << "";
        *row("words in another order")
            << prepared << "масло премиум"
            << "M1" << none + "«масло премиум». Показаны результаты для слов «масло», «премиум» в любом порядке";
        *row("Russian on the US layout") << prepared << "rjkjlrb"
                                         << "K2" << none + "«rjkjlrb». Показаны результаты для «колодки»";
        *row("Latin on the Russian layout") << prepared << "ащкв"
                                            << "FD" << none + "«ащкв». Показаны результаты для «ford»";
        *row("part number without blanks")
            << prepared << "0986452041"
            << "F1"
            << none + "«0986452041». Показаны результаты для «0986452041» без пробелов, точек, дефисов и косых черт";
        *row("part number with dots, found by code")
            << prepared << "0.986.452.042"
            << "F2"
            << none + "«0.986.452.042». Показаны результаты для «0986452042» без пробелов, точек, дефисов и косых черт";
        *row("е for ё, one word") << prepared << "щетка"
                                  << "Y1" << none + "«щетка». Показаны результаты для «щетка» («е» и «ё» — одна буква)";
        *row("е for ё, after the words failed")
            << prepared << "ЩЕТКА СТЕКЛО"
            << "Y2" << none + "«ЩЕТКА СТЕКЛО». Показаны результаты для «щетка стекло» («е» и «ё» — одна буква)";
        *row("nothing any way") << prepared << "zzqx"
                                << "" << none + "«zzqx».";
        *row("wildcards are plain characters in every way") << prepared << "5%_"
                                                            << "" << none + "«5%_».";
    }
}

// When the text finds nothing, the ways tried next find what was meant, in their order, and say
// so; when it finds rows, they are exactly the plain statement's, without a note.
void TestCatalogueQuery::otherWaysWhenNothingFound()
{
    QFETCH(bool, prepared);
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, note);
    TempAppDir app;
    // A product with no parent and price and stock both 1.
    const auto item = [](const QString &id, const QString &name, const QString &searchd) {
        return CatalogueRow{id, QString(), name, 1, 1, searchd, 0};
    };
    QVERIFY(Fixtures::writeCatalogue(
        AppDir::catalogueFile(),
        {folder(QStringLiteral("G"), QStringLiteral("0"), QStringLiteral("Группа")),
         item(QStringLiteral("K1"), QStringLiteral("Колодки тормозные передние"),
              QStringLiteral("колодки тормозные передние")),
         item(QStringLiteral("K2"), QStringLiteral("Колодки задние"), QStringLiteral("колодки задние")),
         item(QStringLiteral("M1"), QStringLiteral("Масло 5W-40 'Премиум'"), QStringLiteral("масло 5w-40 'премиум'")),
         item(QStringLiteral("M2"), QStringLiteral("Масло моторное"), QStringLiteral("масло моторное")),
         item(QStringLiteral("0 986 452 041"), QStringLiteral("Фильтр масляный"),
              QStringLiteral("фильтр масляный 0 986 452 041")),
         item(QStringLiteral("0-986-452-042"), QStringLiteral("Фильтр воздушный"), QStringLiteral("фильтр воздушный")),
         item(QStringLiteral("Y2"), QStringLiteral("Щётка стеклоочистителя"), QStringLiteral("щётка стеклоочистителя")),
         item(QStringLiteral("Y1"), QStringLiteral("Щётка"), QStringLiteral("щётка")),
         item(QStringLiteral("FD"), QStringLiteral("Ford фильтр салона"), QStringLiteral("ford фильтр салона"))}));
    // Ids the table names by their code.
    Fixtures::query(AppDir::catalogueFile(), QStringLiteral("UPDATE items SET descr = id || ' ' || descr"));
    // Only the prepared case arranges and indexes the copy.
    if (prepared) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prep"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        QVERIFY(CatalogueUpdate::prepare(db));
        QVERIFY(CatalogueQuery::isArrangedForSearch(db));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prep"));

    ProductSearch search(AppDir::catalogueFile());
    const QString order = CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder);
    QString shown;
    const QList<QVariantList> rows = searchRows(search, text, order, &shown);
    QCOMPARE(shown, note);
    QString firstId = rows.isEmpty() ? QString() : rows[0].value(CatalogueQuery::Id).toString();
    // Part-number ids contain blanks or dashes, so they are mapped to F1 or F2 by their last
    // digits to keep the data table simple.
    if (firstId.startsWith(QLatin1String("0")))
        firstId = firstId.endsWith(QLatin1String("041")) ? QStringLiteral("F1") : QStringLiteral("F2");
    QCOMPARE(firstId, first);
    // With no note, the rows must be exactly the plain statement's.
    if (note.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        QCOMPARE(rows, listRows(db, CatalogueQuery::searchStatement(order),
                                {{QStringLiteral(":pattern"), CatalogueQuery::likePattern(text)}}));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("t"));
    }
}

// A copy whose arrangement fails halfway is left as it was: rows, order and no mark.
void TestCatalogueQuery::arrangementFailsWhole()
{
    TempAppDir app;
    // Inserted b then a. Reading b, a in rowid order afterwards shows the failed arrangement moved
    // nothing.
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(),
                                     {product(QStringLiteral("b"), QString(), QStringLiteral("Б"), 1),
                                      product(QStringLiteral("a"), QString(), QStringLiteral("А"), 1)}));
    // A view where the rewrite needs its working table: the step fails after the first ones.
    Fixtures::query(AppDir::catalogueFile(), QStringLiteral("CREATE VIEW items_in_search_order AS SELECT 1"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prep"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        // The indexes come first; the trigram index must outlast the failed arrangement.
        QVERIFY(CatalogueUpdate::createIndexes(db));
        QVERIFY(!CatalogueUpdate::arrangeForSearch(db));
        // A failed arrangement leaves no mark.
        QVERIFY(!CatalogueQuery::isArrangedForSearch(db));
        QVERIFY(CatalogueQuery::hasTrigramIndex(db));
        QStringList ids;
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM items ORDER BY rowid")));
        while (q.next())
            ids << q.value(0).toString();
        QCOMPARE(ids, (QStringList{"b", "a"}));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prep"));
}

QTEST_MAIN(TestCatalogueQuery)
#include "tst_cataloguequery.moc"
