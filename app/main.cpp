#include "app/mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    qDebug() << QStyleFactory::keys();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Amounts, dates and month names are shown the Russian way.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    MainWindow w;
    w.show();
    return a.exec();
}
