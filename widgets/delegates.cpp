/*
 * Item delegates that draw the client's table cells from each cell's DisplayRole value: numbers
 * with fixed decimals, money with forced thousands grouping, dates as dd.MM.yyyy, order statuses
 * as centred pictures, and cells with a chosen alignment. Most of them format the text themselves
 * and hand it to QItemDelegate::drawDisplay, so the model keeps raw numbers and dates. Editing is
 * either shut off, because createEditor returns no widget, or done for dates in a QDateEdit whose
 * date goes back under EditRole.
 */
#include "widgets/delegates.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <cmath>

void AmountDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Columns outside the list are not drawn at all, not even their background or selection.
    if (!m_positions.contains(index.column()))
        return;
    QStyleOptionViewItem opt = setOptions(index, option);
    const QString text = QLocale().toString(index.data(Qt::DisplayRole).toDouble(), 'f', m_decimals);
    opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text);
}

QString MoneyDelegate::text(double amount)
{
    // -0.0 compares equal to 0, so this turns it into +0; NaN and infinities print as zero too.
    if (!std::isfinite(amount) || amount == 0)
        amount = 0; // also no "-0,00"
    QLocale locale;
    // Grouping is forced even where the locale would omit it, so 18521.756 gives "18 521,76" in a
    // Russian locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(amount, 'f', 2);
}

void MoneyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Unlike AmountDelegate, every column this delegate is set on is drawn, and no focus frame is
    // painted.
    QStyleOptionViewItem opt = setOptions(index, option);
    opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text(index.data(Qt::DisplayRole).toDouble()));
}

QWidget *NotEditableDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}

void NotEditableDelegate::drawFocus(QPainter *, const QStyleOptionViewItem &, const QRect &) const
{}

void aligndelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Only the alignment replaces what initStyleOption filled in; text, icon and state stay as the
    // index gives them.
    opt.displayAlignment = Qt::Alignment(alignment);
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, nullptr);
}

void JMDateDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QDate date = index.data(Qt::DisplayRole).toDate();
    const QString text = date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    QStyleOptionViewItem opt = setOptions(index, option);
    opt.displayAlignment = Qt::AlignCenter;
    drawDisplay(painter, opt, opt.rect, text);
    drawFocus(painter, opt, opt.rect);
}

QWidget *JMDateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QDateEdit(parent);
    editor->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    editor->setCalendarPopup(true);
    return editor;
}

void JMDateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QDate date = index.data(Qt::DisplayRole).toDate();
    // An empty or unreadable date opens the editor on today's date.
    if (!date.isValid())
        date = QDate::currentDate();
    // The cast holds only for editors made by createEditor above.
    static_cast<QDateEdit *>(editor)->setDate(date);
}

void JMDateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QDateEdit *>(editor)->date(), Qt::EditRole);
}

QString icondelegate::pictureFor(int status)
{
    // An empty cell's toInt gives 0, so it shows the first picture; any value outside 0 to 3 gets
    // the last one.
    switch (status) {
    case 0:
        return QStringLiteral(":/images/images/icons/edit_tab.png");
    case 1:
        return QStringLiteral(":/images/images/icons/screen-lock.png");
    case 2:
        return QStringLiteral(":/images/images/docdel_ico.svg");
    case 3:
        return QStringLiteral("://images/folder_del.png");
    default:
        return QStringLiteral("://images/edit.png");
    }
}

void icondelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPixmap picture(pictureFor(index.data(Qt::DisplayRole).toInt()));
    if (option.state & QStyle::State_Selected) {
        // Disabled wins over active: a selected cell of a disabled view takes the Disabled
        // highlight even in the active window.
        QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    const QRect r = option.rect;
    // Centred by halving the spare room: a 16×16 picture in a 100×24 cell at (0, 0) lands at (42,
    // 4).
    painter->drawPixmap(r.left() + (r.width() - picture.width()) / 2, r.top() + (r.height() - picture.height()) / 2,
                        picture);
    // The focus frame is drawn one pixel in from the right and bottom edges, so it stays inside
    // the cell.
    drawFocus(painter, option, r.adjusted(0, 0, -1, -1));
}
