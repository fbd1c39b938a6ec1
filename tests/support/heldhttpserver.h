#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// An HTTP server inside the test process, on loopback. Paths given to serve() are answered at
// once; every other request is held (no answer) until release() or the client gives up, so a
// test can act while a transfer of the client is still waiting.
class HeldHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HeldHttpServer(QObject *parent = nullptr);
    bool listen();
    QString hostPort() const;

    // Answer requests for this path (e.g. "/images/virtuemart/product/A_0.jpg") at once.
    void serve(const QString &path, const QByteArray &body, int status = 200);
    // Answer every held request for path (all held ones when empty) now.
    void release(const QString &path, const QByteArray &body, int status = 200);

    QStringList requests() const { return m_requests; } // decoded paths in arrival order
    int held() const;

signals:
    void requested(const QString &path);

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    static void answer(QTcpSocket *socket, const QByteArray &body, int status);

    struct Answer
    {
        QByteArray body;
        int status;
    };
    QTcpServer m_server;
    QHash<QString, Answer> m_served;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, QString>> m_held;
    QStringList m_requests;
};
