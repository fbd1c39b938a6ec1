#include "data/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace SafeFile {

bool replace(const QString &from, const QString &to, QString *why)
{
#ifdef Q_OS_WIN
    const bool ok = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const QString reason = ok ? QString() : QStringLiteral("код ошибки %1").arg(GetLastError());
#else
    const bool ok = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    const QString reason = ok ? QString() : QString::fromLocal8Bit(std::strerror(errno));
#endif
    if (!ok && why)
        *why = QStringLiteral("Не удалось заменить файл %1 (%2).").arg(QDir::toNativeSeparators(to), reason);
    return ok;
}

bool write(const QString &path, const std::function<bool(const QString &, QString *)> &writer, QString *why)
{
    const QFileInfo target(path);
    // A unique name beside the target, so that the rename stays within one file system.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        if (why)
            *why = QStringLiteral("Не удалось создать файл %1.\nПроверьте, что папка существует и доступна для "
                                  "записи.")
                       .arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QString tempPath = temp.fileName();
    temp.close();
    // The temporary file is private (0600); the result gets the permissions the file had, or
    // the usual ones of a new file.
    const QFileDevice::Permissions permissions = target.exists()
        ? QFile::permissions(path)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    if (!writer(tempPath, why)) {
        QFile::remove(tempPath);
        return false;
    }
    QFile::setPermissions(tempPath, permissions);
    if (!replace(tempPath, path, why)) {
        QFile::remove(tempPath);
        return false;
    }
    return true;
}

} // namespace SafeFile
