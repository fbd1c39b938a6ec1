/*
 * Holds an order's lines in memory as rows of column values, in the table's column order, each
 * tagged Stored, Changed or New. m_dirtyRows counts the rows that are not Stored and m_removed
 * holds the ids of stored rows taken out, so isDirty() needs no scan. The total is a 128-bit
 * running sum of the money rule's kopecks, adjusted by load, setData, removeRows and appendRows. A
 * write takes changes(rows), passes them to the store, then calls markSaved with the same rows and
 * the ids the store returned. rowOfCode uses a code-to-row cache that reorderings and code edits
 * mark stale.
 */
#include "order/orderlinesmodel.h"

#include "data/sqlerror.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <numeric>
#include <cmath>
#include <limits>

OrderLinesModel::OrderLinesModel(QObject *parent) : QAbstractTableModel(parent)
{}

// A null Quantity or Price reads as 0, so such a line counts 0 kopecks; the row must hold at least
// Price + 1 values, which load's column check provides.
qint64 OrderLinesModel::kopecksOf(const Line &line)
{
    return Money::lineKopecks(line.values.at(Quantity).toDouble(), line.values.at(Price).toDouble());
}

qint64 OrderLinesModel::lineKopecks(int row) const
{
    // An out-of-range row gives 0 rather than failing.
    return row >= 0 && row < m_rows.size() ? kopecksOf(m_rows.at(row)) : 0;
}

qint64 OrderLinesModel::totalKopecks() const
{
    // m_total can pass 64 bits: each line is capped at 1e15 kopecks, so about ten thousand capped
    // lines exceed qint64's 9.2e18; the result is held within ±max.
    const __int128 limit = std::numeric_limits<qint64>::max();
    return qint64(m_total > limit ? limit : m_total < -limit ? -limit : m_total);
}

OrderLines OrderLinesModel::orderLines() const
{
    OrderLines out;
    out.reserve(m_rows.size());
    for (const Line &line : m_rows)
        out.append({line.values.at(Code).toString(), line.values.at(Name).toString(),
                    line.values.at(Quantity).toDouble(), line.values.at(Price).toDouble()});
    return out;
}

void OrderLinesModel::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    // flags() depends on m_readOnly, so every cell is reported changed; an empty model emits
    // nothing.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, m_fields.size() - 1));
}

// Rows, removals, dirty count, total and code cache are cleared first, and every failing step
// comes before any row is read, so a failure leaves no lines; totalsChanged and
// dirtyChanged(false) are emitted either way.
bool OrderLinesModel::load(const QSqlDatabase &db, int orderId, QString *why)
{
    beginResetModel();
    m_rows.clear();
    m_removed.clear();
    m_dirtyRows = 0;
    m_total = 0;
    m_codesStale = true;

    // A missing table gives an empty record, whose count of 0 fails the check; more than Sort
    // columns makes every Column index valid.
    const QSqlRecord table = db.record(QStringLiteral("orders_t"));
    bool ok = table.count() > Sort;
    if (!ok) {
        if (why)
            *why = QStringLiteral("в базе заказов нет таблицы строк заказа");
    } else {
        m_fields.clear();
        for (int i = 0; i < table.count(); ++i)
            m_fields << table.fieldName(i);
        // Labels set earlier keep their positions; new positions are invalid and headerData falls
        // back to the field name.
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
            // The total follows the money rule, not the stored amount column.
            m_total += kopecksOf(line);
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
    const Line &line = m_rows.at(index.row());
    // The amount shown is the money rule's, also for a line stored with another figure.
    if (index.column() == Amount && index.column() < line.values.size())
        return double(kopecksOf(line)) / 100;
    return line.values.value(index.column());
}

void OrderLinesModel::setState(Line &line, State state)
{
    // m_dirtyRows changes only when a line crosses between Stored and not Stored; Changed to New
    // or back leaves it alone.
    if ((line.state == State::Stored) != (state == State::Stored))
        m_dirtyRows += state == State::Stored ? -1 : 1;
    line.state = state;
}

void OrderLinesModel::noteDirty(bool wasDirty)
{
    // Callers take isDirty() before changing anything, so dirtyChanged fires only on a real
    // transition.
    if (wasDirty != isDirty())
        emit dirtyChanged(isDirty());
}

bool OrderLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_readOnly || !index.isValid() || index.row() >= m_rows.size() || index.column() >= m_fields.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    Line &line = m_rows[index.row()];
    QVariant stored = value;
    // A quantity carries one decimal: the one the amount is computed with.
    if (index.column() == Quantity && !value.isNull())
        stored = double(Money::tenths(value.toDouble())) / 10;
    QVariant &cell = line.values[index.column()];
    // An unchanged value returns true without marking the line; null and a non-null zero count as
    // different, so writing 0 over an empty cell is an edit.
    if (cell == stored && cell.isNull() == stored.isNull())
        return true;
    const bool wasDirty = isDirty();
    // Taken before the cell changes, so after − before is this edit's effect on the total.
    const qint64 before = kopecksOf(line);
    // A new code can change which row is first for a code, so the cache is rebuilt on the next
    // lookup.
    if (index.column() == Code)
        m_codesStale = true;
    cell = stored;
    // New lines stay New, so they are still inserted rather than updated.
    if (line.state == State::Stored)
        setState(line, State::Changed);
    const bool priced = index.column() == Quantity || index.column() == Price;
    if (priced) {
        const qint64 after = kopecksOf(line);
        // The Amount cell is rewritten too, so a write stores the rule's figure.
        line.values[Amount] = double(after) / 100;
        // E.g. quantity 2 → 3 at price 10.00 moves the total by +1000 kopecks.
        m_total += after - before;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    if (priced) {
        const QModelIndex amount = this->index(index.row(), Amount);
        emit dataChanged(amount, amount, {Qt::DisplayRole, Qt::EditRole});
        emit totalsChanged();
    }
    noteDirty(wasDirty);
    return true;
}

// Marks the line Changed so the next write stores the rule's amount; the total is untouched, as it
// is computed from quantity and price, not from this cell.
void OrderLinesModel::updateAmount(int row)
{
    if (m_readOnly || row < 0 || row >= m_rows.size())
        return;
    Line &line = m_rows[row];
    const QVariant amount = double(kopecksOf(line)) / 100;
    if (line.values.at(Amount) == amount && !line.values.at(Amount).isNull())
        return;
    const bool wasDirty = isDirty();
    line.values[Amount] = amount;
    if (line.state == State::Stored)
        setState(line, State::Changed);
    const QModelIndex cell = index(row, Amount);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
    noteDirty(wasDirty);
}

Qt::ItemFlags OrderLinesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant OrderLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant(); // the line number
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // A header set by setHeaderData wins, else the field name; past the last column both are
    // empty.
    const QVariant set = m_headers.value(section);
    return set.isValid() ? set : QVariant(m_fields.value(section));
}

bool OrderLinesModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Only horizontal sections within the columns load set up are accepted.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headers[section] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool OrderLinesModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (m_readOnly || parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    const bool wasDirty = isDirty();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int r = row; r < row + count; ++r) {
        Line &line = m_rows[r];
        // New lines were never written, so only read or saved lines leave an id for the store to
        // delete.
        if (line.state != State::New)
            m_removed << line.values.at(Id).toLongLong();
        // Setting Stored first takes a Changed or New line out of m_dirtyRows before it
        // disappears.
        setState(line, State::Stored);
        m_total -= kopecksOf(line);
    }
    m_rows.remove(row, count);
    // Rows after the removed ones shift up, so cached row numbers are wrong.
    m_codesStale = true;
    endRemoveRows();
    emit totalsChanged();
    noteDirty(wasDirty);
    return true;
}

int OrderLinesModel::appendRows(const QVector<QVector<QVariant>> &rows)
{
    const int first = m_rows.size();
    // With nothing to add or a read-only model, returns the current row count, the row a new line
    // would take.
    if (rows.isEmpty() || m_readOnly)
        return first;
    const bool wasDirty = isDirty();
    beginInsertRows(QModelIndex(), first, first + rows.size() - 1);
    m_rows.reserve(first + rows.size());
    for (const QVector<QVariant> &values : rows) {
        Line line;
        line.values = values;
        // Pads short rows with nulls and cuts long ones to the table's column count.
        line.values.resize(m_fields.size());
        line.state = State::New;
        ++m_dirtyRows;
        const qint64 kopecks = kopecksOf(line);
        line.values[Amount] = double(kopecks) / 100;
        m_total += kopecks;
        // A fresh cache is extended in place; an existing code keeps its earlier row, and
        // m_rows.size() is the row this line is about to take.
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

void OrderLinesModel::mergeProducts(const QList<LineImport::PickedProduct> &products, int parentId, int *lastLineId)
{
    if (m_readOnly)
        return;
    // isnew is found by name; -1 when the table lacks it.
    const int isnew = fieldIndex(QStringLiteral("isnew"));
    QVector<QVector<QVariant>> fresh;
    QHash<QString, int> freshRow; // code -> index in fresh
    for (const LineImport::PickedProduct &p : products) {
        // Only lines present before this call are found, since new lines are appended only at the
        // end.
        const int row = rowOfCode(p.code);
        if (row >= 0) {
            // The amount follows at the line's own price.
            const QModelIndex quantity = index(row, Quantity);
            // setData rounds the sum to tenths and updates amount, total and dirty state: 2.0 plus
            // a pick of 0.25 gives 22.5 tenths, rounded to 23, stored as 2.3.
            setData(quantity, quantity.data().toDouble() + p.quantity);
            continue;
        }
        const auto it = freshRow.constFind(p.code);
        if (it != freshRow.constEnd()) {
            QVector<QVariant> &line = fresh[*it];
            // A repeated code adds to the pending line, rounded again to tenths.
            line[Quantity] = double(Money::tenths(line.at(Quantity).toDouble() + p.quantity)) / 10;
            continue;
        }
        QVector<QVariant> line(columnCount());
        // Ids are taken only for new lines; merged quantities use none.
        line[Id] = ++*lastLineId;
        line[Parent] = parentId;
        line[Code] = p.code;
        line[Name] = p.name;
        line[Quantity] = double(Money::tenths(p.quantity)) / 10;
        line[Price] = p.price;
        line[Sort] = p.searchd;
        if (isnew >= 0)
            line[isnew] = 1;
        freshRow.insert(p.code, fresh.size());
        fresh.append(line);
    }
    appendRows(fresh); // sets each new line's amount
}

int OrderLinesModel::rowOfCode(const QString &code) const
{
    // Rebuilt from the end backward so the earlier row overwrites the later: rows 2 and 5 with
    // code X leave X → 2.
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
    // Keys are computed once per row; any type not listed below, such as a string, is ordered as
    // text by its UTF-8 bytes.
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
    // Sorting indices with stable_sort keeps equal keys in their current order; numbers compare as
    // doubles, so integers and reals mix, and texts compare byte by byte.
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
    // Lines move without changing state, so the sort alone does not make the model dirty.
    for (int r : qAsConst(order))
        sorted.append(std::move(m_rows[r]));
    m_rows = std::move(sorted);
    // Every row may have moved, so the code cache is stale.
    m_codesStale = true;
    endResetModel();
}

OrderStore::LineChanges OrderLinesModel::changes(QVector<int> *rows) const
{
    OrderStore::LineChanges out;
    // Removed ids are returned even when no line is dirty, so a write after only removals still
    // deletes them.
    out.removed = m_removed;
    if (m_dirtyRows == 0)
        return out;
    // One record named after the table's columns is reused; every field is set again for each
    // line, and the store reads values by column name.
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
        // Row numbers run parallel to out.written, which markSaved pairs with the store's ids.
        if (rows)
            rows->append(r);
    }
    return out;
}

void OrderLinesModel::markSaved(const QVector<int> &rows, const QList<qint64> &storedIds, int parentId)
{
    const bool wasDirty = isDirty();
    // rows and storedIds are paired by position; the loop stops at the shorter list.
    for (int i = 0; i < rows.size() && i < storedIds.size(); ++i) {
        Line &line = m_rows[rows.at(i)];
        if (line.values.at(Id).toLongLong() != storedIds.at(i) || line.values.at(Id).isNull())
            line.values[Id] = storedIds.at(i);
    }
    // Every line takes parentId, the number the order was stored under.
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
