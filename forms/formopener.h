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

void open(QWidget *parent, const QString &path, const Launcher &launch = Launcher());

} // namespace FormOpener
