/*
 * Builds the picker's folder tree lazily on top of QStandardItemModel. load() clears the model and
 * reads the root level. Every other level is read when the view calls fetchMore() on a column-0
 * item still marked pending. Until that read, hasChildren() answers from the catalogue's
 * has-sub-folders flag. appendLevel() adds a whole level at once. It marks rows whose id already
 * appears on the path up to the root, so that such a row is never opened.
 */
#include "catalogue/foldertreemodel.h"
#include "data/logging.h"

#include <QSet>

namespace {
constexpr int PendingRole = Qt::UserRole + 1;    // sub-folders not read yet
constexpr int HasFoldersRole = Qt::UserRole + 2; // the catalogue says it has sub-folders
} // namespace

CatalogueQuery::FolderLevel FolderTreeModel::load(const QSqlDatabase &db, const QString &rootId)
{
    clear();
    m_db = db;
    m_rootId = rootId;
    // If the read fails, the model stays cleared and the caller finds the error in the returned
    // level.
    CatalogueQuery::FolderLevel level = CatalogueQuery::readFolderLevel(db, rootId);
    if (level.ok)
        appendLevel(invisibleRootItem(), level.folders, {rootId});
    return level;
}

QString FolderTreeModel::folderId(const QModelIndex &index) const
{
    // The id is kept in column 1 of the same row, so an index from either column gives the
    // folder's id; an invalid index gives an empty string.
    return index.isValid() ? index.sibling(index.row(), 1).data().toString() : QString();
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return QStandardItemModel::hasChildren(parent);
    if (parent.column() != 0)
        return false;
    const QStandardItem *item = itemFromIndex(parent);
    // Before its level is read, the item has no child rows, so the catalogue's flag decides
    // whether the view draws an expander; once the level is read, the real rows decide.
    if (item && item->data(PendingRole).toBool())
        return item->data(HasFoldersRole).toBool();
    return QStandardItemModel::hasChildren(parent);
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid() || parent.column() != 0)
        return false;
    const QStandardItem *item = itemFromIndex(parent);
    return item && item->data(PendingRole).toBool();
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QStandardItem *item = itemFromIndex(parent);
    // The pending mark is cleared before the read, so a level that fails is not tried again: the
    // folder then has no rows, and hasChildren stops showing an expander.
    item->setData(false, PendingRole);
    // The ids from this folder up to the root: none of them is opened again below.
    QSet<QString> ancestors{m_rootId};
    // For a folder two levels down, this collects its own id, its parent's id and the root id.
    for (QModelIndex i = parent; i.isValid(); i = i.parent())
        ancestors.insert(folderId(i));
    const CatalogueQuery::FolderLevel level = CatalogueQuery::readFolderLevel(m_db, folderId(parent));
    if (!level.ok) {
        qCDebug(lcCatalogue) << "folder level cannot be read:" << level.error.text();
        return;
    }
    appendLevel(item, level.folders, ancestors);
}

void FolderTreeModel::appendLevel(QStandardItem *parent, const QVector<CatalogueQuery::Folder> &folders,
                                  const QSet<QString> &ancestors)
{
    QList<QList<QStandardItem *>> rows;
    rows.reserve(folders.size());
    for (const CatalogueQuery::Folder &f : folders) {
        auto *descr = new QStandardItem(CatalogueQuery::shownText(f.descr));
        if (descr->text().size() != f.descr.size())
            descr->setToolTip(CatalogueQuery::tooltipText(f.descr));
        // Example: the root holds A, A holds B, and B lists A as a sub-folder. When B is opened,
        // the ancestors are root, A and B, so this A row is neither pending nor flagged as having
        // sub-folders, and it can never be opened.
        const bool closesCycle = ancestors.contains(f.id);
        descr->setData(!closesCycle, PendingRole);
        descr->setData(!closesCycle && f.hasFolders, HasFoldersRole);
        rows.append(QList<QStandardItem *>{descr, new QStandardItem(f.id)});
    }
    // One insertion for the level.
    if (rows.isEmpty())
        return;
    // New rows go after any existing ones, and a second column is added when the parent has fewer
    // than two, so that setChild can place the id.
    const int first = parent->rowCount();
    parent->insertRows(first, rows.size());
    if (parent->columnCount() < 2)
        parent->setColumnCount(2);
    for (int r = 0; r < rows.size(); ++r) {
        parent->setChild(first + r, 0, rows[r][0]);
        parent->setChild(first + r, 1, rows[r][1]);
    }
}
