// The item delegates: what each one draws, which editor it opens, what it stores.
#include "widgets/delegates.h"

#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>
#include <memory>

namespace {

// Records what the delegate hands to the base class's display drawing.
template <class Base>
class Recording : public Base
{
public:
    using Base::Base;
    // These are mutable because drawDisplay is const; there is one entry per drawDisplay call, in
    // call order.
    mutable QStringList texts;
    mutable QList<Qt::Alignment> alignments;

protected:
    // The text and alignment are recorded first, and the base drawing still runs, so the painted
    // image can be compared as well.
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override
    {
        texts << text;
        alignments << option.displayAlignment;
        Base::drawDisplay(painter, option, rect, text);
    }
};

// Records the item-view cells the style is asked to draw.
class RecordingStyle : public QProxyStyle
{
public:
    // Fusion is the base so that the drawing does not depend on the platform's native style.
    RecordingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    mutable QStringList texts;
    mutable QList<Qt::Alignment> alignments;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Only item-view cells are recorded; every other element is passed through without being
        // recorded.
        if (element == CE_ItemViewItem) {
            if (auto *o = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
                texts << o->text;
                alignments << o->displayAlignment;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The cell is 120×30, enabled and active, and uses the application's palette and font. The extra
// states, such as State_Selected or State_HasFocus, are added on top.
QStyleOptionViewItem cellOption(QStyle::State extra = {})
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 30);
    option.state = QStyle::State_Enabled | QStyle::State_Active | extra;
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    return option;
}

// The cell is painted onto a white ARGB image of the cell's size, so two paintings can be compared
// pixel for pixel with QCOMPARE.
QImage paintCell(const QAbstractItemDelegate &delegate, const QModelIndex &index,
                 const QStyleOptionViewItem &option = cellOption())
{
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

// The reference for "nothing drawn": a white image of the same size, with no selection or text.
QImage blankCell(const QStyleOptionViewItem &option = cellOption())
{
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

class tst_Delegates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void amountDelegatesFormatTheirPositions_data();
    void amountDelegatesFormatTheirPositions();
    void notEditableCellsOpenNoEditorAndShowNoFocus();
    void alignDelegateDrawsWithItsAlignment();
    void dateDelegateShowsDayMonthYear_data();
    void dateDelegateShowsDayMonthYear();
    void dateDelegateEditsWithCalendar();
    void statusPictures_data();
    void statusPictures();
    void statusPictureIsCentredOnSelection();
};

// The Russian locale makes the comma the decimal separator and a no-break space the thousands
// separator, which is what the expected strings spell out.
void tst_Delegates::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// A row names the delegate kind, the column written and the value stored. "shown" is the single
// text expected at drawDisplay, or empty when the delegate must draw nothing for that column.
void tst_Delegates::amountDelegatesFormatTheirPositions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown"); // empty: nothing drawn at all

    const QString nbsp(QChar(0x00A0));
    // With two decimals, 2 is shown as "2,00". A value that is no number, and an empty value, are
    // both shown as "0,00" rather than left blank.
    QTest::newRow("D quantity 2") << "D" << 4 << QVariant(2) << "2,00";
    QTest::newRow("D price with thousands") << "D" << 5 << QVariant(1234.5) << "1" + nbsp + "234,50";
    QTest::newRow("D text that is no number") << "D" << 4 << QVariant("abc") << "0,00";
    QTest::newRow("D empty") << "D" << 4 << QVariant() << "0,00";
    QTest::newRow("D foreign position") << "D" << 3 << QVariant(2) << "";
    QTest::newRow("M order sum") << "M" << 2 << QVariant(-15.5) << "-15,50";
    QTest::newRow("M position 8") << "M" << 8 << QVariant("7.25") << "7,25";
    QTest::newRow("M foreign position") << "M" << 3 << QVariant(1) << "";
    // 99.999 rounded to two decimals carries over into the integer part and is shown as "100,00".
    QTest::newRow("T price") << "T" << 3 << QVariant(99.999) << "100,00";
    QTest::newRow("T stock") << "T" << 4 << QVariant(3) << "3,00";
    QTest::newRow("T foreign position") << "T" << 5 << QVariant(3) << "";
    // The order lines: quantities with one decimal, money read-only with grouped thousands.
    QTest::newRow("D quantity, one decimal") << "D1" << 4 << QVariant(1.5) << "1,5";
    QTest::newRow("money grouped") << "money" << 6 << QVariant(18521.76) << "18" + nbsp + "521,76";
    // 76833.765000001 lies just above the half, so it rounds up to ",77". Row 291 stores 34144.4
    // and expects two decimals, ",40".
    QTest::newRow("money binary noise") << "money" << 5 << QVariant(76833.765000001) << "76" + nbsp + "833,77";
    QTest::newRow("money one decimal stored") << "money" << 6 << QVariant(34144.4) << "34" + nbsp + "144,40";
    // An infinite amount is shown as "0,00". The money delegate formats every column, as row 293
    // shows with column 3.
    QTest::newRow("money not finite") << "money" << 6 << QVariant(qInf()) << "0,00";
    QTest::newRow("money any position") << "money" << 3 << QVariant(7) << "7,00";
}

void tst_Delegates::amountDelegatesFormatTheirPositions()
{
    QFETCH(QString, kind);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    // The model has nine columns, so that every column index used by the rows (up to 8) exists.
    QStandardItemModel model(1, 9);
    model.setData(model.index(0, column), value);
    const QModelIndex index = model.index(0, column);

    QStringList texts;
    QList<Qt::Alignment> alignments;
    QImage image;
    // Painted selected: a foreign position must not even draw the selection.
    const QStyleOptionViewItem option = cellOption(QStyle::State_Selected);
    if (kind == "D") {
        Recording<DDoubleDelegate> d;
        image = paintCell(d, index, option);
        texts = d.texts, alignments = d.alignments;
    } else if (kind == "D1") {
        Recording<DDoubleDelegate> d;
        d.setDecimals(1);
        image = paintCell(d, index, option);
        texts = d.texts, alignments = d.alignments;
    } else if (kind == "money") {
        Recording<MoneyDelegate> d;
        image = paintCell(d, index, option);
        texts = d.texts, alignments = d.alignments;
    } else if (kind == "M") {
        Recording<MDoubleDelegate> d;
        image = paintCell(d, index, option);
        texts = d.texts, alignments = d.alignments;
    } else {
        Recording<TDoubleDelegate> d;
        image = paintCell(d, index, option);
        texts = d.texts, alignments = d.alignments;
    }

    // When nothing is expected, drawDisplay must not be called at all, and the image must equal
    // the blank cell.
    if (shown.isEmpty()) {
        QVERIFY(texts.isEmpty());
        QCOMPARE(image, blankCell(option));
        return;
    }
    QCOMPARE(texts, QStringList{shown});
    // Every formatted amount is right-aligned and vertically centred.
    QCOMPARE(alignments.first(), Qt::AlignRight | Qt::AlignVCenter);
    // The image must differ from the blank cell, which proves that something was really painted
    // and not only recorded.
    QVERIFY(image != blankCell(option));
}

void tst_Delegates::notEditableCellsOpenNoEditorAndShowNoFocus()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("A-100"));
    NotEditableDelegate d;
    QWidget parent;
    QCOMPARE(d.createEditor(&parent, cellOption(), model.index(0, 0)), nullptr);
    // Painting with focus must give the same pixels as painting without it, so no focus frame is
    // drawn.
    QCOMPARE(paintCell(d, model.index(0, 0), cellOption(QStyle::State_HasFocus)),
             paintCell(d, model.index(0, 0), cellOption()));
}

void tst_Delegates::alignDelegateDrawsWithItsAlignment()
{
    // QApplication takes ownership of the style that is set. Setting Fusion again at the end
    // replaces it, so the recording style does not carry over into later tests.
    auto *style = new RecordingStyle;
    QApplication::setStyle(style);
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 150);
    aligndelegate d;
    // Unlike the other delegates, this one draws through the style's CE_ItemViewItem, so
    // RecordingStyle records its text rather than drawDisplay.
    d.alignment = Qt::AlignRight | Qt::AlignVCenter;
    paintCell(d, model.index(0, 0));
    QCOMPARE(style->texts, QStringList{QStringLiteral("150")});
    QCOMPARE(style->alignments.first(), Qt::AlignRight | Qt::AlignVCenter);
    QApplication::setStyle(QStringLiteral("Fusion"));
}

void tst_Delegates::dateDelegateShowsDayMonthYear_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    // Only ISO text and QDate values turn into dd.MM.yyyy. Empty text, a null value and
    // "07/05/2025" all draw an empty string.
    QTest::newRow("ISO text") << QVariant("2025-05-07") << "07.05.2025";
    QTest::newRow("date") << QVariant(QDate(2024, 12, 31)) << "31.12.2024";
    QTest::newRow("empty") << QVariant("") << "";
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("not a date") << QVariant("07/05/2025") << "";
}

void tst_Delegates::dateDelegateShowsDayMonthYear()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 1), value);
    Recording<JMDateDelegate> d;
    paintCell(d, model.index(0, 1));
    QCOMPARE(d.texts, QStringList{shown});
    // The date is centred whether or not a date is shown.
    QCOMPARE(d.alignments.first(), Qt::Alignment(Qt::AlignCenter));
}

void tst_Delegates::dateDelegateEditsWithCalendar()
{
    QStandardItemModel model(2, 2);
    model.setData(model.index(0, 1), QStringLiteral("2025-05-07"));
    JMDateDelegate d;
    QWidget parent;
    // createEditor returns an owning pointer, which unique_ptr frees; the editor also has &parent
    // as its parent.
    std::unique_ptr<QWidget> w(d.createEditor(&parent, cellOption(), model.index(0, 1)));
    auto *editor = qobject_cast<QDateEdit *>(w.get());
    QVERIFY(editor);
    QCOMPARE(editor->parentWidget(), &parent);
    QCOMPARE(editor->displayFormat(), QStringLiteral("dd.MM.yyyy"));
    QVERIFY(editor->calendarPopup());

    d.setEditorData(editor, model.index(0, 1));
    QCOMPARE(editor->date(), QDate(2025, 5, 7));
    // Row 1 was never set. An empty cell opens the editor on today's date instead of an invalid
    // date.
    d.setEditorData(editor, model.index(1, 1)); // empty cell: today
    QCOMPARE(editor->date(), QDate::currentDate());

    editor->setDate(QDate(2026, 1, 2));
    // setModelData stores a QDate in EditRole, not the ISO text that row 0 was given.
    d.setModelData(editor, &model, model.index(1, 1));
    QCOMPARE(model.data(model.index(1, 1), Qt::EditRole), QVariant(QDate(2026, 1, 2)));
}

void tst_Delegates::statusPictures_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QString>("picture");
    QTest::newRow("0 open") << QVariant(0) << ":/images/images/icons/edit_tab.png";
    QTest::newRow("1 sent") << QVariant(1) << ":/images/images/icons/screen-lock.png";
    QTest::newRow("2") << QVariant(2) << ":/images/images/docdel_ico.svg";
    QTest::newRow("3") << QVariant(3) << "://images/folder_del.png";
    QTest::newRow("5") << QVariant(5) << "://images/edit.png";
    QTest::newRow("-1") << QVariant(-1) << "://images/edit.png";
    // "x".toInt() gives 0, so text falls to the picture of status 0. Any status other than 0 to 3,
    // such as 5 or -1, falls to edit.png.
    QTest::newRow("text") << QVariant("x") << ":/images/images/icons/edit_tab.png"; // reads as 0
}

void tst_Delegates::statusPictures()
{
    QFETCH(QVariant, status);
    QFETCH(QString, picture);
    QCOMPARE(icondelegate::pictureFor(status.toInt()), picture);
    // The test checks both the path and that the resource is compiled in, since a wrong path would
    // otherwise only show as an empty cell.
    QVERIFY2(!QPixmap(picture).isNull(), qPrintable(picture)); // the resource is there
}

void tst_Delegates::statusPictureIsCentredOnSelection()
{
    QStandardItemModel model(1, 4);
    model.setData(model.index(0, 3), 1);
    icondelegate d;
    const QStyleOptionViewItem option = cellOption(QStyle::State_Selected);
    const QPixmap picture(QStringLiteral(":/images/images/icons/screen-lock.png"));

    // The expected image is built by hand: the active highlight over the whole cell, then the
    // picture centred. For a 16×16 picture in the 120×30 cell, it is drawn at ((120-16)/2,
    // (30-16)/2) = (52, 7).
    QImage expected = blankCell(option);
    {
        QPainter p(&expected);
        p.fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        p.drawPixmap((option.rect.width() - picture.width()) / 2, (option.rect.height() - picture.height()) / 2,
                     picture);
    }
    QCOMPARE(paintCell(d, model.index(0, 3), option), expected);
}

QTEST_MAIN(tst_Delegates)
#include "tst_delegates.moc"
