#pragma once
#include <QString>
#include <QStringList>

// The listing of the supplier's MySQL catalogue: the category names, in name order.
namespace RemoteCatalogue {

inline constexpr char listStatement[] = "SELECT * FROM bk649_virtuemart_categories_ru_ru ORDER BY category_name ASC";

struct Result
{
    bool connected = false; // the connection opened
    bool ok = false;        // connected and the statement ran
    QStringList names;      // column 1 of every row
    QString error;          // the driver's error text, without any account data
};

// Opens a private QMYSQL connection (without the driver, as on Windows, a Russian reason only), runs listStatement, closes and removes the connection.
Result listCategories(const QString &host, int port, const QString &user, const QString &password,
                      const QString &database);

} // namespace RemoteCatalogue
