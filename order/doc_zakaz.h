#pragma once
#include "order/lineimport.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

class QDataWidgetMapper;
class QSqlRelationalTableModel;

namespace Ui {
class doc_zakaz;
}

// The order document: the header of one order (number, date, sent flag) above its lines.
// Opened with -1 for a new order or with the number of a stored one. Edits stay in the dialog
// until "Сохранить" or "Сортировать" stores the whole order in one transaction; deleting a line
// of a stored order writes its lines at once (those of an unsaved order wait for the save).
class doc_zakaz : public QDialog
{
    Q_OBJECT
public:
    explicit doc_zakaz(int id, QWidget *parent = nullptr);
    ~doc_zakaz() override;

    // False when the dialog was opened for a number orders_h does not hold: it then offers
    // nothing but closing.
    bool orderFound() const { return m_found; }

    // Lines from elsewhere (pasted, read from a file, an earlier order), each merged as a product
    // picked in the catalogue is, in one pass over the lines whatever their number.
    void addProducts(const QList<LineImport::PickedProduct> &products);
    // Adds the rows of pasted text (code and quantity per row) or of a .csv/.xlsx file to the
    // lines; one report lists the rows that were not added.
    void pasteLines(const QString &text);
    void importFile(const QString &path);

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
    bool saveOrder();
    QList<QSqlRecord> pendingLines();
    void commitOpenEditor();
    void selectLines();
    void selectHeader();
    void showEditTitle();
    bool isRemovedLine(int row) const;
    QHash<QString, int> lineRows() const;
    void addProduct(const LineImport::PickedProduct &product, QHash<QString, int> *rows);
    void addRows(const QList<LineSource::Row> &rows, const QString &source);

    Ui::doc_zakaz *ui;
    int orderId;      // the number the order is stored under; -1 until a new order is saved
    int maxHeaderId;
    int maxLineId;
    QSqlDatabase userDb;
    QSqlRelationalTableModel *headerModel;
    QSqlRelationalTableModel *linesModel = nullptr;
    QDataWidgetMapper *mapper;
    bool m_found = true;
};
