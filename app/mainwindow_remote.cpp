#include "app/mainwindow.h"

// Operations nothing in the client invokes: the mail status and the remote catalogue listing.

void MainWindow::mailSent(QString) {}
void MainWindow::connectDB() {}
