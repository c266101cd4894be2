/*
 * Imports connection files into a folder of the server tree and exports one server as an .rdp
 * file. ImportFiles picks the target folder, lets ImportConnectionFiles append items under an undo
 * log, saves, and only after a successful save adds tree nodes for the new items and refreshes
 * captions; a failed save undoes the append before anything was shown.
 */
#include "uFileCommands.h"

#include "TJsonNode.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uFileImport.h"
#include "uMsgTools.h"
#include "uRdpFile.h"
#include "uServerTree.h"
#include "uUndoLog.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QSet>
#include <QTreeWidget>

#include <stdexcept>

TFileCommands::TFileCommands(QWidget *owner, TServerTree &tree, TConnectionDatabase &database, QObject *parent)
    : QObject(parent)
    , FOwner(owner)
    , FTree(tree)
    , FDatabase(database)
{}

// A server stands for its parent; a folder or the server root stands for itself; anything else,
// null included, falls back to the server root node.
QTreeWidgetItem *TFileCommands::folderNodeFor(QTreeWidgetItem *node) const
{
    const TJsonNode *item = node ? TServerTree::ItemOf(node) : nullptr;
    if (item && IsItemType(*item, ItemType::Server))
        node = node->parent();
    item = node ? TServerTree::ItemOf(node) : nullptr;
    if (item && (IsItemType(*item, ItemType::Folder) || IsItemType(*item, ItemType::ServerRoot)))
        return node;
    return FTree.FindTreeNodeByKey(Doc::ServerRootKey());
}

void TFileCommands::actImportFilesExecute()
{
    const QStringList paths = QFileDialog::getOpenFileNames(FOwner, tr("导入连接文件"), QDir::homePath(),
                                                            tr("连接文件 (*.rdp *.remmina);;所有文件 (*)"));
    if (paths.isEmpty())
        return;
    const QList<QTreeWidgetItem *> selected = FTree.SelectedNodes();
    // Only the first selected node is the target; with none, the server root.
    ImportFiles(paths, selected.isEmpty() ? nullptr : selected.first());
}

int TFileCommands::ImportFiles(const QStringList &paths, QTreeWidgetItem *target)
{
    QTreeWidgetItem *folderNode = folderNodeFor(target);
    TJsonNode *folder = folderNode ? TServerTree::ItemOf(folderNode) : nullptr;
    // Without a folder nothing is imported or shown and 0 is returned.
    if (!folder)
        return 0;
    TUndoLog undo;
    const TFileImportResult result = ImportConnectionFiles(*folder, paths, undo);
    if (result.Imported > 0) {
        try {
            FDatabase.SaveDatabase(FDatabase.document(), true);
        } catch (...) {
            undo.Undo(); // nothing shown yet points at what goes
            throw;
        }
        showNewNodes(folderNode, folder);
        FTree.UpdateFolderCaption(folderNode, folder);
        // The root's caption is refreshed from the Connections member too, unless the target was
        // the root, refreshed just above.
        if (QTreeWidgetItem *root = FTree.FindTreeNodeByKey(Doc::ServerRootKey()); root && root != folderNode)
            FTree.UpdateFolderCaption(root, FDatabase.document().find(DocKey::Connections));
        folderNode->setExpanded(true);
    }
    TMsgTools::ShowINfo(result.Summary());
    return result.Imported;
}

// Keys of the existing child nodes decide which items still need one; existing subfolders are
// walked too, since an import can add into a group folder already there.
void TFileCommands::showNewNodes(QTreeWidgetItem *folderNode, TJsonNode *folder)
{
    QHash<QString, QTreeWidgetItem *> shown;
    for (int i = 0; i < folderNode->childCount(); ++i) {
        if (const TJsonNode *item = TServerTree::ItemOf(folderNode->child(i)))
            shown.insert(item->stringOf(DocKey::Key), folderNode->child(i));
    }
    QList<TJsonNode *> missing;
    if (TJsonNode *data = folder->find(DocKey::Data)) {
        for (const auto &child : *data) {
            if (QTreeWidgetItem *node = shown.value(child->stringOf(DocKey::Key))) {
                if (IsItemType(*child, ItemType::Folder))
                    showNewNodes(node, child.get()); // a group folder that was there already
            } else {
                missing << child.get();
            }
        }
    }
    FTree.AddServerNodes(folderNode, missing);
    // A new folder's node comes without nodes for its items.
    for (int i = 0; i < folderNode->childCount(); ++i) {
        TJsonNode *item = TServerTree::ItemOf(folderNode->child(i));
        if (item && IsItemType(*item, ItemType::Folder) && missing.contains(item))
            showNewNodes(folderNode->child(i), item);
    }
    // The root's caption is left to ImportFiles.
    if (folderNode != FTree.FindTreeNodeByKey(Doc::ServerRootKey()))
        FTree.UpdateFolderCaption(folderNode, folder);
}

void TFileCommands::actExportRdpExecute()
{
    const QList<QTreeWidgetItem *> selected = FTree.SelectedNodes();
    const TJsonNode *server = selected.isEmpty() ? nullptr : TServerTree::ServerOf(selected.first());
    if (!server)
        return;
    // The name falls back from the title to the address; a slash would make a path, so it becomes
    // an underscore.
    QString name = server->stringOf(DocKey::Title).trimmed();
    if (name.isEmpty())
        name = server->stringOf(DocKey::Server).trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = QFileDialog::getSaveFileName(
        FOwner, tr("导出为 .rdp 文件"), QDir::home().filePath(name + QStringLiteral(".rdp")), tr("连接文件 (*.rdp)"));
    if (path.isEmpty())
        return;
    ExportServer(*server, path);
}

// QSaveFile replaces path only on commit, so a failed write leaves an earlier file as it was; each
// failed step throws with the path and the error text.
void TFileCommands::ExportServer(const TJsonNode &server, const QString &path)
{
    QSaveFile file(path);
    // The file names the user and the server: readable by its owner only.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(WriteRdpFile(RdpFileFromServer(server))) < 0 || !file.commit())
        throw std::runtime_error(tr("无法写入 %1：%2").arg(path, file.errorString()).toStdString());
}
