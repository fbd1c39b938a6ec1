#pragma once
#include <QNetworkReply>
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
// that makes no progress for the stall timeout is aborted here.
//
// The upload owns its manager, its reply and its file; delete it (deleteLater) once finished
// has been handled.
class FtpUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultStallTimeoutMs = 60000;
    // Once the whole file is handed to the network, a slow server may still be reading it out of
    // the buffers between us (megabytes on a fast link), and no progress shows meanwhile. It is
    // given the stall timeout plus the time to read what may be buffered at this modest rate.
    static constexpr qint64 drainBytesPerSecond = 32 * 1024;
    static constexpr qint64 mostBufferedBytes = 16 * 1024 * 1024;

    struct Result
    {
        bool ok = false;      // the server took the whole file
        bool stalled = false; // aborted after the stall timeout
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;    // for the debug output: scrubbed of account data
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
    QTimer m_stall;
    int m_stallMs;
    qint64 m_lastSent = -1;
    bool m_stalled = false;
    bool m_done = false;
    Result m_result;
};
