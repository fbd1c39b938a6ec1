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
    void searchEqualsPlainStatement();
};

void TestCatalogueQuery::foldersInPerParentOrder_data()
{
    QTest::addColumn<bool>("index");
    QTest::newRow("table scan") << false;
    QTest::newRow("with the start-up index") << true;
}

// One statement for all folders must give each folder's children in the order the statement
// per folder gives them, so that the tree is the same.
void TestCatalogueQuery::foldersInPerParentOrder()
{
    QFETCH(bool, index);
    TempAppDir app;
    QList<CatalogueRow> rows;
    // Ids and names run against the insertion order; parents are interleaved.
    const QStringList parents{"0", "B", "0", "A", "B", "0", "A", "B"};
    for (int i = 0; i < parents.size(); ++i) {
        const QString id = QString(QChar('z' - i));
        rows << folder(id, parents[i], QStringLiteral("Папка %1").arg(9 - i));
        rows << product(QStringLiteral("p") + id, id, QStringLiteral("x"), 1);
    }
    rows << folder("A", "0", "Ааа") << folder("B", "A", "Ббб");
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(), rows));
    if (index)
        Fixtures::query(AppDir::catalogueFile(),
                        QStringLiteral("CREATE INDEX items_parent_folder ON items(parentid, isfolder)"));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        const CatalogueQuery::FolderTree tree = CatalogueQuery::readFolders(db);
        QVERIFY(tree.ok);
        QCOMPARE(tree.count, parents.size() + 2);
        for (const QString &parent : {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("B")}) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id, descr FROM items WHERE parentid = :parent AND isfolder=1"));
            q.bindValue(QStringLiteral(":parent"), parent);
            QVERIFY(q.exec());
            QStringList expected, got;
            while (q.next())
                expected << q.value(0).toString() + '/' + q.value(1).toString();
            for (const CatalogueQuery::Folder &f : tree.children.value(parent))
                got << f.id + '/' + f.descr;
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

    QTest::newRow("plain") << "12345" << 2 << "12345_2.jpg" << "12345_2.jpg";
    QTest::newRow("blank and hash") << "Z 9#" << 0 << "Z%209%23_0.jpg" << "Z 9#_0.jpg";
    QTest::newRow("question mark and per-cent") << "a?b%" << 1 << "a%3Fb%25_1.jpg" << "a_b%_1.jpg";
    QTest::newRow("slashes stay in the directory") << "../x/y" << 3 << "..%2Fx%2Fy_3.jpg" << ".._x_y_3.jpg";
    QTest::newRow("cyrillic") << "Ж1" << 0 << "%D0%961_0.jpg" << "Ж1_0.jpg";
}

void TestCatalogueQuery::pictureAddresses()
{
    QFETCH(QString, id);
    QFETCH(int, number);
    QFETCH(QString, encodedTail);
    QFETCH(QString, fileName);
    TempAppDir app;
    Endpoints::overrideHost(Endpoints::Server::Image, QStringLiteral("127.0.0.1:9999"));
    const QString name = ProductPictures::pictureName(id, number);
    QCOMPARE(ProductPictures::url(name).toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:9999/images/virtuemart/product/") + encodedTail);
    QCOMPARE(ProductPictures::cacheFile(name), app.path() + QStringLiteral("/pictures/") + fileName);
    Endpoints::overrideHost(Endpoints::Server::Image, QString());
}

void TestCatalogueQuery::clearCacheEmptiesOnlyItsFolder()
{
    TempAppDir app;
    QVERIFY(QDir(app.path()).mkdir(QStringLiteral("pictures")));
    const QStringList cached{"pictures/a_0.jpg", "pictures/B_1.JPG", "pictures/.hidden", "pictures/x.txt"};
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
    QCOMPARE(QFileInfo(ProductPictures::cacheFile(QStringLiteral("P_1"))).absolutePath(), app.file(QStringLiteral("pictures")));

    // The folder is made when missing; a link in its place is not followed.
    QVERIFY(QDir(app.file(QStringLiteral("pictures"))).removeRecursively());
    ProductPictures::clearCache();
    QVERIFY(QFileInfo(app.file(QStringLiteral("pictures"))).isDir());
    QVERIFY(QDir(app.file(QStringLiteral("pictures"))).removeRecursively());
    QVERIFY(QFile::link(app.path(), app.file(QStringLiteral("pictures"))));
    ProductPictures::clearCache();
    QVERIFY(QFile::exists(app.file(QStringLiteral("photo.jpg"))));
}

void TestCatalogueQuery::trigramCandidate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("candidate");
    QTest::newRow("two characters") << "ab" << "";
    QTest::newRow("three, lower-cased") << "КоЛ" << "%кол%";
    QTest::newRow("longest run between wildcards") << "ab%cdef_gh" << "%cdef%";
    QTest::newRow("wildcards leave short runs only") << "50%_x" << "";
    QTest::newRow("backslash and apostrophe are plain") << "a\\'b" << "%a\\'b%";
}

void TestCatalogueQuery::trigramCandidate()
{
    QFETCH(QString, text);
    QFETCH(QString, candidate);
    QCOMPARE(CatalogueQuery::trigramCandidate(text), candidate);
}

namespace {

// Rows of a list statement as "rowid-less" value lists, in statement order.
QList<QVariantList> listRows(const QSqlDatabase &db, const QString &sql, const QList<QPair<QString, QString>> &binds)
{
    QSqlQuery q(db);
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

// All rows of a search through ProductSearch, block by block as a scrolling list asks for them.
QList<QVariantList> searchRows(ProductSearch &search, const QString &text, const QString &order)
{
    QList<QVariantList> rows;
    bool done = false;
    const int generation = search.start(text, order);
    QMetaObject::Connection c = QObject::connect(
        &search, &ProductSearch::rowsArrived,
        [&](int g, const QVector<QVariantList> &block, bool atEnd, bool failed) {
            if (g != generation)
                return;
            for (const QVariantList &r : block)
                rows << r;
            if (failed)
                rows << QVariantList{QStringLiteral("failed")};
            done = atEnd || failed;
            if (!done)
                search.fetchMore();
        });
    const bool settled = QTest::qWaitFor([&] { return done; }, 10000);
    QObject::disconnect(c);
    if (!settled)
        rows << QVariantList{QStringLiteral("timed out")};
    return rows;
}

} // namespace

// The search through the trigram index, and the worker's search by either route, give exactly the
// rows of the plain LIKE statement in its order: random texts full of wildcards, quotes,
// backslashes, Latin and Cyrillic letters in both cases, duplicates and NULLs.
void TestCatalogueQuery::searchEqualsPlainStatement()
{
    TempAppDir app;
    const QString alphabet = QStringLiteral("aAbBжЖёЁяЯ%_\\' 5x");
    QRandomGenerator rnd(7);
    auto word = [&](int maxLength) {
        QString w;
        const int n = rnd.bounded(maxLength + 1);
        for (int i = 0; i < n; ++i)
            w += alphabet[rnd.bounded(alphabet.size())];
        return w;
    };
    QList<CatalogueRow> rows;
    QStringList texts;
    for (int i = 0; i < 400; ++i) {
        const QString searchd = i % 7 == 0 && !texts.isEmpty() ? texts[rnd.bounded(texts.size())] : word(14);
        texts << searchd;
        rows << CatalogueRow{QString::number(i), QString(), QStringLiteral("Товар %1").arg(i), double(rnd.bounded(100)),
                             1, searchd, i % 50 == 0 ? 1 : 0};
    }
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(), rows));
    Fixtures::query(AppDir::catalogueFile(), QStringLiteral("UPDATE items SET searchd = NULL WHERE id IN ('3', '4')"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prep"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        QVERIFY(CatalogueUpdate::createIndexes(db));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prep"));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
    db.setDatabaseName(AppDir::catalogueFile());
    QVERIFY(db.open());
    QVERIFY(CatalogueQuery::hasTrigramIndex(db));
    ProductSearch search(AppDir::catalogueFile());
    int indexed = 0;
    for (int round = 0; round < 300; ++round) {
        // Mostly a piece of a stored text, its case changed here and there; sometimes noise.
        QString text;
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
        const int column = rnd.bounded(CatalogueQuery::ColumnCount);
        const QString order = CatalogueQuery::orderBy(column, rnd.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        const QString pattern = CatalogueQuery::likePattern(text);
        const QList<QVariantList> expected =
            listRows(db, CatalogueQuery::searchStatement(order), {{QStringLiteral(":pattern"), pattern}});
        const QByteArray what = QStringLiteral("text \"%1\", %2").arg(text, order).toUtf8();
        QVERIFY2(expected.isEmpty() || expected[0].size() == CatalogueQuery::ColumnCount, what.constData());

        const QString candidate = CatalogueQuery::trigramCandidate(text);
        if (!candidate.isEmpty()) {
            ++indexed;
            QVERIFY2(listRows(db, CatalogueQuery::indexedSearchStatement(order),
                              {{QStringLiteral(":candidate"), candidate}, {QStringLiteral(":pattern"), pattern}})
                         == expected,
                     what.constData());
        }
        if (round % 10 == 0) {
            ProductSearch::setProbeMs(round % 20 == 0 ? 0 : 10000); // the index at once, or the scan
            QVERIFY2(searchRows(search, text, order) == expected, what.constData());
        }
    }
    ProductSearch::setProbeMs(80);
    QVERIFY(indexed > 50);
    // The empty text lists every product with a search text, in more than one block.
    const QString bySearchd = CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder);
    const QList<QVariantList> everything = searchRows(search, QString(), bySearchd);
    QCOMPARE(everything.size(), listRows(db, QStringLiteral("SELECT id FROM items WHERE isfolder=0 AND searchd IS NOT NULL"), {}).size());
    QCOMPARE(everything, listRows(db, CatalogueQuery::searchStatement(bySearchd), {{QStringLiteral(":pattern"), QStringLiteral("%%")}}));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
}

QTEST_MAIN(TestCatalogueQuery)
#include "tst_cataloguequery.moc"
