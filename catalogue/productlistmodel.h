#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <functional>

// The picker's product list: the rows of the last list statement, fetched in blocks as the view
// asks for them. Rows come either from a query that ran on this thread (read here, block by
// block) or from the search worker (delivered in blocks; more are asked for with `more`).
// Header texts outlive the statements. A failed statement leaves no rows and no columns.
class ProductListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int blockSize = 256;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // The rows of an executed query; the first block is read at once.
    void setQuery(QSqlQuery query);
    // The rows will come through deliver(); until the first block arrives the old rows stay.
    void expectRows(std::function<void()> more);
    // A block of the expected rows: the first block replaces the list, later ones extend it.
    void deliver(const QVector<QVariantList> &rows, bool atEnd, bool failed);
    bool isWaiting() const { return m_waitingFirst; }

    QVariant value(int row, int column) const { return m_rows.value(row).value(column); }

private:
    void readBlock();

    QVector<QVariantList> m_rows;
    int m_columns = 0;
    QHash<int, QVariant> m_headers;
    QSqlQuery m_query;            // the rows still to read on this thread, if active
    std::function<void()> m_more; // asks the worker for the next block
    bool m_atEnd = true;
    bool m_waitingFirst = false;
    bool m_requested = false;
};
