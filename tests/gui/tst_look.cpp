// The look on the desktop's palette, read from screenshots of the real windows (offscreen): on the
// default palette the forms' white grounds and the supplier's blue stay as drawn; on a dark palette
// every text stays readable. Also the window icon in every size.
#include "support/catalogueserver.h"
#include "support/fixtures.h"
#include "support/modalanswerer.h"
#include "support/serverprocess.h"

#include "app/mainwindow.h"
#include "data/appdir.h"
#include "data/endpoints.h"
#include "forms/authform.h"
#include "order/doc_zakaz.h"
#include "widgets/look.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

struct Reading
{
    QColor ground; // the most frequent colour of the region
    QColor text;   // the pixel that stands out most from it: the glyphs' core
    double contrast = 1;
};

Reading read(const QImage &image, QRect region = {})
{
    region = region.isNull() ? image.rect() : region.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Reading r;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            r.ground = QColor::fromRgb(it.key());
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = Look::contrast(QColor::fromRgb(it.key()), r.ground);
        if (c > r.contrast) {
            r.contrast = c;
            r.text = QColor::fromRgb(it.key());
        }
    }
    return r;
}

QString describe(const QString &what, const Reading &r)
{
    return QStringLiteral("%1: text %2 on %3, contrast %4")
        .arg(what, r.text.name(), r.ground.name())
        .arg(r.contrast, 0, 'f', 2);
}

// The region of a widget in its window's screenshot (a widget grabbed alone would be drawn on the
// palette's ground, not on what its parents paint beneath it); for a tool button only the part
// that holds its text (beside the icon, if any).
QRect regionOf(QWidget *w, QRect inWidget = {})
{
    if (inWidget.isNull()) {
        inWidget = w->rect();
        auto *b = qobject_cast<QToolButton *>(w);
        if (b && !b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            inWidget.setLeft(b->iconSize().width() + 6);
    }
    return inWidget.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowIconComesInEverySize();
    void mainWindowTextsReadable_data();
    void mainWindowTextsReadable();
    void dialogsReadableOnDarkPalette();
    void lightLookKeptOnDefaultPalette();

private:
    void openWindow();

    QPalette m_defaultPalette;
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<ModalAnswerer> m_answers;
    std::unique_ptr<MainWindow> m_window;
};

void TestLook::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    m_defaultPalette = QApplication::palette();
    Look::install(*qApp);
}

void TestLook::init()
{
    m_dir.reset(new TempAppDir);
    Fixtures::writeConfig(AppDir::configFile(), Fixtures::completePartner());
    // No catalogue server: the window starts without a catalogue, which changes nothing here.
    CatalogueServer::pointAtNothing(CatalogueServer::Primary);
    CatalogueServer::pointAtNothing(CatalogueServer::Mirror);
    m_answers.reset(new ModalAnswerer);
}

void TestLook::cleanup()
{
    m_window.reset();
    m_answers.reset();
    QApplication::setPalette(m_defaultPalette);
    Endpoints::overrideHost(Endpoints::Server::Catalogue, QString());
    Endpoints::overrideHost(Endpoints::Server::Mirror, QString());
    m_dir.reset();
}

void TestLook::openWindow()
{
    // The first order open (shown selected, edit and send enabled), the second one sent.
    QVERIFY(Fixtures::writeOrders(
        AppDir::ordersFile(), {{1, QDate(2025, 5, 5), 0}, {2, QDate(2025, 5, 6), 1}},
        {{1, 1, QStringLiteral("A"), QStringLiteral("Товар A"), 2, 10, 20, QStringLiteral("a")}}));
    m_window.reset(new MainWindow);
    m_window->show();
    m_answers->clear(); // the start-up's download warnings are not this test's business
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestLook::windowIconComesInEverySize()
{
    openWindow();
    for (const QIcon &icon : {m_window->windowIcon(), QApplication::windowIcon()}) {
        const QList<QSize> sizes = icon.availableSizes();
        for (int s : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QStringLiteral("no %1 px icon").arg(s)));
            QCOMPARE(icon.pixmap(s, s).size(), QSize(s, s)); // the file is there and reads
        }
    }
}

void TestLook::mainWindowTextsReadable_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("default palette") << false;
    QTest::newRow("dark palette") << true;
}

// Every text of the main window against its own ground: the buttons, the partner's details, the
// list's rows. 4.5 is the usual minimum for text; the selected row keeps at least 3 (the default
// look's selection, and a dark palette's own highlight colours).
void TestLook::mainWindowTextsReadable()
{
    QFETCH(bool, dark);
    if (dark)
        QApplication::setPalette(darkPalette());
    openWindow();

    QStringList failures;
    const QImage shot = m_window->grab().toImage();
    auto expect = [&](const QString &what, QRect region, double minimum) {
        const Reading r = read(shot, region);
        if (r.contrast < minimum)
            failures << describe(what, r);
    };
    for (QToolButton *b : m_window->findChildren<QToolButton *>()) {
        if (!b->isVisible() || b->text().isEmpty() || !b->isEnabled())
            continue;
        expect(b->objectName(), regionOf(b), 4.5);
    }
    for (const char *name : {"company_label", "user_label", "address_label", "phoneMail_label"}) {
        auto *label = m_window->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(!label->text().isEmpty());
        expect(QLatin1String(name), regionOf(label), 4.5);
    }

    auto *view = m_window->findChild<QTableView *>(QStringLiteral("tableView"));
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    for (int row = 0; row < 2; ++row) {
        const bool selected = view->selectionModel()->isRowSelected(row, QModelIndex());
        for (int column : {0, 1, 2}) // number, date, sum (column 3 is the status picture)
            expect(QStringLiteral("row %1 column %2%3").arg(row).arg(column).arg(selected ? " (selected)" : ""),
                   regionOf(view->viewport(), view->visualRect(view->model()->index(row, column))),
                   selected ? 3.0 : 4.5);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
}

// The texts of a window that read badly in its screenshot: every visible label and field holding
// text (the fields inside spin boxes and date edits too) and the cells of each list's first row,
// unselected. 4.5 is the usual minimum for text.
static QStringList unreadableTexts(QWidget *window)
{
    for (QTableView *view : window->findChildren<QTableView *>())
        view->clearSelection();
    const QImage shot = window->grab().toImage();
    QStringList failures;
    auto expect = [&](const QString &what, QRect region) {
        const Reading r = read(shot, region);
        if (r.contrast < 4.5)
            failures << describe(what, r);
    };
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            expect(label->objectName(), regionOf(label));
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        if (edit->isVisible() && !edit->text().trimmed().isEmpty())
            expect(edit->parentWidget()->inherits("QAbstractSpinBox") ? edit->parentWidget()->objectName()
                                                                      : edit->objectName(),
                   regionOf(edit));
    for (QTableView *view : window->findChildren<QTableView *>()) {
        if (!view->isVisible() || view->model()->rowCount() == 0)
            continue;
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QModelIndex cell = view->model()->index(0, column);
            if (!view->isColumnHidden(column) && !cell.data().toString().trimmed().isEmpty())
                expect(QStringLiteral("%1 column %2").arg(view->objectName()).arg(column),
                       regionOf(view->viewport(), view->visualRect(cell)));
        }
    }
    return failures;
}

// The order dialog (number, date, lines) and the partner form (the partner's details in their
// fields) on a dark palette: the forms give them the supplier's blue, which the dark palette's
// grounds would swallow.
void TestLook::dialogsReadableOnDarkPalette()
{
    QApplication::setPalette(darkPalette());
    openWindow();
    auto *order = new doc_zakaz(1, m_window.get());
    order->setAttribute(Qt::WA_DeleteOnClose);
    order->show();
    QVERIFY(QTest::qWaitForWindowExposed(order));
    QVERIFY(order->findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount() >= 1);
    QStringList failures = unreadableTexts(order);
    order->close();

    authform partner(m_window.get());
    partner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&partner));
    QVERIFY(!partner.findChild<QLineEdit *>(QStringLiteral("cityEdit"))->text().isEmpty());
    failures << unreadableTexts(&partner);
    partner.close();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
}

// On the default palette the forms look as drawn: the window's ground white, the partner's details
// and the buttons in the supplier's blue.
void TestLook::lightLookKeptOnDefaultPalette()
{
    openWindow();
    const QColor blue = QColor::fromRgb(Look::brandBlue);
    const QImage shot = m_window->grab().toImage();
    for (const char *name : {"company_label", "userLinkButton"}) {
        const Reading r = read(shot, regionOf(m_window->findChild<QWidget *>(QLatin1String(name))));
        QCOMPARE(r.ground, QColor(Qt::white));
        QCOMPARE(r.text, blue);
    }
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
