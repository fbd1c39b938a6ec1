// The picker's widget-free parts: the folder read, picture addresses and the picture cache.
#include "support/fixtures.h"

#include "data/endpoints.h"
#include "catalogue/cataloguequery.h"
#include "catalogue/productpictures.h"
#include "data/appdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestCatalogueQuery : public QObject
{
    Q_OBJECT

private slots:
    void foldersInPerParentOrder_data();
    void foldersInPerParentOrder();
    void pictureAddresses_data();
    void pictureAddresses();
    void clearCacheRemovesOnlyJpgFiles();
    void clearCacheMakesMissingFolder();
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
    QCOMPARE(ProductPictures::cacheFile(name), app.path() + "/pictures/" + fileName);
    Endpoints::overrideHost(Endpoints::Server::Image, QString());
}

void TestCatalogueQuery::clearCacheRemovesOnlyJpgFiles()
{
    TempAppDir app;
    const QString pictures = QStringLiteral("pictures/");
    QVERIFY(QDir(app.path()).mkdir(pictures));
    const QStringList removed{"a_0.jpg", "B_1.JPG", "c.Jpg", ".hidden.jpg"};
    // Only the pictures folder is the cache: a picture of the partner's own beside the program stays.
    const QStringList kept{pictures + "photo.jpeg", pictures + "jpg", pictures + "x.jpg.txt", "db.sqlite",
                           "own.jpg"};
    for (const QString &f : removed)
        QVERIFY(QFile(app.file(pictures + f)).open(QIODevice::WriteOnly));
    for (const QString &f : kept)
        QVERIFY(QFile(app.file(f)).open(QIODevice::WriteOnly));
    QVERIFY(QDir(app.path()).mkdir(pictures + QStringLiteral("folder.jpg")));
    ProductPictures::clearCache();
    for (const QString &f : removed)
        QVERIFY2(!QFile::exists(app.file(pictures + f)), qPrintable(f));
    for (const QString &f : kept)
        QVERIFY2(QFile::exists(app.file(f)), qPrintable(f));
    QVERIFY(QFileInfo(app.file(pictures + QStringLiteral("folder.jpg"))).isDir());
    QVERIFY(QDir(app.file(QStringLiteral("tmp"))).exists());
}

void TestCatalogueQuery::clearCacheMakesMissingFolder()
{
    TempAppDir app;
    ProductPictures::clearCache();
    QVERIFY(QFileInfo(AppDir::picturesDir()).isDir());
}

QTEST_MAIN(TestCatalogueQuery)
#include "tst_cataloguequery.moc"
