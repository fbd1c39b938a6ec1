// One FTP upload against the real pyftpdlib server (scripts/ftp_server.py) on a free port:
// failures name no account, a slow server is waited for as long as it keeps reading, a full
// disk on the server is told as such, two installations sending at once keep their files apart.
#include "support/serverprocess.h"

#include "data/endpoints.h"
#include "data/ftpupload.h"
#include "data/installation.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestFtpUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void errorTextHoldsNoAccount_data();
    void errorTextHoldsNoAccount();
    void slowServerIsWaitedFor_data();
    void slowServerIsWaitedFor();
    void steadySlowServerNeverStalls();
    void fullServerDiskIsTold();
    void twoInstallationsInTheSameSecond();

private:
    bool startServer(ServerProcess &server, const QString &root, const QStringList &extra);
    QUrl urlFor(int port) const;

    QTemporaryDir m_dir;
    QString m_file;
    QByteArray m_data;
};

void TestFtpUpload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_data.resize(64 * 1024);
    QRandomGenerator rng(7);
    for (char &c : m_data)
        c = char(rng.bounded(256));
    m_file = m_dir.filePath(QStringLiteral("zakaz.xlsx"));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(m_data) == m_data.size());
}

bool TestFtpUpload::startServer(ServerProcess &server, const QString &root, const QStringList &extra)
{
    const int port = ServerProcess::freePort();
    return server.start(ServerProcess::python(),
                        QStringList{QStringLiteral(PROJECT_SOURCE_DIR "/scripts/ftp_server.py"), root,
                                    QString::number(port), QStringLiteral("--auth-failed-timeout"),
                                    QStringLiteral("0.05")}
                            + extra,
                        port);
}

QUrl TestFtpUpload::urlFor(int port) const
{
    QUrl url(QStringLiteral("ftp://127.0.0.1/uploads/zakaz.xlsx"));
    url.setPort(port);
    url.setUserName(Endpoints::ftpUser());
    url.setPassword(Endpoints::ftpPassword(), QUrl::DecodedMode);
    return url;
}

void TestFtpUpload::errorTextHoldsNoAccount_data()
{
    QTest::addColumn<QStringList>("server"); // empty: nothing listens
    QTest::newRow("password refused") << QStringList{QStringLiteral("--password"), QStringLiteral("other")};
    QTest::newRow("no upload folder") << QStringList{QStringLiteral("--no-uploads-dir")};
    QTest::newRow("nothing listens") << QStringList();
}

// The error text goes to the log: it must not carry the account the URL carries.
void TestFtpUpload::errorTextHoldsNoAccount()
{
    QFETCH(QStringList, server);
    QTemporaryDir root;
    ServerProcess ftp;
    int port = ServerProcess::freePort();
    if (!server.isEmpty()) {
        QVERIFY2(startServer(ftp, root.path(), server), qPrintable(ftp.output()));
        port = ftp.port();
    }
    FtpUpload upload(m_file, urlFor(port), 10000);
    QSignalSpy finished(&upload, &FtpUpload::finished);
    QVERIFY(upload.start());
    QVERIFY(finished.wait(20000));
    const FtpUpload::Result &r = upload.result();
    QVERIFY(!r.ok);
    QVERIFY(!r.stalled);
    QVERIFY(r.error != QNetworkReply::NoError);
    QVERIFY(!r.errorText.isEmpty());
    const QString password = Endpoints::ftpPassword();
    for (const QString &secret :
         {Endpoints::ftpUser(), password, QString::fromLatin1(QUrl::toPercentEncoding(password))})
        QVERIFY2(!r.errorText.contains(secret), qPrintable(r.errorText));
}

// A server that takes the file slower than the stall timeout, and goes on reading what is on its
// way after the last progress: the upload waits for it and succeeds.
void TestFtpUpload::slowServerIsWaitedFor_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bytesPerSecond");
    // Taken into the socket buffers at once: all the waiting comes after the last progress.
    QTest::newRow("small file, server drains") << 448 * 1024 << 64 * 1024;
    // Larger than the buffers: progress trickles in for longer than the stall timeout.
    QTest::newRow("large file, progress trickles") << 6 * 1024 * 1024 << 1024 * 1024;
}

void TestFtpUpload::slowServerIsWaitedFor()
{
    QFETCH(int, size);
    QFETCH(int, bytesPerSecond);
    QTemporaryDir root;
    ServerProcess ftp;
    QVERIFY2(startServer(ftp, root.path(), {QStringLiteral("--read-limit"), QString::number(bytesPerSecond)}),
             qPrintable(ftp.output()));
    const int stallMs = 3000; // the throttled server pauses up to 2 s between its bursts
    const QByteArray data = m_data.repeated(size / m_data.size());
    const QString file = m_dir.filePath(QStringLiteral("zakaz-%1.xlsx").arg(size));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
    out.close();
    QElapsedTimer clock;
    FtpUpload upload(file, urlFor(ftp.port()), stallMs);
    QSignalSpy finished(&upload, &FtpUpload::finished);
    clock.start();
    QVERIFY(upload.start());
    QVERIFY(finished.wait(60000));
    QVERIFY2(upload.result().ok, qPrintable(upload.result().errorText));
    QVERIFY(clock.elapsed() > stallMs + 1000); // the transfer did outlast the stall timeout
    QFile arrived(root.filePath(QStringLiteral("uploads/zakaz.xlsx")));
    QVERIFY(arrived.open(QIODevice::ReadOnly));
    QVERIFY(arrived.readAll() == data);
}

// A server that takes the file slowly but steadily for about three stall timeouts: every bit
// of progress restarts the stall timer, so the upload succeeds and is never taken as stalled.
void TestFtpUpload::steadySlowServerNeverStalls()
{
    QTemporaryDir root;
    ServerProcess ftp;
    QVERIFY2(startServer(ftp, root.path(), {QStringLiteral("--steady"), QString::number(2 * 1024 * 1024)}),
             qPrintable(ftp.output()));
    const int stallMs = 1000;
    const QByteArray data = m_data.repeated(128); // 8 MiB: well beyond what the socket buffers hold
    const QString file = m_dir.filePath(QStringLiteral("steady.xlsx"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
    out.close();
    FtpUpload upload(file, urlFor(ftp.port()), stallMs);
    QSignalSpy finished(&upload, &FtpUpload::finished);
    QElapsedTimer clock;
    qint64 lastProgressAt = -1, wholeAt = -1;
    connect(&upload, &FtpUpload::uploadProgress, this, [&](qint64 sent, qint64 total) {
        if (total > 0 && sent < total)
            lastProgressAt = clock.elapsed();
        else if (total > 0 && wholeAt < 0)
            wholeAt = clock.elapsed();
    });
    clock.start();
    QVERIFY(upload.start());
    QVERIFY(finished.wait(30000));
    QVERIFY2(upload.result().ok, qPrintable(upload.result().errorText));
    QVERIFY(!upload.result().stalled);
    // The progress itself went on for well over the stall timeout before the last byte was
    // handed over: the case where only restarting the timer on progress keeps the upload alive.
    QVERIFY2(lastProgressAt > 2 * stallMs, qPrintable(QString::number(lastProgressAt)));
    QVERIFY2(clock.elapsed() > 2.5 * stallMs, qPrintable(QString::number(clock.elapsed())));
    qInfo("progress until %lld ms, whole file handed over at %lld ms, confirmed at %lld ms", lastProgressAt, wholeAt,
          clock.elapsed());
    QFile arrived(root.filePath(QStringLiteral("uploads/zakaz.xlsx")));
    QVERIFY(arrived.open(QIODevice::ReadOnly));
    QVERIFY(arrived.readAll() == data);
}

// The server's disk fills up during the transfer: the upload fails and says the server could
// not store the file, not that the folder is missing.
void TestFtpUpload::fullServerDiskIsTold()
{
    QTemporaryDir root;
    ServerProcess ftp;
    QVERIFY2(startServer(ftp, root.path(), {QStringLiteral("--disk-full-after"), QStringLiteral("10000")}),
             qPrintable(ftp.output()));
    FtpUpload upload(m_file, urlFor(ftp.port()), 10000);
    QSignalSpy finished(&upload, &FtpUpload::finished);
    QVERIFY(upload.start());
    QVERIFY(finished.wait(20000));
    const FtpUpload::Result &r = upload.result();
    qInfo("error %d: %s", int(r.error), qPrintable(r.errorText));
    QVERIFY(!r.ok);
    QVERIFY(!r.stalled);
    QVERIFY2(r.serverCouldNotStore, qPrintable(r.errorText));

    // A missing folder is not a full disk.
    QTemporaryDir bare;
    ServerProcess noFolder;
    QVERIFY2(startServer(noFolder, bare.path(), {QStringLiteral("--no-uploads-dir")}), qPrintable(noFolder.output()));
    const QString small = m_dir.filePath(QStringLiteral("small.xlsx")); // as small as an order's workbook
    QFile out(small);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(m_data.left(6000)) == 6000);
    out.close();
    FtpUpload missing(small, urlFor(noFolder.port()), 10000);
    QSignalSpy missingDone(&missing, &FtpUpload::finished);
    QVERIFY(missing.start());
    QVERIFY(missingDone.wait(20000));
    QVERIFY(!missing.result().ok);
    QVERIFY2(!missing.result().serverCouldNotStore, qPrintable(missing.result().errorText));
}

// Two installations, each with its own data folder, send their order number 1 in the same
// second to the one folder every partner uploads into: the names differ, both files arrive whole.
void TestFtpUpload::twoInstallationsInTheSameSecond()
{
    QTemporaryDir root, first, second;
    ServerProcess ftp;
    QVERIFY2(startServer(ftp, root.path(), {}), qPrintable(ftp.output()));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm_ss"));
    const QString idA = Installation::id(first.path()), idB = Installation::id(second.path());
    QVERIFY(idA != idB);
    QCOMPARE(Installation::id(first.path()), idA); // made once, then kept
    QVERIFY(QFile::exists(first.filePath(QStringLiteral("installation-id"))));

    QList<std::shared_ptr<FtpUpload>> uploads;
    QList<QByteArray> sent;
    QStringList names;
    for (const QString &id : {idA, idB}) {
        const QString name = Installation::uploadBaseName(stamp, id, 1) + QStringLiteral(".xlsx");
        QVERIFY(name.startsWith(QStringLiteral("zakaz-") + stamp));
        QByteArray data = m_data.repeated(names.size() + 2); // different sizes and contents
        data[0] = char(names.size());
        const QString local = (names.isEmpty() ? first : second).filePath(name);
        QFile out(local);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
        out.close();
        QUrl url = urlFor(ftp.port());
        url.setPath(QStringLiteral("/uploads/") + name);
        uploads.append(std::make_shared<FtpUpload>(local, url, 10000));
        names << name;
        sent << data;
    }
    QVERIFY(names.at(0) != names.at(1));
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (const auto &u : uploads) {
        spies.append(std::make_shared<QSignalSpy>(u.get(), &FtpUpload::finished));
        QVERIFY(u->start()); // both under way at once
    }
    for (int i = 0; i < 2; ++i) {
        QVERIFY(spies.at(i)->count() > 0 || spies.at(i)->wait(20000));
        QVERIFY2(uploads.at(i)->result().ok, qPrintable(uploads.at(i)->result().errorText));
    }
    for (int i = 0; i < 2; ++i) {
        QFile arrived(root.filePath(QStringLiteral("uploads/") + names.at(i)));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QVERIFY2(arrived.readAll() == sent.at(i), qPrintable(names.at(i)));
    }
}

QTEST_MAIN(TestFtpUpload)
#include "tst_ftpupload.moc"
