#include "app/consoleoutput.h"
#include "app/startup.h"
#include "data/appdir.h"
#include "widgets/messages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

struct Options {
    bool exitNow = false; // --help or --version asked
    QString answer;       // their text
    QString dataDir;
};

// The client's own options are read before the GUI application exists, so that --help and
// --version answer on a terminal without a display. Every other argument (Qt's -platform,
// -style, ...) goes to the application object unchanged.
Options readOptions(int &argc, char **argv)
{
    QCoreApplication cli(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Тарвекс Заказ — заказ товаров у поставщика.\n"
                                                    "Ordering client for the supplier's partners."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию программы и выйти."));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Папка для файлов программы (config.ini, db.sqlite, dbuser.sqlite, tmp/, pictures/)."),
        QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(dataDir);
    parser.parse(QCoreApplication::arguments()); // unknown options belong to Qt

    Options o;
    if (parser.isSet(help)) {
        o.answer = parser.helpText();
        o.exitNow = true;
    } else if (parser.isSet(version)) {
        o.answer = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
            QLatin1Char('\n');
        o.exitNow = true;
    }
    o.dataDir = parser.value(dataDir);
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("tarveks-order"));
    QCoreApplication::setApplicationVersion(QStringLiteral(APP_VERSION));
    const Options options = readOptions(argc, argv);
    if (options.exitNow) {
        // Started from a shortcut on Windows there is no console to write to: a window shows it.
        if (!ConsoleOutput::write(options.answer)) {
            QApplication a(argc, argv);
            Messages::information(nullptr, QStringLiteral("Тарвекс Заказ"), options.answer);
        }
        return 0;
    }

    QApplication a(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(APP_DESKTOP_ID));
    Startup::setUpApplication(a);

    // Before anything reads or writes a file: where the files of this run live.
    QString why;
    if (!AppDir::choose(options.dataDir, &why)) {
        QTextStream(stderr) << why << '\n';
        Messages::warning(nullptr, QStringLiteral("Тарвекс Заказ"), why);
        return 1;
    }
    return Startup::run();
}
