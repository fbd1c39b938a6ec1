#include "app/startup.h"
#include "data/logging.h"

#include "app/mainwindow.h"
#include "data/appdir.h"
#include "widgets/look.h"
#include "widgets/messages.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QStyleFactory>
#include <QTranslator>

namespace Startup {

void setUpApplication(QApplication &app)
{
    // No application display name: Qt would append it to every native window title, and the main
    // window's title already begins with the program's name (the task switcher would show it twice).
    // Every window and box carries a title of its own instead.
    qCDebug(lcApp) << QStyleFactory::keys();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The icon in every size, and the forms' colours fitted to the desktop's palette.
    Look::install(app);
    // Amounts, dates and month names are shown the Russian way, and so are Qt's own buttons
    // ("Да", "Нет", "Отмена") in boxes and prompts.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto *qtTexts = new QTranslator(&app);
    if (qtTexts->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
}

QString lockFilePath()
{
    return AppDir::path() + QStringLiteral("/.tarveks-order.lock");
}

bool lockApplicationFolder(QLockFile &lock)
{
    // Held for as long as the client runs: only a lock whose process has died counts as stale.
    lock.setStaleLockTime(0);
    if (lock.tryLock(100))
        return true;
    if (lock.error() != QLockFile::LockFailedError) {
        qCWarning(lcApp) << "application folder cannot be locked:" << lock.error();
        return true;
    }
    Messages::warning(nullptr, QStringLiteral("Программа уже запущена"),
                      QStringLiteral("Программа уже запущена в этой папке:\n%1\n\n"
                                     "Перейдите в её открытое окно. Вторая копия программы закрывается, "
                                     "чтобы не повредить файлы заказов и базы данных.")
                          .arg(QDir::toNativeSeparators(AppDir::path())));
    return false;
}

int run()
{
    QLockFile lock(lockFilePath());
    if (!lockApplicationFolder(lock))
        return 1;
    MainWindow w;
    if (w.startAborted())
        return 0;
    w.show();
    return QApplication::exec();
}

} // namespace Startup
