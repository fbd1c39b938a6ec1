#include "data/ordersdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

bool looksLikeSqliteFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

namespace OrdersDb {

bool isUsableFile(const QString &path, QString *why)
{
    const QFileInfo fi(path);
    if (!fi.exists() || (fi.isFile() && fi.size() == 0))
        return true;
    if (fi.isFile() && looksLikeSqliteFile(path))
        return true;
    if (why)
        *why = QStringLiteral("Файл заказов %1 не является базой данных.\n"
                              "Файл оставлен без изменений. Заказы недоступны, пока файл не будет "
                              "восстановлен или удалён.")
                   .arg(QDir::toNativeSeparators(path));
    return false;
}

bool createTables(QSqlDatabase db, QString *why)
{
    static const char *statements[] = {
        "CREATE TABLE IF NOT EXISTS orders_h (id INTEGER PRIMARY KEY, date TEXT, status INTEGER DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS orders_t (id INTEGER PRIMARY KEY, parentid INTEGER, tovar TEXT, "
        "naimen TEXT, kolvo REAL, cena REAL, summa REAL, sortd TEXT, isnew INTEGER)",
        "CREATE INDEX IF NOT EXISTS orders_t_parentid ON orders_t(parentid)",
    };
    for (const char *sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            if (why)
                *why = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace OrdersDb
