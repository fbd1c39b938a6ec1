#pragma once
#include "order/orderline.h"

#include <QDate>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QSqlDatabase>
#include <functional>

#include "data/cataloguesync.h"

class FtpUpload;
class QNetworkReply;
class QToolButton;
class QCloseEvent;
class QSqlQueryModel;
class TestAccess;
class doc_zakaz;

namespace Ui {
class MainWindow;
}

// The only main window: the partner's orders, the partner panel, the catalogue download and
// the dispatch of finished orders.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class TestAccess; // tests call the private slots as typed functions
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Starts fetching url into dir under the URL's file name, which must be the client's catalogue
    // file; the copy in use is replaced only by a sound, prepared file, and the partner is told the
    // outcome when the fetch has ended. False when no fetch was started (another one runs).
    bool downloadDb(QString url, QString dir);

    // The catalogue fetches of the start and of «Обновить базу данных»; the window shows what it
    // reports.
    CatalogueSync *catalogueSync() const { return m_sync; }

    // The partner closed the details form at the first start without completing them: the
    // constructor stopped there, having written nothing, and the program ends.
    bool startAborted() const { return m_startAborted; }

public slots:
    // The window's API that nothing in the client calls yet, kept with a test each:
    // - printZakaz writes the dispatch form of order doc_num as stored to tmp/<filename> and warns
    //   when it cannot (mainwindow_dispatch.cpp, beside the dispatch);
    // - mailSent takes the status an Smtp exchange reports (mail/smtp.h) and confirms a sent message;
    // - connectDB lists the supplier's remote catalogue categories to the log (category tarveks.net),
    //   never the account (RemoteCatalogue).
    void printZakaz(int doc_num, QDate doc_data, QString filename);
    void mailSent(QString);
    void connectDB();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    int validate_partner(int set);
    QString CreateValidWebFileName(QString str);
    void verifydb(QString path);
    void updateInfo();
    void updateOrders();
    void on_tableView_doubleClicked(QModelIndex index);
    void on_newLinkButton_clicked();
    void on_editLinkButton_clicked();
    void on_userLinkButton_clicked();
    void uploadFinished(QNetworkReply *reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void on_sendLinkButton_clicked();
    void on_tableView_clicked(QModelIndex index);
    void on_downloadLinkButton_clicked();
    void on_repeatLinkButton_clicked();

private:
    // start-up and catalogue (mainwindow.cpp)
    void catalogueStateChanged(CatalogueSync::State state);
    void catalogueFinished(CatalogueSync::Outcome outcome, const QString &reason);
    void startFinished(CatalogueSync::Outcome outcome, const QString &reason);
    void refreshFinished(CatalogueSync::Outcome outcome, const QString &reason);
    void setUpControls();
    void setBusy(bool busy);
    void setOrderButtons(bool enabled);
    void orderRowChanged(const QModelIndex &current);
    void openOrdersDb(const QString &path);
    // Starts the day's copy of the orders file on a worker thread with its own connection; the
    // window waits for it when it goes.
    void backUpOrders();
    void fetchAllOrders();
    bool ordersPending() const; // rows of the orders list not read yet
    void reportOrdersListError();
    void showCatalogueDate();
    // orders (mainwindow_orders.cpp)
    bool orderCanOpen(int id, const QString &refusal);
    void runOrderDialog(doc_zakaz *dialog, const std::function<void(doc_zakaz *)> &shown = {});
    void openOrder(int id);
    void repeatOrder(int id);
    void installOrderListMenu();
    void installOrderListDelegates();

    Ui::MainWindow *ui;
    QSqlDatabase db;     // the catalogue, connection "db"
    QSqlDatabase dbuser; // the orders, connection "dbuser"
    QSqlQueryModel *ordersModel = nullptr;
    QString m_baseTitle;
    bool m_started = false; // the start's catalogue fetch has ended and been told
    bool m_startAborted = false;
    bool m_askingPartner = false;
    bool m_busy = false; // a catalogue fetch runs; the buttons wait for it
    QToolButton *m_cancelButton = nullptr;
    CatalogueSync *m_sync = nullptr;
    bool m_syncIsStart = false;                  // the running fetch is the start's
    bool m_backupDue = false;                    // the orders file passed its check and is copied after the first paint
    QFutureWatcher<QString> *m_backup = nullptr; // the copy running or done; its result the reason it failed

    // --- sending (mainwindow_dispatch.cpp) ---
    // Writes the dispatch form for `lines` to tmp/<filename>.
    bool writeZakaz(int doc_num, const QDate &doc_data, const QString &filename, const OrderLines &lines, QString *why);
    QList<QPointer<FtpUpload>> m_uploads; // uploads still running, each with its own file
    QPointer<FtpUpload> m_lastUpload;     // the one progressBar follows
    // --- end of sending ---
};
