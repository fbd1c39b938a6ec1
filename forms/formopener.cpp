#include "forms/formopener.h"

#include "widgets/messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace FormOpener {

void open(QWidget *parent, const QString &path, const Launcher &launch)
{
    const Launcher run = launch ? launch : Launcher([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    if (run(QUrl::fromLocalFile(path)))
        return;
    const QString file = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    const QString title = QStringLiteral("Печать");
    if (!Messages::question(parent, title,
                            QStringLiteral("Бланк заказа сохранён в файл\n%1\n\nНе удалось открыть его: на компьютере не "
                                           "найдена программа для файлов Excel (.xlsx).\n\nОткрыть папку с файлом?")
                                .arg(file)))
        return;
    if (!run(QUrl::fromLocalFile(folder)))
        Messages::warning(parent, title,
                          QStringLiteral("Не удалось открыть папку %1.\nОткройте файл %2 вручную.")
                              .arg(QDir::toNativeSeparators(folder), file));
}

} // namespace FormOpener
