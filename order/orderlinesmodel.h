#pragma once
#include "order/lineimport.h"
#include "order/orderline.h"
#include "order/orderstore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

// The lines of one order, read once from orders_t and kept in memory: the columns are those of
// the table, by position (0 id, 1 parentid, 2 code, 3 name, 4 quantity, 5 price, 6 amount,
// 7 sort text, then isnew and any further column). The model remembers which lines were added,
// edited or removed since they were read or last written, so that a write stores only those,
// and keeps the number of lines and their total as they change, without rescanning the rows.
//
// The order's rules live here: a line's amount follows its quantity and price by the money rule
// (order/money.h), whatever the stored amount says, and picked products merge into the lines.
class OrderLinesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Id = 0, Parent = 1, Code = 2, Name = 3, Quantity = 4, Price = 5, Amount = 6, Sort = 7 };

    explicit OrderLinesModel(QObject *parent = nullptr);

    // Reads the lines of order `orderId` in the table's own order; orderId -1 reads none (the
    // columns only). False with a Russian reason when orders_t cannot be read.
    bool load(const QSqlDatabase &db, int orderId, QString *why = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    // Removed lines leave the model; a stored one is remembered for the next write.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    int fieldIndex(const QString &name) const { return m_fields.indexOf(name); }
    QString fieldName(int column) const { return m_fields.value(column); }

    // Appends lines given as full rows (one value per column; missing values are null) in one
    // insertion; each line's amount is set from its quantity and price. Returns the first new row.
    int appendRows(const QVector<QVector<QVariant>> &rows);
    // Merges picked products into the lines, in one pass whatever their number: a code already
    // in the order adds to that line's quantity (its price, name and sort text stay as they are),
    // a new code is appended (codes repeated among the products add up in one new line). New
    // lines are numbered *lastLineId + 1, + 2, … (*lastLineId follows), belong to order
    // `parentId` and are marked isnew = 1 when the table has that column.
    void mergeProducts(const QList<LineImport::PickedProduct> &products, int parentId, int *lastLineId);
    // Sets the line's amount from its quantity and price; nothing happens when it already agrees.
    void updateAmount(int row);
    // The first row whose code is `code` (exactly, case-sensitively); -1 when there is none.
    int rowOfCode(const QString &code) const;

    // Sorts the lines ascending by sort text, as SQLite's ORDER BY on the column would
    // (NULL first, numbers before texts, texts by their bytes); equal texts keep their order.
    void sortBySortText();

    // Changed since read or last written.
    bool isDirty() const { return m_dirtyRows > 0 || !m_removed.isEmpty(); }
    // What a write must store; *rows receives the model row of each written line.
    OrderStore::LineChanges changes(QVector<int> *rows) const;
    // After a successful write of changes(rows): the lines are stored under `parentId`, the
    // written ones with the ids the store gave them.
    void markSaved(const QVector<int> &rows, const QList<qint64> &storedIds, int parentId);

    // Number of lines and their total: the sum of the lines' amounts in kopecks.
    int lineCount() const { return m_rows.size(); }
    qint64 totalKopecks() const;
    qint64 lineKopecks(int row) const;
    // The lines as they stand, in the model's order.
    OrderLines orderLines() const;

    // Whether the lines may be changed; a model that is read-only refuses every edit, addition
    // and removal (a sent order).
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

signals:
    void totalsChanged();
    void dirtyChanged(bool dirty);

private:
    enum class State : quint8 { Stored, Changed, New };
    struct Line
    {
        QVector<QVariant> values;
        State state = State::Stored;
    };
    void setState(Line &line, State state);
    static qint64 kopecksOf(const Line &line);
    void noteDirty(bool wasDirty);

    QStringList m_fields;
    QVector<QVariant> m_headers;
    QVector<Line> m_rows;
    QList<qint64> m_removed;
    int m_dirtyRows = 0;
    __int128 m_total = 0; // kopecks
    bool m_readOnly = false;
    mutable QHash<QString, int> m_codes; // code -> first row; rebuilt when stale
    mutable bool m_codesStale = true;
};
