#pragma once

#include "TJsonNode.h"

#include <QString>

#include <memory>
#include <vector>

// The changes a command makes to the document, recorded as it makes them, so that they can be
// taken back when the changed document cannot be saved: a command is then all or nothing, and
// no later save writes what the user was told did not happen.
//
// The log records appends and replaced values only. Taking back an append frees the node, so
// nothing may point at an appended node (a tree node, a status watch) when Undo runs.
class TUndoLog
{
public:
    TUndoLog();
    ~TUndoLog(); // keeps the changes; only Undo takes them back
    TUndoLog(const TUndoLog &) = delete;
    TUndoLog &operator=(const TUndoLog &) = delete;

    // Appends node to container (an array, or an object by the node's name), recorded.
    TJsonNode *Append(TJsonNode &container, std::unique_ptr<TJsonNode> node);
    // Appends a new member of that name and type (null, or an empty container) to object, recorded.
    TJsonNode *AddMember(TJsonNode &object, const QString &name, TJsonNode::Type type);
    // The item's data array as DataArrayOf gives it; a data member it makes, or a null it turns
    // into an array, is recorded.
    TJsonNode *DataArrayOf(TJsonNode &item);
    // Sets a Boolean member, recording the member's earlier value or its absence.
    void SetBoolOf(TJsonNode &item, const QString &name, bool value);

    // Takes back every recorded change, the last first, and forgets them.
    void Undo();
    bool isEmpty() const { return FSteps.empty(); }

private:
    struct TStep
    {
        TJsonNode *Node = nullptr;
        std::unique_ptr<TJsonNode> Before; // the earlier value; none: Node was added
    };
    void replacing(TJsonNode &node);

    std::vector<TStep> FSteps;
};
