#include "order/orderlinesmodel.h"

#include "data/sqlerror.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <numeric>
#include <cmath>

OrderLinesModel::OrderLinesModel(QObject *parent) : QAbstractTableModel(parent)
{
}

qint64 OrderLinesModel::thousandths(const QVariant &amount)
{
    const double v = amount.toDouble();
    // NaN, infinities and amounts no order can hold count as nothing.
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return 0;
    return std::llround(v * 1000);
}

bool OrderLinesModel::load(const QSqlDatabase &db, int orderId, QString *why)
{
    beginResetModel();
    m_rows.clear();
    m_removed.clear();
    m_dirtyRows = 0;
    m_total = 0;
    m_codesStale = true;

    const QSqlRecord table = db.record(QStringLiteral("orders_t"));
    bool ok = table.count() > Sort;
    if (!ok) {
        if (why)
            *why = QStringLiteral("в базе заказов нет таблицы строк заказа");
    } else {
        m_fields.clear();
        for (int i = 0; i < table.count(); ++i)
            m_fields << table.fieldName(i);
        m_headers.resize(m_fields.size());
    }
    if (ok && orderId != -1) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        ok = SqlError::prepare(q, QStringLiteral("SELECT * FROM orders_t WHERE parentid = ?"), why);
        if (ok) {
            q.addBindValue(orderId);
            ok = SqlError::exec(q, why);
        }
        const int columns = m_fields.size();
        while (ok && q.next()) {
            Line line;
            line.values.resize(columns);
            for (int i = 0; i < columns; ++i)
                line.values[i] = q.value(i);
            m_total += thousandths(line.values.at(Amount));
            m_rows.append(std::move(line));
        }
    }
    endResetModel();
    emit totalsChanged();
    emit dirtyChanged(false);
    return ok;
}

int OrderLinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int OrderLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_fields.size();
}

QVariant OrderLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return m_rows.at(index.row()).values.value(index.column());
}

void OrderLinesModel::setState(Line &line, State state)
{
    if ((line.state == State::Stored) != (state == State::Stored))
        m_dirtyRows += state == State::Stored ? -1 : 1;
    line.state = state;
}

void OrderLinesModel::noteDirty(bool wasDirty)
{
    if (wasDirty != isDirty())
        emit dirtyChanged(isDirty());
}

bool OrderLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_fields.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    Line &line = m_rows[index.row()];
    QVariant &cell = line.values[index.column()];
    if (cell == value && cell.isNull() == value.isNull())
        return true;
    const bool wasDirty = isDirty();
    if (index.column() == Amount)
        m_total += thousandths(value) - thousandths(cell);
    if (index.column() == Code)
        m_codesStale = true;
    cell = value;
    if (line.state == State::Stored)
        setState(line, State::Changed);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    if (index.column() == Amount)
        emit totalsChanged();
    noteDirty(wasDirty);
    return true;
}

Qt::ItemFlags OrderLinesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant OrderLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant(); // the line number
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const QVariant set = m_headers.value(section);
    return set.isValid() ? set : QVariant(m_fields.value(section));
}

bool OrderLinesModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headers[section] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool OrderLinesModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    const bool wasDirty = isDirty();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int r = row; r < row + count; ++r) {
        Line &line = m_rows[r];
        if (line.state != State::New)
            m_removed << line.values.at(Id).toLongLong();
        setState(line, State::Stored);
        m_total -= thousandths(line.values.at(Amount));
    }
    m_rows.remove(row, count);
    m_codesStale = true;
    endRemoveRows();
    emit totalsChanged();
    noteDirty(wasDirty);
    return true;
}

int OrderLinesModel::appendRows(const QVector<QVector<QVariant>> &rows)
{
    const int first = m_rows.size();
    if (rows.isEmpty())
        return first;
    const bool wasDirty = isDirty();
    beginInsertRows(QModelIndex(), first, first + rows.size() - 1);
    m_rows.reserve(first + rows.size());
    for (const QVector<QVariant> &values : rows) {
        Line line;
        line.values = values;
        line.values.resize(m_fields.size());
        line.state = State::New;
        ++m_dirtyRows;
        m_total += thousandths(line.values.at(Amount));
        if (!m_codesStale) {
            const QString code = line.values.at(Code).toString();
            if (!m_codes.contains(code))
                m_codes.insert(code, m_rows.size());
        }
        m_rows.append(std::move(line));
    }
    endInsertRows();
    emit totalsChanged();
    noteDirty(wasDirty);
    return first;
}

int OrderLinesModel::rowOfCode(const QString &code) const
{
    if (m_codesStale) {
        m_codes.clear();
        m_codes.reserve(m_rows.size());
        for (int r = m_rows.size() - 1; r >= 0; --r) // the first row wins
            m_codes.insert(m_rows.at(r).values.at(Code).toString(), r);
        m_codesStale = false;
    }
    return m_codes.value(code, -1);
}

void OrderLinesModel::sortBySortText()
{
    struct Key
    {
        int kind; // SQLite's order of storage classes: NULL, numbers, texts, blobs
        double number;
        QByteArray bytes;
    };
    QVector<Key> keys;
    keys.reserve(m_rows.size());
    for (const Line &line : qAsConst(m_rows)) {
        const QVariant &v = line.values.at(Sort);
        if (v.isNull())
            keys.append({0, 0, {}});
        else if (v.type() == QVariant::Int || v.type() == QVariant::LongLong || v.type() == QVariant::Double
                 || v.type() == QVariant::UInt || v.type() == QVariant::ULongLong)
            keys.append({1, v.toDouble(), {}});
        else if (v.type() == QVariant::ByteArray)
            keys.append({3, 0, v.toByteArray()});
        else
            keys.append({2, 0, v.toString().toUtf8()});
    }
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        const Key &x = keys.at(a), &y = keys.at(b);
        if (x.kind != y.kind)
            return x.kind < y.kind;
        if (x.kind == 1)
            return x.number < y.number;
        return x.bytes < y.bytes;
    });
    beginResetModel();
    QVector<Line> sorted;
    sorted.reserve(m_rows.size());
    for (int r : qAsConst(order))
        sorted.append(std::move(m_rows[r]));
    m_rows = std::move(sorted);
    m_codesStale = true;
    endResetModel();
}

OrderStore::LineChanges OrderLinesModel::changes(QVector<int> *rows) const
{
    OrderStore::LineChanges out;
    out.removed = m_removed;
    if (m_dirtyRows == 0)
        return out;
    QSqlRecord record;
    for (const QString &name : m_fields)
        record.append(QSqlField(name));
    for (int r = 0; r < m_rows.size(); ++r) {
        const Line &line = m_rows.at(r);
        if (line.state == State::Stored)
            continue;
        for (int i = 0; i < m_fields.size(); ++i)
            record.setValue(i, line.values.at(i));
        out.written << record;
        if (rows)
            rows->append(r);
    }
    return out;
}

void OrderLinesModel::markSaved(const QVector<int> &rows, const QList<qint64> &storedIds, int parentId)
{
    const bool wasDirty = isDirty();
    for (int i = 0; i < rows.size() && i < storedIds.size(); ++i) {
        Line &line = m_rows[rows.at(i)];
        if (line.values.at(Id).toLongLong() != storedIds.at(i) || line.values.at(Id).isNull())
            line.values[Id] = storedIds.at(i);
    }
    for (Line &line : m_rows) {
        if (line.values.at(Parent).toInt() != parentId || line.values.at(Parent).isNull())
            line.values[Parent] = parentId;
        line.state = State::Stored;
    }
    m_dirtyRows = 0;
    m_removed.clear();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, Id), index(m_rows.size() - 1, Parent), {Qt::DisplayRole, Qt::EditRole});
    noteDirty(wasDirty);
}
