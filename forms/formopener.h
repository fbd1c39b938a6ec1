#pragma once
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Opens a written order form with the desktop's program for workbooks. Where none opens it (no
// such program, no launcher), the partner is told in Russian where the file was saved and may
// open its folder instead.
namespace FormOpener {

// The desktop's launcher; QDesktopServices::openUrl unless a test stands in for it.
using Launcher = std::function<bool(const QUrl &)>;

// On a Linux desktop (X11, Wayland) the form is handed to xdg-open, whose answer comes later:
// QDesktopServices counts a started xdg-open as success even when it then finds no program.
// Elsewhere, or with a launcher given, the launcher's answer decides at once.
void open(QWidget *parent, const QString &path, const Launcher &launch = Launcher());

// Runs xdg-open (found on PATH) on the form without waiting for it; when it cannot start or ends
// with a failure, the partner is told where the form was saved, as above.
void openWithXdg(QWidget *parent, const QString &path);

} // namespace FormOpener
