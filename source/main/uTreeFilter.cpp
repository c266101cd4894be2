/*
 * Hides and restores nodes of the server tree for a text filter. The first non-empty text makes
 * SetFilterText call begin, which records the expanded folders, the selection and the current
 * node. Each pass then goes through apply and applyToFolder, which hide every top-level node but
 * the server root and show only matching servers and the folders holding them. The empty text
 * calls end, which shows every node and restores expansion, and also the selection unless the user
 * made one while filtering. FApplying is true during every pass, so SelectionChangedByUser ignores
 * selection changes the filter itself causes.
 */
#include "uTreeFilter.h"

#include "uDocument.h"
#include "uServerTree.h"

#include <QScopedValueRollback>
#include <QTreeWidget>

namespace {

// Writes only on a change, so a node already in the wanted state is left untouched.
void setHidden(QTreeWidgetItem *node, bool hidden)
{
    if (node->isHidden() != hidden)
        node->setHidden(hidden);
}

void setExpanded(QTreeWidgetItem *node, bool expanded)
{
    if (node->isExpanded() != expanded)
        node->setExpanded(expanded);
}

// A node with no document item counts as not a server.
bool isServer(const QTreeWidgetItem *node)
{
    const TJsonNode *item = TServerTree::ItemOf(node);
    return item && IsItemType(*item, ItemType::Server);
}

// Visits every node iteratively, without recursion, in the view's top-down order: children are
// pushed in reverse, so takeLast yields the first child first.
template<typename Visit>
void forEachNode(QTreeWidget *view, Visit visit)
{
    QList<QTreeWidgetItem *> pending;
    for (int i = view->topLevelItemCount() - 1; i >= 0; --i)
        pending.append(view->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeLast();
        visit(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.append(node->child(i));
    }
}

} // namespace

TTreeFilter::TTreeFilter(QTreeWidget *view)
    : FView(view)
{}

void TTreeFilter::SetFilterText(const QString &text)
{
    FText = text;
    // Repainting is off for the whole pass and then restored to its earlier state rather than
    // simply turned on, so a caller that had disabled updates keeps them disabled.
    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    {
        const QScopedValueRollback applying(FApplying, true);
        if (text.isEmpty()) {
            if (FActive)
                end();
        } else {
            // Only the first non-empty text takes the snapshot, so typing more letters keeps the
            // state from before filtering.
            if (!FActive)
                begin();
            apply(text);
        }
    }
    FView->setUpdatesEnabled(updates);
}

void TTreeFilter::Reapply()
{
    if (!FActive)
        return;
    const bool updates = FView->updatesEnabled();
    FView->setUpdatesEnabled(false);
    {
        const QScopedValueRollback applying(FApplying, true);
        apply(FText);
    }
    FView->setUpdatesEnabled(updates);
}

void TTreeFilter::SelectionChangedByUser()
{
    // Once set, end leaves alone the selection the user made.
    if (FActive && !FApplying)
        FUserSelected = true;
}

void TTreeFilter::begin()
{
    FActive = true;
    FUserSelected = false;
    FExpanded.clear();
    FSelected.clear();
    forEachNode(FView, [this](const QTreeWidgetItem *node) {
        // Only folders with children are recorded, matching end, which resets expansion only on
        // such nodes.
        if (node->childCount() > 0 && node->isExpanded())
            FExpanded.insert(node);
    });
    for (const QTreeWidgetItem *node : FView->selectedItems())
        FSelected.insert(node);
    FCurrent = FView->currentItem();
}

void TTreeFilter::apply(const QString &text)
{
    for (int i = 0; i < FView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = FView->topLevelItem(i);
        const TJsonNode *item = TServerTree::ItemOf(root);
        // Any other top-level node is hidden; the server root is shown and expanded even when no
        // server matches.
        if (!item || !IsItemType(*item, ItemType::ServerRoot)) {
            setHidden(root, true);
            continue;
        }
        bool anyShown = false;
        applyToFolder(root, text, anyShown);
        setHidden(root, false);
        setExpanded(root, true);
    }
    // A hidden node must not stay selected: the commands would act on what the user cannot see.
    for (QTreeWidgetItem *node : FView->selectedItems()) {
        // A node counts as hidden when it or any ancestor is, because a hidden folder keeps its
        // servers' own flags.
        for (const QTreeWidgetItem *n = node; n; n = n->parent()) {
            if (n->isHidden()) {
                node->setSelected(false);
                break;
            }
        }
    }
}

void TTreeFilter::applyToFolder(QTreeWidgetItem *folder, const QString &text, bool &anyShown)
{
    for (int i = 0; i < folder->childCount(); ++i) {
        QTreeWidgetItem *child = folder->child(i);
        if (isServer(child)) {
            const bool shown = ServerMatchesFilter(*TServerTree::ItemOf(child), text);
            setHidden(child, !shown);
            anyShown = anyShown || shown;
            continue;
        }
        // A folder without a match is hidden as a whole; its servers are left as they are
        // and set again once it has one.
        bool folderShown = false;
        // Only direct children are looked at: with the text "db", a folder holding servers "db1"
        // and "web" is shown and expanded with "web" hidden, while a folder holding only
        // subfolders stays hidden.
        for (int j = 0; j < child->childCount() && !folderShown; ++j)
            folderShown = isServer(child->child(j)) && ServerMatchesFilter(*TServerTree::ItemOf(child->child(j)), text);
        if (folderShown) {
            applyToFolder(child, text, folderShown);
            setExpanded(child, true);
        }
        setHidden(child, !folderShown);
        anyShown = anyShown || folderShown;
    }
}

void TTreeFilter::end()
{
    FActive = false;
    QList<QTreeWidgetItem *> selected;
    QTreeWidgetItem *current = nullptr;
    forEachNode(FView, [&](QTreeWidgetItem *node) {
        setHidden(node, false);
        if (node->childCount() > 0)
            setExpanded(node, FExpanded.contains(node));
        if (!FUserSelected) {
            if (FSelected.contains(node))
                selected << node;
            if (node == FCurrent)
                current = node;
        }
    });
    // The current node is set with NoUpdate so that this does not alter the selection, which is
    // then rebuilt from the saved set.
    if (!FUserSelected) {
        FView->clearSelection();
        if (current)
            FView->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem *node : selected)
            node->setSelected(true);
    }
    // Scrolling to a node inside a collapsed folder would expand it: only a visible one.
    if (QTreeWidgetItem *current = FView->currentItem()) {
        bool visible = true;
        // Visible means every ancestor is expanded; for a top-level node the loop does not run.
        for (const QTreeWidgetItem *p = current->parent(); p && visible; p = p->parent())
            visible = p->isExpanded();
        if (visible)
            FView->scrollToItem(current);
    }
    FExpanded.clear();
    FSelected.clear();
    FCurrent = nullptr;
}
