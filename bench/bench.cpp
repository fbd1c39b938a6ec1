// Benchmark driver: runs the client's real code on large inputs and prints one JSON object per
// measurement. bench/run.py drives it, runs the references and prints the table.
#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

void emitResult(const QString &name, double ms, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("ms"), ms);
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The clean-up of empty folders on a fresh copy of a catalogue (the copy is made by the caller).
int cleanup(const QStringList &args)
{
    const QString path = args.value(0);
    const bool literal = args.value(1) == QLatin1String("literal");
    double ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        if (!db.open())
            return 1;
        QElapsedTimer t;
        t.start();
        if (literal) {
            QSqlQuery q(db);
            q.exec(CatalogueUpdate::literalCleanupStatement());
        } else {
            CatalogueUpdate::removeEmptyFolders(db);
        }
        ms = t.nsecsElapsed() / 1e6;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    emitResult(literal ? QStringLiteral("cleanup-literal") : QStringLiteral("cleanup"), ms);
    return 0;
}

// Start-up in a process of its own: from process start (measured by the caller) to the orders
// list shown in the main window; the application directory and hosts are set by the caller.
int startup(QApplication &app, const QStringList &args)
{
    AppDir::setPath(args.value(0));
    MainWindow w;
    w.show();
    QTimer::singleShot(0, &app, [&] {
        auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
        emitResult(QStringLiteral("startup-rows"), view && view->model() ? view->model()->rowCount() : -1);
        app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    args.removeFirst();
    if (what == QLatin1String("cleanup"))
        return cleanup(args);
    if (what == QLatin1String("startup"))
        return startup(app, args);
    QTextStream(stderr) << "usage: client-bench cleanup FILE [literal] | startup APPDIR\n";
    Q_UNUSED(peakRssKb)
    return 2;
}
