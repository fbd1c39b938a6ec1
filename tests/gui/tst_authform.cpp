// The partner details form: loading, saving every key, staying open while incomplete.
#include "forms/authform.h"
#include "forms/partnerinfo.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QtTest>

// Each private slot runs as one test, and savesAllKeys runs once per row that savesAllKeys_data
// adds.
class TestAuthForm : public QObject
{
    Q_OBJECT
private slots:
    void loadsStoredValues();
    void savesAllKeys_data();
    void savesAllKeys();
    void unwritableFileKeepsEntries();
};

namespace {
// The form names each editor after its key plus "Edit", so the key "city" is looked up as
// "cityEdit"; callers dereference the result, so every key in PartnerInfo::keys() needs such an
// editor.
QLineEdit *edit(QWidget *w, const QString &key)
{
    return w->findChild<QLineEdit *>(key + QStringLiteral("Edit"));
}
} // namespace

void TestAuthForm::loadsStoredValues()
{
    // The TempAppDir is created before the config is written and before the form is built, so that
    // the form reads this test's config.
    TempAppDir dir;
    Fixtures::writeConfig(PartnerInfo::path(), Fixtures::completePartner());
    authform form;
    for (const QString &key : PartnerInfo::keys())
        QCOMPARE(edit(&form, key)->text(), Fixtures::completePartner().value(key));
    QCOMPARE(form.windowTitle(), QStringLiteral("Регистрационные данные"));
}

// An empty blankKey means no field is blanked. Blanking company also clears middle_name, and the
// form still closes, so those two are optional. A blank phone or an e-mail of spaces only keeps
// the form open.
void TestAuthForm::savesAllKeys_data()
{
    QTest::addColumn<QString>("blankKey");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<bool>("closes");
    QTest::newRow("complete") << QString() << QString() << true;
    QTest::newRow("no company, no middle name") << "company"
                                                << "" << true;
    QTest::newRow("blank phone") << "phone"
                                 << "" << false;
    QTest::newRow("white space e-mail") << "email"
                                        << "   " << false;
}

void TestAuthForm::savesAllKeys()
{
    QFETCH(QString, blankKey);
    QFETCH(QString, blank);
    QFETCH(bool, closes);
    TempAppDir dir;
    ModalAnswerer boxes;
    authform form;
    form.show();
    auto values = Fixtures::completePartner();
    values[QStringLiteral("zip")] = QStringLiteral(" 190000 "); // stored as entered, untrimmed
    if (!blankKey.isEmpty())
        values[blankKey] = blank;
    // The "company" row is the only one that blanks a second key, middle_name.
    if (blankKey == QLatin1String("company"))
        values[QStringLiteral("middle_name")] = QString();
    for (const QString &key : PartnerInfo::keys())
        edit(&form, key)->setText(values.value(key));
    if (!closes)
        boxes.expectBox(QStringLiteral("Ошибка создания"), QMessageBox::Ok);
    form.findChild<QToolButton *>(QStringLiteral("okButton"))->click();

    // The form closes exactly when the entries are complete; when they are not, it stays visible
    // behind the error box.
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(boxes.pending(), 0);
    QVERIFY(boxes.unexpected().isEmpty());
    if (!closes)
        QCOMPARE(boxes.seen().value(0).text, QStringLiteral("Не заполены необходимые поля!"));
    // load() must give back the exact map that was typed, with " 190000 " still padded, whether or
    // not the form closed.
    QCOMPARE(PartnerInfo::load(), values); // all nine keys stored, also when incomplete
}

void TestAuthForm::unwritableFileKeepsEntries()
{
    TempAppDir dir;
    // A directory named config.ini stands where the file would be written, so saving cannot
    // succeed.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("config.ini")));
    ModalAnswerer boxes;
    authform form;
    form.show();
    for (const QString &key : PartnerInfo::keys())
        edit(&form, key)->setText(Fixtures::completePartner().value(key));
    boxes.expectBox(QStringLiteral("Ошибка сохранения"), QMessageBox::Ok);
    form.findChild<QToolButton *>(QStringLiteral("okButton"))->click();
    QCOMPARE(boxes.pending(), 0);
    // After the failed save the form stays open and the typed city is still in its editor, so
    // nothing has to be typed again.
    QVERIFY(form.isVisible());
    QCOMPARE(edit(&form, QStringLiteral("city"))->text(), QStringLiteral("Санкт-Петербург"));
}

QTEST_MAIN(TestAuthForm)
#include "tst_authform.moc"
