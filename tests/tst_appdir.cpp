// Where the client keeps its files: the folder named on the command line, a portable copy's own
// folder, or the per-user data folder; and what choosing it makes on disk.
#include "data/appdir.h"

#include <QtTest>

class TestAppDir : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls cleanup after every test function, so a folder set by choose never carries into
    // the next test. The last test relies on this reset when it expects path() to read as the
    // program's own folder.
    void cleanup() { AppDir::setPath(QString()); }
    void decide_data();
    void decide();
    void choosePerUserMakesFoldersAndTakesTemplate();
    void chooseKeepsUsersOwnConfig();
    void chooseFailsWhenFolderCannotBeMade();

private:
    // This folder lives as long as the test object. Folders made while decide_data builds its rows
    // therefore still exist when decide runs them.
    QTemporaryDir m_tmp;
    // mkpath also succeeds on a folder that already exists, so two rows may ask for the same name,
    // as both "portable" rows do.
    QString mk(const QString &rel)
    {
        const QString p = m_tmp.filePath(rel);
        QDir().mkpath(p);
        return p;
    }
    // A failing QVERIFY here returns only from this helper: the calling test is marked failed but
    // goes on running.
    static void touch(const QString &file, const QByteArray &bytes = QByteArray())
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Lets the data table and QFETCH carry the enum.
Q_DECLARE_METATYPE(AppDir::Kind)

void TestAppDir::decide_data()
{
    QTest::addColumn<QString>("explicitDir");
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("wantDir"); // "<exe>", "<user>" or a path
    QTest::addColumn<AppDir::Kind>("wantKind");

    QTest::newRow("portable copy: a writable folder")
        << QString() << mk(QStringLiteral("portable")) << "<exe>" << AppDir::Kind::Portable;
    // A folder named bin does not by itself count as an installation. The installed-copy row below
    // differs only by the desktop file under its prefix.
    QTest::newRow("portable copy in a folder called bin")
        << QString() << mk(QStringLiteral("p2/bin")) << "<exe>" << AppDir::Kind::Portable;
    // /proc takes no new file from any user, root included.
    QTest::newRow("folder not writable") << QString() << QStringLiteral("/proc") << "<user>" << AppDir::Kind::PerUser;
    QTest::newRow("folder missing") << QString() << m_tmp.filePath(QStringLiteral("gone")) << "<user>"
                                    << AppDir::Kind::PerUser;
    // A desktop file under prefix/share/applications is what makes prefix/bin count as installed.
    // So the per-user folder is expected even though bin is writable.
    const QString prefix = mk(QStringLiteral("prefix"));
    touch(prefix + QStringLiteral("/share/applications/" APP_DESKTOP_ID ".desktop"));
    QTest::newRow("installed copy, even where writable")
        << QString() << mk(QStringLiteral("prefix/bin")) << "<user>" << AppDir::Kind::PerUser;
    QTest::newRow("--data-dir wins over a writable folder")
        << m_tmp.filePath(QStringLiteral("chosen")) << mk(QStringLiteral("portable"))
        << m_tmp.filePath(QStringLiteral("chosen")) << AppDir::Kind::Explicit;
    // The given folder is cleaned and made absolute against the current folder. Using /proc as the
    // program folder shows that the program folder plays no part once a folder is given.
    QTest::newRow("--data-dir relative, made absolute")
        << QStringLiteral("rel/../data") << QStringLiteral("/proc")
        << QDir::current().absoluteFilePath(QStringLiteral("data")) << AppDir::Kind::Explicit;
}

void TestAppDir::decide()
{
    QFETCH(QString, explicitDir);
    QFETCH(QString, exeDir);
    QFETCH(QString, wantDir);
    QFETCH(AppDir::Kind, wantKind);
    // A per-user folder inside the temporary folder, handed to decide in place of the real one.
    const QString user = m_tmp.filePath(QStringLiteral("home/.local/share/tarveks-order"));
    if (wantDir == QLatin1String("<exe>"))
        wantDir = exeDir;
    else if (wantDir == QLatin1String("<user>"))
        wantDir = user;
    const AppDir::Choice c = AppDir::decide(explicitDir, exeDir, user);
    QCOMPARE(c.dir, wantDir);
    // Compared as int so that a mismatch prints as plain numbers.
    QCOMPARE(int(c.kind), int(wantKind));
    // Whichever folder wins, decide must leave no hidden .write-test* file behind in the program
    // folder.
    QVERIFY(QDir(exeDir).entryList({QStringLiteral(".write-test*")}, QDir::Hidden | QDir::Files).isEmpty());
}

void TestAppDir::choosePerUserMakesFoldersAndTakesTemplate()
{
    // An administrator's config.ini beside an installed program starts each user's details.
    const QString prefix = mk(QStringLiteral("inst"));
    touch(prefix + QStringLiteral("/share/applications/" APP_DESKTOP_ID ".desktop"));
    touch(prefix + QStringLiteral("/bin/config.ini"), "[PartnerInfo]\ncity=Tver\n");
    // The template is made read-only, so the writable open further down shows that the user's
    // config.ini is a separate copy.
    QFile::setPermissions(prefix + QStringLiteral("/bin/config.ini"), QFile::ReadOwner | QFile::ReadOther);
    const QString user = m_tmp.filePath(QStringLiteral("u1/.local/share/tarveks-order"));

    QString why;
    // Preset to a value choose has to overwrite, so the comparison proves the kind was written.
    AppDir::Kind kind = AppDir::Kind::Explicit;
    QVERIFY2(AppDir::choose(QString(), &why, &kind, prefix + QStringLiteral("/bin"), user), qPrintable(why));
    QCOMPARE(int(kind), int(AppDir::Kind::PerUser));
    QCOMPARE(AppDir::path(), user);
    QCOMPARE(AppDir::configFile(), user + QStringLiteral("/config.ini"));
    // choose also leaves the folder that tmpDir() names in place.
    QVERIFY(QFileInfo(AppDir::tmpDir()).isDir());
    QFile copy(AppDir::configFile());
    QVERIFY(copy.open(QIODevice::ReadWrite)); // the user's own copy, writable though the template is not
    QCOMPARE(copy.readAll(), QByteArray("[PartnerInfo]\ncity=Tver\n"));
}

void TestAppDir::chooseKeepsUsersOwnConfig()
{
    const QString prefix = mk(QStringLiteral("inst2"));
    touch(prefix + QStringLiteral("/share/applications/" APP_DESKTOP_ID ".desktop"));
    touch(prefix + QStringLiteral("/bin/config.ini"), "[PartnerInfo]\ncity=Tver\n");
    const QString user = mk(QStringLiteral("u2/data"));
    // The user's folder already holds its own config.ini with another city. choose must not copy
    // the template over it.
    touch(user + QStringLiteral("/config.ini"), "[PartnerInfo]\ncity=Pskov\n");
    QString why;
    // A null kind pointer is accepted.
    QVERIFY(AppDir::choose(QString(), &why, nullptr, prefix + QStringLiteral("/bin"), user));
    QFile f(user + QStringLiteral("/config.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[PartnerInfo]\ncity=Pskov\n"));
}

void TestAppDir::chooseFailsWhenFolderCannotBeMade()
{
    const QString file = m_tmp.filePath(QStringLiteral("plainfile"));
    // A plain file stands where a folder would have to go, so file/data cannot be made under it.
    touch(file);
    QString why;
    // Only the explicit folder is given; every other argument takes its default.
    QVERIFY(!AppDir::choose(file + QStringLiteral("/data"), &why));
    QVERIFY2(why.startsWith(QStringLiteral("Не удалось создать папку")), qPrintable(why));
    // The reason names the path that could not be made.
    QVERIFY(why.contains(QStringLiteral("plainfile")));
    QCOMPARE(AppDir::path(), QCoreApplication::applicationDirPath()); // left as it was
}

QTEST_GUILESS_MAIN(TestAppDir)
#include "tst_appdir.moc"
