#include "widgets/wrappedrows.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <cmath>

namespace {

// While every row is measured: rows per batch, and the time given to it per turn of the event loop.
constexpr int kBatch = 50;
constexpr qint64 kSliceMs = 6;

// The height of `text` laid out in lines of `width` pixels, as the item delegates lay out a
// cell's text (word wrap, line breaks kept).
int wrappedHeight(const QString &text, const QFont &font, int width)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

} // namespace

WrappedRows::WrappedRows(QTableView *view, QAbstractItemModel *model, QVector<int> wrapColumns, Scope scope)
    : QObject(view), m_view(view), m_model(model), m_wrapColumns(std::move(wrapColumns)), m_scope(scope)
{
    view->ensurePolished(); // the header's smallest section follows the font of the style sheet
    m_metrics = measureMetrics(view);
    // The one-line height before the model comes: no pass over the rows to change it afterwards.
    view->verticalHeader()->setDefaultSectionSize(m_metrics.lineHeight);
    view->setModel(model);

    m_visibleTimer.setSingleShot(true);
    m_visibleTimer.setInterval(0);
    connect(&m_visibleTimer, &QTimer::timeout, this, &WrappedRows::measureVisible);
    m_portionTimer.setSingleShot(true);
    m_portionTimer.setInterval(0);
    connect(&m_portionTimer, &QTimer::timeout, this, &WrappedRows::measureNextPortion);

    connect(model, &QAbstractItemModel::modelReset, this, &WrappedRows::remeasure);
    connect(model, &QAbstractItemModel::layoutChanged, this, &WrappedRows::remeasure);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid())
            return;
        if (first <= m_measured.size())
            m_measured.insert(first, last - first + 1, false);
        if (m_next > first)
            m_next += last - first + 1;
        if (m_scope == Scope::EveryRow)
            measureRows(first, last);
        else
            scheduleVisible();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid())
            return;
        if (last < m_measured.size())
            m_measured.remove(first, last - first + 1);
        if (m_next > first)
            m_next = qMax(first, m_next - (last - first + 1));
        if (m_next >= m_model->rowCount())
            m_next = -1;
        scheduleVisible(); // rows below move into view
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                bool wraps = false;
                for (int column : qAsConst(m_wrapColumns))
                    wraps = wraps || (topLeft.column() <= column && column <= bottomRight.column());
                if (!wraps)
                    return;
                for (int row = topLeft.row(); row <= bottomRight.row() && row < m_measured.size(); ++row)
                    m_measured[row] = false;
                if (m_scope == Scope::EveryRow)
                    measureRows(topLeft.row(), bottomRight.row());
                else
                    scheduleVisible();
            });
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (m_wrapColumns.contains(column))
            remeasure();
    });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &WrappedRows::measureVisible);
    view->viewport()->installEventFilter(this);
    remeasure();
}

WrappedRows::~WrappedRows() = default;

// What the view measures for a row whose texts fit one line: its cells and its header section,
// on a view of the same look. Measured once per look.
WrappedRows::Metrics WrappedRows::measureMetrics(QTableView *view)
{
    static QHash<QString, Metrics> known;
    const QString look = view->style()->objectName() + QLatin1Char('|') + view->font().toString() + QLatin1Char('|')
                         + view->styleSheet();
    const auto found = known.constFind(look);
    if (found != known.constEnd())
        return *found;
    QStandardItemModel one(1, 1); // outlives the view that shows it
    one.setData(one.index(0, 0), QStringLiteral("1"));
    struct Probe : QTableView
    {
        using QTableView::sizeHintForRow;
    } probe;
    probe.setStyleSheet(view->styleSheet());
    probe.setFont(view->font());
    probe.setModel(&one);
    probe.ensurePolished();
    probe.verticalHeader()->ensurePolished();
    Metrics metrics;
    metrics.cells = probe.sizeHintForRow(0);
    metrics.header = probe.verticalHeader()->sectionSizeHint(0);
    metrics.lineHeight = qMax(qMax(metrics.cells, metrics.header), probe.verticalHeader()->minimumSectionSize());
    metrics.oneLineText = wrappedHeight(QStringLiteral("1"), probe.font(), 1000);
    known.insert(look, metrics);
    return metrics;
}

int WrappedRows::lineHeight() const
{
    return m_metrics.lineHeight;
}

void WrappedRows::remeasure()
{
    m_measured.fill(false, m_model->rowCount());
    scheduleVisible();
    if (m_scope == Scope::EveryRow) {
        m_next = m_measured.isEmpty() ? -1 : 0;
        if (m_next >= 0)
            m_portionTimer.start();
    }
}

bool WrappedRows::isMeasuring() const
{
    return m_visibleTimer.isActive() || m_next >= 0;
}

bool WrappedRows::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        scheduleVisible(); // a taller list shows rows not measured yet
    return QObject::eventFilter(watched, event);
}

void WrappedRows::scheduleVisible()
{
    // Once, after the burst of changes that asked for it.
    if (!m_visibleTimer.isActive())
        m_visibleTimer.start();
}

// The rows in view that are not measured yet. No row is lower than a one-line row, so the rows
// from the top one down to a screen of one-line rows hold every row that can be in view.
void WrappedRows::measureVisible()
{
    m_visibleTimer.stop();
    const int rows = m_model->rowCount();
    if (m_measured.size() != rows)
        m_measured.fill(false, rows);
    if (rows == 0)
        return;
    const int top = qMax(0, m_view->rowAt(0));
    const int bottom = qMin(rows - 1, top + m_view->viewport()->height() / qMax(1, m_metrics.lineHeight) + 1);
    for (int row = top; row <= bottom; ++row) {
        if (m_measured[row])
            continue;
        int last = row;
        while (last < bottom && !m_measured[last + 1])
            ++last;
        measureRows(row, last);
        row = last;
    }
}

// One portion of the measuring of every row: the rows in view come first (measureVisible runs
// before the first portion), then the next rows in turn, a few milliseconds per turn so that
// typing and painting go on meanwhile.
void WrappedRows::measureNextPortion()
{
    if (m_visibleTimer.isActive())
        measureVisible();
    QElapsedTimer spent;
    spent.start();
    const int rows = m_model->rowCount();
    while (m_next >= 0 && m_next < rows && spent.elapsed() < kSliceMs) {
        const int first = m_next;
        const int last = qMin(first + kBatch, rows) - 1;
        m_next = last + 1 < rows ? last + 1 : -1;
        measureRows(first, last);
    }
    if (m_next >= rows)
        m_next = -1;
    if (m_next >= 0)
        m_portionTimer.start();
}

// Rows whose wrapping texts fit their columns get the one-line height; the others the height of
// their wrapped texts. Cheaper than asking the view to measure a row (every cell's size hint, and
// the row positions recomputed for each row).
void WrappedRows::measureRows(int first, int last)
{
    last = qMin(last, m_model->rowCount() - 1);
    if (first > last || first < 0)
        return;
    if (m_measured.size() != m_model->rowCount())
        m_measured.fill(false, m_model->rowCount());
    QHeaderView *rows = m_view->verticalHeader();
    const int textMargin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    // Resizing a section with updates on recomputes every row's position each time.
    const bool updates = rows->updatesEnabled();
    rows->setUpdatesEnabled(false);
    for (int row = first; row <= last; ++row) {
        const int height = heightOf(row, textMargin);
        if (rows->sectionSize(row) != height)
            rows->resizeSection(row, height);
        m_measured[row] = true;
    }
    rows->setUpdatesEnabled(updates);
    if (updates)
        rows->viewport()->update();
}

int WrappedRows::heightOf(int row, int textMargin) const
{
    const QFont font = m_view->font();
    const QFontMetrics fontMetrics(font);
    int text = m_metrics.oneLineText;
    for (int column : m_wrapColumns) {
        if (m_view->isColumnHidden(column))
            continue;
        const int width = m_view->columnWidth(column) - 2 * textMargin;
        const QString shown = m_model->index(row, column).data().toString();
        // A little room for rounding: near the edge the layout decides.
        if (shown.contains(QLatin1Char('\n')) || fontMetrics.horizontalAdvance(shown) > width - 2)
            text = qMax(text, wrappedHeight(shown, font, width));
    }
    const int minimum = m_view->verticalHeader()->minimumSectionSize();
    const int height = qMax(qMax(m_metrics.cells + text - m_metrics.oneLineText, m_metrics.header), minimum);
    return m_tallest > 0 ? qMin(height, qMax(m_tallest, minimum)) : height;
}
