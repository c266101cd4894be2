#pragma once

#include <QList>
#include <QTreeWidget>

#include <functional>
#include <memory>

// What a drag of the server tree carries: the nodes being dragged, in the order they are moved
// back to front. Made at the first drag that has something to carry and reused after.
struct TDragItem
{
    QList<QTreeWidgetItem *> FNodeList;
};

// The server tree's view: its own click selection (a plain click selects one node, Ctrl adds,
// Shift extends, a right click adds without unselecting), the description of a server as its
// hint, and the drag and drop of servers and folders. It only decides what is dragged where;
// the move itself is moveNode's (the server tree's MoveTreeNode).
class TServerTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TServerTreeView(QWidget *parent = nullptr);
    ~TServerTreeView() override;

    // Moves one node onto a drop target, document and tree together; may throw to refuse.
    std::function<void(QTreeWidgetItem *target, QTreeWidgetItem *node)> moveNode;
    // Connection files (.rdp, .remmina) dropped from another program onto the node under the
    // mouse (nullptr below the last node); without it such drops are refused.
    std::function<void(const QStringList &paths, QTreeWidgetItem *target)> filesDropped;

    // The node of the latest left click with Ctrl held; a plain click on a node clears it.
    QTreeWidgetItem *lastNode() const { return FLastNode; }
    const TDragItem *dragItem() const { return FDrgItem.get(); }

    // The drag handlers. StartDrag fills the drag list from the selection (servers and folders
    // only, plus the Ctrl-clicked node) and says whether there is anything to carry; DragOver
    // says whether the node at pos takes a drop; DragDrop moves the list onto the node at pos,
    // last entry first, and stops at the first refusal, which it shows.
    bool tvSvrStartDrag();
    bool tvSvrDragOver(const QPoint &pos) const;
    void tvSvrDragDrop(const QPoint &pos);

    void reset() override;

Q_SIGNALS:
    // A left or right mouse click on a node (the menu state follows the clicked kind).
    void nodeClicked(QTreeWidgetItem *node);
    // The keys users try first on a selection: Enter (open it), Delete, Ctrl+D (copy a server).
    void openKeyPressed();
    void deleteKeyPressed();
    void copyKeyPressed();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    bool isOurDrag(const QDropEvent *event) const;
    QStringList droppedConnectionFiles(const QDropEvent *event) const;
    void setDropTarget(QTreeWidgetItem *node);
    void forgetRemoved(const QList<QTreeWidgetItem *> &removed);

    std::unique_ptr<TDragItem> FDrgItem;
    QTreeWidgetItem *FLastNode = nullptr;
    QTreeWidgetItem *FDropTarget = nullptr;
    bool FDropping = false; // nodes taken out while a drop moves them stay in the list
};
