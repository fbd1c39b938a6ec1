#include "data/ftpupload.h"

#include "data/endpoints.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {
const char kUploadProperty[] = "ftpUpload";
}

FtpUpload::FtpUpload(const QString &localPath, const QUrl &url, int stallTimeoutMs, QObject *parent)
    : QObject(parent), m_path(localPath), m_url(url), m_stallTimeoutMs(stallTimeoutMs)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, &FtpUpload::onStalled);
}

FtpUpload::~FtpUpload()
{
    // Going away mid-transfer: stop it without telling anyone.
    if (m_manager)
        m_manager->disconnect(this);
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
    }
}

FtpUpload *FtpUpload::of(QNetworkReply *reply)
{
    if (!reply)
        return nullptr;
    return qobject_cast<FtpUpload *>(reply->property(kUploadProperty).value<QObject *>());
}

bool FtpUpload::start(QString *why)
{
    if (m_reply)
        return false;
    m_file = new QFile(m_path, this);
    if (!m_file->open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("Не удалось открыть файл %1.").arg(QDir::toNativeSeparators(m_path));
        delete m_file;
        m_file = nullptr;
        return false;
    }
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &FtpUpload::onFinished);
    QNetworkReply *reply = m_manager->put(QNetworkRequest(m_url), m_file);
    reply->setProperty(kUploadProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    m_reply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, &FtpUpload::onProgress);
    m_clock.start();
    m_stall.start();
    return true;
}

void FtpUpload::abort()
{
    if (m_reply && !m_done)
        m_reply->abort();
}

void FtpUpload::onProgress(qint64 sent, qint64 total)
{
    if (sent > m_lastSent) {
        m_lastSent = sent;
        if (total > 0 && sent >= total) {
            // Every byte is handed to the network, but much of it may still be on its way:
            // the socket buffers take a small file at once, and a slow server goes on reading
            // them, with no progress to be seen here, before it confirms. Give it the stall
            // timeout plus the time to read that much at the pace seen so far, and at least at
            // a very slow link's pace.
            const qint64 inFlight = qMin(total, kMaxInFlight);
            const qint64 drainMs = qMax(m_clock.elapsed() * inFlight / sent, inFlight * 1000 / kSlowestServer);
            m_stall.setInterval(int(qMin<qint64>(m_stallTimeoutMs + drainMs, kMaxWaitMs)));
        }
        m_stall.start();
    }
    emit uploadProgress(sent, total);
}

void FtpUpload::onStalled()
{
    if (!m_reply || m_done)
        return;
    m_stalled = true;
    m_reply->abort();
}

void FtpUpload::onFinished(QNetworkReply *reply)
{
    if (reply != m_reply || m_done)
        return;
    m_done = true;
    m_stall.stop();
    if (m_file)
        m_file->close();
    m_result.error = reply->error();
    m_result.stalled = m_stalled;
    m_result.ok = !m_stalled && reply->error() == QNetworkReply::NoError;
    // Refused after taking part of the file: the server could not store it (a full disk, a
    // quota). A folder it does not have is refused before any byte of the file goes out.
    switch (reply->error()) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolFailure:
        m_result.serverCouldNotStore = !m_stalled && m_lastSent > 0;
        break;
    default:
        break;
    }
    if (m_stalled)
        m_result.errorText = QStringLiteral("no progress for %1 s").arg(m_stall.interval() / 1000.0);
    else if (!m_result.ok)
        m_result.errorText = Endpoints::scrubSecrets(reply->errorString()); // "Unknown error" on success
    emit finished(reply);
}
