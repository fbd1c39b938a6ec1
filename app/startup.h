#pragma once
#include <QString>

class QApplication;
class QLockFile;

// The client's start, from the application object to the end of its event loop. main() only
// reads its options and calls these.
namespace Startup {

// The program's name in every title, the widget style, the Russian locale and Qt's own texts
// in Russian. Call once, right after the application object is made.
void setUpApplication(QApplication &app);

// The lock that keeps a second client out of the application folder.
QString lockFilePath();
// Takes the folder's lock into `lock`. False when another client holds it: the partner is told
// and no file is touched. A folder where no lock can be made (not writable) is not guarded.
bool lockApplicationFolder(QLockFile &lock);

// Locks the folder, shows the main window and runs the event loop; the exit code.
int run();

} // namespace Startup
