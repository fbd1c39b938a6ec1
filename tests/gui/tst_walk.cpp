// A partner's first day, end to end through the real main window and order dialog, in a data
// folder whose path holds Cyrillic letters and spaces (as under a Windows user «Иван Петров»):
// the catalogue arrives and is prepared, an order is made from a pasted line and saved, «Печать»
// writes the form and asks to open it, and «Завершить и отправить» delivers it whole by FTP.
//
// On Linux the test starts its servers itself. Under Wine it cannot start Linux programs: the
// Windows run (tests/windows/walk.sh) starts them and names them in the environment:
//   TARVEKS_WALK_WWW   the folder the catalogue server publishes (uploads/opt/db.sqlite)
//   TARVEKS_WALK_HTTP  that server's host:port
//   TARVEKS_WALK_CODE  a product code of that catalogue
//   TARVEKS_WALK_FTP   the FTP server's root folder (its uploads/ receives the orders; port 3121)
//   TARVEKS_WALK_DATA  the client's data folder (kept for the Linux side to read back)
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/orderdialogdriver.h"
#include "support/serverprocess.h"

#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "data/endpoints.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const int kFtpPort = 3121;

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where «Печать» asked the desktop to open a file: the form must be complete by then.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstDay();

private:
    bool external() const { return !env("TARVEKS_WALK_HTTP").isEmpty(); }
    QString uploads() const { return m_ftpRoot + QStringLiteral("/uploads"); }

    QTemporaryDir m_scratch{QDir::tempPath() + QStringLiteral("/Иван Петров XXXXXX")};
    QString m_data;
    QString m_www;
    QString m_ftpRoot;
    HttpServer m_http;
    ServerProcess m_ftp;
    OpenRecorder m_opener;
};

void TestWalk::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_data = external() && !env("TARVEKS_WALK_DATA").isEmpty() ? env("TARVEKS_WALK_DATA")
                                                               : m_scratch.filePath(QStringLiteral("Тарвекс Заказ"));
    m_www = external() ? env("TARVEKS_WALK_WWW") : m_scratch.filePath(QStringLiteral("www"));
    m_ftpRoot = external() ? env("TARVEKS_WALK_FTP") : m_scratch.filePath(QStringLiteral("ftp"));
    QVERIFY(QDir().mkpath(m_data) && QDir().mkpath(m_www + "/uploads/opt") && QDir().mkpath(uploads()));
    if (!external()) {
        QVERIFY(Fixtures::writeCatalogue(m_www + "/uploads/opt/db.sqlite",
                                         {folder("1", "0", "Тормозная система"),
                                          product("A-100", "1", "Колодки тормозные передние", 2460.75),
                                          product("B-7", "1", "Диск тормозной", 3017.21)}));
        QVERIFY(m_http.start(m_www));
        QVERIFY2(!ServerProcess::portOpen(kFtpPort), "port 3121 is taken: stop the other FTP server first");
        QVERIFY(m_ftp.start(
            ServerProcess::python(),
            {QStringLiteral(PROJECT_SOURCE_DIR "/scripts/ftp_server.py"), m_ftpRoot, QString::number(kFtpPort)},
            kFtpPort));
    }
    const QString http = external() ? env("TARVEKS_WALK_HTTP") : m_http.hostPort();
    Endpoints::overrideHost(Endpoints::Server::Catalogue, http);
    Endpoints::overrideHost(Endpoints::Server::Mirror, http);
    Endpoints::overrideHost(Endpoints::Server::Ftp, QStringLiteral("127.0.0.1"));
    AppDir::setPath(m_data);
    QVERIFY(AppDir::ensureTmpDir());
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
}

void TestWalk::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_ftp.stop();
    m_http.stop();
}

void TestWalk::firstDay()
{
    ModalAnswerer answerer;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The catalogue is downloaded into the data folder and prepared.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir::catalogueFile()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(DatabaseHolder::instance().isCatalogReady(), 60000);
    const QString products = QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder = 0");
    QCOMPARE(Fixtures::query(AppDir::catalogueFile(), products),
             Fixtures::query(m_www + "/uploads/opt/db.sqlite", products));

    // A new order from a pasted line, saved.
    const QString code = external() ? env("TARVEKS_WALK_CODE") : QStringLiteral("B-7");
    QGuiApplication::clipboard()->setText(code + QStringLiteral("\t2\r\n"));
    bool pasted = false;
    DialogAction fill([&pasted](doc_zakaz *d) {
        auto *view = d->findChild<QTableView *>(QStringLiteral("tableView"));
        QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("pasteButton")), Qt::LeftButton);
        pasted = view->model()->rowCount() == 1;
        QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("printButton")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    auto *newOrder = window->findChild<QToolButton *>(QStringLiteral("newLinkButton"));
    QVERIFY(newOrder && newOrder->isEnabled());
    QTest::mouseClick(newOrder, Qt::LeftButton);
    QTRY_VERIFY(!fill.titles.isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(pasted);
    const auto lines =
        Fixtures::query(AppDir::ordersFile(), "SELECT h.id, t.tovar, t.kolvo, t.cena FROM orders_h h JOIN orders_t t "
                                              "ON t.parentid = h.id");
    QCOMPARE(lines.size(), 1);
    const int id = lines.first().value(0).toInt();
    QCOMPARE(lines.first().value(1).toString(), code);
    QCOMPARE(lines.first().value(2).toDouble(), 2.0);

    // «Печать»: the form is written into the data folder's tmp/ and handed to the desktop.
    const QString form = AppDir::tmpDir() + QStringLiteral("zakaz.xlsx");
    QVERIFY2(m_opener.opened == QList<QUrl>{QUrl::fromLocalFile(form)},
             qPrintable(answerer.unexpected().value(0).title + " / " + answerer.unexpected().value(0).text));
    QVERIFY(contents(form).startsWith("PK\x03\x04"));

    // Sent: the file arrives whole at the supplier and only then is the order marked as sent.
    auto *view = window->findChild<QTableView *>(QStringLiteral("tableView"));
    QTRY_VERIFY(view->model() && view->model()->rowCount() == 1);
    const QModelIndex row = view->model()->index(0, 0);
    QCOMPARE(row.data().toInt(), id);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    auto *send = window->findChild<QToolButton *>(QStringLiteral("sendLinkButton"));
    QVERIFY(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        Fixtures::query(AppDir::ordersFile(), QStringLiteral("SELECT status FROM orders_h WHERE id = %1").arg(id))
            .value(0)
            .value(0)
            .toInt(),
        1, 30000);
    const QStringList arrived = QDir(uploads()).entryList({QStringLiteral("zakaz-*.xlsx")}, QDir::Files);
    QCOMPARE(arrived.size(), 1);
    const QByteArray sent = contents(uploads() + QLatin1Char('/') + arrived.first());
    QVERIFY(sent.startsWith("PK\x03\x04"));
    QCOMPARE(sent, contents(AppDir::tmpDir() + arrived.first()));
    window.reset();
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().value(0).text));
}

QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
