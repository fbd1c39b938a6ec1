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

// Whether order `id` (-1: a new one) can be opened: the orders file is open and holds it.
// Tells why not; `refusal` ends the sentence about the closed file.
bool MainWindow::orderCanOpen(int id, const QString &refusal)
{
    if (!dbuser.isOpen()) {
        Messages::warning(this, QStringLiteral("База заказов недоступна"),
                          QStringLiteral("Файл заказов не открыт: ") + refusal);
        return false;
    }
    if (id != -1 && !OrderStore::orderExists(dbuser, id)) {
        // The list is older than the file (the order was renumbered or removed elsewhere).
        Messages::warning(this, QStringLiteral("Заказ не найден"),
                          QStringLiteral("Заказ №%1 не найден в базе заказов.\nСписок заказов обновлён.").arg(id));
        updateOrders();
        return false;
    }
    return true;
}

// The one way the order dialog runs: modal; it deletes itself on closing (its own rule).
// `shown` runs once the dialog shows, before the partner can act in it. The orders list is
// rebuilt when the run returns 0 (closed, after saving or not).
void MainWindow::runOrderDialog(doc_zakaz *dialog, const std::function<void(doc_zakaz *)> &shown)
{
    QPointer<doc_zakaz> guard = dialog;
    dialog->setModal(true);
    dialog->show();
    if (shown)
        shown(dialog);
    const int result = guard ? dialog->exec() : 0; // exec() deletes it on its way out
    if (result == 0)
        updateOrders();
}

void MainWindow::openOrder(int id)
{
    if (orderCanOpen(id, QStringLiteral("заказ нельзя создать или изменить.")))
        runOrderDialog(new doc_zakaz(id, this));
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
    if (!orderCanOpen(id, QStringLiteral("заказ нельзя повторить.")))
        return;
    LineImport::Outcome repeat;
    QString why;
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
    const QString gone =
        QStringLiteral("Этих товаров больше нет в каталоге:\n") + LineImport::problemList(repeat.problems);
    if (repeat.products.isEmpty()) {
        Messages::warning(this, title,
                          repeat.problems.isEmpty()
                              ? QStringLiteral("В заказе №%1 нет строк: повторять нечего.").arg(id)
                              : gone + QStringLiteral("\n\nПовторять нечего."));
        return;
    }

    auto *dialog = new doc_zakaz(-1, this);
    dialog->addProducts(repeat.products);
    runOrderDialog(dialog, [&](doc_zakaz *shown) {
        if (!repeat.problems.isEmpty())
            Messages::warning(shown, title, gone + QStringLiteral("\n\nВ новый заказ они не вошли."));
    });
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
