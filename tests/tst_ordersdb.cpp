// The orders file's daily copies: only the client's own, sound copies count and are rotated;
// every other file in the backup folder is left as it is.
#include "support/fixtures.h"

#include "data/ordersdb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the name of a daily copy: number 1 gives the plain name, any other number adds a suffix,
// so 13 December 2026 with number 2 gives "dbuser-2026-12-13-2.sqlite".
QString copyName(const QDate &date, int number = 1)
{
    return number == 1 ? QStringLiteral("dbuser-%1.sqlite").arg(date.toString(Qt::ISODate))
                       : QStringLiteral("dbuser-%1-%2.sqlite").arg(date.toString(Qt::ISODate)).arg(number);
}

int applicationId(const QString &path)
{
    return Fixtures::query(path, QStringLiteral("PRAGMA application_id")).value(0).value(0).toInt();
}

int orderCount(const QString &path)
{
    return Fixtures::query(path, QStringLiteral("SELECT COUNT(*) FROM orders_h")).value(0).value(0).toInt();
}

} // namespace

class tst_OrdersDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void backupsTouchOnlyOwnSoundCopies();
    void failedBackupSaysWhy();

private:
    // Keeps backUp's why pointer and passes a keep count of 7 to OrdersDb::backUp.
    bool backUp(const QDate &day, QString *why = nullptr);
    QTemporaryDir *m_dir = nullptr;
    QString m_orders, m_backup;
};

// Each test gets a fresh temporary folder and an orders file holding two orders and one line; the
// backup folder is not created here.
void tst_OrdersDb::init()
{
    m_dir = new QTemporaryDir;
    m_orders = m_dir->filePath(QStringLiteral("dbuser.sqlite"));
    m_backup = m_dir->filePath(QStringLiteral("backup"));
    QVERIFY(Fixtures::writeOrders(m_orders, {{1, QDate(2025, 5, 7), 0}, {2, QDate(2025, 5, 8), 1}},
                                  {{1, 1, "100", "Колодки", 2, 1500, 3000, "колодки"}}));
}

// Deleting the QTemporaryDir removes the folder with every file the test wrote.
void tst_OrdersDb::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

// The source is opened read-only under the name "source" inside an inner scope, so the
// QSqlDatabase handle is gone before removeDatabase runs and Qt does not warn about a connection
// still in use.
bool tst_OrdersDb::backUp(const QDate &day, QString *why)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source"));
        db.setDatabaseName(m_orders);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ok = db.open() && OrdersDb::backUp(db, m_backup, day, 7, why);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("source"));
    return ok;
}

void tst_OrdersDb::backupsTouchOnlyOwnSoundCopies()
{
    const QDate today(2026, 12, 13);
    // Eight daily copies with a keep count of 7 leave seven files, because the copy from eight
    // days back is rotated out.
    for (int days = 8; days >= 1; --days)
        QVERIFY(backUp(today.addDays(-days)));
    QCOMPARE(QDir(m_backup).entryList(QDir::Files).size(), 7);

    // Someone else's database and text file under the client's names, and a copy of the client's
    // own that is damaged since.
    QVERIFY(Fixtures::writeOrders(m_backup + QStringLiteral("/dbuser-2019-01-01.sqlite"), {{9, QDate(2019, 1, 1), 0}}));
    QFile text(m_backup + QLatin1Char('/') + copyName(today));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a copy\n");
    text.close();
    const QString damaged = m_backup + QLatin1Char('/') + copyName(today.addDays(-7));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // With at least three pages, overwriting the last page leaves the first page intact, yet
        // the check below must still reject the copy.
        QVERIFY(f.size() >= 3 * 4096);
        QVERIFY(f.seek(f.size() - 4096));
        f.write(QByteArray(4096, '\xA5'));
    }
    QVERIFY(!OrdersDb::isOwnSoundBackup(damaged));

    // The text file already holds today's plain name, so the new copy takes number 2.
    QVERIFY(backUp(today));
    const QString made = m_backup + QLatin1Char('/') + copyName(today, 2);
    QCOMPARE(applicationId(made), OrdersDb::backupMark);
    QCOMPARE(orderCount(made), 2);
    // Only the copy gets the mark; the source keeps application_id 0.
    QCOMPARE(applicationId(m_orders), 0);
    QStringList expected{QStringLiteral("dbuser-2019-01-01.sqlite"), copyName(today), copyName(today, 2)};
    for (int days = 1; days <= 7; ++days)
        expected << copyName(today.addDays(-days)); // the damaged one (7) stays, no sound one is past the seven
    expected.sort();
    QCOMPARE(QDir(m_backup).entryList(QDir::Files, QDir::Name), expected);

    // Once a day: today's own copy stands; the next day the oldest sound one goes.
    Fixtures::query(m_orders, QStringLiteral("DELETE FROM orders_h"));
    QVERIFY(backUp(today));
    QCOMPARE(orderCount(made), 2);
    QCOMPARE(QDir(m_backup).entryList(QDir::Files, QDir::Name), expected);
    // Sound own copies are six days back through one day back, plus today's second copy: that
    // makes 7, so adding tomorrow's copy makes 8 and removes the one from six days back; the
    // damaged copy is not counted.
    QVERIFY(backUp(today.addDays(1)));
    expected.removeOne(copyName(today.addDays(-6)));
    expected << copyName(today.addDays(1));
    expected.sort();
    QCOMPARE(QDir(m_backup).entryList(QDir::Files, QDir::Name), expected);
}

void tst_OrdersDb::failedBackupSaysWhy()
{
    // A file sitting at the backup path makes creating the folder fail.
    QFile blocker(m_backup);
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QString why;
    QVERIFY(!backUp(QDate(2026, 12, 13), &why));
    QCOMPARE(why, QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(m_backup)));
}

QTEST_GUILESS_MAIN(tst_OrdersDb)
#include "tst_ordersdb.moc"
