#include "data/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace AppDir {
namespace {
QString &overridden()
{
    static QString dir;
    return dir;
}

// An installed copy: on Windows, the installer's uninstall.exe beside the program (the folder
// under %LOCALAPPDATA%\Programs is the user's own, so being writable says nothing there); elsewhere
// bin/ beside share/applications/ holding the program's desktop entry.
bool isInstalledCopy(const QString &executableDir)
{
    const QDir dir(executableDir);
#ifdef Q_OS_WIN
    if (QFileInfo::exists(dir.filePath(QStringLiteral("uninstall.exe"))))
        return true;
#endif
    return dir.dirName() == QLatin1String("bin")
           && QFileInfo::exists(dir.filePath(QStringLiteral("../share/applications/") + QStringLiteral(APP_DESKTOP_ID)
                                             + QStringLiteral(".desktop")));
}

// Whether this user can create files in dir; access() alone misjudges read-only mounts.
bool canWriteIn(const QString &dir)
{
    if (!QFileInfo(dir).isWritable())
        return false;
    QTemporaryFile probe(dir + QStringLiteral("/.write-test-XXXXXX"));
    return probe.open();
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

Choice decide(const QString &explicitDir, const QString &executableDir, const QString &perUserDir)
{
    if (!explicitDir.isEmpty())
        return {QDir::cleanPath(QDir::current().absoluteFilePath(explicitDir)), Kind::Explicit};
    const QString exe = executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir;
    if (!isInstalledCopy(exe) && canWriteIn(exe))
        return {exe, Kind::Portable};
#ifdef Q_OS_WIN
    // %LOCALAPPDATA%: the orders and the catalogue stay on this computer, out of a roaming profile.
    const auto perUserLocation = QStandardPaths::AppLocalDataLocation;
#else
    const auto perUserLocation = QStandardPaths::AppDataLocation;
#endif
    const QString user = perUserDir.isEmpty() ? QStandardPaths::writableLocation(perUserLocation) : perUserDir;
    return {user, Kind::PerUser};
}

bool choose(const QString &explicitDir, QString *why, Kind *kind, const QString &executableDir,
            const QString &perUserDir)
{
    const QString exe = executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir;
    const Choice c = decide(explicitDir, exe, perUserDir);
    if (c.dir.isEmpty() || !QDir().mkpath(c.dir) || !QDir().mkpath(c.dir + QStringLiteral("/tmp"))
        || !canWriteIn(c.dir)) {
        if (why)
            *why = QStringLiteral("Не удалось создать папку для файлов программы или записать в неё: %1")
                       .arg(QDir::toNativeSeparators(c.dir));
        return false;
    }
    if (c.kind == Kind::PerUser) {
        const QString dest = c.dir + QStringLiteral("/config.ini");
        const QString beside = exe + QStringLiteral("/config.ini");
        if (!QFileInfo::exists(dest) && QFileInfo(beside).isReadable() && QFile::copy(beside, dest))
            QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner);
    }
    setPath(c.dir);
    if (kind)
        *kind = c.kind;
    return true;
}

} // namespace AppDir
