/*
 * Guards and maintains the partner's orders database. A raw header check decides whether a file
 * may be opened at all, and createTables and quickCheck work on a connection the caller opened.
 * backUp writes a dated copy through SQLite, marks it in its header and rotates the older marked
 * copies. Each check of a copy runs on its own short-lived named connection, so it never touches
 * the caller's connection. Failures return false or a Health value, with the Russian reason in
 * *why when one is given.
 */
#include "data/ordersdb.h"

#include "data/sqlerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

bool looksLikeSqliteFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The 16 bytes include the trailing NUL of SQLite's header string, and a file shorter than 16
    // bytes reads short and fails.
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

namespace OrdersDb {

bool isUsableFile(const QString &path, QString *why)
{
    const QFileInfo fi(path);
    // A missing or zero-length file is usable because SQLite creates a database in it; a directory
    // falls through to the refusal below.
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
        // Because of IF NOT EXISTS, each statement does nothing on a file that already has the
        // table, so this can run on every open; the first failing statement stops the rest.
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
        // A corrupt-kind error means the file itself is damaged; any other failure, such as a
        // lock, only means the check could not run.
        return SqlError::kindOf(q.lastError()) == SqlError::Kind::Corrupt ? Health::Damaged : Health::Unreadable;
    }
    QStringList findings;
    // At most five findings are kept for *why. A sound file answers with the single row "ok", and
    // anything else counts as damage.
    while (q.next() && findings.size() < 5)
        findings << q.value(0).toString();
    if (findings == QStringList{QStringLiteral("ok")})
        return Health::Sound;
    if (why)
        *why = findings.join(QLatin1Char('\n'));
    return Health::Damaged;
}

namespace {

// A connection of its own on `path`, for one check, from any thread.
class ScratchConnection
{
public:
    ScratchConnection(const QString &path, bool readOnly)
        : m_name(QStringLiteral("ordersdb-scratch-%1").arg(reinterpret_cast<quintptr>(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = db.open();
    }
    ~ScratchConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

// The application id in an SQLite file's header, read from the bytes: a file that is not a
// database is never opened as one.
bool carriesMark(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return false;
    const auto *b = reinterpret_cast<const uchar *>(header.constData()) + 68;
    return ((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]))
           == quint32(backupMark);
}

// A copy's name: "dbuser-2026-12-13.sqlite" or "dbuser-2026-12-13-2.sqlite"; its date and number
// (1 without one) order the copies.
struct CopyName
{
    QString file;
    QDate date;
    int number = 1;
};

bool parseCopyName(const QString &file, CopyName *out)
{
    static const QRegularExpression re(QStringLiteral("^dbuser-(\\d{4}-\\d{2}-\\d{2})(?:-(\\d{1,4}))?\\.sqlite$"));
    const QRegularExpressionMatch m = re.match(file);
    if (!m.hasMatch())
        return false;
    out->file = file;
    out->date = QDate::fromString(m.captured(1), Qt::ISODate);
    // A missing suffix counts as 1, so the unnumbered copy sorts before "-2"; a suffix of 0 or an
    // impossible date rejects the name.
    out->number = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    return out->date.isValid() && out->number >= 1;
}

} // namespace

bool isOwnSoundBackup(const QString &path)
{
    if (!carriesMark(path))
        return false;
    ScratchConnection c(path, true);
    return c.isOpen() && quickCheck(c.db()) == Health::Sound;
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

    // Only the client's own sound copies count, for today's and for the rotation.
    QList<CopyName> own;
    bool todayDone = false;
    // A damaged or unmarked file with a copy's name is neither counted for today nor removed by
    // the rotation.
    for (const QString &file : QDir(dir).entryList({QStringLiteral("dbuser-*.sqlite")}, QDir::Files)) {
        CopyName name;
        if (!parseCopyName(file, &name) || !isOwnSoundBackup(dir + QLatin1Char('/') + file))
            continue;
        own << name;
        todayDone = todayDone || name.date == today;
    }

    if (!todayDone) {
        const QString stem = QStringLiteral("dbuser-%1").arg(today.toString(Qt::ISODate));
        QString file = stem + QStringLiteral(".sqlite");
        // Starts from the plain name and tries -2, -3 and so on up to -99 while a name is taken.
        // With the plain name and -2 both present, the copy becomes -3; when -99 is taken too, the
        // backup fails.
        for (int n = 2; QFileInfo::exists(dir + QLatin1Char('/') + file); ++n) {
            if (n > 99)
                return fail(
                    QStringLiteral("в папке %1 нет свободного имени для копии").arg(QDir::toNativeSeparators(dir)));
            file = QStringLiteral("%1-%2.sqlite").arg(stem).arg(n);
        }
        const QString target = dir + QLatin1Char('/') + file;
        const QString part = target + QStringLiteral(".part");
        // VACUUM INTO refuses a target file that exists and is not empty, so any leftover is
        // removed first.
        QFile::remove(part); // left by a copy cut short
        QString literal = part;
        // The path goes into an SQL string literal, where a single quote must be written twice.
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("VACUUM INTO '%1'").arg(literal))) {
            QFile::remove(part);
            return fail(SqlError::reason(q.lastError(), QStringLiteral("backing up the orders file")));
        }
        bool marked = false;
        {
            ScratchConnection copy(part, false);
            QSqlQuery mark(copy.db());
            marked = copy.isOpen() && mark.exec(QStringLiteral("PRAGMA application_id = %1").arg(backupMark));
            if (!marked)
                fail(SqlError::reason(mark.lastError(), QStringLiteral("marking the orders backup")));
        }
        if (!marked) {
            QFile::remove(part);
            return false;
        }
        // Only a whole, marked copy gets the real name, so a copy cut short never counts as one of
        // the client's own.
        if (!QFile::rename(part, target)) {
            QFile::remove(part);
            return fail(QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(target)));
        }
        CopyName name;
        parseCopyName(file, &name);
        own << name;
    }

    // Sorts oldest first, by date and then by number, so takeFirst removes the oldest. For
    // example, with keep 7 and eight own copies, the first one in this order is deleted.
    std::sort(own.begin(), own.end(), [](const CopyName &a, const CopyName &b) {
        return a.date != b.date ? a.date < b.date : a.number < b.number;
    });
    while (own.size() > keep)
        QFile::remove(dir + QLatin1Char('/') + own.takeFirst().file);
    return true;
}

} // namespace OrdersDb
