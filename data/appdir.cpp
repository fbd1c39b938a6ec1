#include "data/appdir.h"

#include <QCoreApplication>
#include <QDir>

namespace AppDir {
namespace {
QString &overridden()
{
    static QString dir;
    return dir;
}
} // namespace

QString path()
{
    const QString &dir = overridden();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void setPath(const QString &dir)
{
    overridden() = dir;
}

bool ensureTmpDir()
{
    return QDir().mkpath(tmpDir());
}

} // namespace AppDir
