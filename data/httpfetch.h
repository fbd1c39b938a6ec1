#pragma once
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// One HTTP GET whose body is written into a file as it arrives. start() returns at once; the
// transfer runs on the caller's event loop and finished() tells its end, exactly once, with the
// outcome in result(). Nothing waits for it: the windows keep painting and handling input.
// A transfer that receives nothing for stallTimeoutMs is aborted; a slow one that keeps arriving
// goes on. The reply's read buffer is bounded, so a large body never sits in memory as a whole.
// A conditional fetch (ifModifiedSince / ifNoneMatch) may end with 304 Not Modified: then
// notModified is set and the target holds nothing.
// Destroying a running fetch aborts it without a finished() signal.
class HttpFetch : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool ok = false;          // no transport error, HTTP status 200 and the body written whole
        bool notModified = false; // a conditional fetch answered 304: the held copy is current
        bool aborted = false;     // abort() was called
        bool stalled = false;     // nothing arrived for the stall timeout
        bool writeFailed = false; // the target file could not be opened or written
        int httpStatus = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText; // scrubbed of account data; for the debug output and messages
        qint64 bytes = 0;
        QByteArray lastModified; // the server's Last-Modified and ETag headers, as sent
        QByteArray etag;
    };

    // Most of the body kept in memory at once.
    static constexpr qint64 readBufferBytes = 1 << 20;

    HttpFetch(const QUrl &url, const QString &filePath, int stallTimeoutMs, QObject *parent = nullptr);
    ~HttpFetch() override;

    // Asks only for a body newer than the copy these validators describe (empty: not asked).
    void setConditions(const QByteArray &lastModified, const QByteArray &etag);

    // Starts the transfer. A target that cannot be opened ends it on the next turn of the event
    // loop (writeFailed), so finished() always comes after start() has returned.
    void start();
    bool isRunning() const { return m_running; }
    const Result &result() const { return m_result; }
    QUrl url() const { return m_url; }

public slots:
    // Ends a running transfer; finished() follows at once with aborted set.
    void abort();

signals:
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void readChunk();
    void end();

    QUrl m_url;
    QString m_filePath;
    int m_stallTimeoutMs;
    QByteArray m_ifModifiedSince;
    QByteArray m_ifNoneMatch;
    QNetworkAccessManager *m_manager = nullptr; // a fresh one per transfer: no cached connection
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QTimer m_stall;
    Result m_result;
    bool m_running = false;
    bool m_aborted = false;
    bool m_stalled = false;
    bool m_writeFailed = false;
};
