/*
 * A QTreeWidget that shows the server tree and handles its mouse selection, keys, hints and drag
 * and drop. Clicks select only through mousePressEvent (selectionCommand lets the base class act
 * on just a Shift press), and Return, Delete and Ctrl+D become signals. A drag of its own nodes
 * gathers the draggable selected nodes into FDrgItem, and the drop hands each one to the moveNode
 * callback. Connection files dropped from outside go to filesDropped with the node under the
 * mouse. FLastNode, FDropTarget and the drag list hold raw node pointers, so rowsAboutToBeRemoved
 * and reset clear the ones that leave the tree.
 */
#include "uServerTreeView.h"

#include "uDisplayText.h"
#include "uDocument.h"
#include "uIcmpPing.h"
#include "uMsgTools.h"
#include "uProbeMethod.h"
#include "uServerTree.h"

#include "uFileImport.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolTip>

namespace {

// Marks a drag that this view started; the nodes themselves stay in the drag list.
const QString kDragFormat = QStringLiteral("application/x-vorla-tree-nodes");

// True only for the four mouse button and move event types; a null event counts as none, so
// selectionCommand treats it like a key or a change made in code.
bool isMouseEvent(const QEvent *event)
{
    switch (event ? event->type() : QEvent::None) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

// Only server and folder nodes that have an item and a parent can be dragged; roots (no parent)
// and every other kind stay put.
bool isDraggable(const QTreeWidgetItem *node)
{
    const TJsonNode *item = TServerTree::ItemOf(node);
    return item && node->parent() && (IsItemType(*item, ItemType::Server) || IsItemType(*item, ItemType::Folder));
}

// True when ancestor is node itself or any node above it; a null node gives false.
bool isBelowOrAt(const QTreeWidgetItem *node, const QTreeWidgetItem *ancestor)
{
    for (; node; node = node->parent()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

} // namespace

TServerTreeView::TServerTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false); // drops go onto a node, never between two; drawRow marks it
}

TServerTreeView::~TServerTreeView() = default;

QItemSelectionModel::SelectionFlags TServerTreeView::selectionCommand(const QModelIndex &index,
                                                                      const QEvent *event) const
{
    // Mouse clicks select as mousePressEvent says; only a Shift click extends a range the
    // usual way. Keys keep the view's own selection.
    if (isMouseEvent(event)) {
        // isMouseEvent has let only mouse events through, and each is a QInputEvent, so its
        // modifiers can be read here.
        const auto modifiers = static_cast<const QInputEvent *>(event)->modifiers();
        const bool shiftOnly = (modifiers & Qt::ShiftModifier) && !(modifiers & Qt::ControlModifier);
        // Ctrl+Shift, a plain click, a release, a double click or a move all give NoUpdate; only a
        // press with Shift and no Ctrl falls through to the base rule.
        if (!shiftOnly || event->type() != QEvent::MouseButtonPress)
            return QItemSelectionModel::NoUpdate;
    }
    return QTreeWidget::selectionCommand(index, event);
}

void TServerTreeView::mousePressEvent(QMouseEvent *event)
{
    // The base class runs first so it can expand, collapse and set the current node before the
    // selection is redone below.
    QTreeWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem *node = itemAt(pos);
    // A click left of the caption (the expand button, the indentation) only expands.
    if (node && pos.x() < visualItemRect(node).left())
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;

    // A right click adds the node under the mouse to the selection without clearing the others, so
    // a following action can act on it.
    if (event->button() == Qt::RightButton) {
        if (node) {
            node->setSelected(true);
            Q_EMIT nodeClicked(node);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A plain click starts a fresh selection; Ctrl or Shift keep what was selected, and Shift's
    // range came from selectionCommand.
    if (!ctrl && !shift)
        clearSelection();
    if (node) {
        node->setSelected(true);
        Q_EMIT nodeClicked(node);
        // FLastNode is cleared here and set again just below only for a Ctrl click, so it holds
        // the node of the latest Ctrl click, or nullptr when that click hit empty space.
        FLastNode = nullptr;
    }
    if (ctrl)
        FLastNode = node;
}

void TServerTreeView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only a bare Enter, or keypad Enter, opens; with other modifiers the key goes on to the
        // base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            Q_EMIT openKeyPressed();
            return;
        }
    } else if (event->matches(QKeySequence::Delete)) {
        Q_EMIT deleteKeyPressed();
        return;
    } else if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_D)) {
        Q_EMIT copyKeyPressed();
        return;
    }
    // Every other key, arrows included, keeps the tree's own navigation and selection.
    QTreeWidget::keyPressEvent(event);
}

bool TServerTreeView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    // Over a server the hint is its description and how its last probe went; elsewhere there is none.
    const auto *help = static_cast<QHelpEvent *>(event);
    QTreeWidgetItem *node = itemAt(help->pos());
    const TJsonNode *server = TServerTree::ServerOf(node);
    QString description = server ? DisplayText::Hint(server->stringOf(DocKey::Description)) : QString();
    // The status is read only when the watch is a TPingThread with a reply; it joins the
    // description on a new line, or stands alone when there is no description.
    if (const auto *watch = server ? qobject_cast<const TPingThread *>(server->PingThd()) : nullptr;
        watch && watch->LastReply()) {
        const QString status = ProbeReplyText(*watch->LastReply());
        description = description.isEmpty() ? status : description + QLatin1Char('\n') + status;
    }
    if (description.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), description, viewport(), visualItemRect(node));
    // Returning true keeps the base class from showing its own hint.
    return true;
}

// ---------------------------------------------------------------- drag and drop

bool TServerTreeView::tvSvrStartDrag()
{
    // A drag list left from an earlier drag is emptied and reused; it is created only when the
    // first draggable node turns up.
    if (FDrgItem)
        FDrgItem->FNodeList.clear();
    for (QTreeWidgetItem *node : selectedItems()) {
        if (!isDraggable(node))
            continue;
        if (!FDrgItem)
            FDrgItem = std::make_unique<TDragItem>();
        FDrgItem->FNodeList.append(node);
    }
    // The Ctrl-clicked node goes along even when it is in the list already.
    if (FDrgItem && FLastNode && isDraggable(FLastNode))
        FDrgItem->FNodeList.append(FLastNode);
    // False when nothing draggable is selected, and startDrag then starts no drag.
    return FDrgItem && !FDrgItem->FNodeList.isEmpty();
}

bool TServerTreeView::tvSvrDragOver(const QPoint &pos) const
{
    if (!FDrgItem)
        return false;
    const QTreeWidgetItem *target = itemAt(pos);
    // A drop onto one of the dragged nodes is refused.
    if (!target || FDrgItem->FNodeList.contains(target))
        return false;
    // Climbs to the root: a drop is allowed anywhere under a root that has an item and is not the
    // ID-card root.
    const QTreeWidgetItem *top = target;
    while (top->parent())
        top = top->parent();
    const TJsonNode *root = TServerTree::ItemOf(top);
    return root && !IsItemType(*root, ItemType::IdCardRoot);
}

void TServerTreeView::tvSvrDragDrop(const QPoint &pos)
{
    QTreeWidgetItem *target = itemAt(pos);
    if (!target || !FDrgItem || !moveNode)
        return;
    // FDropping stays true while the moves run, so forgetRemoved keeps the drag list when a moved
    // node is taken out and put back; it gets its old value back when this scope ends.
    const QScopedValueRollback dropping(FDropping, true);
    // One at a time, last entry first; a refusal leaves the rest where they are.
    TMsgTools::RunGuarded([&] {
        // For a drag of A and B with A also Ctrl-clicked, the list is A, B, A: A moves first, then
        // B, then A again onto the same target. An entry equal to the target is skipped but still
        // removed.
        while (!FDrgItem->FNodeList.isEmpty()) {
            QTreeWidgetItem *node = FDrgItem->FNodeList.last();
            if (node != target)
                moveNode(target, node);
            FDrgItem->FNodeList.removeLast();
        }
    });
}

// The empty payload under kDragFormat only marks the drag; the source must also be this very view.
bool TServerTreeView::isOurDrag(const QDropEvent *event) const
{
    return event->source() == this && event->mimeData() && event->mimeData()->hasFormat(kDragFormat);
}

void TServerTreeView::startDrag(Qt::DropActions)
{
    if (!tvSvrStartDrag())
        return;
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setData(kDragFormat, QByteArray());
    drag->setMimeData(mime);
    // The first dragged node's icon becomes the drag image, at the view's icon size or 16×16 when
    // that size is not valid.
    if (QTreeWidgetItem *first = FDrgItem->FNodeList.first(); !first->icon(0).isNull())
        drag->setPixmap(first->icon(0).pixmap(iconSize().isValid() ? iconSize() : QSize(16, 16)));
    // exec returns only when the drag ends, by drop or cancel, and the outline is cleared in
    // either case.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    setDropTarget(nullptr);
}

QStringList TServerTreeView::droppedConnectionFiles(const QDropEvent *event) const
{
    QStringList paths;
    // Files are taken only when a filesDropped handler is set and the drag has no source widget
    // here (it comes from another program); only local files that IsConnectionFile accepts are
    // kept.
    if (!filesDropped || event->source() || !event->mimeData() || !event->mimeData()->hasUrls())
        return paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile() && IsConnectionFile(url.toLocalFile()))
            paths << url.toLocalFile();
    }
    return paths;
}

void TServerTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // The view's own node drag, or at least one connection file, lets the drag in; anything else
    // is ignored at entry.
    if (isOurDrag(event) || !droppedConnectionFiles(event).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TServerTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isOurDrag(event)) {
        // Files from the file manager go into the folder under the mouse (a server's folder).
        if (droppedConnectionFiles(event).isEmpty()) {
            event->ignore();
            return;
        }
        setDropTarget(itemAt(event->position().toPoint()));
        // Files are copied in, never moved; over empty space the target is nullptr and no row is
        // outlined.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // The base class scrolls and expands while the mouse rests near an edge or on a folder.
    QTreeWidget::dragMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    if (tvSvrDragOver(pos)) {
        setDropTarget(itemAt(pos));
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        setDropTarget(nullptr);
        event->ignore();
    }
}

void TServerTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTarget(nullptr);
    QTreeWidget::dragLeaveEvent(event);
}

void TServerTreeView::dropEvent(QDropEvent *event)
{
    setDropTarget(nullptr);
    if (const QStringList files = droppedConnectionFiles(event); !files.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The node under the mouse, possibly nullptr, goes to the handler so it can choose the
        // folder.
        filesDropped(files, itemAt(event->position().toPoint()));
        return;
    }
    // The same test used during the move decides again at the drop position.
    if (!isOurDrag(event) || !tvSvrDragOver(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    tvSvrDragDrop(event->position().toPoint());
}

void TServerTreeView::setDropTarget(QTreeWidgetItem *node)
{
    // Repaints only when the target changes, since drawRow draws the outline from FDropTarget.
    if (FDropTarget == node)
        return;
    FDropTarget = node;
    viewport()->update();
}

void TServerTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeWidget::drawRow(painter, option, index);
    // The outline is a 2-pixel rectangle in the highlight colour, inset by one pixel, drawn over
    // the normal row.
    if (FDropTarget && itemFromIndex(index) == FDropTarget) {
        painter->save();
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

// ---------------------------------------------------------------- removed nodes

void TServerTreeView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Gathers the column-0 nodes of the removed rows; forgetRemoved covers the nodes below them
    // through isBelowOrAt.
    QList<QTreeWidgetItem *> removed;
    for (int row = start; row <= end; ++row) {
        if (QTreeWidgetItem *node = itemFromIndex(model()->index(row, 0, parent)))
            removed << node;
    }
    forgetRemoved(removed);
    // The pointers are dropped before the base class handles the removal, while the nodes still
    // exist.
    QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
}

void TServerTreeView::reset()
{
    // A reset can invalidate every node, so all stored pointers are cleared, not only those under
    // some rows.
    FLastNode = nullptr;
    FDropTarget = nullptr;
    if (FDrgItem)
        FDrgItem->FNodeList.clear();
    QTreeWidget::reset();
}

void TServerTreeView::forgetRemoved(const QList<QTreeWidgetItem *> &removed)
{
    // A node a drop is moving comes back at once; any other removed node may be freed next.
    const auto gone = [&removed](const QTreeWidgetItem *node) {
        for (const QTreeWidgetItem *r : removed) {
            if (isBelowOrAt(node, r))
                return true;
        }
        return false;
    };
    // The outline is cleared even during a drop, so drawRow never compares against a node that
    // left the tree.
    if (FDropTarget && gone(FDropTarget))
        setDropTarget(nullptr);
    // While a drop runs, a removal is part of a move, so FLastNode and the drag list are kept.
    if (FDropping)
        return;
    if (FLastNode && gone(FLastNode))
        FLastNode = nullptr;
    // removeIf tests each entry, so a node listed twice (selected and Ctrl-clicked) goes out both
    // times.
    if (FDrgItem)
        FDrgItem->FNodeList.removeIf(gone);
}
