// Replacing a file all at once: the earlier file stays whole when the writer fails, and on
// Windows a file another program holds open is refused with a reason the partner can act on.
#include "data/safefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Each test makes a file holding "old", lets SafeFile::write replace it, and checks the file's
// content afterwards and that no other file is left in the folder.
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void writeReplacesOrKeeps_data();
    void writeReplacesOrKeeps();
    void fileHeldOpenIsTold();

private:
    // A file that cannot be opened reads as an empty array, so a missing file fails a comparison
    // with "old" or "new".
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestSafeFile::writeReplacesOrKeeps_data()
{
    QTest::addColumn<bool>("writerSucceeds");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("written") << true << QByteArray("new");
    QTest::newRow("writer failed") << false << QByteArray("old");
}

void TestSafeFile::writeReplacesOrKeeps()
{
    QFETCH(bool, writerSucceeds);
    QFETCH(QByteArray, expected);
    // The folder and file names hold Cyrillic letters and a space, so the replacement is checked
    // on non-ASCII paths.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Иван Петров XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("бланк заказа.xlsx"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    QString why;
    // SafeFile::write hands the writer a temporary path and a reason pointer; the writer's return
    // value decides whether the temporary file replaces the target.
    const bool ok = SafeFile::write(
        path,
        [writerSucceeds](const QString &temporaryPath, QString *reason) {
            QFile f(temporaryPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(writerSucceeds ? "new" : "ha") < 0)
                return false;
            f.close();
            // On failure the writer has still written and closed "ha", so the old file surviving
            // shows a complete temporary file is thrown away when the writer reports failure.
            if (!writerSucceeds && reason)
                *reason = QStringLiteral("причина писателя");
            return writerSucceeds;
        },
        &why);
    QCOMPARE(ok, writerSucceeds);
    QCOMPARE(read(path), expected);
    // The writer's reason is passed through as it stands.
    if (!ok)
        QCOMPARE(why, QStringLiteral("причина писателя"));
    // No temporary file is left behind either way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("бланк заказа.xlsx")});
}

void TestSafeFile::fileHeldOpenIsTold()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows refuses to replace a file that another program holds open.");
#else
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Иван Петров XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zakaz.xlsx"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // As a spreadsheet program holds the form it shows: open, shared for reading only.
    HANDLE held = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    QString why;
    const bool ok = SafeFile::write(
        path,
        [](const QString &temporaryPath, QString *) {
            QFile f(temporaryPath);
            return f.open(QIODevice::WriteOnly) && f.write("new") == 3;
        },
        &why);
    // The handle is closed before any check, so a failing check cannot leave the file held while
    // QTemporaryDir removes the folder.
    CloseHandle(held);
    QVERIFY(!ok);
    QVERIFY2(why.contains(QStringLiteral("открыт в другой программе")), qPrintable(why));
    // The reason names the file, so the partner knows which file to close.
    QVERIFY2(why.contains(QStringLiteral("zakaz.xlsx")), qPrintable(why));
    QCOMPARE(read(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zakaz.xlsx")});
#endif
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
