// «О программе»: the partner (and the supplier's support on the phone) read the version and the
// folder that holds the files of this run, and the license under which the program is given.
#include "app/aboutbox.h"
#include "data/appdir.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"

#include <QMessageBox>
#include <QtTest>

class TestAboutBox : public QObject
{
    Q_OBJECT
private slots:
    void showsVersionAndDataFolder();
};

void TestAboutBox::showsVersionAndDataFolder()
{
    TempAppDir dir;
    ModalAnswerer answerer;
    answerer.expectBox(QStringLiteral("О программе"), QMessageBox::Ok);
    AboutBox::show(nullptr);
    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen box = answerer.seen().first();
    QVERIFY(box.expected);
    QVERIFY2(box.text.contains(QStringLiteral("Версия " APP_VERSION)), qPrintable(box.text));
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(dir.path())), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("Лицензия: MIT")), qPrintable(box.text));
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
