#include "data/ordersdb.h"

#include "data/sqlerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
                *why = SqlError::reason(q.lastError(), QStringLiteral("orders tables"));
            return false;
        }
    }
    return true;
}

Health quickCheck(QSqlDatabase db, QString *why)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        if (why)
            *why = SqlError::reason(q.lastError(), QStringLiteral("checking the orders file"));
        return SqlError::kindOf(q.lastError()) == SqlError::Kind::Corrupt ? Health::Damaged : Health::Unreadable;
    }
    QStringList findings;
    while (q.next() && findings.size() < 5)
        findings << q.value(0).toString();
    if (findings == QStringList{QStringLiteral("ok")})
        return Health::Sound;
    if (why)
        *why = findings.join(QLatin1Char('\n'));
    return Health::Damaged;
}

bool backUp(QSqlDatabase db, const QString &dir, const QDate &today, int keep, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(dir)));
    const QString name = QStringLiteral("dbuser-%1.sqlite").arg(today.toString(Qt::ISODate));
    const QString target = dir + QLatin1Char('/') + name;
    if (!QFileInfo::exists(target)) {
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        QString literal = part;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("VACUUM INTO '%1'").arg(literal))) {
            QFile::remove(part);
            return fail(q.lastError().text());
        }
        if (!QFile::rename(part, target)) {
            QFile::remove(part);
            return fail(QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(target)));
        }
    }
    // Names sort by date; only the client's own copies are ever removed.
    const QRegularExpression own(QStringLiteral("^dbuser-\\d{4}-\\d{2}-\\d{2}\\.sqlite$"));
    QStringList copies;
    for (const QString &file : QDir(dir).entryList({QStringLiteral("dbuser-*.sqlite")}, QDir::Files, QDir::Name))
        if (own.match(file).hasMatch())
            copies << file;
    while (copies.size() > keep)
        QFile::remove(dir + QLatin1Char('/') + copies.takeFirst());
    return true;
}

} // namespace OrdersDb
