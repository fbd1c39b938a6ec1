// "Печать" in the real order dialog: the form of what the dialog shows, opened by the desktop
// only when it was written.
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/orderdialogdriver.h"
#include "support/xlsxdump.h"

#include "data/appdir.h"
#include "forms/formopener.h"

#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// Stands in for the desktop's launcher.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class TestOrderPrint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printsWhatTheDialogShows();
    void unsaveableIsReported();
    void noProgramForWorkbooks_data();
    void noProgramForWorkbooks();
    void noLauncherFromTheDialog();
    void xdgOpenAnswersLater_data();
    void xdgOpenAnswersLater();

private:
    std::unique_ptr<OrdersDbFixture> m_db;
    std::unique_ptr<ModalAnswerer> m_answerer;
    UrlCatcher m_desktop;
};

void TestOrderPrint::init()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // as the client runs
    m_db = std::make_unique<OrdersDbFixture>(QList<OrderHeader>{{1, QDate(2025, 3, 3), 0}},
                                             QList<OrderRow>{{1, 1, "A-100", "Фильтр масляный", 2, 350.5, 701, "a"},
                                                             {2, 1, "B-7", "Свеча зажигания", 4, 120, 480, "b"},
                                                             {3, 1, "0042", "Колодки", 1, 1999.99, 1999.99, "c"}});
    QVERIFY(m_db->isOpen());
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_desktop.urls.clear();
    QDesktopServices::setUrlHandler("file", &m_desktop, "open");
}

void TestOrderPrint::cleanup()
{
    QDesktopServices::unsetUrlHandler("file");
    QVERIFY2(m_answerer->unexpected().isEmpty(), qPrintable(m_answerer->unexpected().value(0).text));
    m_answerer.reset();
    m_db.reset();
}

void TestOrderPrint::printsWhatTheDialogShows()
{
    const QString zakaz = AppDir::tmpDir() + "zakaz.xlsx";
    OrderDialogDriver d(1);
    d.date()->setDate(QDate(2025, 3, 9)); // shown, not yet saved: the form follows the dialog
    d.click("printButton");
    QCOMPARE(m_desktop.urls, QList<QUrl>{QUrl::fromLocalFile(zakaz)});
    {
        const XlsxDump x(zakaz);
        QVERIFY2(x.ok(), qPrintable(x.error()));
        QCOMPARE(x.value("A1").toString(), QStringLiteral("Заказ клиента № 1 от 09.03.2025г."));
        QCOMPARE(x.value("A16").toString(), QStringLiteral("0042"));
        QCOMPARE(x.value("E16").toDouble(), 1999.99);
        QCOMPARE(x.value("D18").toString(), QStringLiteral("Итого:"));
        QCOMPARE(x.page().value("paperSize").toInt(), 9);
    }

    // A second print replaces the file with the dialog's new state.
    d.receive("D-5", "Ремень ГРМ", 1, 900, "d");
    d.click("printButton");
    QCOMPARE(m_desktop.urls.size(), 2);
    const XlsxDump x(zakaz);
    QVERIFY2(x.ok(), qPrintable(x.error()));
    // The summary's money as the dialog shows it (the Russian group separator), the words under it.
    QCOMPARE(x.value("B21").toString(), QStringLiteral("Всего наименований 4, на сумму 4\u00A0080,99 руб."));
    QCOMPARE(x.value("B22").toString(), QStringLiteral("Сумма прописью: Четыре тысячи восемьдесят рублей, 99 копеек"));
}

// tmp cannot take the file (a file stands in its place): a warning, and nothing is opened.
void TestOrderPrint::unsaveableIsReported()
{
    QVERIFY(QDir(AppDir::tmpDir()).removeRecursively());
    QFile blocker(AppDir::path() + "/tmp");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    OrderDialogDriver d(1);
    m_answerer->expectBox("Ошибка печати", QMessageBox::Ok);
    d.click("printButton");
    QCOMPARE(m_answerer->seen().size(), 1);
    QVERIFY(m_answerer->seen().first().expected);
    QVERIFY(m_desktop.urls.isEmpty());
}

void TestOrderPrint::noProgramForWorkbooks_data()
{
    QTest::addColumn<bool>("openFolder");  // the partner's answer
    QTest::addColumn<bool>("folderOpens"); // what the desktop does with the folder
    QTest::newRow("folder opened") << true << true;
    QTest::newRow("declined") << false << true;
    QTest::newRow("folder fails too") << true << false;
}

// The desktop has no program for the workbook: the partner learns where it was saved and may
// open its folder.
void TestOrderPrint::noProgramForWorkbooks()
{
    QFETCH(bool, openFolder);
    QFETCH(bool, folderOpens);
    const QString path = AppDir::tmpDir() + "zakaz.xlsx";
    QList<QUrl> asked;
    m_answerer->expectBox("Печать", openFolder ? QMessageBox::Yes : QMessageBox::No);
    if (openFolder && !folderOpens)
        m_answerer->expectBox("Печать", QMessageBox::Ok);
    FormOpener::open(nullptr, path, [&](const QUrl &url) {
        asked << url;
        return url.toLocalFile() != path && folderOpens;
    });

    QList<QUrl> wanted{QUrl::fromLocalFile(path)};
    if (openFolder)
        wanted << QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QCOMPARE(asked, wanted);
    QCOMPARE(m_answerer->seen().size(), openFolder && !folderOpens ? 2 : 1);
    const QString text = m_answerer->seen().first().text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains("Открыть папку"), qPrintable(text));
    if (openFolder && !folderOpens)
        QVERIFY(m_answerer->seen().last().text.contains(QDir::toNativeSeparators(path)));
}

// From the dialog's "Печать" with a launcher that opens nothing (here a handler without the
// slot it names: QDesktopServices::openUrl returns false, as it does without xdg-open).
void TestOrderPrint::noLauncherFromTheDialog()
{
    QDesktopServices::setUrlHandler("file", &m_desktop, "noSuchSlot");
    OrderDialogDriver d(1);
    m_answerer->expectBox("Печать", QMessageBox::Yes);
    m_answerer->expectBox("Печать", QMessageBox::Ok);
    d.click("printButton");
    QCOMPARE(m_answerer->seen().size(), 2);
    QVERIFY(m_answerer->seen().first().text.contains(QDir::toNativeSeparators(AppDir::tmpDir() + "zakaz.xlsx")));
    QVERIFY(QFileInfo(AppDir::tmpDir() + "zakaz.xlsx").size() > 0);
}

void TestOrderPrint::xdgOpenAnswersLater_data()
{
    QTest::addColumn<int>("exitCode"); // -1: no xdg-open on PATH
    QTest::addColumn<bool>("told");
    QTest::newRow("opened") << 0 << false;
    QTest::newRow("no program for .xlsx") << 3 << true;
    QTest::newRow("no xdg-open") << -1 << true;
}

// On a Linux desktop xdg-open starts at once and fails only afterwards ("no method available"):
// the failure still reaches the partner, who learns where the form was saved.
void TestOrderPrint::xdgOpenAnswersLater()
{
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString log = bin.filePath("opened.txt");
    if (exitCode >= 0) {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n").arg(log).arg(exitCode).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const QString path = AppDir::tmpDir() + "zakaz.xlsx";
    if (told)
        m_answerer->expectBox("Печать", QMessageBox::No);
    FormOpener::openWithXdg(nullptr, path);
    qputenv("PATH", oldPath);
    if (exitCode >= 0)
        QTRY_VERIFY(QFile::exists(log));
    QTest::qWait(600); // the launcher's answer arrives after it has ended
    QCOMPARE(m_answerer->seen().size(), told ? 1 : 0);
    if (told)
        QVERIFY(m_answerer->seen().first().text.contains(QDir::toNativeSeparators(path)));
    if (exitCode >= 0) {
        QFile opened(log);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), path);
    }
}

QTEST_MAIN(TestOrderPrint)
#include "tst_orderprint.moc"
