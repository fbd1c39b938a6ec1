// The catalogue picker driven offscreen: real catalogue files, a real HTTP image server.
#include "support/fixtures.h"
#include "support/heldhttpserver.h"
#include "support/modalanswerer.h"
#include "support/serverprocess.h"

#include "data/endpoints.h"
#include "catalogue/productpictures.h"
#include "catalogue/sp_tovar.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "order/doc_zakaz.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

// Registers the row list type so QTest can carry it as a data column in folderTree_data.
Q_DECLARE_METATYPE(QList<CatalogueRow>)

namespace {

// One sendData emission as the stub received it, with fields in the signal's argument order, so
// tests can check exactly what a pick sent.
struct Pick
{
    QString id;
    QString name;
    double value;
    double price;
    QString searchd;
};

// Stands in for the order dialog: the picker's parent, connected to its sendData as the dialog is.
class OrderDialogStub : public QDialog
{
    Q_OBJECT
public:
    // Every pick in arrival order; tests read its size to tell whether a prompt led to a pick.
    QList<Pick> picks;
    // Connected in openPicker by member pointer, so its parameters must stay compatible with
    // sendData's or that connect no longer compiles.
    void recieveData(QString tovar_id, QString tovar_name, double value, double price, QString searchd)
    {
        picks << Pick{tovar_id, tovar_name, value, price, searchd};
    }
};

// Products in no folder have the empty text (not NULL) as parentid.
const QString noFolder = QStringLiteral("");

// Builds a product row in the given folder. The two remaining fields are the same for every
// product here, so tests vary only id, folder, name, price and searchd.
CatalogueRow item(const QString &id, const QString &parent, const QString &name, double price, const QString &searchd)
{
    return {id, parent, name, price, 10, searchd, 0};
}

// Folders in rowid order: the tree keeps it within each folder (not the alphabet).
QList<CatalogueRow> standardCatalogue()
{
    return {
        folder(QStringLiteral("F4"), QStringLiteral("0"), QStringLiteral("Кузов")),
        folder(QStringLiteral("F1"), QStringLiteral("0"), QStringLiteral("Двигатель")),
        folder(QStringLiteral("F2"), QStringLiteral("F1"), QStringLiteral("Фильтры")),
        folder(QStringLiteral("F3"), QStringLiteral("0"), QStringLiteral("Пустая")),
        folder(QStringLiteral("F5"), QStringLiteral("F1"), QStringLiteral("Подвеска")),
        folder(QStringLiteral("LOST"), QStringLiteral("GONE"), QStringLiteral("Потерянная")),
        folder(QStringLiteral("F'6%"), QStringLiteral("F4"), QStringLiteral("Двери")),
        item(QStringLiteral("D1"), QStringLiteral("F'6%"), QStringLiteral("Петля двери"), 80,
             QStringLiteral("петля двери")),
        item(QStringLiteral("P1"), noFolder, QStringLiteral("Масло моторное"), 900,
             QStringLiteral("масло моторное 5w40")),
        item(QStringLiteral("P2"), noFolder, QStringLiteral("Свеча зажигания"), 150, QStringLiteral("свеча зажигания")),
        item(QStringLiteral("Z 9#"), noFolder, QStringLiteral("Щётка"), 300, QStringLiteral("щётка")),
        item(QStringLiteral("BIG"), noFolder, QStringLiteral("Бампер"), 5000, QStringLiteral("бампер")),
        item(QStringLiteral("S1"), QStringLiteral("F2"), QStringLiteral("Фильтр масляный"), 400,
             QStringLiteral("фильтр масляный")),
        item(QStringLiteral("S2"), QStringLiteral("F2"), QStringLiteral("Фильтр воздушный"), 350,
             QStringLiteral("фильтр воздушный")),
        item(QStringLiteral("S3"), QStringLiteral("F4"), QStringLiteral("Капот"), 7000, QStringLiteral("капот")),
        item(QStringLiteral("Q1"), QStringLiteral("F4"), QStringLiteral("Скидка 50%"), 1, QStringLiteral("скидка 50%")),
        item(QStringLiteral("Q2"), QStringLiteral("F4"), QStringLiteral("Скидка 50 руб"), 1,
             QStringLiteral("скидка 50 руб")),
        item(QStringLiteral("Q3"), QStringLiteral("F4"), QStringLiteral("Болт a_b"), 1, QStringLiteral("болт a_b")),
        item(QStringLiteral("Q4"), QStringLiteral("F4"), QStringLiteral("Болт axb"), 1, QStringLiteral("болт axb")),
        item(QStringLiteral("Q5"), QStringLiteral("F4"), QStringLiteral("O'Reilly"), 1, QStringLiteral("o'reilly")),
        item(QStringLiteral("Q6"), QStringLiteral("F4"), QStringLiteral("Путь c\\d"), 1, QStringLiteral("путь c\\d")),
        item(QStringLiteral("LP"), QStringLiteral("LOST"), QStringLiteral("Потерянный товар"), 1,
             QStringLiteral("потерянный")),
    };
}

// A PNG whose every pixel encodes its own coordinates, so a test can tell where a part of
// the picture ended up on the screen.
QImage codedImage(int w, int h)
{
    // Red holds x mod 256 and green y mod 256. Blue holds the high bits of x in its upper nibble
    // and those of y in its lower one; e.g. pixel (300, 5) is qRgb(44, 5, 16). Colours stay unique
    // for sides below 4096.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)));
    return img;
}

// A picture that does not compress: well above the 500-byte rule even when small.
QImage noiseImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A fixed seed gives the same noise, and so the same file bytes, on every run.
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel advances a linear congruential step and takes the seed's upper 24 bits as
            // its colour, which PNG cannot compress well.
            seed = seed * 1103515245u + 12345u;
            img.setPixel(x, y, seed >> 8);
        }
    return img;
}

// Encodes the image as PNG into memory; the files in initTestCase carry .jpg names although their
// bytes are PNG.
QByteArray png(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A small decodable picture padded to exactly `size` bytes (the decoder stops at its end marker).
QByteArray paddedPicture(int size)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes = png(img);
    // The 4 × 4 PNG must be shorter than the wanted size, otherwise the padding count below would
    // be negative.
    Q_ASSERT(bytes.size() < size);
    // Zero bytes after the picture bring the file to exactly `size` bytes, so 499 and 500 can
    // bracket the size rule while both still decode.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QString imagePath(const QString &file)
{
    // Gives the path the image server sees, which is the form in which HeldHttpServer lists
    // requests and matches served paths.
    return QLatin1String(Endpoints::imagePath) + file;
}

// Reads column 0 of each row the model reports, which for a query model means only rows already
// fetched.
QStringList ids(const QAbstractItemModel *m)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

// Takes the list by value and sorts the copy, for comparing result sets whose order is not under
// test.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// Runs the real picker against catalogue files written per test and an image server started once
// for the run. Each test opens its own picker through openCatalogue and openPicker, and cleanup
// undoes both.
class TestSpTovar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainFlowInsideOrderDialog();
    void openingTreeAndList();
    void folderTree_data();
    void folderTree();
    void noCatalogue_data();
    void noCatalogue();
    void folderClick();
    void search_data();
    void search();
    void searchTypedKeyByKey();
    void keysWhileSearchRuns();
    void pickAfterResort_data();
    void pickAfterResort();
    void quantityPrompt_data();
    void quantityPrompt();
    void keys();
    void escapeCloses_data();
    void escapeCloses();
    void noticeClosesItself();
    void opensWhileCatalogueIsPrepared();
    void priceThatIsNoNumberIsZero();
    void longNamesWrap();
    void hostileNamesCut();
    void pickByKeyboardOnly();

    void picturesShown();
    void pictureSizeRule();
    void cacheOfPreviousProductRemoved();
    void previewFetchesAgainAndShowsUnscaled();
    void closeWhileFetchWaits_data();
    void closeWhileFetchWaits();
    void otherProductWhileFetchWaits();
    void pictureButtonWhileFetchWaits();
    void stalledTransferCountsAsAbsent();
    void pickWhileFetchWaits();

private:
    void openCatalogue(const QList<CatalogueRow> &rows);
    sp_tovar *openPicker();
    // Widgets are looked up by object name on each call, so these helpers work as long as m_picker
    // lives.
    QTableView *table() const { return m_picker->findChild<QTableView *>(QStringLiteral("tableView")); }
    QTreeView *tree() const { return m_picker->findChild<QTreeView *>(QStringLiteral("treeView")); }
    QLineEdit *searchField() const { return m_picker->findChild<QLineEdit *>(QStringLiteral("lineEdit")); }
    QToolButton *imgButton(int n) const
    {
        return m_picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n));
    }
    // Visibility of the five picture buttons 0 to 4 in order, compared as one list against the
    // expected pattern.
    QList<bool> visibleButtons() const
    {
        QList<bool> out;
        for (int n = 0; n <= 4; ++n)
            out << imgButton(n)->isVisible();
        return out;
    }
    // Product ids in the order the list shows them.
    QStringList shownIds() const;
    // Waits until the list holds the rows of the last search (it runs on a worker connection).
    bool listSettled() const
    {
        // Polls the picker's busy flag for up to five seconds and returns false on timeout, so a
        // search that never ends fails the QVERIFY around it.
        return QTest::qWaitFor([this] { return !m_picker->isBusy(); }, 5000);
    }
    // Column 2 is the name column, read as its displayed text.
    QString shownName(int row) const { return table()->model()->index(row, 2).data().toString(); }
    void clickRow(int row);
    void doubleClickRow(int row);
    void clickHeader(int section);
    // Reads every level of the folder tree (it reads a level when the view opens it).
    void loadTree() const;
    QModelIndex folderIndex(const QString &name) const;
    // Lists every file in the picture cache, hidden ones included and whatever the extension, so
    // stray files count too.
    QStringList jpgFiles() const { return QDir(ProductPictures::cacheDir()).entryList(QDir::Files | QDir::Hidden); }

    // Holds the image files for the whole run; m_images serves from it.
    QTemporaryDir m_serverRoot;
    HttpServer m_images;
    QScopedPointer<TempAppDir> m_app;
    // These QPointers become null when their widgets are deleted; the picker deletes itself on
    // close, so m_picker.isNull() tells that it closed.
    QPointer<OrderDialogStub> m_host;
    QPointer<sp_tovar> m_picker;
    QScopedPointer<ModalAnswerer> m_answerer;
};

void TestSpTovar::initTestCase()
{
    // Files go under the same path on disk that the picker requests over HTTP.
    const QString dir = m_serverRoot.path() + QLatin1String(Endpoints::imagePath);
    QVERIFY(QDir().mkpath(dir));
    auto put = [&](const QString &name, const QByteArray &bytes) {
        // Every file but the P2 ones is at least 500 bytes, so only P2's pictures exercise the
        // size rule.
        QVERIFY(bytes.size() >= 500 || name.startsWith(QLatin1String("P2_")));
        QFile f(dir + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // P1 has pictures 0 and 2 only, so its buttons 1 and 3 stay hidden in picturesShown.
    put(QStringLiteral("P1_0.jpg"), png(noiseImage(120, 90)));
    put(QStringLiteral("P1_2.jpg"), png(noiseImage(90, 120)));
    // P2 gets 499 bytes, exactly 500 bytes, and 800 bytes that decode to nothing; its picture 3 is
    // absent.
    put(QStringLiteral("P2_0.jpg"), paddedPicture(499));
    put(QStringLiteral("P2_1.jpg"), paddedPicture(500));
    put(QStringLiteral("P2_2.jpg"), QByteArray(800, 'x')); // long, but no picture
    // A code with a blank and '#' that must still be requested as its own file.
    put(QStringLiteral("Z 9#_0.jpg"), png(noiseImage(60, 60)));
    // The coded picture lets previewFetchesAgainAndShowsUnscaled check where each part of it
    // lands.
    put(QStringLiteral("BIG_0.jpg"), png(codedImage(1000, 800)));
    QVERIFY(m_images.start(m_serverRoot.path()));
}

void TestSpTovar::init()
{
    m_app.reset(new TempAppDir);
    // Each test starts on the shared server. Tests with a HeldHttpServer override this again, and
    // cleanup clears it.
    Endpoints::overrideHost(Endpoints::Server::Image, m_images.hostPort());
    // Reset per test because some tests lower the stall timeout; stalledTransferCountsAsAbsent
    // checks that it reads 15000 first.
    ProductPictures::setStallTimeoutMs(15000);
    m_answerer.reset(new ModalAnswerer);
}

void TestSpTovar::cleanup()
{
    // The picker is deleted before the host, being the host's child. Deleting a null QPointer does
    // nothing when the test already closed it.
    delete m_picker;
    delete m_host;
    m_answerer.reset();
    // The holder drops its copies first, because removeDatabase warns and leaves the connection in
    // use while QSqlDatabase copies of it still exist.
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    if (QSqlDatabase::contains(QStringLiteral("db"))) {
        QSqlDatabase::database(QStringLiteral("db")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("db"));
    }
    Endpoints::overrideHost(Endpoints::Server::Image, QString());
    m_app.reset();
}

// Writes the catalogue file and opens it under the connection name "db", which cleanup removes. It
// then hands the connection to the holder the picker reads from.
void TestSpTovar::openCatalogue(const QList<CatalogueRow> &rows)
{
    QVERIFY(Fixtures::writeCatalogue(AppDir::catalogueFile(), rows));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
    db.setDatabaseName(AppDir::catalogueFile());
    QVERIFY(db.open());
    DatabaseHolder::instance().setCatalogDb(db);
}

sp_tovar *TestSpTovar::openPicker()
{
    // The host is shown first so the picker opens as a child of a visible dialog, as it does
    // inside an order.
    m_host = new OrderDialogStub;
    m_host->show();
    m_picker = new sp_tovar(m_host);
    // Connected the way the order dialog connects it, so each pick lands in m_host->picks.
    connect(m_picker, &sp_tovar::sendData, m_host, &OrderDialogStub::recieveData);
    // Closing deletes the picker, which nulls m_picker; escapeCloses and the fetch tests wait on
    // that.
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker->show();
    // Key clicks go to the active window. The offscreen platform may not confirm activation, so a
    // failure here only warns.
    QApplication::setActiveWindow(m_picker);
    if (!QTest::qWaitForWindowActive(m_picker))
        qWarning("picker window not active");
    return m_picker;
}

QStringList TestSpTovar::shownIds() const
{
    return ids(table()->model());
}

void TestSpTovar::clickRow(int row)
{
    // Clicks the centre of the name cell in viewport coordinates. The row is the view's row, so
    // after sorting the click follows what is shown.
    const QRect r = table()->visualRect(table()->model()->index(row, 2));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, r.center());
}

void TestSpTovar::doubleClickRow(int row)
{
    // As a mouse delivers it: a click first, then the double click.
    const QRect r = table()->visualRect(table()->model()->index(row, 2));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, r.center());
}

void TestSpTovar::clickHeader(int section)
{
    QHeaderView *h = table()->horizontalHeader();
    // sectionViewportPosition accounts for scrolling and hidden columns, so the point lands inside
    // the wanted header section.
    const QPoint p(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

void TestSpTovar::loadTree() const
{
    QAbstractItemModel *m = tree()->model();
    // Fetches a level, then walks its rows. Recursion ends where the model reports no rows, which
    // also holds for the looping folder data in folderTree_data.
    std::function<void(const QModelIndex &)> load = [&](const QModelIndex &parent) {
        if (m->canFetchMore(parent))
            m->fetchMore(parent);
        for (int r = 0; r < m->rowCount(parent); ++r)
            load(m->index(r, 0, parent));
    };
    load(QModelIndex());
}

QModelIndex TestSpTovar::folderIndex(const QString &name) const
{
    // match with MatchRecursive sees only fetched rows, so every level is loaded first.
    loadTree();
    const QModelIndexList found = tree()->model()->match(tree()->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
    // Returns the first exact match, or an invalid index when none was found, since value(0) on an
    // empty list gives a default QModelIndex.
    return found.value(0);
}

// ---- catalogue ----

// "Подбор" in a real order dialog: the picker runs modally, finds products by folder and by
// search, and each pick lands in the order's lines.
void TestSpTovar::mainFlowInsideOrderDialog()
{
    openCatalogue(standardCatalogue());
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), {}));
    // A second connection on the orders file gives the order dialog somewhere to keep its lines;
    // it is removed at the end of this test.
    QSqlDatabase users = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
    users.setDatabaseName(AppDir::ordersFile());
    QVERIFY(users.open());
    DatabaseHolder::instance().setUserDb(users);

    QPointer<doc_zakaz> order = new doc_zakaz(-1);
    order->show();
    auto *select = order->findChild<QToolButton *>(QStringLiteral("selectButton"));
    QVERIFY(select);

    QStringList steps;
    // Clicking "Подбор" opens the picker modally and blocks until it closes. The script is
    // therefore queued first and runs inside that modal loop.
    auto drive = [&](std::function<void()> script) {
        QTimer::singleShot(0, this, [&, script] {
            // The assignment sits inside the retry so the loop waits until the order dialog has
            // made its picker.
            QTRY_VERIFY(m_picker = order->findChild<sp_tovar *>());
            QTRY_VERIFY(m_picker->isVisible());
            QVERIFY(m_picker->isModal());
            QApplication::setActiveWindow(m_picker);
            const int before = steps.size();
            script();                               // appends to steps when it ran to its end
            if (steps.size() == before && m_picker) // a failed step leaves the picker open
                m_picker->close();
        });
        QTest::mouseClick(select, Qt::LeftButton); // returns when the picker has closed
        QVERIFY(m_picker.isNull());
    };

    drive([&] {
        // By search: the first product found goes in with 2.
        QTest::keyClicks(searchField(), QStringLiteral("svec"));
        QVERIFY(listSettled());
        // A Latin spelling finds nothing; the Cyrillic text below then finds P2 alone.
        QCOMPARE(table()->model()->rowCount(), 0);
        searchField()->setText(QStringLiteral("свеча"));
        QVERIFY(listSettled());
        QCOMPARE(shownIds(), QStringList{"P2"});
        // Answers are queued in the order the boxes come: the quantity prompt first, then the
        // notice naming the product.
        m_answerer->expectNumber(2);
        m_answerer->expectBox(QStringLiteral("Товар Свеча зажигания был добавлен в заказ"), QMessageBox::Ok);
        doubleClickRow(0);
        // By folder: the second product of "Фильтры", with Return. (The offscreen platform
        // does not hand activation back after the boxes.)
        QApplication::setActiveWindow(m_picker);
        tree()->expandAll();
        // In Фильтры the list shows S2 then S1 by searchd, so row 1 is S1 at 400.
        const QModelIndex filters = folderIndex(QStringLiteral("Фильтры"));
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(filters).center());
        table()->setCurrentIndex(table()->model()->index(1, 2));
        m_answerer->expectNumber(1.5);
        // Only a prefix is matched, since the product's name is not repeated here.
        m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
        QTest::keyClick(table(), Qt::Key_Return);
        // The same product again adds to its line.
        QApplication::setActiveWindow(m_picker);
        m_answerer->expectNumber(3);
        m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
        // Row 1 is still S1, so 3 more are added to its line: 1.5 + 3 = 4.5.
        doubleClickRow(1);
        QApplication::setActiveWindow(m_picker);
        QTest::keyClick(table(), Qt::Key_Escape);
        steps << QStringLiteral("picked");
    });
    QCOMPARE(steps.size(), 1);
    QVERIFY(m_answerer->unexpected().isEmpty());
    // Three quantity prompts and three notices.
    QCOMPARE(m_answerer->seen().size(), 6);

    QAbstractItemModel *lines = order->findChild<QTableView *>(QStringLiteral("tableView"))->model();
    // Keyed by product code, so the two S1 picks must have merged into one line for got to hold
    // two entries.
    QMap<QString, QPair<double, double>> got; // code -> (quantity, amount)
    for (int r = 0; r < lines->rowCount(); ++r)
        got.insert(lines->index(r, 2).data().toString(),
                   {lines->index(r, 4).data().toDouble(), lines->index(r, 6).data().toDouble()});
    QCOMPARE(got.size(), 2);
    // P2 comes to 2 × 150 = 300, and S1 to 4.5 × 400 = 1800.
    QCOMPARE(got.value("P2"), qMakePair(2.0, 300.0));
    QCOMPARE(got.value("S1"), qMakePair(4.5, 1800.0));

    // A new opening starts afresh: empty search field, the products in no folder.
    drive([&] {
        QCOMPARE(searchField()->text(), QString());
        QCOMPARE(shownIds(), (QStringList{"BIG", "P1", "P2", "Z 9#"}));
        // The close button ends the second opening.
        QTest::mouseClick(m_picker->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);
        steps << QStringLiteral("reopened");
    });
    QCOMPARE(steps.size(), 2);
    // The order dialog goes before its connection is closed. The local copy is dropped too, so
    // removeDatabase finds no copy left.
    delete order;
    users.close();
    users = QSqlDatabase();
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    QSqlDatabase::removeDatabase(QStringLiteral("dbuser"));
}

void TestSpTovar::openingTreeAndList()
{
    openCatalogue(standardCatalogue());
    openPicker();
    QVERIFY(m_answerer->seen().isEmpty());

    // Tree: top level and F1's children in the order of the table, ids in hidden column 1.
    QAbstractItemModel *t = tree()->model();
    // Three top folders. LOST is absent because its parent GONE is no folder, and the order is the
    // table's rather than alphabetical (Кузов before Двигатель).
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->index(0, 0).data().toString(), QStringLiteral("Кузов"));
    QCOMPARE(t->index(1, 0).data().toString(), QStringLiteral("Двигатель"));
    QCOMPARE(t->index(2, 0).data().toString(), QStringLiteral("Пустая"));
    QCOMPARE(t->index(1, 1).data().toString(), QStringLiteral("F1"));
    const QModelIndex engine = t->index(1, 0);
    QVERIFY(t->hasChildren(engine));
    // Пустая has no subfolders, so it shows no expander.
    QVERIFY(!t->hasChildren(t->index(2, 0)));
    tree()->expand(engine);
    QCOMPARE(t->rowCount(engine), 2);
    QCOMPARE(t->index(0, 0, engine).data().toString(), QStringLiteral("Фильтры"));
    QCOMPARE(t->index(1, 0, engine).data().toString(), QStringLiteral("Подвеска"));
    QVERIFY(tree()->isColumnHidden(1));
    // Not even a full load of the tree reaches a folder whose parent is missing.
    QVERIFY(!folderIndex(QStringLiteral("Потерянная")).isValid());

    // List: the products in no folder, by searchd.
    QCOMPARE(shownIds(), (QStringList{"BIG", "P1", "P2", "Z 9#"}));
    QAbstractItemModel *m = table()->model();
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Цена"));
    QCOMPARE(m->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Остаток"));
    // Columns 0, 1 and 5 stay hidden; the failing column number is printed.
    for (int c : {0, 1, 5})
        QVERIFY2(table()->isColumnHidden(c), qPrintable(QString::number(c)));
    for (int c : {2, 3, 4})
        QVERIFY(!table()->isColumnHidden(c));
    QCOMPARE(m_picker->windowTitle(), QStringLiteral("Каталог"));
    for (int n = 0; n <= 4; ++n)
        QVERIFY(imgButton(n)->isHidden());
    // Without pictures their strip takes no room above the tree.
    QVERIFY(m_picker->findChild<QWidget *>(QStringLiteral("widget"))->isHidden());
    // The tree must start within 60 pixels of the top, so the hidden picture strip leaves no gap.
    QVERIFY(tree()->mapTo(m_picker, QPoint(0, 0)).y() < 60);
}

void TestSpTovar::folderTree_data()
{
    QTest::addColumn<QList<CatalogueRow>>("rows");
    QTest::addColumn<QStringList>("outline"); // depth-first: name prefixed by one '-' per level

    // Makes one product, with id "x" plus the folder id, so a folder has something to hold.
    const auto p = [](const QString &parent) {
        return product(QStringLiteral("x") + parent, parent, QStringLiteral("x"), 1);
    };
    // A product in no folder adds no row to the tree.
    QTest::newRow("no folders") << QList<CatalogueRow>{p(noFolder)} << QStringList{};
    // In the expected outline, the second row with id A, under B, has no children of its own. The
    // tree stops where an id repeats on its path instead of looping.
    QTest::newRow("folder contains itself further down")
        << QList<CatalogueRow>{folder("A", "0", "Раз"), folder("B", "A", "Два"), folder("A", "B", "Раз снова"), p("A")}
        << QStringList{"Раз", "-Два", "--Раз снова"};
    // Each B under A gets the second A as its only child, and both branches stop there.
    QTest::newRow("two folders, each the other's parent, below the root")
        << QList<CatalogueRow>{folder("A", "0", "Раз"), folder("B", "A", "Два"), folder("A", "B", "Раз снова"),
                               folder("B", "A", "Два снова"), p("A")}
        << QStringList{"Раз", "-Два", "--Раз снова", "-Два снова", "--Раз снова"};
    // A folder with id "0" below the root shows at top level without taking the other top folders
    // as its children; Ка stays beside it.
    QTest::newRow("folder with id 0 below the root")
        << QList<CatalogueRow>{folder("0", "0", "Ноль"), folder("K", "0", "Ка")} << QStringList{"Ноль", "Ка"};
}

void TestSpTovar::folderTree()
{
    QFETCH(QList<CatalogueRow>, rows);
    QFETCH(QStringList, outline);
    openCatalogue(rows);
    openPicker();
    QVERIFY(m_answerer->seen().isEmpty());

    loadTree();
    QStringList got;
    // A depth-first walk that writes one '-' per level before each name, the form of the outline
    // column.
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int r = 0; r < tree()->model()->rowCount(parent); ++r) {
            const QModelIndex i = tree()->model()->index(r, 0, parent);
            got << QString(depth, QLatin1Char('-')) + i.data().toString();
            walk(i, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    QCOMPARE(got, outline);
}

void TestSpTovar::noCatalogue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no catalogue connection") << "none";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("no items table") << "noitems";
}

// Without a catalogue the partner is told in Russian what is missing and how to get it; the
// driver's text stays in the log.
void TestSpTovar::noCatalogue()
{
    QFETCH(QString, kind);
    // "none" sets no catalogue connection. "empty" opens a file that was never written, which
    // SQLite creates empty. "noitems" first gives the file a table of another name.
    if (kind != QLatin1String("none")) {
        if (kind == QLatin1String("noitems"))
            Fixtures::query(AppDir::catalogueFile(), QStringLiteral("CREATE TABLE other (x)"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
        db.setDatabaseName(AppDir::catalogueFile());
        QVERIFY(db.open());
        DatabaseHolder::instance().setCatalogDb(db);
    }
    // The message is matched by a prefix; its title and body are checked below.
    m_answerer->expectBox(QStringLiteral("Каталога товаров пока нет"), QMessageBox::Ok);

    openPicker();
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().first().title, QStringLiteral("Каталог недоступен"));
    const QString text = m_answerer->seen().first().text;
    QVERIFY(text.contains(QStringLiteral("при запуске программы")));
    QVERIFY(text.contains(QStringLiteral("«Обновить базу данных»")));
    QVERIFY(text.contains(QStringLiteral("подключение к интернету")));
    // The driver's error text must stay out of what the user reads.
    QVERIFY(!text.contains(QStringLiteral("SQL")) && !text.contains(QStringLiteral("Driver")));
    QCOMPARE(tree()->model()->rowCount(), 0);
    QCOMPARE(table()->model()->rowCount(), 0);

    // A failing search reports nothing more.
    searchField()->setText(QStringLiteral("масло"));
    QVERIFY(listSettled());
    QCOMPARE(table()->model()->rowCount(), 0);
    QCOMPARE(m_answerer->seen().size(), 1);
}

void TestSpTovar::folderClick()
{
    openCatalogue(standardCatalogue());
    openPicker();
    tree()->expandAll();
    // A search is active first, so the folder click can be seen to clear it.
    searchField()->setText(QStringLiteral("скидка"));
    QVERIFY(listSettled());
    QCOMPARE(shownIds().size(), 2);

    const QModelIndex filters = folderIndex(QStringLiteral("Фильтры"));
    QVERIFY(filters.isValid());
    // Clicking a folder clears the search field and shows that folder's products.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(filters).center());
    QCOMPARE(searchField()->text(), QString());
    QCOMPARE(shownIds(), (QStringList{"S2", "S1"})); // by searchd: воздушный, масляный
    // The list takes the focus with its first row current and selected, so Return picks at once.
    QVERIFY(table()->hasFocus());
    QCOMPARE(table()->currentIndex().row(), 0);
    QVERIFY(table()->selectionModel()->isRowSelected(0, QModelIndex()));
    for (int c : {0, 1, 5})
        QVERIFY(table()->isColumnHidden(c));

    // Return picks the first product at once.
    m_answerer->expectNumber(2);
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    QTest::keyClick(table(), Qt::Key_Return);
    QCOMPARE(m_host->picks.size(), 1);
    QCOMPARE(m_host->picks[0].id, QStringLiteral("S2"));

    // A folder id with an apostrophe and a per-cent sign is matched as it is.
    const QModelIndex doors = folderIndex(QStringLiteral("Двери"));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(doors).center());
    QCOMPARE(shownIds(), QStringList{"D1"});

    // A folder without products: empty list, focus still in the list. (The offscreen platform
    // does not hand activation back after the boxes.)
    QApplication::setActiveWindow(m_picker);
    // Focus starts in the search field so its move to the list can be seen.
    searchField()->setFocus();
    QVERIFY(searchField()->hasFocus());
    const QModelIndex empty = folderIndex(QStringLiteral("Пустая"));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(empty).center());
    QCOMPARE(table()->model()->rowCount(), 0);
    QVERIFY(table()->hasFocus());
    QVERIFY(m_answerer->unexpected().isEmpty());
}

void TestSpTovar::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // sorted ids

    // Case does not matter, for Cyrillic or for Latin letters.
    QTest::newRow("lower case") << "масло" << QStringList{"P1"};
    QTest::newRow("upper case") << "МАСЛО" << QStringList{"P1"};
    QTest::newRow("mixed case latin") << "5W4" << QStringList{"P1"};
    // Text matches anywhere in searchd, not only at its start.
    QTest::newRow("inside the text") << "ильтр" << QStringList{"S1", "S2"};
    QTest::newRow("per-cent sign") << "%" << QStringList{"Q1"};
    QTest::newRow("50 and per-cent") << "50%" << QStringList{"Q1"};
    QTest::newRow("underscore") << "_" << QStringList{"Q3"};
    QTest::newRow("apostrophe") << "'" << QStringList{"Q5"};
    QTest::newRow("apostrophe inside") << "o'r" << QStringList{"Q5"};
    QTest::newRow("backslash") << "\\" << QStringList{"Q6"};
    // Text shaped like a statement is searched as text and finds nothing.
    QTest::newRow("statement-like text") << "' OR 1=1 --" << QStringList{};
    QTest::newRow("nothing found") << "нет такого" << QStringList{};
    // An empty search lists every product, including LP in the folder the tree cannot show.
    QTest::newRow("empty lists all products") << "" << QStringList{"BIG", "D1", "LP", "P1", "P2", "Q1", "Q2",  "Q3",
                                                                   "Q4",  "Q5", "Q6", "S1", "S2", "S3", "Z 9#"};
}

void TestSpTovar::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    openCatalogue(standardCatalogue());
    openPicker();
    // Another text comes first, so setting the tested text, even an empty one, is a change for the
    // field and starts a fresh search.
    searchField()->setText(QStringLiteral("что-то"));
    QVERIFY(listSettled());
    searchField()->setText(text);
    QVERIFY(listSettled());
    QCOMPARE(sorted(shownIds()), expected);
    // The header and hidden columns must survive the model being refilled by the search.
    QCOMPARE(table()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Цена")); // kept
    QVERIFY(table()->isColumnHidden(5));
    QVERIFY(m_answerer->seen().isEmpty());
}

void TestSpTovar::searchTypedKeyByKey()
{
    openCatalogue(standardCatalogue());
    openPicker();
    // Latin "a" is found only in болт a_b and болт axb.
    QTest::keyClick(searchField(), Qt::Key_A);
    QVERIFY(listSettled());
    QCOMPARE(sorted(shownIds()), (QStringList{"Q3", "Q4"})); // "a" anywhere: болт a_b, болт axb
    QTest::keyClick(searchField(), Qt::Key_Underscore);
    QVERIFY(listSettled());
    QCOMPARE(shownIds(), QStringList{"Q3"});
    // Two backspaces empty the field, which lists all 15 products.
    QTest::keyClick(searchField(), Qt::Key_Backspace);
    QTest::keyClick(searchField(), Qt::Key_Backspace);
    QVERIFY(listSettled());
    QCOMPARE(shownIds().size(), 15);
}

// The first key starts a search at once; keys typed before its rows arrive end with one search
// for the whole text, and the rows of the older text are never shown.
void TestSpTovar::keysWhileSearchRuns()
{
    openCatalogue(standardCatalogue());
    openPicker();
    QList<QStringList> shown;
    // Records the ids at every reset of the list model, to see which results were ever shown.
    connect(table()->model(), &QAbstractItemModel::modelReset, this, [&] { shown << shownIds(); });
    QTest::keyClick(searchField(), Qt::Key_A); // alone: Q3, Q4
    QTest::keyClick(searchField(), Qt::Key_Underscore);
    QVERIFY(listSettled());
    QCOMPARE(shownIds(), QStringList{"Q3"});
    // Exactly one reset, showing Q3: the rows for "a" alone never reached the list.
    QCOMPARE(shown, QList<QStringList>{QStringList{"Q3"}});

    // The same once the first search has surely begun on the worker.
    searchField()->clear();
    QVERIFY(listSettled());
    shown.clear();
    QTest::keyClick(searchField(), Qt::Key_A);
    // A short wait lets the search for "a" start on the worker before the second key arrives.
    QTest::qWait(5);
    QTest::keyClick(searchField(), Qt::Key_Underscore);
    QVERIFY(listSettled());
    QCOMPARE(shownIds(), QStringList{"Q3"});
    // Here the search for "a" may have reset the list, but the last rows shown must be those for
    // the whole text.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.constLast(), QStringList{"Q3"});
}

void TestSpTovar::pickAfterResort_data()
{
    // Extra products get ids from M0000 upward and searchd "ящик …", which sorts after every
    // standard product.
    QTest::addColumn<int>("extra"); // further products in no folder
    QTest::addColumn<QString>("cheapest");
    QTest::newRow("short list") << 0 << "P2";
    // More rows than the query model fetches at once: the cheapest comes last by searchd.
    QTest::newRow("long list") << 700 << "M0699";
}

void TestSpTovar::pickAfterResort()
{
    QFETCH(int, extra);
    QFETCH(QString, cheapest);
    QList<CatalogueRow> rows = standardCatalogue();
    for (int i = 0; i < extra; ++i) {
        // Zero-padded to four digits, e.g. 7 becomes "M0007", so id order equals number order.
        const QString id = QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
        // The last extra product costs 0.5 and all others 6000 + i. With 700 extras the cheapest
        // is M0699 and the dearest M0698 at 6698.
        rows << item(id, noFolder, QStringLiteral("Много ") + id, i == extra - 1 ? 0.5 : 6000 + i,
                     QStringLiteral("ящик ") + id);
    }
    openCatalogue(rows);
    openPicker();

    // Sorting must reach rows the view had not fetched yet, or M0699 would not come first.
    clickHeader(3); // "Цена", ascending
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), 3);
    QCOMPARE(shownIds().value(0), cheapest);
    const QString shownName = this->shownName(0);

    m_answerer->expectNumber(3);
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    // The pick must carry the row shown after sorting, checked by id and by the name read from the
    // cell.
    doubleClickRow(0);
    QTRY_COMPARE(m_answerer->seen().size(), 2);
    QCOMPARE(m_host->picks.size(), 1);
    QCOMPARE(m_host->picks[0].id, cheapest);
    QCOMPARE(m_host->picks[0].name, shownName);
    QCOMPARE(m_answerer->seen()[1].text,
             QStringLiteral("Товар ") + shownName + QStringLiteral(" был добавлен в заказ"));

    // Descending: the dearest first, also among rows not fetched yet.
    clickHeader(3);
    const double top = table()->model()->index(0, 3).data().toDouble();
    // With 700 extras the top is 6000 + 698 = 6000 + 700 − 2, because M0699 is the cheap one;
    // without extras it is BIG at 5000.
    QCOMPARE(top, extra ? 6000.0 + extra - 2 : 5000.0);
}

void TestSpTovar::quantityPrompt_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<double>("typed");    // < 0: keep the initial value
    QTest::addColumn<double>("expected"); // < 0: nothing sent
    QTest::newRow("initial value") << true << -1.0 << 1.0;
    QTest::newRow("zero is sent") << true << 0.0 << 0.0;
    QTest::newRow("one decimal") << true << 2.5 << 2.5;
    QTest::newRow("cancel") << false << 5.0 << -1.0;
}

void TestSpTovar::quantityPrompt()
{
    QFETCH(bool, accept);
    QFETCH(double, typed);
    QFETCH(double, expected);
    openCatalogue(standardCatalogue());
    openPicker();

    QString title, label;
    int width = 0, titleWidth = 0;
    double initial = -1, minimum = -1, maximum = -1;
    int decimals = -1;
    // Captures the prompt's settings, then optionally types the value and accepts or cancels.
    m_answerer->expect(QString(), [&](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        title = input->windowTitle();
        label = input->labelText();
        width = input->width();
        titleWidth = input->fontMetrics().horizontalAdvance(title);
        initial = input->doubleValue();
        minimum = input->doubleMinimum();
        maximum = input->doubleMaximum();
        decimals = input->doubleDecimals();
        if (typed >= 0)
            input->setDoubleValue(typed);
        accept ? input->accept() : input->reject();
    });
    // A notice follows only an accepted prompt, even when the quantity is 0.
    if (accept)
        m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);

    table()->setFocus();
    // Row 1 by searchd is P1 (BIG, P1, P2, Z 9#).
    table()->setCurrentIndex(table()->model()->index(1, 2)); // P1
    // The keypad Enter key asks for the quantity just as Return does.
    QTest::keyClick(table(), Qt::Key_Enter);

    // The prompt names the product, and is wide enough for its whole title.
    QCOMPARE(title, QStringLiteral("Количество"));
    QCOMPARE(label, QStringLiteral("Введите количество товара «Масло моторное»"));
    // The prompt must be wider than its title by more than 100 pixels.
    QVERIFY(width > titleWidth + 100);
    QCOMPARE(initial, 1.0);
    QCOMPARE(minimum, 0.0);
    QCOMPARE(maximum, 1000.0);
    QCOMPARE(decimals, 1);
    // On cancel nothing is sent and only the prompt was seen.
    if (expected < 0) {
        QVERIFY(m_host->picks.isEmpty());
        QCOMPARE(m_answerer->seen().size(), 1); // no notice
    } else {
        QCOMPARE(m_host->picks.size(), 1);
        const Pick &p = m_host->picks[0];
        QCOMPARE(p.id, QStringLiteral("P1"));
        QCOMPARE(p.name, QStringLiteral("Масло моторное"));
        QCOMPARE(p.value, expected);
        QCOMPARE(p.price, 900.0);
        QCOMPARE(p.searchd, QStringLiteral("масло моторное 5w40"));
    }
    QVERIFY(m_answerer->unexpected().isEmpty());
    // Picking leaves the picker open on the same row.
    QVERIFY(m_picker); // the picker stays open
    QCOMPARE(table()->currentIndex().row(), 1);
}

void TestSpTovar::keys()
{
    openCatalogue(standardCatalogue());
    openPicker();
    // Return in the search field, and in the list without a current row: nothing.
    searchField()->setFocus();
    searchField()->setText(QStringLiteral("свеча"));
    QVERIFY(listSettled());
    // Return in the search field picks nothing.
    QTest::keyClick(searchField(), Qt::Key_Return);
    table()->setFocus();
    // With no current row, Return in the list does nothing either.
    table()->setCurrentIndex(QModelIndex());
    QTest::keyClick(table(), Qt::Key_Return);
    // F3 and F7: nothing visible.
    table()->setCurrentIndex(table()->model()->index(0, 2));
    QTest::keyClick(table(), Qt::Key_F3);
    QTest::keyClick(table(), Qt::Key_F7);
    // Gives any delayed box time to appear before checking that none did.
    QTest::qWait(100);
    QVERIFY(m_answerer->seen().isEmpty());
    QVERIFY(m_host->picks.isEmpty());
    QVERIFY(m_picker && m_picker->isVisible());

    // Return in the list with a current row: the quantity prompt.
    m_answerer->expectNumber(1, false);
    QTest::keyClick(table(), Qt::Key_Return);
    // Only the prompt was seen; no notice followed it.
    QCOMPARE(m_answerer->seen().size(), 1);
}

void TestSpTovar::escapeCloses_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("search field") << "lineEdit";
    QTest::newRow("list") << "tableView";
    QTest::newRow("tree") << "treeView";
    QTest::newRow("close button") << "toolButton";
}

void TestSpTovar::escapeCloses()
{
    QFETCH(QString, from);
    openCatalogue(standardCatalogue());
    openPicker();
    // Each row names the widget that gets Escape, or the close button to click.
    QWidget *w = m_picker->findChild<QWidget *>(from);
    QVERIFY(w);
    if (from == QLatin1String("toolButton"))
        QTest::mouseClick(w, Qt::LeftButton);
    else
        QTest::keyClick(w, Qt::Key_Escape);
    // Retried because WA_DeleteOnClose deletes the widget later, through deleteLater.
    QTRY_VERIFY(m_picker.isNull());
    QVERIFY(m_host); // the order dialog goes on
}

void TestSpTovar::noticeClosesItself()
{
    openCatalogue(standardCatalogue());
    openPicker();
    bool shown = false;
    m_answerer->expectNumber(1);
    // Checks the notice's form: an information icon, no parent widget, the title only on its
    // window handle, and plain text.
    m_answerer->expect(QStringLiteral("Товар "), [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Information);
        QVERIFY(box->parentWidget() == nullptr);
        QCOMPARE(box->windowTitle(), QString());
        QCOMPARE(box->windowHandle()->title(),
                 QStringLiteral("Тарвекс Заказ"));  // the title bar's, not the executable's
        QCOMPARE(box->textFormat(), Qt::PlainText); // a name like "Лампа <H4>" is no markup
        shown = true;                               // and left alone
    });
    // Safety net: a notice that stays is closed here and fails the test below.
    bool forced = false;
    // Every 10 seconds, a modal box still up is closed and counted as forced.
    QTimer guard;
    connect(&guard, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            forced = true;
            box->close();
        }
    });
    guard.start(10000);
    // Row 0 is BIG; the prompt's answer 1 leads to the notice.
    doubleClickRow(0); // returns once the notice has gone
    QVERIFY(shown);
    QVERIFY(!forced);
    QCOMPARE(m_host->picks.size(), 1);
    // The picker survives the pick.
    QVERIFY(m_picker);
}

// The picker opens at once while the catalogue is being prepared, says so, and fills itself
// when the preparation reports its end (folders cleaned up, search through the index).
void TestSpTovar::opensWhileCatalogueIsPrepared()
{
    QList<CatalogueRow> rows = standardCatalogue();
    // 20000 extra filters make preparation long enough that the picker opens before it ends.
    for (int i = 0; i < 20000; ++i)
        rows << item(QStringLiteral("N%1").arg(i), QStringLiteral("F2"), QStringLiteral("Фильтр %1").arg(i), 1,
                     QStringLiteral("фильтр %1").arg(i));
    openCatalogue(rows);
    DatabaseHolder::instance().prepareCatalogue(AppDir::catalogueFile());
    // Preparation is still running when the picker opens.
    QVERIFY(!DatabaseHolder::instance().isCatalogReady());
    openPicker();
    auto *notice = m_picker->findChild<QLabel *>(QStringLiteral("notice_label"));
    QVERIFY(notice->isVisible());
    QVERIFY(notice->text().contains(QStringLiteral("подготавливается")));
    // Search stays disabled and the picker reports busy until preparation ends.
    QVERIFY(!searchField()->isEnabled());
    QVERIFY(m_picker->isBusy());

    // Allows up to 30 seconds for preparation to finish and the picker to fill itself.
    QTRY_VERIFY_WITH_TIMEOUT(!m_picker->isBusy(), 30000);
    QVERIFY(!notice->isVisible());
    QVERIFY(searchField()->isEnabled());
    QCOMPARE(shownIds(), (QStringList{"BIG", "P1", "P2", "Z 9#"}));
    QVERIFY(folderIndex(QStringLiteral("Фильтры")).isValid());
    QVERIFY(!folderIndex(QStringLiteral("Пустая")).isValid()); // cleaned up before the tree was read
    // Upper-case text is found inside searchd. "ТР 1999" matches "фильтр 1999" and "фильтр 19990"
    // to "фильтр 19999", eleven products in all.
    searchField()->setText(QStringLiteral("ТР 1999"));
    QVERIFY(listSettled());
    QCOMPARE(sorted(shownIds()), (QStringList{"N1999", "N19990", "N19991", "N19992", "N19993", "N19994", "N19995",
                                              "N19996", "N19997", "N19998", "N19999"}));
    QVERIFY(m_answerer->seen().isEmpty());
}

void TestSpTovar::priceThatIsNoNumberIsZero()
{
    // One infinite price and, after the update below, the text 'NaN' in place of a number. The
    // searchd values а and б fix the row order.
    openCatalogue({item(QStringLiteral("INF"), noFolder, QStringLiteral("Бесконечный"), qInf(), QStringLiteral("а")),
                   item(QStringLiteral("NAN"), noFolder, QStringLiteral("Не число"), 5, QStringLiteral("б"))});
    QSqlQuery(QSqlDatabase::database(QStringLiteral("db")))
        .exec(QStringLiteral("UPDATE items SET price = 'NaN' WHERE id = 'NAN'"));
    openPicker();
    QCOMPARE(shownIds(), (QStringList{"INF", "NAN"}));
    for (int row = 0; row < 2; ++row) {
        // Both show as 0 in the price column and are sent with price 0.
        QCOMPARE(table()->model()->index(row, 3).data().toDouble(), 0.0);
        m_answerer->expectNumber(2);
        m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
        table()->setFocus();
        table()->setCurrentIndex(table()->model()->index(row, 2));
        QTest::keyClick(table(), Qt::Key_Return);
        // On the offscreen platform the boxes leave activation elsewhere, so the picker is made
        // active again.
        QApplication::setActiveWindow(m_picker);
    }
    QCOMPARE(m_host->picks.size(), 2);
    for (const Pick &p : m_host->picks)
        QCOMPARE(p.price, 0.0);
}

void TestSpTovar::longNamesWrap()
{
    // Six copies of a 45-character phrase, 270 characters in a single name.
    const QString longName = QStringLiteral("Колодки тормозные передние с датчиком износа ").repeated(6);
    openCatalogue({item(QStringLiteral("L"), noFolder, longName, 1, QStringLiteral("а")),
                   item(QStringLiteral("S"), noFolder, QStringLiteral("Болт"), 1, QStringLiteral("б"))});
    openPicker();
    QCOMPARE(shownIds(), (QStringList{"L", "S"}));
    // The long name wraps to more than twice a one-line row's height, and nothing is elided.
    QTRY_VERIFY(table()->rowHeight(0) > 2 * table()->rowHeight(1));
    QCOMPARE(table()->textElideMode(), Qt::ElideNone);
    // A wider window makes the long row lower.
    const int before = table()->rowHeight(0);
    // Making the window 500 pixels wider leaves fewer lines to wrap into.
    m_picker->resize(m_picker->width() + 500, m_picker->height());
    QTRY_VERIFY(table()->rowHeight(0) < before);
}

// A name of a hundred thousand characters (a description pasted whole into the catalogue) is
// shown cut, in a row of a few lines, whole in its tooltip up to a limit; the pick carries it whole.
void TestSpTovar::hostileNamesCut()
{
    // 23 characters × 4000 = 92000 characters, newlines included.
    const QString page = QStringLiteral("Очень длинное описание\n").repeated(4000);
    QList<CatalogueRow> rows{
        item(QStringLiteral("L"), noFolder, page, 1, QStringLiteral("а")),
        item(QStringLiteral("S"), noFolder, QStringLiteral("Болт"), 1, QStringLiteral("б")),
        folder(QStringLiteral("F"), QStringLiteral("0"), page),
        item(QStringLiteral("X"), QStringLiteral("F"), QStringLiteral("Гайка"), 1, QStringLiteral("в"))};
    openCatalogue(rows);
    openPicker();
    QCOMPARE(shownIds(), (QStringList{"L", "S"}));
    const QModelIndex name = table()->model()->index(0, 2);
    // The cell shows at most 201 characters: a prefix of the name plus one final character.
    QVERIFY(name.data().toString().size() <= 201);
    QVERIFY(page.startsWith(name.data().toString().chopped(1)));
    // The tooltip holds far more, also cut to a prefix plus one character; short names get no
    // tooltip at all.
    QVERIFY(name.data(Qt::ToolTipRole).toString().size() > 1000);
    QVERIFY(page.startsWith(name.data(Qt::ToolTipRole).toString().chopped(1)));
    QVERIFY(!table()->model()->index(1, 2).data(Qt::ToolTipRole).isValid());
    QTRY_VERIFY(table()->rowHeight(0) > table()->rowHeight(1));
    // The row is capped at five lines plus 8 pixels.
    QVERIFY(table()->rowHeight(0) <= table()->fontMetrics().lineSpacing() * 5 + 8);
    // The folder with the same long name is cut the same way in the tree.
    const QModelIndex f = tree()->model()->index(0, 0);
    QVERIFY(f.data().toString().size() <= 201);
    QVERIFY(f.data(Qt::ToolTipRole).toString().size() > 1000);

    m_answerer->expectNumber(1);
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    table()->setFocus();
    table()->setCurrentIndex(name);
    QTest::keyClick(table(), Qt::Key_Return);
    QCOMPARE(m_host->picks.size(), 1);
    // The pick carries the full name, while the notice stays under 400 characters.
    QCOMPARE(m_host->picks[0].name, page);
    QVERIFY(m_answerer->seen().last().text.size() < 400);
}

// The whole way by keyboard, no mouse event: the tree and its folders, a search that needed the
// other keyboard layout, the list and its pictures, the quantity, the pick, and closing.
void TestSpTovar::pickByKeyboardOnly()
{
    openCatalogue(standardCatalogue());
    openPicker();
    QTRY_VERIFY(searchField()->hasFocus());
    // Each key goes to whatever widget has the focus, as a keyboard user's keys would.
    auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    };
    auto *note = m_picker->findChild<QLabel *>(QStringLiteral("searchNote"));
    QVERIFY(note && !note->isVisible());

    // Tab to the list marks its first product and shows its pictures; the arrows those of the next.
    key(Qt::Key_Tab);
    // Two Tabs, this one and the one above, lead from the search field over the tree to the list.
    key(Qt::Key_Tab);
    QVERIFY(table()->hasFocus());
    QCOMPARE(table()->currentIndex().row(), 0);
    // Picture button 0's text names the current product's first picture: BIG_0 here, P1_0 after
    // Down.
    QTRY_COMPARE(imgButton(0)->text(), QStringLiteral("BIG_0"));
    key(Qt::Key_Down);
    QTRY_COMPARE(imgButton(0)->text(), QStringLiteral("P1_0"));
    QVERIFY(table()->selectionModel()->isRowSelected(1, QModelIndex()));

    // Tree: moving shows the folder's products, Right opens a folder, Enter goes on to its list.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    // Backtab has returned to the tree. Its current folder Кузов is only marked, so the list still
    // shows the products in no folder.
    QVERIFY(tree()->hasFocus());
    QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("Кузов")); // marked, not chosen
    QCOMPARE(shownIds(), (QStringList{"BIG", "P1", "P2", "Z 9#"}));
    // Moving marks a folder and shows its products. Двигатель holds only folders, so its list is
    // empty, while Кузов has seven products.
    key(Qt::Key_Down);
    QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("Двигатель"));
    QCOMPARE(shownIds(), QStringList{});
    key(Qt::Key_Up);
    QCOMPARE(sorted(shownIds()), (QStringList{"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "S3"}));
    key(Qt::Key_Down);
    // Right opens Двигатель, and Down then enters its first subfolder.
    key(Qt::Key_Right); // opens the folder: its level is read then
    QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("Двигатель"));
    key(Qt::Key_Down);
    QCOMPARE(tree()->currentIndex().data().toString(), QStringLiteral("Фильтры"));
    QCOMPARE(shownIds(), (QStringList{"S2", "S1"}));
    QVERIFY(tree()->hasFocus());
    // Return in the tree sends the focus to the list; Return there asks the quantity for its first
    // product, S2.
    key(Qt::Key_Return);
    QVERIFY(table()->hasFocus());
    m_answerer->expectNumber(2);
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    key(Qt::Key_Return);
    QCOMPARE(m_host->picks.size(), 1);
    QCOMPARE(m_host->picks[0].id, QStringLiteral("S2"));
    QCOMPARE(m_host->picks[0].value, 2.0);

    // Back to the search: «масло» typed on the US layout. No folder stays chosen.
    QApplication::setActiveWindow(m_picker);
    table()->setFocus();
    // Two Backtabs go from the list through the tree to the search field.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(searchField()->hasFocus());
    // The keys of «масло» on the US layout. Nothing matches them as typed, so the other layout's
    // text is searched and a note says so.
    QTest::keyClicks(searchField(), QStringLiteral("vfckj"));
    QVERIFY(listSettled());
    QCOMPARE(shownIds(), QStringList{"P1"});
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Ничего не найдено по «vfckj». Показаны результаты для «масло»"));
    // The search leaves no folder selected, and the note sits above the list.
    QVERIFY(!tree()->selectionModel()->hasSelection());
    QVERIFY(note->geometry().bottom() <= table()->geometry().top());

    // The list: moving shows the product's pictures; Enter asks the quantity.
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    QVERIFY(table()->hasFocus());
    // The list holds P1 alone, so Down keeps row 0.
    key(Qt::Key_Down);
    QCOMPARE(table()->currentIndex().row(), 0);
    QTRY_VERIFY(imgButton(0)->isVisible());
    QCOMPARE(imgButton(0)->text(), QStringLiteral("P1_0"));
    m_answerer->expectNumber(3);
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    // The keypad Enter key asks for the quantity too.
    key(Qt::Key_Enter);
    QCOMPARE(m_host->picks.size(), 2);
    QCOMPARE(m_host->picks[1].id, QStringLiteral("P1"));
    QCOMPARE(m_host->picks[1].value, 3.0);

    QApplication::setActiveWindow(m_picker);
    table()->setFocus();
    // Escape from the list closes the picker.
    key(Qt::Key_Escape);
    QTRY_VERIFY(m_picker.isNull());
    QVERIFY(m_answerer->unexpected().isEmpty());
}

// ---- pictures ----

void TestSpTovar::picturesShown()
{
    openCatalogue(standardCatalogue());
    openPicker();
    clickHeader(3); // by price: P2, Z 9#, P1, BIG; the click must follow the shown row
    clickRow(2);
    // Picture 3 is the last of four transfers per product, so its cache file means all four have
    // ended before the buttons are checked.
    QTRY_COMPARE(QFile::exists(ProductPictures::cacheDir() + "/P1_3.jpg"), true); // the last transfer ran
    // P1 has only pictures 0 and 2 on the server, so only buttons 0 and 2 show, each with an icon.
    QTRY_COMPARE(visibleButtons(), (QList<bool>{true, false, true, false, false}));
    QCOMPARE(imgButton(0)->text(), QStringLiteral("P1_0"));
    QCOMPARE(imgButton(2)->text(), QStringLiteral("P1_2"));
    QVERIFY(!imgButton(0)->icon().isNull());
    QVERIFY(!imgButton(2)->icon().isNull());

    // A product code with a blank and '#' still addresses its own picture.
    clickRow(1);
    QTRY_COMPARE(imgButton(0)->text(), QStringLiteral("Z 9#_0"));
    QTRY_VERIFY(imgButton(0)->isVisible());
    QVERIFY(QFile::exists(ProductPictures::cacheDir() + "/Z 9#_0.jpg"));
}

void TestSpTovar::pictureSizeRule()
{
    openCatalogue(standardCatalogue());
    openPicker();
    clickRow(2); // P2: 499 bytes, 500 bytes, 800 bytes that are no picture, none
    QTRY_VERIFY(QFile::exists(ProductPictures::cacheDir() + "/P2_3.jpg"));
    // Only picture 1, at exactly 500 bytes, shows; 499 bytes is too small.
    QTRY_COMPARE(visibleButtons(), (QList<bool>{false, true, false, false, false}));
    QVERIFY(!imgButton(1)->icon().isNull()); // exactly 500 bytes
    // 800 bytes that do not decode: no button with a bare picture name.
    QTest::qWait(100);
    QVERIFY(imgButton(2)->isHidden());
}

void TestSpTovar::cacheOfPreviousProductRemoved()
{
    openCatalogue(standardCatalogue());
    openPicker();
    clickRow(1); // P1
    QTRY_VERIFY(imgButton(2)->isVisible());
    // P1's transfers have all ended before the extra files are written.
    QTRY_VERIFY(QFile::exists(ProductPictures::cacheDir() + "/P1_3.jpg"));
    // The partner's own photo beside the program, and a stray file in the cache.
    for (const QString &name : {AppDir::path() + "/photo.jpg", ProductPictures::cacheDir() + "/other.JPG"}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("partner's picture");
    }

    clickRow(3); // Z 9#
    // The buttons hide as soon as another product is chosen, before its pictures arrive.
    QCOMPARE(visibleButtons(), (QList<bool>{false, false, false, false, false}));
    QTRY_VERIFY(imgButton(0)->isVisible());
    QTRY_VERIFY(QFile::exists(ProductPictures::cacheDir() + "/Z 9#_3.jpg"));
    // Only Z 9#'s files remain in the cache; the stray other.JPG has gone too.
    for (const QString &f : jpgFiles())
        QVERIFY2(f.startsWith(QLatin1String("Z 9#_")), qPrintable(f));
    // The photo beside the program keeps its 17 bytes ("partner's picture").
    QCOMPARE(QFileInfo(AppDir::path() + "/photo.jpg").size(), qint64(17));
}

void TestSpTovar::previewFetchesAgainAndShowsUnscaled()
{
    openCatalogue(standardCatalogue());
    openPicker();
    clickRow(0); // BIG: 1000 x 800
    QTRY_VERIFY(imgButton(0)->isVisible());
    QTRY_VERIFY(QFile::exists(ProductPictures::cacheDir() + "/BIG_3.jpg"));
    QFile::remove(ProductPictures::cacheDir() + "/BIG_0.jpg"); // the preview must fetch it again

    // Each button click makes a new preview dialog, so after each round their count equals the
    // round number.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(imgButton(0), Qt::LeftButton);
        QList<QDialog *> previews;
        QTRY_COMPARE((previews = m_picker->findChildren<QDialog *>(QStringLiteral("ImgPreview"))).size(), round);
        QDialog *preview = previews.last();
        QTRY_VERIFY(preview->isVisible());
        QCOMPARE(preview->windowTitle(), QStringLiteral("Просмотр изображений"));
        QVERIFY(preview->isModal());
        QVERIFY(QFile::exists(ProductPictures::cacheDir() + "/BIG_0.jpg"));
        // The preview fits within 818 × 652, which is smaller than the picture.
        QVERIFY(preview->width() <= 818 && preview->height() <= 652);

        auto *label = preview->findChild<QLabel *>(QStringLiteral("label"));
        // The label keeps the full 1000 × 800 pixmap; the grab shows only its centre.
        QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(1000, 800));
        const QImage shown = label->grab().toImage();
        // Label point (x, y) shows picture point (x + dx, y + dy): centred, unscaled.
        const int dx = (1000 - shown.width()) / 2, dy = (800 - shown.height()) / 2;
        // E.g. a label of 800 × 600 gives dx = dy = 100, so label point (0, 0) must hold picture
        // pixel (100, 100), qRgb(100, 100, 0).
        for (const QPoint &p : {QPoint(0, 0), QPoint(shown.width() / 2, shown.height() / 2),
                                QPoint(shown.width() - 1, shown.height() - 1)}) {
            const int x = p.x() + dx, y = p.y() + dy;
            // The expected colour is recomputed with codedImage's formula.
            QCOMPARE(shown.pixel(p), qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)));
        }
        QTest::mouseClick(preview->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QVERIFY(!preview->isVisible());
    }
}

void TestSpTovar::closeWhileFetchWaits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "button";
    QTest::newRow("escape") << "escape";
    QTest::newRow("window closed") << "window";
}

void TestSpTovar::closeWhileFetchWaits()
{
    QFETCH(QString, how);
    // Holds each request until it is released, so the test can act while a transfer is open.
    HeldHttpServer server;
    QVERIFY(server.listen());
    Endpoints::overrideHost(Endpoints::Server::Image, server.hostPort());
    openCatalogue(standardCatalogue());
    openPicker();

    // On the first request the picker is closed the chosen way; later requests find m_picker null
    // and return.
    connect(&server, &HeldHttpServer::requested, this, [&] {
        if (!m_picker)
            return;
        if (how == QLatin1String("button"))
            QTest::mouseClick(m_picker->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(table(), Qt::Key_Escape);
        else
            m_picker->close();
    });
    clickRow(1); // P1
    QTRY_VERIFY(m_picker.isNull());
    QTest::qWait(200);
    // Closing ends the product's remaining transfers, so only P1_0 was ever asked for.
    QCOMPARE(server.requests(), QStringList{imagePath("P1_0.jpg")});
    // Answering the abandoned transfer afterwards must leave the host dialog standing.
    server.release(QString(), png(noiseImage(50, 50)));
    QTest::qWait(100);
    QVERIFY(m_host);
}

void TestSpTovar::otherProductWhileFetchWaits()
{
    HeldHttpServer server;
    QVERIFY(server.listen());
    Endpoints::overrideHost(Endpoints::Server::Image, server.hostPort());
    // P2's answers come at once; only P1_0 has no answer and is held.
    server.serve(imagePath("P2_0.jpg"), QByteArray("not found"), 404);
    server.serve(imagePath("P2_1.jpg"), png(noiseImage(40, 40)));
    server.serve(imagePath("P2_2.jpg"), QByteArray("not found"), 404);
    server.serve(imagePath("P2_3.jpg"), QByteArray("not found"), 404);
    openCatalogue(standardCatalogue());
    openPicker();

    // P1's first picture is held; while its transfer waits, the partner clicks P2.
    connect(&server, &HeldHttpServer::requested, this, [&](const QString &path) {
        // While P1's first transfer waits, P2 is clicked.
        if (path == imagePath("P1_0.jpg"))
            clickRow(2);
    });
    clickRow(1);
    // One request for P1 and four for P2; P1's later pictures are never asked for.
    QTRY_COMPARE(server.requests().size(), 5);
    QTRY_COMPARE(imgButton(1)->text(), QStringLiteral("P2_1"));
    // Answering P1's transfer now changes nothing.
    server.release(QString(), png(noiseImage(40, 40)));
    QTest::qWait(200);
    // P1's late answer shows no button and leaves no P1 file in the cache.
    QCOMPARE(visibleButtons(), (QList<bool>{false, true, false, false, false}));
    QCOMPARE(server.requests(), (QStringList{imagePath("P1_0.jpg"), imagePath("P2_0.jpg"), imagePath("P2_1.jpg"),
                                             imagePath("P2_2.jpg"), imagePath("P2_3.jpg")}));
    for (const QString &f : jpgFiles())
        QVERIFY2(f.startsWith(QLatin1String("P2_")), qPrintable(f));
}

void TestSpTovar::pictureButtonWhileFetchWaits()
{
    HeldHttpServer server;
    QVERIFY(server.listen());
    Endpoints::overrideHost(Endpoints::Server::Image, server.hostPort());
    // P1_0 answers at once and P1_1 is held; pictures 2 and 3 are not found.
    server.serve(imagePath("P1_0.jpg"), png(noiseImage(40, 40)));
    server.serve(imagePath("P1_2.jpg"), QByteArray("not found"), 404);
    server.serve(imagePath("P1_3.jpg"), QByteArray("not found"), 404);
    openCatalogue(standardCatalogue());
    openPicker();

    // Picture 0 arrives; while picture 1 is held, the partner opens picture 0. Once the
    // preview is up, picture 1 arrives too.
    QTimer release;
    // Every 20 ms it checks for the preview; once the preview exists, it releases P1_1 and stops.
    connect(&release, &QTimer::timeout, this, [&] {
        if (m_picker && !m_picker->findChildren<QDialog *>(QStringLiteral("ImgPreview")).isEmpty()) {
            release.stop();
            server.release(imagePath("P1_1.jpg"), png(noiseImage(30, 30)));
        }
    });
    // When P1_1 is requested, button 0 is clicked, which starts the preview's own fetch of P1_0.
    connect(&server, &HeldHttpServer::requested, this, [&](const QString &path) {
        if (path == imagePath("P1_1.jpg")) {
            QVERIFY(imgButton(0)->isVisible());
            QTest::mouseClick(imgButton(0), Qt::LeftButton);
            release.start(20);
        }
    });
    clickRow(1);
    QTRY_COMPARE(server.requests().size(), 5);
    QTRY_VERIFY(imgButton(1)->isVisible());
    QCOMPARE(imgButton(1)->text(), QStringLiteral("P1_1"));
    // The third request is the preview fetching P1_0 again, between P1_1 and P1_2.
    QCOMPARE(server.requests(), (QStringList{imagePath("P1_0.jpg"), imagePath("P1_1.jpg"), imagePath("P1_0.jpg"),
                                             imagePath("P1_2.jpg"), imagePath("P1_3.jpg")}));
    const QList<QDialog *> previews = m_picker->findChildren<QDialog *>(QStringLiteral("ImgPreview"));
    QCOMPARE(previews.size(), 1);
    // The preview shows picture 0 at 40 × 40, and P1_1's late arrival adds button 1 beside it.
    QCOMPARE(previews[0]->findChild<QLabel *>()->pixmap(Qt::ReturnByValue).size(), QSize(40, 40));
    QCOMPARE(visibleButtons(), (QList<bool>{true, true, false, false, false}));
}

void TestSpTovar::stalledTransferCountsAsAbsent()
{
    HeldHttpServer server;
    QVERIFY(server.listen());
    Endpoints::overrideHost(Endpoints::Server::Image, server.hostPort());
    // Reads the value init set, then lowers it to 300 ms.
    QCOMPARE(ProductPictures::stallTimeoutMs(), 15000);
    ProductPictures::setStallTimeoutMs(300);
    openCatalogue(standardCatalogue());
    openPicker();

    clickRow(1);
    // Every picture is held by the server: each transfer is given up in turn.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 4, 10000);
    // All four transfers were held and given up in turn within ten seconds. None is left held, and
    // no button shows.
    QTRY_COMPARE(server.held(), 0);
    QCOMPARE(visibleButtons(), (QList<bool>{false, false, false, false, false}));
}

void TestSpTovar::pickWhileFetchWaits()
{
    HeldHttpServer server;
    QVERIFY(server.listen());
    Endpoints::overrideHost(Endpoints::Server::Image, server.hostPort());
    // Pictures 1 to 3 are not found, so only P1_0 is held.
    for (int n = 1; n < 4; ++n)
        server.serve(imagePath(QStringLiteral("P1_%1.jpg").arg(n)), QByteArray("not found"), 404);
    ProductPictures::setStallTimeoutMs(300);
    openCatalogue(standardCatalogue());
    openPicker();

    // The double click arrives while the first picture's transfer waits. The picture arrives
    // while the prompt is open; the prompt stays open longer than the stall timeout.
    m_answerer->expect(QString(), [&](QWidget *w) {
        // Inside the prompt, P1_0 is released first. The prompt then stays open a full second,
        // past the 300 ms stall timeout, before 4 is entered.
        server.release(imagePath("P1_0.jpg"), png(noiseImage(40, 40)));
        QTest::qWait(1000);
        auto *input = qobject_cast<QInputDialog *>(w);
        input->setDoubleValue(4);
        input->accept();
    });
    m_answerer->expectBox(QStringLiteral("Товар "), QMessageBox::Ok);
    // The double click on P1 comes while P1_0's transfer waits.
    connect(&server, &HeldHttpServer::requested, this, [&](const QString &path) {
        if (path == imagePath("P1_0.jpg"))
            QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {},
                               table()->visualRect(table()->model()->index(1, 2)).center());
    });
    clickRow(1);
    QTRY_COMPARE(server.requests().size(), 4);
    // The picture released during the prompt still shows, and the pick goes through with 4.
    QTRY_VERIFY(imgButton(0)->isVisible());
    QCOMPARE(m_host->picks.size(), 1);
    QCOMPARE(m_host->picks[0].id, QStringLiteral("P1"));
    QCOMPARE(m_host->picks[0].value, 4.0);
    QVERIFY(m_answerer->unexpected().isEmpty());
}

QTEST_MAIN(TestSpTovar)
#include "tst_sp_tovar.moc"
