// Benchmark driver: runs the client's real code on large inputs, and the minimal Qt programs and
// in-process statements it is compared with, and prints one JSON object per measurement.
// bench/run.py drives it and prints the table.
//
// Every GUI measurement on either side is timed the same way: from the moment the work starts
// (a window constructed, a key sent, a value edited) to the end of the first paint that shows its
// result (the paint itself included). Every SQLite statement the client runs meanwhile is
// recorded (sqltrace.h), so that the reference side runs exactly the same statements.
#include "sqltrace.h"

#include "app/mainwindow.h"
#include "catalogue/cataloguequery.h"
#include "catalogue/sp_tovar.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"
#include "data/databaseholder.h"
#include "data/endpoints.h"
#include "data/httpfetch.h"
#include "data/ordersdb.h"
#include "forms/orderform.h"
#include "forms/partnerinfo.h"
#include "order/doc_zakaz.h"
#include "order/linesource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>

#include <ctime>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QLocale>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <sys/resource.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

[[noreturn]] void fail(const QString &why)
{
    QTextStream(stderr) << "client-bench: " << why << '\n';
    std::fflush(stdout);
    std::_Exit(1);
}

// Ends the process at once: the measurement is printed, and tearing down the windows (nested
// modal loops, connections) is no part of it.
[[noreturn]] void quitNow()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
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

double nowMs(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// Runs the event loop until a paint of `widget` happens while `shows` holds (that paint
// included), or the time runs out. Arm it before starting the work, so that no paint is missed.
class PaintWait : public QObject
{
public:
    PaintWait(QWidget *widget, std::function<bool()> shows) : m_widget(widget), m_shows(std::move(shows))
    {
        widget->installEventFilter(this);
    }
    bool wait(int timeoutMs = 120000)
    {
        if (m_done)
            return true;
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
        return m_done;
    }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_widget && e->type() == QEvent::Paint && !m_done && m_shows()) {
            m_done = true;
            if (m_loop)
                m_loop->quit(); // leaves after this paint has been handled
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<bool()> m_shows;
    QEventLoop *m_loop = nullptr;
    bool m_done = false;
};

// The longest time the window's event loop went without turning: a precise 5 ms timer notes the
// time between its ticks (a tick comes late by as much as the loop was held).
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_max = 0;
        m_timer.start();
    }
    // Forgets what was measured so far.
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_max = 0;
    }
    double stop()
    {
        measure();
        m_timer.stop();
        return m_max;
    }
    std::function<void()> onTick;

private:
    void measure()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_max = std::max(m_max, (now - m_last) / 1e6);
        m_last = now;
    }
    void tick()
    {
        measure();
        if (onTick)
            onTick();
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_max = 0;
};

// Any message box is a failure of the run (a benchmark clicks no box away).
void failOnMessageBoxes()
{
    auto *t = new QTimer(qApp);
    QObject::connect(t, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            fail(QStringLiteral("unexpected message box: %1 / %2").arg(box->windowTitle(), box->text()));
    });
    t->start(50);
}

QSqlDatabase openConnection(const QString &name, const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!db.open())
        fail(QStringLiteral("cannot open %1: %2").arg(file, db.lastError().text()));
    return db;
}

// ---------------------------------------------------------------------------------------------
// Clean-up of empty folders

int cleanup(const QStringList &args)
{
    const QString path = args.value(0);
    const bool literal = args.value(1) == QLatin1String("literal");
    {
        QSqlDatabase db = openConnection(QStringLiteral("bench"), path);
        QElapsedTimer t;
        SqlTrace::start();
        t.start();
        if (literal) {
            QSqlQuery q(db);
            if (!q.exec(CatalogueUpdate::literalCleanupStatement()))
                fail(q.lastError().text());
        } else if (!CatalogueUpdate::removeEmptyFolders(db)) {
            fail(QStringLiteral("clean-up failed"));
        }
        const double ms = nowMs(t);
        const QVector<SqlTrace::Execution> trace = SqlTrace::stop();
        emitResult(literal ? QStringLiteral("cleanup-literal") : QStringLiteral("cleanup"), ms,
                   {{QStringLiteral("trace"), SqlTrace::toJson(trace)}});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return 0;
}

// Times recorded statements in-process: `replay TRACE.json [once] [FROM=TO ...]`.
int replay(const QStringList &args)
{
    QFile f(args.value(0));
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + args.value(0));
    const QVector<SqlTrace::Execution> trace = SqlTrace::fromJson(QJsonDocument::fromJson(f.readAll()).array());
    bool once = false;
    QHash<QString, QString> map;
    for (const QString &a : args.mid(1)) {
        if (a == QLatin1String("once"))
            once = true;
        else if (a.contains(QLatin1Char('=')))
            map.insert(a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1));
    }
    QVector<SqlTrace::Execution> mapped = trace;
    for (SqlTrace::Execution &e : mapped)
        e.file = map.value(e.file, e.file);
    const double ms = once ? SqlTrace::replayOnce(mapped) : SqlTrace::replayMedian(mapped);
    if (ms < 0)
        return 1;
    emitResult(QStringLiteral("replay"), ms, {{QStringLiteral("statements"), mapped.size()}});
    return 0;
}

// Statements timed in-process through the SQLite C API: `sql-time FILE REPS SQL`; the median of
// REPS runs of the whole text on one connection opened beforehand.
int sqlTime(const QStringList &args)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(args.value(0).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot open ") + args.value(0));
    const int reps = std::max(1, args.value(1).toInt());
    const QByteArray sql = args.value(2).toUtf8();
    QVector<double> times;
    for (int i = 0; i < reps; ++i) {
        QByteArray text = sql;
        text.replace("%REP%", QByteArray::number(i + 1));
        QElapsedTimer t;
        t.start();
        char *err = nullptr;
        if (sqlite3_exec(db, text.constData(), nullptr, nullptr, &err) != SQLITE_OK)
            fail(QString::fromUtf8(err));
        times.append(nowMs(t));
    }
    sqlite3_close(db);
    std::sort(times.begin(), times.end());
    emitResult(QStringLiteral("sql-time"), times[times.size() / 2], {{QStringLiteral("reps"), reps}});
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up

// Whether nothing runs on the catalogue file any more: asked where the holder can tell without
// waiting; a holder that cannot has already waited for the work in catalogDb().
template <typename Holder>
auto preparationEnded(const Holder &holder, int) -> decltype(bool(holder.isCatalogReady()))
{
    return holder.isCatalogReady();
}
template <typename Holder>
bool preparationEnded(const Holder &, long)
{
    return true;
}

// The main window started as the partner starts it, in a process of its own (the caller passes
// the moment it started the process, ms since the epoch):
// - paint: until the first paint of the orders list holding rows;
// - ready: until the catalogue is usable in the picker: downloaded, checked, in place, cleaned up
//   and indexed (the catalogue handle of DatabaseHolder is open once nothing runs on the file any
//   more); every statement run on the catalogue file meanwhile is recorded;
// - gap: as soon as the window lets the partner, a new order is opened and «Подбор» clicked while
//   the catalogue is still being prepared; until the picker shows products. The longest time the
//   window's event loop was held meanwhile is the result.
int startup(const QStringList &args)
{
    AppDir::setPath(args.value(0));
    Endpoints::overrideHost(Endpoints::Server::Catalogue, args.value(1));
    Endpoints::overrideHost(Endpoints::Server::Mirror, args.value(1));
    const qint64 launched = args.value(2).toLongLong();
    const QString until = args.value(3, QStringLiteral("ready"));
    failOnMessageBoxes();

    struct ListPaint : QObject
    {
        qint64 at = -1;
        int rows = -1;
        QString statement;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (at < 0 && e->type() == QEvent::Paint && o->parent()
                && o->parent()->objectName() == QLatin1String("tableView") && qobject_cast<QWidget *>(o->parent())
                && qobject_cast<QMainWindow *>(qobject_cast<QWidget *>(o->parent())->window())) {
                auto *view = qobject_cast<QTableView *>(o->parent());
                if (view && view->model() && view->model()->rowCount() > 0) {
                    at = QDateTime::currentMSecsSinceEpoch();
                    rows = view->model()->rowCount();
                    if (auto *m = qobject_cast<QSqlQueryModel *>(view->model()))
                        statement = m->query().lastQuery();
                    if (until == QLatin1String("paint")) {
                        // The paint itself is part of it: report once it has been handled.
                        QTimer::singleShot(0, this, [this] {
                            emitResult(QStringLiteral("startup-paint"), double(at - launchedAt),
                                       {{QStringLiteral("rows"), rows}, {QStringLiteral("statement"), statement}});
                            quitNow();
                        });
                    }
                }
            }
            return false;
        }
        qint64 launchedAt = 0;
        QString until;
    } listPaint;
    listPaint.launchedAt = launched;
    listPaint.until = until;
    qApp->installEventFilter(&listPaint);

    const QString catalogue = AppDir::catalogueFile();
    auto ready = [] {
        const DatabaseHolder &holder = DatabaseHolder::instance();
        const QSqlDatabase db = holder.catalogDb();
        return db.isValid() && db.isOpen() && preparationEnded(holder, 0);
    };

    if (until == QLatin1String("ready")) {
        SqlTrace::start();
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (!ready())
                return;
            const qint64 at = QDateTime::currentMSecsSinceEpoch();
            QJsonArray trace;
            QVector<SqlTrace::Execution> onCatalogue;
            for (const SqlTrace::Execution &e : SqlTrace::stop())
                if (e.file.startsWith(catalogue))
                    onCatalogue.append(e);
            emitResult(QStringLiteral("startup-ready"), double(at - launched),
                       {{QStringLiteral("trace"), SqlTrace::toJson(onCatalogue)}});
            quitNow();
        });
        poll->start(1);
    }

    GapMeter gap;
    enum class Step { Window, Order, Picker, Shown } step = Step::Window;
    std::unique_ptr<PaintWait> shown;
    QElapsedTimer since;
    if (until == QLatin1String("gap")) {
        gap.onTick = [&] {
            switch (step) {
            case Step::Window: {
                auto *w = qobject_cast<QMainWindow *>(QApplication::activeWindow());
                auto *button = w ? w->findChild<QAbstractButton *>(QStringLiteral("newLinkButton")) : nullptr;
                if (button && button->isEnabled() && button->isVisible()) {
                    // Counted from here: the window is up and lets the partner start an order.
                    step = Step::Order;
                    gap.restart();
                    since.start();
                    QTimer::singleShot(0, button, &QAbstractButton::click); // runs the dialog's modal loop
                }
                break;
            }
            case Step::Order: {
                auto *d = qobject_cast<doc_zakaz *>(QApplication::activeModalWidget());
                auto *select = d ? d->findChild<QAbstractButton *>(QStringLiteral("selectButton")) : nullptr;
                if (select && select->isEnabled()) {
                    step = Step::Picker;
                    QTimer::singleShot(0, select, &QAbstractButton::click);
                }
                break;
            }
            case Step::Picker: {
                auto *p = qobject_cast<sp_tovar *>(QApplication::activeModalWidget());
                auto *list = p ? p->findChild<QTableView *>(QStringLiteral("tableView")) : nullptr;
                if (list) {
                    step = Step::Shown;
                    // Products on screen: the catalogue is usable (no check of our own here,
                    // which could itself hold the loop).
                    shown = std::make_unique<PaintWait>(
                        list->viewport(), [list] { return list->model() && list->model()->rowCount() > 0; });
                }
                break;
            }
            case Step::Shown:
                // Products on screen and nothing left running on the catalogue file.
                if (shown->done() && preparationEnded(DatabaseHolder::instance(), 0)) {
                    const double ms = gap.stop();
                    emitResult(QStringLiteral("startup-gap"), ms, {{QStringLiteral("until_shown_ms"), nowMs(since)}});
                    quitNow();
                }
                break;
            }
        };
        gap.start();
    }

    MainWindow w;
    w.show();
    return qApp->exec();
}

// The minimal Qt program for the orders list: a table view over a query model of the same
// statement, from construction to the first paint with rows, counted from the process start.
int refOrders(const QStringList &args)
{
    const qint64 launched = args.value(1).toLongLong();
    QSqlDatabase db = openConnection(QStringLiteral("dbuser"), args.value(0));
    QTableView view;
    auto *model = new QSqlQueryModel(&view);
    model->setQuery(args.value(2), db);
    view.setModel(model);
    view.resize(826, 600);
    PaintWait painted(view.viewport(), [model] { return model->rowCount() > 0; });
    view.show();
    if (!painted.wait())
        fail(QStringLiteral("the orders were not painted"));
    emitResult(QStringLiteral("ref-orders-paint"), double(QDateTime::currentMSecsSinceEpoch() - launched),
               {{QStringLiteral("rows"), model->rowCount()}});
    quitNow();
}

// The client's catalogue download alone (its peak memory is read by the caller).
int download(const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    HttpFetch fetch(QUrl(args.value(0)), args.value(1), CatalogueUpdate::stallTimeoutMs);
    QEventLoop loop;
    QObject::connect(&fetch, &HttpFetch::finished, &loop, &QEventLoop::quit);
    fetch.start();
    loop.exec();
    const HttpFetch::Result r = fetch.result();
    if (!r.ok)
        fail(QStringLiteral("download failed: ") + r.errorText);
    QString why;
    if (!CatalogueUpdate::isCatalogueFile(args.value(1), &why))
        fail(why);
    emitResult(QStringLiteral("download"), nowMs(t),
               {{QStringLiteral("bytes"), r.bytes}, {QStringLiteral("vmhwm_kb"), peakRssKb()}});
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Order dialog

// The order ORDER of an orders file: opening until its lines are painted, one quantity edited
// until repainted, then «Сохранить» until the click returns (the order saved, the dialog
// closed); the edit is read back from the file.
int dialog(const QStringList &args)
{
    const QString file = args.value(0);
    const int id = args.value(1).toInt();
    {
        QSqlDatabase user = openConnection(QStringLiteral("dbuser"), file);
        DatabaseHolder::instance().setUserDb(user);
    }
    failOnMessageBoxes();
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    auto *d = new doc_zakaz(id, &parent);
    auto *view = d->findChild<QTableView *>(QStringLiteral("tableView"));
    if (!view)
        fail(QStringLiteral("no lines view"));
    PaintWait opened(view->viewport(), [view] { return view->model() && view->model()->rowCount() > 0; });
    d->show();
    if (!opened.wait())
        fail(QStringLiteral("the lines were not painted"));
    const double openMs = nowMs(t);
    const int rows = view->model()->rowCount();

    // The quantity of the first line, as the editor hands it to the model.
    QTest::qWait(100); // what the opening left queued
    QAbstractItemModel *model = view->model();
    int quantityColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Количество"))
            quantityColumn = c;
    const QModelIndex quantity = model->index(0, quantityColumn);
    const double newValue = quantity.data().toDouble() + 7;
    PaintWait repainted(view->viewport(), [] { return true; });
    t.restart();
    if (!model->setData(quantity, newValue, Qt::EditRole))
        fail(QStringLiteral("the quantity was not taken"));
    if (!repainted.wait())
        fail(QStringLiteral("the edit was not repainted"));
    const double editMs = nowMs(t);
    const QString lineId = model->index(0, 0).data().toString();

    auto *save = d->findChild<QAbstractButton *>(QStringLiteral("okButton"));
    if (!save)
        fail(QStringLiteral("no save button"));
    SqlTrace::start();
    t.restart();
    save->click();
    const double saveMs = nowMs(t);
    const QVector<SqlTrace::Execution> saved = SqlTrace::stop();

    // Read back through a connection of its own.
    double stored = -1;
    {
        QSqlDatabase check = openConnection(QStringLiteral("check"), file);
        QSqlQuery q(check);
        q.prepare(QStringLiteral("SELECT kolvo FROM orders_t WHERE id = ?"));
        q.addBindValue(lineId);
        if (q.exec() && q.next())
            stored = q.value(0).toDouble();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    if (stored != newValue)
        fail(QStringLiteral("the edit was not saved (%1 stored, %2 expected)").arg(stored).arg(newValue));

    emitResult(QStringLiteral("dialog-open"), openMs, {{QStringLiteral("rows"), rows}});
    emitResult(QStringLiteral("dialog-edit"), editMs);
    emitResult(QStringLiteral("dialog-save"), saveMs,
               {{QStringLiteral("statements"), saved.size()}, {QStringLiteral("line"), lineId}});
    quitNow();
}

// The minimal Qt program for an order's lines: a table view over a query model of its rows.
int refLines(const QStringList &args)
{
    QSqlDatabase db = openConnection(QStringLiteral("dbuser"), args.value(0));
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    QTableView view;
    auto *model = new QSqlQueryModel(&view);
    model->setQuery(QStringLiteral("SELECT * FROM orders_t WHERE parentid = %1").arg(args.value(1).toInt()), db);
    view.setModel(model);
    view.resize(794, 604);
    PaintWait painted(view.viewport(), [model] { return model->rowCount() > 0; });
    view.show();
    if (!painted.wait())
        fail(QStringLiteral("the lines were not painted"));
    emitResult(QStringLiteral("ref-lines-open"), nowMs(t), {{QStringLiteral("rows"), model->rowCount()}});
    quitNow();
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
        fail(QStringLiteral("cannot open the files"));
    QStringList codes;
    {
        QSqlQuery q(catalogue);
        q.exec(QStringLiteral("SELECT id FROM items WHERE isfolder = 0 LIMIT %1").arg(n + existing));
        while (q.next())
            codes << q.value(0).toString();
    }
    if (codes.size() < n + existing)
        fail(QStringLiteral("too few products"));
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
    failOnMessageBoxes();

    QString text;
    for (int i = 0; i < n; ++i)
        text += codes.at(i % 10 == 9 ? i - 1 : i) + QStringLiteral("\t%1,5\r\n").arg(i % 7 + 1);

    for (int id : {-1, 1}) {
        auto *d = new doc_zakaz(id);
        d->show();
        QTest::qWait(50);
        auto *view = d->findChild<QTableView *>(QStringLiteral("tableView"));
        if (!view)
            fail(QStringLiteral("no lines view"));
        PaintWait painted(view->viewport(), [] { return true; });
        QElapsedTimer t;
        t.start();
        d->pasteLines(text);
        if (!painted.wait())
            fail(QStringLiteral("the pasted lines were not painted"));
        const double ms = nowMs(t);
        emitResult(QStringLiteral("paste"), ms,
                   {{QStringLiteral("existing"), id == -1 ? 0 : existing}, {QStringLiteral("rows"), n}});
        delete d;
    }
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Picker

// The picker's parent, as the order dialog is (picked products go nowhere).
class BenchOrder : public QDialog
{};

// The first product of the list for a search text in the picker's initial sort (by search text,
// ascending): what its first screen must show first. Empty when nothing matches.
QString firstMatch(sqlite3 *db, const QString &text)
{
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT id FROM items WHERE isfolder=0 AND searchd LIKE ?1 ESCAPE '\\' ORDER BY searchd LIMIT 1";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errmsg(db)));
    const QByteArray pattern = CatalogueQuery::likePattern(text).toUtf8();
    sqlite3_bind_text(stmt, 1, pattern.constData(), pattern.size(), SQLITE_TRANSIENT);
    QString id;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return id;
}

// The catalogue picker on a prepared catalogue (cleaned up and indexed as the start-up leaves
// it): opening until the folder tree and the list are painted; then TEXT typed one character at
// a time, each until the list shows the first screen of that text (its first product is the
// expected one); every statement run meanwhile is recorded and timed again in-process on a
// connection of its own. Then the text is typed anew at 20 keys a second without waiting, and
// the longest hold of the event loop is noted until the last text's screen is shown.
int picker(const QStringList &args)
{
    const QString file = args.value(0);
    const QString text = args.value(1, QStringLiteral("колодк"));

    // What each prefix must show first (read before anything is timed).
    QStringList expected;
    {
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot open ") + file);
        for (int i = 1; i <= text.size(); ++i)
            expected << firstMatch(raw, text.left(i));
        sqlite3_close(raw);
    }
    {
        QSqlDatabase db = openConnection(QStringLiteral("db"), file);
        QSqlDatabase user = openConnection(QStringLiteral("dbuser"), QStringLiteral(":memory:"));
        DatabaseHolder::instance().setCatalogDb(db);
        DatabaseHolder::instance().setUserDb(user);
    }
    failOnMessageBoxes();
    BenchOrder order;
    order.resize(900, 700);
    order.show();
    QCoreApplication::processEvents();

    SqlTrace::start();
    QElapsedTimer t;
    t.start();
    auto *p = new sp_tovar(&order);
    auto *tree = p->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *list = p->findChild<QTableView *>(QStringLiteral("tableView"));
    auto *edit = p->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    if (!tree || !list || !edit)
        fail(QStringLiteral("picker widgets not found"));
    PaintWait treeShown(tree->viewport(), [tree] { return tree->model() && tree->model()->rowCount() > 0; });
    PaintWait listShown(list->viewport(), [list] { return list->model() && list->model()->rowCount() > 0; });
    p->setModal(true);
    p->show();
    if (!treeShown.wait() || !listShown.wait())
        fail(QStringLiteral("the picker was not painted"));
    const double openMs = nowMs(t);
    const QVector<SqlTrace::Execution> opening = SqlTrace::stop();
    emitResult(QStringLiteral("picker-open"), openMs,
               {{QStringLiteral("rows"), list->model()->rowCount()},
                {QStringLiteral("root_folders"), tree->model()->rowCount()},
                {QStringLiteral("statements"), opening.size()}});

    // The list shows `id` first. When the text as typed matches nothing (id empty), the list shows
    // what another way of reading the text found, under the line that names the text, or nothing.
    auto *note = p->findChild<QLabel *>(QStringLiteral("searchNote"));
    auto showsFirst = [list, note](const QString &id, const QString &typed) {
        return [list, id, note, typed] {
            const QAbstractItemModel *m = list->model();
            if (!m)
                return false;
            if (id.isEmpty())
                return note && note->isVisible()
                       && note->text().startsWith(QStringLiteral("Ничего не найдено по «%1»").arg(typed));
            return m->rowCount() > 0 && m->index(0, CatalogueQuery::Id).data().toString() == id;
        };
    };

    edit->setFocus();
    struct Key
    {
        QString text;
        double ms;
        double cpuMs; // processor time of the whole process (window and worker threads)
        int rows;
        QVector<SqlTrace::Execution> trace;
    };
    // On a machine that is busy with other work the wall-clock time also holds the waits for a
    // processor at each hand-over between the threads; the processor time does not.
    const auto cpuNowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    QVector<Key> keys;
    for (int i = 0; i < text.size(); ++i) {
        PaintWait shown(list->viewport(), showsFirst(expected.at(i), text.left(i + 1)));
        SqlTrace::start();
        const double cpuStart = cpuNowMs();
        t.restart();
        // A key with a Cyrillic letter, as the keyboard sends it (no Latin key code).
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, 1), Qt::NoModifier);
        if (!shown.wait())
            fail(QStringLiteral("the list for \"%1\" was not shown").arg(text.left(i + 1)));
        const double ms = nowMs(t);
        const double cpuMs = cpuNowMs() - cpuStart;
        keys.append({edit->text(), ms, cpuMs, list->model()->rowCount(), SqlTrace::stop()});
    }

    // Typing at 20 keys a second without waiting for the list.
    {
        PaintWait reopened(list->viewport(), [list] { return list->model() && list->model()->rowCount() > 0; });
        edit->clear();
        reopened.wait(30000);
    }
    GapMeter gap;
    int typed = 0;
    const auto lastShown = showsFirst(expected.constLast(), text);
    PaintWait last(list->viewport(), [&] { return typed == text.size() && lastShown(); });
    QTimer typist;
    typist.setInterval(50);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (typed < text.size()) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(typed, 1), Qt::NoModifier);
            ++typed;
        }
    });
    gap.start();
    typist.start();
    if (!last.wait())
        fail(QStringLiteral("typing: the last list was not shown"));
    typist.stop();
    const double typingGap = gap.stop();

    // The same statements again, in-process on a connection of their own.
    for (const Key &k : keys) {
        const double ref = SqlTrace::replayMedian(k.trace);
        emitResult(QStringLiteral("picker-key"), k.ms,
                   {{QStringLiteral("text"), k.text},
                    {QStringLiteral("cpu_ms"), k.cpuMs},
                    {QStringLiteral("rows"), k.rows},
                    {QStringLiteral("statements"), k.trace.size()},
                    {QStringLiteral("trace"), SqlTrace::toJson(k.trace)},
                    {QStringLiteral("ref_ms"), ref}});
    }
    emitResult(QStringLiteral("picker-typing-gap"), typingGap, {{QStringLiteral("text"), text}});
    emitResult(QStringLiteral("picker-rss"), 0, {{QStringLiteral("kb"), peakRssKb()}});
    quitNow();
}

// The minimal Qt program for the picker: a tree view of the same top folders (from the picker's
// folder level statement, as items of a standard model) beside a table view over a query model of the
// picker's opening list statement, from construction until both are painted.
int refPicker(const QStringList &args)
{
    QSqlDatabase db = openConnection(QStringLiteral("db"), args.value(0));
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    QDialog window;
    auto *layout = new QHBoxLayout(&window);
    auto *tree = new QTreeView(&window);
    auto *list = new QTableView(&window);
    layout->addWidget(tree);
    layout->addWidget(list);
    auto *folders = new QStandardItemModel(&window);
    {
        // The top level of the tree, as the picker reads it (deeper levels when opened).
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(CatalogueQuery::folderLevelStatement()))
            fail(q.lastError().text());
        q.bindValue(QStringLiteral(":parent"), QStringLiteral("0"));
        if (!q.exec())
            fail(q.lastError().text());
        while (q.next())
            folders->appendRow({new QStandardItem(q.value(1).toString()), new QStandardItem(q.value(0).toString())});
    }
    tree->setModel(folders);
    auto *products = new QSqlQueryModel(&window);
    products->setQuery(
        CatalogueQuery::openingStatement(CatalogueQuery::orderBy(CatalogueQuery::SearchD, Qt::AscendingOrder)), db);
    list->setModel(products);
    window.resize(859, 678);
    PaintWait treeShown(tree->viewport(), [folders] { return folders->rowCount() > 0; });
    PaintWait listShown(list->viewport(), [products] { return products->rowCount() > 0; });
    window.show();
    if (!treeShown.wait() || !listShown.wait())
        fail(QStringLiteral("the minimal picker was not painted"));
    emitResult(QStringLiteral("ref-picker-open"), nowMs(t),
               {{QStringLiteral("rows"), products->rowCount()}, {QStringLiteral("root_folders"), folders->rowCount()}});
    quitNow();
}

// ---------------------------------------------------------------------------------------------
// Order form workbook

// The lines of a benchmark order: the same formulas as bench/xlsx_reference.py, so that both
// sides write the same cells.
OrderLines benchLines(int n)
{
    static const char *const names[] = {"Колодки тормозные", "Диск тормозной",    "Амортизатор",    "Фильтр масляный",
                                        "Ремень ГРМ",        "Подшипник ступицы", "Свеча зажигания"};
    OrderLines lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double quantity = i % 7 + 1;
        const double price = 100 + (i * 37) % 5000 + 0.5;
        lines.append({QStringLiteral("A%1").arg(100000 + i),
                      QString::fromUtf8(names[i % 7]) + QStringLiteral(" ВАЗ 2110 арт. %1").arg(i), quantity, price});
    }
    return lines;
}

// The order form for an order of N lines from an in-memory lines model, both variants; only
// OrderForm::write is timed (it reads config.ini, builds the sheet and writes the file).
int workbook(const QStringList &args)
{
    const int n = args.value(0).toInt();
    const QString dir = args.value(1);
    AppDir::setPath(dir);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // the printed form's money, as the client runs
    const QMap<QString, QString> partner{{QStringLiteral("company"), QStringLiteral("ООО «Автодеталь-Сервис»")},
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
    const OrderLines lines = benchLines(n);
    for (const auto &v : {std::make_pair(OrderForm::Variant::Dialog, "dialog"),
                          std::make_pair(OrderForm::Variant::Dispatch, "dispatch")}) {
        const QString path = dir + QStringLiteral("/client-%1-%2.xlsx").arg(QLatin1String(v.second)).arg(n);
        QElapsedTimer t;
        t.start();
        QString why;
        if (!OrderForm::write(path, v.first, QStringLiteral("17"), QStringLiteral("12.12.2026"), lines, &why)) {
            QTextStream(stderr) << why << '\n';
            return 1;
        }
        emitResult(QStringLiteral("workbook-%1").arg(QLatin1String(v.second)), t.nsecsElapsed() / 1e6,
                   {{QStringLiteral("lines"), n}, {QStringLiteral("file"), path}});
    }
    return 0;
}

// One file of order lines read as the order dialog reads it: the time, the peak memory of the
// whole process (its start included) and the outcome.
int importFile(const QStringList &args)
{
    QList<LineSource::Row> rows;
    QString why;
    QElapsedTimer t;
    t.start();
    const bool ok = LineSource::readFile(args.value(0), &rows, &why);
    const double ms = t.nsecsElapsed() / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    emitResult(QStringLiteral("import"), ms,
               {{QStringLiteral("file"), args.value(0)},
                {QStringLiteral("ok"), ok},
                {QStringLiteral("rows"), rows.size()},
                {QStringLiteral("peak_mb"), double(usage.ru_maxrss) / 1024},
                {QStringLiteral("why"), why},
                // the process's processor time, start-up included: the machine may be shared
                {QStringLiteral("cpu_ms"), (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                                               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3}});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    if (!args.isEmpty())
        args.removeFirst();
    if (what == QLatin1String("cleanup"))
        return cleanup(args);
    if (what == QLatin1String("replay"))
        return replay(args);
    if (what == QLatin1String("sql-time"))
        return sqlTime(args);
    if (what == QLatin1String("prepare-file")) {
        // What a downloaded catalogue goes through before it replaces the copy in use: checks,
        // stripping, clean-up, indexes and the count, with the processor time it took (the
        // quantity the preparation's budget limits).
        QElapsedTimer t;
        t.start();
        const std::clock_t cpu = std::clock();
        const CatalogueUpdate::FileReport r = CatalogueUpdate::prepareFile(args.value(0));
        if (!r.ok)
            fail(r.why);
        emitResult(QStringLiteral("prepare-file"), nowMs(t),
                   {{QStringLiteral("cpu_ms"), double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC},
                    {QStringLiteral("products"), r.products}});
        return 0;
    }
    if (what == QLatin1String("prepare")) {
        // What the start-up leaves: clean-up and indexes, on the worker connection.
        CatalogueUpdate::prepareInBackground(args.value(0)).wait();
        return 0;
    }
    if (what == QLatin1String("startup"))
        return startup(args);
    if (what == QLatin1String("ref-orders"))
        return refOrders(args);
    if (what == QLatin1String("download"))
        return download(args);
    if (what == QLatin1String("dialog"))
        return dialog(args);
    if (what == QLatin1String("ref-lines"))
        return refLines(args);
    if (what == QLatin1String("picker"))
        return picker(args);
    if (what == QLatin1String("ref-picker"))
        return refPicker(args);
    if (what == QLatin1String("workbook"))
        return workbook(args);
    if (what == QLatin1String("paste"))
        return paste(args);
    if (what == QLatin1String("import"))
        return importFile(args);
    QTextStream(stderr)
        << "usage: client-bench cleanup FILE [literal] | replay TRACE.json [once] [FROM=TO...]\n"
           "       | sql-time FILE REPS SQL | prepare FILE | prepare-file FILE\n"
           "       | startup APPDIR HOST LAUNCHED_MS paint|ready|gap | ref-orders DBUSER LAUNCHED_MS SQL\n"
           "       | download URL FILE | dialog DBUSER ID | ref-lines DBUSER ID\n"
           "       | picker FILE [TEXT] | ref-picker FILE | workbook N DIR | paste CATALOGUE N EXISTING\n"
           "       | import FILE\n";
    return 2;
}
