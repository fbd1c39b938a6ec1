#pragma once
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
    // insertion. Returns the first new row.
    int appendRows(const QVector<QVector<QVariant>> &rows);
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

    // Number of lines and their total amount (summed exactly in thousandths of a ruble).
    int lineCount() const { return m_rows.size(); }
    qint64 totalThousandths() const { return m_total; }

    static qint64 thousandths(const QVariant &amount);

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
    void noteDirty(bool wasDirty);

    QStringList m_fields;
    QVector<QVariant> m_headers;
    QVector<Line> m_rows;
    QList<qint64> m_removed;
    int m_dirtyRows = 0;
    qint64 m_total = 0;
    mutable QHash<QString, int> m_codes; // code -> first row; rebuilt when stale
    mutable bool m_codesStale = true;
};
