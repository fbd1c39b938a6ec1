#pragma once
#include <QString>

#include <functional>

// Replacing a file all at once: the new content is written under a temporary name in the same
// folder and then renamed over the old file, so a failed or interrupted write (a full disk, a
// crash) leaves the earlier file as it was and no half-written file under the real name.
//
// For writers that cannot write into a QSaveFile (a library that opens the path itself).
namespace SafeFile {

// Calls `writer` with a fresh temporary path beside `path`; when it returns true the temporary
// file replaces `path`, otherwise it is removed. False with a Russian reason (the writer's own, or
// why the temporary file could not be made or renamed); `path` is then untouched.
bool write(const QString &path, const std::function<bool(const QString &temporaryPath, QString *why)> &writer,
           QString *why = nullptr);

// Renames `from` over `to` in one step, replacing an existing `to` (also on Windows, where a plain
// rename refuses). Both must lie on the same file system.
bool replace(const QString &from, const QString &to, QString *why = nullptr);

} // namespace SafeFile
