/*
 * Holds a flat table of product rows for Qt views and grows it block by block as the view scrolls
 * and calls fetchMore. Rows come from one of two sources. setQuery hands over a QSqlQuery that
 * readBlock reads here, blockSize rows at a time. expectRows instead installs a `more` callback,
 * and the rows arrive later through deliver. m_waitingFirst keeps the old rows on screen until the
 * first delivered block resets the model, and m_requested keeps at most one callback request open
 * until deliver answers it. Header texts live in m_headers apart from the rows.
 */
#include "catalogue/productlistmodel.h"

#include "catalogue/cataloguequery.h"

int ProductListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; a child index gets none, so views treat the model as a
    // plain table.
    return parent.isValid() ? 0 : m_rows.size();
}

int ProductListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ProductListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QVariant v = value(index.row(), index.column());
    switch (role) {
    case Qt::EditRole:
        return v;
    case Qt::DisplayRole:
        // A cell shows a sane length of a long text (measuring and painting a whole page of text
        // would hold the window); the whole text is its tooltip.
        if (v.type() == QVariant::String && v.toString().size() > CatalogueQuery::shownLimit)
            return CatalogueQuery::shownText(v.toString());
        return v;
    case Qt::ToolTipRole:
        if (v.type() == QVariant::String && v.toString().size() > CatalogueQuery::shownLimit)
            return CatalogueQuery::tooltipText(v.toString());
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const auto it = m_headers.constFind(section);
        if (it != m_headers.constEnd())
            return *it;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ProductListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headers.insert(section, value);
    // Headers for sections beyond the current columns are stored without a signal, ready for a
    // later statement that has those columns.
    if (section < m_columns)
        emit headerDataChanged(orientation, section, section);
    return true;
}

bool ProductListModel::canFetchMore(const QModelIndex &parent) const
{
    // While the first delivered block is awaited, the view is told there is nothing to fetch.
    return !parent.isValid() && !m_atEnd && !m_waitingFirst;
}

void ProductListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    if (m_more) {
        // A view may call fetchMore repeatedly before deliver answers; only the first call reaches
        // the callback.
        if (!m_requested) {
            m_requested = true;
            m_more();
        }
        return;
    }
    readBlock();
}

void ProductListModel::readBlock()
{
    QVector<QVariantList> block;
    while (block.size() < blockSize && m_query.next())
        block << CatalogueQuery::readRow(m_query);
    // A short block means the query ran out. For example, with 300 rows the first read gets 256
    // and the second gets 44, so the list ends and the query is released.
    if (block.size() < blockSize) {
        m_atEnd = true;
        m_query = QSqlQuery();
    }
    // An empty block would give beginInsertRows a last row before its first.
    if (block.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + block.size() - 1);
    m_rows += block;
    endInsertRows();
}

void ProductListModel::setQuery(QSqlQuery query)
{
    beginResetModel();
    m_rows.clear();
    m_more = nullptr;
    m_waitingFirst = false;
    m_requested = false;
    m_query = query;
    // An inactive (failed) query leaves no columns and marks the list as ended.
    m_columns = m_query.isActive() ? CatalogueQuery::ColumnCount : 0;
    m_atEnd = !m_query.isActive();
    endResetModel();
    // The first block is read after the reset, so the view gets rows at once.
    if (!m_atEnd)
        readBlock();
}

void ProductListModel::expectRows(std::function<void()> more)
{
    // No reset here: the old rows stay until deliver brings the first block.
    m_query = QSqlQuery();
    m_more = std::move(more);
    m_waitingFirst = true;
    m_requested = false;
}

void ProductListModel::deliver(const QVector<QVariantList> &rows, bool atEnd, bool failed)
{
    m_requested = false;
    if (m_waitingFirst) {
        beginResetModel();
        m_waitingFirst = false;
        // A failed search clears the rows and the columns, as setQuery does for a failed query.
        m_rows = failed ? QVector<QVariantList>() : rows;
        m_columns = failed ? 0 : CatalogueQuery::ColumnCount;
        m_atEnd = atEnd || failed;
        endResetModel();
        return;
    }
    m_atEnd = atEnd || failed;
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows += rows;
    endInsertRows();
}
