/*
 * Opens a saved order form in the desktop's spreadsheet program and, when that fails, tells the
 * partner where the file is and offers to open its folder. On an X11 or Wayland session with no
 * launcher given, open starts xdg-open without waiting and learns of failure later from its
 * signals. Otherwise the launcher's answer decides at once. Every failure ends in tellWhereSaved,
 * which opens the folder with a launcher as well.
 */
#include "forms/formopener.h"

#include "widgets/messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace FormOpener {

namespace {

bool desktopLaunch(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// The form could not be opened: where it is, and its folder on request.
void tellWhereSaved(QWidget *parent, const QString &path, const Launcher &run)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    const QString title = QStringLiteral("Печать");
    if (!Messages::question(
            parent, title,
            QStringLiteral("Бланк заказа сохранён в файл\n%1\n\nНе удалось открыть его: на компьютере не "
                           "найдена программа для файлов Excel (.xlsx).\n\nОткрыть папку с файлом?")
                .arg(file)))
        return;
    // The folder is opened with the launcher passed in; the second warning appears only if that
    // also fails.
    if (!run(QUrl::fromLocalFile(folder)))
        Messages::warning(parent, title,
                          QStringLiteral("Не удалось открыть папку %1.\nОткройте файл %2 вручную.")
                              .arg(QDir::toNativeSeparators(folder), file));
}

bool onLinuxDesktop()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

} // namespace

void open(QWidget *parent, const QString &path, const Launcher &launch)
{
    // A launcher given by the caller skips xdg-open even on Linux, so its answer is used directly.
    if (!launch && onLinuxDesktop()) {
        openWithXdg(parent, path);
        return;
    }
    const Launcher run = launch ? launch : Launcher(desktopLaunch);
    if (!run(QUrl::fromLocalFile(path)))
        tellWhereSaved(parent, path, run);
}

void openWithXdg(QWidget *parent, const QString &path)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        tellWhereSaved(parent, path, desktopLaunch);
        return;
    }
    // Owned by the application, not by the dialog: closing the order dialog must not kill the
    // launcher (and with it, on some desktops, the spreadsheet it started).
    auto *process = new QProcess(QCoreApplication::instance());
    // If the dialog is closed before xdg-open ends, the guarded pointer turns null, so the message
    // gets no parent instead of a deleted one.
    QPointer<QWidget> window(parent);
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, window, path](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             tellWhereSaved(window, path, desktopLaunch);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, window, path](QProcess::ProcessError e) {
        // A process that fails to start emits no finished signal, so this is the only place that
        // case is reported and the process freed.
        if (e != QProcess::FailedToStart)
            return; // an end with an error also arrives as finished
        process->deleteLater();
        tellWhereSaved(window, path, desktopLaunch);
    });
    // The child's output goes to this program's own streams, so nothing piles up unread.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(xdgOpen, {path});
}

} // namespace FormOpener
