/*
 * Starts a server program and waits until it accepts TCP connections on loopback. HttpServer and
 * OddHttpServer build the python3 command line for it, on a port that freePort() picks.
 */
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::freePort()
{
    // Port 0 lets the system choose a free port. The listening socket closes when s leaves scope,
    // so the port is free but not reserved.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool ServerProcess::portOpen(int port)
{
    QTcpSocket sock;
    sock.connectToHost(QHostAddress::LocalHost, quint16(port));
    // A connection accepted within 200 ms counts as open; the socket is then dropped at once.
    const bool ok = sock.waitForConnected(200);
    sock.abort();
    return ok;
}

bool ServerProcess::start(const QString &program, const QStringList &args, int port, int timeoutMs)
{
    // Stops any earlier process first, so calling start again replaces the server.
    stop();
    m_port = port;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, args);
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms, and fails at once if the process has exited instead of waiting for the
    // whole timeout.
    while (t.elapsed() < timeoutMs) {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        if (portOpen(port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void ServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString ServerProcess::output() const
{
    // readAll consumes the buffer, so each call returns only what arrived since the last one.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}

bool HttpServer::start(const QString &dir, int port)
{
    // Port 0 means one is picked with freePort().
    if (port == 0)
        port = freePort();
    return ServerProcess::start(python(),
                                {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                                 dir},
                                port);
}

bool OddHttpServer::start(const QString &file, int status, int pieces, double delaySeconds)
{
    const int port = freePort();
    return ServerProcess::start(python(),
                                {QStringLiteral(TESTS_SOURCE_DIR "/support/odd_http.py"), QString::number(port), file,
                                 QStringLiteral("--status"), QString::number(status), QStringLiteral("--pieces"),
                                 QString::number(pieces), QStringLiteral("--delay"), QString::number(delaySeconds)},
                                port);
}
