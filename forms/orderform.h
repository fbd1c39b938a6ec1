#pragma once
#include <QString>

class QAbstractItemModel;
class QWidget;

// The order form workbook: title, the partner's details from config.ini, the order lines
// (columns 2 code, 3 name, 4 quantity, 5 price, 6 sum of the lines model) and the totals.
namespace OrderForm {

enum class Variant {
    Dialog,   // printed from the order dialog: columns A to F, A4 page set up
    Dispatch  // written for sending: columns A to G with column B squeezed shut
};

// Writes the workbook to `path`. `number` and `date` are the texts of the title
// ("Заказ клиента № " + number + " от " + date + "г."). Every line of the model is written
// (a model that fetches lazily is fetched to the end). False with a Russian reason when the
// file cannot be written.
bool write(const QString &path, Variant variant, const QString &number, const QString &date,
           const QAbstractItemModel &lines, QString *why = nullptr);

// The summary line under the table: "Всего наименований <n>, на сумму <total> руб.".
// The total is written whole (up to 15 significant digits): 1234567.8 stays "1234567.8".
QString summaryText(int lineCount, double total);

// The file the order dialog prints to: application directory + "/tmp/zakaz.xlsx".
QString printPath();

// "Печать" of the order dialog: writes the dialog variant to printPath() and asks the desktop
// to open it. When the file cannot be written the partner gets a warning (parent `parent`) and
// nothing is opened. True when the file was written.
bool printAndOpen(QWidget *parent, const QString &number, const QString &date, const QAbstractItemModel &lines);

} // namespace OrderForm
