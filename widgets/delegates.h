#pragma once
#include <QItemDelegate>
#include <QList>
#include <QStyledItemDelegate>

// Cell formats of the client's lists: amounts with two decimals, right-aligned numbers,
// dates as dd.MM.yyyy with a calendar editor, status pictures and read-only cells.

// Amounts with two decimals (default locale), right-aligned; only on the positions the class
// formats: on any other position the cell stays blank.
class AmountDelegate : public QItemDelegate
{
public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Decimals shown (2 unless set): the order lines show quantities with one.
    void setDecimals(int decimals) { m_decimals = decimals; }

protected:
    AmountDelegate(QList<int> positions, QObject *parent) : QItemDelegate(parent), m_positions(std::move(positions)) {}

private:
    QList<int> m_positions;
    int m_decimals = 2;
};

// Order lines: quantity, price, amount.
class DDoubleDelegate : public AmountDelegate
{
public:
    explicit DDoubleDelegate(QObject *parent = nullptr) : AmountDelegate({4, 5, 6}, parent) {}
};

// Orders list: the order sum.
class MDoubleDelegate : public AmountDelegate
{
public:
    explicit MDoubleDelegate(QObject *parent = nullptr) : AmountDelegate({2, 8}, parent) {}
};

// Product list of the catalogue picker: price and stock.
class TDoubleDelegate : public AmountDelegate
{
public:
    explicit TDoubleDelegate(QObject *parent = nullptr) : AmountDelegate({3, 4}, parent) {}
};

// Cells that open no editor and show no focus frame.
class NotEditableDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit NotEditableDelegate(QObject *parent = nullptr) : QItemDelegate(parent) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void drawFocus(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect) const override;
};

// Read-only money cells: grouped thousands, two decimals (default locale), right-aligned
// ("18 521,76"); no editor, no focus frame.
class MoneyDelegate : public NotEditableDelegate
{
    Q_OBJECT
public:
    explicit MoneyDelegate(QObject *parent = nullptr) : NotEditableDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QString text(double amount);
};

// Draws the cell with the given alignment.
class aligndelegate : public QStyledItemDelegate
{
public:
    explicit aligndelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// Dates shown as dd.MM.yyyy, centred, edited with a calendar.
class JMDateDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit JMDateDelegate(QObject *parent = nullptr) : QItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The order status as a picture.
class icondelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit icondelegate(QObject *parent = nullptr) : QItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QString pictureFor(int status);
};
