#pragma once
#include <QString>

// The application directory: every file the client keeps lies in it.
// It is the directory of the executable; tests point it at a temporary folder.
namespace AppDir {

QString path();
void setPath(const QString &dir);   // empty: back to the executable's directory

inline QString catalogueFile() { return path() + QStringLiteral("/db.sqlite"); }
inline QString ordersFile() { return path() + QStringLiteral("/dbuser.sqlite"); }
inline QString configFile() { return path() + QStringLiteral("/config.ini"); }
inline QString tmpDir() { return path() + QStringLiteral("/tmp/"); }

// Creates the tmp folder when it is missing; false when it cannot be made.
bool ensureTmpDir();

} // namespace AppDir
