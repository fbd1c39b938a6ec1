/*
 * CatalogueSync keeps the local product catalogue current: it checks the copy left by the last
 * run, asks each server in turn for a newer file written to a .part file, prepares that file on a
 * worker thread and swaps it in for the held copy. Control runs run, then checkHeld (only on
 * start), fetchNext, fetched, prepared, installWhenAllowed and install, or drops to useHeld when
 * no server delivers; every path ends in finish, which emits finished with an Outcome. The steps
 * share m_held (the report on the copy in use), m_failure and m_reason (the failure to report),
 * m_cancelled, and m_interrupter, through which cancel() stops a running SQLite job. Only one run
 * proceeds at a time: a call while m_running is set is ignored.
 */
#include "data/cataloguesync.h"

#include "data/appdir.h"
#include "data/databaseholder.h"
#include "data/endpoints.h"
#include "data/httpfetch.h"
#include "data/logging.h"
#include "data/sqliteinterrupt.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSqlError>
#include <QTimer>
#include <QtConcurrent>

using CatalogueUpdate::FileReport;

CatalogueSync::CatalogueSync(const QString &connectionName, QObject *parent)
    : QObject(parent), m_connection(connectionName)
{}

// Marks the run cancelled, disconnects and deletes the download so its finished signal cannot
// arrive, interrupts any SQLite job, and waits for the worker before removing the .part file that
// job may still be using.
CatalogueSync::~CatalogueSync()
{
    m_cancelled = true;
    if (m_fetch) {
        m_fetch->disconnect(this);
        delete m_fetch;
    }
    if (m_interrupter)
        m_interrupter->cancel();
    m_job.waitForFinished(); // interrupted: returns within a few steps of SQLite
    QFile::remove(partFile());
}

QString CatalogueSync::catalogueFile() const
{
    return AppDir::catalogueFile();
}

QString CatalogueSync::partFile() const
{
    return catalogueFile() + QStringLiteral(".part");
}

bool CatalogueSync::hasCatalogue() const
{
    // Passing false only looks the connection up; it does not open it, so this check has no side
    // effect.
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Both are needed: a sound report on the held file and an open connection to it.
    return m_held.ok && db.isOpen();
}

void CatalogueSync::start()
{
    // Only start passes true, so only it inspects the held copy; refresh and fetchFrom rely on the
    // m_held left by an earlier run.
    run({QUrl(Endpoints::catalogueUrl(), QUrl::TolerantMode), QUrl(Endpoints::mirrorUrl(), QUrl::TolerantMode)}, true);
}

void CatalogueSync::refresh()
{
    run({QUrl(Endpoints::catalogueUrl(), QUrl::TolerantMode), QUrl(Endpoints::mirrorUrl(), QUrl::TolerantMode)}, false);
}

void CatalogueSync::fetchFrom(const QUrl &url)
{
    // A single URL: when it fails there is no mirror to fall back to.
    run({url}, false);
}

void CatalogueSync::cancel()
{
    if (!m_running)
        return;
    // Every later step checks this flag; the interrupter cuts a worker job short, and aborting the
    // fetch makes it finish with aborted set, which fetched turns into useHeld.
    m_cancelled = true;
    if (m_interrupter)
        m_interrupter->cancel();
    if (m_fetch)
        m_fetch->abort(); // its end reports the cancellation
}

void CatalogueSync::setState(State state)
{
    // Emits only on a real change, so repeated Preparing or Offline states do not signal twice.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void CatalogueSync::run(const QList<QUrl> &servers, bool isStart)
{
    if (m_running)
        return;
    m_running = true;
    m_isStart = isStart;
    m_cancelled = false;
    m_servers = servers;
    m_next = 0;
    // Starts at Offline, so a run whose servers all fail without a more specific cause reports
    // Offline.
    m_failure = Outcome::Offline;
    m_reason.clear();
    // A fresh interrupter each run, since the previous one may already be cancelled and would stop
    // the new jobs at once.
    m_interrupter = std::make_shared<SqliteInterrupter>();
    if (isStart)
        checkHeld();
    else
        fetchNext();
}

void CatalogueSync::runJob(const std::function<FileReport()> &job, const std::function<void(const FileReport &)> &then)
{
    auto *watcher = new QFutureWatcher<FileReport>(this);
    // The continuation runs on this object's thread; m_job is cleared before then() so a then()
    // that starts another job can store its own future.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then] {
        const FileReport report = watcher->result();
        watcher->deleteLater();
        m_job = QFuture<FileReport>();
        then(report);
    });
    m_job = QtConcurrent::run(job);
    watcher->setFuture(m_job);
}

// The copy left by the last run: a stray .part of a run that was killed goes; a damaged copy is
// discarded (the servers are then asked without validators, so a 304 cannot keep it).
void CatalogueSync::checkHeld()
{
    setState(State::Checking);
    const QString path = catalogueFile();
    const QString part = partFile();
    // The job runs on another thread, so it captures copies of everything it needs instead of
    // this.
    const auto interrupter = m_interrupter;
    const int budget = m_budgetMs;
    runJob(
        [path, part, interrupter, budget] {
            QFile::remove(part);
            if (!QFileInfo::exists(path))
                return FileReport();
            FileReport report = CatalogueUpdate::inspectFile(path, interrupter.get(), budget);
            // A cancelled inspection is no verdict on the file, so only a finished, failed check
            // deletes it and its source record.
            if (!report.ok && !report.cancelled) {
                qCWarning(lcCatalogue) << "the held catalogue is discarded:" << report.why;
                QFile::remove(path);
                CatalogueUpdate::forgetSource(path);
            }
            return report;
        },
        [this](const FileReport &report) {
            m_held = report;
            if (report.cancelled) {
                m_held.ok = false;
                finish(Outcome::Cancelled, report.why);
                return;
            }
            // A sound prepared copy is in use at once; the servers are asked meanwhile.
            QString why;
            // A prepared copy that cannot be opened counts as absent, which also keeps the
            // validators off the next request.
            if (m_held.ok && m_held.prepared && !openConnection(&why))
                m_held.ok = false;
            fetchNext();
        });
}

void CatalogueSync::fetchNext()
{
    if (m_cancelled) {
        useHeld();
        return;
    }
    if (m_next >= m_servers.size()) {
        useHeld();
        return;
    }
    // The index advances before the request, so a failure resumes with the following server.
    const QUrl url = m_servers.at(m_next++);
    setState(State::Downloading);
    auto *fetch = new HttpFetch(url, partFile(), CatalogueUpdate::stallTimeoutMs, this);
    // Only a sound prepared copy may be confirmed by the server instead of sent again.
    if (m_held.ok && m_held.prepared) {
        // The stored Last-Modified and ETag let the server answer 304 instead of sending the file
        // again.
        const CatalogueUpdate::Source held = CatalogueUpdate::heldSource(catalogueFile());
        fetch->setConditions(held.lastModified, held.etag);
    }
    connect(fetch, &HttpFetch::progress, this, &CatalogueSync::progress);
    connect(fetch, &HttpFetch::finished, this, &CatalogueSync::fetched);
    m_fetch = fetch;
    fetch->start();
}

void CatalogueSync::fetched()
{
    HttpFetch *fetch = m_fetch;
    m_fetch = nullptr;
    // A null m_fetch means the result was already taken or the download discarded; nothing is left
    // to do.
    if (!fetch)
        return;
    fetch->deleteLater();
    const HttpFetch::Result r = fetch->result();
    const QUrl url = fetch->url();
    const QString part = partFile();
    if (!r.ok)
        QFile::remove(part);
    // Cancellation outranks every other result, including a complete download.
    if (r.aborted || m_cancelled) {
        QFile::remove(part);
        m_cancelled = true;
        useHeld();
        return;
    }
    // A 304 confirms the held file; if it still cannot be opened, a start run reports NoCopy since
    // nothing is usable.
    if (r.notModified) {
        qCDebug(lcCatalogue) << "catalogue not modified since" << r.lastModified;
        CatalogueUpdate::confirmCurrent(catalogueFile());
        QString why;
        if (!openConnection(&why)) {
            finish(m_isStart ? Outcome::NoCopy : Outcome::Offline, why);
            return;
        }
        finish(Outcome::NotModified);
        return;
    }
    // A write failure is remembered and the next server is tried; it is not later overwritten by
    // an Offline failure.
    if (r.writeFailed) {
        qCDebug(lcCatalogue) << "catalogue download cannot be written:" << r.errorText;
        m_failure = Outcome::WriteFailed;
        m_reason = r.errorText;
        fetchNext();
        return;
    }
    if (!r.ok) {
        qCDebug(lcCatalogue) << url.toString() << "failed:" << r.errorText;
        // Refused and WriteFailed outrank Offline: if the primary sends a bad file and the mirror
        // is unreachable, the run reports Refused with the refusal reason.
        if (m_failure != Outcome::Refused && m_failure != Outcome::WriteFailed) {
            m_failure = Outcome::Offline;
            m_reason = r.errorText;
        }
        fetchNext();
        return;
    }
    setState(State::Preparing);
    CatalogueUpdate::Source source{r.lastModified, r.etag, QDateTime::currentDateTime()};
    // Only a download from the mirror URL counts as Mirror; any other URL, including one given to
    // fetchFrom, reports Primary.
    const Outcome success =
        url == QUrl(Endpoints::mirrorUrl(), QUrl::TolerantMode) ? Outcome::Mirror : Outcome::Primary;
    const auto interrupter = m_interrupter;
    const int budget = m_budgetMs;
    runJob([part, interrupter, budget] { return CatalogueUpdate::prepareFile(part, interrupter.get(), budget); },
           [this, source, success](const FileReport &report) { prepared(report, source, success); });
}

void CatalogueSync::prepared(const FileReport &report, const CatalogueUpdate::Source &source, Outcome success)
{
    if (report.cancelled || m_cancelled) {
        QFile::remove(partFile());
        m_cancelled = true;
        useHeld();
        return;
    }
    // A refused file is deleted and the next server is asked; the held copy stays untouched.
    if (!report.ok) {
        qCWarning(lcCatalogue) << "catalogue file refused:" << report.why;
        QFile::remove(partFile());
        m_failure = Outcome::Refused;
        m_reason = report.why;
        fetchNext();
        return;
    }
    installWhenAllowed(source, report.products, success);
}

void CatalogueSync::installWhenAllowed(const CatalogueUpdate::Source &source, qint64 products, Outcome success)
{
    if (m_cancelled) {
        QFile::remove(partFile());
        useHeld();
        return;
    }
    // With a gate set and a catalogue already open, installation waits, retrying every 250 ms
    // until the gate allows it or the run is cancelled; with no open catalogue it installs at
    // once.
    if (m_gate && hasCatalogue() && !m_gate()) {
        QTimer::singleShot(250, this,
                           [this, source, products, success] { installWhenAllowed(source, products, success); });
        return;
    }
    install(source, products, success);
}

// No server gave a file (or the run was cancelled): the held copy stays in use. One without the
// done-mark is prepared first, as a download would be.
void CatalogueSync::useHeld()
{
    // A cancellation replaces whatever failure was recorded, both in the outcome and in its
    // reason.
    const Outcome failure = m_cancelled ? Outcome::Cancelled : m_failure;
    const QString reason = m_cancelled ? QStringLiteral("загрузка отменена") : m_reason;
    if (!m_held.ok) {
        finish(m_isStart ? Outcome::NoCopy : failure, reason);
        return;
    }
    // A prepared copy, or any copy after cancellation, is opened as it is; only an unprepared copy
    // on a normal run is prepared in the .part file first.
    if (m_held.prepared || m_cancelled) {
        QString why;
        if (!openConnection(&why)) {
            m_held.ok = false;
            finish(m_isStart ? Outcome::NoCopy : failure, why);
            return;
        }
        finish(failure, reason);
        return;
    }
    setState(State::Preparing);
    const QString path = catalogueFile();
    const QString part = partFile();
    const auto interrupter = m_interrupter;
    const int budget = m_budgetMs;
    const CatalogueUpdate::Source source = CatalogueUpdate::heldSource(path);
    runJob(
        [path, part, interrupter, budget] {
            QFile::remove(part);
            if (!QFile::copy(path, part)) {
                FileReport report;
                report.why = QStringLiteral("не удалось скопировать базу данных для подготовки");
                return report;
            }
            return CatalogueUpdate::prepareFile(part, interrupter.get(), budget);
        },
        [this, source, failure, reason](const FileReport &report) {
            if (!report.ok) {
                QFile::remove(partFile());
                qCWarning(lcCatalogue) << "the held catalogue cannot be prepared:" << report.why;
                m_held.ok = false;
                finish(m_isStart ? Outcome::NoCopy : (m_cancelled ? Outcome::Cancelled : failure),
                       report.cancelled ? reason : report.why);
                return;
            }
            // Restored here because install reports m_reason for every outcome other than Primary
            // and Mirror.
            m_failure = failure;
            m_reason = reason;
            // The failure is passed as the outcome, so the state still ends Offline although the
            // freshly prepared copy is in use.
            install(source, report.products, failure);
        });
}

void CatalogueSync::install(const CatalogueUpdate::Source &source, qint64 products, Outcome success)
{
    const QString path = catalogueFile();
    // An open file cannot be replaced on Windows, nor a file under a running clean-up anywhere.
    DatabaseHolder::instance().stopCatalogWork();
    closeConnection();
    // Kept so a failed replacement can restore the held file's source record, which is forgotten
    // before the attempt.
    const CatalogueUpdate::Source heldBefore = CatalogueUpdate::heldSource(path);
    CatalogueUpdate::forgetSource(path);
    QString why;
    if (!CatalogueUpdate::replaceFile(partFile(), path, &why)) {
        qCWarning(lcCatalogue) << "catalogue file cannot be replaced:" << why;
        // The held copy (if any) is where it was: its record comes back with it.
        CatalogueUpdate::rememberSource(path, heldBefore);
        QString openWhy;
        if (m_held.ok && !openConnection(&openWhy))
            m_held.ok = false;
        // NoCopy only on a start run left with no usable copy; otherwise WriteFailed, even when
        // the old copy reopened.
        finish(!m_held.ok && m_isStart ? Outcome::NoCopy : Outcome::WriteFailed, why);
        return;
    }
    CatalogueUpdate::rememberSource(path, source);
    // m_held is reset to describe the newly installed file: sound, prepared, with its product
    // count.
    m_held = FileReport();
    m_held.ok = m_held.prepared = true;
    m_held.products = products;
    if (!openConnection(&why)) {
        m_held.ok = false;
        finish(m_isStart ? Outcome::NoCopy : Outcome::WriteFailed, why);
        return;
    }
    // A fresh download reports no reason; a held copy installed after failures carries the failure
    // reason.
    finish(success, success == Outcome::Primary || success == Outcome::Mirror ? QString() : m_reason);
}

bool CatalogueSync::openConnection(QString *why)
{
    // Reuses the named connection and reopens only when it is closed or points at another file, so
    // a 304 keeps an open connection as it is.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isOpen() || db.databaseName() != catalogueFile()) {
        db.close();
        if (!CatalogueUpdate::openHardened(db, catalogueFile(), false, why)) {
            qCWarning(lcCatalogue) << "catalogue cannot be opened:" << db.lastError().text();
            // On failure the holder is given an invalid database, so it no longer hands out the
            // previous connection.
            DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
            return false;
        }
    }
    qCDebug(lcCatalogue) << "[+] Connected to Database File";
    DatabaseHolder::instance().setCatalogDb(db);
    return true;
}

void CatalogueSync::closeConnection()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isValid())
        db.close();
}

void CatalogueSync::finish(Outcome outcome, const QString &reason)
{
    // Every run ends here, so no .part file survives a run, whatever its outcome.
    QFile::remove(partFile());
    m_running = false;
    // Only Primary, Mirror and NotModified mean the catalogue is current; every other outcome ends
    // Offline even when a held copy is in use.
    const bool current = outcome == Outcome::Primary || outcome == Outcome::Mirror || outcome == Outcome::NotModified;
    setState(current ? State::Ready : State::Offline);
    emit finished(outcome, reason);
}
