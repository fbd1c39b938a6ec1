#pragma once
#include <QDialog>
#include <QModelIndex>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include "catalogue/cataloguequery.h"

class FolderTreeModel;
class QKeyEvent;
class QLabel;
class QSortFilterProxyModel;
class QTimer;
class ProductListModel;
class ProductSearch;
class QAbstractItemView;
class QToolButton;
class TDoubleDelegate;
class PictureStrip;
class WrappedRows;

namespace Ui {
class sp_tovar;
}

// The catalogue picker: folder tree, product list with search, product pictures.
// Every picked product leaves through sendData; whoever opens the picker connects it (the order
// dialog to its recieveData slot).
//
// The window never waits for the catalogue: while the catalogue is still being prepared after a
// download, the picker shows a notice and fills itself when it is ready; the search as you type
// runs on a worker connection (ProductSearch) and its rows arrive when found.
//
// The pictures of the clicked product are fetched and shown by a PictureStrip; closing the picker
// abandons its running transfers.
class sp_tovar : public QDialog
{
    Q_OBJECT
public:
    explicit sp_tovar(QWidget *parent = nullptr);
    ~sp_tovar() override;

    // True while the catalogue is being prepared or a search has not delivered its first rows.
    bool isBusy() const;

signals:
    void sendData(QString tovar_id, QString tovar_name, double value, double price, QString searchd);

public slots:
    void updateModels();
    // Fetches url into aPathInClient + "/" + the URL's file name; true when the picture arrived.
    bool downloadImage(QString url, QString aPathInClient);
    // id is a picture name: fetches that picture again and opens its preview.
    void ImgButton_clicked(QString id);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_treeView_clicked(const QModelIndex &index);
    void on_lineEdit_textChanged(const QString &arg1);
    void on_lineEdit_returnPressed();
    void on_tableView_clicked(const QModelIndex &index);
    void on_tableView_doubleClicked(const QModelIndex &index);
    void on_toolButton_clicked();
    void on_imgButton0_clicked();
    void on_imgButton1_clicked();
    void on_imgButton2_clicked();
    void on_imgButton3_clicked();
    void on_imgButton4_clicked();
    void sortChanged(int column, Qt::SortOrder order);
    void catalogueReady();
    void searchRows(int generation, const QVector<QVariantList> &rows, bool atEnd, bool failed, const QString &note);

private:
    enum class ListKind { Opening, Folder, Search };

    void showFolder(const QModelIndex &index, bool toList);
    void showSearchNote(const QString &note);
    // Lets the view handle the event (a key, the focus) at once; true when that moved its current row.
    bool moveByKey(QAbstractItemView *view, QEvent *event);
    static bool isMoveKey(int key);
    void setupList();
    void noCatalogue(const QString &why);
    void runList();
    void listChanged();
    void prepareSearch();
    void startSearch();
    void stopSearch();
    void showNotice(const QString &text);
    void applyColumnLayout();
    void pictureButtonClicked();

    Ui::sp_tovar *ui;
    QSqlDatabase m_catalogDb;
    QSqlDatabase m_userDb;
    ProductListModel *m_model = nullptr; // parent: tableView
    ProductSearch *m_search = nullptr;   // created once the catalogue is open
    QTimer *m_searchDelay = nullptr;     // a burst of keystrokes starts one search
    int m_searchGeneration = -1;         // the search whose rows the list waits for
    bool m_waitingForCatalogue = false;
    bool m_treeByKeys = false;     // the tree's current folder follows the keys
    WrappedRows *m_rows = nullptr; // the list's rows as tall as their names (four lines at most)
    QSortFilterProxyModel *m_sort = nullptr;
    FolderTreeModel *m_tree = nullptr;
    TDoubleDelegate *m_delegate = nullptr;
    QLabel *m_searchNote = nullptr; // what was searched instead when the text found nothing

    ListKind m_listKind = ListKind::Opening;
    QString m_listArg; // folder id or search text
    int m_sortColumn = 5;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_headersSet = false;

    PictureStrip *m_pictures = nullptr;
};
