/*
 * Runs the main window's remote calls against local servers: an HTTP server that serves a SQLite
 * catalogue, and a private MariaDB holding five categories. One MainWindow is built in
 * initTestCase and shared by every test. runConnectDB records connectDB's debug messages through a
 * temporary message handler, and the tests compare those messages. serverDown breaks the host and
 * then the password, and puts each back right after its call so that later tests still reach a
 * working server.
 */
#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "support/fixtures.h"
#include "support/mariadbserver.h"
#include "support/modalanswerer.h"
#include "support/windowwait.h"
#include "support/serverprocess.h"

#include <QtTest>
#include <QMessageBox>

// The main window's remote operations: the MySQL catalogue listing against a private MariaDB
// on 127.0.0.1:3306, and the mail status box.
class TestMainWindowRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsCategoriesInNameOrder();
    void serverDown();
    void mailSent_data();
    void mailSent();

private:
    QStringList runConnectDB();

    // Owned here and deleted last in cleanupTestCase.
    TempAppDir *m_app = nullptr;
    HttpServer m_catalogue;
    MariaDbServer m_mysql;
    MainWindow *m_window = nullptr;
};

namespace {
// Non-null only while runConnectDB runs; capture appends every message to this list.
QStringList *g_log = nullptr;
// The handler that was active before capture was installed, so messages still reach it and it can
// be reinstalled afterwards.
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_log)
        g_log->append(message);
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

void TestMainWindowRemote::initTestCase()
{
    m_app = new TempAppDir;
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    QVERIFY(QDir().mkpath(m_app->file(QStringLiteral("server/uploads/opt"))));
    QVERIFY(Fixtures::writeCatalogue(
        m_app->file(QStringLiteral("server/uploads/opt/db.sqlite")),
        {folder(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Масла")),
         product(QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("Масло 5W-30"), 990)}));
    // The catalogue file is written under server/uploads/opt, and this folder is what the HTTP
    // server serves.
    QVERIFY(m_catalogue.start(m_app->file(QStringLiteral("server"))));
    // Primary and mirror both point at the same local server, so whichever one the window tries,
    // it finds the catalogue.
    Endpoints::overrideHost(Endpoints::Server::Catalogue, m_catalogue.hostPort());
    Endpoints::overrideHost(Endpoints::Server::Mirror, m_catalogue.hostPort());

    QString why;
    QVERIFY2(m_mysql.start(Endpoints::mysqlPort, Endpoints::mysqlPassword(), &why), qPrintable(why));
    // Rows are inserted in id order, which is not name order, so the listing test shows whether
    // connectDB sorts. One name is Latin and sorts before the Cyrillic ones.
    QVERIFY2(m_mysql.exec(QStringLiteral("CREATE DATABASE VM4 CHARACTER SET utf8mb4;"
                                         "CREATE TABLE VM4.bk649_virtuemart_categories_ru_ru ("
                                         " virtuemart_category_id INT PRIMARY KEY, category_name VARCHAR(180) NOT NULL,"
                                         " category_description TEXT, metadesc VARCHAR(400), slug VARCHAR(192));"
                                         "INSERT INTO VM4.bk649_virtuemart_categories_ru_ru VALUES"
                                         " (1, 'Фильтры', 'воздушные и масляные', '', 'filtry'),"
                                         " (2, 'Аккумуляторы', '', '', 'akb'),"
                                         " (3, 'Шины', NULL, NULL, 'shiny'),"
                                         " (4, 'Bosch', '', '', 'bosch'),"
                                         " (5, 'Масла', '', '', 'masla');"),
                          &why),
             qPrintable(why));
    Endpoints::overrideHost(Endpoints::Server::MySql, QStringLiteral("127.0.0.1"));

    // Scoped to initTestCase, so it only watches the window's start-up.
    ModalAnswerer answerer; // the start-up shows no box; any one would be a fault
    m_window = new MainWindow;
    QVERIFY(catalogueSettled(*m_window));
    QVERIFY(answerer.seen().isEmpty());
}

void TestMainWindowRemote::cleanupTestCase()
{
    // Teardown runs in the reverse order of setup: the window goes first, then the database
    // server, the host overrides and the temporary directory.
    delete m_window;
    m_mysql.stop();
    Endpoints::overrideHost(Endpoints::Server::MySql, QString());
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
    Endpoints::overrideHost(Endpoints::Server::Mirror, QString());
    delete m_app;
}

// connectDB's debug output (category tarveks.net).
QStringList TestMainWindowRemote::runConnectDB()
{
    QStringList log;
    g_log = &log;
    g_previous = qInstallMessageHandler(capture);
    // Debug output is switched on only for this one call; clearing the rules afterwards brings
    // back the default filtering.
    QLoggingCategory::setFilterRules(QStringLiteral("tarveks.net.debug=true")); // quiet by default
    m_window->connectDB();
    QLoggingCategory::setFilterRules(QString());
    // The old handler is restored before g_log is cleared, so capture never writes to the local
    // list after this function returns.
    qInstallMessageHandler(g_previous);
    g_log = nullptr;
    return log;
}

void TestMainWindowRemote::listsCategoriesInNameOrder()
{
    const QStringList log = runConnectDB();
    QCOMPARE(log, (QStringList{QStringLiteral("Bosch"), QStringLiteral("Аккумуляторы"), QStringLiteral("Масла"),
                               QStringLiteral("Фильтры"), QStringLiteral("Шины")}));
    // The listing leaves no default connection registered behind it.
    QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
}

void TestMainWindowRemote::serverDown()
{
    // Nothing listens on 127.0.0.2: the private server is bound to 127.0.0.1 only.
    Endpoints::overrideHost(Endpoints::Server::MySql, QStringLiteral("127.0.0.2"));
    const QStringList log = runConnectDB();
    // The host is restored before the checks, so a failed check does not leave later tests
    // pointing at 127.0.0.2.
    Endpoints::overrideHost(Endpoints::Server::MySql, QStringLiteral("127.0.0.1"));
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().startsWith(QStringLiteral("Database error connect")), qPrintable(log.first()));
    // The message must be longer than the prefix plus three characters, so the driver's own error
    // text is included.
    QVERIFY(log.first().size() > QStringLiteral("Database error connect").size() + 3); // the driver's text

    // A refused login names no account either.
    QString why;
    // The new password makes the login fail. The old one is restored before the checks, so a
    // failure does not leave the server locked.
    QVERIFY2(m_mysql.exec(QStringLiteral("ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY 'changed';"), &why),
             qPrintable(why));
    const QStringList refused = runConnectDB();
    QVERIFY(m_mysql.exec(
        QStringLiteral("ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '%1';").arg(Endpoints::mysqlPassword())));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().startsWith(QStringLiteral("Database error connect")), qPrintable(refused.first()));
    // Both logs are scanned for the password and for the account name.
    for (const QString &line : log + refused) {
        QVERIFY2(!line.contains(Endpoints::mysqlPassword()), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("root")), qPrintable(line));
    }
}

void TestMainWindowRemote::mailSent_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("box");
    QTest::newRow("sent") << "Message sent" << true;
    QTest::newRow("failed") << "Failed to send message" << false;
    // Only the exact text "Message sent" shows a box; a trailing "!" or an empty status shows
    // none.
    QTest::newRow("not exactly") << "Message sent!" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainWindowRemote::mailSent()
{
    QFETCH(QString, status);
    QFETCH(bool, box);
    ModalAnswerer answerer;
    // The box is planned only when one is due; otherwise any box shown would land in seen and fail
    // the empty check.
    if (box)
        answerer.expectBox(QStringLiteral("Qt Simple SMTP client"), QMessageBox::Ok);
    m_window->mailSent(status);
    if (box) {
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Qt Simple SMTP client"));
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Message sent!\n\n"));
    } else {
        QVERIFY(answerer.seen().isEmpty());
    }
}

QTEST_MAIN(TestMainWindowRemote)
#include "tst_mainwindow_remote.moc"
