#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private MariaDB server for a test: a fresh data folder, mariadbd on 127.0.0.1:port, the
// root account with a password for TCP clients. Stopped (and its data removed) with the object.
class MariaDbServer
{
public:
    MariaDbServer() = default;
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer &) = delete;
    MariaDbServer &operator=(const MariaDbServer &) = delete;

    bool start(int port, const QString &rootPassword, QString *why = nullptr);
    // Runs SQL as root through the server's socket.
    bool exec(const QString &sql, QString *why = nullptr);
    void stop();
    bool isRunning() const { return m_server.state() != QProcess::NotRunning; }

private:
    bool run(const QString &program, const QStringList &args, QString *output, int timeoutMs = 60000);
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_password;
};
