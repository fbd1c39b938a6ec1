/*
 * Builds the «О программе» text (name, version, purpose, licence and the folder of the program's
 * files) and shows it in an information window; show() only passes text() to
 * Messages::information.
 */
#include "app/aboutbox.h"

#include "data/appdir.h"
#include "widgets/messages.h"

#include <QCoreApplication>
#include <QDir>

namespace AboutBox {

QString text()
{
    // %1 takes the application's version, or the build's APP_VERSION when none is set; %2 takes
    // the folder of the program's files, written with the platform's own separators.
    return QStringLiteral("Тарвекс Заказ\nВерсия %1\n\nЗаказ автозапчастей у поставщика: каталог, заказы, "
                          "бланк заказа и отправка.\n\nЛицензия: MIT (свободная: программу можно "
                          "копировать, изменять и передавать, сохраняя уведомление об авторских правах).\n\n"
                          "Файлы программы: %2")
        .arg(QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral(APP_VERSION)
                                                              : QCoreApplication::applicationVersion(),
             QDir::toNativeSeparators(AppDir::path()));
}

void show(QWidget *parent)
{
    Messages::information(parent, QStringLiteral("О программе"), text());
}

} // namespace AboutBox
