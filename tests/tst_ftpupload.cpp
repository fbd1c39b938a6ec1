// One FTP upload against the real pyftpdlib server (scripts/ftp_server.py) on a free port:
// failures name no account, a slow server is waited for as long as it keeps reading.
#include "support/serverprocess.h"

#include "data/endpoints.h"
#include "data/ftpupload.h"

#include <QDir>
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
    for (const QString &secret : {Endpoints::ftpUser(), password,
                                  QString::fromLatin1(QUrl::toPercentEncoding(password))})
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

QTEST_MAIN(TestFtpUpload)
#include "tst_ftpupload.moc"
