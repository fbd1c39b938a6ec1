#include "app/mainwindow.h"
#include "data/logging.h"

#include "data/endpoints.h"
#include "widgets/messages.h"
#include "app/transliteration.h"
#include "data/appdir.h"
#include "data/ftpupload.h"
#include "data/sqlerror.h"
#include "forms/orderform.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>
#include <QStandardItemModel>
#include <QStatusBar>

// Sending a finished order: the order form workbook and its FTP upload. An order counts as
// sent only once the server has taken the whole file.

namespace {

const char kSendErrorTitle[] = "Ошибка отправки";

// "zakaz-<stamp>.xlsx", or with "_2", "_3", … before the extension when a send within the same
// second already wrote that name: an upload still reading the earlier file must not see it
// overwritten.
QString freeFileName(const QString &stamp)
{
    const QString base = QStringLiteral("zakaz-") + stamp;
    QString name = base + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo::exists(AppDir::tmpDir() + name); ++n)
        name = base + QStringLiteral("_%1.xlsx").arg(n);
    return name;
}

// Why an upload failed, in the partner's words; never with the account data.
QString failureReason(const FtpUpload::Result &r)
{
    if (r.stalled)
        return QStringLiteral("Сервер не отвечал %1 секунд, передача прервана.")
            .arg(FtpUpload::defaultStallTimeoutMs / 1000);
    switch (r.error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Сервер приёма заказов недоступен. Проверьте подключение к интернету.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Сервер приёма заказов прервал соединение.");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("Сервер приёма заказов отказал во входе.");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("Сервер приёма заказов не принял файл: папка для заказов недоступна.");
    default:
        return QStringLiteral("Ошибка передачи: ") + r.errorText;
    }
}

} // namespace

void MainWindow::on_sendLinkButton_clicked()
{
    ui->progressBar->setValue(0);

    const QModelIndex current = ui->tableView->currentIndex();
    bool idOk = false;
    const int id = current.isValid() ? current.sibling(current.row(), 0).data().toInt(&idOk) : -1;
    if (!idOk || id <= 0) {
        Messages::warning(this, QStringLiteral("Отправка заказа"),
                          QStringLiteral("Выберите в списке заказ, который нужно отправить."));
        return;
    }
    const QDate date = current.sibling(current.row(), 1).data().toDate();

    // The order's lines, all of them.
    auto *lines = new QSqlRelationalTableModel(this, dbuser);
    lines->setTable(QStringLiteral("orders_t"));
    lines->setFilter(QStringLiteral("orders_t.parentid = ") + QString::number(id));
    lines->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    if (!lines->select()) {
        const QString why = SqlError::reason(lines->lastError(), QStringLiteral("order lines to send"));
        delete lines;
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Не удалось прочитать строки заказа № %1.\n").arg(id) + why
                              + QStringLiteral("\nЗаказ не отправлен."));
        return;
    }
    while (lines->canFetchMore())
        lines->fetchMore();
    lines->setEditStrategy(QSqlTableModel::OnManualSubmit);
    lines->setHeaderData(0, Qt::Horizontal, QString());
    lines->setHeaderData(2, Qt::Horizontal, QStringLiteral("Код"));
    lines->setHeaderData(3, Qt::Horizontal, QStringLiteral("Наименование"));
    lines->setHeaderData(4, Qt::Horizontal, QStringLiteral("Количество"));
    lines->setHeaderData(5, Qt::Horizontal, QStringLiteral("Цена"));
    lines->setHeaderData(6, Qt::Horizontal, QStringLiteral("Сумма"));
    delete zakazModel;
    zakazModel = lines;

    qCDebug(lcOrders) << "current time" << QDateTime::currentMSecsSinceEpoch();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm_ss"));
    qCDebug(lcOrders) << "Date:" << stamp;
    const QString fileName = freeFileName(stamp);

    AppDir::ensureTmpDir(); // taken away while the client runs: made again
    QString why;
    if (!writeZakaz(id, date, fileName, &why)) {
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Не удалось записать бланк заказа.\n") + why
                              + QStringLiteral("\nЗаказ не отправлен."));
        return;
    }
    qCDebug(lcOrders) << fileName;

    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(Endpoints::ftpHost());
    url.setPort(Endpoints::ftpPort);
    url.setPath(QLatin1String(Endpoints::ftpUploadPath) + fileName);
    url.setUserName(Endpoints::ftpUser(), QUrl::DecodedMode);
    url.setPassword(Endpoints::ftpPassword(), QUrl::DecodedMode);

    auto *upload = new FtpUpload(AppDir::tmpDir() + fileName, url, FtpUpload::defaultStallTimeoutMs, this);
    upload->setProperty("orderId", id);
    connect(upload, &FtpUpload::uploadProgress, this, &MainWindow::uploadProgress);
    connect(upload, &FtpUpload::finished, this, &MainWindow::uploadFinished);
    if (!upload->start(&why)) {
        delete upload;
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle), why + QStringLiteral("\nЗаказ не отправлен."));
        return;
    }
    qCDebug(lcOrders) << "uploading" << url.toString(QUrl::RemoveUserInfo);
    m_uploads.append(upload);
    m_lastUpload = upload;
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    // Not again until a row is clicked: the order is on its way.
    ui->sendLinkButton->setEnabled(false);
}

void MainWindow::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // With several uploads running the bar follows the latest one.
    if (auto *upload = qobject_cast<FtpUpload *>(sender()); upload && upload != m_lastUpload)
        return;
    if (bytesTotal <= 0 || bytesSent < 0) // size unknown: leave the bar as it is
        return;
    ui->progressBar->setValue(int(qMin<qint64>(bytesSent * 100 / bytesTotal, 100)));
}

void MainWindow::uploadFinished(QNetworkReply *reply)
{
    FtpUpload *upload = FtpUpload::of(reply);
    if (!upload)
        return;
    const FtpUpload::Result result = upload->result();
    const int id = upload->property("orderId").toInt();
    m_uploads.removeAll(upload);
    m_uploads.removeAll(nullptr);
    upload->deleteLater(); // its file is closed; the manager and the reply go with it

    if (m_uploads.isEmpty()) {
        ui->progressBar->hide();
        ui->progressBar->setValue(0);
    }

    if (!result.ok) {
        qCDebug(lcOrders) << "upload of order" << id << "failed:" << result.errorText;
        // The same order can go again at once, without choosing it anew.
        const QModelIndex current = ui->tableView->currentIndex();
        if (current.isValid() && current.sibling(current.row(), 0).data().toInt() == id
            && current.sibling(current.row(), 3).data().toInt() != 1)
            setOrderButtons(true);
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Не удалось отправить заказ № %1.\n").arg(id) + failureReason(result)
                              + QStringLiteral("\nЗаказ не отмечен как отправленный. Нажмите «Завершить и "
                                               "отправить», чтобы отправить его ещё раз."));
        return;
    }

    QSqlQuery q(dbuser);
    QString why;
    bool stored = SqlError::prepare(q, QStringLiteral("UPDATE orders_h SET status = 1 WHERE id = ?"), &why);
    if (stored) {
        q.addBindValue(id);
        stored = SqlError::exec(q, &why);
    }
    if (!stored) {
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Заказ № %1 отправлен, но отметить его как отправленный не удалось.\n").arg(id)
                              + why);
    } else {
        statusBar()->showMessage(QStringLiteral("Заказ № %1 отправлен").arg(id), 15000);
    }
    updateOrders();
}

bool MainWindow::writeZakaz(int doc_num, const QDate &doc_data, const QString &filename, QString *why)
{
    const QStandardItemModel noLines;
    const QAbstractItemModel &lines = zakazModel ? static_cast<const QAbstractItemModel &>(*zakazModel) : noLines;
    return OrderForm::write(AppDir::tmpDir() + filename, OrderForm::Variant::Dispatch, QString::number(doc_num),
                            doc_data.toString(QStringLiteral("dd.MM.yyyy")), lines, why);
}

void MainWindow::printZakaz(int doc_num, QDate doc_data, QString filename)
{
    QString why;
    if (!writeZakaz(doc_num, doc_data, filename, &why))
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle), QStringLiteral("Не удалось записать бланк заказа.\n") + why);
}

QString MainWindow::CreateValidWebFileName(QString str)
{
    return Transliteration::toLatin(str);
}
