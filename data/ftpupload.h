#pragma once
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QFile;
class QNetworkAccessManager;

// One FTP upload (PUT) of a local file, running while the event loop runs.
//
// Each upload has a network access manager of its own: a shared manager caches its FTP
// connection regardless of the account and may skip the login or hang on a connection the
// server has closed. FTP transfers have no transfer timeout of their own either, so an upload
// that makes no progress for the stall timeout is aborted here; the timer restarts on every
// progress, and once the whole file is handed over it also allows for the server still reading
// what is on its way (at the pace seen so far, and at least at a very slow link's).
//
// The upload owns its manager, its reply and its file; delete it (deleteLater) once finished
// has been handled.
class FtpUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultStallTimeoutMs = 60000;

    struct Result
    {
        bool ok = false;      // the server took the whole file
        bool stalled = false; // aborted after the stall timeout
        // The server took the transfer but could not store the file (its disk is full or it
        // refused to write), as opposed to a folder it does not have.
        bool serverCouldNotStore = false;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText; // for the debug output: scrubbed of account data
    };

    // `url` carries the account (set the password with QUrl::DecodedMode).
    FtpUpload(const QString &localPath, const QUrl &url, int stallTimeoutMs = defaultStallTimeoutMs,
              QObject *parent = nullptr);
    ~FtpUpload() override;

    // Opens the file and starts the transfer. False with a Russian reason when the file cannot
    // be read; nothing is sent then.
    bool start(QString *why = nullptr);

    bool isDone() const { return m_done; }
    const Result &result() const { return m_result; }
    QString localPath() const { return m_path; }
    QNetworkReply *reply() const { return m_reply; }

    // The upload a reply belongs to; null for any other reply.
    static FtpUpload *of(QNetworkReply *reply);

public slots:
    void abort();

signals:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // Emitted once, success or not; result() tells which.
    void finished(QNetworkReply *reply);

private:
    void onProgress(qint64 sent, qint64 total);
    void onFinished(QNetworkReply *reply);
    void onStalled();

    QString m_path;
    QUrl m_url;
    QFile *m_file = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    // At most this much of an upload is taken to be still on its way to the server once every
    // byte has been handed over (socket buffers on both ends), and no upload waits longer than
    // kMaxWaitMs for the server after that.
    static constexpr qint64 kMaxInFlight = 16 * 1024 * 1024;
    static constexpr qint64 kMaxWaitMs = 30 * 60 * 1000;
    static constexpr qint64 kSlowestServer = 8 * 1024; // bytes per second still waited for

    int m_stallTimeoutMs;
    QElapsedTimer m_clock; // since the transfer started
    QTimer m_stall;
    qint64 m_lastSent = -1;
    bool m_stalled = false;
    bool m_done = false;
    Result m_result;
};
