// Benchmark driver: runs the client's real code on large inputs and prints one JSON object per
// measurement. bench/run.py drives it, runs the references and prints the table.
#include "app/endpoints.h"
#include "app/mainwindow.h"
#include "catalogue/cataloguequery.h"
#include "catalogue/sp_tovar.h"
#include "data/databaseholder.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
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
    Endpoints::overrideHost(Endpoints::Server::Catalogue, args.value(1));
    Endpoints::overrideHost(Endpoints::Server::Mirror, args.value(1));
    MainWindow w;
    w.show();
    QTimer::singleShot(0, &app, [&] {
        auto *view = w.findChild<QTableView *>(QStringLiteral("tableView"));
        emitResult(QStringLiteral("startup-rows"), view && view->model() ? view->model()->rowCount() : -1);
        app.quit();
    });
    return app.exec();
}

// The catalogue picker: stands in for the order dialog as its parent.
class PickerParent : public QDialog
{
    Q_OBJECT
public slots:
    void recieveData(QString, QString, double, double, QString) {}
};

// What the partner types into the picker's search field, one keystroke at a time.
const char *const pickerTyping[] = {"т", "то", "тор", "торм", "тормо", "тормоз"};

// Opening the picker (tree built, first list shown) and each search keystroke (statement run,
// first screen of rows shown) on a catalogue as the start-up leaves it.
int picker(const QStringList &args)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
        db.setDatabaseName(args.value(0));
        if (!db.open())
            return 1;
        DatabaseHolder::instance().setCatalogDb(db);
        PickerParent parent;
        QElapsedTimer t;
        t.start();
        auto *p = new sp_tovar(&parent);
        p->show();
        auto *view = p->findChild<QTableView *>(QStringLiteral("tableView"));
        view->viewport()->repaint();
        emitResult(QStringLiteral("picker-open"), t.nsecsElapsed() / 1e6,
                   {{QStringLiteral("rows"), view->model()->rowCount()}});
        auto *field = p->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        for (const char *text : pickerTyping) {
            t.restart();
            field->setText(QString::fromUtf8(text));
            view->viewport()->repaint();
            emitResult(QStringLiteral("picker-keystroke"), t.nsecsElapsed() / 1e6,
                       {{QStringLiteral("rows"), view->model()->rowCount()}});
        }
        delete p;
        DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("db"));
    return 0;
}

// The picker's statements for the sqlite3 shell, with its parameters bound by .parameter.
void pickerStatements(const QString &which)
{
    const QString order = CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder);
    if (which == QLatin1String("picker-open")) {
        std::printf("%s;\n%s;\n", CatalogueQuery::foldersStatement().toUtf8().constData(),
                    CatalogueQuery::openingStatement(order).toUtf8().constData());
        return;
    }
    for (const char *text : pickerTyping) {
        QString pattern = CatalogueQuery::likePattern(QString::fromUtf8(text));
        pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
        std::printf(".parameter set :pattern '%s'\n%s;\n", pattern.toUtf8().constData(),
                    CatalogueQuery::searchStatement(order).toUtf8().constData());
    }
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
    if (what == QLatin1String("picker"))
        return picker(args);
    if (what == QLatin1String("statements") && args.value(0).startsWith(QLatin1String("picker-"))) {
        pickerStatements(args.value(0));
        return 0;
    }
    if (what == QLatin1String("statements") && args.value(0) == QLatin1String("cleanup")) {
        // The client's clean-up statements, for the sqlite3 shell reference.
        for (const QString &sql : CatalogueUpdate::cleanupStatements().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            std::printf("%s;\n", sql.toUtf8().constData());
        return 0;
    }
    QTextStream(stderr) << "usage: client-bench cleanup FILE [literal] | startup APPDIR HOST | picker FILE"
                                 " | statements cleanup|picker-open|picker-search\n";
    Q_UNUSED(peakRssKb)
    return 2;
}

#include "bench.moc"
