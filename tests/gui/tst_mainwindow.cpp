// The main window against real catalogue servers on loopback: start-up with and without network,
// the orders list, the partner panel and loop, the catalogue refresh and what a bad download leaves.
#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"
#include "data/databaseholder.h"
#include "support/catalogueserver.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/testaccess.h"
#include "support/windowwait.h"
#include "app/startup.h"
#include "data/ordersdb.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QDateTime>
#include <QLockFile>
#include <QStatusBar>
#include <QProgressBar>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The fixed part of the window title. When a catalogue copy is in use, the title is this text
// followed by the copy's date in parentheses, so the tests compare either the whole title or its
// prefix and closing bracket.
const QString kTitle = QStringLiteral("Тарвекс Заказ");

// Reads the whole file, or returns an empty array when it cannot be opened, so callers checking
// isEmpty treat a missing file like an empty one.
QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists every entry, hidden ones included, sorted by name. Two listings compare equal only when no
// file was added or removed, which is how a start is shown to have written nothing.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// SHA-1 of the file's contents. Equal digests before and after a step show the file was left byte
// for byte as it was.
QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Waits for the holder's catalogue work first, so the count sees a finished copy rather than one
// still being replaced. Only products (isfolder=0) are counted, and a failed query gives -1, which
// no test expects.
int catalogueCount()
{
    DatabaseHolder::instance().waitForCatalogWork();
    QSqlQuery q(DatabaseHolder::instance().catalogDb());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder=0")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Finds a tool button by object name anywhere below w, not only among its direct children.
QToolButton *button(QWidget *w, const char *name)
{
    return w->findChild<QToolButton *>(QLatin1String(name));
}

} // namespace

// Each slot runs in a fresh temporary application folder holding a complete partner config and the
// three sample orders written by init. Servers are started per test, and the message-box answerer
// records every box shown.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWithCatalogueAndOrders();
    void startsWithoutNetworkKeepsOrders();
    void ordersShowWhileCatalogueDownloads();
    void buttonsFollowClickedStatus();
    void emptyOrdersDisableEditAndSend();
    void firstStartAsksForPartner_data();
    void firstStartAsksForPartner();
    void ctrlUOpensPartnerForm();
    void createsMissingOrdersFile();
    void refusesOrdersFileThatIsNoDatabase();
    void refreshUsesNewCatalogue();
    void staleCopyReplacedFromMirror();
    void badDownloadKeepsCatalogue_data();
    void badDownloadKeepsCatalogue();
    void offlineStartKeepsLastGoodCopy_data();
    void offlineStartKeepsLastGoodCopy();
    void primaryFailsMirrorServes_data();
    void primaryFailsMirrorServes();
    void notModifiedKeepsPreparedCopy();
    void newCopyWaitsForOpenDialog();
    void cancelledStartDownloadKeepsCopy_data();
    void cancelledStartDownloadKeepsCopy();
    void secondClientInSameFolder();
    void damagedOrdersFileIsToldAndLeftAlone_data();
    void damagedOrdersFileIsToldAndLeftAlone();
    void dailyOrdersBackupKeepsSeven();
    void failedBackupIsToldInStatusBar();
    void longOrdersListIsReadWhole();
    void lockedOrdersFileIsToldInRussian();
    void partnerPanelIsPlainText();

private:
    void writeOrders();
    QByteArray startOnceForACopy(const QDate &copyDate);
    // Owned raw pointers: created in init, deleted in cleanup.
    TempAppDir *m_dir = nullptr;
    ModalAnswerer *m_boxes = nullptr;
};

void TestMainWindow::init()
{
    // The expected titles and messages build month names through QLocale().toString, so they only
    // match once this default is set.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // as the program sets it
    // Created before anything is written, because the config and orders written next go to
    // AppDir's paths.
    m_dir = new TempAppDir;
    m_boxes = new ModalAnswerer;
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    writeOrders();
}

void TestMainWindow::cleanup()
{
    // Any box no test registered fails the test here, after the slot itself has passed.
    QCOMPARE(m_boxes->unexpected().size(), 0);
    delete m_boxes;
    delete m_dir;
}

void TestMainWindow::writeOrders()
{
    // Order 1 (open) has two lines, 3000 + 450 = 3450. Order 2 (sent) has one line of 2100. Order
    // 3 (open) has none, so its sum is null. The three lines together make the 5550 checked in the
    // backup copy.
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(),
                                  {{1, QDate(2025, 5, 7), 0}, {2, QDate(2025, 5, 8), 1}, {3, QDate(2025, 5, 9), 0}},
                                  {{1, 1, "100", "Колодки", 2, 1500, 3000, "колодки"},
                                   {2, 1, "200", "Фильтр", 1, 450, 450, "фильтр"},
                                   {3, 2, "300", "Масло", 1, 2100, 2100, "масло"}}));
}

void TestMainWindow::startsWithCatalogueAndOrders()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    // Only the primary serves, so every row comes from sampleCatalogue.
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    MainWindow w;
    QVERIFY(catalogueSettled(w));

    QVERIFY(w.windowTitle().startsWith(kTitle + QStringLiteral(" (База данных от ")));
    QVERIFY(w.windowTitle().endsWith(QLatin1Char(')')));
    QVERIFY(m_boxes->seen().isEmpty());
    // The empty folder is gone from the local copy; products stay.
    QCOMPARE(catalogueCount(), 5);
    // Folder '3' is the empty one. A count of 0 proves the clean-up ran on the file itself and not
    // only on what the connection shows.
    QCOMPARE(
        Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM items WHERE id='3'").value(0).value(0).toInt(),
        0);
    // The picker's indexes are built on the fresh copy.
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                                      "AND name IN ('items_parent_folder', 'items_searchd')")
                 .value(0)
                 .value(0)
                 .toInt(),
             2);

    auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QAbstractItemModel *model = view->model();
    QCOMPARE(model->rowCount(), 3);
    const QStringList headers{"№", "Дата", "Сумма", "Статус"};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
    // Row 0 is order 1, whose sum 3000 + 450 comes from its two lines.
    QCOMPARE(model->index(0, 2).data().toDouble(), 3450.0);
    QVERIFY(model->index(2, 2).data().isNull()); // an order without lines has no sum
    QCOMPARE(view->columnWidth(0), 60);
    QVERIFY(view->verticalHeader()->isHidden());
    // The first row is selected at start, so edit and send have an order to act on without a
    // click.
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 0);

    // Partner panel.
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("company_label"))->text(),
             QStringLiteral("Организация: ООО «Ромашка»"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("user_label"))->text(),
             QStringLiteral("Покупатель: Иванов Пётр Сергеевич"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("phoneMail_label"))->text(),
             QStringLiteral("Телефон: +7 812 000-00-00 e-mail: ivanov@example.ru"));
    // The progress bar is hidden once the download has ended.
    QVERIFY(!w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisible());
}

void TestMainWindow::startsWithoutNetworkKeepsOrders()
{
    CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    // Registered before the window is built, because the warning is shown while the window starts.
    m_boxes->expectBox(QStringLiteral("Не удалось обновить базу данных."), QMessageBox::Ok);
    MainWindow w;
    QVERIFY(catalogueSettled(w));

    // Neither server answers and there is no copy: one warning, no box per server.
    QCOMPARE(m_boxes->titles(), (QStringList{"Не удалось обновить базу данных."}));
    QCOMPARE(m_boxes->seen().at(0).text,
             QStringLiteral("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                            "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
    QCOMPARE(w.windowTitle(), kTitle);
    // With no copy on disk and no download, the catalogue connection is never opened.
    QVERIFY(!DatabaseHolder::instance().catalogDb().isValid());
    QVERIFY(!QFileInfo::exists(AppDir::catalogueFile()));

    // Once the server answers, «Обновить базу данных» brings the catalogue into use at once.
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    button(&w, "downloadLinkButton")->click();
    QVERIFY(catalogueSettled(w));
    // Still one box, the start-up warning: a successful refresh adds none.
    QCOMPARE(m_boxes->seen().size(), 1);
    QCOMPARE(catalogueCount(), 5);
    QVERIFY(w.windowTitle().startsWith(kTitle + QStringLiteral(" (База данных от ")));
    // The status message carries the product count, the same five that catalogueCount sees.
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("База данных обновлена (5 товаров)"));
    // The partner's own orders never vanish from view.
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 3);
}

// The partner's orders are on screen while the catalogue still arrives; the order buttons wait.
void TestMainWindow::ordersShowWhileCatalogueDownloads()
{
    // This server only publishes the file. The Python script below serves it, so the catalogue's
    // bytes stay the same while the delivery is slowed down.
    CatalogueServer slow;
    QVERIFY(slow.publish(sampleCatalogue()));
    const int port = ServerProcess::freePort();
    // Sends the catalogue in small pieces over about a second and a half.
    const QString script = QStringLiteral(
        "import http.server,time,sys\n"
        "body=open(sys.argv[2],'rb').read()\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "  def do_GET(self):\n"
        "    self.send_response(200); self.send_header('Content-Length',str(len(body))); self.end_headers()\n"
        "    step=max(1,len(body)//15)\n"
        "    for i in range(0,len(body),step):\n"
        "      self.wfile.write(body[i:i+step]); self.wfile.flush(); time.sleep(0.1)\n"
        "http.server.HTTPServer(('127.0.0.1',int(sys.argv[1])),H).serve_forever()\n");
    ServerProcess server;
    QVERIFY(server.start(ServerProcess::python(),
                         {QStringLiteral("-c"), script, QString::number(port), slow.publishedPath()}, port));
    // Points the catalogue endpoint at the script. It is reset at the end so later tests reach
    // their own servers again.
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QStringLiteral("127.0.0.1:%1").arg(port));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);

    // Every 50 ms the probe finds a main window among the top-level widgets, since w is not built
    // yet when the probe starts. While the progress bar shows, it samples the state. The flag is
    // overwritten on each sample, so it holds the last sample taken during the download.
    bool sawDuringDownload = false;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *w = qobject_cast<MainWindow *>(top);
            auto *bar = w ? w->findChild<QProgressBar *>(QStringLiteral("progressBar")) : nullptr;
            if (!bar || !bar->isVisible())
                continue;
            auto *view = w->findChild<QTableView *>(QStringLiteral("tableView"));
            sawDuringDownload = w->isVisible() && view->model() && view->model()->rowCount() == 3
                                && !button(w, "newLinkButton")->isEnabled();
        }
    });
    probe.start();
    // The window is built after the probe starts. The probe fires from the event loop that runs
    // while the start-up waits.
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    probe.stop();
    QVERIFY(sawDuringDownload);
    // Once the download has settled, the new-order button becomes usable.
    QVERIFY(button(&w, "newLinkButton")->isEnabled());
    QVERIFY(!w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisible());
    QCOMPARE(catalogueCount(), 5);
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
}

void TestMainWindow::buttonsFollowClickedStatus()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QToolButton *edit = button(&w, "editLinkButton");
    QToolButton *send = button(&w, "sendLinkButton");
    // The first order, shown selected at start, is open: edit and send act on it.
    QCOMPARE(view->currentIndex().row(), 0);
    // Column 3 holds the status: 0 for an open order, 1 for a sent one.
    QCOMPARE(view->model()->index(0, 3).data().toInt(), 0);
    QVERIFY(edit->isEnabled() && send->isEnabled());

    // Clicks go through TestAccess on the date column, the same path a user's click on a row
    // takes.
    auto click = [&](int row) { TestAccess::clickOrder(w, view->model()->index(row, 1)); };
    click(1); // sent
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    click(0); // open
    QVERIFY(edit->isEnabled() && send->isEnabled());
    click(1);
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    click(0);
    QVERIFY(edit->isEnabled());
    // An invalid index stands for a click outside any row. It disables both buttons even though
    // the previous click chose an open order.
    TestAccess::clickOrder(w, QModelIndex()); // a click beside the rows
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
}

void TestMainWindow::emptyOrdersDisableEditAndSend()
{
    // No orders at all: no row can be selected, so edit and send have nothing to act on.
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), {}));
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
    QVERIFY(!button(&w, "editLinkButton")->isEnabled());
    QVERIFY(!button(&w, "sendLinkButton")->isEnabled());
}

void TestMainWindow::firstStartAsksForPartner_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("completed") << "complete";
    QTest::newRow("closed without details") << "close";
    QTest::newRow("folder not writable, then closed") << "unwritable";
}

// Missing details are asked for once; a form closed without them ends the program before it
// writes anything, also when the details cannot be saved at all.
void TestMainWindow::firstStartAsksForPartner()
{
    // Each row ends either in a working window or in an aborted start that leaves the folder
    // exactly as this test prepared it.
    QFETCH(QString, how);
    // The orders file and tmp folder are removed, so an aborted start that recreated either would
    // show up in the listing comparison.
    QVERIFY(QFile::remove(AppDir::ordersFile()));
    QVERIFY(QDir(AppDir::tmpDir()).removeRecursively());
    auto partner = Fixtures::completePartner();
    // A zip of spaces counts as missing, so the form is asked for.
    partner[QStringLiteral("zip")] = QStringLiteral("   ");
    Fixtures::writeConfig(AppDir::configFile(), partner);
    if (how == QLatin1String("unwritable")) {
        QVERIFY(QFile::remove(AppDir::configFile()));
        // A folder named like the config file makes every save of the details fail.
        QVERIFY(QDir(AppDir::path()).mkdir(QStringLiteral("config.ini")));
    }
    const QStringList before = QDir(AppDir::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));

    const QString form = QStringLiteral("Регистрационные данные");
    // Registered for every row. The check that nothing stays pending then requires this box to
    // have appeared in each case.
    m_boxes->expectBox(QStringLiteral("Ошибка создания"), QMessageBox::Ok);
    if (how == QLatin1String("complete")) {
        m_boxes->expect(form, [](QWidget *w) {
            w->findChild<QLineEdit *>(QStringLiteral("zipEdit"))->setText(QStringLiteral("101000"));
            w->findChild<QToolButton *>(QStringLiteral("okButton"))->click();
        });
    } else if (how == QLatin1String("close")) {
        m_boxes->expect(form, [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    } else {
        m_boxes->expect(form, [this](QWidget *w) {
            // Registered only once the form is open, because the failing save is what brings this
            // box.
            m_boxes->expectBox(QStringLiteral("Ошибка сохранения"), QMessageBox::Ok);
            // Out of the answerer's own turn, so that it can answer the box the click brings.
            QTimer::singleShot(0, w, [w] {
                w->findChild<QToolButton *>(QStringLiteral("okButton"))->click();
                // The details could not be saved, so closing the form still leaves the program
                // without them.
                static_cast<QDialog *>(w)->reject();
            });
        });
    }
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    // Every registered box and form was actually shown and answered.
    QCOMPARE(m_boxes->pending(), 0);
    if (how == QLatin1String("complete")) {
        QVERIFY(!w.startAborted());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("address_label"))->text(),
                 QStringLiteral("Адрес: 101000 Санкт-Петербург ул. Садовая, д. 1"));
        QCOMPARE(catalogueCount(), 5);
        return;
    }
    QVERIFY(w.startAborted());
    QVERIFY(!w.isVisible());
    // Compared with the listing taken before the window was built: the aborted start created no
    // orders file, tmp folder or catalogue.
    QCOMPARE(QDir(AppDir::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestMainWindow::ctrlUOpensPartnerForm()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    // Shown and made active first, because the key press only reaches the window's shortcuts when
    // it has focus.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    bool opened = false;
    m_boxes->expect(QStringLiteral("Регистрационные данные"), [&](QWidget *form) {
        opened = true;
        static_cast<QDialog *>(form)->reject();
    });
    QTest::keyClick(&w, Qt::Key_U, Qt::ControlModifier);
    QTRY_VERIFY(opened); // a button's shortcut clicks it a moment later
}

void TestMainWindow::createsMissingOrdersFile()
{
    QFile::remove(AppDir::ordersFile());
    // rmdir only removes an empty folder. Either way the start must recreate tmp.
    QDir(AppDir::path()).rmdir(QStringLiteral("tmp"));
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    QVERIFY(QFileInfo(AppDir::tmpDir()).isDir());
    const auto tables =
        Fixtures::query(AppDir::ordersFile(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    // Two tables, named in alphabetical order, so the first is orders_h and the second the lines
    // table.
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.value(0).value(0).toString(), QStringLiteral("orders_h"));
    const auto columns = Fixtures::query(AppDir::ordersFile(), "SELECT name FROM pragma_table_info('orders_t')");
    // Nine columns in the lines table, with isnew last.
    QCOMPARE(columns.size(), 9);
    QCOMPARE(columns.last().value(0).toString(), QStringLiteral("isnew"));
}

void TestMainWindow::refusesOrdersFileThatIsNoDatabase()
{
    QFile f(AppDir::ordersFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Plain text where the orders database should be. The program must refuse it and not overwrite
    // it with a new database.
    f.write("Это не база данных, а заметки партнёра.\n");
    f.close();
    const QByteArray before = digest(AppDir::ordersFile());
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    m_boxes->expectBox(QStringLiteral("Ошибка базы заказов"), QMessageBox::Ok);
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    QCOMPARE(m_boxes->pending(), 0);
    QVERIFY(m_boxes->seen().value(0).text.contains(QStringLiteral("не является базой данных")));
    // The partner's file is left untouched.
    QCOMPARE(digest(AppDir::ordersFile()), before);
    // The list stays empty rather than showing a fresh database.
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
}

void TestMainWindow::refreshUsesNewCatalogue()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    QCOMPARE(catalogueCount(), 5);

    auto rows = sampleCatalogue();
    // One more product and one empty folder. The count should rise by one, and the folder should
    // be cleaned away.
    rows << product(QStringLiteral("400"), QStringLiteral("3"), QStringLiteral("Новинка"), 10)
         << folder(QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("Новая пустая"));
    QVERIFY(server.publish(rows));
    // Backdates the copy by three days before the refresh.
    QVERIFY(CatalogueUpdate::setCopyDate(AppDir::catalogueFile(), QDateTime::currentDateTime().addDays(-3)));
    // A wrong title, so the prefix check after the refresh proves the title was written anew.
    w.setWindowTitle(kTitle + QStringLiteral(" (старая дата)"));
    button(&w, "downloadLinkButton")->click();
    QVERIFY(catalogueSettled(w));

    QVERIFY(m_boxes->seen().isEmpty());
    // 5 + 1 new product. The holder's connection reads the replaced file, not the one it had open
    // before.
    QCOMPARE(catalogueCount(), 6); // the connection works on the new file
    QCOMPARE(
        Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM items WHERE id='9'").value(0).value(0).toInt(),
        0);
    QVERIFY(w.windowTitle().startsWith(kTitle + QStringLiteral(" (База данных от ")));
    // The temporary download file is gone once the new copy is in place.
    QVERIFY(!QFileInfo::exists(AppDir::catalogueFile() + QStringLiteral(".part")));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("База данных обновлена (6 товаров)"));
}

void TestMainWindow::staleCopyReplacedFromMirror()
{
    CatalogueServer primary;
    QVERIFY(primary.start(sampleCatalogue()));
    CatalogueServer mirror(CatalogueServer::Mirror);
    auto mirrorRows = sampleCatalogue();
    mirrorRows << product(QStringLiteral("777"), QStringLiteral("1"), QStringLiteral("С зеркала"), 1);
    QVERIFY(mirror.start(mirrorRows));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    // The mirror's sixth product is absent: a copy dated today is not fetched again.
    QCOMPARE(catalogueCount(), 5); // written today: the mirror is not asked

    // Checking the same copy again changes nothing while it is still dated today.
    TestAccess::verifydb(w, AppDir::catalogueFile());

    QVERIFY(catalogueSettled(w));
    QCOMPARE(catalogueCount(), 5);

    // Yesterday at 23:59, possibly only minutes ago: the copy is due by calendar day, not by a
    // 24-hour age.
    QVERIFY(CatalogueUpdate::setCopyDate(AppDir::catalogueFile(),
                                         QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59))));
    TestAccess::verifydb(w, AppDir::catalogueFile());
    QVERIFY(catalogueSettled(w));
    // Six products can only come from the mirror's rows; the primary publishes five.
    QCOMPARE(catalogueCount(), 6);
}

void TestMainWindow::badDownloadKeepsCatalogue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("server down") << "down";
    QTest::newRow("404") << "404";
    QTest::newRow("redirect") << "redirect";
    QTest::newRow("html page with 200") << "html";
    QTest::newRow("truncated body") << "truncated";
    QTest::newRow("empty body") << "empty";
    QTest::newRow("sqlite without items") << "noitems";
    QTest::newRow("500 with a sound catalogue") << "500";
    QTest::newRow("cannot be written") << "unwritable";
}

void TestMainWindow::badDownloadKeepsCatalogue()
{
    QFETCH(QString, kind);
    CatalogueServer good;
    QVERIFY(good.start(sampleCatalogue()));
    // The refresh button also turns to the mirror, so this is pointed at nothing to keep the bad
    // source the only one asked.
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror); // «Обновить базу данных» asks it too
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    // Waits for background catalogue work, so the digest is not taken while the copy is still
    // being written.
    DatabaseHolder::instance().waitForCatalogWork();
    const QByteArray before = digest(AppDir::catalogueFile());
    const QString title = w.windowTitle();

    CatalogueServer bad;
    OddHttpServer odd;
    // Three thousand products make a file of many pages, so removing its last 4096 bytes still
    // leaves a body that looks like a start of a database.
    QList<CatalogueRow> big;
    for (int i = 0; i < 3000; ++i)
        big << product(QString::number(i), QString(), QStringLiteral("Товар %1 с длинным названием").arg(i), i);
    QVERIFY(bad.start(big));
    if (kind == QLatin1String("down")) {
        // The server is stopped, so the download finds nothing listening.
        bad.server().stop();
    } else if (kind == QLatin1String("404")) {
        QFile::remove(bad.publishedPath());
    } else if (kind == QLatin1String("redirect")) {
        // A folder in place of the file: the server answers 301 to ".../db.sqlite/".
        QFile::remove(bad.publishedPath());
        // The server answers the folder with a redirect, and the redirect must not count as a
        // catalogue.
        QVERIFY(QDir().mkpath(bad.publishedPath()));
    } else if (kind == QLatin1String("html")) {
        QVERIFY(bad.publishBytes("<!DOCTYPE html><html><body>Технические работы</body></html>"));
    } else if (kind == QLatin1String("truncated")) {
        QFile f(bad.publishedPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        QVERIFY(bad.publishBytes(whole.left(whole.size() - 4096)));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(bad.publishBytes(QByteArray()));
    } else if (kind == QLatin1String("noitems")) {
        QFile::remove(bad.publishedPath());
        // A valid SQLite file that has a table but not items, so only a check of the contents can
        // refuse it.
        Fixtures::query(bad.publishedPath(), QStringLiteral("CREATE TABLE goods (id TEXT)"));
        QVERIFY(bad.publishBytes(bytes(bad.publishedPath())));
    } else if (kind == QLatin1String("500")) {
        // A sound catalogue, but the server says its answer is an error.
        QVERIFY(odd.start(bad.publishedPath(), 500));
        Endpoints::overrideHost(Endpoints::Server::Catalogue, odd.hostPort());
    } else if (kind == QLatin1String("unwritable")) {
        // A folder at the temporary download path makes writing the download fail before anything
        // reaches the copy.
        QVERIFY(QDir().mkpath(AppDir::catalogueFile() + QStringLiteral(".part")));
    }

    // The title ends in a space, and the box is matched by its exact title.
    m_boxes->expectBox(QStringLiteral("Ошибка загрузки "), QMessageBox::Ok);
    button(&w, "downloadLinkButton")->click();
    QVERIFY(catalogueSettled(w));
    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Ошибка загрузки ")});
    // The copy in use is byte for byte what it was before the failed refresh.
    QCOMPARE(digest(AppDir::catalogueFile()), before);
    QCOMPARE(catalogueCount(), 5);
    QCOMPARE(w.windowTitle(), title);
    // In the unwritable case the folder at the temporary download path is the test's own, so it is
    // expected to remain.
    if (kind != QLatin1String("unwritable"))
        QVERIFY(!QFileInfo::exists(AppDir::catalogueFile() + QStringLiteral(".part")));
}

// A start with the servers up leaves a prepared copy; it is then dated copyDate.
QByteArray TestMainWindow::startOnceForACopy(const QDate &copyDate)
{
    {
        // Inner scope: the server and window are destroyed before the copy is backdated, so no
        // connection holds the file while it is changed.
        CatalogueServer server;
        if (!server.start(sampleCatalogue()))
            return QByteArray();
        MainWindow w;
        if (!catalogueSettled(w))
            return QByteArray();
        // Waits for the copy's preparation to end before the window goes away.
        DatabaseHolder::instance().waitForCatalogWork();
    }
    // Ten o'clock on copyDate. Callers pick a past day so that the next start finds the copy
    // stale.
    CatalogueUpdate::setCopyDate(AppDir::catalogueFile(), QDateTime(copyDate, QTime(10, 0)));
    // The digest is taken after dating, so it is the state later starts must leave untouched.
    // Empty means a step failed, and every caller checks for that.
    return digest(AppDir::catalogueFile());
}

void TestMainWindow::offlineStartKeepsLastGoodCopy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("both servers down") << "down";
    QTest::newRow("both answer an html page") << "html";
}

// With neither server giving a sound catalogue the partner works on with the last good copy,
// told once which date it is from.
void TestMainWindow::offlineStartKeepsLastGoodCopy()
{
    QFETCH(QString, kind);
    const QByteArray before = startOnceForACopy(QDate(2026, 3, 5));
    QVERIFY(!before.isEmpty());

    // Both servers are constructed in either row but only started for the HTML row. In the down
    // row both endpoints point at nothing.
    CatalogueServer primary, mirror(CatalogueServer::Mirror);
    if (kind == QLatin1String("down")) {
        CatalogueServer::pointAtNothing(CatalogueServer::Primary);
        CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    } else {
        for (CatalogueServer *server : {&primary, &mirror}) {
            QVERIFY(server->start(sampleCatalogue()));
            // Published after start, so each server serves an HTML page in place of the file.
            QVERIFY(server->publishBytes("<html><body>Сайт на обслуживании</body></html>"));
        }
    }
    m_boxes->expectBox(QStringLiteral("Не удалось обновить базу данных."), QMessageBox::Ok);
    MainWindow w;
    QVERIFY(catalogueSettled(w));

    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Не удалось обновить базу данных.")});
    const QString text = m_boxes->seen().first().text;
    // The message names the date of the copy that stays in use, written with Russian month names.
    QVERIFY2(text.contains(QStringLiteral("сохранённой базой данных от 05 марта 2026")), qPrintable(text));
    QCOMPARE(w.windowTitle(), kTitle + QStringLiteral(" (База данных от 05 марта 2026)"));
    QCOMPARE(digest(AppDir::catalogueFile()), before);
    QCOMPARE(catalogueCount(), 5);
    // The held copy is usable, so orders can be made offline.
    QVERIFY(button(&w, "newLinkButton")->isEnabled());
    QVERIFY(!QFileInfo::exists(AppDir::catalogueFile() + QStringLiteral(".part")));
}

void TestMainWindow::primaryFailsMirrorServes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("primary down") << "down";
    QTest::newRow("primary answers an html page") << "html";
    QTest::newRow("primary holds a truncated file") << "truncated";
}

void TestMainWindow::primaryFailsMirrorServes()
{
    QFETCH(QString, kind);
    // A copy dated in the past, so this start must fetch and the mirror's answer can replace it.
    QVERIFY(!startOnceForACopy(QDate(2026, 3, 5)).isEmpty());
    CatalogueServer primary;
    if (kind == QLatin1String("down")) {
        CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    } else {
        QVERIFY(primary.start(sampleCatalogue()));
        const QByteArray whole = bytes(primary.publishedPath());
        // Either an HTML body or the first half of a real file. Neither may be taken, and the
        // start goes on to the mirror.
        QVERIFY(primary.publishBytes(kind == QLatin1String("html") ? QByteArray("<html>Ошибка</html>")
                                                                   : whole.left(whole.size() / 2)));
    }
    CatalogueServer mirror(CatalogueServer::Mirror);
    auto rows = sampleCatalogue();
    rows << product(QStringLiteral("777"), QStringLiteral("1"), QStringLiteral("С зеркала"), 1);
    QVERIFY(mirror.start(rows));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    // No box: the mirror's success hides the primary's failure from the partner.
    QVERIFY(m_boxes->seen().isEmpty());
    // 5 + the mirror's own product, which shows the copy came from the mirror.
    QCOMPARE(catalogueCount(), 6);
    QCOMPARE(w.windowTitle(), kTitle + QStringLiteral(" (База данных от ")
                                  + QLocale().toString(QDate::currentDate(), QStringLiteral("dd MMMM yyyy")) + ')');
}

// The server says the held copy is current: it is neither sent again nor cleaned up again, and
// counts as fresh today.
void TestMainWindow::notModifiedKeepsPreparedCopy()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    {
        MainWindow first;
        QVERIFY(catalogueSettled(first));
        DatabaseHolder::instance().waitForCatalogWork();
    }
    // The first start left the copy in its prepared state.
    QVERIFY(CatalogueUpdate::isPrepared(AppDir::catalogueFile()));
    // A mark only this copy has: an empty folder, which a clean-up would remove.
    Fixtures::query(
        AppDir::catalogueFile(),
        QStringLiteral("INSERT INTO items (id, parentid, descr, isfolder) VALUES ('mark', '0', 'Метка', 1)"));
    // Backdated by a day so the second start asks the server. The server's file has not changed
    // since.
    QVERIFY(CatalogueUpdate::setCopyDate(AppDir::catalogueFile(), QDateTime::currentDateTime().addDays(-1)));

    {
        MainWindow second;
        QVERIFY(catalogueSettled(second));
        QVERIFY(m_boxes->seen().isEmpty());
        // The title shows today's date although no bytes were fetched: the server's answer renews
        // the copy's date.
        QCOMPARE(second.windowTitle(), kTitle + QStringLiteral(" (База данных от ")
                                           + QLocale().toString(QDate::currentDate(), QStringLiteral("dd MMMM yyyy"))
                                           + ')');
        DatabaseHolder::instance().waitForCatalogWork();
        // The mark is still there, so the held copy was neither replaced nor cleaned again.
        QCOMPARE(Fixtures::query(AppDir::catalogueFile(), QStringLiteral("SELECT COUNT(*) FROM items WHERE id='mark'"))
                     .value(0)
                     .value(0)
                     .toInt(),
                 1);
        QCOMPARE(catalogueCount(), 5);
    }
    // After that answer the copy counts as fresh.
    QVERIFY(!CatalogueUpdate::isStale(AppDir::catalogueFile()));

    // A newer catalogue on the server is fetched whole.
    auto rows = sampleCatalogue();
    rows << product(QStringLiteral("400"), QStringLiteral("1"), QStringLiteral("Новинка"), 10);
    // Republished with a sixth product. The third start fetches the whole file, and the new copy
    // lacks the mark.
    QVERIFY(server.publish(rows));
    MainWindow third;
    QVERIFY(catalogueSettled(third));
    QCOMPARE(catalogueCount(), 6);
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), QStringLiteral("SELECT COUNT(*) FROM items WHERE id='mark'"))
                 .value(0)
                 .value(0)
                 .toInt(),
             0);
}

// While a new file is checked and prepared the partner works on with the copy in use; a dialog
// open then keeps that copy in place until it is closed.
void TestMainWindow::newCopyWaitsForOpenDialog()
{
    const QByteArray before = startOnceForACopy(QDate(2026, 3, 5));
    auto rows = sampleCatalogue();
    rows << product(QStringLiteral("400"), QStringLiteral("1"), QStringLiteral("Новинка"), 10);
    CatalogueServer server;
    QVERIFY(server.start(rows));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);

    bool keptWhileOpen = false;
    // Runs while the box is open. The 800 ms wait lets the small file's preparation finish, then
    // checks that the copy in use is still the old one.
    m_boxes->expect(QStringLiteral("Открыт диалог"), [&](QWidget *box) {
        QTest::qWait(800); // the preparation of this small file ends meanwhile
        keptWhileOpen = digest(AppDir::catalogueFile()) == before && catalogueCount() == 5;
        static_cast<QDialog *>(box)->accept();
    });
    MainWindow w;
    bool usable = false;
    // On entering Preparing, records whether orders can be made and whether refresh is blocked. It
    // then opens a box on the next turn of the event loop, not inside the signal's emission.
    connect(w.catalogueSync(), &CatalogueSync::stateChanged, &w, [&](CatalogueSync::State state) {
        if (state != CatalogueSync::State::Preparing)
            return;
        usable = button(&w, "newLinkButton")->isEnabled() && !button(&w, "downloadLinkButton")->isEnabled();
        QTimer::singleShot(0, &w, [&w] { QMessageBox::information(&w, QStringLiteral("Открыт диалог"), QString()); });
    });
    QVERIFY(catalogueSettled(w));
    QVERIFY(usable);
    QVERIFY(keptWhileOpen);
    // The new copy came into use only after the box closed.
    QCOMPARE(catalogueCount(), 6);
    // The refresh button is usable again once preparation has ended.
    QVERIFY(button(&w, "downloadLinkButton")->isEnabled());
    QCOMPARE(w.windowTitle(), kTitle + QStringLiteral(" (База данных от ")
                                  + QLocale().toString(QDate::currentDate(), QStringLiteral("dd MMMM yyyy")) + ')');
}

void TestMainWindow::cancelledStartDownloadKeepsCopy_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Отмена") << false;
    QTest::newRow("window closed") << true;
}

// «Отмена» during the start-up download: the held copy stays, the mirror is not asked. Closing
// the window then ends the program without a word.
void TestMainWindow::cancelledStartDownloadKeepsCopy()
{
    QFETCH(bool, closeWindow);
    const QByteArray before = startOnceForACopy(QDate(2026, 3, 5));
    CatalogueServer published;
    QVERIFY(published.publish(sampleCatalogue()));
    OddHttpServer slow;
    // Forty pieces, a quarter second apart. The elapsed-time check below can only pass if the
    // cancel or close really stops the download.
    QVERIFY(slow.start(published.publishedPath(), 200, 40, 0.25)); // ten seconds in all
    Endpoints::overrideHost(Endpoints::Server::Catalogue, slow.hostPort());
    CatalogueServer mirror(CatalogueServer::Mirror);
    auto rows = sampleCatalogue();
    rows << product(QStringLiteral("777"), QStringLiteral("1"), QStringLiteral("С зеркала"), 1);
    QVERIFY(mirror.start(rows));

    QString shownProgress;
    QTimer probe;
    probe.setInterval(50);
    // Acts as soon as the cancel button is visible and enabled and the bar shows some progress. It
    // records the bar's text, then closes the window or clicks cancel, depending on the row.
    connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *w = qobject_cast<MainWindow *>(top);
            auto *cancel = w ? w->findChild<QToolButton *>(QStringLiteral("cancelDownloadButton")) : nullptr;
            auto *bar = w ? w->findChild<QProgressBar *>(QStringLiteral("progressBar")) : nullptr;
            if (!cancel || !cancel->isVisible() || !cancel->isEnabled() || bar->value() <= 0)
                continue;
            shownProgress = bar->text();
            if (closeWindow)
                w->close();
            else
                cancel->click();
        }
    });
    probe.start();
    if (!closeWindow)
        m_boxes->expectBox(QStringLiteral("Не удалось обновить базу данных."), QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    probe.stop();
    // Well under the ten seconds the full download takes.
    QVERIFY(clock.elapsed() < 8000);
    // The bar shows a bare percentage, such as "37%".
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+%$")).match(shownProgress).hasMatch(), qPrintable(shownProgress));
    if (closeWindow) {
        // Closing aborts the start with no box, and the held copy stays as it was.
        QVERIFY(w.startAborted());
        QVERIFY(m_boxes->seen().isEmpty());
        QCOMPARE(digest(AppDir::catalogueFile()), before);
        Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
        return;
    }
    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Не удалось обновить базу данных.")});
    QVERIFY(m_boxes->seen().first().text.startsWith(QStringLiteral("Загрузка базы данных отменена.")));
    QCOMPARE(digest(AppDir::catalogueFile()), before);
    // Five products, not the mirror's six: after a cancel the mirror is not asked.
    QCOMPARE(catalogueCount(), 5);
    QCOMPARE(w.windowTitle(), kTitle + QStringLiteral(" (База данных от 05 марта 2026)"));
    QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("cancelDownloadButton"))->isVisible());
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
}

// A client already runs in the folder: the second start says so and touches no file.
void TestMainWindow::secondClientInSameFolder()
{
    // The test itself holds the folder's lock, playing the part of a client already running there.
    QLockFile running(Startup::lockFilePath());
    QVERIFY(running.tryLock());
    const QStringList before = entries(AppDir::path());
    const QByteArray orders = digest(AppDir::ordersFile());
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));

    m_boxes->expectBox(QStringLiteral("Программа уже запущена"), QMessageBox::Ok);
    // run ends with 1 after the box, before touching any file.
    QCOMPARE(Startup::run(), 1);
    QCOMPARE(m_boxes->pending(), 0);
    QVERIFY(m_boxes->seen().first().text.startsWith(QStringLiteral("Программа уже запущена в этой папке")));
    QCOMPARE(entries(AppDir::path()), before);
    QCOMPARE(digest(AppDir::ordersFile()), orders);

    running.unlock();
    QLockFile next(Startup::lockFilePath());
    // Once the lock is released, the next client gets it. The third one, refused, shows the same
    // box as run did.
    QVERIFY(Startup::lockApplicationFolder(next));
    QLockFile third(Startup::lockFilePath());
    m_boxes->expectBox(QStringLiteral("Программа уже запущена"), QMessageBox::Ok);
    QVERIFY(!Startup::lockApplicationFolder(third));

    // A client that runs for long left its lock file a minute ago, and the folder honours no
    // native lock (a network share): the lock names a live client, so it still holds.
    const QByteArray live = bytes(Startup::lockFilePath());
    QVERIFY(!live.isEmpty());
    next.unlock();
    {
        // Written through QFile, not QLockFile, so no native lock holds the file, only its
        // contents name the live client.
        QFile held(Startup::lockFilePath());
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write(live);
        held.close();
        // Reopened, because setFileTime needs an open file. The modification time goes a minute
        // back.
        QVERIFY(held.open(QIODevice::ReadWrite));
        QVERIFY(held.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    QLockFile fourth(Startup::lockFilePath());
    m_boxes->expectBox(QStringLiteral("Программа уже запущена"), QMessageBox::Ok);
    QVERIFY(!Startup::lockApplicationFolder(fourth));
    // Removed so the temporary folder is left without a lock.
    QVERIFY(QFile::remove(Startup::lockFilePath()));
}

// One damaged page of the orders file: the partner is told, the file stays as it is and
// nothing is written into it, not even a backup of it.
void TestMainWindow::damagedOrdersFileIsToldAndLeftAlone_data()
{
    QTest::addColumn<bool>("schemaPage");
    QTest::newRow("a page of rows") << false;
    // quick_check itself then fails: "malformed database schema"
    QTest::newRow("the schema page") << true;
}

void TestMainWindow::damagedOrdersFileIsToldAndLeftAlone()
{
    QFETCH(bool, schemaPage);
    QList<OrderHeader> headers;
    QList<OrderRow> lines;
    // 400 orders with long line names make the file span many pages, so damaging one page leaves
    // the rest readable.
    for (int i = 1; i <= 400; ++i) {
        headers << OrderHeader{i, QDate(2025, 1, 1).addDays(i), 0};
        lines << OrderRow{
            i,   i,   QStringLiteral("A-%1").arg(i), QStringLiteral("Товар с длинным названием номер %1").arg(i), 1,
            100, 100, QStringLiteral("товар")};
    }
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), headers, lines));
    QFile f(AppDir::ordersFile());
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 pageSize = 4096;
    // Assumes 4096-byte pages, SQLite's default. The file must span more than eight of them.
    QVERIFY(f.size() > 8 * pageSize);
    if (schemaPage) {
        // the page after the file's 100-byte header: the tables' own descriptions
        QVERIFY(f.seek(100));
        // Overwrites the rest of page 1 after its 100-byte header. The header stays valid, so the
        // file still opens as a database.
        f.write(QByteArray(int(pageSize) - 100, '\xA5'));
    } else {
        // A page-aligned middle page. For a file of 20 pages, the seek lands at 10 × 4096.
        QVERIFY(f.seek((f.size() / pageSize / 2) * pageSize));
        f.write(QByteArray(int(pageSize), '\xA5'));
    }
    f.close();
    const QByteArray before = digest(AppDir::ordersFile());

    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    m_boxes->expectBox(QStringLiteral("Ошибка базы заказов"), QMessageBox::Ok);
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    QCOMPARE(m_boxes->pending(), 0);
    const QString text = m_boxes->seen().first().text;
    QVERIFY2(text.startsWith(
                 QStringLiteral("Файл заказов %1 повреждён.").arg(QDir::toNativeSeparators(AppDir::ordersFile())))
                 && text.contains(QStringLiteral("Восстановите его из резервной копии")),
             qPrintable(text));
    // Nothing is shown from a damaged file.
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);

    m_boxes->expectBox(QStringLiteral("База заказов недоступна"), QMessageBox::Ok);
    // A new order is refused with its own box, not written into the damaged file.
    button(&w, "newLinkButton")->click();
    QCOMPARE(m_boxes->pending(), 0);
    QCOMPARE(digest(AppDir::ordersFile()), before);
    // No backup folder: a damaged file is not copied.
    QVERIFY(!QFileInfo::exists(AppDir::path() + QStringLiteral("/backup")));
}

// A sound orders file is copied once a day into backup/; of the client's own copies seven stay,
// anything else there stays too.
void TestMainWindow::dailyOrdersBackupKeepsSeven()
{
    const QString backup = AppDir::path() + QStringLiteral("/backup");
    QVERIFY(QDir().mkpath(backup));
    const QDate today = QDate::currentDate();
    // Eight earlier copies, one to eight days old, each marked with the backup application_id so
    // the client counts them as its own.
    for (int days = 1; days <= 8; ++days) {
        // the client's own earlier copies, marked as it marks them
        const QString old =
            backup + QStringLiteral("/dbuser-%1.sqlite").arg(today.addDays(-days).toString(Qt::ISODate));
        QVERIFY(Fixtures::writeOrders(old, {{1, today.addDays(-days), 0}}));
        Fixtures::query(old, QStringLiteral("PRAGMA application_id = %1").arg(OrdersDb::backupMark));
    }
    // Files without the mark, or whose name carries no recent date, must survive the pruning.
    for (const char *other : {"/notes.txt", "/dbuser-old.sqlite", "/dbuser-2019-01-01.sqlite"}) {
        QFile f(backup + QLatin1String(other));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    {
        MainWindow w;
        QVERIFY(catalogueSettled(w));
    }
    const QString todays = backup + QStringLiteral("/dbuser-%1.sqlite").arg(today.toString(Qt::ISODate));
    // Today's copy holds the three sample orders and their 5550 in lines.
    QCOMPARE(Fixtures::query(todays, QStringLiteral("SELECT COUNT(*) FROM orders_h")).value(0).value(0).toInt(), 3);
    QCOMPARE(Fixtures::query(todays, QStringLiteral("SELECT SUM(summa) FROM orders_t")).value(0).value(0).toDouble(),
             5550.0);
    QStringList expected{QStringLiteral("dbuser-2019-01-01.sqlite"), QStringLiteral("dbuser-old.sqlite"),
                         QStringLiteral("notes.txt")};
    // Today and the six days before make seven copies. The copies seven and eight days old are
    // gone.
    for (int days = 0; days <= 6; ++days)
        expected << QStringLiteral("dbuser-%1.sqlite").arg(today.addDays(-days).toString(Qt::ISODate));
    expected.sort();
    QCOMPARE(entries(backup), expected);

    // Once a day: a second start leaves today's copy as it was.
    Fixtures::query(AppDir::ordersFile(), QStringLiteral("DELETE FROM orders_t"));
    {
        MainWindow w;
        QVERIFY(catalogueSettled(w));
    }
    QCOMPARE(Fixtures::query(todays, QStringLiteral("SELECT COUNT(*) FROM orders_t")).value(0).value(0).toInt(), 3);
}

void TestMainWindow::failedBackupIsToldInStatusBar()
{
    // A file where the backup folder would go makes creating the folder fail.
    QFile blocker(AppDir::path() + QStringLiteral("/backup")); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // QTRY: the backup's result appears in the status bar only some time after the window shows.
    QTRY_VERIFY(w.statusBar()->findChild<QLabel *>(QStringLiteral("backupFailureLabel")));
    QCOMPARE(w.statusBar()->findChild<QLabel *>(QStringLiteral("backupFailureLabel"))->text(),
             QStringLiteral("Резервная копия файла заказов не сделана: не удалось создать папку %1")
                 .arg(QDir::toNativeSeparators(AppDir::path() + QStringLiteral("/backup"))));
    // It stays while the catalogue's messages come and go.
    QTRY_VERIFY(DatabaseHolder::instance().isCatalogReady());
    // Exactly one label after the catalogue's messages: it is neither removed nor added again.
    QCOMPARE(w.statusBar()->findChildren<QLabel *>(QStringLiteral("backupFailureLabel")).size(), 1);
}

// The list shows its first screenful at once and reads the rest right after: every order is there,
// with its sum, and End reaches the last one.
void TestMainWindow::longOrdersListIsReadWhole()
{
    QList<OrderHeader> headers;
    QList<OrderRow> lines;
    for (int i = 1; i <= 700; ++i) {
        // Dates repeat every 300 days, and each order's sum is its own number.
        headers << OrderHeader{i, QDate(2025, 1, 1).addDays(i % 300), 0};
        lines << OrderRow{i,         i,         QStringLiteral("A-%1").arg(i), QStringLiteral("Товар %1").arg(i), 1,
                          double(i), double(i), QStringLiteral("товар")};
    }
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), headers, lines));
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
    // The first screenful comes at once and the rest after, so the count is polled until all 700
    // rows are there.
    QTRY_COMPARE(view->model()->rowCount(), 700);
    // Row 699 holds order 700 with sum 700, so the rows are in order-number order and the last one
    // is complete.
    QCOMPARE(view->model()->index(699, 0).data().toInt(), 700);
    QCOMPARE(view->model()->index(699, 2).data().toDouble(), 700.0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentIndex().row(), 699);
    QVERIFY(m_boxes->seen().isEmpty());
}

// Another program holds the orders file: the partner reads why in Russian, never the driver's text.
void TestMainWindow::lockedOrdersFileIsToldInRussian()
{
    const QByteArray before = digest(AppDir::ordersFile());
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    {
        // A separate named connection stands for another program holding the orders file.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
        other.setDatabaseName(AppDir::ordersFile());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // An exclusive transaction keeps the file locked for as long as the window starts.
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        m_boxes->expectBox(QStringLiteral("Ошибка базы заказов"), QMessageBox::Ok);
        {
            MainWindow w;
            QVERIFY(catalogueSettled(w));
            QCOMPARE(m_boxes->pending(), 0);
            const QString text = m_boxes->seen().first().text;
            QVERIFY2(text.contains(QStringLiteral("занят другой программой")), qPrintable(text));
            // Words of the driver's own messages must not reach the partner.
            for (const char *raw : {"locked", "Parameter", "Unable"})
                QVERIFY2(!text.contains(QLatin1String(raw)), qPrintable(text));
            QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
        }
        // Released before close, so the file is left as it was.
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    // Removed only after the connection's object has left its scope, so no handle to it is still
    // alive.
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
    QCOMPARE(digest(AppDir::ordersFile()), before);
}

void TestMainWindow::partnerPanelIsPlainText()
{
    auto partner = Fixtures::completePartner();
    // Markup and an ampersand in the company name must be shown as typed.
    partner[QStringLiteral("company")] = QStringLiteral("<b>Рога</b> & <i>Копыта</i>");
    Fixtures::writeConfig(AppDir::configFile(), partner);
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(catalogueSettled(w));
    auto *label = w.findChild<QLabel *>(QStringLiteral("company_label"));
    QCOMPARE(label->text(), QStringLiteral("Организация: <b>Рога</b> & <i>Копыта</i>"));
    // Plain text format, so the label never renders the partner's data as rich text.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

// Creates the QApplication the window tests need and runs every slot in the order declared.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
