/*
 * Builds the addresses of the supplier's servers from host names fixed at build time, each of
 * which a test may replace through a table of overrides kept for the whole process. URLs join a
 * host with a fixed path, and scrubSecrets masks account data in texts before they are shown or
 * logged.
 */
#include "data/endpoints.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace Endpoints {
namespace {

QHash<int, QString> &overrides()
{
    // Built on first use. Keyed by the Server value as an int, it holds only non-empty hosts,
    // since overrideHost removes the key instead of storing an empty value.
    static QHash<int, QString> hosts;
    return hosts;
}

QString host(Server server, const char *builtIn)
{
    // With no override, value() gives an empty QString and the build-time host is used.
    const QString h = overrides().value(int(server));
    return h.isEmpty() ? QString::fromUtf8(builtIn) : h;
}

} // namespace

QString catalogueHost()
{
    return host(Server::Catalogue, SUPPLIER_CATALOGUE_HOST);
}
QString mirrorHost()
{
    return host(Server::Mirror, SUPPLIER_MIRROR_HOST);
}
QString imageHost()
{
    return host(Server::Image, SUPPLIER_IMAGE_HOST);
}
QString ftpHost()
{
    return host(Server::Ftp, SUPPLIER_FTP_HOST);
}
QString mysqlHost()
{
    return host(Server::MySql, SUPPLIER_MYSQL_HOST);
}
QString smtpHost()
{
    return host(Server::Smtp, SUPPLIER_SMTP_HOST);
}

QString catalogueUrl()
{
    return QStringLiteral("http://") + catalogueHost() + QLatin1String(cataloguePath);
}
QString mirrorUrl()
{
    return QStringLiteral("http://") + mirrorHost() + QLatin1String(cataloguePath);
}
QString imageBaseUrl()
{
    return QStringLiteral("http://") + imageHost() + QLatin1String(imagePath);
}

QString ftpUploadUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(ftpHost());
    url.setPort(ftpPort);
    url.setPath(QLatin1String(ftpUploadPath));
    return url.toString();
}

QStringList serverList()
{
    return {QStringLiteral("каталог: ") + catalogueUrl(), QStringLiteral("зеркало каталога: ") + mirrorUrl(),
            QStringLiteral("картинки товаров: ") + imageBaseUrl(),
            QStringLiteral("отправка заказов (FTP): ") + ftpUploadUrl()};
}

QString ftpUser()
{
    return QStringLiteral("zkuser");
}
QString ftpPassword()
{
    return QStringLiteral("Hollow5276>pxQwer33361728394055");
}
QString mysqlUser()
{
    return QStringLiteral("root");
}
QString mysqlPassword()
{
    return QStringLiteral("Hollow5276");
}

void overrideHost(Server server, const QString &h)
{
    if (h.isEmpty())
        overrides().remove(int(server));
    else
        overrides().insert(int(server), h);
}

QString scrubSecrets(QString text)
{
    // user:password@ inside URLs
    static const QRegularExpression userInfo(QStringLiteral("([a-zA-Z][a-zA-Z0-9+.-]*://)[^/@\\s]*@"));
    text.replace(userInfo, QStringLiteral("\\1"));
    const QStringList secrets{ftpPassword(), QString::fromLatin1(QUrl::toPercentEncoding(ftpPassword())),
                              mysqlPassword(), ftpUser()};
    for (const QString &secret : secrets) {
        // An empty value would match at every position, so it is skipped.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace Endpoints
