#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVector>

#include <memory>

class SqliteInterrupter;

// The picker's search as you type, on a connection of its own in a worker thread: the window
// never waits for a statement. Each start() supersedes the one before: its statement is stopped
// where it is, and rows of a superseded search are never delivered.
//
// The rows are exactly those of CatalogueQuery::searchStatement, in its order, whenever it finds
// any. On a catalogue arranged for the search and listed in search-text order the rows stream
// from the trigram index in that order. Otherwise, with 3 or more characters the worker first
// lets the ordered scan run briefly (it finds the first screen fast when matches are many) and,
// if it is not done by then, asks the trigram index for candidates. When the text finds nothing,
// the other ways of CatalogueQuery::fallbackRoutes are tried in turn.
class ProductSearch : public QObject
{
    Q_OBJECT
public:
    explicit ProductSearch(const QString &catalogueFile, QObject *parent = nullptr);
    ~ProductSearch() override;

    // Opens the worker's connection ahead of the first search, so that the first key does not
    // wait for it. Returns at once.
    void prepare();
    // Starts a search; `order` is a CatalogueQuery::orderBy clause. Returns its generation.
    int start(const QString &text, const QString &order);
    // Supersedes the latest search without starting another.
    void stop();
    // Asks for the next block of the latest search.
    void fetchMore();
    int generation() const { return m_generation; }

    // How long (processor time of the worker, ms) the ordered scan may look for its first block
    // before the index is asked; 0 or less: the index at once. The scan finds the first block of a
    // text with many matches in tens of milliseconds; the index needs 10 to 300 ms at a million
    // products whatever the text, so the scan is given about what the index would cost.
    static int probeMs();
    static void setProbeMs(int ms);

signals:
    // A block of rows of search `generation`; `failed` when its statement failed. `note` is the
    // line to show above the list: empty when the rows are those of the text as typed, else what
    // was searched instead because the text found nothing (CatalogueQuery::fallbackRoutes).
    void rowsArrived(int generation, const QVector<QVariantList> &rows, bool atEnd, bool failed, const QString &note);

private:
    QThread m_thread;
    QObject *m_worker = nullptr;
    std::shared_ptr<SqliteInterrupter> m_control;
    int m_generation = 0;
};
