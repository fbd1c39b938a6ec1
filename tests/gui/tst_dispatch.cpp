// "Завершить и отправить" in the main window against a real FTP server on 127.0.0.1:3121.
// Every FTP test lives in this one executable: the port is fixed.
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/windowwait.h"
#include "support/serverprocess.h"
#include "support/testaccess.h"
#include "support/xlsxdump.h"

#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/ftpupload.h"
#include "data/installation.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The port is fixed, and initTestCase stops the whole run if something already listens on it.
const int kFtpPort = 3121;

// scripts/ftp_server.py on 127.0.0.1:3121 with the client's account.
class FtpServer : public ServerProcess
{
public:
    // The script is started with the root folder, the port and a 0.05-second auth-failed timeout,
    // so a wrong password is refused quickly. Extra arguments, such as "--password" or
    // "--no-uploads-dir", are appended after those. kFtpPort is passed on to ServerProcess::start
    // as well.
    bool start(const QString &root, const QStringList &extra = {})
    {
        return ServerProcess::start(python(),
                                    QStringList{QStringLiteral(PROJECT_SOURCE_DIR "/scripts/ftp_server.py"), root,
                                                QString::number(kFtpPort), QStringLiteral("--auth-failed-timeout"),
                                                QStringLiteral("0.05")}
                                        + extra,
                                    kFtpPort);
    }
};

// Workbooks are sorted by name, so a local listing and a server listing of the same files compare
// equal.
QStringList workbooks(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("zakaz-*.xlsx")}, QDir::Files, QDir::Name);
}

// An unreadable file gives an empty array, so callers check !isEmpty() before they compare
// contents.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The catalogue HTTP server lives for the whole run. The app dir, the FTP root, the window and the
// answerer are recreated by init and reset by cleanup for each test.
class TestDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendArrivesThenMarksSent();
    void failedUploadKeepsStatus_data();
    void failedUploadKeepsStatus();
    void twoSendsKeepTheirFiles();
    void noOrderSelected();
    void unsaveableWorkbook();
    void printZakazWritesTheForm_data();
    void printZakazWritesTheForm();
    void progress_data();
    void progress();
    void stalledUploadIsAborted();
    void closingWindowDuringUpload();

private:
    MainWindow *openWindow();
    void clickOrder(int id);
    void clickSend();
    int status(int id) const;
    // This is the folder on the FTP server that received files land in; "--no-uploads-dir" starts
    // the server without it.
    QString uploads() const { return m_ftpRoot->path() + "/uploads"; }

    HttpServer m_catalogue;
    QTemporaryDir m_catalogueDir;
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_ftpRoot;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    FtpServer m_ftp;
};

void TestDispatch::initTestCase()
{
    QVERIFY2(!ServerProcess::portOpen(kFtpPort), "port 3121 is taken: stop the other FTP server first");
    QVERIFY(QDir(m_catalogueDir.path()).mkpath("uploads/opt"));
    QVERIFY(Fixtures::writeCatalogue(m_catalogueDir.path() + "/uploads/opt/db.sqlite",
                                     {folder("1", "0", "Фильтры"), product("10", "1", "Фильтр масляный", 350.5)}));
    QVERIFY(m_catalogue.start(m_catalogueDir.path()));
    Endpoints::overrideHost(Endpoints::Server::Catalogue, m_catalogue.hostPort());
    Endpoints::overrideHost(Endpoints::Server::Mirror, m_catalogue.hostPort());
    Endpoints::overrideHost(Endpoints::Server::Ftp, "127.0.0.1");
}

void TestDispatch::init()
{
    m_app = std::make_unique<TempAppDir>();
    m_ftpRoot = std::make_unique<QTemporaryDir>();
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    // Orders 1 and 2 start open (status 0) and order 3 starts sent. Order 1 has three lines, 701 +
    // 480 + 1999.99 = 3180.99, which is the total checked in C20. Order 2 has one line.
    QVERIFY(Fixtures::writeOrders(AppDir::ordersFile(),
                                  {{1, QDate(2025, 3, 3), 0}, {2, QDate(2025, 3, 4), 0}, {3, QDate(2025, 3, 5), 1}},
                                  {{1, 1, "A-100", "Фильтр масляный", 2, 350.5, 701, ""},
                                   {2, 1, "B-7", "Свеча зажигания", 4, 120, 480, ""},
                                   {3, 1, "0042", "Колодки", 1, 1999.99, 1999.99, ""},
                                   {4, 2, "C-1", "Ремень", 1, 900, 900, ""}}));
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestDispatch::cleanup()
{
    // The window is destroyed before the answerer is checked, so a box raised while it closes is
    // still caught. The FTP server is stopped before its root folder is removed, and the app dir
    // is removed last.
    m_window.reset();
    if (m_answerer)
        QVERIFY2(m_answerer->unexpected().isEmpty(),
                 qPrintable("unexpected box: " + m_answerer->unexpected().value(0).title + " / "
                            + m_answerer->unexpected().value(0).text));
    m_answerer.reset();
    m_ftp.stop();
    m_ftpRoot.reset();
    m_app.reset();
}

// Returns null if the catalogue never settles or the window is never exposed; callers wrap the
// call in QVERIFY.
MainWindow *TestDispatch::openWindow()
{
    m_window = std::make_unique<MainWindow>();
    if (!catalogueSettled(*m_window))
        return nullptr;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

// This is a real mouse click on the centre of the row whose column 0 holds the id. A failing
// QVERIFY or QFAIL here returns only from this helper and marks the test failed, while the caller
// goes on.
void TestDispatch::clickOrder(int id)
{
    auto *view = m_window->findChild<QTableView *>("tableView");
    QVERIFY(view && view->model());
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex idx = view->model()->index(row, 0);
        if (idx.data().toInt() == id) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(idx).center());
            QCOMPARE(view->currentIndex().row(), row);
            return;
        }
    }
    QFAIL(qPrintable(QString("order %1 not in the list").arg(id)));
}

// The send button must be enabled before it is clicked, so a disabled button fails here rather
// than as a missing upload later.
void TestDispatch::clickSend()
{
    auto *send = m_window->findChild<QToolButton *>("sendLinkButton");
    QVERIFY(send);
    QVERIFY(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
}

// This reads the orders database directly and gives -1 when no such order exists.
int TestDispatch::status(int id) const
{
    const auto rows =
        Fixtures::query(AppDir::ordersFile(), QString("SELECT status FROM orders_h WHERE id = %1").arg(id));
    return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
}

// The workbook reaches the server byte for byte under its time-stamped name, and only then is
// the order marked as sent.
void TestDispatch::sendArrivesThenMarksSent()
{
    QVERIFY(m_ftp.start(m_ftpRoot->path()));
    QVERIFY(openWindow());
    auto *bar = m_window->findChild<QProgressBar *>("progressBar");
    QVERIFY(bar->isHidden());

    // The file-name stamp has one-second resolution, so the window is widened by a second on each
    // side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    clickOrder(1);
    clickSend();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // The upload runs asynchronously, so right after the click the order is still open, while the
    // progress bar already shows.
    QCOMPARE(status(1), 0); // the upload has only been started
    QVERIFY(!bar->isHidden());

    QTRY_COMPARE_WITH_TIMEOUT(status(1), 1, 20000);
    QVERIFY(bar->isHidden());
    const QStringList local = workbooks(AppDir::tmpDir());
    QCOMPARE(local.size(), 1);
    // An example name is zakaz-03_03_2025_14_05_09-<12 hex digits>-1.xlsx: the time of the send,
    // this installation's id, then the order id.
    const QRegularExpressionMatch m =
        QRegularExpression("^zakaz-(\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d)-([0-9a-f]{12})-1\\.xlsx$")
            .match(local.first());
    QVERIFY2(m.hasMatch(), qPrintable(local.first()));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "dd_MM_yyyy_hh_mm_ss");
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(m.captured(1)));
    QCOMPARE(m.captured(2), Installation::id(AppDir::path())); // this installation's id, kept
    QCOMPARE(workbooks(uploads()), local);
    const QByteArray sent = contents(AppDir::tmpDir() + local.first());
    QVERIFY(!sent.isEmpty());
    QCOMPARE(contents(uploads() + "/" + local.first()), sent);

    const XlsxDump d(uploads() + "/" + local.first());
    QVERIFY2(d.ok(), qPrintable(d.error()));
    QCOMPARE(d.value("A1").toString(), QStringLiteral("Заказ клиента № 1 от 03.03.2025г."));
    // "0042" keeps its leading zeros, so the article number is written as text.
    QCOMPARE(d.value("A16").toString(), QStringLiteral("0042"));
    QCOMPARE(d.value("C20").toString(), QStringLiteral("Всего наименований 3, на сумму 3180.99 руб."));

    // The list was rebuilt: the order shows as sent, and the other orders are untouched.
    auto *view = m_window->findChild<QTableView *>("tableView");
    // Column 3 of the list holds the status. The flag follows the row for order 1, so it also
    // fails if that row is missing.
    bool shown = false;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toInt() == 1)
            shown = view->model()->index(row, 3).data().toInt() == 1;
    QVERIFY(shown);
    QCOMPARE(status(2), 0);
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Заказ № 1 отправлен"));
}

void TestDispatch::failedUploadKeepsStatus_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<QString>("reason");
    // Each row makes the upload fail in a different way, and "reason" is the sentence expected
    // right after the first line of the warning.
    QTest::newRow("wrong password") << true << QStringList{"--password", "another>secret"}
                                    << "Сервер приёма заказов отказал во входе.";
    QTest::newRow("server down") << false << QStringList{} << "Сервер приёма заказов недоступен.";
    QTest::newRow("no uploads folder") << true << QStringList{"--no-uploads-dir"}
                                       << "Сервер приёма заказов не принял файл";
}

// A failed upload warns without the account data, leaves the order unsent and lets it be sent
// again.
void TestDispatch::failedUploadKeepsStatus()
{
    QFETCH(bool, serverUp);
    QFETCH(QStringList, serverArgs);
    QFETCH(QString, reason);
    if (serverUp)
        QVERIFY(m_ftp.start(m_ftpRoot->path(), serverArgs));
    QVERIFY(openWindow());
    auto *bar = m_window->findChild<QProgressBar *>("progressBar");

    m_answerer->expectBox("Ошибка отправки", QMessageBox::Ok);
    clickOrder(1);
    clickSend();
    // The warning comes only after the asynchronous upload fails, so the test waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->seen().size(), 1, 20000);
    const ModalAnswerer::Seen box = m_answerer->seen().first();
    QVERIFY(box.expected);
    QVERIFY2(box.text.startsWith("Не удалось отправить заказ № 1.\n" + reason), qPrintable(box.text));
    QVERIFY(box.text.contains("Заказ не отмечен как отправленный"));
    // The box must show neither the FTP account name, nor its password, nor that literal.
    for (const QString &secret : {Endpoints::ftpUser(), Endpoints::ftpPassword(), QString("Hollow5276")})
        QVERIFY2(!box.text.contains(secret), qPrintable(box.text));
    QCOMPARE(status(1), 0);
    QVERIFY(bar->isHidden());
    // The failed FtpUpload is already gone, so nothing is left running and the order can be sent
    // again.
    QCOMPARE(m_window->findChildren<FtpUpload *>().size(), 0);

    QVERIFY(box.text.contains("«Завершить и отправить»"));

    // Fixed on the server side, the same order goes through at once, without choosing it again.
    m_ftp.stop();
    QVERIFY(m_ftp.start(m_ftpRoot->path()));
    clickSend();
    QTRY_COMPARE_WITH_TIMEOUT(status(1), 1, 20000);
    // Still one box: the second, successful send shows no message.
    QCOMPARE(m_answerer->seen().size(), 1);
    const QStringList sent = workbooks(uploads());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(contents(uploads() + "/" + sent.first()), contents(AppDir::tmpDir() + sent.first()));
}

// Two sends in a row (within one second, as a rule) each upload their own workbook.
void TestDispatch::twoSendsKeepTheirFiles()
{
    QVERIFY(m_ftp.start(m_ftpRoot->path()));
    QVERIFY(openWindow());
    clickOrder(1);
    clickSend();
    clickOrder(2);
    clickSend();
    // Both uploads may overlap, so the test waits until both orders are marked sent.
    QTRY_VERIFY_WITH_TIMEOUT(status(1) == 1 && status(2) == 1, 20000);

    const QStringList local = workbooks(AppDir::tmpDir());
    QCOMPARE(local.size(), 2);
    QCOMPARE(workbooks(uploads()), local);
    QStringList titles;
    for (const QString &name : local) {
        QCOMPARE(contents(uploads() + "/" + name), contents(AppDir::tmpDir() + name));
        titles << XlsxDump(uploads() + "/" + name).value("A1").toString();
    }
    // The titles are sorted, because the order of the file names depends on the stamps and not on
    // which order was sent first.
    titles.sort();
    QCOMPARE(titles, (QStringList{"Заказ клиента № 1 от 03.03.2025г.", "Заказ клиента № 2 от 04.03.2025г."}));
}

// Without a selected order nothing is written and nothing is sent.
void TestDispatch::noOrderSelected()
{
    QVERIFY(m_ftp.start(m_ftpRoot->path()));
    QVERIFY(openWindow());
    auto *view = m_window->findChild<QTableView *>("tableView");
    // With no current index, the button (enabled by hand below) reaches the no-selection branch.
    view->setCurrentIndex(QModelIndex());
    auto *send = m_window->findChild<QToolButton *>("sendLinkButton");
    send->setEnabled(true); // as after a failed start-up, when the list refresh did not run

    m_answerer->expectBox("Отправка заказа", QMessageBox::Ok);
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(m_answerer->seen().size(), 1);
    QVERIFY(m_answerer->seen().first().expected);
    QVERIFY(workbooks(AppDir::tmpDir()).isEmpty());
    QCOMPARE(m_window->findChildren<FtpUpload *>().size(), 0);
    // The 300 ms wait leaves room for any upload started by mistake to reach the server before the
    // folder is checked.
    QTest::qWait(300);
    QVERIFY(workbooks(uploads()).isEmpty());
}

// tmp cannot take the workbook: the partner is told, nothing is uploaded, the status stays.
void TestDispatch::unsaveableWorkbook()
{
    QVERIFY(m_ftp.start(m_ftpRoot->path()));
    QVERIFY(openWindow());
    // A plain file named tmp takes the place of the folder, so the workbook cannot be written.
    QVERIFY(QDir(AppDir::tmpDir()).removeRecursively());
    QFile blocker(AppDir::path() + "/tmp");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    m_answerer->expectBox("Ошибка отправки", QMessageBox::Ok);
    clickOrder(1);
    clickSend();
    // The box appears during the click itself, before any upload, so no QTRY is needed.
    QCOMPARE(m_answerer->seen().size(), 1);
    QVERIFY2(m_answerer->seen().first().text.startsWith("Не удалось записать бланк заказа."),
             qPrintable(m_answerer->seen().first().text));
    QCOMPARE(m_window->findChildren<FtpUpload *>().size(), 0);
    QVERIFY(m_window->findChild<QProgressBar *>("progressBar")->isHidden());
    QTest::qWait(300);
    QVERIFY(workbooks(uploads()).isEmpty());
    QCOMPARE(status(1), 0);
}

void TestDispatch::printZakazWritesTheForm_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("written") << true;
    QTest::newRow("tmp/ is a file") << false;
}

// Nothing in the window calls printZakaz: it is the window's API, the dispatch's form on demand.
void TestDispatch::printZakazWritesTheForm()
{
    QFETCH(bool, writable);
    QVERIFY(openWindow());
    if (!writable) {
        QVERIFY(QDir(AppDir::tmpDir()).removeRecursively());
        QFile blocker(AppDir::path() + "/tmp");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        m_answerer->expectBox("Ошибка отправки", QMessageBox::Ok);
    }
    // This writes order 1's form dated 9 March under the given name in tmp; it uploads nothing.
    m_window->printZakaz(1, QDate(2025, 3, 9), "zakaz-1.xlsx");
    if (!writable) {
        QCOMPARE(m_answerer->seen().size(), 1);
        QVERIFY2(m_answerer->seen().first().text.startsWith("Не удалось записать бланк заказа."),
                 qPrintable(m_answerer->seen().first().text));
        return;
    }
    QVERIFY(m_answerer->seen().isEmpty());
    const XlsxDump d(AppDir::tmpDir() + "zakaz-1.xlsx");
    QVERIFY2(d.ok(), qPrintable(d.error()));
    QVERIFY2(d.value("A1").toString().startsWith("Заказ клиента № 1 от 09.03.2025"),
             qPrintable(d.value("A1").toString()));
}

void TestDispatch::progress_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("value");
    // The value is sent×100/total with the fraction dropped: 1 of 3 gives 33. Values past 2^31
    // still give 75. A total of 0 or -1 leaves the 40 set before unchanged.
    QTest::newRow("512 of 2048") << qint64(512) << qint64(2048) << 25;
    QTest::newRow("all") << qint64(2048) << qint64(2048) << 100;
    QTest::newRow("truncated") << qint64(1) << qint64(3) << 33;
    QTest::newRow("large file") << qint64(3000000000) << qint64(4000000000) << 75;
    QTest::newRow("failure report 0 of 0") << qint64(0) << qint64(0) << 40;
    QTest::newRow("size unknown") << qint64(100) << qint64(-1) << 40;
}

// Any report is shown without dividing by a total of 0 or less.
void TestDispatch::progress()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(int, value);
    QVERIFY(openWindow());
    auto *bar = m_window->findChild<QProgressBar *>("progressBar");
    bar->setValue(40);
    TestAccess::uploadProgress(*m_window, sent, total);
    QCOMPARE(bar->value(), value);
}

// A server that accepts the connection and then says nothing: the upload gives up after the
// stall timeout instead of waiting for ever.
void TestDispatch::stalledUploadIsAborted()
{
    // The silent server accepts connections and holds the sockets open, but never sends an FTP
    // greeting.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    QTemporaryDir dir;
    const QString file = dir.path() + "/zakaz.xlsx";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();

    QUrl url(QString("ftp://127.0.0.1:%1/uploads/zakaz.xlsx").arg(silent.serverPort()));
    url.setUserName(Endpoints::ftpUser());
    url.setPassword(Endpoints::ftpPassword(), QUrl::DecodedMode);
    // 300 is taken as the stall timeout in milliseconds; the check below expects at least 250 ms
    // to pass first.
    FtpUpload upload(file, url, 300);
    QSignalSpy finished(&upload, &FtpUpload::finished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(upload.start());
    QVERIFY(finished.wait(10000));
    QVERIFY(clock.elapsed() >= 250); // a coarse timer may fire up to 5 % early
    QVERIFY(!held.isEmpty());        // it did connect, and then waited
    QVERIFY(upload.isDone());
    QVERIFY(upload.result().stalled);
    QVERIFY(!upload.result().ok);
    QVERIFY(!upload.result().errorText.contains(Endpoints::ftpPassword()));
    // The held sockets are deleted by hand before the server goes out of scope.
    qDeleteAll(held);
}

// The partner closes the window while an upload hangs: the upload is dropped quietly.
void TestDispatch::closingWindowDuringUpload()
{
    QTcpServer silent;
    // Listening on kFtpPort makes this silent server the one the window's upload reaches at
    // 127.0.0.1.
    QVERIFY(silent.listen(QHostAddress::LocalHost, kFtpPort));
    QVERIFY(openWindow());
    clickOrder(1);
    clickSend();
    // Once the connection is pending, the upload is known to be running and waiting.
    QTRY_VERIFY(silent.hasPendingConnections());
    QCOMPARE(m_window->findChildren<FtpUpload *>().size(), 1);
    // Destroying the window mid-upload must leave the order open and raise no box.
    m_window.reset();
    QTest::qWait(200);
    QCOMPARE(status(1), 0);
    QVERIFY(m_answerer->seen().isEmpty());
}

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
