#pragma once
#include <QString>

// The application directory: every file the client keeps lies in it (config.ini, db.sqlite,
// dbuser.sqlite, tmp/, the picture cache pictures/, backup/), and this is the one place that
// decides where it is.
//
// At start `choose()` settles it once:
// - a folder named on the command line (--data-dir DIR);
// - otherwise the executable's folder when the user may write there: a portable copy unpacked
//   into a folder keeps everything beside the program;
// - otherwise, and always for an installed copy (bin/ with share/applications/ beside it, so an
//   administrator starting it does not litter the system folders), the per-user data folder
//   (QStandardPaths::AppDataLocation, on Linux ~/.local/share/<application name>).
// Tests point it at a temporary folder with setPath().
namespace AppDir {

QString path();
void setPath(const QString &dir); // empty: back to the executable's directory

inline QString catalogueFile()
{
    return path() + QStringLiteral("/db.sqlite");
}
inline QString ordersFile()
{
    return path() + QStringLiteral("/dbuser.sqlite");
}
inline QString configFile()
{
    return path() + QStringLiteral("/config.ini");
}
inline QString tmpDir()
{
    return path() + QStringLiteral("/tmp/");
}
inline QString picturesDir()
{
    return path() + QStringLiteral("/pictures/");
}
inline QString backupDir()
{
    return path() + QStringLiteral("/backup/");
}

// Creates the tmp folder when it is missing; false when it cannot be made.
bool ensureTmpDir();

enum class Kind { Explicit, Portable, PerUser };

// Where the files of this run live, by the rule above; `explicitDir` is the --data-dir value
// (empty when not given). `executableDir` is the folder of the program (the running one when
// empty) and `perUserDir` the per-user data folder (QStandardPaths' when empty); both are
// parameters so that the rule can be tried without installing anything.
struct Choice
{
    QString dir;
    Kind kind = Kind::Portable;
};
Choice decide(const QString &explicitDir, const QString &executableDir = QString(),
              const QString &perUserDir = QString());

// Settles the application directory for this run: decides, makes the folder and its tmp/
// folder, and points path() at it. A per-user folder that has no config.ini yet starts from a
// readable config.ini beside the program (an administrator's template for every user).
// False, with a Russian reason in `why`, when the folder cannot be made or written. The last two
// parameters are those of decide().
bool choose(const QString &explicitDir, QString *why, Kind *kind = nullptr, const QString &executableDir = QString(),
            const QString &perUserDir = QString());

} // namespace AppDir
