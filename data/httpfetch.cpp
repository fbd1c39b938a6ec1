/*
 * Downloads one URL into a file while the event loop runs, optionally as a conditional request so
 * an unchanged copy gets a 304 instead of the body. start() opens the file and sends a GET on a
 * network access manager of its own; readChunk() writes each piece as it arrives; a single-shot
 * stall timer, restarted on every chunk and progress, aborts a silent transfer; end() gathers
 * status and headers, closes the file, fills the Result and emits finished.
 */
#include "data/httpfetch.h"

#include "data/endpoints.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

HttpFetch::HttpFetch(const QUrl &url, const QString &filePath, int stallTimeoutMs, QObject *parent)
    : QObject(parent), m_url(url), m_filePath(filePath), m_stallTimeoutMs(stallTimeoutMs)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(m_stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        // Set before abort(), because the abort makes the reply finish and end() reads this flag
        // to report a stall.
        m_stalled = true;
        if (m_reply)
            m_reply->abort();
    });
}

HttpFetch::~HttpFetch()
{
    if (m_reply) {
        // Disconnected first so the finished() caused by the abort cannot reach end() on an object
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_file.close();
}

void HttpFetch::setConditions(const QByteArray &lastModified, const QByteArray &etag)
{
    m_ifModifiedSince = lastModified;
    m_ifNoneMatch = etag;
}

void HttpFetch::abort()
{
    if (!m_running)
        return;
    // Tells end() the caller stopped the transfer; if the stall timer fired too, end() reports a
    // stall, not an abort.
    m_aborted = true;
    if (m_reply)
        m_reply->abort(); // finished() of the reply ends the transfer at once
}

void HttpFetch::start()
{
    // A second call while running is ignored; each start clears the result and flags, so one
    // object can fetch again after finished.
    if (m_running)
        return;
    m_running = true;
    m_result = Result();
    m_aborted = m_stalled = m_writeFailed = false;

    m_file.setFileName(m_filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_writeFailed = true;
        // No request goes out; end() is queued so finished still comes after start() returns, with
        // writeFailed set and no reply.
        QMetaObject::invokeMethod(this, &HttpFetch::end, Qt::QueuedConnection);
        return;
    }

    delete m_manager;
    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(m_url);
    // Redirects are not followed: a 3xx reaches end() as its status and, being neither 200 nor
    // 304, is reported as an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_ifModifiedSince.isEmpty())
        request.setRawHeader("If-Modified-Since", m_ifModifiedSince);
    if (!m_ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", m_ifNoneMatch);
    QNetworkReply *reply = m_manager->get(request);
    // With readChunk draining the reply on every readyRead, the reply holds at most this much
    // unread data.
    reply->setReadBufferSize(readBufferBytes);
    m_reply = reply;

    connect(reply, &QNetworkReply::readyRead, this, &HttpFetch::readChunk);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_stall.start();
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &HttpFetch::end);
    m_stall.start();
}

void HttpFetch::readChunk()
{
    m_stall.start();
    const QByteArray chunk = m_reply->readAll();
    // A short write marks the failure; the abort then leads the reply to finish and end() to run.
    if (!m_writeFailed && m_file.write(chunk) != chunk.size()) {
        // A full disk: nothing more is worth receiving.
        m_writeFailed = true;
        m_reply->abort();
    }
}

void HttpFetch::end()
{
    if (!m_running)
        return;
    m_stall.stop();
    QNetworkReply *reply = m_reply;
    Result &result = m_result;
    if (reply) {
        // Data that came with finished but was not yet read is written here; a reply that is no
        // longer open has nothing left.
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (!m_writeFailed && m_file.write(rest) != rest.size())
            m_writeFailed = true;
        result.error = reply->error();
        result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.lastModified = reply->rawHeader("Last-Modified");
        result.etag = reply->rawHeader("ETag");
    }
    if (m_file.isOpen() && !m_file.flush())
        m_writeFailed = true;
    const QString fileError = m_file.errorString();
    m_file.close();
    // The size on disk after closing, so a failed download reports the part it wrote.
    result.bytes = m_file.size();
    result.stalled = m_stalled;
    result.aborted = m_aborted && !m_stalled;
    result.writeFailed = m_writeFailed;
    // Only the first fitting cause is named: a write failure, then a stall, then a network error,
    // then a status other than 200 or 304.
    if (m_writeFailed)
        result.errorText = fileError;
    else if (m_stalled)
        result.errorText = QStringLiteral("нет ответа от сервера");
    else if (result.error != QNetworkReply::NoError)
        result.errorText = Endpoints::scrubSecrets(reply->errorString());
    else if (result.httpStatus != 200 && result.httpStatus != 304)
        result.errorText = QStringLiteral("ответ сервера HTTP %1").arg(result.httpStatus);
    const bool sound = reply && !m_stalled && !m_aborted && !m_writeFailed && result.error == QNetworkReply::NoError;
    result.ok = sound && result.httpStatus == 200;
    // A 304 counts only when a condition header was sent; a 304 to a plain request is neither ok
    // nor notModified and gets its own error text.
    result.notModified = sound && result.httpStatus == 304 && !(m_ifModifiedSince.isEmpty() && m_ifNoneMatch.isEmpty());
    if (result.httpStatus == 304 && !result.notModified && result.errorText.isEmpty())
        result.errorText = QStringLiteral("ответ сервера HTTP 304 без условного запроса");

    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
    }
    m_reply = nullptr;
    if (m_manager) {
        m_manager->deleteLater();
        m_manager = nullptr;
    }
    // Cleared before the signal, so a slot handling finished may call start() again.
    m_running = false;
    emit finished();
}
