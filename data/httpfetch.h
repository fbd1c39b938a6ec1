#pragma once
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

// One HTTP GET whose body is written into a file as it arrives. run() waits for the end of the
// transfer in a local event loop, so the windows keep painting and handling input meanwhile.
// A transfer that receives nothing for stallTimeoutMs is aborted.
class HttpFetch : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool ok = false;          // no transport error, HTTP status 200 and the body written whole
        bool aborted = false;     // abort() was called
        bool stalled = false;     // nothing arrived for the stall timeout
        bool writeFailed = false; // the target file could not be opened or written
        int httpStatus = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;        // scrubbed of account data; for the debug output and messages
        qint64 bytes = 0;
    };

    HttpFetch(const QUrl &url, const QString &filePath, int stallTimeoutMs, QObject *parent = nullptr);
    ~HttpFetch() override;

    Result run();

public slots:
    void abort();

signals:
    void progress(qint64 received, qint64 total);

private:
    QUrl m_url;
    QString m_filePath;
    int m_stallTimeoutMs;
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
};
