// SQLite failures told in Russian: the reason the partner reads, whatever the driver says.
#include "data/sqlerror.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QtTest>

class tst_SqlError : public QObject
{
    Q_OBJECT

private slots:
    void reasons_data();
    void reasons();
};

void tst_SqlError::reasons_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("reason"); // part of the Russian sentence

    // Each row builds an error from a native code and database text and expects a fragment of the
    // Russian answer; busy and locked-table codes share one fragment.
    QTest::newRow("busy") << "5"
                          << "database is locked"
                          << "занят другой программой";
    QTest::newRow("locked table") << "6"
                                  << "database table is locked"
                                  << "занят другой программой";
    QTest::newRow("read-only") << "8"
                               << "attempt to write a readonly database"
                               << "только для чтения";
    // 776 is 3 × 256 + 8: its low byte is the read-only code of the row above, and the same
    // fragment is expected.
    QTest::newRow("extended read-only code") << "776"
                                             << "attempt to write a readonly database"
                                             << "только для чтения";
    QTest::newRow("disk full") << "13"
                               << "database or disk is full"
                               << "свободного места";
    QTest::newRow("corrupt") << "11"
                             << "database disk image is malformed"
                             << "повреждён";
    QTest::newRow("not a database") << "26"
                                    << "file is not a database"
                                    << "повреждён";
    // With an empty native code only the database text is left to go by; it must still give the
    // disk-full fragment.
    QTest::newRow("no code, text only") << ""
                                        << "database or disk is full"
                                        << "свободного места";
    QTest::newRow("trigger refusal") << "19"
                                     << "line refused"
                                     << "отклонила запись";
    QTest::newRow("anything else") << "1"
                                   << "no such table: orders_t"
                                   << "ошибка базы данных";
}

void tst_SqlError::reasons()
{
    QFETCH(QString, code);
    QFETCH(QString, databaseText);
    QFETCH(QString, reason);
    // The arguments are driver text, database text, type and native code, in that order.
    const QSqlError error(QStringLiteral("Unable to fetch row"), databaseText, QSqlError::StatementError, code);
    const QString text = SqlError::reason(error, QStringLiteral("test"));
    QVERIFY2(text.contains(reason), qPrintable(text));
    // No Latin letter at all: neither driver text, database text, the table name of the last row
    // nor the context "test" may reach the answer.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
    // A default QSqlError counts as no error; this check does not depend on the row and runs for
    // each one.
    QCOMPARE(SqlError::kindOf(QSqlError()), SqlError::Kind::None);
}

QTEST_MAIN(tst_SqlError)
#include "tst_sqlerror.moc"
