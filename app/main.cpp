#include "app/consoleoutput.h"
#include "app/startup.h"
#include "data/appdir.h"
#include "data/endpoints.h"
#include "widgets/messages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

struct Options
{
    bool exitNow = false; // --help or --version asked, or the options were wrong
    QString answer;       // their text, or what was wrong
    int exitCode = 0;
    QString dataDir;
};

// The help text, Russian throughout (QCommandLineParser's own one says "Usage:" and "Options:").
QString helpText(const QList<QCommandLineOption> &options)
{
    QStringList names;
    int width = 0;
    for (const QCommandLineOption &o : options) {
        QStringList spelled;
        for (const QString &n : o.names())
            spelled << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString name = spelled.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            name += QStringLiteral(" <%1>").arg(o.valueName());
        width = qMax(width, name.size());
        names << name;
    }
    QString text = QStringLiteral("Использование: %1 [параметры]\n\n"
                                  "Тарвекс Заказ — заказ автозапчастей у поставщика: каталог товаров, заказы, "
                                  "бланк заказа и отправка заказов.\n\nПараметры:\n")
                       .arg(QCoreApplication::applicationName());
    for (int i = 0; i < options.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(names.at(i), -width).arg(options.at(i).description());
    text += QStringLiteral("\nОстальные параметры (например, -platform offscreen или -style) передаются Qt.\n");
    return text;
}

// The client's own options are read before the GUI application exists, so that --help and
// --version answer on a terminal without a display. Every other argument (Qt's -platform,
// -style, ...) goes to the application object unchanged.
Options readOptions(int &argc, char **argv)
{
    QCoreApplication cli(argc, argv);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию программы и серверы поставщика, выйти."));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Папка для файлов программы (config.ini, db.sqlite, dbuser.sqlite, tmp/, pictures/)."),
        QStringLiteral("ПАПКА"));
    const QList<QCommandLineOption> options{help, version, dataDir};
    parser.addOptions(options);
    parser.parse(QCoreApplication::arguments()); // unknown options belong to Qt

    Options o;
    if (parser.isSet(help)) {
        o.answer = helpText(options);
        o.exitNow = true;
    } else if (parser.isSet(version)) {
        o.answer = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                   + QStringLiteral("\nСерверы поставщика:\n");
        for (const QString &server : Endpoints::serverList())
            o.answer += QStringLiteral("  ") + server + QLatin1Char('\n');
        o.exitNow = true;
    } else if (QCoreApplication::arguments().endsWith(QStringLiteral("--data-dir"))
               || QCoreApplication::arguments().endsWith(QStringLiteral("-data-dir"))
               || (parser.isSet(dataDir) && parser.value(dataDir).trimmed().isEmpty())) {
        // Without this the files of the default folder would be used in place of the one meant.
        o.answer = QStringLiteral("После --data-dir укажите папку для файлов программы.\n");
        o.exitNow = true;
        o.exitCode = 2;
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
        return options.exitCode;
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
