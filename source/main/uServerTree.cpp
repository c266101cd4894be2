/*
 * Mirrors the connection document in a QTreeWidget. Each node carries a raw pointer to its
 * TJsonNode and its image index in user roles, and each server node gets a TStatusMonitor watch
 * that probes its address and updates its icon. BuildTree creates the nodes after a load.
 * AddServerNode(s) and ShowItemChanges add, move, recaption and delete nodes after document edits.
 * MoveTreeNode moves an item in the document and the tree, then saves. Folder and root captions
 * carry counts, so changes to a node's children end with UpdateFolderCaption on it.
 */
#include "uServerTree.h"

#include "uDatabase.h"
#include "uDisplayText.h"
#include "uDocument.h"
#include "uIcmpPing.h"
#include "uImageList.h"
#include "uItemMove.h"
#include "uProbeMethod.h"
#include "uStatusMonitor.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace {
// The item pointer is stored as an integer, so the node neither owns nor tracks it; ItemOf returns
// whatever was last stored.
constexpr int kItemRole = Qt::UserRole + 1;
// Kept apart from the icon, so SetNodeImage can skip unchanged images and the status watch can
// read the current one.
constexpr int kImageRole = Qt::UserRole + 2;

// The roots' titles as every document stores them (Doc::ServerRootTitle, Doc::IdCardRootTitle),
// shown in the user's language; a root with another title shows it as stored.
const char *const kRootTitles[] = {QT_TRANSLATE_NOOP("TServerTree", "服务器"),
                                   QT_TRANSLATE_NOOP("TServerTree", "用户")};

// A node and every node below it, the node first.
void ForEachNodeBelow(QTreeWidgetItem *node, const std::function<void(QTreeWidgetItem *)> &visit)
{
    // The recursion depth follows the tree's depth, and the visitor sees each parent before its
    // children.
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        ForEachNodeBelow(node->child(i), visit);
}

QString shownTitle(const TJsonNode &item)
{
    const QString title = item.stringOf(DocKey::Title);
    const int type = ItemTypeOf(item);
    // Only the two roots are translated, and only while their stored title is one of kRootTitles;
    // a renamed root shows its own name.
    if (type != int(ItemType::ServerRoot) && type != int(ItemType::IdCardRoot))
        return title;
    for (const char *root : kRootTitles) {
        if (title == QString::fromUtf8(root))
            return TServerTree::tr(root);
    }
    return title;
}
} // namespace

TServerTree::TServerTree(QTreeWidget *view, TConnectionDatabase &database, const TImageList &images,
                         TStatusMonitor &monitor, QObject *parent)
    : QObject(parent)
    , FView(view)
    , FDatabase(database)
    , FImages(images)
    , FMonitor(monitor)
{}

TJsonNode *TServerTree::ItemOf(const QTreeWidgetItem *node)
{
    // A null node gives null, and so does a node without the role, since its empty QVariant
    // converts to 0.
    return node ? reinterpret_cast<TJsonNode *>(node->data(0, kItemRole).value<quintptr>()) : nullptr;
}

void TServerTree::SetItemOf(QTreeWidgetItem *node, TJsonNode *item)
{
    node->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
}

int TServerTree::NodeImage(const QTreeWidgetItem *node)
{
    const QVariant v = node->data(0, kImageRole);
    return v.isValid() ? v.toInt() : -1;
}

void TServerTree::SetNodeImage(QTreeWidgetItem *node, int imageIndex)
{
    // Each status result calls this, so an unchanged image creates no new icon.
    if (NodeImage(node) == imageIndex)
        return;
    node->setData(0, kImageRole, imageIndex);
    node->setIcon(0, FImages.icon(imageIndex));
}

QString TServerTree::NodeCaption(const TJsonNode &item)
{
    QString caption = shownTitle(item);
    if (caption.isEmpty())
        caption = item.stringOf(DocKey::Server);
    const QString description = item.stringOf(DocKey::Description);
    if (!description.isEmpty())
        caption += QLatin1Char('(') + description + QLatin1Char(')');
    return DisplayText::Caption(caption);
}

TJsonNode *TServerTree::ServerOf(QTreeWidgetItem *node)
{
    // Top-level nodes are roots and never count as servers, whatever item they hold.
    if (!node || !node->parent())
        return nullptr;
    TJsonNode *item = ItemOf(node);
    return item && IsItemType(*item, ItemType::Server) ? item : nullptr;
}

QList<QTreeWidgetItem *> TServerTree::SelectedNodes() const { return FView->selectedItems(); }

QTreeWidgetItem *TServerTree::FocusedNode() const { return FView->currentItem(); }

QTreeWidgetItem *TServerTree::AddServerNode(QTreeWidgetItem *parent, TJsonNode *item)
{
    std::exception_ptr threadError;
    QTreeWidgetItem *node = addNode(parent, item, threadError);
    if (!node)
        return nullptr;
    // The save comes last so that a failing status thread cannot keep the change unsaved;
    // either error still reaches the caller.
    FDatabase.SaveDatabase(FDatabase.document(), false);
    if (threadError)
        std::rethrow_exception(threadError);
    return node;
}

int TServerTree::AddServerNodes(QTreeWidgetItem *parent, const QList<TJsonNode *> &items)
{
    // addNode restores whatever update state it found, so switching updates off here keeps
    // repaints off across the whole batch.
    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    std::exception_ptr threadError;
    int added = 0;
    // Unlike AddServerNode, this does not save. Failed watches do not stop the loop; the first one
    // is rethrown after all items are added.
    for (TJsonNode *item : items) {
        std::exception_ptr error;
        added += addNode(parent, item, error) ? 1 : 0;
        if (error && !threadError)
            threadError = error;
    }
    FView->setUpdatesEnabled(updates);
    if (threadError)
        std::rethrow_exception(threadError);
    return added;
}

QTreeWidgetItem *TServerTree::addNode(QTreeWidgetItem *parent, TJsonNode *item, std::exception_ptr &threadError)
{
    const int type = ItemTypeOf(*item);
    // Only kinds from ID card to ID-card root get a node. Any other item returns null, and callers
    // treat that as nothing added.
    if (type < int(ItemType::IdCard) || type > int(ItemType::IdCardRoot))
        return nullptr;

    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FView);
    SetItemOf(node, item);
    // ID cards show their raw title. Every other kind gets NodeCaption, which folders and the
    // server root then overwrite with counts.
    node->setText(0, type == int(ItemType::IdCard) ? item->stringOf(DocKey::Title) : NodeCaption(*item));

    switch (ItemType(type)) {
    case ItemType::ServerRoot:
        UpdateFolderCaption(node, item);
        SetNodeImage(node, TImageList::ServerRoot);
        break;
    case ItemType::IdCardRoot:
        SetNodeImage(node, TImageList::IdCardRoot);
        break;
    case ItemType::Folder:
        UpdateFolderCaption(node, item);
        SetNodeImage(node, TImageList::Folder);
        break;
    case ItemType::Server:
        SetNodeImage(node, TImageList::ServerOffline);
        // A new server node starts offline, and the document's Connected flag is reset to match
        // until the watch reports.
        item->setBoolOf(DocKey::Connected, false);
        break;
    case ItemType::IdCard:
        SetNodeImage(node, TImageList::IdCard);
        break;
    }

    FView->setUpdatesEnabled(updates);
    // The first root is expanded as soon as it exists, so the nodes directly under it are visible.
    if (FView->topLevelItemCount() > 0 && !FView->topLevelItem(0)->isExpanded())
        FView->topLevelItem(0)->setExpanded(true);

    // The watch starts only once the node is complete. Its failure is handed back instead of
    // thrown, so the node stays in the tree.
    if (type == int(ItemType::Server)) {
        try {
            watchServer(node, item);
        } catch (...) {
            threadError = std::current_exception();
        }
    }
    return node;
}

void TServerTree::watchServer(QTreeWidgetItem *node, TJsonNode *item)
{
    // The thread reads the item through its node each time, so an edited address takes effect
    // at the next cycle; whoever removes the node stops the thread first.
    FMonitor.Watch(
        item,
        [this, node]() -> std::optional<TProbeTarget> {
            // Runs on the monitor's side for every probe. A node whose item is gone makes that
            // cycle return no target.
            const TJsonNode *current = ItemOf(node);
            if (!current)
                return std::nullopt;
            // Without a PublicParam member, the probe method defaults to ICMP.
            const TJsonNode *publicParam = FDatabase.document().find(DocKey::PublicParam);
            return TProbeTarget(current->stringOf(DocKey::Server).trimmed(),
                                publicParam ? ProbeMethodOf(*publicParam) : TProbeMethod::Icmp, ProbePortOf(*current));
        },
        [this, node](TProbeResult result) {
            const TJsonNode *current = ItemOf(node);
            // The icon changes only while the node still holds a server item; a node rebound to
            // another kind keeps its image.
            if (current && IsItemType(*current, ItemType::Server))
                SetNodeImage(node, NextStatusImage(NodeImage(node), result));
        });
}

void TServerTree::UpdateFolderCaption(QTreeWidgetItem *node, TJsonNode *item)
{
    if (!node || !item)
        return;
    const TJsonNode *data = item->find(DocKey::Data);
    // A folder or root without Data counts 0.
    const int n = data ? data->count() : 0;
    const QString title = shownTitle(*item);
    switch (ItemTypeOf(*item)) {
    case int(ItemType::Folder):
        // For example, a folder titled Web with 3 children shows Web(x3).
        node->setText(0, title + QStringLiteral("(x") + QString::number(n) + QLatin1Char(')'));
        break;
    case int(ItemType::ServerRoot): {
        // The server root shows n, its children, and m, the entries in their Data arrays. For
        // example, 2 folders with 3 and 4 servers give (2x7); a child without Data adds to n but
        // not to m.
        qint64 m = 0;
        if (data) {
            for (const auto &element : *data) {
                if (const TJsonNode *inner = element->find(DocKey::Data))
                    m += inner->count();
            }
        }
        node->setText(0, title + QLatin1Char('(') + QString::number(n) + QLatin1Char('x') + QString::number(m)
                             + QLatin1Char(')'));
        break;
    }
    default:
        break;
    }
}

QTreeWidgetItem *TServerTree::firstNode(const std::function<bool(const TJsonNode &)> &matches) const
{
    // Iterative pre-order walk: each node before its children, roots in order.
    QList<QTreeWidgetItem *> pending;
    // Roots and children are pushed in reverse, so takeLast visits them in display order and the
    // first match in pre-order wins.
    for (int i = FView->topLevelItemCount() - 1; i >= 0; --i)
        pending.append(FView->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeLast();
        if (const TJsonNode *item = ItemOf(node); item && matches(*item))
            return node;
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.append(node->child(i));
    }
    return nullptr;
}

void TServerTree::UpdateServerCaptions(QTreeWidgetItem *node)
{
    // Recurses into every node that is not a server, so folders at any depth are covered; only
    // server captions are rewritten.
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        if (const TJsonNode *server = ServerOf(child))
            child->setText(0, NodeCaption(*server));
        else
            UpdateServerCaptions(child);
    }
}

QTreeWidgetItem *TServerTree::FindTreeNodeByKey(const QString &key) const
{
    // Keys are compared exactly; the first node in pre-order with that key is returned.
    return firstNode([&key](const TJsonNode &item) { return item.stringOf(DocKey::Key) == key; });
}

QTreeWidgetItem *TServerTree::FindNodeByTitle(const QString &text) const
{
    // An empty text would be contained in every title, so it finds nothing instead.
    if (text.isEmpty())
        return nullptr;
    return firstNode(
        [&text](const TJsonNode &item) { return item.stringOf(DocKey::Title).contains(text, Qt::CaseSensitive); });
}

QTreeWidgetItem *TServerTree::FirstShownServer() const
{
    // Looks only two levels below each visible root: servers directly under it first, then servers
    // inside each visible first-level child, in display order.
    for (int i = 0; i < FView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = FView->topLevelItem(i);
        if (root->isHidden())
            continue;
        for (int j = 0; j < root->childCount(); ++j) {
            QTreeWidgetItem *child = root->child(j);
            if (child->isHidden())
                continue;
            if (ServerOf(child))
                return child;
            for (int k = 0; k < child->childCount(); ++k) {
                if (!child->child(k)->isHidden() && ServerOf(child->child(k)))
                    return child->child(k);
            }
        }
    }
    return nullptr;
}

void TServerTree::RevealNode(QTreeWidgetItem *node)
{
    // Every ancestor is expanded first, so the node can be made current and scrolled into view.
    for (QTreeWidgetItem *above = node->parent(); above; above = above->parent())
        above->setExpanded(true);
    FView->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
    FView->scrollToItem(node);
}

void TServerTree::MoveTreeNode(QTreeWidgetItem *target, QTreeWidgetItem *node)
{
    if (!node)
        return;
    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    std::exception_ptr moveError;
    try {
        moveNode(target, node);
    } catch (...) {
        moveError = std::current_exception();
    }
    FView->setUpdatesEnabled(updates);
    // The document is saved even when the move threw or planned nothing; the move's error is
    // rethrown after the save.
    FDatabase.SaveDatabase(FDatabase.document(), false);
    if (moveError)
        std::rethrow_exception(moveError);
}

void TServerTree::placeNode(QTreeWidgetItem *node, QTreeWidgetItem *parent, int index)
{
    QTreeWidgetItem *oldParent = node->parent();
    // A node already at that index is left alone, so its expansion and selection stay as they are.
    if (oldParent == parent && oldParent->indexOfChild(node) == index)
        return;
    // Taking a node out of the view forgets its expansion and selection; put them back after.
    QList<QTreeWidgetItem *> expanded;
    ForEachNodeBelow(node, [&expanded](QTreeWidgetItem *below) {
        if (below->isExpanded())
            expanded << below;
    });
    const bool selected = node->isSelected();
    const bool current = FView->currentItem() == node;
    oldParent->takeChild(oldParent->indexOfChild(node));
    // An index past the end appends. For example, index 7 in a parent that has 3 children puts the
    // node fourth.
    parent->insertChild(std::clamp(index, 0, parent->childCount()), node);
    for (QTreeWidgetItem *n : std::as_const(expanded))
        n->setExpanded(true);
    if (current)
        FView->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
    node->setSelected(selected);
}

void TServerTree::stopWatchesBelow(QTreeWidgetItem *node)
{
    // Every server at or below the node stops its watch, so no probe reaches a node about to go.
    ForEachNodeBelow(node, [this](QTreeWidgetItem *below) {
        if (TJsonNode *server = ServerOf(below))
            FMonitor.Stop(server);
    });
}

void TServerTree::orderChildrenAsItems(QTreeWidgetItem *parent)
{
    TJsonNode *item = ItemOf(parent);
    const TJsonNode *data = item ? item->find(DocKey::Data) : nullptr;
    if (!data)
        return;
    QHash<const TJsonNode *, QTreeWidgetItem *> byItem;
    // A child without an item maps under null; document children are never null, so such a child
    // is never placed.
    for (int i = 0; i < parent->childCount(); ++i)
        byItem.insert(ItemOf(parent->child(i)), parent->child(i));
    int index = 0;
    // Matched children are placed at indexes 0, 1, 2 and so on in the document's order; nodes
    // without a matching item end up after them.
    for (const auto &child : *data)
        if (QTreeWidgetItem *node = byItem.value(child.get()))
            placeNode(node, parent, index++);
}

void TServerTree::ShowItemChanges(const QStringList &added, const QStringList &changed, const QStringList &moved,
                                  const QList<TJsonNode *> &removed)
{
    // Every node is indexed by its item's key before any change, so removed items can still be
    // found by key.
    QHash<QString, QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(FView); *it; ++it)
        if (const TJsonNode *item = ItemOf(*it))
            nodes.insert(item->stringOf(DocKey::Key), *it);
    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    QSet<QTreeWidgetItem *> recount;

    for (const TJsonNode *item : removed) {
        QTreeWidgetItem *node = nodes.value(item->stringOf(DocKey::Key));
        // Only the node that still points at this very item is deleted; a key whose node holds
        // another item is skipped.
        if (!node || ItemOf(node) != item)
            continue;
        stopWatchesBelow(node);
        ForEachNodeBelow(node, [&nodes](QTreeWidgetItem *below) {
            if (const TJsonNode *belowItem = ItemOf(below))
                nodes.remove(belowItem->stringOf(DocKey::Key));
        });
        if (node->parent())
            recount.insert(node->parent());
        // A deleted node must not be recounted later, but its parent is.
        recount.remove(node);
        delete node;
    }

    // The items of the document by key, for those added and moved.
    QHash<QString, TJsonNode *> items;
    std::vector<TJsonNode *> pending;
    // A depth-first walk over the whole document collects every object by key, roots included,
    // through each Data array.
    for (const auto &member : FDatabase.document())
        pending.push_back(member.get());
    while (!pending.empty()) {
        TJsonNode *item = pending.back();
        pending.pop_back();
        if (!item->isObject())
            continue;
        items.insert(item->stringOf(DocKey::Key), item);
        if (TJsonNode *data = item->find(DocKey::Data); data && data->isArray())
            for (const auto &child : *data)
                pending.push_back(child.get());
    }
    const auto ownerNode = [&](const TJsonNode *item) -> QTreeWidgetItem * {
        // An item sits in its owner's Data array, so the owner is two parents up, and its node is
        // looked up by the owner's key.
        const TJsonNode *owner = item->parent() ? item->parent()->parent() : nullptr;
        return owner ? nodes.value(owner->stringOf(DocKey::Key)) : nullptr;
    };

    std::exception_ptr threadError;
    for (const QString &key : added) {
        TJsonNode *item = items.value(key);
        QTreeWidgetItem *parent = item ? ownerNode(item) : nullptr;
        // An item is skipped when it or its owner's node is unknown, or when a node already exists
        // for its key. A child listed before its parent is skipped because its owner has no node
        // yet.
        if (!item || !parent || nodes.contains(key))
            continue;
        std::exception_ptr error;
        QTreeWidgetItem *node = addNode(parent, item, error);
        if (!node)
            continue;
        if (error && !threadError)
            threadError = error;
        // Its children, if any, are among the added ones after it.
        nodes.insert(key, node);
        // addNode appended the node; placeNode moves it to the item's index in its owner's Data.
        placeNode(node, parent, item->index());
        recount.insert(parent);
    }
    for (const QString &key : moved) {
        TJsonNode *item = items.value(key);
        QTreeWidgetItem *node = nodes.value(key);
        QTreeWidgetItem *parent = item ? ownerNode(item) : nullptr;
        // Top-level nodes are never moved.
        if (!item || !node || !parent || !node->parent())
            continue;
        // Both the old parent and the new parent are recounted and reordered.
        recount.insert(node->parent());
        placeNode(node, parent, item->index());
        recount.insert(parent);
    }
    for (const QString &key : changed) {
        TJsonNode *item = items.value(key);
        QTreeWidgetItem *node = nodes.value(key);
        if (!item || !node)
            continue;
        switch (ItemType(ItemTypeOf(*item))) {
        case ItemType::Server:
            node->setText(0, NodeCaption(*item));
            break;
        case ItemType::IdCard:
            node->setText(0, item->stringOf(DocKey::Title));
            break;
        default:
            // Folders and roots show counts, so they are recounted instead of recaptioned.
            recount.insert(node);
            break;
        }
    }
    // Each node went to its item's place as it came; with several in one parent, the last word
    // is the items' order.
    for (QTreeWidgetItem *parent : std::as_const(recount))
        orderChildrenAsItems(parent);
    // Counts in captions run up to the server root.
    QSet<QTreeWidgetItem *> captions;
    // Every ancestor of a recounted node is recaptioned too. For example, a server added to a
    // folder updates the folder's (xN) and the server root's (NxM).
    for (QTreeWidgetItem *node : std::as_const(recount))
        for (QTreeWidgetItem *up = node; up; up = up->parent())
            captions.insert(up);
    for (QTreeWidgetItem *node : std::as_const(captions)) {
        TJsonNode *item = ItemOf(node);
        // Folders and the server root get their counts again, and the ID-card root gets its plain
        // caption again.
        if (item && (IsItemType(*item, ItemType::Folder) || IsItemType(*item, ItemType::ServerRoot)))
            UpdateFolderCaption(node, item);
        else if (item && IsItemType(*item, ItemType::IdCardRoot))
            node->setText(0, NodeCaption(*item));
    }
    FView->setUpdatesEnabled(updates);
    if (threadError)
        std::rethrow_exception(threadError);
}

void TServerTree::moveNode(QTreeWidgetItem *target, QTreeWidgetItem *node)
{
    TJsonNode *targetItem = ItemOf(target);
    TJsonNode *movedItem = ItemOf(node);
    // A move happens only while the document has a server root, both nodes hold items and the
    // moved node has a parent.
    const TJsonNode *serverRoot = FDatabase.document().find(DocKey::Connections);
    QTreeWidgetItem *oldParent = node->parent();
    if (!targetItem || !movedItem || !serverRoot || !oldParent)
        return;
    // PlanItemMove decides the receiving container and the item to insert before; when there is no
    // plan, nothing moves.
    const std::optional<TItemMove> move = PlanItemMove(*serverRoot, *targetItem, *movedItem);
    if (!move)
        return;
    // The receiving folder and the node in front of which to insert are the target or one of
    // its ancestors, as the plan names their items.
    const auto ancestorWith = [target](const TJsonNode *item) {
        QTreeWidgetItem *n = target;
        while (n && ItemOf(n) != item)
            n = n->parent();
        return n;
    };
    QTreeWidgetItem *newParent = ancestorWith(move->container);
    QTreeWidgetItem *before = move->before ? ancestorWith(move->before) : nullptr;
    // Both must be the target or one of its ancestors; otherwise the tree could not mirror the
    // plan, and neither the document nor the tree changes.
    if (!newParent || (move->before && !before))
        return;

    // Taking a node out of the view forgets its expansion and selection; put them back after.
    QList<QTreeWidgetItem *> expanded;
    // Only the node and its direct children get their expansion back.
    if (node->isExpanded())
        expanded << node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->isExpanded())
            expanded << node->child(i);
    }
    const bool selected = node->isSelected();
    const bool current = FView->currentItem() == node;

    // The document changes first, then the tree follows with the same container and position.
    ApplyItemMove(*move, *movedItem);
    oldParent->takeChild(oldParent->indexOfChild(node));
    // Without a node to insert before, the moved node goes last.
    newParent->insertChild(before ? newParent->indexOfChild(before) : newParent->childCount(), node);

    for (QTreeWidgetItem *n : expanded)
        n->setExpanded(true);
    if (current) {
        // Without scrolling to it, which would open a collapsed folder it was dropped into.
        const bool autoScroll = FView->hasAutoScroll();
        FView->setAutoScroll(false);
        FView->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
        FView->setAutoScroll(autoScroll);
    }
    node->setSelected(selected);
    // Both parents are recounted; for example, a move from a folder of 4 into one of 2 gives (x3)
    // and (x3).
    UpdateFolderCaption(newParent, ItemOf(newParent));
    UpdateFolderCaption(oldParent, ItemOf(oldParent));
}

void TServerTree::addChildren(QTreeWidgetItem *rootNode, TJsonNode *root)
{
    TJsonNode *data = root->find(DocKey::Data);
    if (!data)
        return;
    for (const auto &child : *data) {
        QTreeWidgetItem *childNode = nullptr;
        // The server root's node is found again by its key and bound to this item instead of being
        // created twice.
        if (IsItemType(*child, ItemType::ServerRoot)) {
            childNode = FindTreeNodeByKey(Doc::ServerRootKey());
            if (childNode)
                SetItemOf(childNode, child.get());
        } else {
            // AddServerNode saves the document once for each node it adds.
            childNode = AddServerNode(rootNode, child.get());
        }
        const TJsonNode *inner = child->find(DocKey::Data);
        if (!childNode || !inner)
            continue;
        // Only two levels are built under each root: its children and their children. Deeper items
        // get no node here.
        for (const auto &grandChild : *inner)
            AddServerNode(childNode, grandChild.get());
    }
}

void TServerTree::BuildTree(TJsonNode &document)
{
    // The roots carry their fixed titles already: the load repaired them.
    FView->setUpdatesEnabled(false);
    // Only the leading Connections and IdCards members become roots; the first other member ends
    // the loop.
    for (const auto &member : document) {
        TJsonNode *root = member.get();
        if (member->name() != DocKey::Connections && member->name() != DocKey::IdCards)
            break;
        if (QTreeWidgetItem *node = AddServerNode(nullptr, root))
            addChildren(node, root);
    }
    // Updates are switched on afterwards, whatever their state was before the build.
    FView->setUpdatesEnabled(true);
}
