#include "app/mainwindow.h"
#include "data/logging.h"

#include "data/endpoints.h"
#include "widgets/messages.h"
#include "app/transliteration.h"
#include "data/appdir.h"
#include "data/ftpupload.h"
#include "data/installation.h"
#include "forms/orderform.h"
#include "order/orderstore.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStatusBar>

// Sending a finished order: the order form workbook and its FTP upload. An order counts as
// sent only once the server has taken the whole file.

namespace {

const char kSendErrorTitle[] = "Ошибка отправки";

// "<base>.xlsx", or with "_2", "_3", … before the extension when a send within the same second
// already wrote that name: an upload still reading the earlier file must not see it overwritten.
QString freeFileName(const QString &base)
{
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
    if (r.serverCouldNotStore)
        return QStringLiteral("Сервер приёма заказов не смог сохранить файл заказа (возможно, на нём закончилось "
                              "место). Сообщите об этом менеджеру поставщика.");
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
    OrderLines lines;
    QString why;
    if (!OrderStore::lines(dbuser, id, &lines, &why)) {
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Не удалось прочитать строки заказа № %1.\n").arg(id) + why
                              + QStringLiteral("\nЗаказ не отправлен."));
        return;
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm_ss"));
    qCDebug(lcOrders) << "Date:" << stamp;
    // The supplier's folder is shared by every partner: the name tells this installation and
    // order apart from anyone else's sent in the same second.
    const QString fileName = freeFileName(Installation::uploadBaseName(stamp, Installation::id(AppDir::path()), id));

    AppDir::ensureTmpDir(); // taken away while the client runs: made again
    if (!writeZakaz(id, date, fileName, lines, &why)) {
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

    QString why;
    const bool stored = OrderStore::markSent(dbuser, id, &why);
    if (!stored) {
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Заказ № %1 отправлен, но отметить его как отправленный не удалось.\n").arg(id)
                              + why);
    } else {
        statusBar()->showMessage(QStringLiteral("Заказ № %1 отправлен").arg(id), 15000);
    }
    updateOrders();
}

bool MainWindow::writeZakaz(int doc_num, const QDate &doc_data, const QString &filename, const OrderLines &lines,
                            QString *why)
{
    return OrderForm::write(AppDir::tmpDir() + filename, OrderForm::Variant::Dispatch, QString::number(doc_num),
                            doc_data.toString(QStringLiteral("dd.MM.yyyy")), lines, why);
}

void MainWindow::printZakaz(int doc_num, QDate doc_data, QString filename)
{
    OrderLines lines;
    QString why;
    if (!OrderStore::lines(dbuser, doc_num, &lines, &why) || !writeZakaz(doc_num, doc_data, filename, lines, &why))
        Messages::warning(this, QString::fromUtf8(kSendErrorTitle),
                          QStringLiteral("Не удалось записать бланк заказа.\n") + why);
}

QString MainWindow::CreateValidWebFileName(QString str)
{
    return Transliteration::toLatin(str);
}
