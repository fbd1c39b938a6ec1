#include "app/mainwindow.h"

#include "app/aboutbox.h"
#include "data/endpoints.h"
#include "widgets/messages.h"
#include "data/appdir.h"
#include "data/catalogueupdate.h"
#include "data/databaseholder.h"
#include "data/httpfetch.h"
#include "data/ordersdb.h"
#include "forms/authform.h"
#include "forms/partnerinfo.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRelationalTableModel>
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
    ui->setupUi(this);
    m_baseTitle = windowTitle();
    installOrderListMenu();

    // Centre on the primary screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move((area.left() + area.right()) / 2 - width() / 2, (area.top() + area.bottom()) / 2 - height() / 2);
    }

    ui->progressBar->hide();
    ui->progressBar->setValue(0);

    // «О программе»: a small button beside the logo, and F1.
    auto *about = new QToolButton(ui->widget_2);
    about->setObjectName(QStringLiteral("aboutButton"));
    about->setText(QStringLiteral("О программе"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setAutoRaise(true);
    about->setStyleSheet(QStringLiteral("color: rgb(20, 72, 158); font: 9pt \"Arial\";"));
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->label), about, 0, Qt::AlignBottom);
    connect(about, &QToolButton::clicked, this, [this] { AboutBox::show(this); });

    updateInfo();

    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db"));
    dbuser = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
    const QString dbPath = AppDir::catalogueFile();
    const QString dbuserPath = AppDir::ordersFile();
    AppDir::ensureTmpDir();

    // The partner's own orders show at once, whether or not the catalogue arrives; the catalogue
    // is fetched while the window is up, with its progress, and the order buttons wait for it.
    openOrdersDb(dbuserPath);
    updateOrders();
    ui->widget->setEnabled(false);
    show();

    // The catalogue is fetched anew at every start.
    QFile::remove(dbPath);
    if (!QFileInfo(dbPath).isFile())
        on_downloadLinkButton_clicked();
    qint64 size = QFileInfo(dbPath).size();
    if (size == 0)
        on_downloadLinkButton_clicked();
    size = QFileInfo(dbPath).size();

    db.setDatabaseName(dbPath);
    if (size > 0)
        db.open();

    if (QFileInfo(dbPath).isFile() && db.isOpen()) {
        qDebug() << "[+] Connected to Database File";
        prepareCatalogue();
        verifydb(dbPath);
        DatabaseHolder::instance().setCatalogDb(db);
        showCatalogueDate();
    } else if (QFileInfo(dbPath).isFile()) {
        downloadDb(Endpoints::catalogueUrl(), AppDir::path());
    } else {
        qDebug() << "[!] Database File does not exist";
        Messages::warning(this, QStringLiteral("Не удалось обновить базу данных."),
                          QStringLiteral("Возможно отсутствует подключение к интернету\nили удаленный сервер "
                                         "временно недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
    }
    ui->widget->setEnabled(true);
    m_started = true;
}

MainWindow::~MainWindow()
{
    DatabaseHolder::instance().stopCatalogWork();
    delete ui;
    ui = nullptr;
    delete ordersModel;
    ordersModel = nullptr;
    delete zakazModel;
    zakazModel = nullptr;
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
    if (dbuser.open() && OrdersDb::createTables(dbuser, &why)) {
        DatabaseHolder::instance().setUserDb(dbuser);
        return;
    }
    if (dbuser.isOpen()) {
        dbuser.close();
    } else {
        why = QStringLiteral("не удалось открыть файл %1").arg(QDir::toNativeSeparators(path));
    }
    Messages::warning(this, QStringLiteral("Ошибка базы заказов"),
                      QStringLiteral("Не удалось открыть базу заказов.\n") + why);
}

bool MainWindow::downloadDb(QString url, QString dir)
{
    const QUrl u(url, QUrl::TolerantMode);
    const QString target = dir + QLatin1Char('/') + u.fileName(QUrl::FullyDecoded);
    const QString part = target + QStringLiteral(".part");

    ui->progressBar->setValue(0);
    ui->progressBar->show();
    HttpFetch fetch(u, part, CatalogueUpdate::stallTimeoutMs);
    connect(&fetch, &HttpFetch::progress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            ui->progressBar->setValue(int(received * 100 / total));
    });
    const HttpFetch::Result result = fetch.run();
    ui->progressBar->hide();
    ui->progressBar->setValue(0);

    QString why;
    if (result.writeFailed) {
        QFile::remove(part);
        qDebug() << "catalogue download cannot be written:" << result.errorText;
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle),
                          QStringLiteral("Не удалось записать файл базы данных в папку программы:\n%1")
                              .arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    if (!result.ok || !CatalogueUpdate::isCatalogueFile(part, &why)) {
        QFile::remove(part);
        qDebug() << "catalogue download failed:" << (result.ok ? why : result.errorText);
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle), QString::fromUtf8(kDownloadErrorText));
        return false;
    }
    qDebug() << "Успешно";

    // An open SQLite file is never replaced under its connection, nor under the clean-up: the
    // preparation of the old copy is stopped (the new copy is prepared anew).
    DatabaseHolder::instance().stopCatalogWork();
    const bool reopen = db.isOpen() && QFileInfo(db.databaseName()) == QFileInfo(target);
    if (reopen)
        db.close();
    const bool replaced = CatalogueUpdate::replaceFile(part, target, &why);
    if (reopen)
        db.open();
    if (!replaced) {
        Messages::warning(this, QString::fromUtf8(kDownloadErrorTitle),
                          QStringLiteral("Не удалось сохранить базу данных:\n") + why);
        return false;
    }
    if (m_started && QFileInfo(target) == QFileInfo(AppDir::catalogueFile()))
        catalogueReplaced();
    return true;
}

// After a new catalogue file is in place the client works with it at once.
void MainWindow::catalogueReplaced()
{
    if (!db.isOpen()) {
        db.setDatabaseName(AppDir::catalogueFile());
        if (!db.open())
            return;
    }
    prepareCatalogue();
    DatabaseHolder::instance().setCatalogDb(db);
    showCatalogueDate();
}

// Folders without products are removed and the picker's indexes built on a worker connection;
// readers of the catalogue are told when it is ready (DatabaseHolder::readiness).
void MainWindow::prepareCatalogue()
{
    DatabaseHolder::instance().prepareCatalogue(AppDir::catalogueFile());
}

void MainWindow::showCatalogueDate()
{
    const QDateTime modified = QFileInfo(AppDir::catalogueFile()).lastModified();
    setWindowTitle(m_baseTitle + QStringLiteral(" (База данных от ")
                   + QLocale().toString(modified.date(), QStringLiteral("dd MMMM yyyy")) + QLatin1Char(')'));
}

void MainWindow::on_downloadLinkButton_clicked()
{
    // The present copy stays until a sound new one has arrived.
    downloadDb(Endpoints::catalogueUrl(), AppDir::path());
}

void MainWindow::verifydb(QString path)
{
    const QDate modified = QFileInfo(path).lastModified().date();
    qDebug() << "catalogue date" << modified << "today" << QDate::currentDate();
    if (CatalogueUpdate::isStale(path)) {
        if (downloadDb(Endpoints::mirrorUrl(), AppDir::path()) && !m_started)
            prepareCatalogue();
    }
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
        ui->company_label->setText(company.trimmed().isEmpty() ? QString()
                                                               : QStringLiteral("Организация: ") + company);
        ui->user_label->setText(QStringLiteral("Покупатель: ") + v.value(QStringLiteral("last_name")) + QLatin1Char(' ')
                                + v.value(QStringLiteral("first_name")) + QLatin1Char(' ')
                                + v.value(QStringLiteral("middle_name")));
        ui->address_label->setText(QStringLiteral("Адрес: ") + v.value(QStringLiteral("zip")) + QLatin1Char(' ')
                                   + v.value(QStringLiteral("city")) + QLatin1Char(' ')
                                   + v.value(QStringLiteral("address")));
        ui->phoneMail_label->setText(QStringLiteral("Телефон: ") + v.value(QStringLiteral("phone"))
                                     + QStringLiteral(" e-mail: ") + v.value(QStringLiteral("email")));
    } else {
        Messages::information(this, QStringLiteral("Ошибка создания"), QStringLiteral("Не заполены необходимые поля!"));
        on_userLinkButton_clicked();
    }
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

void MainWindow::updateOrders()
{
    QSqlQueryModel *previous = ordersModel;
    ordersModel = new QSqlQueryModel(ui->tableView);
    ordersModel->setQuery(QStringLiteral("SELECT head.id, head.date, (SELECT SUM(summa) FROM orders_t WHERE "
                                         "parentid=head.id), status FROM orders_h AS head"),
                          dbuser);
    while (ordersModel->canFetchMore())
        ordersModel->fetchMore();
    ordersModel->setHeaderData(0, Qt::Horizontal, QStringLiteral("№"));
    ordersModel->setHeaderData(1, Qt::Horizontal, QStringLiteral("Дата"));
    ordersModel->setHeaderData(2, Qt::Horizontal, QStringLiteral("Сумма"));
    ordersModel->setHeaderData(3, Qt::Horizontal, QStringLiteral("Статус"));
    ui->tableView->setModel(ordersModel);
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
    ui->editLinkButton->setEnabled(false);
    ui->sendLinkButton->setEnabled(false);
    ui->tableView->selectRow(0);
    ui->tableView->setFocus();
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const bool sent = index.sibling(index.row(), 3).data().toInt() == 1;
    ui->editLinkButton->setEnabled(!sent);
    ui->sendLinkButton->setEnabled(!sent);
}

void MainWindow::on_tableView_doubleClicked(QModelIndex)
{
    if (!m_started)
        return; // orders open once the catalogue step of the start is over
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
