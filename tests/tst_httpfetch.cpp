// HTTP transfers: what counts as success, and a silent server abandoned after the stall timeout.
#include "data/httpfetch.h"
#include "support/fixtures.h"
#include "support/serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {
// Starts the transfer and waits for its end, which always comes after start() has returned.
HttpFetch::Result run(HttpFetch &fetch)
{
    // The spy is made before start() so every end told after that point is counted; the 30 s wait
    // outlasts any stall timeout used here, so its own result is not checked.
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    fetch.start();
    finished.wait(30000);
    // Zero means the wait ran out and more than one means the end was told twice; either is
    // logged, and the test then goes by the result alone.
    if (finished.count() != 1)
        qWarning("finished() came %d times", finished.count());
    return fetch.result();
}
} // namespace

// Each test starts its own server and temporary folder, and most read the outcome through run(),
// so no state passes between tests.
class TestHttpFetch : public QObject
{
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void silentServerIsAbandoned();
    void slowButSteadyOutlastsStallTimeout();
    void conditionalFetch();
    void abortedTransferIsNoSuccess();
    void unwritableTargetEndsLater();
};

// Three ends of one GET: a served file, a 404, and a folder asked for without its trailing slash,
// which draws a 301; that redirect is not followed and counts as a failure with its status.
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
    // The third argument is the stall timeout in milliseconds; 5 s is far beyond what a local 300
    // 000-byte file needs.
    HttpFetch fetch(QUrl(QStringLiteral("http://") + server.hostPort() + path), target, 5000);
    qint64 lastProgress = 0;
    // Keeps only the latest count, so on success it shows that the last progress report covered
    // the whole body.
    connect(&fetch, &HttpFetch::progress, [&](qint64 received, qint64) { lastProgress = received; });
    const HttpFetch::Result r = run(fetch);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.httpStatus, status);
    // An error text comes with every failure, here both the 404 and the 301, and never with a
    // success.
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
    // The Python script binds and listens, so connections complete in the kernel's backlog, then
    // sleeps forever without accepting or answering; the port from freePort() is handed to start()
    // as well.
    ServerProcess silent; // accepts connections and never answers
    QVERIFY(silent.start(
        ServerProcess::python(),
        {QStringLiteral("-c"), QStringLiteral("import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,"
                                              "socket.SO_REUSEADDR,1)\ns.bind(('127.0.0.1',%1))\ns.listen(8)\n"
                                              "while True: time.sleep(1)")
                                   .arg(port)},
        port));
    // A 700 ms stall timeout: with no byte ever arriving, the fetch must give up on its own long
    // before run()'s 30 s wait.
    HttpFetch fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), dir.file(QStringLiteral("x")), 700);
    QElapsedTimer t;
    t.start();
    const HttpFetch::Result r = run(fetch);
    QVERIFY(r.stalled);
    QVERIFY(!r.ok);
    // Under 10 s shows the end came from the stall timer and not from the wait in run() running
    // out.
    QVERIFY(t.elapsed() < 10000);
}

// A server that keeps sending, slowly, for longer than the stall timeout is not abandoned.
void TestHttpFetch::slowButSteadyOutlastsStallTimeout()
{
    TempAppDir dir;
    const QString source = dir.file(QStringLiteral("body.bin"));
    QByteArray body;
    // The numbers 0 to 39999, each followed by a space: 10 + 180 + 2700 + 36000 + 150000 digits
    // plus 40000 spaces make 228 890 bytes, whose content would show any piece lost, doubled or
    // reordered.
    for (int i = 0; i < 40000; ++i)
        body += QByteArray::number(i) + ' ';
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(body) == body.size());
    f.close();
    OddHttpServer trickle;
    // The trickle lasts about three times the 600 ms stall timeout, so the fetch succeeds only if
    // arriving data keeps a stall from being declared.
    QVERIFY(trickle.start(source, 200, 16, 0.12)); // about 1.8 s in all
    HttpFetch fetch(QUrl(QStringLiteral("http://") + trickle.hostPort() + QStringLiteral("/db.sqlite")),
                    dir.file(QStringLiteral("out.bin")), 600);
    QElapsedTimer t;
    t.start();
    const HttpFetch::Result r = run(fetch);
    QVERIFY2(r.ok, qPrintable(r.errorText));
    // Over 1200 ms, twice the stall timeout, confirms the body really arrived slowly and the case
    // was exercised.
    QVERIFY(t.elapsed() > 1200);
    QFile out(dir.file(QStringLiteral("out.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), body);
}

// Asked with the validators of the held copy, http.server answers 304 until the file is newer.
void TestHttpFetch::conditionalFetch()
{
    TempAppDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("www"));
    const QString published = dir.file(QStringLiteral("www/db.sqlite"));
    QFile f(published);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'c'));
    f.close();
    // Set two days back, so that moving it to now later gives a clearly newer date, well past the
    // one-second precision of an HTTP Last-Modified.
    QVERIFY(Fixtures::setModified(published, QDateTime::currentDateTime().addDays(-2)));
    HttpServer server;
    QVERIFY(server.start(dir.file(QStringLiteral("www"))));
    const QUrl url(QStringLiteral("http://") + server.hostPort() + QStringLiteral("/db.sqlite"));
    const QString target = dir.file(QStringLiteral("out.bin"));

    HttpFetch first(url, target, 5000);
    const HttpFetch::Result whole = run(first);
    QVERIFY(whole.ok);
    QVERIFY(!whole.notModified);
    // The validators of this answer are what the next two fetches send back.
    QVERIFY(!whole.lastModified.isEmpty());

    HttpFetch again(url, target, 5000);
    again.setConditions(whole.lastModified, whole.etag);
    const HttpFetch::Result same = run(again);
    // A 304 is neither success nor error: ok stays false, no bytes are counted and no error text
    // is set, so callers must test notModified on its own.
    QVERIFY(same.notModified);
    QVERIFY(!same.ok);
    QCOMPARE(same.httpStatus, 304);
    QCOMPARE(same.bytes, qint64(0));
    QVERIFY(same.errorText.isEmpty());

    // The file is now newer than the held validators, so the same conditional request gets the
    // whole body again.
    QVERIFY(Fixtures::setModified(published, QDateTime::currentDateTime()));
    HttpFetch newer(url, target, 5000);
    newer.setConditions(whole.lastModified, whole.etag);
    const HttpFetch::Result changed = run(newer);
    QVERIFY(changed.ok);
    QVERIFY(!changed.notModified);
    QCOMPARE(changed.bytes, qint64(5000));
}

// «Отмена» while a body still arrives: the part that came is never a success, and the end is
// told at once.
void TestHttpFetch::abortedTransferIsNoSuccess()
{
    TempAppDir dir;
    const QString source = dir.file(QStringLiteral("body.bin"));
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'q'));
    f.close();
    OddHttpServer trickle;
    QVERIFY(trickle.start(source, 200, 20, 0.1));
    HttpFetch fetch(QUrl(QStringLiteral("http://") + trickle.hostPort() + QStringLiteral("/db.sqlite")),
                    dir.file(QStringLiteral("out.bin")), 5000);
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    // The lambda runs inside the progress signal, with fetch as its context, and aborts on the
    // first report that carries bytes, so the body is cut short.
    connect(&fetch, &HttpFetch::progress, &fetch, [&](qint64 received, qint64) {
        if (received > 0)
            fetch.abort();
    });
    fetch.start();
    QVERIFY(finished.wait(10000));
    // Exactly one end: the abort's own report, with no second finished() when the reply then
    // closes.
    QCOMPARE(finished.count(), 1);
    const HttpFetch::Result r = fetch.result();
    QVERIFY(!r.ok);
    QVERIFY(r.aborted);
    QVERIFY(!r.stalled);
    // Some but not all of the 200 000 bytes arrived; r.aborted, not r.stalled, tells why.
    QVERIFY(r.bytes < 200000);
    QVERIFY(!fetch.isRunning());
}

// A target that cannot be written is told through finished() like any other end.
void TestHttpFetch::unwritableTargetEndsLater()
{
    TempAppDir dir;
    // A folder under the target's name makes opening the target for writing fail.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.bin"))); // a folder where the file should be
    HttpFetch fetch(QUrl(QStringLiteral("http://127.0.0.1:9/x")), dir.file(QStringLiteral("out.bin")), 5000);
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    fetch.start();
    // Right after start() no end has been told, even though this fetch cannot succeed; the end
    // comes through the event loop.
    QCOMPARE(finished.count(), 0); // a caller connecting after start() still hears the end
    QVERIFY(finished.wait(5000));
    const HttpFetch::Result r = fetch.result();
    // writeFailed marks the local side, and the error text is still filled like for any other
    // failure.
    QVERIFY(r.writeFailed);
    QVERIFY(!r.ok);
    QVERIFY(!r.errorText.isEmpty());
}

// No widgets are used, so a guiless application and its event loop are enough for the spies'
// waits.
QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
