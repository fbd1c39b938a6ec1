#pragma once
#include <QString>

// What tells this installation's uploads from every other partner's. All partners upload with
// one account into one folder of the supplier's server, so the name of an uploaded order carries,
// after "zakaz-<stamp>", an id made once for this installation and kept in its data folder, and
// the order number: two partners sending in the same second never write the same file.
namespace Installation {

// The id of the installation whose data folder is `dataDir`: read from its file
// "installation-id", or made (12 random hex digits) and kept there when the file is missing or
// holds anything else. Should the folder refuse the file, an id for this run is used (and
// logged): still unique, only not kept.
QString id(const QString &dataDir);

// "zakaz-<stamp>-<installation id>-<order number>": the name of an order's upload without the
// extension.
QString uploadBaseName(const QString &stamp, const QString &installationId, int orderId);

} // namespace Installation
