// The catalogue fetch without a window, against real HTTP servers on loopback: which copy ends up
// in use for each answer of the catalogue server and its mirror, and what the held copy goes
// through (damaged, unprepared, confirmed by a 304).
#include "data/appdir.h"
#include "data/cataloguesync.h"
#include "data/catalogueupdate.h"
#include "data/databaseholder.h"
#include "data/endpoints.h"
#include "support/catalogueserver.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace {

QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// Overwrites the second page (the first after the schema) with garbage; the header stays whole.
bool damagePage(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < 2 * 4096 || !f.seek(4096))
        return false;
    return f.write(QByteArray(4096, '\xA5')) == 4096;
}

QList<CatalogueRow> newerCatalogue()
{
    return sampleCatalogue() << product(QStringLiteral("777"), QStringLiteral("1"), QStringLiteral("Новинка"), 1);
}

struct Run
{
    bool done = false;
    CatalogueSync::Outcome outcome = CatalogueSync::Outcome::Offline;
    QString reason;
};

// Starts a run (start() unless told otherwise) and waits for its end.
Run runSync(CatalogueSync &sync, bool cancelOnProgress, void (CatalogueSync::*begin)() = &CatalogueSync::start)
{
    Run run;
    QObject::connect(&sync, &CatalogueSync::finished, [&run](CatalogueSync::Outcome o, const QString &why) {
        run.done = true;
        run.outcome = o;
        run.reason = why;
    });
    if (cancelOnProgress)
        QObject::connect(&sync, &CatalogueSync::progress, &sync, [&sync](qint64 received, qint64) {
            if (received > 0)
                sync.cancel();
        });
    (sync.*begin)();
    for (int i = 0; i < 3000 && !run.done; ++i)
        QTest::qWait(10);
    return run;
}

void forgetConnection()
{
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    QSqlDatabase::database(QStringLiteral("db"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("db"));
}

} // namespace

class TestCatalogueSync : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void refreshAsksTheMirror();
    void replacementWaitsForTheGate();
    void cleanup() { forgetConnection(); }
};

void TestCatalogueSync::outcomes_data()
{
    QTest::addColumn<QString>("held");    // none, prepared, damaged, unprepared
    QTest::addColumn<QString>("primary"); // serves (a newer file), same, down, damaged, slow
    QTest::addColumn<QString>("mirror");  // serves, down
    QTest::addColumn<bool>("cancel");     // «Отмена» once the file starts arriving
    QTest::addColumn<CatalogueSync::Outcome>("outcome");
    QTest::addColumn<int>("products"); // in use afterwards; -1: no catalogue
    QTest::addColumn<bool>("kept");    // the held copy stays byte for byte

    using O = CatalogueSync::Outcome;
    QTest::newRow("catalogue server") << "none"
                                      << "serves"
                                      << "down" << false << O::Primary << 6 << false;
    QTest::newRow("mirror when the server is down") << "none"
                                                    << "down"
                                                    << "serves" << false << O::Mirror << 6 << false;
    QTest::newRow("304 keeps the held copy") << "prepared"
                                             << "same"
                                             << "down" << false << O::NotModified << 5 << true;
    QTest::newRow("offline with a copy") << "prepared"
                                         << "down"
                                         << "down" << false << O::Offline << 5 << true;
    QTest::newRow("no copy") << "none"
                             << "down"
                             << "down" << false << O::NoCopy << -1 << false;
    QTest::newRow("cancelled: the mirror is not asked") << "prepared"
                                                        << "slow"
                                                        << "serves" << true << O::Cancelled << 5 << true;
    QTest::newRow("damaged download refused") << "prepared"
                                              << "damaged"
                                              << "down" << false << O::Refused << 5 << true;
    QTest::newRow("damaged download, the mirror serves") << "prepared"
                                                         << "damaged"
                                                         << "serves" << false << O::Mirror << 6 << false;
    QTest::newRow("damaged copy fetched whole, never confirmed") << "damaged"
                                                                 << "same"
                                                                 << "down" << false << O::Primary << 5 << false;
    QTest::newRow("damaged copy, no server") << "damaged"
                                             << "down"
                                             << "down" << false << O::NoCopy << -1 << false;
    QTest::newRow("unprepared copy prepared before use") << "unprepared"
                                                         << "down"
                                                         << "down" << false << O::Offline << 5 << false;
    QTest::newRow("unprepared copy never confirmed by 304") << "unprepared"
                                                            << "same"
                                                            << "down" << false << O::Primary << 5 << false;
}

void TestCatalogueSync::outcomes()
{
    QFETCH(QString, held);
    QFETCH(QString, primary);
    QFETCH(QString, mirror);
    QFETCH(bool, cancel);
    QFETCH(CatalogueSync::Outcome, outcome);
    QFETCH(int, products);
    QFETCH(bool, kept);

    TempAppDir dir;
    const QString copy = AppDir::catalogueFile();
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    const QDateTime copyDate(QDate(2026, 3, 5), QTime(10, 0));

    if (held != QLatin1String("none")) {
        {
            CatalogueSync first;
            QCOMPARE(runSync(first, false).outcome, CatalogueSync::Outcome::Primary);
        }
        forgetConnection();
        if (held == QLatin1String("damaged")) {
            QVERIFY(damagePage(copy));
        } else if (held == QLatin1String("unprepared")) {
            // A copy without the done-mark whose record still carries the server's validators.
            QVERIFY(QFile::remove(copy));
            QVERIFY(Fixtures::writeCatalogue(copy, sampleCatalogue()));
        }
        QVERIFY(CatalogueUpdate::setCopyDate(copy, copyDate));
    }
    const QByteArray before = digest(copy);

    OddHttpServer slow;
    if (primary == QLatin1String("serves")) {
        QVERIFY(server.publish(newerCatalogue()));
    } else if (primary == QLatin1String("down")) {
        server.server().stop();
    } else if (primary == QLatin1String("damaged")) {
        QVERIFY(server.publish(newerCatalogue()));
        QVERIFY(damagePage(server.publishedPath()));
        QFile damaged(server.publishedPath());
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QVERIFY(server.publishBytes(damaged.readAll())); // dated as the newest version
    } else if (primary == QLatin1String("slow")) {
        QVERIFY(server.publish(newerCatalogue()));
        QVERIFY(slow.start(server.publishedPath(), 200, 40, 0.25)); // ten seconds in all
        Endpoints::overrideHost(Endpoints::Server::Catalogue, slow.hostPort());
    }
    CatalogueServer mirrorServer(CatalogueServer::Mirror);
    if (mirror == QLatin1String("serves"))
        QVERIFY(mirrorServer.start(newerCatalogue()));

    CatalogueSync sync;
    QList<CatalogueSync::State> states;
    connect(&sync, &CatalogueSync::stateChanged, [&states](CatalogueSync::State s) { states << s; });
    const Run run = runSync(sync, cancel);
    QVERIFY(run.done);
    QCOMPARE(run.outcome, outcome);
    QVERIFY(!sync.isRunning());
    QCOMPARE(states.value(0), CatalogueSync::State::Checking);
    QCOMPARE(states.last(), outcome == CatalogueSync::Outcome::Primary || outcome == CatalogueSync::Outcome::Mirror
                                    || outcome == CatalogueSync::Outcome::NotModified
                                ? CatalogueSync::State::Ready
                                : CatalogueSync::State::Offline);
    QVERIFY(!QFile::exists(copy + QStringLiteral(".part")));
    if (products < 0) {
        QVERIFY(!sync.hasCatalogue());
        QVERIFY(!run.reason.isEmpty() || outcome == CatalogueSync::Outcome::Cancelled);
        return;
    }
    QVERIFY(sync.hasCatalogue());
    QCOMPARE(sync.productCount(), qint64(products));
    QSqlQuery q(DatabaseHolder::instance().catalogDb());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder=0")) && q.next());
    QCOMPARE(q.value(0).toInt(), products);
    q.finish();
    // The copy in use is always prepared: the empty folder is gone and the mark is set.
    QCOMPARE(
        Fixtures::query(copy, QStringLiteral("SELECT COUNT(*) FROM items WHERE id = '3'")).value(0).value(0).toInt(),
        0);
    QVERIFY(CatalogueUpdate::isPrepared(copy));
    if (kept)
        QCOMPARE(digest(copy), before);
    // A copy kept without the server's word keeps its own date, also when it was prepared meanwhile;
    // one fetched or confirmed now is today's.
    if (outcome == CatalogueSync::Outcome::Offline || outcome == CatalogueSync::Outcome::Cancelled
        || outcome == CatalogueSync::Outcome::Refused)
        QCOMPARE(CatalogueUpdate::copyDate(copy), copyDate);
    else
        QCOMPARE(CatalogueUpdate::copyDate(copy).date(), QDate::currentDate());
}

// «Обновить базу данных» with the catalogue server down asks the mirror, as the start does.
void TestCatalogueSync::refreshAsksTheMirror()
{
    TempAppDir dir;
    CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    CatalogueServer mirror(CatalogueServer::Mirror);
    QVERIFY(mirror.start(newerCatalogue()));
    CatalogueSync sync;
    const Run run = runSync(sync, false, &CatalogueSync::refresh);
    QVERIFY(run.done);
    QCOMPARE(run.outcome, CatalogueSync::Outcome::Mirror);
    QCOMPARE(sync.productCount(), qint64(6));
}

// A prepared file replaces the copy in use only when the gate allows it (no dialog reads the
// catalogue); until then the copy stays as it is and the gate is asked again.
void TestCatalogueSync::replacementWaitsForTheGate()
{
    TempAppDir dir;
    CatalogueServer server;
    QVERIFY(server.start(sampleCatalogue()));
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    {
        CatalogueSync first;
        QCOMPARE(runSync(first, false).outcome, CatalogueSync::Outcome::Primary);
    }
    const QByteArray before = digest(AppDir::catalogueFile());
    QVERIFY(server.publish(newerCatalogue()));

    CatalogueSync sync;
    bool open = false;
    int asked = 0;
    sync.setReplaceGate([&] {
        ++asked;
        return open;
    });
    bool done = false;
    connect(&sync, &CatalogueSync::finished, [&](CatalogueSync::Outcome o) {
        done = true;
        QCOMPARE(o, CatalogueSync::Outcome::Primary);
    });
    sync.start();
    QTRY_VERIFY(asked >= 3);
    QVERIFY(!done);
    QCOMPARE(digest(AppDir::catalogueFile()), before);
    QCOMPARE(sync.productCount(), qint64(5));
    open = true;
    QTRY_VERIFY(done);
    QCOMPARE(sync.productCount(), qint64(6));
    QVERIFY(digest(AppDir::catalogueFile()) != before);
}

QTEST_GUILESS_MAIN(TestCatalogueSync)
#include "tst_cataloguesync.moc"
