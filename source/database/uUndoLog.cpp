/*
 * Records each append and each value replacement made to a document tree so that Undo can reverse
 * them. Append and AddMember record an added node with no earlier value. replacing records a copy
 * of a node before the node changes. Undo restores the copies and removes the added nodes, then
 * empties the log.
 */
#include "uUndoLog.h"

#include "TJsonNode.h"
#include "uDocument.h"

#include <algorithm>

TUndoLog::TUndoLog() = default;
TUndoLog::~TUndoLog() = default;

TJsonNode *TUndoLog::Append(TJsonNode &container, std::unique_ptr<TJsonNode> node)
{
    // Room first: once the node is in, recording it must not fail.
    if (FSteps.size() == FSteps.capacity())
        FSteps.reserve(std::max<size_t>(16, 2 * FSteps.capacity()));
    TJsonNode *added = container.insert(std::move(node));
    FSteps.push_back({added, nullptr});
    return added;
}

TJsonNode *TUndoLog::AddMember(TJsonNode &object, const QString &name, TJsonNode::Type type)
{
    auto node = std::make_unique<TJsonNode>(type);
    node->setName(name);
    return Append(object, std::move(node));
}

void TUndoLog::replacing(TJsonNode &node) { FSteps.push_back({&node, node.copy()}); }

TJsonNode *TUndoLog::DataArrayOf(TJsonNode &item)
{
    if (!item.isObject())
        return nullptr; // no item: a member would turn it into an array, and no log could take that back
    TJsonNode *data = item.find(DocKey::Data);
    if (!data)
        return AddMember(item, DocKey::Data, TJsonNode::Type::Array);
    // A null data member is recorded before it becomes an array, so Undo turns it back into null.
    if (data->isNull()) {
        replacing(*data);
        data->setArray();
    }
    return data->isArray() ? data : nullptr;
}

void TUndoLog::SetBoolOf(TJsonNode &item, const QString &name, bool value)
{
    if (TJsonNode *existing = item.find(name)) {
        replacing(*existing);
        existing->setBool(value);
        return;
    }
    AddMember(item, name, TJsonNode::Type::Bool)->setBool(value);
}

void TUndoLog::Undo()
{
    // Steps run newest first, so a node that was appended and then changed is restored before it
    // is removed.
    for (auto step = FSteps.rbegin(); step != FSteps.rend(); ++step) {
        if (step->Before)
            step->Node->assign(*step->Before);
        else
            step->Node->parent()->removeChild(step->Node);
    }
    FSteps.clear();
}
