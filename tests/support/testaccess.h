#pragma once
#include "app/mainwindow.h"
#include "order/doc_zakaz.h"

#include <QDate>
#include <QModelIndex>
#include <QString>

// The windows' private slots, called from tests as typed functions: a renamed or re-typed slot
// breaks the build of the tests instead of turning a call into a silent no-op. MainWindow and
// doc_zakaz name this class their friend.
class TestAccess
{
public:
    // The main window
    static void clickOrder(MainWindow &w, const QModelIndex &index) { w.on_tableView_clicked(index); }
    static void verifydb(MainWindow &w, const QString &path) { w.verifydb(path); }
    static void updateOrders(MainWindow &w) { w.updateOrders(); }
    static void uploadProgress(MainWindow &w, qint64 sent, qint64 total) { w.uploadProgress(sent, total); }

    // The order dialog
    static void recieveData(doc_zakaz *d, const QString &code, const QString &name, double quantity, double price,
                            const QString &sortd)
    {
        d->recieveData(code, name, quantity, price, sortd);
    }
    static QString money(doc_zakaz *d, double n) { return d->money(n); }
};
