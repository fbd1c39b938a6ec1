/*
 * Sends one e-mail over SMTP with TLS, as a state machine driven by socket signals. sendMessage
 * reads the attachments, builds the text with MailMessage::build and connects with implicit TLS.
 * Each complete server reply then reaches handleReply, which checks the code expected in the
 * current phase, sends the next command and advances: EHLO, a client handshake only if the link is
 * not yet encrypted, EHLO again, AUTH LOGIN, MAIL FROM, RCPT TO, DATA, QUIT. A single-shot
 * watchdog restarted on each command and arrival turns silence into failure. The outcome reaches
 * status() once, guarded by m_reported, after which the object deletes itself, deferred by
 * SmtpBusy while any handler runs.
 */
#include "mail/smtp.h"
#include "data/logging.h"

#include "data/endpoints.h"
#include "widgets/messages.h"
#include "mail/mailmessage.h"

#include <QFile>
#include <QFileInfo>
#include <QSslSocket>

namespace {
const char kBoxTitle[] = "Qt Simple SMTP client";
}

// Marks one of the object's own handlers as running. A message box or a receiver of status()
// may run a nested event loop inside it; the object must not be deleted under it then, and
// socket data arriving meanwhile is read by the running handler when the loop returns.
class SmtpBusy
{
public:
    explicit SmtpBusy(Smtp *smtp) : m_smtp(smtp) { ++m_smtp->m_busy; }
    ~SmtpBusy()
    {
        // The count nests, so only the outermost handler performs a deletion requested meanwhile,
        // through deleteLater because member code is still on the stack.
        if (--m_smtp->m_busy == 0 && m_smtp->m_deleteRequested)
            m_smtp->deleteLater();
    }
    SmtpBusy(const SmtpBusy &) = delete;
    SmtpBusy &operator=(const SmtpBusy &) = delete;

private:
    Smtp *m_smtp;
};

Smtp::Smtp(const QString &userName, const QString &password, const QString &serverHost, int serverPort, int timeoutMs)
    : timeoutMs(timeoutMs),
      sslSocket(new QSslSocket(this)),
      userName(userName),
      password(password),
      serverHost(serverHost),
      serverPort(serverPort)
{
    connect(sslSocket, &QIODevice::readyRead, this, &Smtp::readyRead);
    connect(sslSocket, &QAbstractSocket::connected, this, &Smtp::connected);
    connect(sslSocket, &QAbstractSocket::errorOccurred, this, &Smtp::errorReceived);
    connect(sslSocket, &QAbstractSocket::stateChanged, this, &Smtp::stateChanged);
    connect(sslSocket, &QAbstractSocket::disconnected, this, &Smtp::disconnected);

    m_watchdog.setSingleShot(true);
    // qMax keeps the interval positive when the timeout is zero or negative.
    m_watchdog.setInterval(qMax(1, timeoutMs));
    connect(&m_watchdog, &QTimer::timeout, this, &Smtp::silence);
}

Smtp::~Smtp()
{
    // Closing the socket emits signals; none may reach an object being destroyed.
    QObject::disconnect(sslSocket, nullptr, this, nullptr);
    delete sslSocket;
}

void Smtp::sendMessage(const QString &sender, const QString &recipient, const QString &subject, const QString &body,
                       QStringList attachments)
{
    // A second call is only logged: it emits no status and leaves the running send alone.
    if (m_started) {
        qCDebug(lcSmtp) << "Smtp: an object sends one message only";
        return;
    }
    m_started = true;
    // The guard keeps the object alive across the warning box's nested event loop and any failure
    // raised below.
    SmtpBusy busy(this);

    QList<MailMessage::Attachment> files;
    if (!attachments.isEmpty()) {
        qCDebug(lcSmtp) << "Files to be sent: " << attachments.size();
        for (const QString &path : qAsConst(attachments)) {
            // A missing file is skipped silently; only a file that exists but cannot be opened
            // fails the whole send.
            if (!QFile::exists(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                qCDebug(lcSmtp) << "Couldn't open the file";
                Messages::warning(nullptr, QString::fromLatin1(kBoxTitle),
                                  QStringLiteral("Couldn't open the file\n\n"));
                fail(QStringLiteral("attachment cannot be read"));
                return;
            }
            // Only the base name is announced, never the directory.
            files.append({QFileInfo(path).fileName(), file.readAll()});
        }
    } else {
        qCDebug(lcSmtp) << "No attachments found";
    }

    messageText = MailMessage::build(sender, recipient, subject, body, files);
    this->sender = sender;
    this->recipient = recipient;
    m_phase = PhaseConnecting;

    // Addresses go into commands and headers: a line break in them would smuggle in more.
    const auto hasBreak = [](const QString &s) {
        return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
    };
    if (hasBreak(sender) || hasBreak(recipient)) {
        fail(QStringLiteral("line break in an address"));
        return;
    }
    // The port must fit quint16 before the cast below.
    if (serverPort <= 0 || serverPort > 65535) {
        fail(QStringLiteral("invalid port %1").arg(serverPort));
        return;
    }

    // The watchdog covers the connection and TLS handshake until the server's first reply.
    m_watchdog.start();
    sslSocket->connectToHostEncrypted(serverHost, quint16(serverPort), QIODevice::ReadWrite,
                                      QAbstractSocket::AnyIPProtocol);
}

void Smtp::stateChanged(QAbstractSocket::SocketState socketState)
{
    qCDebug(lcSmtp) << "stateChanged " << socketState;
}

void Smtp::errorReceived(QAbstractSocket::SocketError socketError)
{
    SmtpBusy busy(this);
    qCDebug(lcSmtp) << "error " << socketError;
    // After the outcome has been reported a socket error only ends the object; before that it
    // becomes the failure, with secrets scrubbed from the text.
    if (m_reported)
        requestDelete(); // the connection is gone after the outcome: nothing more to wait for
    else
        fail(Endpoints::scrubSecrets(sslSocket->errorString()));
}

void Smtp::disconnected()
{
    SmtpBusy busy(this);
    qCDebug(lcSmtp) << "disconnected";
    qCDebug(lcSmtp) << "error " << Endpoints::scrubSecrets(sslSocket->errorString());
    if (m_reported)
        requestDelete();
    else
        fail(QStringLiteral("connection closed by the server"));
}

void Smtp::connected()
{
    qCDebug(lcSmtp) << "Connected ";
}

void Smtp::readyRead()
{
    if (m_busy > 0)
        return; // the handler that runs below us reads it when its nested loop returns
    SmtpBusy busy(this);
    qCDebug(lcSmtp) << "readyRead";
    // Once deletion is requested nothing restarts the watchdog, which requestDelete has stopped.
    if (!m_deleteRequested)
        m_watchdog.start();

    // Only complete lines are taken; a partial line stays buffered for the next readyRead, and
    // reading stops as soon as deletion is requested.
    while (!m_deleteRequested && sslSocket->canReadLine()) {
        const QString line = QString::fromUtf8(sslSocket->readLine());
        replyText += line;
        QString bare = line;
        while (bare.endsWith(QLatin1Char('\n')) || bare.endsWith(QLatin1Char('\r')))
            bare.chop(1);
        // "250-..." continues a multi-line reply; any other line ends the reply.
        if (bare.size() >= 4 && bare.at(3) == QLatin1Char('-'))
            continue;
        // For "250-SIZE 1000" followed by "250 OK", only the second line ends the reply and gives
        // code "250"; a line under three characters yields a code no phase expects.
        const QString code = bare.left(3);
        qCDebug(lcSmtp) << "Server response code:" << code;
        qCDebug(lcSmtp) << "Server response: " << replyText;
        handleReply(code);
    }
}

void Smtp::handleReply(const QString &code)
{
    const auto is = [&code](const char *expected) { return code == QLatin1String(expected); };

    switch (m_phase) {
    // A reply in this phase, normally the answer to QUIT, ends the object.
    case PhaseDone:
        requestDelete();
        return;
    case PhaseConnecting:
        if (!is("220"))
            return unexpectedReply();
        sendCommand("EHLO localhost");
        m_phase = PhaseEhloPlain;
        break;
    case PhaseEhloPlain:
        if (!is("250"))
            return unexpectedReply();
        // Implicit TLS has encrypted the connection already; a second handshake request
        // would fail on it although the connection is sound.
        if (!sslSocket->isEncrypted()) {
            sslSocket->startClientEncryption();
            // This blocks inside readyRead for up to timeoutMs; its outcome is judged by
            // isEncrypted below, not by the return value.
            if (!sslSocket->waitForEncrypted(timeoutMs))
                qCDebug(lcSmtp) << Endpoints::scrubSecrets(sslSocket->errorString());
        }
        if (!sslSocket->isEncrypted())
            return fail(QStringLiteral("the connection is not encrypted"));
        sendCommand("EHLO localhost");
        m_phase = PhaseEhloSecure;
        break;
    case PhaseEhloSecure:
        if (!is("250"))
            return unexpectedReply();
        qCDebug(lcSmtp) << "Auth";
        sendCommand("AUTH LOGIN");
        m_phase = PhaseAuthLogin;
        break;
    case PhaseAuthLogin:
        if (!is("334"))
            return unexpectedReply();
        // Checked again before each credential, so neither user name nor password is sent over an
        // unencrypted link.
        if (!sslSocket->isEncrypted())
            return fail(QStringLiteral("the connection is not encrypted"));
        qCDebug(lcSmtp) << "Username";
        sendCommand(userName.toUtf8().toBase64());
        m_phase = PhaseUserSent;
        break;
    case PhaseUserSent:
        if (!is("334"))
            return unexpectedReply();
        if (!sslSocket->isEncrypted())
            return fail(QStringLiteral("the connection is not encrypted"));
        qCDebug(lcSmtp) << "Pass";
        sendCommand(password.toUtf8().toBase64());
        m_phase = PhasePassSent;
        break;
    case PhasePassSent:
        if (!is("235"))
            return unexpectedReply();
        qCDebug(lcSmtp) << "MAIL FROM:<" << sender << ">";
        sendCommand("MAIL FROM:<" + sender.toUtf8() + '>');
        m_phase = PhaseMailFrom;
        break;
    case PhaseMailFrom:
        if (!is("250"))
            return unexpectedReply();
        sendCommand("RCPT TO:<" + recipient.toUtf8() + '>');
        m_phase = PhaseRcptTo;
        break;
    case PhaseRcptTo:
        if (!is("250"))
            return unexpectedReply();
        sendCommand("DATA");
        m_phase = PhaseDataSent;
        break;
    case PhaseDataSent:
        if (!is("354"))
            return unexpectedReply();
        // The message text ends with a line break: the terminating "." follows on a line of its own.
        sslSocket->write(messageText);
        // sendCommand appends CRLF, giving the end marker "\r\n.\r\n".
        sendCommand("\r\n.");
        m_phase = PhaseBodySent;
        break;
    case PhaseBodySent:
        if (!is("250"))
            return unexpectedReply();
        sendCommand("QUIT");
        m_phase = PhaseDone;
        // Success is reported before QUIT is answered; that answer arrives in PhaseDone and
        // deletes the object.
        m_reported = true;
        emit status(tr("Message sent"));
        break;
    default:
        return unexpectedReply();
    }
    // Only a handled reply clears the text here; unexpectedReply clears it itself.
    replyText.clear();
}

void Smtp::sendCommand(const QByteArray &command)
{
    sslSocket->write(command + "\r\n");
    sslSocket->flush();
    // Each command gives the server a fresh timeoutMs to answer.
    m_watchdog.start();
}

void Smtp::unexpectedReply()
{
    const QString reply = replyText;
    replyText.clear();
    // Phase and outcome are settled and the watchdog stopped before the box opens, so a box left
    // open is not turned into a timeout.
    m_phase = PhaseDone;
    m_reported = true;
    m_watchdog.stop();
    Messages::warning(nullptr, QString::fromLatin1(kBoxTitle),
                      QStringLiteral("Unexpected reply from SMTP server:\n\n") + reply);
    emit status(tr("Failed to send message"));
    // Take leave politely; the answer to QUIT (or the server's silence) ends the object.
    if (sslSocket->state() == QAbstractSocket::ConnectedState)
        sendCommand("QUIT");
    else
        requestDelete();
}

void Smtp::fail(const QString &why)
{
    m_watchdog.stop();
    if (m_reported) {
        requestDelete();
        return;
    }
    m_reported = true;
    m_phase = PhaseDone;
    // The pending flag makes requestDelete wait until the queued report has been emitted.
    m_failurePending = true;
    qCDebug(lcSmtp) << "Smtp: sending failed:" << why;
    // Reported from the event loop, never from inside sendMessage or a socket signal.
    QTimer::singleShot(0, this, [this] {
        SmtpBusy busy(this);
        m_failurePending = false;
        // Signals emitted by the abort find m_reported set and only request deletion, which the
        // guard defers until this lambda ends.
        sslSocket->abort();
        emit status(tr("Failed to send message"));
        requestDelete();
    });
}

void Smtp::silence()
{
    SmtpBusy busy(this);
    // After the outcome, silence, such as no answer to QUIT, only ends the object.
    if (m_reported) {
        requestDelete();
        return;
    }
    qCDebug(lcSmtp) << "Smtp: no reply from the server within" << timeoutMs << "ms";
    fail(QStringLiteral("timeout"));
}

void Smtp::requestDelete()
{
    if (m_deleteRequested || m_failurePending)
        return; // a pending failure report deletes the object after it is out
    m_deleteRequested = true;
    m_watchdog.stop();
    // While a handler runs, SmtpBusy's destructor issues the deleteLater instead.
    if (m_busy == 0)
        deleteLater();
}
