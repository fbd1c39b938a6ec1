/*
 * A loopback HTTP stub that answers requests for paths registered with serve at once and keeps
 * every other request waiting until release. onConnection wires each socket to onData, which
 * buffers bytes up to the blank line ending the headers, records the decoded path and then answers
 * or queues the socket with its path in m_held. release answers and drops queued requests for one
 * path, or for all with an empty path; held counts those still connected.
 */
#include "heldhttpserver.h"

#include <QUrl>

HeldHttpServer::HeldHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HeldHttpServer::onConnection);
}

bool HeldHttpServer::listen()
{
    // Port 0 lets the system choose a free port, which hostPort then reports.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HeldHttpServer::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

void HeldHttpServer::serve(const QString &path, const QByteArray &body, int status)
{
    m_served.insert(path, {body, status});
}

void HeldHttpServer::release(const QString &path, const QByteArray &body, int status)
{
    // Walked backwards so removeAt does not skip the entry after each one removed.
    for (int i = m_held.size() - 1; i >= 0; --i) {
        if (!path.isEmpty() && m_held[i].second != path)
            continue;
        // An entry whose socket pointer is null is dropped without an answer.
        if (m_held[i].first)
            answer(m_held[i].first, body, status);
        m_held.removeAt(i);
    }
}

int HeldHttpServer::held() const
{
    int n = 0;
    for (const auto &h : m_held)
        if (h.first && h.first->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void HeldHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Buffers are keyed by socket pointer, so the entry is erased when the socket is destroyed
        // and a later socket at the same address starts empty.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void HeldHttpServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // Only the request line is used; the rest of the headers and any body are discarded with the
    // buffer.
    buffer.clear();
    const QString path = requestLine.size() > 1 ? QUrl::fromPercentEncoding(requestLine[1]) : QString();
    m_requests << path;
    const auto it = m_served.constFind(path);
    if (it != m_served.constEnd())
        answer(socket, it->body, it->status);
    else
        m_held.append({socket, path});
    // Told from the event loop, not from inside the socket's signal: a test acting on it may
    // run nested loops in which this socket goes away.
    QMetaObject::invokeMethod(
        this, [this, path] { emit requested(path); }, Qt::QueuedConnection);
}

void HeldHttpServer::answer(QTcpSocket *socket, const QByteArray &body, int status)
{
    // Any status other than 200 gets the reason "Error"; Content-Type is always image/jpeg, and
    // "Connection: close" with disconnectFromHost ends each connection after one answer.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
                      + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}
