#include "app/mainwindow.h"

// Opening the order dialog and the delegates of the orders list.

void MainWindow::openOrder(int id)
{
    Q_UNUSED(id)
}

void MainWindow::installOrderListDelegates()
{
}
