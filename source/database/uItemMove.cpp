/*
 * Plans and performs drag-and-drop moves of servers and folders in the document's server tree.
 * Nodes hang under a parent's "data" array, so ContainerOf climbs two levels, array then owner,
 * and isBelow repeats that climb. PlanItemMove rejects invalid drops and picks a container and an
 * item to insert before. ApplyItemMove checks only that the container's data is an array, so it
 * expects a plan from PlanItemMove.
 */
#include "uItemMove.h"

#include "TJsonNode.h"
#include "uDocument.h"

#include <QCoreApplication>

namespace {

// The item itself is not counted: isBelow(x, x) is false.
bool isBelow(const TJsonNode &item, const TJsonNode &ancestor)
{
    for (const TJsonNode *p = ContainerOf(item); p; p = ContainerOf(*p)) {
        if (p == &ancestor)
            return true;
    }
    return false;
}

} // namespace

// nullptr whenever the parent is not an array named Data, e.g. for the server root itself.
TJsonNode *ContainerOf(const TJsonNode &item)
{
    TJsonNode *array = item.parent();
    if (!array || !array->isArray() || array->name() != DocKey::Data)
        return nullptr;
    return array->parent();
}

std::optional<TItemMove> PlanItemMove(const TJsonNode &serverRoot, const TJsonNode &target, const TJsonNode &moved)
{
    const bool movedIsFolder = IsItemType(moved, ItemType::Folder);
    if (&target == &moved || !(movedIsFolder || IsItemType(moved, ItemType::Server)))
        return std::nullopt;
    // The target may be the server root itself, which isBelow alone would reject.
    if (!isBelow(moved, serverRoot) || (&target != &serverRoot && !isBelow(target, serverRoot)))
        return std::nullopt;
    if (movedIsFolder && isBelow(target, moved)) {
        throw TItemMoveError(QCoreApplication::translate("ItemMove", "不能把组“%1”移到它自己里面")
                                 .arg(moved.stringOf(DocKey::Title))
                                 .toStdString());
    }

    auto *root = const_cast<TJsonNode *>(&serverRoot);
    auto *targetItem = const_cast<TJsonNode *>(&target);
    if (targetItem == root)
        return TItemMove{root, nullptr};
    TJsonNode *targetContainer = ContainerOf(target);
    if (targetContainer == root) {
        // A server, or a folder not at the top level, goes into the folder; a top-level folder
        // goes in front of it.
        const bool intoFolder = IsItemType(target, ItemType::Folder) && (ContainerOf(moved) != root || !movedIsFolder);
        return intoFolder ? TItemMove{targetItem, nullptr} : TItemMove{root, targetItem};
    }
    // The target lies inside a folder: folders stay at the top level, in front of that folder.
    if (movedIsFolder)
        return TItemMove{root, targetContainer};
    return TItemMove{targetContainer, targetItem};
}

void ApplyItemMove(const TItemMove &move, TJsonNode &moved)
{
    TJsonNode *data = DataArrayOf(*move.container);
    if (!data)
        throw TItemMoveError(QCoreApplication::translate("ItemMove", "“%1”的 data 不是数组")
                                 .arg(move.container->stringOf(DocKey::Title))
                                 .toStdString());
    std::unique_ptr<TJsonNode> owned = moved.detach();
    // Read after detach, so in the same array the position is counted without the moved item; -1
    // appends.
    const int position = move.before ? move.before->index() : -1;
    data->insert(std::move(owned), position);
}
