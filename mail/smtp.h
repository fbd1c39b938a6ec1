#pragma once
#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSslSocket;

// Library API: nothing in the client sends mail yet; MainWindow::mailSent takes the status it
// reports. Tested against a real SMTPS server (tests/tst_smtp.cpp).
//
// Sends one e-mail message with file attachments to an SMTP server over an encrypted (SMTPS)
// connection with LOGIN authentication, and reports the outcome once through status():
// "Message sent" or "Failed to send message". The object has no parent and deletes itself
// (deferred) when the exchange is over.
class Smtp : public QObject
{
    Q_OBJECT
public:
    enum SmtpPhase {
        PhaseUnused = 0,
        PhaseEhloPlain,
        PhaseEhloSecure,
        PhaseAuthLogin,
        PhaseUserSent,
        PhaseMailFrom,
        PhasePassSent,
        PhaseRcptTo,
        PhaseConnecting,
        PhaseDataSent,
        PhaseBodySent,
        PhaseDone
    };
    Q_ENUM(SmtpPhase)

    Smtp(const QString &userName, const QString &password, const QString &serverHost, int serverPort = 465,
         int timeoutMs = 30000);
    ~Smtp() override;

    // Builds the message and opens the connection; the exchange runs on the socket's signals.
    // A missing attachment file is left out; one that cannot be read stops the sending.
    void sendMessage(const QString &sender, const QString &recipient, const QString &subject, const QString &body,
                     QStringList attachments);

    int phase() const { return m_phase; }
    // The message text as written after DATA (CRLF line ends, dot-stuffed).
    QByteArray message() const { return messageText; }

signals:
    void status(const QString &);

private slots:
    void stateChanged(QAbstractSocket::SocketState socketState);
    void errorReceived(QAbstractSocket::SocketError socketError);
    void disconnected();
    void connected();
    void readyRead();

private:
    friend class SmtpBusy;
    void handleReply(const QString &code);
    void sendCommand(const QByteArray &command);
    void unexpectedReply();
    void fail(const QString &why);
    void silence();
    void requestDelete();

    int timeoutMs;
    QByteArray messageText;
    QSslSocket *sslSocket;
    QString sender;
    QString recipient;
    QString replyText;
    QString userName;
    QString password;
    QString serverHost;
    int serverPort;
    int m_phase = PhaseUnused;

    QTimer m_watchdog;             // no reply for timeoutMs ends the exchange
    bool m_started = false;        // sendMessage has run: one message per object
    bool m_reported = false;       // status() has been or is about to be emitted
    bool m_failurePending = false; // the failure status is queued
    bool m_deleteRequested = false;
    int m_busy = 0; // depth of our own handlers (they may run nested event loops)
};
