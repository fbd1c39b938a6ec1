#pragma once
#include <QString>

class QAbstractItemModel;

// The order form workbook: title, the partner's details from config.ini, the order lines
// (columns 2 code, 3 name, 4 quantity, 5 price, 6 sum of the lines model) and the totals.
namespace OrderForm {

enum class Variant {
    Dialog,   // printed from the order dialog: columns A to F, rows grow to long names, A4 one page wide
    Dispatch  // written for sending: columns A to G with column B squeezed shut
};

// Writes the workbook to `path`. `number` and `date` are the texts of the title
// ("Заказ клиента № " + number + " от " + date + "г."). Every line of the model is written
// (a model that fetches lazily is fetched to the end), except the lines a SQL table model holds
// as deleted but not yet saved. The total of the line sums is exact (summed in thousandths of a
// ruble). The file is replaced only when the whole workbook is written. False with a Russian
// reason when the file cannot be written.
bool write(const QString &path, Variant variant, const QString &number, const QString &date,
           const QAbstractItemModel &lines, QString *why = nullptr);

// A total given in thousandths of a ruble as the summary writes it: rounded to kopecks (halves
// away from zero), without trailing zeros: 6411230445 → "6411230.45", 1234567800 → "1234567.8",
// 1500000 → "1500".
QString totalText(qint64 thousandths);
// The summary line under the table: "Всего наименований <n>, на сумму <total> руб.".
QString summaryText(int lineCount, const QString &total);

} // namespace OrderForm
