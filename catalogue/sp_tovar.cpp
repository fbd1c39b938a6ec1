#include "catalogue/sp_tovar.h"
#include "data/logging.h"

#include "ui_sp_tovar.h"

#include "widgets/messages.h"
#include "catalogue/foldertreemodel.h"
#include "catalogue/picturestrip.h"
#include "catalogue/productlistmodel.h"
#include "catalogue/productpictures.h"
#include "catalogue/productsearch.h"
#include "data/databaseholder.h"
#include "widgets/delegates.h"
#include "widgets/wrappedrows.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QScrollBar>
#include <QTimer>
#include <QtNumeric>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sorts price and stock as numbers whatever type SQLite stored them with (NULL first, as
// SQLite orders them), and everything else as the query model gives it. With the list
// statement ordered by the same column, rows fetched later fall in at the end.
class ProductSortModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        if (left.column() == CatalogueQuery::Price || left.column() == CatalogueQuery::Avail) {
            const QVariant l = left.data();
            const QVariant r = right.data();
            if (l.isNull() || r.isNull())
                return l.isNull() && !r.isNull();
            return l.toDouble() < r.toDouble();
        }
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

} // namespace

sp_tovar::sp_tovar(QWidget *parent) : QDialog(parent), ui(new Ui::sp_tovar)
{
    ui->setupUi(this);
    ui->notice_label->hide();
    // Thumbnails large enough to recognise a part; the strip takes no room while it shows none.
    const QVector<QToolButton *> buttons{ui->imgButton0, ui->imgButton1, ui->imgButton2, ui->imgButton3,
                                         ui->imgButton4};
    for (QToolButton *b : buttons) {
        b->setMinimumSize(150, 150);
        b->setIconSize(QSize(140, 140));
    }
    auto *stripLayout = new QVBoxLayout(ui->widget);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(ui->layoutWidget);
    ui->widget->setMinimumSize(100, 156);
    m_pictures = new PictureStrip(this, buttons);
    m_pictures->setStrip(ui->widget);
    DatabaseHolder &holder = DatabaseHolder::instance();
    m_catalogDb = holder.catalogDb();
    m_userDb = holder.userDb();
    setupList();
    if (holder.isCatalogReady()) {
        updateModels();
    } else {
        // The catalogue has just arrived and is being prepared on a worker connection: the
        // picker opens at once and fills itself when that is done.
        m_waitingForCatalogue = true;
        showNotice(QStringLiteral("Каталог подготавливается к работе, подождите…"));
        ui->lineEdit->setEnabled(false);
        ui->treeView->setEnabled(false);
        setCursor(Qt::BusyCursor);
        connect(holder.readiness(), &CatalogueReadiness::ready, this, &sp_tovar::catalogueReady);
    }
    m_pictures->hideAll();

    // By keyboard: the search field first, Tab on to the tree and the list.
    QWidget::setTabOrder(ui->lineEdit, ui->treeView);
    QWidget::setTabOrder(ui->treeView, ui->tableView);
    ui->tableView->setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    ui->treeView->installEventFilter(this);
    ui->tableView->installEventFilter(this);
    ui->lineEdit->setFocus();
}

sp_tovar::~sp_tovar()
{
    // A picture transfer may still wait further down the stack: end it; its sequence sees
    // that the strip is gone and stops.
    m_pictures->abandon();
    delete m_search; // stops its statement and its thread
    delete m_rows;
    // The list and its models go after this destructor; their last signals must not reach it.
    ui->tableView->removeEventFilter(this);
    ui->treeView->removeEventFilter(this);
    ui->tableView->verticalScrollBar()->disconnect(this);
    ui->tableView->horizontalHeader()->disconnect(this);
    m_sort->disconnect(this);
    delete ui;
    ui = nullptr;
}

bool sp_tovar::isBusy() const
{
    return m_waitingForCatalogue || (m_searchDelay && m_searchDelay->isActive()) || m_model->isWaiting();
}

void sp_tovar::catalogueReady()
{
    DatabaseHolder &holder = DatabaseHolder::instance();
    if (!m_waitingForCatalogue || !holder.isCatalogReady())
        return;
    disconnect(holder.readiness(), &CatalogueReadiness::ready, this, &sp_tovar::catalogueReady);
    m_waitingForCatalogue = false;
    m_catalogDb = holder.catalogDb();
    ui->lineEdit->setEnabled(true);
    ui->treeView->setEnabled(true);
    unsetCursor();
    ui->notice_label->hide();
    updateModels();
    ui->lineEdit->setFocus();
}

void sp_tovar::showNotice(const QString &text)
{
    ui->notice_label->setText(text);
    ui->notice_label->show();
}

void sp_tovar::setupList()
{
    m_model = new ProductListModel(ui->tableView);
    m_sort = new ProductSortModel(this);
    m_sort->setDynamicSortFilter(true);
    // The whole values, not the shortened text a cell shows: the order is the statement's.
    m_sort->setSortRole(Qt::EditRole);
    m_sort->setSourceModel(m_model);
    // Long names wrap and their rows grow to them. Only the rows on screen are measured, each
    // once; rows scrolled into view are measured then. A change of the name column's width or of
    // the rows' order measures the screen again. The cost per change is one screen of rows,
    // however many rows the list has fetched.
    ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_rows = new WrappedRows(ui->tableView, m_sort, {CatalogueQuery::Descr}, WrappedRows::Scope::OnScreen);
    // A name of many lines shows its first few; the whole is in its tooltip.
    m_rows->setTallest(ui->tableView->fontMetrics().lineSpacing() * 4 + 8);
    ui->tableView->setSortingEnabled(true);
    m_delegate = new TDoubleDelegate(this);
    ui->tableView->setItemDelegateForColumn(CatalogueQuery::Price, m_delegate);
    ui->tableView->setItemDelegateForColumn(CatalogueQuery::Avail, m_delegate);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->setWordWrap(true);
    ui->tableView->setTextElideMode(Qt::ElideNone);
    ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableView->sortByColumn(CatalogueQuery::SearchD, Qt::AscendingOrder);
    connect(ui->tableView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &sp_tovar::sortChanged);

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(15);
    connect(m_searchDelay, &QTimer::timeout, this, &sp_tovar::startSearch);

    m_tree = new FolderTreeModel(this);
    ui->treeView->setModel(m_tree);
    connect(ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_treeByKeys && current.isValid())
                    showFolder(current, false);
            });
    ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_searchNote = new QLabel(this);
    m_searchNote->setObjectName(QStringLiteral("searchNote"));
    m_searchNote->setWordWrap(true);
    m_searchNote->setTextFormat(Qt::PlainText);
    m_searchNote->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->tableView), m_searchNote);
}

bool sp_tovar::eventFilter(QObject *watched, QEvent *event)
{
    if (ui && watched == ui->treeView) {
        if (event->type() == QEvent::FocusOut)
            m_treeByKeys = false; // the mark the tree sets on getting the focus shows nothing
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter on a folder: its products, and on to them.
                if (ui->treeView->currentIndex().isValid())
                    showFolder(ui->treeView->currentIndex(), true);
                return true;
            }
            // Moving through the tree shows the folder's products, as a click does. The move may
            // come after the key (opening a folder reads its level first): the tree's current
            // row is followed from the first key on.
            m_treeByKeys = true;
        }
    }
    if (ui && watched == ui->tableView) {
        // Moving through the list shows the product's pictures, as a click does; so does coming
        // to the list by keyboard, which marks its first row.
        const bool byKeyboard = event->type() == QEvent::FocusIn
                                && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason
                                && !ui->tableView->currentIndex().isValid();
        if (byKeyboard || (event->type() == QEvent::KeyPress && isMoveKey(static_cast<QKeyEvent *>(event)->key()))) {
            if (moveByKey(ui->tableView, event)) {
                const QModelIndex current = ui->tableView->currentIndex();
                ui->tableView->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect
                                                                     | QItemSelectionModel::Rows);
                on_tableView_clicked(current);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool sp_tovar::isMoveKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool sp_tovar::moveByKey(QAbstractItemView *view, QEvent *event)
{
    const QModelIndex before = view->currentIndex();
    // The view's own handling, here, so that its move is known before the event returns.
    static_cast<QObject *>(view)->event(event);
    const QModelIndex after = view->currentIndex();
    return after.isValid() && (after.row() != before.row() || after.parent() != before.parent());
}

void sp_tovar::updateModels()
{
    m_listKind = ListKind::Opening;
    m_listArg.clear();
    m_sortColumn = CatalogueQuery::SearchD;
    m_sortOrder = Qt::AscendingOrder;
    if (!m_catalogDb.isValid() || !m_catalogDb.isOpen()) {
        noCatalogue(QStringLiteral("no catalogue connection"));
        return;
    }
    runList();
    // The search's own connection opens meanwhile, on its thread.
    prepareSearch();

    const CatalogueQuery::FolderLevel folders = m_tree->load(m_catalogDb, QStringLiteral("0"));
    if (!folders.ok) {
        noCatalogue(folders.error.text() + QStringLiteral("\n SQL: ") + folders.statement);
        return;
    }
    ui->treeView->hideColumn(1);
}

void sp_tovar::noCatalogue(const QString &why)
{
    // The driver's own text means nothing to the partner: it goes to the log.
    qCDebug(lcCatalogue) << "catalogue cannot be read:" << why;
    Messages::warning(this, QStringLiteral("Каталог недоступен"),
                      QStringLiteral("Каталога товаров пока нет.\n"
                                     "Он загружается при запуске программы или кнопкой «Обновить базу данных» "
                                     "в главном окне, когда работает подключение к интернету."));
}

void sp_tovar::runList()
{
    if (m_listKind == ListKind::Search) {
        startSearch();
        return;
    }
    stopSearch();
    // The statement orders by the view's sort column, so that rows fetched later (the list
    // fetches as the view scrolls) fall in after those already shown.
    const QString order = CatalogueQuery::orderBy(m_sortColumn, m_sortOrder);
    const QSqlQuery q = m_listKind == ListKind::Folder
                            ? CatalogueQuery::runList(m_catalogDb, CatalogueQuery::folderStatement(order),
                                                      QStringLiteral(":parent"), m_listArg)
                            : CatalogueQuery::runList(m_catalogDb, CatalogueQuery::openingStatement(order));
    if (!q.isActive())
        qCDebug(lcCatalogue) << "product list statement failed:" << q.lastError().text();
    m_model->setQuery(q);
    showSearchNote(QString());
    listChanged();
}

void sp_tovar::showSearchNote(const QString &note)
{
    m_searchNote->setText(note);
    m_searchNote->setVisible(!note.isEmpty());
}

void sp_tovar::listChanged()
{
    if (!m_headersSet && m_model->columnCount() >= CatalogueQuery::ColumnCount) {
        const QString headers[] = {QStringLiteral("Код"), QStringLiteral("Родитель"), QStringLiteral("Наименование"),
                                   QStringLiteral("Цена"), QStringLiteral("Остаток")};
        for (int c = 0; c < 5; ++c)
            m_model->setHeaderData(c, Qt::Horizontal, headers[c], Qt::EditRole);
        m_headersSet = true;
    }
    applyColumnLayout();
}

void sp_tovar::startSearch()
{
    m_searchDelay->stop();
    if (m_waitingForCatalogue)
        return;
    if (!m_catalogDb.isOpen()) {
        m_model->setQuery(QSqlQuery()); // no catalogue: no rows, nothing to report again
        return;
    }
    prepareSearch();
    m_searchGeneration = m_search->start(m_listArg, CatalogueQuery::orderBy(m_sortColumn, m_sortOrder));
    m_model->expectRows([this] {
        if (m_search)
            m_search->fetchMore();
    });
}

void sp_tovar::prepareSearch()
{
    if (m_search)
        return;
    m_search = new ProductSearch(m_catalogDb.databaseName());
    connect(m_search, &ProductSearch::rowsArrived, this, &sp_tovar::searchRows);
    m_search->prepare();
}

void sp_tovar::stopSearch()
{
    m_searchDelay->stop();
    m_searchGeneration = -1;
    if (m_search)
        m_search->stop();
}

void sp_tovar::searchRows(int generation, const QVector<QVariantList> &rows, bool atEnd, bool failed,
                          const QString &note)
{
    if (generation != m_searchGeneration || m_listKind != ListKind::Search)
        return;
    const bool first = m_model->isWaiting();
    if (first && m_searchDelay->isActive()) {
        // The text changed while this search ran: its rows are for an older text. The waiting
        // burst starts now instead of after its pause.
        startSearch();
        return;
    }
    m_model->deliver(rows, atEnd, failed);
    if (first) {
        showSearchNote(note);
        listChanged();
    }
}

void sp_tovar::applyColumnLayout()
{
    // After a failed statement the list has no columns; the next good one brings them back
    // without their sizing and hidden state, so both are set after every statement.
    QHeaderView *header = ui->tableView->horizontalHeader();
    if (!ui->tableView->model() || header->count() < CatalogueQuery::ColumnCount)
        return;
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(CatalogueQuery::ParentId, QHeaderView::Stretch);
    header->setSectionResizeMode(CatalogueQuery::Descr, QHeaderView::Stretch);
    header->setSectionResizeMode(CatalogueQuery::Price, QHeaderView::Fixed);
    header->setSectionResizeMode(CatalogueQuery::Avail, QHeaderView::Fixed);
    header->setSectionResizeMode(CatalogueQuery::SearchD, QHeaderView::Fixed);
    ui->tableView->hideColumn(CatalogueQuery::Id);
    ui->tableView->hideColumn(CatalogueQuery::ParentId);
    ui->tableView->hideColumn(CatalogueQuery::SearchD);
}

void sp_tovar::sortChanged(int column, Qt::SortOrder order)
{
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    // The sort layer has ordered what was fetched. When rows are still to come, they must
    // come in the new order too, so the statement runs again with it.
    if (m_listKind == ListKind::Search) {
        if (m_model->canFetchMore() || m_model->isWaiting())
            startSearch();
    } else if (m_model->canFetchMore()) {
        runList();
    }
}

void sp_tovar::on_treeView_clicked(const QModelIndex &index)
{
    showFolder(index, true);
}

void sp_tovar::showFolder(const QModelIndex &index, bool toList)
{
    {
        // The folder's list replaces whatever the emptied field would list.
        const QSignalBlocker blocker(ui->lineEdit);
        ui->lineEdit->clear();
    }
    if (!index.isValid())
        return;
    stopSearch();
    m_listKind = ListKind::Folder;
    m_listArg = m_tree->folderId(index);
    runList();
    if (!toList)
        return;
    ui->tableView->selectRow(0);
    ui->tableView->setFocus();
}

void sp_tovar::on_lineEdit_textChanged(const QString &)
{
    // The search runs on the worker connection; the list keeps its rows until the new ones
    // arrive. When no search is under way the key starts one at once; while one is (or a burst
    // is already waiting), the keys of the burst start one search after it, superseding the
    // running one, so a fast typist does not restart a statement at every key.
    m_listKind = ListKind::Search;
    m_listArg = ui->lineEdit->text();
    // The results come from the whole catalogue: no folder is shown as chosen.
    ui->treeView->selectionModel()->clearSelection();
    ui->treeView->setCurrentIndex(QModelIndex());
    if (m_searchDelay->isActive() || m_model->isWaiting())
        m_searchDelay->start();
    else
        startSearch();
}

void sp_tovar::on_lineEdit_returnPressed()
{}

void sp_tovar::on_tableView_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = m_sort->mapToSource(index).row();
    const QString id = m_model->value(row, CatalogueQuery::Id).toString();
    const QString descr = m_model->value(row, CatalogueQuery::Descr).toString();
    // Rows come through CatalogueQuery::readRow, which reads a price that is no finite number as 0.
    const double price = m_model->value(row, CatalogueQuery::Price).toDouble();
    const QString searchd = m_model->value(row, CatalogueQuery::SearchD).toString();

    // The prompt names the product; it is wide enough for its whole title.
    const QString shownName = CatalogueQuery::shownText(descr, 120);
    QInputDialog prompt(this);
    prompt.setInputMode(QInputDialog::DoubleInput);
    prompt.setWindowTitle(QStringLiteral("Количество"));
    prompt.setLabelText(QStringLiteral("Введите количество товара «%1»").arg(shownName));
    prompt.setDoubleRange(0, 1000);
    prompt.setDoubleDecimals(1);
    prompt.setDoubleValue(1);
    prompt.setMinimumWidth(qMax(360, prompt.fontMetrics().horizontalAdvance(prompt.windowTitle()) + 200));
    if (prompt.exec() != QDialog::Accepted)
        return;
    const double value = prompt.doubleValue();
    emit sendData(id, descr, value, price, searchd);
    Messages::notice(QStringLiteral("Товар ") + shownName + QStringLiteral(" был добавлен в заказ"), 3000);
}

void sp_tovar::on_toolButton_clicked()
{
    m_pictures->abandon();
    deleteLater();
}

void sp_tovar::keyPressEvent(QKeyEvent *event)
{
    const bool inList = ui->tableView->hasFocus();
    switch (event->key()) {
    case Qt::Key_Escape:
        on_toolButton_clicked();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (inList) {
            const QModelIndex current = ui->tableView->currentIndex();
            if (current.isValid())
                on_tableView_doubleClicked(current);
            return;
        }
        break;
    case Qt::Key_F3:
        if (inList) {
            qCDebug(lcCatalogue) << "Press F3";
            return;
        }
        break;
    case Qt::Key_F7:
        if (inList) {
            qCDebug(lcCatalogue) << "Press F7";
            return;
        }
        break;
    default:
        break;
    }
    // The plain widget handler: no default button, no reject path.
    QWidget::keyPressEvent(event);
}

// ---- pictures ----

bool sp_tovar::downloadImage(QString url, QString aPathInClient)
{
    return m_pictures->download(QUrl::fromUserInput(url), aPathInClient);
}

void sp_tovar::on_tableView_clicked(const QModelIndex &index)
{
    if (!index.isValid()) {
        m_pictures->abandon();
        m_pictures->hideAll();
        ProductPictures::clearCache();
        return;
    }
    const int row = m_sort->mapToSource(index).row();
    const QString id = m_model->value(row, CatalogueQuery::Id).toString();
    qCDebug(lcCatalogue).noquote() << id << m_model->value(row, CatalogueQuery::Descr).toString()
                                   << m_model->value(row, CatalogueQuery::Price).toDouble()
                                   << m_model->value(row, CatalogueQuery::SearchD).toString();
    m_pictures->showProduct(id);
}

void sp_tovar::ImgButton_clicked(QString id)
{
    m_pictures->openPreview(id);
}

void sp_tovar::pictureButtonClicked()
{
    if (auto *button = qobject_cast<QToolButton *>(sender()))
        ImgButton_clicked(button->text());
}

void sp_tovar::on_imgButton0_clicked()
{
    pictureButtonClicked();
}
void sp_tovar::on_imgButton1_clicked()
{
    pictureButtonClicked();
}
void sp_tovar::on_imgButton2_clicked()
{
    pictureButtonClicked();
}
void sp_tovar::on_imgButton3_clicked()
{
    pictureButtonClicked();
}
void sp_tovar::on_imgButton4_clicked()
{
    pictureButtonClicked();
}
