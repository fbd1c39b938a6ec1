#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QUrl>

#include <functional>
#include <memory>

#include "data/catalogueupdate.h"

class HttpFetch;
class SqliteInterrupter;

// Brings the supplier's catalogue to the partner's machine and keeps the copy in use sound: the
// start-up's fetch (catalogue server, then its mirror), «Обновить базу данных», and a fetch from
// one given server. Nothing here waits: every step is started and reports back through the event
// loop, the transfers on the caller's thread, the file work on a worker of the shared pool.
//
// A run: (at start) the held copy is checked — a damaged one is discarded, one without the
// done-mark is fetched whole, never confirmed by a 304 —; the servers are asked in turn, with the
// validators of a sound prepared copy; a file that arrives is checked, stripped and prepared
// beside the copy in use (db.sqlite.part) within a time budget, and only then replaces it: the
// connection is closed, the file renamed over the copy, its source and date recorded
// (db.sqlite.source) and the connection opened again. When no server gives a sound file the held
// copy stays in use; a held copy without the done-mark is prepared the same way first. A kill at
// any moment leaves either the old prepared copy or a stray .part that the next start removes.
//
// The catalogue connection (connectionName, "db" in the client) is opened with SQLite's defences
// for untrusted files and handed to DatabaseHolder. On Windows an open file cannot be replaced,
// so it is closed for the replacement.
class CatalogueSync : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Checking, Downloading, Preparing, Ready, Offline };
    Q_ENUM(State)
    enum class Outcome {
        Primary,     // a new copy from the catalogue server is in use
        Mirror,      // a new copy from the mirror is in use
        NotModified, // the server confirmed the held copy, which stays in use
        Offline,     // no server gave a file: the held copy stays in use
        NoCopy,      // the start found no server and no usable copy: there is no catalogue
        Cancelled,   // cancel(): the held copy, if any, stays in use
        Refused,     // what arrived failed the checks or the budget: the held copy stays in use
        WriteFailed, // the new file could not be written or put in place: the held copy stays
    };
    Q_ENUM(Outcome)

    explicit CatalogueSync(const QString &connectionName = QStringLiteral("db"), QObject *parent = nullptr);
    // Stops a running step (the held copy stays) and closes nothing: the connection is the caller's.
    ~CatalogueSync() override;

    // The start-up: the held copy is checked, then the catalogue server and its mirror are asked.
    void start();
    // «Обновить базу данных»: the catalogue server, then its mirror.
    void refresh();
    // One server only (a stale copy fetched again from the mirror).
    void fetchFrom(const QUrl &url);
    // Ends the running step; finished(Cancelled) follows.
    void cancel();

    bool isRunning() const { return m_running; }
    State state() const { return m_state; }
    // A prepared copy is open on the catalogue connection.
    bool hasCatalogue() const;
    // Products in the copy in use (folders not counted); 0 without one.
    qint64 productCount() const { return m_held.ok ? m_held.products : 0; }
    QString catalogueFile() const;

    // Asked before a prepared file replaces the copy in use; while it answers false (the partner
    // works in a dialog that reads the catalogue), the replacement waits and is asked again. Without
    // a gate the file replaces the copy at once.
    void setReplaceGate(const std::function<bool()> &gate) { m_gate = gate; }

    // For tests: the processor time allowed for checking and preparing one file.
    void setPreparationBudgetMs(int ms) { m_budgetMs = ms; }

signals:
    void progress(qint64 received, qint64 total);
    void stateChanged(CatalogueSync::State state);
    // Once per start(), refresh() or fetchFrom(); reason is Russian, empty on success.
    void finished(CatalogueSync::Outcome outcome, const QString &reason);

private:
    void run(const QList<QUrl> &servers, bool isStart);
    void setState(State state);
    void checkHeld();
    void fetchNext();
    void fetched();
    void prepared(const CatalogueUpdate::FileReport &report, const CatalogueUpdate::Source &source, Outcome success);
    void useHeld();
    void installWhenAllowed(const CatalogueUpdate::Source &source, qint64 products, Outcome success);
    void install(const CatalogueUpdate::Source &source, qint64 products, Outcome success);
    bool openConnection(QString *why);
    void closeConnection();
    void finish(Outcome outcome, const QString &reason = QString());
    void runJob(const std::function<CatalogueUpdate::FileReport()> &job,
                const std::function<void(const CatalogueUpdate::FileReport &)> &then);
    QString partFile() const;

    QString m_connection;
    State m_state = State::Idle;
    bool m_running = false;
    bool m_isStart = false;
    bool m_cancelled = false;
    QList<QUrl> m_servers;
    int m_next = 0;
    Outcome m_failure = Outcome::Offline; // why no server has given a file so far
    QString m_reason;
    CatalogueUpdate::FileReport m_held; // the copy in use, as last checked
    QPointer<HttpFetch> m_fetch;
    QFuture<CatalogueUpdate::FileReport> m_job;
    std::shared_ptr<SqliteInterrupter> m_interrupter;
    int m_budgetMs = CatalogueUpdate::preparationBudgetMs;
    std::function<bool()> m_gate;
};
