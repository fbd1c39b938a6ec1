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
    // Windows refuses to replace a file that another program holds open. A virus scanner or an
    // indexer lets go within moments, so the move is tried a few times; a spreadsheet program
    // that has the file open keeps it, and the partner is told to close it there.
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    const auto *source = reinterpret_cast<const wchar_t *>(nativeFrom.utf16());
    const auto *target = reinterpret_cast<const wchar_t *>(nativeTo.utf16());
    bool ok = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt > 0)
            Sleep(100);
        ok = MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = ok ? 0 : GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
            break;
    }
    // A file held open by another program is refused with "access denied" as often as with a
    // sharing violation; a target that is not read-only is then taken as held open.
    const bool heldOpen = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                          || (error == ERROR_ACCESS_DENIED && QFileInfo(to).isFile() && QFileInfo(to).isWritable());
    QString reason;
    if (heldOpen)
        reason = QStringLiteral("файл открыт в другой программе, например в программе для таблиц: закройте его "
                                "там и повторите");
    else if (error == ERROR_ACCESS_DENIED)
        reason = QStringLiteral("нет доступа к файлу: он открыт в другой программе или защищён от записи");
    else if (!ok)
        reason = QStringLiteral("код ошибки Windows %1").arg(error);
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
    // A unique name beside the target, so that the rename stays within one file system. The
    // temporary file object goes at once: until it is destroyed it keeps its file open, and
    // Windows neither renames nor removes an open file.
    QString tempPath;
    {
        QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                            + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open()) {
            if (why)
                *why = QStringLiteral("Не удалось создать файл %1.\nПроверьте, что папка существует и доступна для "
                                      "записи.")
                           .arg(QDir::toNativeSeparators(path));
            return false;
        }
        tempPath = temp.fileName();
    }
    // The temporary file is private (0600); the result gets the permissions the file had, or
    // the usual ones of a new file.
    const QFileDevice::Permissions permissions =
        target.exists()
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
