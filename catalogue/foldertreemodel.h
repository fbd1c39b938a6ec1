#pragma once
#include <QSqlDatabase>
#include <QStandardItemModel>

#include "catalogue/cataloguequery.h"

// The picker's folder tree, read one level at a time: a folder's sub-folders are read when the
// view opens it (fetchMore), so a deep catalogue or a million folders costs what is shown. A
// folder that is its own ancestor (a parent cycle in the catalogue) is shown where the cycle
// closes but never opened again. Column 0 shows the name (cut to a sane length, whole in its
// tooltip), column 1 holds the folder id.
class FolderTreeModel : public QStandardItemModel
{
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;

    // Replaces the tree by the folders under rootId. On failure the tree is empty.
    CatalogueQuery::FolderLevel load(const QSqlDatabase &db, const QString &rootId);
    QString folderId(const QModelIndex &index) const;

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void appendLevel(QStandardItem *parent, const QVector<CatalogueQuery::Folder> &folders,
                     const QSet<QString> &ancestors);

    QSqlDatabase m_db;
    QString m_rootId;
};
