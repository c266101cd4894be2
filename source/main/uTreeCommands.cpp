/*
 * Carries out the server tree's commands: new, copy, edit and delete for folders, servers and ID
 * cards, applying cards, bulk import, opening and searching. Most commands take the first selected
 * node of the kinds they accept and change its TJsonNode item in the document, usually through a
 * form. They then mirror the change into TServerTree and refresh folder captions, and some end
 * with a save. Deleting a server stops its status watch and closes its session before the item
 * goes. Bulk import saves first, then adds nodes in slices while the monitor holds watch starts.
 */
#include "uTreeCommands.h"

#include "uDisplayText.h"

#include "TJsonNode.h"
#include "uBackup.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "ufrmApply.h"
#include "ufrmCard.h"
#include "ufrmEdit.h"
#include "ufrmGrp.h"
#include "ufrmImport.h"
#include "uLongWork.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"

#include <QScopeGuard>
#include <QTreeWidget>

#include <algorithm>

TTreeCommands::TTreeCommands(QWidget *owner, TServerTree &tree, TConnectionDatabase &database, TStatusMonitor &monitor,
                             TSessionHost &sessions, QObject *parent)
    : QObject(parent)
    , FOwner(owner)
    , FTree(tree)
    , FDatabase(database)
    , FMonitor(monitor)
    , FSessions(sessions)
{}

// Only the first selected node counts. It is returned only when its item's type is in kinds, so a
// selection that starts with a folder gives nullptr for {Server}.
QTreeWidgetItem *TTreeCommands::firstSelected(std::initializer_list<int> kinds) const
{
    const QList<QTreeWidgetItem *> selected = FTree.SelectedNodes();
    if (selected.isEmpty())
        return nullptr;
    const TJsonNode *item = TServerTree::ItemOf(selected.first());
    if (!item)
        return nullptr;
    for (int kind : kinds) {
        if (ItemTypeOf(*item) == kind)
            return selected.first();
    }
    return nullptr;
}

QTreeWidgetItem *TTreeCommands::serverRootNode() const { return FTree.FindTreeNodeByKey(Doc::ServerRootKey()); }

QTreeWidgetItem *TTreeCommands::idCardRootNode() const { return FTree.FindTreeNodeByKey(Doc::IdCardRootKey()); }

// This gives nullptr when the document has no such member.
TJsonNode *TTreeCommands::rootItem(const QString &member) const { return FDatabase.document().find(member); }

void TTreeCommands::save() { FDatabase.SaveDatabase(FDatabase.document(), false); }

void TTreeCommands::actNewFolderExecute()
{
    QString name;
    if (!ShowGrpNameForm(FOwner, name, TFormMode::New))
        return;
    TJsonNode *connections = rootItem(DocKey::Connections);
    // The folder gets an empty Data array, so servers can be inserted under it later.
    TJsonNode *folder = connections->member(DocKey::Data)->addObject();
    folder->setStringOf(DocKey::Key, NewGuid());
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, name);
    folder->addArray(DocKey::Data);
    // New folders always go to the top level, whatever is selected.
    QTreeWidgetItem *rootNode = serverRootNode();
    QTreeWidgetItem *node = FTree.AddServerNode(rootNode, folder);
    FTree.UpdateFolderCaption(rootNode, connections);
    FTree.RevealNode(node);
}

void TTreeCommands::actNewConnectExecute()
{
    // A selected server resolves to its parent, so the new server becomes its sibling; a selected
    // folder or the root receives it as a child.
    QTreeWidgetItem *target = firstSelected({int(ItemType::Server), int(ItemType::Folder), int(ItemType::ServerRoot)});
    if (target && IsItemType(*TServerTree::ItemOf(target), ItemType::Server))
        target = target->parent();
    if (!target)
        return;
    // The item is built outside the document and inserted only once the form is accepted, so a
    // cancel leaves the document untouched.
    auto server = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    server->setIntOf(DocKey::Type, int(ItemType::Server));
    server->setStringOf(DocKey::Key, NewGuid());
    if (!ShowEditForm(FOwner, *server, TFormMode::New))
        return;
    TJsonNode *targetItem = TServerTree::ItemOf(target);
    TJsonNode *added = targetItem->member(DocKey::Data)->insert(std::move(server));
    QTreeWidgetItem *node = FTree.AddServerNode(target, added);
    FTree.UpdateFolderCaption(target, targetItem);
    FTree.RevealNode(node);
    // The root caption is refreshed too, because the target may be a folder below it.
    FTree.UpdateFolderCaption(serverRootNode(), rootItem(DocKey::Connections));
}

void TTreeCommands::actCopyConnectExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::Server)});
    if (!node)
        return;
    const TJsonNode *original = TServerTree::ItemOf(node);
    // owner is the array holding the original, so inserting at index()+1 puts the copy right after
    // it.
    TJsonNode *owner = original->parent();
    std::unique_ptr<TJsonNode> server = original->copy();
    server->setStringOf(DocKey::Key, NewGuid());
    server->setStringOf(DocKey::Title, CopyTitle(*original));
    // Connected is set only when the original has it, so a server without it does not gain the
    // member.
    if (server->find(DocKey::Connected))
        server->setBoolOf(DocKey::Connected, false); // the original's session is not the copy's
    TJsonNode *added = owner->insert(std::move(server), original->index() + 1);
    QTreeWidgetItem *parentNode = node->parent();
    QTreeWidgetItem *copyNode = FTree.AddServerNode(parentNode, added);
    // Right after the original, in the tree as in the document.
    parentNode->insertChild(parentNode->indexOfChild(node) + 1,
                            parentNode->takeChild(parentNode->indexOfChild(copyNode)));
    TJsonNode *parentItem = TServerTree::ItemOf(parentNode);
    FTree.UpdateFolderCaption(parentNode, parentItem);
    // When the parent is the root, the caption update above has already covered it.
    if (parentNode != serverRootNode())
        FTree.UpdateFolderCaption(serverRootNode(), rootItem(DocKey::Connections));
    FTree.RevealNode(copyNode);
}

QString TTreeCommands::CopyTitle(const TJsonNode &server)
{
    QString title = server.stringOf(DocKey::Title);
    if (title.isEmpty())
        title = server.stringOf(DocKey::Server);
    // For example, an untitled server at srv1 is titled "srv1 - 副本".
    return tr("%1 - 副本").arg(title);
}

void TTreeCommands::actEditConnectExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::Server)});
    if (!node)
        return;
    TJsonNode *server = TServerTree::ItemOf(node);
    // The status thread reads nothing of the item while it changes; it goes on however the
    // dialog ends, and its next probe uses the new address.
    FMonitor.Pause(server);
    // The guard is declared right after Pause, so Resume runs on every way out, including a cancel
    // or an exception from the form.
    const auto resume = qScopeGuard([&] { FMonitor.Resume(server); });
    if (!ShowEditForm(FOwner, *server, TFormMode::Edit))
        return;
    // The caption is rebuilt from the edited item, because the form may have changed both the
    // title and the address.
    node->setText(0, TServerTree::NodeCaption(*server));
    save();
}

void TTreeCommands::actNewIDCardExecute()
{
    TJsonNode *idCards = rootItem(DocKey::IdCards);
    auto card = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    card->setIntOf(DocKey::Type, int(ItemType::IdCard));
    card->setStringOf(DocKey::Key, NewGuid());
    if (!ShowCardForm(FOwner, *card, TFormMode::New))
        return;
    TJsonNode *added = idCards->member(DocKey::Data)->insert(std::move(card));
    FTree.RevealNode(FTree.AddServerNode(idCardRootNode(), added));
}

void TTreeCommands::actEditFolderExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::Folder)});
    if (!node)
        return;
    TJsonNode *folder = TServerTree::ItemOf(node);
    QString name = folder->stringOf(DocKey::Title);
    if (!ShowGrpNameForm(FOwner, name, TFormMode::Edit))
        return;
    // name was a working copy; the item changes only after OK.
    folder->setStringOf(DocKey::Title, name);
    FTree.UpdateFolderCaption(node, folder);
    save();
}

void TTreeCommands::actEditIDCardExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::IdCard)});
    if (!node)
        return;
    TJsonNode *card = TServerTree::ItemOf(node);
    if (!ShowCardForm(FOwner, *card, TFormMode::Edit))
        return;
    node->setText(0, card->stringOf(DocKey::Title));
    save();
}

void TTreeCommands::removeItem(QTreeWidgetItem *node)
{
    // The item and its owner are read while the node still exists, because ItemOf reaches the item
    // through the node.
    TJsonNode *item = TServerTree::ItemOf(node);
    TJsonNode *owner = item->parent();
    // The node goes first, so the tree never holds a node whose item is already removed.
    delete node;
    owner->removeChild(item);
}

void TTreeCommands::actDelConnectExecute()
{
    QList<QTreeWidgetItem *> servers;
    for (QTreeWidgetItem *node : FTree.SelectedNodes()) {
        // Only nodes with a server item are collected; folders or cards in a mixed selection are
        // left alone.
        if (TServerTree::ServerOf(node))
            servers << node;
    }
    if (servers.isEmpty() || !TMsgTools::Warning(DeleteServersQuestion(servers)))
        return;
    // From the last selected to the first, as the selection was made.
    for (auto it = servers.crbegin(); it != servers.crend(); ++it) {
        QTreeWidgetItem *node = *it;
        TJsonNode *server = TServerTree::ServerOf(node);
        QTreeWidgetItem *parentNode = node->parent();
        // server->parent() is the Data array, and its parent is the folder or root item whose
        // caption is refreshed below; it is nullptr when the server has no owner.
        TJsonNode *owningItem = server->parent() ? server->parent()->parent() : nullptr;
        // Nothing may point at the item once it is gone: its status thread and its session.
        FMonitor.Stop(server);
        FSessions.CloseSessionOf(server);
        removeItem(node);
        FTree.UpdateFolderCaption(parentNode, owningItem);
    }
    FTree.UpdateFolderCaption(serverRootNode(), rootItem(DocKey::Connections));
    save();
}

QString TTreeCommands::DeleteServersQuestion(const QList<QTreeWidgetItem *> &servers)
{
    // Three selected servers give a count question; exactly one is named by title and address.
    if (servers.size() > 1)
        return tr("确定删除选中的 %1 个服务器?").arg(servers.size());
    const TJsonNode &server = *TServerTree::ServerOf(servers.first());
    const QString address = server.stringOf(DocKey::Server);
    const QString title = DisplayText::Caption(server.stringOf(DocKey::Title));
    // Several servers may share an address: the title says which one is meant.
    return title.isEmpty() || title == address ? tr("%1,确定删除?").arg(address)
                                               : tr("%1（%2）,确定删除?").arg(title, address);
}

void TTreeCommands::actDelFolderExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::Folder)});
    if (!node)
        return;
    // Only a folder without child nodes can be deleted.
    if (node->childCount() > 0) {
        TMsgTools::Refusal(tr("无法删除，请先删除服务器"));
        return;
    }
    if (!TMsgTools::Warning(tr("亲，您要删除组?")))
        return;
    removeItem(node);
    save();
    FTree.UpdateFolderCaption(serverRootNode(), rootItem(DocKey::Connections));
}

void TTreeCommands::actDelIDCardExecute()
{
    QTreeWidgetItem *node = firstSelected({int(ItemType::IdCard)});
    if (!node)
        return;
    if (!TMsgTools::Warning(tr("亲，id卡很方便的哦，可以一个用户名和密码应用到好多好多服务器，确定删除?")))
        return;
    removeItem(node);
    save();
}

void TTreeCommands::actApplyIDCardExecute()
{
    // Cards apply to a folder or to the root, not to a single server.
    QTreeWidgetItem *node = firstSelected({int(ItemType::Folder), int(ItemType::ServerRoot)});
    if (!node)
        return;
    if (!ShowApplyForm(FOwner, *rootItem(DocKey::IdCards), *TServerTree::ItemOf(node)))
        return;
    // A server's caption shows its description, which the card has just replaced.
    FTree.UpdateServerCaptions(node);
    save();
}

void TTreeCommands::actBulkImportExecute()
{
    TJsonNode *connections = rootItem(DocKey::Connections);
    if (!connections)
        return;
    // The import folder is found by its fixed key, so repeated imports reuse one folder.
    TJsonNode *folder = FindTopItemByKey(FDatabase.document(), Doc::ImportFolderKey());
    // This records whether the call created the folder, so that only a folder made here is removed
    // when nothing was imported.
    const bool madeFolder = !folder;
    if (madeFolder) {
        folder = connections->member(DocKey::Data)->addObject();
        folder->setStringOf(DocKey::Key, Doc::ImportFolderKey());
        folder->setIntOf(DocKey::Type, int(ItemType::Folder));
        folder->setStringOf(DocKey::Title, QStringLiteral("New Import"));
        folder->addArray(DocKey::Data);
    }
    // Each run is saved and shown at once, or taken back whole when it cannot be saved.
    const bool imported =
        ShowImportForm(FOwner, folder, [this, folder](TLongWork &work) { ShowImportedServers(folder, work); });
    // Nothing imported: an empty folder the tree does not show must not reach the file.
    if (!imported && madeFolder)
        folder->parent()->removeChild(folder);
}

void TTreeCommands::ShowImportedServers(TJsonNode *folder, TLongWork &work)
{
    // First, so that a failed save has shown nothing the caller would have to take back.
    FDatabase.SaveDatabase(FDatabase.document(), true, &work);
    QTreeWidgetItem *rootNode = serverRootNode();
    const QString folderKey = folder->stringOf(DocKey::Key);
    // Without a save of its own: the document was saved just now.
    if (!FTree.FindTreeNodeByKey(folderKey))
        FTree.AddServerNodes(rootNode, {folder});
    QTreeWidgetItem *folderNode = FTree.FindTreeNodeByKey(folderKey);
    if (!folderNode)
        return;
    // Servers already shown are skipped. For example, a folder holding 1200 servers with 200 nodes
    // gives 1000 missing, so a second run adds only the new ones.
    QSet<QString> shown;
    for (int i = 0; i < folderNode->childCount(); ++i) {
        if (const TJsonNode *item = TServerTree::ItemOf(folderNode->child(i)))
            shown.insert(item->stringOf(DocKey::Key));
    }
    QList<TJsonNode *> missing;
    if (TJsonNode *data = folder->find(DocKey::Data)) {
        for (const auto &server : *data) {
            if (!shown.contains(server->stringOf(DocKey::Key)))
                missing << server.get();
        }
    }
    // Watch starts are held while the nodes go in. The guard releases them on every way out,
    // exceptions included, so they begin later in batches.
    FMonitor.HoldStarts();
    const auto release = qScopeGuard([this] { FMonitor.ReleaseStarts(); });
    // Every node is added; the first error of a watch is told at the end.
    constexpr qsizetype kNodesPerSlice = 500;
    std::exception_ptr firstError;
    qsizetype added = 0;
    work.progress().BeginStage(tr("正在把 %1 台服务器加入服务器树").arg(missing.size()), missing.size(), false);
    work.RunSlices([&](TWorkProgress &progress) {
        try {
            FTree.AddServerNodes(folderNode, missing.mid(added, kNodesPerSlice));
        } catch (...) {
            // Only the first exception is kept, and later slices still run, so every remaining
            // node gets its turn.
            if (!firstError)
                firstError = std::current_exception();
        }
        // min keeps added at the total, so mid() and the progress never go past it.
        added = std::min(added + kNodesPerSlice, missing.size());
        progress.SetDone(added);
        // With nothing missing, the first slice adds nothing and ends the run, since 0 >= 0.
        return added >= missing.size();
    });
    FTree.UpdateFolderCaption(folderNode, folder);
    FTree.UpdateFolderCaption(rootNode, rootItem(DocKey::Connections));
    // The error is rethrown after both captions are refreshed; the release guard then runs as the
    // exception leaves.
    if (firstError)
        std::rethrow_exception(firstError);
}

// ---------------------------------------------------------------- opening and searching

void TTreeCommands::OpenSelection()
{
    const QList<QTreeWidgetItem *> selected = FTree.SelectedNodes();
    // The first selected node decides what opening means; for servers the whole selection is
    // connected.
    const TJsonNode *item = selected.isEmpty() ? nullptr : TServerTree::ItemOf(selected.first());
    if (!item)
        return;
    if (IsItemType(*item, ItemType::IdCard)) {
        actEditIDCardExecute();
    } else if (IsItemType(*item, ItemType::Server)) {
        FSessions.ConnectNodes(selected); // as "连接" does
    }
}

void TTreeCommands::OpenCurrent()
{
    QTreeWidgetItem *current = FTree.view()->currentItem();
    // The current item counts only while it is selected; otherwise OpenSelection decides from the
    // selection.
    const TJsonNode *item = current && current->isSelected() ? TServerTree::ItemOf(current) : nullptr;
    // Folders and roots with children toggle expansion instead of opening; servers and cards
    // always open.
    if (item && current->childCount() > 0 && !IsItemType(*item, ItemType::Server)
        && !IsItemType(*item, ItemType::IdCard)) {
        current->setExpanded(!current->isExpanded());
        return;
    }
    OpenSelection();
}

void TTreeCommands::DeleteSelection()
{
    const QList<QTreeWidgetItem *> selected = FTree.SelectedNodes();
    // Any server in the selection makes it a server deletion, even when the first node is a
    // folder.
    if (std::any_of(selected.begin(), selected.end(), [](QTreeWidgetItem *n) { return TServerTree::ServerOf(n); })) {
        actDelConnectExecute();
        return;
    }
    const TJsonNode *item = selected.isEmpty() ? nullptr : TServerTree::ItemOf(selected.first());
    if (item && IsItemType(*item, ItemType::Folder))
        actDelFolderExecute();
    else if (item && IsItemType(*item, ItemType::IdCard))
        actDelIDCardExecute();
}

void TTreeCommands::Search(const QString &text, bool filterActive)
{
    QTreeWidgetItem *found = FTree.FindNodeByTitle(text);
    // When no title matches, the text is not empty and the filter is on, the first server the
    // filter shows is taken.
    if (!found && !text.isEmpty() && filterActive)
        found = FTree.FirstShownServer();
    if (!found)
        return;
    FTree.view()->setCurrentItem(found, 0, QItemSelectionModel::ClearAndSelect);
    FTree.view()->scrollToItem(found);
    // Only server nodes open a session tab; a folder or card is just selected and scrolled to.
    if (TServerTree::ServerOf(found))
        FSessions.OpenSessionInTab(found);
}
