#pragma once
#include "order/orderline.h"

#include <QString>

// The order form workbook: title, the partner's details from config.ini, the order lines and
// the totals. Every money figure is the money rule's (order/money.h): each line's kopecks, and
// their sum as the total.
namespace OrderForm {

enum class Variant {
    Dialog,  // printed from the order dialog: columns A to F, rows grow to long names, A4 one page wide
    Dispatch // written for sending: columns A to G with column B squeezed shut
};

// Writes the workbook to `path`. `number` and `date` are the texts of the title
// ("Заказ клиента № " + number + " от " + date + "г."). Every line is written. The printed form
// (Dialog) writes the summary's money as the order dialog shows it and the amount in words
// under it. The file is replaced only when the whole workbook is written. False with a Russian
// reason when the file cannot be written.
bool write(const QString &path, Variant variant, const QString &number, const QString &date, const OrderLines &lines,
           QString *why = nullptr);

// A total in kopecks as the sent form's summary writes it, without trailing zeros:
// 641123045 → "6411230.45", 123456780 → "1234567.8", 150000 → "1500".
QString totalText(qint64 kopecks);
// The amount in words under the printed form's summary: "Сумма прописью: <words>".
QString amountInWordsText(qint64 kopecks);
// The summary line under the table: "Всего наименований <n>, на сумму <total> руб.".
QString summaryText(int lineCount, const QString &total);

} // namespace OrderForm
