#pragma once

#include <optional>
#include <stdexcept>

class TJsonNode;

// Where a server or folder dropped onto a target in the server tree goes in the document.
// Servers live in folders or at the top level; folders only at the top level.
struct TItemMove
{
    TJsonNode *container = nullptr; // the folder or server root that receives the item
    TJsonNode *before = nullptr;    // the item it goes in front of; nullptr: at the end
};

class TItemMoveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The place for moved dropped onto target, under the server root serverRoot:
//  - onto the server root: at the end of the top level;
//  - onto a top-level folder: into it at the end, unless a top-level folder is moved, which
//    goes in front of it instead;
//  - onto a top-level server: in front of it;
//  - onto a server inside a folder: a server goes in front of it, a folder in front of that
//    folder at the top level.
// nullopt when nothing moves: moved is no server or folder, target is moved itself, or either
// lies outside the server root. Throws TItemMoveError when a folder would go below itself.
std::optional<TItemMove> PlanItemMove(const TJsonNode &serverRoot, const TJsonNode &target, const TJsonNode &moved);

// Carries out a plan on the document: the item keeps its address (and what points at it).
void ApplyItemMove(const TItemMove &move, TJsonNode &moved);

// The folder or root item whose data array holds item; nullptr at the top of the document.
TJsonNode *ContainerOf(const TJsonNode &item);
