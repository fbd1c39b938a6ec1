#pragma once
#include <QObject>
#include <QTimer>
#include <QVector>

class QAbstractItemModel;
class QTableView;

// Rows of a QTableView as tall as their wrapped texts, measured lazily.
//
// A vertical header that resizes to contents measures every row on every change. Here a row is
// measured only where its height can change: when it comes into view, when it is added or its
// text changes, and every row again when a wrapping column changes its width or the rows are reset
// or reordered. A row is measured by laying out the texts of its wrapping columns as the item
// delegates lay them out (word wrap, line breaks kept); a row whose texts fit one line costs a width
// comparison. The rows get exactly the height the view's own resizeRowToContents would give them.
//
// Scope::OnScreen measures only the rows that come into view: lists of any length (the picker).
// Scope::EveryRow measures the rows in view at once and the others a few milliseconds per turn of
// the event loop, so that the scroll bar soon tells the true length; added and changed rows are
// measured at once (an order's lines).
class WrappedRows : public QObject
{
    Q_OBJECT
public:
    enum class Scope { OnScreen, EveryRow };

    // Shows model in view with rows of the one-line height until they are measured. The texts of
    // wrapColumns wrap; the other columns are taken to fit one line. The helper is a child of the
    // view, but its owner deletes it before the view goes: a view being destroyed still resizes
    // sections and scrolls, and the helper must not answer a view that is half gone.
    WrappedRows(QTableView *view, QAbstractItemModel *model, QVector<int> wrapColumns, Scope scope);
    ~WrappedRows() override;

    // The height of a row whose texts fit one line.
    int lineHeight() const;
    // No row taller than this (0: no limit); rows measured later keep it.
    void setTallest(int height) { m_tallest = height; }
    // Measures every row again.
    void remeasure();
    // True until every row of the model is measured for the present widths (EveryRow), or the rows
    // in view are (OnScreen).
    bool isMeasuring() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Metrics
    {
        int cells = 0;       // the cells of a one-line row
        int header = 0;      // its header section
        int lineHeight = 0;  // the row: the larger of the two (at least the smallest section)
        int oneLineText = 0; // one line of text as a cell lays it out
    };
    static Metrics measureMetrics(QTableView *view);
    void scheduleVisible();
    void measureVisible();
    void measureNextPortion();
    void measureRows(int first, int last);
    int heightOf(int row, int textMargin) const;

    QTableView *m_view;
    QAbstractItemModel *m_model;
    QVector<int> m_wrapColumns;
    Scope m_scope;
    Metrics m_metrics;
    QVector<bool> m_measured; // per row: measured for the present widths
    int m_tallest = 0;
    int m_next = -1;       // EveryRow: the next row the portions look at; -1 when done
    QTimer m_visibleTimer; // one measure of the rows in view after a burst of changes
    QTimer m_portionTimer; // EveryRow: the next portion
};
