/*
 * Runs a throwaway MariaDB server for one test. start() builds a fresh data folder inside the
 * object's temporary directory with mariadb-install-db, then launches mariadbd bound to loopback,
 * with its socket, pid file and error log in that same directory. It polls until the server
 * answers, then gives root a password for socket and TCP logins. The readiness check and exec()
 * both reach the server as root over the Unix socket through run(), a blocking helper that runs
 * one client program to its end. stop(), which the destructor also calls, ends mariadbd.
 */
#include "mariadbserver.h"

#include "serverprocess.h"

#include <QElapsedTimer>
#include <QThread>

MariaDbServer::~MariaDbServer()
{
    stop();
}

// Waits up to five seconds for the program to start and timeoutMs for it to end, and kills it on
// timeout; stdout and stderr arrive merged in output when it is given. True only for a normal exit
// with code 0.
bool MariaDbServer::run(const QString &program, const QStringList &args, QString *output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool finished = p.waitForStarted(5000) && p.waitForFinished(timeoutMs);
    if (!finished)
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool MariaDbServer::start(int port, const QString &rootPassword, QString *why)
{
    QString dummy;
    // reason refers either to the caller's string or to a local one, so every failure path below
    // can assign it without a null check.
    QString &reason = why ? *why : dummy;
    if (!m_dir.isValid()) {
        reason = QStringLiteral("no temporary folder");
        return false;
    }
    // A port already in use is refused before anything is installed, because mariadbd could not
    // bind it and the port check in the readiness loop would be answered by the other server.
    if (ServerProcess::portOpen(port)) {
        reason = QStringLiteral("port %1 is taken by another server").arg(port);
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString out;
    // Normal root authentication lets the ALTER USER below give root a password; the install may
    // take up to two minutes.
    if (!run(QStringLiteral("mariadb-install-db"),
             {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
              QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")},
             &out, 120000)) {
        reason = QStringLiteral("mariadb-install-db failed: ") + out;
        return false;
    }
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("mariadbd"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
                    QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--port=%1").arg(port),
                    QStringLiteral("--socket=") + m_dir.filePath(QStringLiteral("mysqld.sock")),
                    QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mysqld.pid")),
                    QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("mysqld.err")),
                    QStringLiteral("--skip-name-resolve")});
    if (!m_server.waitForStarted(5000)) {
        reason = QStringLiteral("mariadbd does not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    bool up = false;
    // Polls every 100 ms for at most 60 s and gives up early once mariadbd has exited. Ready means
    // both a successful ping over the socket and an open TCP port.
    while (!up && clock.elapsed() < 60000 && isRunning()) {
        up = run(QStringLiteral("mariadb-admin"),
                 {QStringLiteral("--no-defaults"),
                  QStringLiteral("--socket=") + m_dir.filePath(QStringLiteral("mysqld.sock")), QStringLiteral("-uroot"),
                  QStringLiteral("ping")},
                 nullptr, 5000)
             && ServerProcess::portOpen(port);
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        // On failure, the last 2000 bytes of the server's error log become the reason, and the
        // server is stopped.
        QFile err(m_dir.filePath(QStringLiteral("mysqld.err")));
        err.open(QIODevice::ReadOnly);
        reason = QStringLiteral("mariadbd is not ready: ") + QString::fromLocal8Bit(err.readAll().right(2000));
        stop();
        return false;
    }
    // Single quotes are doubled so the password fits inside an SQL string literal, e.g. it's
    // becomes it''s.
    const QString pw = QString(rootPassword).replace(QLatin1Char('\''), QStringLiteral("''"));
    if (!exec(QStringLiteral("ALTER USER 'root'@'localhost' IDENTIFIED BY '%1';"
                             "CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '%1';"
                             "GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;")
                  .arg(pw),
              &reason)) {
        stop();
        return false;
    }
    // Stored only after success; from now on exec() adds --password.
    m_password = rootPassword;
    return true;
}

bool MariaDbServer::exec(const QString &sql, QString *why)
{
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--socket=") + m_dir.filePath(QStringLiteral("mysqld.sock")),
                     QStringLiteral("-uroot"), QStringLiteral("--default-character-set=utf8mb4")};
    // A password is passed only once start() has stored one. -e runs the statements and exits; on
    // failure the client's output becomes the reason.
    if (!m_password.isEmpty())
        args << QStringLiteral("--password=") + m_password;
    args << QStringLiteral("-e") << sql;
    QString out;
    const bool ok = run(QStringLiteral("mariadb"), args, &out);
    if (!ok && why)
        *why = out;
    return ok;
}

void MariaDbServer::stop()
{
    // Does nothing when the server is not running, so an explicit stop followed by the destructor
    // is harmless. Otherwise it asks the server to terminate, waits up to 20 s, then kills it.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(20000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}
