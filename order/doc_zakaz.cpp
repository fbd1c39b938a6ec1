/*
 * Dialog that edits one order: a header (number, date, sent flag) and its product lines. The
 * header comes from orders_h through a relational table model that a widget mapper shows in three
 * widgets. The lines live in an OrderLinesModel. Saving never goes through either model: it reads
 * the widgets and the lines model's pending changes and hands both to OrderStore. m_saved holds
 * the header as last stored; comparing it with the widgets, plus the lines model's dirty flag,
 * decides the " *" in the title, the save prompt on closing, and whether a sent order is locked.
 * Lines arrive from the product picker, the clipboard or a file, are matched against the catalogue
 * and then merged into the lines model.
 */
#include "order/doc_zakaz.h"
#include "data/logging.h"

#include "widgets/messages.h"
#include "catalogue/sp_tovar.h"
#include "data/appdir.h"
#include "data/databaseholder.h"
#include "data/russiancount.h"
#include "forms/formopener.h"
#include "forms/orderform.h"
#include "order/amountinwords.h"
#include "order/money.h"
#include "widgets/delegates.h"
#include "widgets/wrappedrows.h"
#include "ui_doc_zakaz.h"

#include <QClipboard>
#include <QDataWidgetMapper>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemEditorFactory>
#include <QScrollBar>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <limits>

namespace {

// Line columns of orders_t by position.
enum LineColumn {
    // update_stModel hides, labels and assigns delegates by these positions, so a table whose
    // columns are in another order would put the headers and editors on the wrong columns.
    LineId = 0,
    LineParent = 1,
    LineCode = 2,
    LineName = 3,
    LineQuantity = 4,
    LinePrice = 5,
    LineAmount = 6,
    LineSort = 7
};

// The quantity is edited in a spin box that takes no negative numbers, with the one decimal a
// quantity carries.
class QuantityEditorFactory : public QItemEditorFactory
{
public:
    // The type argument is ignored: every cell that uses this factory gets the same spin box,
    // limited to 0 through 1e9.
    QWidget *createEditor(int, QWidget *parent) const override
    {
        auto *editor = new QDoubleSpinBox(parent);
        editor->setFrame(false);
        editor->setDecimals(1);
        editor->setRange(0, 1e9);
        return editor;
    }
};

// Keeps an id in the range 0 to INT_MAX: -5 becomes 0, and 3 000 000 000 becomes 2147483647.
int clampToInt(qint64 v)
{
    return int(qBound<qint64>(0, v, std::numeric_limits<int>::max()));
}

} // namespace

doc_zakaz::doc_zakaz(int id, QWidget *parent) : QDialog(parent), ui(new Ui::doc_zakaz), orderId(id)
{
    ui->setupUi(this);
    // The dialog goes away when it closes, however it was run: no caller deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The form's minimum width of 100 would otherwise win over the longer texts («Вставить из
    // буфера») and cut them: each button is at least as wide as its text.
    for (QToolButton *b : ui->widget->findChildren<QToolButton *>()) {
        // The style and font must be applied first, otherwise sizeHint reports a width measured
        // before them.
        b->ensurePolished();
        b->setMinimumWidth(qMax(b->minimumWidth(), b->sizeHint().width()));
    }
    userDb = DatabaseHolder::instance().userDb();
    // Both counters start at the largest stored ids. Saving and merging raise them as new ids
    // appear.
    maxHeaderId = clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_h")));
    maxLineId = clampToInt(OrderStore::maxId(userDb, QStringLiteral("orders_t")));

    headerModel = new QSqlRelationalTableModel(this, userDb);
    headerModel->setTable(QStringLiteral("orders_h"));
    // With a left join, header rows whose related key has no match are kept instead of dropped.
    headerModel->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    // The header is written by the order store together with the lines, never by the model.
    headerModel->setEditStrategy(QSqlTableModel::OnManualSubmit);

    mapper = new QDataWidgetMapper(this);
    // Widget edits are never written back into headerModel on their own; save() reads the widgets
    // directly.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->setModel(headerModel);
    mapper->setItemDelegate(new QSqlRelationalDelegate(mapper));
    mapper->addMapping(ui->spinBox, 0);
    mapper->addMapping(ui->dateEdit, 1);
    mapper->addMapping(ui->sendStatusBox, 2);

    // Each header widget change re-evaluates the " *" mark of the title.
    connect(ui->spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &doc_zakaz::updateTitle);
    connect(ui->dateEdit, &QDateEdit::dateChanged, this, &doc_zakaz::updateTitle);
    connect(ui->sendStatusBox, &QCheckBox::toggled, this, &doc_zakaz::updateTitle);

    if (orderId == -1) {
        selectHeader(-1);
        ui->dateEdit->setDate(QDate::currentDate());
        addNew();
        update_stModel();
        return;
    }

    selectHeader(orderId);
    // No header row means the number is not stored, so the dialog can only be closed.
    if (headerModel->rowCount() == 0) {
        // Nothing to bind: the dialog offers only closing.
        setWindowTitle(QStringLiteral("Заказ №%1 не найден").arg(orderId));
        update_stModel();
        offerOnlyClosing();
        return;
    }
    // Without this, the spin box would clamp the loaded number up to its minimum, and the order
    // would look changed and be saved under another number.
    if (orderId < ui->spinBox->minimum())
        ui->spinBox->setMinimum(orderId); // an old number below 1 is shown as it is, not changed
    mapper->toFirst();
    // Taken after toFirst, so the snapshot holds the stored values rather than the widgets'
    // defaults.
    m_saved = {ui->spinBox->value(), ui->dateEdit->date(), ui->sendStatusBox->isChecked() ? 1 : 0};
    update_stModel();
    // Must run after update_stModel, because it sets the read-only state on the lines model that
    // was just created.
    applySentState();
}

doc_zakaz::~doc_zakaz()
{
    // Hiding the dialog in the base class's destructor still resizes the view's sections: nothing
    // of this class may answer then.
    delete m_rows;
    QTableView *view = ui->tableView;
    QObject::disconnect(view->horizontalHeader(), nullptr, this, nullptr);
    QObject::disconnect(view->verticalScrollBar(), nullptr, this, nullptr);
    if (linesModel)
        QObject::disconnect(linesModel, nullptr, this, nullptr);
    delete ui;
}

// Nothing to bind or nothing read: the dialog offers only closing.
void doc_zakaz::offerOnlyClosing()
{
    // With m_found false, isModified is false, save returns false and every add path returns
    // early, so closing never asks to save. The close button is not in this list and stays
    // enabled.
    m_found = false;
    for (QWidget *w : {static_cast<QWidget *>(ui->spinBox), static_cast<QWidget *>(ui->dateEdit),
                       static_cast<QWidget *>(ui->sendStatusBox), static_cast<QWidget *>(ui->selectButton),
                       static_cast<QWidget *>(ui->delButton), static_cast<QWidget *>(ui->toolButton),
                       static_cast<QWidget *>(ui->printButton), static_cast<QWidget *>(ui->okButton),
                       static_cast<QWidget *>(ui->pasteButton), static_cast<QWidget *>(ui->importButton)})
        w->setEnabled(false);
}

// Locks or frees the order by its sent flag: stored as sent and still ticked, it is shown as sent.
void doc_zakaz::applySentState()
{
    // The order locks only when it is stored as sent and the box is still ticked. Unticking a sent
    // order frees it at once. Ticking an unsent order does not lock it until it has been saved.
    const bool locked = m_found && orderId != -1 && m_saved.status == 1 && ui->sendStatusBox->isChecked();
    m_readOnly = locked;
    if (linesModel)
        linesModel->setReadOnly(locked);
    for (QWidget *w : {static_cast<QWidget *>(ui->selectButton), static_cast<QWidget *>(ui->delButton),
                       static_cast<QWidget *>(ui->toolButton), static_cast<QWidget *>(ui->pasteButton),
                       static_cast<QWidget *>(ui->importButton)})
        w->setEnabled(!locked);
    ui->spinBox->setReadOnly(locked);
    ui->dateEdit->setReadOnly(locked);
    // An open quantity editor is committed and closed, so no editing remains once the order is
    // locked.
    if (locked)
        commitOpenEditor();
    // A new order keeps the "Заказ новый" title set by addNew.
    if (orderId != -1)
        showEditTitle();
}

void doc_zakaz::update_stModel()
{
    linesModel = new OrderLinesModel(this);
    QString why;
    // A found order loads its own lines, anything else loads as -1. A read failure disables a
    // found order; for a new order it is only logged.
    if (!linesModel->load(userDb, m_found ? orderId : -1, &why)) {
        qCWarning(lcOrders).noquote() << "order lines not read:" << why;
        // An order shown without its lines must not be printed or saved as if it were whole.
        if (m_found) {
            Messages::warning(this, QStringLiteral("Ошибка чтения"),
                              QStringLiteral("Строки заказа не прочитаны: %1.\nЗаказ можно только закрыть.").arg(why));
            offerOnlyClosing();
        }
    }

    linesModel->setHeaderData(LineId, Qt::Horizontal, QString());
    linesModel->setHeaderData(LineCode, Qt::Horizontal, QStringLiteral("Код"));
    linesModel->setHeaderData(LineName, Qt::Horizontal, QStringLiteral("Наименование"));
    linesModel->setHeaderData(LineQuantity, Qt::Horizontal, QStringLiteral("Количество"));
    linesModel->setHeaderData(LinePrice, Qt::Horizontal, QStringLiteral("Цена"));
    linesModel->setHeaderData(LineAmount, Qt::Horizontal, QStringLiteral("Сумма"));
    linesModel->setHeaderData(LineSort, Qt::Horizontal, QStringLiteral("Сортировка"));

    QTableView *view = ui->tableView;
    // Rows are as tall as their texts, but measured only where that can change: after a read
    // (the rows in view at once, the others a portion per turn of the event loop), for added or
    // renamed lines, and when the name or code column changes its width.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_rows = new WrappedRows(view, linesModel, {LineCode, LineName}, WrappedRows::Scope::EveryRow);
    view->hideColumn(LineId);
    view->hideColumn(LineParent);
    view->hideColumn(LineSort);
    // Looked up by name, not by position, and hidden only when the table has such a column.
    const int isnew = linesModel->fieldIndex(QStringLiteral("isnew"));
    if (isnew >= 0)
        view->hideColumn(isnew); // the client's own bookkeeping

    auto *quantity = new DDoubleDelegate(this);
    quantity->setDecimals(1);
    // Static so that it outlives every delegate that points to it.
    static QuantityEditorFactory quantityEditors;
    quantity->setItemEditorFactory(&quantityEditors);
    auto *readOnly = new NotEditableDelegate(this);
    auto *money = new MoneyDelegate(this);
    view->setItemDelegateForColumn(LineQuantity, quantity);
    for (int column : {LineCode, LineName, LineSort})
        view->setItemDelegateForColumn(column, readOnly);
    for (int column : {LinePrice, LineAmount})
        view->setItemDelegateForColumn(column, money);

    QHeaderView *header = view->horizontalHeader();
    // If the lines were not read and the model has too few columns, the per-column sizing is
    // skipped.
    if (header->count() > LineSort) {
        for (int column : {LineId, LineCode, LineQuantity, LinePrice, LineAmount, LineSort})
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->setSectionResizeMode(LineName, QHeaderView::Stretch);
        for (int column : {LineCode, LineQuantity, LinePrice, LineAmount})
            view->setColumnWidth(column, 100);
        // Further columns of the table, if any, as wide as their contents.
        for (int column = LineSort + 1; column < header->count(); ++column)
            if (column != isnew)
                view->resizeColumnToContents(column);
    }

    // Recomputing an amount changes the amount column, which calculateSALE ignores, so this
    // connection does not recurse.
    connect(linesModel, &QAbstractItemModel::dataChanged, this, &doc_zakaz::calculateSALE);
    connect(linesModel, &OrderLinesModel::totalsChanged, this, &doc_zakaz::updateTotal);
    connect(linesModel, &OrderLinesModel::dirtyChanged, this, &doc_zakaz::updateTitle);
    updateTotal();
    // Deferred so focus is set after the dialog has appeared. The view is the context, so the call
    // is dropped if the view is gone.
    QTimer::singleShot(1, view, [view] { view->setFocus(); });
}

void doc_zakaz::addNew()
{
    const int row = headerModel->rowCount();
    // The filter "0 = 1" leaves the model empty, so this appends row 0 and the mapper binds the
    // widgets to it.
    headerModel->insertRow(row);
    mapper->setCurrentIndex(row);
    ui->spinBox->setValue(OrderStore::nextOrderNumber(userDb));
    ui->dateEdit->setDate(QDate::currentDate());
    ui->sendStatusBox->setChecked(false);
    // The snapshot equals the new widgets, so an untouched new order with no lines counts as
    // unmodified and closes without a question.
    m_saved = {ui->spinBox->value(), ui->dateEdit->date(), 0};
    m_title = QStringLiteral("Заказ новый №") + ui->spinBox->text() + QStringLiteral(" от ") + ui->dateEdit->text();
    updateTitle();
}

void doc_zakaz::showEditTitle()
{
    const QString order =
        QStringLiteral("заказа №") + ui->spinBox->text() + QStringLiteral(" от ") + ui->dateEdit->text();
    m_title =
        m_readOnly ? QStringLiteral("Просмотр отправленного ") + order : QStringLiteral("Редактирование ") + order;
    updateTitle();
}

void doc_zakaz::updateTitle()
{
    // An empty m_title leaves the current title alone. This covers signals fired during
    // construction, and the "не найден" title of a missing order.
    if (!m_title.isEmpty())
        setWindowTitle(isModified() ? m_title + QStringLiteral(" *") : m_title);
}

namespace {
QString positions(int n)
{
    return russianCount(n, "позиция", "позиции", "позиций");
}
} // namespace

void doc_zakaz::updateTotal()
{
    // The sum of the lines' amounts as each line shows it.
    ui->total_label->setText(QStringLiteral("Итого: %1 на сумму %2 руб.")
                                 .arg(positions(linesModel->lineCount()))
                                 .arg(Money::text(linesModel->totalKopecks())));
}

bool doc_zakaz::headerChanged() const
{
    return ui->spinBox->value() != m_saved.id || ui->dateEdit->date() != m_saved.date
           || (ui->sendStatusBox->isChecked() ? 1 : 0) != m_saved.status;
}

bool doc_zakaz::isModified() const
{
    // False when the order is missing or the lines model does not exist yet.
    return m_found && linesModel && (linesModel->isDirty() || headerChanged());
}

// The header row of the order (none for -1), for the mapper.
void doc_zakaz::selectHeader(int id)
{
    // The id is formatted as an integer, so it goes into the filter without quoting.
    headerModel->setFilter(id == -1 ? QStringLiteral("0 = 1") : QStringLiteral("orders_h.id = %1").arg(id));
    headerModel->select();
}

// A quantity still in its editor belongs to what is saved or printed.
void doc_zakaz::commitOpenEditor()
{
    const QModelIndex current = ui->tableView->currentIndex();
    // Only the current cell is checked; an editor open elsewhere is left as it is.
    QWidget *editor = current.isValid() ? ui->tableView->indexWidget(current) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = ui->tableView->itemDelegate(current);
    // The view listens to these delegate signals, so emitting them writes the editor's value into
    // the model and then closes the editor.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool doc_zakaz::save()
{
    if (!m_found)
        return false;
    commitOpenEditor();
    // A number typed into the spin box but not yet confirmed is taken as its value.
    ui->spinBox->interpretText();
    OrderStore::Header header;
    header.id = ui->spinBox->value();
    header.date = ui->dateEdit->date();
    header.status = ui->sendStatusBox->isChecked() ? 1 : 0;

    QVector<int> rows;
    // rows records which model rows the changes came from, so markSaved can put the returned ids
    // onto those same rows.
    const OrderStore::LineChanges changes = linesModel->changes(&rows);
    QList<qint64> ids;
    QString why;
    switch (OrderStore::saveOrder(userDb, orderId, header, changes, &ids, &why)) {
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

    // The dialog holds what was stored: the lines are not read again.
    orderId = header.id;
    linesModel->markSaved(rows, ids, orderId);
    for (qint64 id : qAsConst(ids))
        maxLineId = qMax(maxLineId, clampToInt(id));
    maxHeaderId = qMax(maxHeaderId, orderId);
    // Set before applySentState, which locks the order by the stored status: saving with the box
    // ticked locks it.
    m_saved = header;
    selectHeader(orderId);
    mapper->toFirst();
    applySentState();
    return true;
}

// Writes the pending line changes of the stored order (after a deletion).
bool doc_zakaz::writePendingLines()
{
    // With nothing pending, the database is not touched.
    if (!linesModel->isDirty())
        return true;
    QVector<int> rows;
    const OrderStore::LineChanges changes = linesModel->changes(&rows);
    QList<qint64> ids;
    QString why;
    // Only the lines are written; the header stays as it is stored.
    if (!OrderStore::saveLines(userDb, orderId, changes, &ids, &why)) {
        Messages::warning(this, QStringLiteral("Ошибка сохранения"),
                          QStringLiteral("Строки заказа не сохранены, изменения остались в окне заказа.\nПричина: ")
                              + why);
        return false;
    }
    linesModel->markSaved(rows, ids, orderId);
    for (qint64 id : qAsConst(ids))
        maxLineId = qMax(maxLineId, clampToInt(id));
    return true;
}

void doc_zakaz::on_okButton_clicked()
{
    // A missing order closes at once. A failed save keeps the dialog open, with the reason already
    // shown.
    if (!m_found || save()) {
        m_closing = true; // stored: nothing to ask
        on_closeButton_clicked();
    }
}

void doc_zakaz::recieveData(QString tovar_id, QString tovar_name, double value, double price, QString searchd)
{
    if (!m_found)
        return;
    const int found = linesModel->rowOfCode(tovar_id);
    if (found >= 0)
        qCDebug(lcOrders) << QStringLiteral("найден товар с кодом ") + tovar_id
                          << linesModel->index(found, LineQuantity).data().toDouble();
    qCDebug(lcOrders) << "товар найден:" << (found >= 0);
    addProducts({LineImport::PickedProduct{tovar_id, tovar_name, value, price, searchd}});
}

void doc_zakaz::addProducts(const QList<LineImport::PickedProduct> &products)
{
    // Adds nothing to a missing, not yet loaded or locked order.
    if (!m_found || !linesModel || isReadOnly())
        return;
    // It gets the number in the spin box, not orderId, which stays -1 until a new order is saved.
    // maxLineId is passed by address.
    linesModel->mergeProducts(products, ui->spinBox->value(), &maxLineId);
}

void doc_zakaz::on_pasteButton_clicked()
{
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard that holds only whitespace counts as empty.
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
    if (m_readOnly)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Загрузить строки заказа из файла"), QString(),
        QStringLiteral("Таблицы (*.csv *.xlsx);;CSV (*.csv);;Книги Excel (*.xlsx);;Все файлы (*)"));
    if (!path.isEmpty())
        importFile(path);
}

void doc_zakaz::pasteLines(const QString &text)
{
    if (m_readOnly)
        return;
    QList<LineSource::Row> rows;
    QString why;
    // Text that cannot be parsed adds nothing at all.
    if (!LineSource::parseText(text, &rows, &why)) {
        Messages::warning(this, QStringLiteral("Добавление строк"),
                          QStringLiteral("В буфере обмена %1: ничего не добавлено.").arg(why));
        return;
    }
    addRows(rows, QStringLiteral("В буфере обмена"));
}

void doc_zakaz::importFile(const QString &path)
{
    if (m_readOnly)
        return;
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
    // Too many rows reject the whole batch; it is never cut to the limit.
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
    // The matched products are added even when other rows failed, so the report below describes a
    // partial addition.
    addProducts(outcome.products);
    // Nothing matched and nothing failed means the source had no usable rows.
    if (outcome.products.isEmpty() && outcome.problems.isEmpty()) {
        Messages::information(this, title, source + QStringLiteral(" нет строк с кодом товара и количеством."));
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
    if (m_readOnly)
        return;
    auto *p = new sp_tovar(this);
    // Each product picked while exec runs arrives in recieveData. The picker is a child of the
    // dialog and deletes itself on closing.
    connect(p, &sp_tovar::sendData, this, &doc_zakaz::recieveData);
    p->setAttribute(Qt::WA_DeleteOnClose);
    p->setModal(true);
    p->show();
    p->exec();
}

void doc_zakaz::reject()
{
    // m_closing is set after a stored save by OK, or by an earlier pass through here; in either
    // case there is nothing to ask.
    if (!m_closing) {
        // A quantity still being typed counts as a change before the question is decided.
        commitOpenEditor();
        if (isModified()) {
            switch (Messages::show(this, QMessageBox::Question, QStringLiteral("Вопрос"),
                                   QStringLiteral("Сохранить изменения в заказе?"),
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
            case QMessageBox::Yes:
                if (!save())
                    return; // told why; the changes stay
                break;
            case QMessageBox::No:
                break;
            default:
                return; // stay in the dialog
            }
        }
    }
    // Later calls close without asking again.
    m_closing = true;
    QDialog::reject();
}

void doc_zakaz::on_closeButton_clicked()
{
    // Closing by button goes through the same save question as Escape, which QDialog routes to
    // reject.
    reject();
}

void doc_zakaz::on_printButton_clicked()
{
    commitOpenEditor();
    // Every print writes the same file in the temporary folder, replacing the previous form.
    const QString path = AppDir::tmpDir() + QStringLiteral("zakaz.xlsx");
    QString why;
    if (!AppDir::ensureTmpDir()) {
        why = QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(AppDir::tmpDir()));
    } else if (OrderForm::write(path, OrderForm::Variant::Dialog, ui->spinBox->text(), ui->dateEdit->text(),
                                linesModel->orderLines(), &why)) {
        FormOpener::open(this, path);
        return;
    }
    // Reached when the folder cannot be created and when writing the form fails; why carries the
    // reason in both cases.
    Messages::warning(this, QStringLiteral("Ошибка печати"),
                      QStringLiteral("Не удалось записать бланк заказа.\nПричина: ") + why);
}

QString doc_zakaz::money(double n)
{
    return amountInWords(n);
}

void doc_zakaz::calculateSALE(QModelIndex a)
{
    // The amount is the lines model's rule; this only asks it to bring a line up to date.
    if (a.isValid() && (a.column() == LineQuantity || a.column() == LinePrice))
        linesModel->updateAmount(a.row());
}

void doc_zakaz::on_delButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid() || m_readOnly)
        return;
    commitOpenEditor();
    // A declined question removes nothing. The write below still stores any other line edits
    // already pending, such as changed quantities.
    if (Messages::question(this, QStringLiteral("Вопрос"),
                           QStringLiteral("Вы действительно хотите удалить строку?\nДанное действие отменить "
                                          "будет невозможно!")))
        linesModel->removeRow(current.row());

    // The lines of a stored order are written at once; those of an order that is not stored yet
    // stay in the dialog, since no line may be stored without its header.
    if (orderId == -1 || !m_found)
        return;
    // On failure a warning is shown and the changes stay pending in the dialog.
    writePendingLines();
}

void doc_zakaz::on_sendStatusBox_clicked()
{
    // The warning appears on every click, whichever way the box was switched; the lock is then
    // recomputed.
    Messages::warning(this, QStringLiteral("Внимание! Прочитайте обязательно"),
                      QStringLiteral("Изменяя статус отправки заказа?\nВы принимаете на себя ответственность в том,\n"
                                     "что при повторной отправке заказа он может быть продублирован! \n"
                                     "Пожалуйста согласуйте это действие с Вашим менеджером "));
    applySentState();
}

void doc_zakaz::on_toolButton_clicked()
{
    if (m_readOnly)
        return;
    // The order is saved before sorting; if saving fails, the lines are not sorted.
    if (!save())
        return;
    linesModel->sortBySortText();
}
