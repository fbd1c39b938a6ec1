#pragma once
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

// One HTTP GET whose body is written into a file as it arrives. run() waits for the end of the
// transfer in a local event loop, so the windows keep painting and handling input meanwhile.
// A transfer that receives nothing for stallTimeoutMs is aborted; a slow one that keeps arriving
// goes on. The reply's read buffer is bounded, so a large body never sits in memory as a whole.
// A conditional fetch (ifModifiedSince / ifNoneMatch) may end with 304 Not Modified: then
// notModified is set and the target holds nothing.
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
        QString errorText;        // scrubbed of account data; for the debug output and messages
        qint64 bytes = 0;
        QByteArray lastModified;  // the server's Last-Modified and ETag headers, as sent
        QByteArray etag;
    };

    // Most of the body kept in memory at once.
    static constexpr qint64 readBufferBytes = 1 << 20;

    HttpFetch(const QUrl &url, const QString &filePath, int stallTimeoutMs, QObject *parent = nullptr);
    ~HttpFetch() override;

    // Asks only for a body newer than the copy these validators describe (empty: not asked).
    void setConditions(const QByteArray &lastModified, const QByteArray &etag);

    Result run();

public slots:
    void abort();

signals:
    void progress(qint64 received, qint64 total);

private:
    QUrl m_url;
    QString m_filePath;
    int m_stallTimeoutMs;
    QByteArray m_ifModifiedSince;
    QByteArray m_ifNoneMatch;
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
};
