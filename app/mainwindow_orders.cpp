#include "app/mainwindow.h"

#include "widgets/messages.h"
#include "widgets/delegates.h"
#include "data/databaseholder.h"
#include "order/doc_zakaz.h"
#include "order/lineimport.h"
#include "order/orderstore.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QPointer>

// Opening the order dialog, repeating an order, the delegates and the menu of the orders list.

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

void MainWindow::on_repeatLinkButton_clicked()
{
    if (!m_started)
        return; // today's prices come with the catalogue
    const QModelIndex current = ui->tableView->currentIndex();
    bool ok = false;
    const int id = current.isValid() ? current.sibling(current.row(), 0).data().toInt(&ok) : 0;
    if (!ok) {
        Messages::warning(this, QStringLiteral("Повтор заказа"),
                          QStringLiteral("Выберите в списке заказ, который нужно повторить."));
        return;
    }
    repeatOrder(id);
}

// A new order with the lines of order `id` at today's catalogue names and prices, open in the
// order dialog and not saved; order `id` itself is only read.
void MainWindow::repeatOrder(int id)
{
    const QString title = QStringLiteral("Повтор заказа №%1").arg(id);
    if (!dbuser.isOpen()) {
        Messages::warning(this, QStringLiteral("База заказов недоступна"),
                          QStringLiteral("Файл заказов не открыт: заказ нельзя повторить."));
        return;
    }
    LineImport::Outcome repeat;
    QString why;
    if (!OrderStore::orderExists(dbuser, id)) {
        Messages::warning(this, QStringLiteral("Заказ не найден"),
                          QStringLiteral("Заказ №%1 не найден в базе заказов.\nСписок заказов обновлён.").arg(id));
        updateOrders();
        return;
    }
    if (!DatabaseHolder::instance().isCatalogReady()) {
        Messages::information(this, title,
                              QStringLiteral("Каталог подготавливается к работе: сегодняшние цены ещё не "
                                             "прочитаны.\nПодождите несколько секунд и повторите."));
        return;
    }
    if (!LineImport::repeatOrder(dbuser, DatabaseHolder::instance().catalogDb(), id, &repeat, &why)) {
        Messages::warning(this, title, QStringLiteral("Заказ не повторён: ") + why);
        return;
    }
    if (repeat.catalogueMissing) {
        Messages::warning(this, title,
                          QStringLiteral("Каталог товаров не загружен, сегодняшние цены неизвестны: заказ не "
                                         "повторён.\nОбновите базу данных и повторите."));
        return;
    }
    const QString gone = QStringLiteral("Этих товаров больше нет в каталоге:\n") + LineImport::problemList(repeat.problems);
    if (repeat.products.isEmpty()) {
        Messages::warning(this, title,
                          repeat.problems.isEmpty()
                              ? QStringLiteral("В заказе №%1 нет строк: повторять нечего.").arg(id)
                              : gone + QStringLiteral("\n\nПовторять нечего."));
        return;
    }

    QPointer<doc_zakaz> dialog = new doc_zakaz(-1, this);
    dialog->addProducts(repeat.products);
    dialog->setModal(true);
    dialog->show();
    if (!repeat.problems.isEmpty())
        Messages::warning(dialog, title, gone + QStringLiteral("\n\nВ новый заказ они не вошли."));
    const int result = dialog ? dialog->exec() : 0;
    if (dialog)
        dialog->deleteLater();
    if (result == 0)
        updateOrders();
}

// The orders list's context menu: the same actions as the buttons beside it.
void MainWindow::installOrderListMenu()
{
    auto *repeat = new QAction(ui->repeatLinkButton->icon(), ui->repeatLinkButton->text(), ui->tableView);
    repeat->setObjectName(QStringLiteral("repeatAction"));
    connect(repeat, &QAction::triggered, this, &MainWindow::on_repeatLinkButton_clicked);
    ui->tableView->addAction(repeat);
    ui->tableView->setContextMenuPolicy(Qt::ActionsContextMenu);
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
