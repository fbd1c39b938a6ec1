#pragma once
#include <QString>
#include <QUrl>

// Product pictures on the supplier's image server and their cache files in the folder pictures/
// of the application directory. A picture name is the product id, an underscore and the picture number; it names
// both the remote file and the cache file (plus ".jpg").
namespace ProductPictures {

inline constexpr int count = 4;             // pictures 0 to 3 of a product
inline constexpr qint64 minimumBytes = 500; // smaller files are error pages, not pictures

QString pictureName(const QString &productId, int number);

// Image server address of a picture: the id is percent-encoded, so that a product code holding
// '#', '?', '%', '/' or blanks still addresses its own picture.
QUrl url(const QString &pictureName);

// The picture cache: a folder of its own in the application directory, so that nothing of the
// partner's beside the program is ever touched.
QString cacheDir();

// Cache file of a picture in the cache folder. Characters that would leave the folder or are not
// allowed in a file name are replaced.
QString cacheFile(const QString &pictureName);

// Empties the cache folder (its plain files) and creates it when it is missing.
void clearCache();

// Stall timeout of one picture transfer (15 s); changeable for tests.
int stallTimeoutMs();
void setStallTimeoutMs(int ms);

} // namespace ProductPictures
