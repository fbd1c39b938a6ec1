#pragma once
#include <QString>
#include <QStringList>

// The supplier's servers: the one place that knows their addresses, paths, ports and accounts.
// Hosts come from the build options; tests point them at servers they start themselves.
namespace Endpoints {

QString catalogueHost(); // host[:port] of the primary catalogue server (HTTP)
QString mirrorHost();    // host[:port] of the catalogue mirror (HTTP)
QString imageHost();     // host[:port] of the product image server (HTTP)
QString ftpHost();       // host of the FTP upload server
QString mysqlHost();     // host of the MySQL catalogue server
QString smtpHost();      // host of the SMTP server

// Fixed parts.
inline constexpr char cataloguePath[] = "/uploads/opt/db.sqlite";
inline constexpr char imagePath[] = "/images/virtuemart/product/";
inline constexpr char ftpUploadPath[] = "/uploads/";
inline constexpr int ftpPort = 3121;
inline constexpr int mysqlPort = 3306;
inline constexpr char mysqlDatabase[] = "VM4";

QString catalogueUrl(); // "http://" + catalogue host + catalogue path
QString mirrorUrl();    // "http://" + mirror host + catalogue path
QString imageBaseUrl(); // "http://" + image host + image path
QString ftpUploadUrl(); // "ftp://" + FTP host + port + upload path, without the account

// The servers the program talks to, one Russian line each ("каталог: http://…"), without any
// account data: what `--version` prints for the supplier and the partner's administrator.
QStringList serverList();

// Account data. Never write these to a message or a log line.
QString ftpUser();
QString ftpPassword();
QString mysqlUser();
QString mysqlPassword();

// For tests only: replace a host. An empty value restores the built-in one.
enum class Server { Catalogue, Mirror, Image, Ftp, MySql, Smtp };
void overrideHost(Server server, const QString &host);

// Removes any account data (user, password) from a text that may hold a URL,
// so that error texts of the network layer can be shown or logged.
QString scrubSecrets(QString text);

} // namespace Endpoints
