#include "catalogue/productsearch.h"
#include "data/catalogueupdate.h"
#include "data/logging.h"

#include "catalogue/cataloguequery.h"
#include "data/sqliteinterrupt.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

int &probe()
{
    static int ms = 80;
    return ms;
}

// Lives in the worker thread: its connection is opened, used and closed there.
class SearchWorker : public QObject
{
    Q_OBJECT
public:
    SearchWorker(const QString &file, std::shared_ptr<SqliteInterrupter> control)
        : m_file(file), m_control(std::move(control))
    {}

    ~SearchWorker() override
    {
        m_query = QSqlQuery();
        if (m_db.isValid()) {
            m_control->detach();
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
    }

public slots:
    void prepare()
    {
        if (!m_control->cancelled())
            open();
    }

    void start(int generation, const QString &text, const QString &order)
    {
        if (generation != m_control->wanted())
            return; // superseded before it began
        m_query = QSqlQuery();
        m_control->setRunning(generation);
        m_generation = generation;
        m_text = text;
        m_order = order;
        m_note.clear();
        m_first = true;
        if (!open()) {
            emit rowsArrived(generation, {}, true, true, QString());
            return;
        }
        const QString pattern = CatalogueQuery::likePattern(text);
        const QString candidate = m_indexed ? CatalogueQuery::trigramCandidate(text) : QString();
        const QString ordered =
            m_arranged ? CatalogueQuery::orderedSearchStatement(order, !candidate.isEmpty()) : QString();
        if (!ordered.isEmpty()) {
            // The copy is in the list's order: the rows stream whatever the text.
            QList<QPair<QString, QString>> binds{{QStringLiteral(":pattern"), pattern}};
            if (!candidate.isEmpty())
                binds.append({QStringLiteral(":candidate"), candidate});
            if (exec(ordered, binds))
                deliverBlock(false);
            else
                fail();
            return;
        }
        const auto searchIndexed = [&] {
            if (exec(CatalogueQuery::indexedSearchStatement(order),
                     {{QStringLiteral(":candidate"), candidate}, {QStringLiteral(":pattern"), pattern}}))
                deliverBlock(false);
            else
                fail();
        };
        if (!candidate.isEmpty() && probe() <= 0) {
            searchIndexed();
            return;
        }
        if (!candidate.isEmpty()) {
            // Many matches: the scan in list order has the first block at once. Few: it would
            // read the whole table, and the index is far quicker.
            m_control->setTimeLimit(probe());
            const bool done = exec(CatalogueQuery::searchStatement(order), {{QStringLiteral(":pattern"), pattern}})
                              && deliverBlock(true);
            m_control->setTimeLimit(0);
            if (done || m_control->superseded() || m_control->cancelled())
                return;
            m_query = QSqlQuery();
            searchIndexed();
            return;
        }
        if (exec(CatalogueQuery::searchStatement(order), {{QStringLiteral(":pattern"), pattern}}))
            deliverBlock(false);
        else
            fail();
    }

    void more(int generation)
    {
        if (generation != m_generation || generation != m_control->wanted() || !m_query.isActive())
            return;
        deliverBlock(false);
    }

signals:
    void rowsArrived(int generation, const QVector<QVariantList> &rows, bool atEnd, bool failed, const QString &note);

private:
    bool open()
    {
        if (m_db.isOpen())
            return true;
        if (!m_db.isValid()) {
            m_name = QStringLiteral("search-") + QUuid::createUuid().toString();
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            m_db.setDatabaseName(m_file);
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        if (!m_db.open()) {
            qCDebug(lcCatalogue) << "search connection failed:" << m_db.lastError().text();
            return false;
        }
        // The catalogue came from outside: read with the same defences as the window's connection.
        if (!CatalogueUpdate::harden(m_db))
            qCWarning(lcCatalogue) << "search connection without the defences for untrusted files";
        // Looked up before the stop handler is attached: a key typed meanwhile must not cut the
        // look-up short and leave the connection without its index for good.
        m_indexed = CatalogueQuery::hasTrigramIndex(m_db);
        m_arranged = m_indexed && CatalogueQuery::isArrangedForSearch(m_db);
        m_control->attach(m_db);
        return true;
    }

    bool exec(const QString &sql, const QList<QPair<QString, QString>> &binds)
    {
        m_query = QSqlQuery(m_db);
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            return false;
        for (const auto &b : binds)
            m_query.bindValue(b.first, b.second);
        return m_query.exec();
    }

    void fail()
    {
        if (m_control->superseded() || m_control->cancelled())
            return;
        qCDebug(lcCatalogue) << "product search failed:" << m_query.lastError().text();
        m_query = QSqlQuery();
        emit rowsArrived(m_generation, {}, true, true, QString());
    }

    // Reads one block and hands it over. With `probing`, a block cut short by the time limit is
    // not delivered (false): the caller runs the statement another way. A first block that is
    // empty hands over to the other ways of finding the text.
    bool deliverBlock(bool probing)
    {
        QVector<QVariantList> rows;
        bool atEnd = false;
        if (!readBlock(rows, atEnd)) {
            if (m_control->superseded() || m_control->cancelled())
                return false;
            if (probing && m_control->timedOut())
                return false;
            fail();
            return true;
        }
        if (m_control->superseded() || m_control->cancelled())
            return false;
        if (m_first && rows.isEmpty() && atEnd && !m_text.trimmed().isEmpty()) {
            searchOtherWays();
            return true;
        }
        m_first = false;
        emit rowsArrived(m_generation, rows, atEnd, false, m_note);
        return true;
    }

    // The text found nothing as typed: the first other way that finds rows is shown with its note.
    void searchOtherWays()
    {
        m_control->setTimeLimit(0); // the probe's limit is for the text as typed only
        const QVector<CatalogueQuery::SearchRoute> routes =
            CatalogueQuery::fallbackRoutes(m_text, m_order, m_indexed, m_arranged);
        for (const CatalogueQuery::SearchRoute &route : routes) {
            QList<QPair<QString, QString>> binds;
            for (const auto &b : route.binds)
                binds.append(b);
            QVector<QVariantList> rows;
            bool atEnd = false;
            const bool ok = exec(route.statement, binds) && readBlock(rows, atEnd);
            if (m_control->superseded() || m_control->cancelled())
                return;
            if (!ok) {
                qCDebug(lcCatalogue) << "search route failed:" << m_query.lastError().text();
                continue;
            }
            if (rows.isEmpty())
                continue;
            m_first = false;
            m_note = route.note;
            emit rowsArrived(m_generation, rows, atEnd, false, m_note);
            return;
        }
        m_query = QSqlQuery();
        m_first = false;
        emit rowsArrived(m_generation, {}, true, false, CatalogueQuery::nothingFoundNote(m_text));
    }

    // Reads up to one block from m_query; false on a statement error. At its end the query is let go.
    // The first block is one screen: a statement that has to look far for its matches stops
    // after those the list shows first.
    bool readBlock(QVector<QVariantList> &rows, bool &atEnd)
    {
        const int size = m_first ? FirstBlock : ProductListModelBlock;
        rows.reserve(size);
        while (rows.size() < size && m_query.next())
            rows << CatalogueQuery::readRow(m_query);
        if (m_query.lastError().isValid())
            return false;
        atEnd = rows.size() < size;
        if (atEnd)
            m_query = QSqlQuery();
        return true;
    }

    static constexpr int ProductListModelBlock = 256;
    static constexpr int FirstBlock = 64;

    QString m_file;
    QString m_name;
    QSqlDatabase m_db;
    QSqlQuery m_query;
    std::shared_ptr<SqliteInterrupter> m_control;
    int m_generation = 0;
    QString m_text;
    QString m_order;
    QString m_note; // the line above the list for the rows of this search
    bool m_first = false;
    bool m_indexed = false;
    bool m_arranged = false;
};

} // namespace

ProductSearch::ProductSearch(const QString &catalogueFile, QObject *parent)
    : QObject(parent), m_control(std::make_shared<SqliteInterrupter>())
{
    qRegisterMetaType<QVector<QVariantList>>("QVector<QVariantList>");
    auto *worker = new SearchWorker(catalogueFile, m_control);
    worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &SearchWorker::rowsArrived, this,
            [this](int generation, const QVector<QVariantList> &rows, bool atEnd, bool failed, const QString &note) {
                if (generation == m_generation)
                    emit rowsArrived(generation, rows, atEnd, failed, note);
            });
    m_worker = worker;
    m_thread.start();
}

ProductSearch::~ProductSearch()
{
    m_control->cancel();
    m_thread.quit();
    m_thread.wait();
}

void ProductSearch::prepare()
{
    auto *worker = static_cast<SearchWorker *>(m_worker); // created as one in the constructor
    QMetaObject::invokeMethod(
        worker, [worker] { worker->prepare(); }, Qt::QueuedConnection);
}

int ProductSearch::start(const QString &text, const QString &order)
{
    ++m_generation;
    m_control->setWanted(m_generation);
    auto *worker = static_cast<SearchWorker *>(m_worker); // created as one in the constructor
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        worker, [worker, generation, text, order] { worker->start(generation, text, order); }, Qt::QueuedConnection);
    return m_generation;
}

void ProductSearch::stop()
{
    ++m_generation;
    m_control->setWanted(m_generation);
}

void ProductSearch::fetchMore()
{
    auto *worker = static_cast<SearchWorker *>(m_worker); // created as one in the constructor
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        worker, [worker, generation] { worker->more(generation); }, Qt::QueuedConnection);
}

int ProductSearch::probeMs()
{
    return probe();
}

void ProductSearch::setProbeMs(int ms)
{
    probe() = ms;
}

#include "productsearch.moc"
