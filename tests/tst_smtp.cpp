/*
 * Tests the mail client and the message builder: MailMessage is checked directly for line ends,
 * Base64 lines and boundaries, and Smtp is run against loopback servers started by an external
 * script. initTestCase makes two self-signed certificates with openssl, adds one to this process's
 * default CA list and starts an aiosmtpd server that stores each received message under store/.
 * send() creates an Smtp on the heap, records every status and the phase at that moment, and waits
 * for the object to delete itself. The scripted servers log received commands to script.log, read
 * by scriptLog. Stored messages are found by counting .eml files before a send and are decoded by
 * the script's parse mode into JSON.
 */
#include "mail/mailmessage.h"
#include "widgets/messages.h"
#include "mail/smtp.h"
#include "support/modalanswerer.h"
#include "support/serverprocess.h"

#include <QtTest>
#include <QJsonArray>
#include <QAbstractButton>
#include <QMessageBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

// The mail client against real SMTPS servers on loopback: aiosmtpd with AUTH LOGIN, and a
// scripted server for the misbehaving cases. The servers' certificate is trusted by this
// process only.
class TestSmtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void messageText_data();
    void messageText();
    void boundaryOccursInNoPart();
    void awkwardTextArrivesWhole();
    void sendsMessageWithAttachments();
    void multiLineRepliesInPieces();
    void statusReceiverRunsModalBox();
    void refusedPassword();
    void transportFailures_data();
    void transportFailures();
    void unreadableAttachment();

private:
    // statuses holds the text of each status signal in order. phaseAtStatus is the phase at the
    // last status, or -1 if the object was already gone. destroyed tells whether the object
    // deleted itself within the wait.
    struct Outcome
    {
        QStringList statuses;
        int phaseAtStatus = -1;
        bool destroyed = false;
    };
    Outcome send(int port, const QString &password, const QStringList &attachments, int timeoutMs = 10000,
                 const QString &subject = QStringLiteral("Test"), const QString &body = QStringLiteral("Hello"));
    bool startScript(ServerProcess &server, const QString &mode, const QString &cert, const QString &key);
    QStringList scriptLog() const;
    QString storedMessage(int index) const;

    QTemporaryDir m_dir;
    QString m_script;
    ServerProcess m_smtp;
    int m_smtpPort = 0;
};

namespace {
const char kUser[] = "shop@example.test";
const char kPassword[] = "Секрет-42";

bool makeCertificate(const QString &dir, const QString &name)
{
    return QProcess::execute(QStringLiteral("openssl"),
                             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                              dir + QLatin1Char('/') + name + QStringLiteral("-key.pem"), QStringLiteral("-out"),
                              dir + QLatin1Char('/') + name + QStringLiteral(".pem"), QStringLiteral("-days"),
                              QStringLiteral("3650"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                              QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")})
           == 0;
}

// A file that cannot be opened reads as empty, which tests use for an absent log or message.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void TestSmtp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeCertificate(m_dir.path(), QStringLiteral("trusted")));
    QVERIFY(makeCertificate(m_dir.path(), QStringLiteral("untrusted")));
    // Before any socket exists: trust the test certificate in this process only.
    const QList<QSslCertificate> ours = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("trusted.pem")));
    QCOMPARE(ours.size(), 1);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The test certificate is appended to the existing CA list, and this happens before any socket
    // is made, since sockets take the default configuration.
    config.setCaCertificates(config.caCertificates() + ours);
    QSslConfiguration::setDefaultConfiguration(config);

    m_script = QStringLiteral(TESTS_SOURCE_DIR "/support/smtpserver.py");
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("store"))));
    m_smtpPort = ServerProcess::freePort();
    // The aiosmtpd mode gets the port, the certificate and key, the accepted user and password,
    // and the folder it stores messages in. On failure the server's output is shown.
    QVERIFY2(
        m_smtp.start(ServerProcess::python(),
                     {m_script, QStringLiteral("aiosmtpd"), QString::number(m_smtpPort),
                      m_dir.filePath(QStringLiteral("trusted.pem")), m_dir.filePath(QStringLiteral("trusted-key.pem")),
                      QString::fromUtf8(kUser), QString::fromUtf8(kPassword), m_dir.filePath(QStringLiteral("store"))},
                     m_smtpPort),
        qPrintable(m_smtp.output()));
}

TestSmtp::Outcome TestSmtp::send(int port, const QString &password, const QStringList &attachments, int timeoutMs,
                                 const QString &subject, const QString &body)
{
    Outcome out;
    // A QPointer becomes null when the Smtp deletes itself, which is how the test sees the
    // object's lifetime end.
    QPointer<Smtp> smtp = new Smtp(QString::fromUtf8(kUser), password, QStringLiteral("127.0.0.1"), port, timeoutMs);
    // The lambda captures the QPointer by value, so a status sent while the object is being torn
    // down reads null instead of a dangling pointer.
    connect(smtp.data(), &Smtp::status, this, [&out, smtp](const QString &s) {
        out.statuses << s;
        out.phaseAtStatus = smtp ? smtp->phase() : -1;
    });
    smtp->sendMessage(QStringLiteral("shop@example.test"), QStringLiteral("orders@supplier.test"), subject, body,
                      attachments);
    (void)QTest::qWaitFor([&] { return smtp.isNull(); }, timeoutMs + 10000);
    out.destroyed = smtp.isNull();
    // An object still alive after the wait is deleted here, so it cannot send statuses into a
    // later test.
    if (!out.destroyed)
        delete smtp.data();
    return out;
}

bool TestSmtp::startScript(ServerProcess &server, const QString &mode, const QString &cert, const QString &key)
{
    // Each scripted server gets its own free port. Certificate and key are given as base names and
    // resolved to <name>.pem and <name>-key.pem, and every mode logs to the same script.log.
    const int port = ServerProcess::freePort();
    return server.start(
        ServerProcess::python(),
        {m_script, QStringLiteral("script"), mode, QString::number(port), m_dir.filePath(cert + QStringLiteral(".pem")),
         m_dir.filePath(key + QStringLiteral("-key.pem")), m_dir.filePath(QStringLiteral("script.log"))},
        port);
}

QStringList TestSmtp::scriptLog() const
{
    // One entry per logged command; empty lines are skipped and a missing log gives an empty list.
    return QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("script.log"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestSmtp::storedMessage(int index) const
{
    // Tests pass the count of .eml files seen before sending as the index of the new message.
    return m_dir.filePath(QStringLiteral("store/msg%1.eml").arg(index));
}

// The text part of a message without attachments, as written after DATA: Base64 of the UTF-8
// text with CRLF line ends, in short lines, between boundaries that occur nowhere else.
void TestSmtp::messageText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");

    // Lone LF and lone CR both become CRLF, while an existing CRLF is not doubled.
    QTest::newRow("LF") << "a\nb" << QByteArray("a\r\nb");
    QTest::newRow("CRLF stays CRLF") << "a\r\nb\r\n" << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << "a\rb" << QByteArray("a\r\nb");
    QTest::newRow("lines of dots") << "a\n.\n..b\n." << QByteArray("a\r\n.\r\n..b\r\n.");
    QTest::newRow("the old fixed boundary")
        << "--frontier\nx\n--frontier--" << QByteArray("--frontier\r\nx\r\n--frontier--");
    QTest::newRow("Cyrillic as UTF-8") << "Привет" << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    // 1500 copies of one two-octet UTF-8 character make a single line of 3000 octets.
    QTest::newRow("a line of 3000 octets") << QString(1500, QChar(0x0416)) << QString(1500, QChar(0x0416)).toUtf8();
}

void TestSmtp::messageText()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    const QByteArray text =
        MailMessage::build(QStringLiteral("a@b.test"), QStringLiteral("c@d.test"), QStringLiteral("Subject"), body, {});
    // The boundary is read from the Content-Type header, as a mail program would.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("boundary=\"([^\"]+)\"\r\n")).match(QString::fromLatin1(text));
    QVERIFY(m.hasMatch());
    const QByteArray boundary = "--" + m.captured(1).toLatin1();
    QCOMPARE(text.count(boundary), 2); // the opening and the closing one, nowhere else
    // The text part must start with exactly this head, right after the opening boundary.
    const QByteArray partHead = boundary
                                + "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                                  "Content-Transfer-Encoding: base64\r\n\r\n";
    const int start = text.indexOf(partHead);
    QVERIFY(start > 0);
    QVERIFY(text.endsWith("\r\n" + boundary + "--\r\n"));
    // The encoded text ends before CRLF, the boundary, "--" and CRLF, which is the boundary's
    // length plus 6; with a 10-byte boundary, 16 bytes are cut from the end.
    const QByteArray encoded =
        text.mid(start + partHead.size(), text.size() - start - partHead.size() - boundary.size() - 6);
    for (const QByteArray &line : encoded.split('\n'))
        QVERIFY2(line.size() <= 77 && !line.startsWith('.'), line.constData()); // 76 and the CR
    // CRLFs are removed before decoding because they only split the Base64 into lines.
    QCOMPARE(QByteArray::fromBase64(QByteArray(encoded).replace("\r\n", "")), expected);
}

// Every boundary candidate that is empty or occurs in a part is passed over.
void TestSmtp::boundaryOccursInNoPart()
{
    QByteArrayList candidates{"abc", "", "xyz", "fine"};
    // The generator is asked for candidates until one is usable. "abc" occurs in the first part,
    // "" is empty and "xyz" is in the second part, so the fourth candidate, "fine", is returned.
    const QByteArray b = MailMessage::boundaryFor({"--abc\nheader", "text with xyz inside"},
                                                  [&candidates] { return candidates.takeFirst(); });
    QCOMPARE(b, QByteArray("fine"));
    // Two random boundaries must differ, or the builder could choose the same boundary every time.
    QVERIFY(MailMessage::randomBoundary() != MailMessage::randomBoundary());
}

// A text that would break a message written as plain 8-bit text: a line longer than a server
// takes (998 octets), the old fixed boundary with a forged part after it, a lone dot. The real
// server takes it whole and a mail program reads back exactly the text, in one part.
void TestSmtp::awkwardTextArrivesWhole()
{
    const QString body =
        QStringLiteral("Строка: ") + QString(3000, QChar(0x0416))
        + QStringLiteral("\n--frontier\nContent-Type: text/html\n\n<b>подделка</b>\n--frontier--\n.\nконец");
    // The count of stored messages is the index the new message will be stored under.
    const int before = QDir(m_dir.filePath(QStringLiteral("store"))).entryList({QStringLiteral("*.eml")}).size();
    ModalAnswerer answerer;
    const Outcome out = send(m_smtpPort, QString::fromUtf8(kPassword), {}, 10000, QStringLiteral("Длинное"), body);
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Message sent")});
    // A successful send shows no box.
    QVERIFY(answerer.seen().isEmpty());

    const QByteArray raw = readAll(storedMessage(before));
    QVERIFY(!raw.isEmpty());
    // No line of the stored message may exceed the 998-octet limit, though the body has a line of
    // 6000 octets.
    for (const QByteArray &line : raw.split('\n'))
        QVERIFY2(line.size() <= 998, line.left(80).constData());
    QProcess parser;
    parser.start(ServerProcess::python(), {m_script, QStringLiteral("parse"), storedMessage(before)});
    QVERIFY(parser.waitForFinished(20000));
    const QJsonObject msg = QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
    QVERIFY2(!msg.isEmpty(), parser.readAllStandardError().constData());
    QCOMPARE(msg.value(QStringLiteral("defects")).toArray().size(), 0);
    const QJsonArray parts = msg.value(QStringLiteral("parts")).toArray();
    // The forged part and the old fixed boundary must stay inside the one text part.
    QCOMPARE(parts.size(), 1);
    const QJsonObject text = parts.at(0).toObject();
    QCOMPARE(text.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    QCOMPARE(text.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    // The decoded text must equal the body as UTF-8 with CRLF line ends, lone dot line included.
    QCOMPARE(QByteArray::fromBase64(text.value(QStringLiteral("data")).toString().toLatin1()),
             MailMessage::toCrlf(body.toUtf8()));
}

void TestSmtp::sendsMessageWithAttachments()
{
    QByteArray binary;
    // 768 bytes of data hold every byte value three times.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            binary += char(b);
    const QString binPath = m_dir.filePath(QStringLiteral("data.bin"));
    const QString orderName = QStringLiteral("Заказ №15 «Ромашка».xlsx");
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("sub"))));
    const QString orderPath = m_dir.filePath(QStringLiteral("sub/") + orderName);
    static const char orderRaw[] = "PK\x03\x04 order\r\n.\r\nrest"; // lines of a lone dot: SMTP's end mark
    // The explicit size leaves out the terminating NUL of the array.
    const QByteArray orderBytes(orderRaw, sizeof orderRaw - 1);
    {
        QFile a(binPath), b(orderPath);
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write(binary) == binary.size());
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(orderBytes) == orderBytes.size());
    }
    const QString subject = QStringLiteral("Заказ № 15 от ООО «Ромашка», отгрузка до пятницы, оплата по счёту");
    const QString body = QStringLiteral("Здравствуйте!\n.\n.hidden line\r\nsecond line\rthird\n..two dots");
    // As in awkwardTextArrivesWhole, the count before sending is the index of the stored message.
    const int n = QDir(m_dir.filePath(QStringLiteral("store"))).entryList({QStringLiteral("*.eml")}).size();
    ModalAnswerer answerer; // rejects any box, so a fault fails fast

    const Outcome out = send(m_smtpPort, QString::fromUtf8(kPassword),
                             {binPath, m_dir.filePath(QStringLiteral("missing.pdf")), orderPath}, 10000, subject, body);
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Message sent")});
    // The status fires after the object has reached its done phase.
    QCOMPARE(out.phaseAtStatus, int(Smtp::PhaseDone));
    QVERIFY(out.destroyed);
    QVERIFY(answerer.seen().isEmpty());

    const QByteArray raw = readAll(storedMessage(n));
    QVERIFY(!raw.isEmpty());
    // The server's envelope file shows the sender and recipient given to MAIL FROM and RCPT TO.
    const QJsonObject envelope =
        QJsonDocument::fromJson(readAll(m_dir.filePath(QStringLiteral("store/msg%1.json").arg(n)))).object();
    QCOMPARE(envelope.value(QStringLiteral("mail_from")).toString(), QStringLiteral("shop@example.test"));
    QCOMPARE(envelope.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
             QStringLiteral("orders@supplier.test"));

    // Line ends are CRLF throughout, never doubled CRs; Base64 comes in lines of 76.
    QVERIFY(!raw.contains("\r\r"));
    // Every LF has a CR before it and every CR an LF after it.
    QCOMPARE(raw.count('\n'), raw.count("\r\n"));
    QCOMPARE(raw.count('\r'), raw.count("\r\n"));
    int fullBase64Lines = 0;
    for (const QByteArray &line : raw.split('\n')) {
        QVERIFY2(line.size() <= 998, line.constData());
        const QByteArray l = line.trimmed();
        // Lines of at least 20 Base64 characters are taken as Base64 lines, so short header or
        // boundary lines are not counted.
        if (QRegularExpression(QStringLiteral("^[A-Za-z0-9+/=]{20,}$")).match(QString::fromLatin1(l)).hasMatch()) {
            QVERIFY2(l.size() <= 76, l.constData());
            fullBase64Lines += l.size() == 76;
        }
    }
    // 768 bytes encode to 768 / 3 × 4 = 1024 characters, which is 13 full lines of 76 and one of
    // 36.
    QVERIFY(fullBase64Lines >= 10); // 768 bytes of data.bin

    // What a mail program makes of it.
    QProcess parser;
    parser.start(ServerProcess::python(), {m_script, QStringLiteral("parse"), storedMessage(n)});
    QVERIFY(parser.waitForFinished(20000));
    const QByteArray json = parser.readAllStandardOutput();
    const QJsonObject msg = QJsonDocument::fromJson(json).object();
    QVERIFY2(!msg.isEmpty(), parser.readAllStandardError().constData());
    QCOMPARE(msg.value(QStringLiteral("subject")).toString(), subject);
    QCOMPARE(msg.value(QStringLiteral("to")).toString(), QStringLiteral("orders@supplier.test"));
    QCOMPARE(msg.value(QStringLiteral("from")).toString(), QStringLiteral("shop@example.test"));
    QCOMPARE(msg.value(QStringLiteral("content_type")).toString(), QStringLiteral("multipart/mixed"));
    QCOMPARE(msg.value(QStringLiteral("defects")).toArray().size(), 0);

    const QJsonArray parts = msg.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 3); // the missing file is left out
    const auto part = [&](int i, const char *key) { return parts.at(i).toObject().value(QLatin1String(key)); };
    const auto data = [&](int i) { return QByteArray::fromBase64(part(i, "data").toString().toLatin1()); };
    QCOMPARE(part(0, "content_type").toString(), QStringLiteral("text/plain"));
    QCOMPARE(part(0, "charset").toString(), QStringLiteral("utf-8"));
    // Each line end of the body, whether LF, CRLF or lone CR, arrives as CRLF, and lines starting
    // with dots keep them.
    QCOMPARE(QString::fromUtf8(data(0)),
             QStringLiteral("Здравствуйте!\r\n.\r\n.hidden line\r\nsecond line\r\nthird\r\n..two dots"));
    QCOMPARE(part(1, "filename").toString(), QStringLiteral("data.bin"));
    QCOMPARE(data(1), binary);
    QCOMPARE(part(2, "filename").toString(), orderName);
    QCOMPARE(data(2), orderBytes);
    // No part may have defects, including the attachments.
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(part(i, "defects").toArray().size(), 0);
}

// A multi-line reply that arrives in pieces is read whole and answered once.
void TestSmtp::multiLineRepliesInPieces()
{
    ServerProcess script;
    // The split mode sends its replies in pieces.
    QVERIFY(startScript(script, QStringLiteral("split"), QStringLiteral("trusted"), QStringLiteral("trusted")));
    ModalAnswerer answerer;
    const Outcome out = send(script.port(), QStringLiteral("pw"), {});
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Message sent")});
    QVERIFY(out.destroyed);
    QVERIFY(answerer.seen().isEmpty());
    const QStringList expected{QStringLiteral("EHLO localhost"),
                               QStringLiteral("EHLO localhost"),
                               QStringLiteral("AUTH LOGIN"),
                               QString::fromLatin1(QByteArray(kUser).toBase64()),
                               QString::fromLatin1(QByteArray("pw").toBase64()),
                               QStringLiteral("MAIL FROM:<shop@example.test>"),
                               QStringLiteral("RCPT TO:<orders@supplier.test>"),
                               QStringLiteral("DATA"),
                               QStringLiteral("QUIT")};
    // The full command list must match, so a reply answered twice would show up as an extra
    // command.
    QCOMPARE(scriptLog(), expected);
}

// A receiver of status() may show a modal box (as the main window's mailSent does); the
// server's goodbye and the object's own timer firing meanwhile must not delete the object under
// the running handler.
void TestSmtp::statusReceiverRunsModalBox()
{
    // The client times out after 1500 milliseconds, shorter than the wait inside the box.
    QPointer<Smtp> smtp =
        new Smtp(QString::fromUtf8(kUser), QString::fromUtf8(kPassword), QStringLiteral("127.0.0.1"), m_smtpPort, 1500);
    ModalAnswerer answerer;
    bool aliveDuringBox = false;
    // The handler keeps the box open for 2500 milliseconds, then records whether the Smtp still
    // exists and clicks Ok.
    answerer.expect(QStringLiteral("Qt Simple SMTP client"), [&](QWidget *w) {
        QTest::qWait(2500); // longer than the object's timeout
        aliveDuringBox = !smtp.isNull();
        qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
    });
    int statuses = 0;
    connect(smtp.data(), &Smtp::status, this, [&statuses](const QString &s) {
        ++statuses;
        // The box is shown from inside the status handler, so the Smtp's signal emission is still
        // running while the box waits.
        Messages::warning(nullptr, QStringLiteral("Qt Simple SMTP client"), s);
    });
    smtp->sendMessage(QStringLiteral("shop@example.test"), QStringLiteral("orders@supplier.test"),
                      QStringLiteral("Test"), QStringLiteral("Hello"), {});
    // Once the handler returns, the object must still delete itself.
    QTRY_VERIFY_WITH_TIMEOUT(smtp.isNull(), 20000);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Message sent"));
    QVERIFY(aliveDuringBox);
    // One status only, even though the server's goodbye and the timeout both happen while the box
    // is open.
    QCOMPARE(statuses, 1);
}

void TestSmtp::refusedPassword()
{
    const int stored = QDir(m_dir.filePath(QStringLiteral("store"))).entryList({QStringLiteral("*.eml")}).size();
    ModalAnswerer answerer;
    // The wrong password is expected to show one box, which is closed with Ok.
    answerer.expectBox(QStringLiteral("Qt Simple SMTP client"), QMessageBox::Ok);
    const Outcome out = send(m_smtpPort, QStringLiteral("wrong"), {});
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Failed to send message")});
    QCOMPARE(out.phaseAtStatus, int(Smtp::PhaseDone));
    QVERIFY(out.destroyed);
    QCOMPARE(answerer.seen().size(), 1);
    // The box text starts with the server's reply, here code 535.
    QVERIFY2(answerer.seen().first().text.startsWith(QStringLiteral("Unexpected reply from SMTP server:\n\n535")),
             qPrintable(answerer.seen().first().text));
    // No message reaches the store when authentication is refused.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("store"))).entryList({QStringLiteral("*.eml")}).size(), stored);
}

// Every way the connection can go wrong ends with one failure status and no box.
void TestSmtp::transportFailures_data()
{
    QTest::addColumn<QString>("mode"); // "" for a closed port
    QTest::addColumn<QString>("cert");

    // A free port with no server started stands for a closed port.
    QTest::newRow("closed port") << QString() << QString();
    QTest::newRow("untrusted certificate") << "split"
                                           << "untrusted";
    QTest::newRow("server never answers") << "silent"
                                          << "trusted";
    QTest::newRow("connection dropped after EHLO") << "drop"
                                                   << "trusted";
    QTest::newRow("server without TLS") << "plain"
                                        << "trusted";
}

void TestSmtp::transportFailures()
{
    QFETCH(QString, mode);
    QFETCH(QString, cert);
    // The log is removed before each row, so scriptLog shows only this row's commands.
    QFile::remove(m_dir.filePath(QStringLiteral("script.log")));
    ServerProcess script;
    int port = ServerProcess::freePort();
    if (!mode.isEmpty()) {
        QVERIFY(startScript(script, mode, cert, cert));
        port = script.port();
    }
    ModalAnswerer answerer;
    QElapsedTimer clock;
    clock.start();
    // A client timeout of 2000 milliseconds keeps the silent-server row short.
    const Outcome out = send(port, QStringLiteral("pw"), {}, 2000);
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Failed to send message")});
    QVERIFY(out.destroyed);
    // Transport failures end with the status only and show no box.
    QVERIFY(answerer.seen().isEmpty());
    // No credentials ever reach a server the connection is not sound with.
    for (const QString &line : scriptLog())
        QVERIFY2(!line.startsWith(QStringLiteral("AUTH")), qPrintable(line));
}

// An attachment that exists but cannot be read stops the sending before any connection.
void TestSmtp::unreadableAttachment()
{
    ServerProcess script;
    QVERIFY(startScript(script, QStringLiteral("split"), QStringLiteral("trusted"), QStringLiteral("trusted")));
    ModalAnswerer answerer;
    answerer.expectBox(QStringLiteral("Qt Simple SMTP client"), QMessageBox::Ok);
    // The path exists but cannot be read as a file.
    const Outcome out = send(script.port(), QStringLiteral("pw"), {m_dir.path()}); // a folder
    QCOMPARE(answerer.seen().size(), 1);
    // The box text has nothing after the two line breaks.
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Couldn't open the file\n\n"));
    QCOMPARE(out.statuses, QStringList{QStringLiteral("Failed to send message")});
    QVERIFY(out.destroyed);
    // The empty log shows the client did not connect before stopping.
    QVERIFY(scriptLog().isEmpty());
}

QTEST_MAIN(TestSmtp)
#include "tst_smtp.moc"
