#include "order/doc_zakaz.h"

#include "widgets/messages.h"
#include "catalogue/sp_tovar.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "forms/formopener.h"
#include "forms/orderform.h"
#include "order/amountinwords.h"
#include "widgets/delegates.h"
#include "order/orderstore.h"
#include "ui_doc_zakaz.h"

#include <QClipboard>
#include <QDataWidgetMapper>
#include <QDate>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemEditorFactory>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>
#include <QTimer>
#include <QUrl>
#include <limits>

namespace {

// Line columns of orders_t by position.
enum LineColumn { LineId = 0, LineParent = 1, LineCode = 2, LineName = 3, LineQuantity = 4, LinePrice = 5,
                  LineAmount = 6, LineSort = 7 };

// The quantity is edited in a spin box that takes no negative numbers.
class QuantityEditorFactory : public QItemEditorFactory
{
public:
    QWidget *createEditor(int, QWidget *parent) const override
    {
        auto *editor = new QDoubleSpinBox(parent);
        editor->setFrame(false);
        editor->setDecimals(2);
        editor->setRange(0, 1e9);
        return editor;
    }
};

int clampToInt(qint64 v)
{
    return int(qBound<qint64>(0, v, std::numeric_limits<int>::max()));
}

} // namespace

doc_zakaz::doc_zakaz(int id, QWidget *parent) : QDialog(parent), ui(new Ui::doc_zakaz), orderId(id)
{
    ui->setupUi(this);
    userDb = DatabaseHolder::instance().userDb();
    maxHeaderId = clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_h")));
    maxLineId = clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_t")));

    headerModel = new QSqlRelationalTableModel(this, userDb);
    headerModel->setTable(QStringLiteral("orders_h"));
    headerModel->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    // The header is written by saveOrder together with the lines, never by the model itself.
    headerModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    selectHeader();

    mapper = new QDataWidgetMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->setModel(headerModel);
    mapper->setItemDelegate(new QSqlRelationalDelegate(mapper));
    mapper->addMapping(ui->spinBox, 0);
    mapper->addMapping(ui->dateEdit, 1);
    mapper->addMapping(ui->sendStatusBox, 2);

    if (orderId == -1) {
        ui->dateEdit->setDate(QDate::currentDate());
        addNew();
        update_stModel();
        return;
    }

    int row = -1;
    for (int r = 0; r < headerModel->rowCount(); ++r) {
        if (headerModel->index(r, 0).data().toInt() == orderId) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        // Nothing to bind: the dialog offers only closing.
        m_found = false;
        setWindowTitle(QStringLiteral("Заказ №%1 не найден").arg(orderId));
        update_stModel();
        for (QWidget *w : {static_cast<QWidget *>(ui->spinBox), static_cast<QWidget *>(ui->dateEdit),
                           static_cast<QWidget *>(ui->sendStatusBox), static_cast<QWidget *>(ui->selectButton),
                           static_cast<QWidget *>(ui->delButton), static_cast<QWidget *>(ui->toolButton),
                           static_cast<QWidget *>(ui->printButton), static_cast<QWidget *>(ui->okButton)})
            w->setEnabled(false);
        return;
    }
    if (orderId < ui->spinBox->minimum())
        ui->spinBox->setMinimum(orderId); // an old number below 1 is shown as it is, not changed
    mapper->setCurrentIndex(row);
    showEditTitle();
    update_stModel();
}

doc_zakaz::~doc_zakaz()
{
    delete ui;
}

void doc_zakaz::update_stModel()
{
    linesModel = new QSqlRelationalTableModel(this, userDb);
    linesModel->setTable(QStringLiteral("orders_t"));
    linesModel->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    linesModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    selectLines();

    linesModel->setHeaderData(LineId, Qt::Horizontal, QString());
    linesModel->setHeaderData(LineCode, Qt::Horizontal, QStringLiteral("Код"));
    linesModel->setHeaderData(LineName, Qt::Horizontal, QStringLiteral("Наименование"));
    linesModel->setHeaderData(LineQuantity, Qt::Horizontal, QStringLiteral("Количество"));
    linesModel->setHeaderData(LinePrice, Qt::Horizontal, QStringLiteral("Цена"));
    linesModel->setHeaderData(LineAmount, Qt::Horizontal, QStringLiteral("Сумма"));
    linesModel->setHeaderData(LineSort, Qt::Horizontal, QStringLiteral("Сортировка"));
    // The first read keeps the table's own order; later reads come by name, descending.
    linesModel->setSort(LineName, Qt::DescendingOrder);

    QTableView *view = ui->tableView;
    view->setModel(linesModel);
    view->hideColumn(LineId);
    view->hideColumn(LineParent);
    view->hideColumn(LineSort);

    auto *quantity = new DDoubleDelegate(this);
    static QuantityEditorFactory quantityEditors;
    quantity->setItemEditorFactory(&quantityEditors);
    auto *readOnly = new NotEditableDelegate(this);
    view->setItemDelegateForColumn(LineQuantity, quantity);
    for (int column : {LineCode, LineName, LinePrice, LineAmount, LineSort})
        view->setItemDelegateForColumn(column, readOnly);

    view->resizeColumnsToContents();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView *header = view->horizontalHeader();
    if (header->count() > LineSort) {
        for (int column : {LineId, LineCode, LineQuantity, LinePrice, LineAmount, LineSort})
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->setSectionResizeMode(LineName, QHeaderView::Stretch);
        for (int column : {LineCode, LineQuantity, LinePrice, LineAmount})
            view->setColumnWidth(column, 100);
    }

    connect(linesModel, &QAbstractItemModel::dataChanged, this, &doc_zakaz::calculateSALE);
    QTimer::singleShot(1, view, [view] { view->setFocus(); });
}

void doc_zakaz::addNew()
{
    const int row = headerModel->rowCount();
    headerModel->insertRow(row);
    mapper->setCurrentIndex(row);
    ui->spinBox->setValue(OrderStore::nextOrderNumber(userDb));
    ui->dateEdit->setDate(QDate::currentDate());
    ui->sendStatusBox->setChecked(false);
    setWindowTitle(QStringLiteral("Заказ новый №") + ui->spinBox->text() + QStringLiteral(" от ")
                   + ui->dateEdit->text());
}

void doc_zakaz::showEditTitle()
{
    setWindowTitle(QStringLiteral("Редактирование заказа №") + ui->spinBox->text() + QStringLiteral(" от ")
                   + ui->dateEdit->text());
}

void doc_zakaz::selectHeader()
{
    headerModel->select();
    while (headerModel->canFetchMore())
        headerModel->fetchMore();
}

// The lines of the stored order; an order that is not stored has none in the table, whatever
// number it shows.
void doc_zakaz::selectLines()
{
    linesModel->setFilter(orderId != -1 && m_found ? QStringLiteral("orders_t.parentid = %1").arg(orderId)
                                                   : QStringLiteral("0 = 1"));
    linesModel->select();
    // Every line must be in the model: the order's lines are written as a whole.
    while (linesModel->canFetchMore())
        linesModel->fetchMore();
}

// A stored line removed in the dialog stays in the model, marked, until the lines are written.
bool doc_zakaz::isRemovedLine(int row) const
{
    return linesModel->headerData(row, Qt::Vertical).toString() == QLatin1String("!");
}

QList<QSqlRecord> doc_zakaz::pendingLines()
{
    while (linesModel->canFetchMore())
        linesModel->fetchMore();
    QList<QSqlRecord> lines;
    for (int row = 0; row < linesModel->rowCount(); ++row)
        if (!isRemovedLine(row))
            lines << linesModel->record(row);
    return lines;
}

// A quantity still in its editor belongs to what is saved or printed.
void doc_zakaz::commitOpenEditor()
{
    const QModelIndex current = ui->tableView->currentIndex();
    QWidget *editor = current.isValid() ? ui->tableView->indexWidget(current) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = ui->tableView->itemDelegate(current);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool doc_zakaz::saveOrder()
{
    commitOpenEditor();
    ui->spinBox->interpretText();
    OrderStore::Header header;
    header.id = ui->spinBox->value();
    header.date = ui->dateEdit->date();
    header.status = ui->sendStatusBox->isChecked() ? 1 : 0;

    QString why;
    switch (OrderStore::saveOrder(userDb, orderId, header, pendingLines(), &why)) {
    case OrderStore::Outcome::NumberTaken:
        Messages::warning(this, QStringLiteral("Номер занят"),
                          QStringLiteral("Заказ №%1 уже есть в базе заказов.\nУкажите другой номер заказа. "
                                         "Ничего не сохранено.")
                              .arg(header.id));
        return false;
    case OrderStore::Outcome::Failed:
        Messages::warning(this, QStringLiteral("Ошибка сохранения"),
                          QStringLiteral("Заказ не сохранён, изменения остались в окне заказа.\nПричина: ") + why);
        return false;
    case OrderStore::Outcome::Saved:
        break;
    }

    orderId = header.id;
    maxHeaderId = qMax(maxHeaderId, clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_h"))));
    maxLineId = qMax(maxLineId, clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_t"))));
    selectLines();
    selectHeader();
    for (int r = 0; r < headerModel->rowCount(); ++r) {
        if (headerModel->index(r, 0).data().toInt() == orderId) {
            mapper->setCurrentIndex(r);
            break;
        }
    }
    showEditTitle();
    return true;
}

void doc_zakaz::on_okButton_clicked()
{
    if (!m_found || saveOrder())
        on_closeButton_clicked();
}

// Row of each product code among the lines (the first line of a code, removed lines left out).
QHash<QString, int> doc_zakaz::lineRows() const
{
    QHash<QString, int> rows;
    for (int row = 0; row < linesModel->rowCount(); ++row) {
        if (isRemovedLine(row))
            continue;
        const QString code = linesModel->index(row, LineCode).data().toString();
        if (!rows.contains(code))
            rows.insert(code, row);
    }
    return rows;
}

// One product into the lines: added to the quantity of the product's line at the line's own
// price, or appended as a new line. `rows` is kept up to date.
void doc_zakaz::addProduct(const LineImport::PickedProduct &p, QHash<QString, int> *rows)
{
    const auto found = rows->constFind(p.code);
    if (found != rows->constEnd()) {
        const QModelIndex quantity = linesModel->index(*found, LineQuantity);
        qDebug() << QStringLiteral("найден товар с кодом ") + p.code << quantity.data().toDouble();
        // The amount follows through calculateSALE, at the line's own price.
        linesModel->setData(quantity, quantity.data().toDouble() + p.quantity);
        return;
    }

    // One record per line: the model walks its pending rows on every index it makes, so a line
    // is set in one step rather than cell by cell.
    QSqlRecord line = linesModel->record();
    line.setValue(LineId, maxLineId + 1);
    line.setValue(LineParent, ui->spinBox->value());
    line.setValue(LineCode, p.code);
    line.setValue(LineName, p.name);
    line.setValue(LineQuantity, p.quantity);
    line.setValue(LinePrice, p.price);
    line.setValue(LineAmount, p.quantity * p.price);
    line.setValue(LineSort, p.searchd);
    const int isnew = line.indexOf(QStringLiteral("isnew"));
    if (isnew >= 0)
        line.setValue(isnew, 1);
    const int row = linesModel->rowCount();
    if (!linesModel->insertRecord(row, line))
        return;
    ++maxLineId;
    rows->insert(p.code, row);
}

void doc_zakaz::recieveData(QString tovar_id, QString tovar_name, double value, double price, QString searchd)
{
    if (!m_found)
        return;
    QHash<QString, int> rows = lineRows();
    qDebug() << "товар найден:" << rows.contains(tovar_id);
    addProduct({tovar_id, tovar_name, value, price, searchd}, &rows);
}

void doc_zakaz::addProducts(const QList<LineImport::PickedProduct> &products)
{
    if (!m_found || products.isEmpty())
        return;
    QTableView *view = ui->tableView;
    const bool updates = view->updatesEnabled();
    view->setUpdatesEnabled(false);
    QHash<QString, int> rows = lineRows();
    for (const LineImport::PickedProduct &p : products)
        addProduct(p, &rows);
    view->setUpdatesEnabled(updates);
}

void doc_zakaz::on_pasteButton_clicked()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        Messages::information(this, QStringLiteral("Вставка строк"),
                              QStringLiteral("Буфер обмена пуст.\nСкопируйте в таблице два столбца: код товара и "
                                             "количество, затем вставьте их сюда."));
        return;
    }
    pasteLines(text);
}

void doc_zakaz::on_importButton_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Загрузить строки заказа из файла"), QString(),
        QStringLiteral("Таблицы (*.csv *.xlsx);;CSV (*.csv);;Книги Excel (*.xlsx);;Все файлы (*)"));
    if (!path.isEmpty())
        importFile(path);
}

void doc_zakaz::pasteLines(const QString &text)
{
    addRows(LineSource::parseText(text), QStringLiteral("В буфере обмена"));
}

void doc_zakaz::importFile(const QString &path)
{
    QList<LineSource::Row> rows;
    QString why;
    if (!LineSource::readFile(path, &rows, &why)) {
        Messages::warning(this, QStringLiteral("Загрузка строк"),
                          QStringLiteral("Строки не загружены: ") + why + QLatin1Char('.'));
        return;
    }
    addRows(rows, QStringLiteral("В файле %1").arg(QDir::toNativeSeparators(path)));
}

// Matches the rows against today's catalogue, adds the good ones and reports the others.
void doc_zakaz::addRows(const QList<LineSource::Row> &rows, const QString &source)
{
    if (!m_found)
        return;
    const QString title = QStringLiteral("Добавление строк");
    if (rows.size() > LineSource::maxRows) {
        Messages::warning(this, title,
                          source + QStringLiteral(" больше %1 строк: ничего не добавлено.").arg(LineSource::maxRows));
        return;
    }
    if (!DatabaseHolder::instance().isCatalogReady()) {
        // Read now, a catalogue being prepared could answer "locked" for every code.
        Messages::information(this, title,
                              QStringLiteral("Каталог подготавливается к работе: ничего не добавлено.\n"
                                             "Подождите несколько секунд и повторите."));
        return;
    }
    const LineSource::Table table = LineSource::entries(rows);
    const LineImport::Outcome outcome = LineImport::match(DatabaseHolder::instance().catalogDb(), table);
    if (outcome.catalogueMissing) {
        Messages::warning(this, title,
                          QStringLiteral("Каталог товаров не загружен, строки не с чем сопоставить: ничего не "
                                         "добавлено.\nОбновите базу данных в главном окне и повторите."));
        return;
    }
    addProducts(outcome.products);
    if (outcome.products.isEmpty() && outcome.problems.isEmpty()) {
        Messages::information(this, title,
                              source + QStringLiteral(" нет строк с кодом товара и количеством."));
        return;
    }
    if (outcome.problems.isEmpty())
        return;
    Messages::warning(this, QStringLiteral("Не все строки добавлены"),
                      QStringLiteral("Добавлено строк: %1. Не добавлено: %2 — исправьте их и добавьте снова.\n\n")
                              .arg(outcome.products.size())
                              .arg(outcome.problems.size())
                          + LineImport::problemList(outcome.problems));
}

void doc_zakaz::on_selectButton_clicked()
{
    auto *p = new sp_tovar(this);
    p->setAttribute(Qt::WA_DeleteOnClose);
    p->setModal(true);
    p->show();
    p->exec();
}

void doc_zakaz::on_closeButton_clicked()
{
    reject();
    deleteLater();
}

void doc_zakaz::on_printButton_clicked()
{
    commitOpenEditor();
    const QString path = AppDir::tmpDir() + QStringLiteral("zakaz.xlsx");
    QString why;
    if (!AppDir::ensureTmpDir()) {
        why = QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(AppDir::tmpDir()));
    } else if (OrderForm::write(path, OrderForm::Variant::Dialog, ui->spinBox->text(), ui->dateEdit->text(),
                                *linesModel, &why)) {
        FormOpener::open(this, path);
        return;
    }
    Messages::warning(this, QStringLiteral("Ошибка печати"),
                      QStringLiteral("Не удалось записать бланк заказа.\nПричина: ") + why);
}

QString doc_zakaz::money(double n)
{
    return amountInWords(n);
}

void doc_zakaz::calculateSALE(QModelIndex a)
{
    if (!a.isValid() || (a.column() != LineQuantity && a.column() != LinePrice))
        return;
    const double quantity = linesModel->index(a.row(), LineQuantity).data().toDouble();
    const double price = linesModel->index(a.row(), LinePrice).data().toDouble();
    linesModel->setData(linesModel->index(a.row(), LineAmount), quantity * price);
}

void doc_zakaz::on_delButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid())
        return;
    commitOpenEditor();
    if (Messages::question(this, QStringLiteral("Вопрос"),
                           QStringLiteral("Вы действительно хотите удалить строку?\nДанное действие отменить "
                                          "будет невозможно!")))
        linesModel->removeRow(current.row());

    // The lines of a stored order are written at once; those of an order that is not stored yet
    // stay in the dialog, since no line may be stored without its header.
    if (orderId == -1 || !m_found)
        return;
    QString why;
    if (!OrderStore::saveLines(userDb, orderId, pendingLines(), &why)) {
        Messages::warning(this, QStringLiteral("Ошибка сохранения"),
                          QStringLiteral("Строки заказа не сохранены, изменения остались в окне заказа.\nПричина: ")
                              + why);
        return;
    }
    maxLineId = qMax(maxLineId, clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_t"))));
    selectLines();
}

void doc_zakaz::on_sendStatusBox_clicked()
{
    Messages::warning(this, QStringLiteral("Внимание! Прочитайте обязательно"),
                      QStringLiteral("Изменяя статус отправки заказа?\nВы принимаете на себя ответственность в том,\n"
                                     "что при повторной отправке заказа он может быть продублирован! \n"
                                     "Пожалуйста согласуйте это действие с Вашим менеджером "));
}

void doc_zakaz::on_toolButton_clicked()
{
    if (!saveOrder())
        return;
    linesModel->setSort(LineSort, Qt::AscendingOrder);
    selectLines();
}
