#include "app/mainwindow.h"

#include "widgets/messages.h"
#include "widgets/delegates.h"
#include "order/doc_zakaz.h"
#include "order/orderstore.h"
#include "ui_mainwindow.h"

#include <QPointer>

// Opening the order dialog and the delegates of the orders list.

void MainWindow::openOrder(int id)
{
    if (!dbuser.isOpen()) {
        Messages::warning(this, QStringLiteral("База заказов недоступна"),
                          QStringLiteral("Файл заказов не открыт: заказ нельзя создать или изменить."));
        return;
    }
    if (id != -1 && !OrderStore::orderExists(dbuser, id)) {
        // The list is older than the file (the order was renumbered or removed elsewhere).
        Messages::warning(this, QStringLiteral("Заказ не найден"),
                          QStringLiteral("Заказ №%1 не найден в базе заказов.\nСписок заказов обновлён.").arg(id));
        updateOrders();
        return;
    }

    QPointer<doc_zakaz> dialog = new doc_zakaz(id, this);
    dialog->setModal(true);
    dialog->show();
    const int result = dialog->exec();
    // Closed by the window's own button the dialog only hid itself.
    if (dialog)
        dialog->deleteLater();
    if (result == 0)
        updateOrders();
}

void MainWindow::installOrderListDelegates()
{
    QTableView *view = ui->tableView;
    if (view->itemDelegateForColumn(0))
        return; // column delegates stay with the view across list refreshes
    auto *number = new aligndelegate(this);
    number->alignment = Qt::AlignRight | Qt::AlignVCenter;
    view->setItemDelegateForColumn(0, number);
    view->setItemDelegateForColumn(1, new JMDateDelegate(this));
    view->setItemDelegateForColumn(2, new MDoubleDelegate(this));
    view->setItemDelegateForColumn(3, new icondelegate(this));
}
