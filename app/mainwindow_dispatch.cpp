#include "app/mainwindow.h"

#include <QNetworkReply>

// Sending a finished order: the order form workbook and its FTP upload.

void MainWindow::on_sendLinkButton_clicked() {}
void MainWindow::uploadProgress(qint64, qint64) {}
void MainWindow::uploadFinished(QNetworkReply *) {}
void MainWindow::printZakaz(int, QDate, QString) {}
QString MainWindow::CreateValidWebFileName(QString str) { return str; }
