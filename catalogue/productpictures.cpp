/*
 * Derives picture names, image server addresses and cache file paths for product pictures, and
 * manages the cache folder. The name "A/B" with number 2 gives "A/B_2"; its cache file becomes
 * "A_B_2.jpg" in the cache folder. A function-local static holds the stall timeout, 15000 ms until
 * it is set.
 */
#include "catalogue/productpictures.h"

#include "data/endpoints.h"
#include "data/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ProductPictures {
namespace {
int &stallTimeout()
{
    static int ms = 15000;
    return ms;
}
} // namespace

QString pictureName(const QString &productId, int number)
{
    return productId + QLatin1Char('_') + QString::number(number);
}

QUrl url(const QString &pictureName)
{
    // The percent-encoding turns '/', '#', '?' and blanks into escapes, so the name stays a single
    // path segment.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(pictureName));
    return QUrl(Endpoints::imageBaseUrl() + encoded + QStringLiteral(".jpg"));
}

QString cacheFile(const QString &pictureName)
{
    QString name = pictureName;
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':')
            || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    return cacheDir() + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

QString cacheDir()
{
    return QDir::cleanPath(AppDir::picturesDir());
}

void clearCache()
{
    // A link in place of the folder could lead anywhere: nothing is removed through it.
    if (QFileInfo(cacheDir()).isSymLink())
        return;
    QDir dir(cacheDir());
    if (!dir.exists()) {
        // A missing folder is created, so later cache writes find it.
        QDir().mkpath(dir.path());
        return;
    }
    // Only files are removed, hidden ones included; subfolders stay.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &f : files)
        QFile::remove(dir.filePath(f));
}

int stallTimeoutMs()
{
    return stallTimeout();
}

void setStallTimeoutMs(int ms)
{
    stallTimeout() = ms;
}

} // namespace ProductPictures
