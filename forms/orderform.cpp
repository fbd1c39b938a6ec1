#include "forms/orderform.h"
#include "data/logging.h"

#include "forms/partnerinfo.h"
#include "forms/xlsxdocument.h"

#include "order/amountinwords.h"

#include <cmath>

namespace OrderForm {
namespace {

// Where each role of the form sits; columns count from 1.
struct Columns
{
    int code, name, quantity, price, sum, edge;
    int valueFirst, valueLast; // the merged span of the partner values and the summary
};

Columns columnsFor(Variant v)
{
    if (v == Variant::Dialog)
        return {1, 2, 3, 4, 5, 6, 2, 5};
    return {1, 3, 4, 5, 6, 7, 3, 6};
}

struct PartnerRow
{
    int row;
    const char *label;
    const char *key;
};
const PartnerRow kPartnerRows[] = {
    {3, "Организация:", "company"},  {4, "Фамилия:", "last_name"}, {5, "Имя:", "first_name"},
    {6, "Отчество:", "middle_name"}, {7, "Индекс:", "zip"},        {8, "Город:", "city"},
    {9, "Адрес:", "address"},        {10, "Телефон:", "phone"},    {11, "e-mail:", "email"},
};

// The name column's width in characters, and the height of one line of its text in points (the
// Part's row height of 14 holds one line).
constexpr int kNameWidth = 80;
constexpr double kLineHeight = 14;

// A quantity or price for the number columns: anything that is not a finite number is 0.
double number(double d)
{
    return std::isfinite(d) ? d : 0.0;
}

// The lines a name takes in a column `width` characters wide: words wrap as a whole, a word
// longer than a line is cut.
int wrappedLines(const QString &text, int width)
{
    if (text.size() <= width && !text.contains(QLatin1Char('\n')))
        return 1;
    int lines = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        ++lines;
        int used = 0;
        for (const QStringRef &word : paragraph.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int len = word.size();
            if (used > 0 && used + 1 + len <= width) {
                used += 1 + len;
                continue;
            }
            if (used > 0)
                ++lines;
            lines += (len - 1) / width; // a word wider than the column fills lines of its own
            used = len - (len - 1) / width * width;
        }
    }
    return lines;
}

} // namespace

QString totalText(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    const quint64 k = negative ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    QString text = QString::number(k / 100);
    const int fraction = int(k % 100);
    if (fraction % 10 != 0)
        text += QLatin1Char('.') + QString::number(fraction).rightJustified(2, QLatin1Char('0'));
    else if (fraction != 0)
        text += QLatin1Char('.') + QString::number(fraction / 10);
    if (negative && k != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString amountInWordsText(qint64 kopecks)
{
    return QStringLiteral("Сумма прописью: ") + amountInWords(double(kopecks) / 100).trimmed();
}

QString summaryText(int lineCount, const QString &total)
{
    return QStringLiteral("Всего наименований ") + QString::number(lineCount) + QStringLiteral(", на сумму ") + total
           + QStringLiteral(" руб.");
}

bool write(const QString &path, Variant variant, const QString &number_, const QString &date, const OrderLines &lines,
           QString *why)
{
    const Columns col = columnsFor(variant);
    const bool dialog = variant == Variant::Dialog;
    XlsxDocument doc;

    // Row heights first, whatever the rows later hold.
    doc.setRowHeight(1, 100, 14);
    for (int r : {10, 15, 22, 23, 30})
        doc.setRowHeight(r, 16);
    // The edge columns are squeezed shut.
    if (dialog) {
        doc.setColumnWidth(6, 0.01);
    } else {
        doc.setColumnWidth(2, 0.01);
        doc.setColumnWidth(7, 0.01);
    }

    // Four formats, changed in place as the form is written; a cell keeps the look it was
    // written with.
    XlsxFormat title;
    title.setFontName(QStringLiteral("Arial"));
    title.setTextWrap(true);
    title.setFontBold(true);
    title.setFontSize(14);
    title.setHorizontalAlignment(XlsxFormat::HCenter);

    XlsxFormat line;
    line.setFontName(QStringLiteral("Arial"));
    line.setTextWrap(true);
    line.setFontSize(10);
    line.setHorizontalAlignment(XlsxFormat::HLeft);

    XlsxFormat num;
    num.setFontName(QStringLiteral("Arial"));
    // "0.00", not "#.00": seven kopecks read "0.07", not ".07".
    num.setNumberFormat(QStringLiteral("0.00"));
    num.setFontSize(10);
    num.setBorderStyle(XlsxFormat::BorderThin);
    num.setHorizontalAlignment(XlsxFormat::HRight);
    num.setVerticalAlignment(XlsxFormat::VCenter);

    XlsxFormat edge;
    edge.setLeftBorderStyle(XlsxFormat::BorderThin);

    // Title.
    doc.mergeCells(QStringLiteral("A1:E1"));
    title.setBorderStyle(XlsxFormat::BorderNone);
    title.setFontSize(16);
    doc.write(1, 1, QStringLiteral("Заказ клиента № ") + number_ + QStringLiteral(" от ") + date + QStringLiteral("г."),
              title);

    doc.setRowHeight(1, 22);
    doc.setColumnWidth(1, 20);
    doc.setColumnWidth(col.name, 80);
    doc.setColumnWidth(col.quantity, col.sum, 15);

    // Partner block.
    title.setFontSize(10);
    for (const PartnerRow &p : kPartnerRows)
        doc.mergeCells(p.row, col.valueFirst, p.row, col.valueLast);
    const QMap<QString, QString> partner = PartnerInfo::load();
    for (const PartnerRow &p : kPartnerRows) {
        title.setHorizontalAlignment(XlsxFormat::HRight);
        doc.write(p.row, 1, QString::fromUtf8(p.label), title);
        title.setHorizontalAlignment(XlsxFormat::HLeft);
        doc.write(p.row, col.valueFirst, partner.value(QString::fromLatin1(p.key)), title);
    }

    // Header of the table.
    title.setHorizontalAlignment(XlsxFormat::HCenter);
    title.setVerticalAlignment(XlsxFormat::VCenter);
    title.setBorderStyle(XlsxFormat::BorderMedium);
    doc.write(13, col.code, QStringLiteral("Код"), title);
    doc.write(13, col.name, QStringLiteral("Наименование"), title);
    doc.write(13, col.quantity, QStringLiteral("Кол-во"), title);
    doc.write(13, col.price, QStringLiteral("Цена"), title);
    doc.write(13, col.sum, QStringLiteral("Сумма"), title);
    doc.write(13, col.edge, QString(), edge);
    doc.setRowHeight(13, 32);

    // Lines, each with its amount by the money rule; the total is the sum of those kopecks.
    qint64 total = 0;
    int count = 0;
    for (const OrderLine &l : lines) {
        const int row = 14 + count;
        line.setHorizontalAlignment(XlsxFormat::HRight);
        line.setBorderStyle(XlsxFormat::BorderThin);
        line.setFontColor(Qt::black);
        line.setFontSize(10);
        doc.write(row, col.code, l.code, line);
        if (!dialog)
            line.setHorizontalAlignment(XlsxFormat::HLeft);
        doc.write(row, col.name, l.name, line);
        // On the printed form a long name is shown whole: its row grows to the lines it needs.
        if (dialog) {
            const int needed = wrappedLines(l.name, kNameWidth);
            if (needed > 1)
                doc.setRowHeight(row, needed * kLineHeight);
        }
        const qint64 kopecks = l.amountKopecks();
        doc.write(row, col.quantity, number(l.quantity), num);
        doc.write(row, col.price, number(l.price), num);
        doc.write(row, col.sum, double(kopecks) / 100, num);
        doc.write(row, col.edge, QString(), edge);
        total = Money::addKopecks(total, kopecks);
        ++count;
    }

    // Totals.
    const int last = 13 + count;
    title.setBorderStyle(XlsxFormat::BorderNone);
    num.setBorderStyle(XlsxFormat::BorderNone);
    num.setFontBold(true);
    doc.write(last + 2, col.price, QStringLiteral("Итого:"), title);
    if (!doc.write(last + 2, col.sum, double(total) / 100, num))
        qCWarning(lcOrders) << "order form: the total is not a finite number";

    doc.mergeCells(last + 4, col.valueFirst, last + 4, col.valueLast);
    title.setHorizontalAlignment(XlsxFormat::HLeft);
    doc.write(last + 4, col.valueFirst, summaryText(count, dialog ? Money::text(total) : totalText(total)), title);
    if (dialog) {
        doc.mergeCells(last + 5, col.valueFirst, last + 5, col.valueLast);
        doc.write(last + 5, col.valueFirst, amountInWordsText(total), title);
    }

    if (dialog) {
        XlsxDocument::PageSetup &page = doc.pageSetup();
        page.paperSize = 9; // A4
        page.portrait = true;
        // One page wide, as many pages tall as the order needs, the table's header on each.
        page.fitWidth = 1;
        page.fitHeight = 0;
        page.repeatFirstRow = 13;
        page.repeatLastRow = 13;
    }

    return doc.saveAs(path, why);
}

} // namespace OrderForm
