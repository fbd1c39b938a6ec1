#pragma once
#include "fixtures.h"
#include "serverprocess.h"

#include <QTemporaryDir>

// A real HTTP server on loopback publishing a catalogue at /uploads/opt/db.sqlite, set as the
// client's catalogue server (or its mirror). The file can be replaced between requests.
class CatalogueServer
{
public:
    enum Role { Primary, Mirror };
    explicit CatalogueServer(Role role = Primary) : m_role(role) {}
    ~CatalogueServer();

    bool start(const QList<CatalogueRow> &rows);
    // Publishes arbitrary bytes as the catalogue file.
    bool publishBytes(const QByteArray &bytes);
    bool publish(const QList<CatalogueRow> &rows);
    QString publishedPath() const;
    QString root() const { return m_root.path(); }
    HttpServer &server() { return m_server; }

    // Points the client's catalogue (or mirror) host at a closed port.
    static void pointAtNothing(Role role);

private:
    Role m_role;
    QTemporaryDir m_root;
    HttpServer m_server;
};

// A small catalogue: two folders with products, an empty folder and two products in no folder.
QList<CatalogueRow> sampleCatalogue();
