#include "app/remotecatalogue.h"

#include "data/endpoints.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace RemoteCatalogue {
namespace {

// Driver texts name the account ("Access denied for user 'root'@'...'"): keep it out.
QString withoutAccount(QString text, const QString &user, const QString &password)
{
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"));
    if (!user.isEmpty())
        text.replace(QLatin1Char('\'') + user + QLatin1Char('\''), QStringLiteral("'***'"));
    return Endpoints::scrubSecrets(text);
}

} // namespace

Result listCategories(const QString &host, int port, const QString &user, const QString &password,
                      const QString &database)
{
    Result result;
    // The Windows build carries no MySQL driver (there is no MariaDB client library for it).
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL"))) {
        result.error = QStringLiteral("Список категорий с сервера MySQL недоступен: в эту сборку программы не "
                                      "входит драйвер MySQL.");
        return result;
    }
    // A connection of its own, so that no other connection of the process is replaced.
    const QString name = QStringLiteral("remotecatalogue-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=60"));
        if (!db.open()) {
            result.error = withoutAccount(db.lastError().text(), user, password);
        } else {
            result.connected = true;
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (query.exec(QString::fromLatin1(listStatement))) {
                result.ok = true;
                while (query.next())
                    result.names << query.value(1).toString();
            } else {
                result.error = withoutAccount(query.lastError().text(), user, password);
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace RemoteCatalogue
