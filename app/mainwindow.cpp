#include "app/mainwindow.h"
#include "order/money.h"
#include "data/logging.h"

#include "app/aboutbox.h"
#include "data/endpoints.h"
#include "widgets/look.h"
#include "widgets/messages.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"
#include "data/cataloguesync.h"
#include "data/databaseholder.h"
#include "data/ordersdb.h"
#include "data/sqlerror.h"
#include "data/russiancount.h"
#include "forms/authform.h"
#include "forms/partnerinfo.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QSqlError>
#include <QStatusBar>
#include <QToolButton>
#include <memory>
#include <QLocale>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRelationalTableModel>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QToolButton>

namespace {
const char kDownloadErrorTitle[] = "Ошибка загрузки ";
const char kDownloadErrorText[] =
    "Ошибка загрузки базы данных\nВозможно отсутствует подключение к интернету,\nили удаленный сервер "
    "времмено не доступен.\nПроверьте подключение или повторите попытку позже.";
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    QElapsedTimer startClock;
    startClock.start();
    ui->setupUi(this);
    setWindowIcon(Look::appIcon());
    m_baseTitle = windowTitle();
    installOrderListMenu();

    // Centre on the primary screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move((area.left() + area.right()) / 2 - width() / 2, (area.top() + area.bottom()) / 2 - height() / 2);
    }

    setUpControls();
    ui->progressBar->hide();
    ui->progressBar->setValue(0);

    // «О программе»: a small button beside the logo, and F1.
    auto *about = new QToolButton(ui->widget_2);
    about->setObjectName(QStringLiteral("aboutButton"));
    about->setText(QStringLiteral("О программе"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setAutoRaise(true);
    about->setToolTip(QStringLiteral("Версия программы и сведения о ней (F1)"));
    about->setStyleSheet(QStringLiteral("color: %1; font: 9pt \"Arial\";").arg(Look::accent(palette()).name()));
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->label), about, 0, Qt::AlignBottom);
    connect(about, &QToolButton::clicked, this, [this] { AboutBox::show(this); });

    // Without the partner's details nothing else happens: closing the form ends the program
    // before any file is made or changed.
    qCDebug(lcApp) << "window built" << startClock.elapsed() << "ms";
    updateInfo();
    qCDebug(lcApp) << "partner details read" << startClock.elapsed() << "ms";
    if (validate_partner(0) > 0) {
        qCDebug(lcApp) << "partner details incomplete: the program ends";
        m_startAborted = true;
        return;
    }

    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
    dbuser = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
    AppDir::ensureTmpDir();

    // The partner's own orders show at once, whether or not the catalogue arrives; the catalogue
    // is fetched while the window is up, with its progress, and the order buttons wait for it.
    openOrdersDb(AppDir::ordersFile());
    qCDebug(lcApp) << "orders file opened" << startClock.elapsed() << "ms";
    updateOrders();
    qCDebug(lcApp) << "orders list filled" << startClock.elapsed() << "ms";

    // The catalogue is fetched anew at every start: from the catalogue server, or from the mirror
    // when that fails. The copy on disk stays until a checked one has replaced it, so that with
    // both servers out of reach the partner works on with the last good copy.
    m_sync = new CatalogueSync(QStringLiteral("db"), this);
    connect(m_sync, &CatalogueSync::progress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            ui->progressBar->setValue(int(qMin<qint64>(received * 100 / total, 100)));
    });
    connect(m_sync, &CatalogueSync::stateChanged, this, &MainWindow::catalogueStateChanged);
    // A new file replaces the copy in use only while no dialog reads the catalogue.
    m_sync->setReplaceGate([] { return QApplication::activeModalWidget() == nullptr; });
    connect(m_sync, &CatalogueSync::finished, this, &MainWindow::catalogueFinished);
    setBusy(true);
    show();
    qCDebug(lcApp) << "window shown" << startClock.elapsed() << "ms";
    m_syncIsStart = true;
    m_sync->start();
}

// The progress in per cent while a file arrives; «Отмена» while it arrives and is checked. While a
// new file is checked and prepared beside a copy in use, the partner works on with that copy.
void MainWindow::catalogueStateChanged(CatalogueSync::State state)
{
    using State = CatalogueSync::State;
    if (state == State::Preparing && m_sync->hasCatalogue()) {
        setBusy(false);
        ui->downloadLinkButton->setEnabled(false);
    }
    if (state == State::Downloading)
        ui->progressBar->setValue(0);
    ui->progressBar->setVisible(state == State::Downloading);
    m_cancelButton->setVisible(state == State::Downloading || state == State::Preparing);
    if (state == State::Checking)
        statusBar()->showMessage(QStringLiteral("Проверка сохранённой базы данных…"));
    else if (state == State::Preparing)
        statusBar()->showMessage(QStringLiteral("Проверка и подготовка базы данных…"));
    else
        statusBar()->clearMessage();
}

void MainWindow::catalogueFinished(CatalogueSync::Outcome outcome, const QString &reason)
{
    ui->progressBar->hide();
    ui->progressBar->setValue(0);
    m_cancelButton->hide();
    const bool start = m_syncIsStart;
    m_syncIsStart = false;
    setBusy(false);
    ui->downloadLinkButton->setEnabled(true);
    if (start)
        startFinished(outcome, reason);
    else
        refreshFinished(outcome, reason);
}

void MainWindow::startFinished(CatalogueSync::Outcome outcome, const QString &reason)
{
    using Outcome = CatalogueSync::Outcome;
    if (m_startAborted)
        return; // the partner closed the window meanwhile
    m_started = true;
    if (outcome == Outcome::NoCopy) {
        qCDebug(lcCatalogue) << "[!] Database File does not exist" << reason;
        Messages::warning(this, QStringLiteral("Не удалось обновить базу данных."),
                          QStringLiteral("Возможно отсутствует подключение к интернету\nили удаленный сервер "
                                         "временно недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
        return;
    }
    showCatalogueDate();
    if (outcome == Outcome::Primary || outcome == Outcome::Mirror || outcome == Outcome::NotModified) {
        verifydb(AppDir::catalogueFile());
        return;
    }
    const QString date =
        QLocale().toString(CatalogueUpdate::copyDate(AppDir::catalogueFile()).date(), QStringLiteral("dd MMMM yyyy"));
    const QString first =
        outcome == Outcome::Cancelled     ? QStringLiteral("Загрузка базы данных отменена.")
        : outcome == Outcome::WriteFailed ? QStringLiteral("Не удалось записать новую базу данных в папку программы.")
        : outcome == Outcome::Refused ? QStringLiteral("Полученная база данных не принята: %1.").arg(reason)
                                      : QStringLiteral("Не удалось обновить базу данных: сервер и его зеркало "
                                                       "недоступны.");
    Messages::warning(this, QStringLiteral("Не удалось обновить базу данных."),
                      first
                          + QStringLiteral("\nПрограмма работает с сохранённой базой данных от %1 г.\n"
                                           "Заказы можно составлять и печатать, а отправить — позже.\n"
                                           "Обновите базу данных, когда появится подключение.")
                                .arg(date));
}

// Tooltips with the shortcuts, the look of disabled buttons, the progress in per cent with its
// «Отмена», and the status bar for short reports.
void MainWindow::setUpControls()
{
    struct Control
    {
        QToolButton *button;
        QKeySequence shortcut;
        const char *tip;
    };
    const Control controls[] = {
        {ui->newLinkButton, QKeySequence(Qt::Key_Insert), "Создать новый заказ (Ins)"},
        {ui->editLinkButton, QKeySequence(Qt::CTRL | Qt::Key_E), "Открыть выбранный заказ (Ctrl+E, Enter)"},
        {ui->sendLinkButton, QKeySequence(Qt::CTRL | Qt::Key_Return),
         "Отправить выбранный заказ поставщику (Ctrl+Enter)"},
        {ui->downloadLinkButton, QKeySequence(Qt::Key_F5), "Загрузить свежую базу данных товаров (F5)"},
        {ui->userLinkButton, QKeySequence(Qt::CTRL | Qt::Key_U), "Изменить данные покупателя (Ctrl+U)"},
    };
    for (const Control &c : controls) {
        c.button->setShortcut(c.shortcut);
        c.button->setToolTip(QString::fromUtf8(c.tip));
    }
    // Ctrl with the keypad's Enter sends too.
    auto *sendKeypad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(sendKeypad, &QShortcut::activated, this, [this] {
        if (ui->sendLinkButton->isEnabled())
            ui->sendLinkButton->animateClick();
    });

    m_cancelButton = new QToolButton(ui->widget);
    m_cancelButton->setObjectName(QStringLiteral("cancelDownloadButton"));
    m_cancelButton->setText(QStringLiteral("Отмена"));
    m_cancelButton->setToolTip(QStringLiteral("Прервать загрузку базы данных; сохранённая база останется"));
    m_cancelButton->setStyleSheet(ui->downloadLinkButton->styleSheet());
    m_cancelButton->setMinimumSize(100, 28);
    m_cancelButton->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->progressBar) + 1, m_cancelButton, 0,
                                     Qt::AlignLeft);
    connect(m_cancelButton, &QToolButton::clicked, this, [this] {
        if (m_sync)
            m_sync->cancel();
    });

    // The buttons' own colour would hide that they are disabled: greyed text then.
    for (QToolButton *b : ui->widget->findChildren<QToolButton *>())
        b->setStyleSheet(QStringLiteral("QToolButton { %1 } QToolButton:disabled { color: %2; }")
                             .arg(b->styleSheet(), Look::disabledText(palette()).name()));

    ui->progressBar->setTextVisible(true);
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setAlignment(Qt::AlignCenter);

    ui->company_label->setTextFormat(Qt::PlainText);
    ui->user_label->setTextFormat(Qt::PlainText);
    ui->address_label->setTextFormat(Qt::PlainText);
    ui->phoneMail_label->setTextFormat(Qt::PlainText);

    ui->tableView->installEventFilter(this);
    ui->tableView->viewport()->installEventFilter(this);
    statusBar()->setSizeGripEnabled(false);
}

// While a catalogue download runs, the order buttons and the refresh wait; «Отмена» and the
// partner details (Ctrl+U works at any time) do not. Their states come back afterwards.
void MainWindow::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    for (QAbstractButton *b : ui->widget->findChildren<QAbstractButton *>()) {
        if (b == m_cancelButton || b == ui->userLinkButton)
            continue;
        if (busy) {
            b->setProperty("enabledWhenIdle", b->isEnabled());
            b->setEnabled(false);
        } else {
            b->setEnabled(b->property("enabledWhenIdle").toBool());
        }
    }
}

// Edit and send follow the chosen order; while busy the state is kept for afterwards.
void MainWindow::setOrderButtons(bool enabled)
{
    for (QToolButton *b : {ui->editLinkButton, ui->sendLinkButton}) {
        if (m_busy)
            b->setProperty("enabledWhenIdle", enabled);
        else
            b->setEnabled(enabled);
    }
}

void MainWindow::orderRowChanged(const QModelIndex &current)
{
    on_tableView_clicked(current);
}

// Closed while the start still fetches the catalogue: the download stops, nothing more is asked,
// and the program ends instead of showing the window again.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_started && !m_startAborted) {
        m_startAborted = true;
        if (m_sync)
            m_sync->cancel();
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Once the list has been painted the rest of it is read and the day's copy of the orders
    // file may start.
    if (ui && watched == ui->tableView->viewport() && event->type() == QEvent::Paint) {
        if (ordersPending())
            QTimer::singleShot(0, ordersModel, [this] { fetchAllOrders(); });
        if (m_backupDue)
            QTimer::singleShot(0, this, &MainWindow::backUpOrders);
    }
    // Enter on an order opens it, as a double-click does.
    if (ui && watched == ui->tableView && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (ui->tableView->currentIndex().isValid())
                on_tableView_doubleClicked(ui->tableView->currentIndex());
            return true;
        }
        // Home and End go to the first and the last order (the view alone moves along the row).
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && key->modifiers() == Qt::NoModifier) {
            const QAbstractItemModel *model = ui->tableView->model();
            if (key->key() == Qt::Key_End)
                fetchAllOrders();
            if (model && model->rowCount() > 0) {
                const int row = key->key() == Qt::Key_Home ? 0 : model->rowCount() - 1;
                ui->tableView->setCurrentIndex(model->index(row, qMax(0, ui->tableView->currentIndex().column())));
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

MainWindow::~MainWindow()
{
    // A running fetch or preparation stops; the copy in use stays as it was.
    delete m_sync;
    m_sync = nullptr;
    // A window gone before its list was painted still leaves the day's copy; a running copy is
    // finished (VACUUM INTO writes only a .part file renamed at its end).
    backUpOrders();
    if (m_backup) {
        m_backup->disconnect(this);
        m_backup->waitForFinished();
    }
    DatabaseHolder::instance().stopCatalogWork();
    delete ui;
    ui = nullptr;
    delete ordersModel;
    ordersModel = nullptr;
    db.close();
    dbuser.close();
    DatabaseHolder::instance().setCatalogDb(QSqlDatabase());
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    db = QSqlDatabase();
    dbuser = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("db"));
    QSqlDatabase::removeDatabase(QStringLiteral("dbuser"));
}

void MainWindow::openOrdersDb(const QString &path)
{
    QString why;
    if (!OrdersDb::isUsableFile(path, &why)) {
        // Never overwrite a file that is not ours to understand.
        Messages::warning(this, QStringLiteral("Ошибка базы заказов"), why);
        return;
    }
    dbuser.setDatabaseName(path);
    if (!dbuser.open()) {
        Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                          QStringLiteral("Не удалось открыть базу заказов %1.\n").arg(QDir::toNativeSeparators(path))
                              + SqlError::reason(dbuser.lastError(), QStringLiteral("opening the orders file")));
        return;
    }
    // A damaged file is left exactly as it is, for the partner (or the supplier) to restore.
    QElapsedTimer clock;
    clock.start();
    const OrdersDb::Health health = OrdersDb::quickCheck(dbuser, &why);
    qCDebug(lcApp) << "orders file checked" << clock.elapsed() << "ms";
    if (health == OrdersDb::Health::Unreadable) {
        dbuser.close();
        Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                          QStringLiteral("Не удалось проверить файл заказов %1:\n").arg(QDir::toNativeSeparators(path))
                              + why + QStringLiteral("\nФайл оставлен без изменений."));
        return;
    }
    if (health == OrdersDb::Health::Damaged) {
        qCWarning(lcData) << "orders file fails its check:" << why;
        dbuser.close();
        Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                          QStringLiteral("Файл заказов %1 повреждён.\nФайл оставлен без изменений, новые заказы в "
                                         "него не записываются. Восстановите его из резервной копии в папке "
                                         "backup (dbuser-ГГГГ-ММ-ДД.sqlite) или обратитесь к поставщику.")
                              .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!OrdersDb::createTables(dbuser, &why)) {
        qCWarning(lcData) << "orders tables cannot be made:" << why;
        dbuser.close();
        Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                          QStringLiteral("Не удалось открыть базу заказов.\n") + why);
        return;
    }
    DatabaseHolder::instance().setUserDb(dbuser);
    // The day's copy waits until the list is on screen (see eventFilter).
    m_backupDue = true;
}

// A copy of the sound orders file a day, the last seven of the client's own kept, in the folder
// backup. VACUUM INTO only reads the file, so it runs beside the window on a connection of its
// own; an order saved meanwhile waits for it (the driver's busy timeout), as it would for any other
// reader. A copy that fails is told in the status bar.
void MainWindow::backUpOrders()
{
    if (!m_backupDue || m_backup)
        return;
    m_backupDue = false;
    QString dir = AppDir::backupDir();
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    const QString file = dbuser.databaseName();
    m_backup = new QFutureWatcher<QString>(this);
    connect(m_backup, &QFutureWatcher<QString>::finished, this, [this] {
        const QString why = m_backup->result();
        if (why.isEmpty())
            return;
        // A label of its own: the catalogue's messages come and go over it, it stays.
        auto *failure =
            new QLabel(QStringLiteral("Резервная копия файла заказов не сделана: %1").arg(why), statusBar());
        failure->setObjectName(QStringLiteral("backupFailureLabel"));
        statusBar()->addWidget(failure, 1);
    });
    m_backup->setFuture(QtConcurrent::run([file, dir]() -> QString {
        const QString name = QStringLiteral("dbuser-backup");
        QString why;
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            copy.setDatabaseName(file);
            copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QElapsedTimer clock;
            clock.start();
            if (!copy.open())
                why = SqlError::reason(copy.lastError(), QStringLiteral("opening the orders file for its backup"));
            else if (!OrdersDb::backUp(copy, dir, QDate::currentDate(), 7, &why) && why.isEmpty())
                why = QStringLiteral("причина неизвестна");
            if (!why.isEmpty())
                qCWarning(lcData) << "orders backup failed:" << why;
            else
                qCDebug(lcApp) << "orders file backed up" << clock.elapsed() << "ms";
            copy.close();
        }
        QSqlDatabase::removeDatabase(name);
        return why;
    }));
}

bool MainWindow::downloadDb(QString url, QString dir)
{
    const QUrl u(url, QUrl::TolerantMode);
    const QString target = dir + QLatin1Char('/') + u.fileName(QUrl::FullyDecoded);
    if (QFileInfo(target) != QFileInfo(AppDir::catalogueFile())) {
        qCWarning(lcCatalogue) << "only the client's own catalogue file is fetched, not" << target;
        return false;
    }
    if (!m_sync || m_sync->isRunning())
        return false;
    setBusy(true);
    m_sync->fetchFrom(u);
    return true;
}

namespace {
QString products(qint64 n)
{
    return russianCount(n, "товар", "товара", "товаров");
}
} // namespace

void MainWindow::refreshFinished(CatalogueSync::Outcome outcome, const QString &reason)
{
    using Outcome = CatalogueSync::Outcome;
    switch (outcome) {
    case Outcome::WriteFailed:
        qCDebug(lcCatalogue) << "catalogue download cannot be written:" << reason;
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle),
                          QStringLiteral("Не удалось записать файл базы данных в папку программы:\n%1")
                              .arg(QDir::toNativeSeparators(AppDir::path())));
        return;
    case Outcome::Offline:
    case Outcome::NoCopy:
        qCDebug(lcCatalogue) << "catalogue download failed:" << reason;
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle), QString::fromUtf8(kDownloadErrorText));
        return;
    case Outcome::Refused:
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle),
                          QStringLiteral("Полученный файл базы данных не принят: %1.").arg(reason)
                              + (m_sync->hasCatalogue() ? QStringLiteral("\nПрограмма работает с прежней базой данных.")
                                                        : QString()));
        return;
    case Outcome::Cancelled:
        statusBar()->showMessage(QStringLiteral("Загрузка базы данных отменена"), 10000);
        return;
    case Outcome::Primary:
    case Outcome::Mirror:
    case Outcome::NotModified:
        break;
    }
    showCatalogueDate();
    const qint64 n = m_sync->productCount();
    statusBar()->showMessage(outcome == Outcome::NotModified
                                 ? QStringLiteral("База данных уже самая свежая (%1)").arg(products(n))
                                 : QStringLiteral("База данных обновлена (%1)").arg(products(n)),
                             15000);
}

void MainWindow::showCatalogueDate()
{
    const QDateTime date = CatalogueUpdate::copyDate(AppDir::catalogueFile());
    setWindowTitle(m_baseTitle + QStringLiteral(" (База данных от ")
                   + QLocale().toString(date.date(), QStringLiteral("dd MMMM yyyy")) + QLatin1Char(')'));
}

void MainWindow::on_downloadLinkButton_clicked()
{
    // The present copy stays until a sound new one has arrived: the catalogue server is asked,
    // then its mirror.
    if (!m_sync || m_sync->isRunning())
        return;
    setBusy(true);
    m_sync->refresh();
}

void MainWindow::verifydb(QString path)
{
    qCDebug(lcCatalogue) << "catalogue date" << CatalogueUpdate::copyDate(path) << "today" << QDate::currentDate();
    if (CatalogueUpdate::isStale(path))
        downloadDb(Endpoints::mirrorUrl(), AppDir::path());
}

int MainWindow::validate_partner(int set)
{
    return PartnerInfo::countMissing(set);
}

void MainWindow::updateInfo()
{
    if (validate_partner(0) < 1) {
        const QMap<QString, QString> v = PartnerInfo::load();
        const QString company = v.value(QStringLiteral("company"));
        ui->company_label->setText(company.trimmed().isEmpty() ? QString() : QStringLiteral("Организация: ") + company);
        ui->user_label->setText(QStringLiteral("Покупатель: ") + v.value(QStringLiteral("last_name")) + QLatin1Char(' ')
                                + v.value(QStringLiteral("first_name")) + QLatin1Char(' ')
                                + v.value(QStringLiteral("middle_name")));
        ui->address_label->setText(QStringLiteral("Адрес: ") + v.value(QStringLiteral("zip")) + QLatin1Char(' ')
                                   + v.value(QStringLiteral("city")) + QLatin1Char(' ')
                                   + v.value(QStringLiteral("address")));
        ui->phoneMail_label->setText(QStringLiteral("Телефон: ") + v.value(QStringLiteral("phone"))
                                     + QStringLiteral(" e-mail: ") + v.value(QStringLiteral("email")));
        return;
    }
    ui->company_label->clear();
    ui->user_label->setText(QStringLiteral("Данные покупателя не заполнены (Ctrl+U)"));
    ui->address_label->clear();
    ui->phoneMail_label->clear();
    // Asked once each time; the partner may close the form (at the first start that ends the
    // program, see the constructor).
    if (m_askingPartner)
        return;
    m_askingPartner = true;
    Messages::information(this, QStringLiteral("Ошибка создания"), QStringLiteral("Не заполены необходимые поля!"));
    on_userLinkButton_clicked();
    m_askingPartner = false;
}

void MainWindow::on_userLinkButton_clicked()
{
    auto *form = new authform(this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setModal(true);
    form->show();
    if (form->exec() == 0)
        updateInfo();
}

// Reads the rest of the orders list (the model reads a screenful at a time), then tells the
// partner if the file could not be read.
void MainWindow::fetchAllOrders()
{
    if (!ordersPending())
        return;
    // (a model whose statement failed still says it can fetch more, without ever doing so)
    for (int rows = -1; ordersModel->canFetchMore() && ordersModel->rowCount() != rows;) {
        rows = ordersModel->rowCount();
        ordersModel->fetchMore();
    }
    reportOrdersListError();
}

bool MainWindow::ordersPending() const
{
    return ordersModel && ordersModel->query().isActive() && ordersModel->canFetchMore();
}

void MainWindow::reportOrdersListError()
{
    if (!ordersModel->lastError().isValid())
        return;
    Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                      QStringLiteral("Не удалось прочитать список заказов из файла %1.\n")
                              .arg(QDir::toNativeSeparators(dbuser.databaseName()))
                          + SqlError::reason(ordersModel->lastError(), QStringLiteral("orders list")));
}

void MainWindow::updateOrders()
{
    QSqlQueryModel *previous = ordersModel;
    QItemSelectionModel *previousSelection = ui->tableView->selectionModel();
    ordersModel = new QSqlQueryModel(ui->tableView);
    if (dbuser.isOpen()) { // a file that did not open has been reported already
        // The sum by the money rule, from the same integers the order dialog and the forms use.
        ordersModel->setQuery(QStringLiteral("SELECT head.id, head.date, (SELECT SUM(%1) / 100.0 FROM orders_t WHERE "
                                             "parentid=head.id), status FROM orders_h AS head")
                                  .arg(Money::lineKopecksSql(QStringLiteral("kolvo"), QStringLiteral("cena"))),
                              dbuser);
        // The first screenful is read now; the rest once the list has been painted.
        if (!ordersPending())
            reportOrdersListError();
    }
    ordersModel->setHeaderData(0, Qt::Horizontal, QStringLiteral("№"));
    ordersModel->setHeaderData(1, Qt::Horizontal, QStringLiteral("Дата"));
    ordersModel->setHeaderData(2, Qt::Horizontal, QStringLiteral("Сумма"));
    ordersModel->setHeaderData(3, Qt::Horizontal, QStringLiteral("Статус"));
    ui->tableView->setModel(ordersModel);
    delete previousSelection; // the view makes a new one for the new model and keeps the old
    delete previous;

    QHeaderView *header = ui->tableView->horizontalHeader();
    if (header->count() >= 4) {
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        header->setSectionResizeMode(2, QHeaderView::Stretch);
        header->setSectionResizeMode(3, QHeaderView::Fixed);
        ui->tableView->setColumnWidth(0, 60);
    }
    installOrderListDelegates();

    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    QTimer::singleShot(1, ui->tableView, [this] { ui->tableView->setFocus(); });
    setOrderButtons(false);
    ui->tableView->selectRow(0);
    ui->tableView->setFocus();
    // The row shown as selected is the one the buttons act on, as if it had been clicked.
    on_tableView_clicked(ui->tableView->currentIndex());
    // From here on a move through the list (keys or mouse) acts as a click on the row.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::orderRowChanged);
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    // No order under the click (or the current row went away with a refresh): nothing to edit or
    // send, else «Редактировать» would open a new order.
    if (!index.isValid()) {
        setOrderButtons(false);
        return;
    }
    const bool sent = index.sibling(index.row(), 3).data().toInt() == 1;
    setOrderButtons(!sent);
}

void MainWindow::on_tableView_doubleClicked(QModelIndex)
{
    if (m_busy)
        return; // orders open once the catalogue is there
    on_editLinkButton_clicked();
}

void MainWindow::on_newLinkButton_clicked()
{
    openOrder(-1);
}

void MainWindow::on_editLinkButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    openOrder(current.isValid() ? current.sibling(current.row(), 0).data().toInt() : -1);
}
