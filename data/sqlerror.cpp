/*
 * Maps a QSqlError to a Kind and to a Russian sentence for the partner. kindOf first uses SQLite's
 * numeric code as reported by the driver and falls back to matching the driver's English text.
 * reason logs the raw error under the data category and picks the sentence. prepare and exec wrap
 * QSqlQuery so that each failure yields that sentence in *why.
 */
#include "data/sqlerror.h"
#include "data/logging.h"

#include <QSqlError>
#include <QSqlQuery>

namespace SqlError {
namespace {

// SQLite's primary result codes (sqlite3.h); the driver reports them as text, extended codes
// carry the primary one in their low byte.
enum : int {
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoErr = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteConstraint = 19,
    SqliteNotADb = 26,
};

Kind kindOfText(const QString &text)
{
    const QString t = text.toLower();
    // The phrases are tested in this order and the first match wins; the text is lowercased first,
    // so capitalisation does not matter.
    if (t.contains(QLatin1String("database is locked")) || t.contains(QLatin1String("database table is locked"))
        || t.contains(QLatin1String("database schema is locked")))
        return Kind::Busy;
    if (t.contains(QLatin1String("readonly database")) || t.contains(QLatin1String("read-only")))
        return Kind::ReadOnly;
    if (t.contains(QLatin1String("disk is full")))
        return Kind::Full;
    if (t.contains(QLatin1String("malformed")) || t.contains(QLatin1String("not a database")))
        return Kind::Corrupt;
    if (t.contains(QLatin1String("unable to open database")))
        return Kind::CantOpen;
    if (t.contains(QLatin1String("disk i/o error")))
        return Kind::Io;
    return Kind::Other;
}

} // namespace

Kind kindOf(const QSqlError &error)
{
    if (!error.isValid())
        return Kind::None;
    bool ok = false;
    // The native code arrives as text. Masking the low byte turns an extended code into its
    // primary one: for example, 266 & 0xff = 10, which gives Io.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok) {
        switch (code) {
        case SqliteBusy:
        case SqliteLocked:
            return Kind::Busy;
        case SqlitePerm:
        case SqliteReadOnly:
            return Kind::ReadOnly;
        case SqliteFull:
            return Kind::Full;
        case SqliteCorrupt:
        case SqliteNotADb:
            return Kind::Corrupt;
        case SqliteCantOpen:
            return Kind::CantOpen;
        case SqliteIoErr:
            return Kind::Io;
        case SqliteConstraint:
            return Kind::Refused;
        default:
            break;
        }
    }
    // Reached when the code is not a number or is not one of those listed above; both texts are
    // joined so that either one may match.
    return kindOfText(error.databaseText() + QLatin1Char(' ') + error.driverText());
}

QString reason(const QSqlError &error, const QString &context)
{
    const Kind kind = kindOf(error);
    // Only a real error is logged; Other is logged too, but it gets the general sentence below.
    if (kind != Kind::None)
        qCWarning(lcData).noquote() << "SQLite error"
                                    << (context.isEmpty() ? QString() : QStringLiteral("(%1)").arg(context)) << "code"
                                    << error.nativeErrorCode() << ':' << error.text();
    switch (kind) {
    case Kind::Busy:
        return QStringLiteral("файл базы данных занят другой программой. Закройте другие программы, "
                              "работающие с этим файлом, и повторите попытку");
    case Kind::ReadOnly:
        return QStringLiteral("файл базы данных доступен только для чтения: нет права на запись в файл "
                              "или в его папку");
    case Kind::Full:
        return QStringLiteral("на диске не осталось свободного места");
    case Kind::Corrupt:
        return QStringLiteral("файл базы данных повреждён или не является базой данных");
    case Kind::CantOpen:
        return QStringLiteral("файл базы данных не удалось открыть");
    case Kind::Io:
        return QStringLiteral("ошибка чтения или записи файла базы данных на диске");
    case Kind::Refused:
        return QStringLiteral("база данных отклонила запись (нарушено ограничение таблицы)");
    case Kind::None:
    case Kind::Other:
        break;
    }
    // None and Other both end here with the general sentence.
    return QStringLiteral("ошибка базы данных");
}

bool prepare(QSqlQuery &q, const QString &sql, QString *why)
{
    if (q.prepare(sql))
        return true;
    if (why)
        *why = reason(q.lastError(), sql);
    else
        reason(q.lastError(), sql);
    return false;
}

bool exec(QSqlQuery &q, QString *why)
{
    if (q.exec())
        return true;
    // The statement text itself serves as the log context.
    const QString text = reason(q.lastError(), q.lastQuery());
    if (why)
        *why = text;
    return false;
}

} // namespace SqlError
