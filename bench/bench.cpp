// Benchmark driver: runs the client's real code on large inputs and prints one JSON object per
// measurement. bench/run.py drives it, runs the references and prints the table.
#include "data/endpoints.h"
#include "app/mainwindow.h"
#include "catalogue/cataloguequery.h"
#include "catalogue/sp_tovar.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"
#include "data/databaseholder.h"
#include "forms/orderform.h"
#include "forms/partnerinfo.h"
#include "data/ordersdb.h"
#include "order/doc_zakaz.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest/QTest>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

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

// Start-up in a process of its own: from process start to the orders list painted in the main
// window. The caller passes the moment it started the process (ms since the epoch); the
// application directory and hosts are set by the caller too.
int startup(QApplication &app, const QStringList &args)
{
    AppDir::setPath(args.value(0));
    Endpoints::overrideHost(Endpoints::Server::Catalogue, args.value(1));
    Endpoints::overrideHost(Endpoints::Server::Mirror, args.value(1));
    const qint64 launched = args.value(2).toLongLong();
    // The first paint of the orders list holding rows, wherever it happens (the window shows its
    // list before the catalogue download ends).
    struct FirstPaint : QObject
    {
        qint64 at = -1;
        int rows = -1;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (at < 0 && e->type() == QEvent::Paint && o->parent()
                && o->parent()->objectName() == QLatin1String("tableView")) {
                auto *view = qobject_cast<QTableView *>(o->parent());
                if (view && view->model() && view->model()->rowCount() > 0) {
                    at = QDateTime::currentMSecsSinceEpoch();
                    rows = view->model()->rowCount();
                }
            }
            return false;
        }
    } painted;
    app.installEventFilter(&painted);
    MainWindow w;
    w.show();
    QTimer::singleShot(0, &app, [&] {
        if (painted.at < 0)
            QCoreApplication::processEvents();
        emitResult(QStringLiteral("startup"), double(painted.at - launched), {{QStringLiteral("rows"), painted.rows}});
        app.quit();
    });
    return app.exec();
}

// The lines of a benchmark order: the same formulas as bench/xlsx_reference.py, so that both
// sides write the same cells.
void fillLines(QStandardItemModel &model, int n)
{
    static const char *const names[] = {"Колодки тормозные", "Диск тормозной", "Амортизатор", "Фильтр масляный",
                                        "Ремень ГРМ", "Подшипник ступицы", "Свеча зажигания"};
    model.setColumnCount(7);
    model.setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const double quantity = i % 7 + 1;
        const double price = 100 + (i * 37) % 5000 + 0.5;
        const QVariant values[7] = {i + 1,
                                    1,
                                    QStringLiteral("A%1").arg(100000 + i),
                                    QString::fromUtf8(names[i % 7]) + QStringLiteral(" ВАЗ 2110 арт. %1").arg(i),
                                    quantity,
                                    price,
                                    quantity * price};
        for (int c = 0; c < 7; ++c)
            model.setData(model.index(i, c), values[c]);
    }
}

// The order form for an order of N lines from an in-memory lines model, both variants; only
// OrderForm::write is timed (it reads config.ini, builds the sheet and writes the file).
int workbook(const QStringList &args)
{
    const int n = args.value(0).toInt();
    const QString dir = args.value(1);
    AppDir::setPath(dir);
    const QMap<QString, QString> partner{
        {QStringLiteral("company"), QStringLiteral("ООО «Автодеталь-Сервис»")},
        {QStringLiteral("last_name"), QStringLiteral("Иванов")},
        {QStringLiteral("first_name"), QStringLiteral("Пётр")},
        {QStringLiteral("middle_name"), QStringLiteral("Сергеевич")},
        {QStringLiteral("zip"), QStringLiteral("620000")},
        {QStringLiteral("city"), QStringLiteral("Екатеринбург")},
        {QStringLiteral("address"), QStringLiteral("ул. Малышева, д. 1, оф. 2")},
        {QStringLiteral("phone"), QStringLiteral("+7 343 000-00-00")},
        {QStringLiteral("email"), QStringLiteral("partner@example.ru")}};
    if (!PartnerInfo::save(partner))
        return 1;
    QStandardItemModel model;
    fillLines(model, n);
    for (const auto &v : {std::make_pair(OrderForm::Variant::Dialog, "dialog"),
                          std::make_pair(OrderForm::Variant::Dispatch, "dispatch")}) {
        const QString path = dir + QStringLiteral("/client-%1-%2.xlsx").arg(QLatin1String(v.second)).arg(n);
        QElapsedTimer t;
        t.start();
        QString why;
        if (!OrderForm::write(path, v.first, QStringLiteral("17"), QStringLiteral("12.12.2026"), model, &why)) {
            QTextStream(stderr) << why << '\n';
            return 1;
        }
        emitResult(QStringLiteral("workbook-%1").arg(QLatin1String(v.second)), t.nsecsElapsed() / 1e6,
                   {{QStringLiteral("lines"), n}, {QStringLiteral("file"), path}});
    }
    return 0;
}

// The picker's parent: receives picked products as the order dialog does.
class BenchOrder : public QDialog
{
    Q_OBJECT
public slots:
    void recieveData(QString, QString, double, double, QString) {}
};

// Notes when a widget has been painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until every watched widget has been painted (the paint included).
bool waitPainted(const QList<PaintWatch *> &watches)
{
    QElapsedTimer guard;
    guard.start();
    auto done = [&] {
        for (const PaintWatch *w : watches)
            if (!w->painted)
                return false;
        return true;
    };
    while (!done()) {
        if (guard.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The catalogue picker on a catalogue that has been cleaned up once (by the caller): opening
// until the folder tree and the first list are painted, then "колодк" typed one character at a
// time, each until the list is painted again; then the peak resident set.
int picker(const QStringList &args)
{
    const QString text = args.value(1, QStringLiteral("колодк"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
        db.setDatabaseName(args.value(0));
        QSqlDatabase user = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
        user.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open() || !user.open())
            return 1;
        DatabaseHolder::instance().setCatalogDb(db);
        DatabaseHolder::instance().setUserDb(user);
    }
    BenchOrder order;
    order.resize(900, 700);
    order.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    auto *p = new sp_tovar(&order);
    const double constructed = t.nsecsElapsed() / 1e6;
    auto *tree = p->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *list = p->findChild<QTableView *>(QStringLiteral("tableView"));
    auto *edit = p->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    if (!tree || !list || !edit)
        return 1;
    PaintWatch treePaint(tree->viewport()), listPaint(list->viewport());
    p->setModal(true);
    p->show();
    if (!waitPainted({&treePaint, &listPaint}))
        return 1;
    emitResult(QStringLiteral("picker-open"), t.nsecsElapsed() / 1e6,
               {{QStringLiteral("rows"), list->model()->rowCount()},
                {QStringLiteral("constructed_ms"), constructed},
                {QStringLiteral("root_folders"), tree->model()->rowCount()}});

    edit->setFocus();
    // A paint counts only when it shows the rows that arrived last.
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { listPaint.painted = false; });
    for (int i = 0; i < text.size(); ++i) {
        listPaint.painted = false;
        t.restart();
        // A key with a Cyrillic letter, as the keyboard sends it (no Latin key code).
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, 1), Qt::NoModifier);
        // The search runs on a worker connection: the keystroke's rows are on screen at the first
        // paint after they arrived.
        QElapsedTimer guard;
        guard.start();
        while (p->isBusy() && guard.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!waitPainted({&listPaint}))
            return 1;
        const double ms = t.nsecsElapsed() / 1e6;
        emitResult(QStringLiteral("picker-key"), ms,
                   {{QStringLiteral("text"), edit->text()}, {QStringLiteral("rows"), list->model()->rowCount()}});
    }
    emitResult(QStringLiteral("picker-rss"), 0, {{QStringLiteral("kb"), peakRssKb()}});
    delete p;
    return 0;
}

// Pasting N rows (code, quantity) into the order dialog, from the paste until the lines are
// painted: into a new order and into one that already holds `existing` lines. Codes are the
// catalogue's first products; one row in ten names a product twice, as partners' lists do.
int paste(const QStringList &args)
{
    const QString cataloguePath = args.value(0);
    const int n = args.value(1).toInt();
    const int existing = args.value(2).toInt();
    QTemporaryDir dir;
    QSqlDatabase catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
    catalogue.setDatabaseName(cataloguePath);
    catalogue.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QSqlDatabase orders = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
    orders.setDatabaseName(dir.filePath(QStringLiteral("dbuser.sqlite")));
    if (!catalogue.open() || !orders.open() || !OrdersDb::createTables(orders))
        return 1;
    QStringList codes;
    {
        QSqlQuery q(catalogue);
        q.exec(QStringLiteral("SELECT id, descr, price, searchd FROM items WHERE isfolder = 0 LIMIT %1").arg(n + existing));
        while (q.next())
            codes << q.value(0).toString();
    }
    if (codes.size() < n + existing)
        return 1;
    // The order that already holds lines: order 1 with the last `existing` codes.
    orders.transaction();
    QSqlQuery ins(orders);
    ins.exec(QStringLiteral("INSERT INTO orders_h VALUES (1, '2025-01-01', 0)"));
    ins.prepare(QStringLiteral("INSERT INTO orders_t VALUES (?, 1, ?, 'x', 1, 1, 1, 'x', 0)"));
    for (int i = 0; i < existing; ++i) {
        ins.addBindValue(i + 1);
        ins.addBindValue(codes.at(n + i));
        ins.exec();
    }
    orders.commit();
    DatabaseHolder::instance().setCatalogDb(catalogue);
    DatabaseHolder::instance().setUserDb(orders);

    QString text;
    for (int i = 0; i < n; ++i)
        text += codes.at(i % 10 == 9 ? i - 1 : i) + QStringLiteral("\t%1,5\r\n").arg(i % 7 + 1);

    for (int id : {-1, 1}) {
        auto *dialog = new doc_zakaz(id);
        dialog->show();
        QTest::qWait(50);
        QElapsedTimer t;
        t.start();
        dialog->pasteLines(text);
        QCoreApplication::processEvents(); // the lines painted
        const double ms = t.nsecsElapsed() / 1e6;
        emitResult(QStringLiteral("paste"), ms, {{QStringLiteral("existing"), id == -1 ? 0 : existing},
                                                 {QStringLiteral("rows"), n}});
        delete dialog;
    }
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    return 0;
}

// A text as an SQL string literal.
QString sqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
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
    if (what == QLatin1String("prepare")) {
        // What the start-up leaves: clean-up and indexes, on the worker connection.
        CatalogueUpdate::prepareInBackground(args.value(0)).wait();
        return 0;
    }
    if (what == QLatin1String("startup"))
        return startup(app, args);
    if (what == QLatin1String("workbook"))
        return workbook(args);
    if (what == QLatin1String("picker"))
        return picker(args);
    if (what == QLatin1String("paste"))
        return paste(args);
    if (what == QLatin1String("statements") && args.value(0) == QLatin1String("picker")) {
        // What the picker runs when it opens: all folders, then the list of products in no
        // folder in the initial sort (by searchd, ascending).
        std::printf("%s;\n", CatalogueQuery::foldersStatement().toUtf8().constData());
        std::printf("%s;\n", CatalogueQuery::openingStatement(CatalogueQuery::orderBy(CatalogueQuery::SearchD,
                                                                                      Qt::AscendingOrder))
                                   .toUtf8()
                                   .constData());
        return 0;
    }
    if (what == QLatin1String("statements") && args.value(0) == QLatin1String("search")) {
        // The search statement for a text in the initial sort, with the bound pattern written in.
        QString sql = CatalogueQuery::searchStatement(CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder));
        sql.replace(QLatin1String(":pattern"), sqlLiteral(CatalogueQuery::likePattern(args.value(1))));
        std::printf("%s;\n", sql.toUtf8().constData());
        return 0;
    }
    if (what == QLatin1String("statements") && args.value(0) == QLatin1String("cleanup")) {
        // The client's clean-up statements, for the sqlite3 shell reference.
        for (const QString &sql : CatalogueUpdate::cleanupStatements().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            std::printf("%s;\n", sql.toUtf8().constData());
        return 0;
    }
    QTextStream(stderr) << "usage: client-bench cleanup FILE [literal] | startup APPDIR HOST | workbook N DIR | picker FILE [TEXT]\n"
                          "       | paste CATALOGUE N EXISTING\n"
                          "       | statements cleanup|picker|search TEXT\n";
    return 2;
}

#include "bench.moc"
