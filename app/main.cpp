#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    Startup::setUpApplication(a);
    return Startup::run();
}
