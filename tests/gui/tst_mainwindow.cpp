// The main window against real catalogue servers on loopback: start-up with and without network,
// the orders list, the partner panel and loop, the catalogue refresh and what a bad download leaves.
#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "support/catalogueserver.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kTitle = QStringLiteral("Тарвекс Заказ");

QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

int catalogueCount()
{
    DatabaseHolder::instance().waitForCatalogWork();
    QSqlQuery q(DatabaseHolder::instance().catalogDb());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder=0")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QToolButton *button(QWidget *w, const char *name)
{
    return w->findChild<QToolButton *>(QLatin1String(name));
}

} // namespace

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
    void partnerLoopUntilComplete();
    void ctrlUOpensPartnerForm();
    void createsMissingOrdersFile();
    void refusesOrdersFileThatIsNoDatabase();
    void refreshUsesNewCatalogue();
    void staleCopyReplacedFromMirror();
    void badDownloadKeepsCatalogue_data();
    void badDownloadKeepsCatalogue();

private:
    void writeOrders();
    TempAppDir *m_dir = nullptr;
    ModalAnswerer *m_boxes = nullptr;
};

void TestMainWindow::init()
{
    m_dir = new TempAppDir;
    m_boxes = new ModalAnswerer;
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    writeOrders();
}

void TestMainWindow::cleanup()
{
    QCOMPARE(m_boxes->unexpected().size(), 0);
    delete m_boxes;
    delete m_dir;
}

void TestMainWindow::writeOrders()
{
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
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    MainWindow w;

    QVERIFY(w.windowTitle().startsWith(kTitle + QStringLiteral(" (База данных от ")));
    QVERIFY(w.windowTitle().endsWith(QLatin1Char(')')));
    QVERIFY(m_boxes->seen().isEmpty());
    // The empty folder is gone from the local copy; products stay.
    QCOMPARE(catalogueCount(), 5);
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM items WHERE id='3'").value(0).value(0).toInt(), 0);
    // The picker's indexes are built on the fresh copy.
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                                      "AND name IN ('items_parent_folder', 'items_searchd')")
                 .value(0).value(0).toInt(),
             2);

    auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QAbstractItemModel *model = view->model();
    QCOMPARE(model->rowCount(), 3);
    const QStringList headers{"№", "Дата", "Сумма", "Статус"};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
    QCOMPARE(model->index(0, 2).data().toDouble(), 3450.0);
    QVERIFY(model->index(2, 2).data().isNull()); // an order without lines has no sum
    QCOMPARE(view->columnWidth(0), 60);
    QVERIFY(view->verticalHeader()->isHidden());
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 0);

    // Partner panel.
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("company_label"))->text(), QStringLiteral("Организация: ООО «Ромашка»"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("user_label"))->text(), QStringLiteral("Покупатель: Иванов Пётр Сергеевич"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("phoneMail_label"))->text(),
             QStringLiteral("Телефон: +7 812 000-00-00 e-mail: ivanov@example.ru"));
    QVERIFY(!w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisible());
}

void TestMainWindow::startsWithoutNetworkKeepsOrders()
{
    CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    m_boxes->expectBox(QStringLiteral("Ошибка загрузки "), QMessageBox::Ok);
    m_boxes->expectBox(QStringLiteral("Ошибка загрузки "), QMessageBox::Ok);
    m_boxes->expectBox(QStringLiteral("Не удалось обновить базу данных."), QMessageBox::Ok);
    MainWindow w;

    QCOMPARE(m_boxes->titles(), (QStringList{"Ошибка загрузки ", "Ошибка загрузки ", "Не удалось обновить базу данных."}));
    QCOMPARE(m_boxes->seen().at(2).text,
             QStringLiteral("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                            "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
    QCOMPARE(w.windowTitle(), kTitle);
    QVERIFY(!DatabaseHolder::instance().catalogDb().isValid());
    // The partner's own orders never vanish from view.
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 3);
}

// The partner's orders are on screen while the catalogue still arrives; the order buttons wait.
void TestMainWindow::ordersShowWhileCatalogueDownloads()
{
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
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QStringLiteral("127.0.0.1:%1").arg(port));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);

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
    MainWindow w;
    probe.stop();
    QVERIFY(sawDuringDownload);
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
    auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
    QToolButton *edit = button(&w, "editLinkButton");
    QToolButton *send = button(&w, "sendLinkButton");
    QVERIFY(!edit->isEnabled() && !send->isEnabled());

    auto click = [&](int row) {
        QMetaObject::invokeMethod(&w, "on_tableView_clicked", Q_ARG(QModelIndex, view->model()->index(row, 1)));
    };
    click(1); // sent
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    click(0); // open
    QVERIFY(edit->isEnabled() && send->isEnabled());
    click(1);
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    QMetaObject::invokeMethod(&w, "on_tableView_clicked", Q_ARG(QModelIndex, QModelIndex()));
    QVERIFY(!edit->isEnabled());
}

void TestMainWindow::emptyOrdersDisableEditAndSend()
{
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(), {}));
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
    QVERIFY(!button(&w, "editLinkButton")->isEnabled());
    QVERIFY(!button(&w, "sendLinkButton")->isEnabled());
}

// While required details are missing the partner is told and the form opens again, until complete.
void TestMainWindow::partnerLoopUntilComplete()
{
    auto partner = Fixtures::completePartner();
    partner[QStringLiteral("zip")] = QStringLiteral("   ");
    Fixtures::writeConfig(AppDir::configFile(), partner);
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));

    const QString form = QStringLiteral("Регистрационные данные");
    m_boxes->expectBox(QStringLiteral("Ошибка создания"), QMessageBox::Ok);
    m_boxes->expect(form, [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }); // closed without saving
    m_boxes->expectBox(QStringLiteral("Ошибка создания"), QMessageBox::Ok);
    m_boxes->expect(form, [](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("zipEdit"))->setText(QStringLiteral("101000"));
        w->findChild<QToolButton *>(QStringLiteral("okButton"))->click();
    });
    MainWindow w;
    QCOMPARE(m_boxes->pending(), 0);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("address_label"))->text(),
             QStringLiteral("Адрес: 101000 Санкт-Петербург ул. Садовая, д. 1"));
}

void TestMainWindow::ctrlUOpensPartnerForm()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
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
    QDir(AppDir::path()).rmdir(QStringLiteral("tmp"));
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QVERIFY(QFileInfo(AppDir::tmpDir()).isDir());
    const auto tables = Fixtures::query(AppDir::ordersFile(),
                                        "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.value(0).value(0).toString(), QStringLiteral("orders_h"));
    const auto columns = Fixtures::query(AppDir::ordersFile(), "SELECT name FROM pragma_table_info('orders_t')");
    QCOMPARE(columns.size(), 9);
    QCOMPARE(columns.last().value(0).toString(), QStringLiteral("isnew"));
}

void TestMainWindow::refusesOrdersFileThatIsNoDatabase()
{
    QFile f(AppDir::ordersFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Это не база данных, а заметки партнёра.\n");
    f.close();
    const QByteArray before = digest(AppDir::ordersFile());
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    m_boxes->expectBox(QStringLiteral("Ошибка базы заказов"), QMessageBox::Ok);
    MainWindow w;
    QCOMPARE(m_boxes->pending(), 0);
    QVERIFY(m_boxes->seen().value(0).text.contains(QStringLiteral("не является базой данных")));
    QCOMPARE(digest(AppDir::ordersFile()), before);
    QCOMPARE(w.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
}

void TestMainWindow::refreshUsesNewCatalogue()
{
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    MainWindow w;
    QCOMPARE(catalogueCount(), 5);

    auto rows = sampleCatalogue();
    rows << product(QStringLiteral("400"), QStringLiteral("3"), QStringLiteral("Новинка"), 10)
         << folder(QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("Новая пустая"));
    QVERIFY(server.publish(rows));
    Fixtures::setModified(AppDir::catalogueFile(), QDateTime::currentDateTime().addDays(-3));
    w.setWindowTitle(kTitle + QStringLiteral(" (старая дата)"));
    button(&w, "downloadLinkButton")->click();

    QVERIFY(m_boxes->seen().isEmpty());
    QCOMPARE(catalogueCount(), 6); // the connection works on the new file
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), "SELECT COUNT(*) FROM items WHERE id='9'").value(0).value(0).toInt(), 0);
    QVERIFY(w.windowTitle().startsWith(kTitle + QStringLiteral(" (База данных от ")));
    QVERIFY(!QFileInfo::exists(AppDir::catalogueFile() + QStringLiteral(".part")));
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
    QCOMPARE(catalogueCount(), 5); // written today: the mirror is not asked

    QMetaObject::invokeMethod(&w, "verifydb", Q_ARG(QString, AppDir::catalogueFile()));
    QCOMPARE(catalogueCount(), 5);

    QVERIFY(Fixtures::setModified(AppDir::catalogueFile(), QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59))));
    QMetaObject::invokeMethod(&w, "verifydb", Q_ARG(QString, AppDir::catalogueFile()));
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
    QTest::newRow("cannot be written") << "unwritable";
}

void TestMainWindow::badDownloadKeepsCatalogue()
{
    QFETCH(QString, kind);
    CatalogueServer good;
    QVERIFY(good.start(sampleCatalogue()));
    MainWindow w;
    DatabaseHolder::instance().waitForCatalogWork();
    const QByteArray before = digest(AppDir::catalogueFile());
    const QString title = w.windowTitle();

    CatalogueServer bad;
    QList<CatalogueRow> big;
    for (int i = 0; i < 3000; ++i)
        big << product(QString::number(i), QString(), QStringLiteral("Товар %1 с длинным названием").arg(i), i);
    QVERIFY(bad.start(big));
    if (kind == QLatin1String("down")) {
        bad.server().stop();
    } else if (kind == QLatin1String("404")) {
        QFile::remove(bad.publishedPath());
    } else if (kind == QLatin1String("redirect")) {
        // A folder in place of the file: the server answers 301 to ".../db.sqlite/".
        QFile::remove(bad.publishedPath());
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
        Fixtures::query(bad.publishedPath(), QStringLiteral("CREATE TABLE goods (id TEXT)"));
    } else if (kind == QLatin1String("unwritable")) {
        QVERIFY(QDir().mkpath(AppDir::catalogueFile() + QStringLiteral(".part")));
    }

    m_boxes->expectBox(QStringLiteral("Ошибка загрузки "), QMessageBox::Ok);
    button(&w, "downloadLinkButton")->click();
    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Ошибка загрузки ")});
    QCOMPARE(digest(AppDir::catalogueFile()), before);
    QCOMPARE(catalogueCount(), 5);
    QCOMPARE(w.windowTitle(), title);
    if (kind != QLatin1String("unwritable"))
        QVERIFY(!QFileInfo::exists(AppDir::catalogueFile() + QStringLiteral(".part")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
