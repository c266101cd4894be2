#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class TConnectionDatabase;
class TImageList;
class TJsonNode;
class TStatusMonitor;

// The server tree: binds the nodes of the tree view to the items of the connection document
// (each node points at its item and never owns it), makes nodes with their captions and images,
// keeps folder and root counts, finds nodes by key, and builds the whole tree at load. A server
// node gets its status from the status monitor. Tree editing, moves and search live here too.
class TServerTree : public QObject
{
    Q_OBJECT

public:
    TServerTree(QTreeWidget *view, TConnectionDatabase &database, const TImageList &images, TStatusMonitor &monitor,
                QObject *parent = nullptr);

    QTreeWidget *view() const { return FView; }

    // A node for item under parent (a root when parent is null): caption, image, and for a
    // server a status thread; saves (unforced). nullptr for an item of unknown kind. A status
    // thread that cannot be made raises its error after the node is added and saved.
    QTreeWidgetItem *AddServerNode(QTreeWidgetItem *parent, TJsonNode *item);
    // Nodes for many items under parent, as AddServerNode makes them but without saving (the
    // caller saves once). Returns how many were made; a status thread that cannot be made
    // raises its error after all nodes are added.
    int AddServerNodes(QTreeWidgetItem *parent, const QList<TJsonNode *> &items);
    // Rewrites the caption of a folder or the server root from the item's counts.
    void UpdateFolderCaption(QTreeWidgetItem *node, TJsonNode *item);
    // Rewrites the captions of the server nodes below node (all levels) from their items, as
    // after a change that reached many servers at once (an ID card applied).
    void UpdateServerCaptions(QTreeWidgetItem *node);
    // First node in tree order whose item has exactly this key, expanded or not.
    QTreeWidgetItem *FindTreeNodeByKey(const QString &key) const;
    // First node in tree order (each node before its children, expanded or not) whose item's
    // title contains text, case-sensitively; nullptr for the empty text.
    QTreeWidgetItem *FindNodeByTitle(const QString &text) const;
    // First server node in tree order that the view shows (neither it nor a folder above it
    // hidden, as the live filter leaves them), expanded or not.
    QTreeWidgetItem *FirstShownServer() const;
    // Brings a node the user just made into sight: the folders above it open, it current and
    // the only one selected.
    void RevealNode(QTreeWidgetItem *node);
    // Moves a dragged server or folder node onto a drop target, tree and document together
    // (see PlanItemMove), refreshes the captions of the old and the new parent and saves the
    // document, also when the move is refused (TItemMoveError) or fails. The node keeps its
    // address, status watch, expansion and selection.
    void MoveTreeNode(QTreeWidgetItem *target, QTreeWidgetItem *node);
    // Builds the tree from the loaded document: the roots in document order, stopping at the
    // first other member.
    void BuildTree(TJsonNode &document);
    // Brings the tree in line with changes the document took from elsewhere (another desk of a
    // team): nodes for the added items (parents first) at their places, captions of the changed
    // ones, moved nodes moved (keeping their expansion and selection), and the nodes of removed
    // items (taken out of the document, still alive) gone with their status watches. Every other
    // node stays as it was: expansion, selection, the filter's hiding, status watches.
    void ShowItemChanges(const QStringList &added, const QStringList &changed, const QStringList &moved,
                         const QList<TJsonNode *> &removed);

    static TJsonNode *ItemOf(const QTreeWidgetItem *node);
    static void SetItemOf(QTreeWidgetItem *node, TJsonNode *item);
    static int NodeImage(const QTreeWidgetItem *node);
    void SetNodeImage(QTreeWidgetItem *node, int imageIndex);
    // The caption of a server (or ID-card root) node: title, or server when the title is empty,
    // and "(description)" when there is one.
    static QString NodeCaption(const TJsonNode &item);

    // The server item of a node, or nullptr for roots, folders, ID cards and nodes without one.
    static TJsonNode *ServerOf(QTreeWidgetItem *node);
    // Selected nodes in selection order; the focused node.
    QList<QTreeWidgetItem *> SelectedNodes() const;
    QTreeWidgetItem *FocusedNode() const;

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, TJsonNode *item, std::exception_ptr &threadError);
    QTreeWidgetItem *firstNode(const std::function<bool(const TJsonNode &)> &matches) const;
    void moveNode(QTreeWidgetItem *target, QTreeWidgetItem *node);
    void watchServer(QTreeWidgetItem *node, TJsonNode *item);
    void addChildren(QTreeWidgetItem *rootNode, TJsonNode *root);
    void stopWatchesBelow(QTreeWidgetItem *node);
    // Puts node at index below parent, keeping the expansion and selection of it and its children.
    void placeNode(QTreeWidgetItem *node, QTreeWidgetItem *parent, int index);
    // Puts parent's child nodes in the order of its items.
    void orderChildrenAsItems(QTreeWidgetItem *parent);

    QTreeWidget *FView;
    TConnectionDatabase &FDatabase;
    const TImageList &FImages;
    TStatusMonitor &FMonitor;
};
