#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

// A real server started by a test as a process of its own on loopback, stopped with the test.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts program with args and waits until 127.0.0.1:port accepts connections.
    bool start(const QString &program, const QStringList &args, int port, int timeoutMs = 15000);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int port() const { return m_port; }
    QString output() const; // what the server wrote, for diagnostics

    static int freePort();
    static bool portOpen(int port);
    static QString python() { return QStringLiteral("/usr/bin/python3"); }

private:
    QProcess m_process;
    int m_port = 0;
};

// Python's http.server serving a folder: catalogue, mirror and pictures.
class HttpServer : public ServerProcess
{
public:
    bool start(const QString &dir, int port = 0);
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
};

// tests/support/odd_http.py: every GET answered with one file's bytes under a chosen status,
// optionally in pieces with a pause between them (a slow but steady server).
class OddHttpServer : public ServerProcess
{
public:
    bool start(const QString &file, int status = 200, int pieces = 1, double delaySeconds = 0);
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
};
