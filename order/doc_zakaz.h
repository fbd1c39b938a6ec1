#pragma once
#include "order/lineimport.h"
#include "order/orderlinesmodel.h"
#include "order/orderstore.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

class QDataWidgetMapper;
class QSqlRelationalTableModel;
class WrappedRows;
class TestAccess;

namespace Ui {
class doc_zakaz;
}

// The order document: the header of one order (number, date, sent flag) above its lines.
// Opened with -1 for a new order or with the number of a stored one; a sent order opens
// read-only (see isReadOnly). Edits stay in the dialog
// until "Сохранить" or "Сортировать" stores the order in one transaction, writing only what
// changed; deleting a line of a stored order writes its pending line changes at once (those of
// an unsaved order wait for the save). Closing with unsaved changes asks first. The dialog deletes
// itself once closed, however it was run. The lines' rules (merging picked products, each line's
// amount) are the lines model's.
class doc_zakaz : public QDialog
{
    Q_OBJECT
    friend class TestAccess; // tests call the private slots as typed functions
public:
    explicit doc_zakaz(int id, QWidget *parent = nullptr);
    ~doc_zakaz() override;

    // False when the dialog was opened for a number orders_h does not hold: it then offers
    // nothing but closing.
    bool orderFound() const { return m_found; }

    // The lines as the dialog shows them (edit a quantity through setData on column 4).
    OrderLinesModel *lines() const { return linesModel; }
    // Stores the order as "Сохранить" does, without closing. True when stored; a refusal or a
    // failure is told in a box and the changes stay in the dialog.
    bool save();
    // Lines from elsewhere (pasted, read from a file, an earlier order), each merged exactly as
    // recieveData merges a product picked in the catalogue, in one pass whatever their number:
    // a code already in the order adds to that line's quantity, new codes are appended together.
    void addProducts(const QList<LineImport::PickedProduct> &products);
    // Adds the rows of pasted text (code and quantity per row) or of a .csv/.xlsx file to the
    // lines; one report lists the rows that were not added.
    void pasteLines(const QString &text);
    void importFile(const QString &path);
    // Changes not stored yet (lines or header); shown as a trailing "*" in the window title.
    bool isModified() const;
    // A sent order is shown as it was sent: nothing of it changes (no edit, deletion, paste,
    // import or picker; printing still works) until "Отправлен" is cleared, after its warning.
    // "Сохранить" then stores it as not sent.
    bool isReadOnly() const { return m_readOnly; }

public slots:
    // Every way of closing (Закрыть, Esc, the window's close button) ends here: with unsaved
    // changes it asks whether to save them first.
    void reject() override;

private slots:
    void update_stModel();
    void addNew();
    void on_okButton_clicked();
    void recieveData(QString tovar_id, QString tovar_name, double value, double price, QString searchd);
    void on_selectButton_clicked();
    void on_closeButton_clicked();
    void on_printButton_clicked();
    QString money(double n);
    void calculateSALE(QModelIndex a);
    void on_delButton_clicked();
    void on_sendStatusBox_clicked();
    void on_toolButton_clicked();
    void on_pasteButton_clicked();
    void on_importButton_clicked();

private:
    void offerOnlyClosing();
    void applySentState();
    bool writePendingLines();
    void addRows(const QList<LineSource::Row> &rows, const QString &source);
    void commitOpenEditor();
    void selectHeader(int id);
    void showEditTitle();
    void updateTitle();
    void updateTotal();
    bool headerChanged() const;

    Ui::doc_zakaz *ui;
    int orderId; // the number the order is stored under; -1 until a new order is saved
    int maxHeaderId;
    int maxLineId;
    QSqlDatabase userDb;
    QSqlRelationalTableModel *headerModel;
    OrderLinesModel *linesModel = nullptr;
    QDataWidgetMapper *mapper;
    bool m_found = true;
    bool m_closing = false;        // closing decided: no more questions
    bool m_readOnly = false;       // a sent order, shown as sent
    WrappedRows *m_rows = nullptr; // the lines as tall as their texts
    OrderStore::Header m_saved;    // the header as stored (or as a new order starts)
    QString m_title;               // the window title without the unsaved mark
};
