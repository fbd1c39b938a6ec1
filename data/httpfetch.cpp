#include "data/httpfetch.h"

#include "data/endpoints.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

HttpFetch::HttpFetch(const QUrl &url, const QString &filePath, int stallTimeoutMs, QObject *parent)
    : QObject(parent), m_url(url), m_filePath(filePath), m_stallTimeoutMs(stallTimeoutMs)
{
}

HttpFetch::~HttpFetch()
{
    abort();
}

void HttpFetch::setConditions(const QByteArray &lastModified, const QByteArray &etag)
{
    m_ifModifiedSince = lastModified;
    m_ifNoneMatch = etag;
}

void HttpFetch::abort()
{
    m_aborted = true;
    if (m_reply)
        m_reply->abort();
}

HttpFetch::Result HttpFetch::run()
{
    Result result;
    m_aborted = false;

    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.writeFailed = true;
        result.errorText = file.errorString();
        return result;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_ifModifiedSince.isEmpty())
        request.setRawHeader("If-Modified-Since", m_ifModifiedSince);
    if (!m_ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", m_ifNoneMatch);
    QNetworkReply *reply = manager.get(request);
    reply->setReadBufferSize(readBufferBytes);
    m_reply = reply;

    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_stallTimeoutMs);
    bool stalled = false;
    bool writeFailed = false;

    connect(&stall, &QTimer::timeout, reply, [&] {
        stalled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        stall.start();
        const QByteArray chunk = reply->readAll();
        if (!writeFailed && file.write(chunk) != chunk.size())
            writeFailed = true;
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 received, qint64 total) {
        stall.start();
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A finished transfer cannot stall, even while a nested modal loop keeps run() from returning.
    connect(reply, &QNetworkReply::finished, &stall, &QTimer::stop);
    stall.start();
    if (!reply->isFinished())
        loop.exec(QEventLoop::AllEvents);
    stall.stop();
    // The loop can end before the transfer does (the application quitting ends every loop): what
    // arrived so far is no answer.
    if (!reply->isFinished()) {
        m_aborted = true;
        reply->abort();
    }

    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!writeFailed && file.write(rest) != rest.size())
        writeFailed = true;
    if (!file.flush())
        writeFailed = true;
    file.close();

    result.error = reply->error();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.bytes = file.size();
    result.lastModified = reply->rawHeader("Last-Modified");
    result.etag = reply->rawHeader("ETag");
    result.stalled = stalled;
    result.aborted = m_aborted && !stalled;
    result.writeFailed = writeFailed;
    if (writeFailed)
        result.errorText = file.errorString();
    else if (stalled)
        result.errorText = QStringLiteral("нет ответа от сервера");
    else if (result.error != QNetworkReply::NoError)
        result.errorText = Endpoints::scrubSecrets(reply->errorString());
    else if (result.httpStatus != 200 && result.httpStatus != 304)
        result.errorText = QStringLiteral("ответ сервера HTTP %1").arg(result.httpStatus);
    const bool sound = !stalled && !m_aborted && !writeFailed && result.error == QNetworkReply::NoError;
    result.ok = sound && result.httpStatus == 200;
    result.notModified = sound && result.httpStatus == 304
                         && !(m_ifModifiedSince.isEmpty() && m_ifNoneMatch.isEmpty());
    if (result.httpStatus == 304 && !result.notModified && result.errorText.isEmpty())
        result.errorText = QStringLiteral("ответ сервера HTTP 304 без условного запроса");

    m_reply = nullptr;
    return result;
}
