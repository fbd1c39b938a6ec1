// HTTP transfers: what counts as success, and a silent server abandoned after the stall timeout.
#include "data/httpfetch.h"
#include "support/fixtures.h"
#include "support/serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

class TestHttpFetch : public QObject
{
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void silentServerIsAbandoned();
};

void TestHttpFetch::outcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::newRow("file") << "/data/file.bin" << true << 200;
    QTest::newRow("missing") << "/data/none.bin" << false << 404;
    QTest::newRow("redirect") << "/data" << false << 301;
}

void TestHttpFetch::outcome()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(int, status);
    TempAppDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("www/data"));
    QFile f(dir.file(QStringLiteral("www/data/file.bin")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray body(300000, 'x');
    f.write(body);
    f.close();
    HttpServer server;
    QVERIFY(server.start(dir.file(QStringLiteral("www"))));

    const QString target = dir.file(QStringLiteral("out.bin"));
    HttpFetch fetch(QUrl(QStringLiteral("http://") + server.hostPort() + path), target, 5000);
    qint64 lastProgress = 0;
    connect(&fetch, &HttpFetch::progress, [&](qint64 received, qint64) { lastProgress = received; });
    const HttpFetch::Result r = fetch.run();
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.httpStatus, status);
    QCOMPARE(r.errorText.isEmpty(), ok);
    if (ok) {
        QCOMPARE(r.bytes, qint64(body.size()));
        QCOMPARE(lastProgress, qint64(body.size()));
    }
}

void TestHttpFetch::silentServerIsAbandoned()
{
    TempAppDir dir;
    const int port = ServerProcess::freePort();
    ServerProcess silent; // accepts connections and never answers
    QVERIFY(silent.start(ServerProcess::python(),
                         {QStringLiteral("-c"),
                          QStringLiteral("import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,"
                                         "socket.SO_REUSEADDR,1)\ns.bind(('127.0.0.1',%1))\ns.listen(8)\n"
                                         "while True: time.sleep(1)")
                              .arg(port)},
                         port));
    HttpFetch fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), dir.file(QStringLiteral("x")), 700);
    QElapsedTimer t;
    t.start();
    const HttpFetch::Result r = fetch.run();
    QVERIFY(r.stalled);
    QVERIFY(!r.ok);
    QVERIFY(t.elapsed() < 10000);
}

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
