/*
 * Runs an HttpServer over a temporary folder that publishes one catalogue file, and points the
 * client's catalogue or mirror host at it while the object lives. start publishes first and only
 * then starts the server and sets the host; the destructor stops the server and clears that
 * override. Every publication, of rows or of raw bytes, passes through dateAsNewest, whose one
 * static last time is shared by all instances, so successive files get modification times whole
 * seconds apart.
 */
#include "catalogueserver.h"

#include "data/endpoints.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {
Endpoints::Server serverOf(CatalogueServer::Role role)
{
    return role == CatalogueServer::Primary ? Endpoints::Server::Catalogue : Endpoints::Server::Mirror;
}
// Every version published in a test run is dated a few seconds after the one before, as a
// supplier's would be: Last-Modified has whole seconds, and a conditional request must not
// take a newer file for the one it holds.
bool dateAsNewest(const QString &path)
{
    // Shared by every server in the process, primary and mirror alike. Example: publishes at
    // 12:00:00.4 and 12:00:01.1; the second is within 2 s, so it is dated 12:00:03.4.
    static QDateTime last;
    QDateTime when = QDateTime::currentDateTime();
    if (last.isValid() && when <= last.addSecs(2))
        when = last.addSecs(3);
    last = when;
    return Fixtures::setModified(path, when);
}
} // namespace

CatalogueServer::~CatalogueServer()
{
    m_server.stop();
    Endpoints::overrideHost(serverOf(m_role), QString());
}

QString CatalogueServer::publishedPath() const
{
    return m_root.path() + QStringLiteral("/uploads/opt/db.sqlite");
}

bool CatalogueServer::publish(const QList<CatalogueRow> &rows)
{
    QDir(m_root.path()).mkpath(QStringLiteral("uploads/opt"));
    return Fixtures::writeCatalogue(publishedPath(), rows) && dateAsNewest(publishedPath());
}

bool CatalogueServer::publishBytes(const QByteArray &bytes)
{
    QDir(m_root.path()).mkpath(QStringLiteral("uploads/opt"));
    QFile::remove(publishedPath());
    QFile f(publishedPath());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return dateAsNewest(publishedPath());
}

bool CatalogueServer::start(const QList<CatalogueRow> &rows)
{
    if (!publish(rows) || !m_server.start(m_root.path()))
        return false;
    Endpoints::overrideHost(serverOf(m_role), m_server.hostPort());
    return true;
}

void CatalogueServer::pointAtNothing(Role role)
{
    // Nothing listens on a port freePort hands out at that moment, so the client's requests there
    // fail to connect.
    Endpoints::overrideHost(serverOf(role), QStringLiteral("127.0.0.1:%1").arg(ServerProcess::freePort()));
}

QList<CatalogueRow> sampleCatalogue()
{
    return {folder(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Тормозная система")),
            folder(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("Фильтры")),
            folder(QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("Пустая папка")),
            product(QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("Колодки тормозные"), 1500),
            product(QStringLiteral("101"), QStringLiteral("1"), QStringLiteral("Диск тормозной"), 3200.5),
            product(QStringLiteral("200"), QStringLiteral("2"), QStringLiteral("Фильтр масляный"), 450),
            product(QStringLiteral("300"), QString(), QStringLiteral("Масло моторное 5W-40"), 2100),
            product(QStringLiteral("301"), QString(), QStringLiteral("Антифриз G12"), 890)};
}
