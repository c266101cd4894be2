#pragma once

#include "TJsonNode.h"
#include "uDocKeys.h"

#include <QString>

#include <memory>

// Shape of the connection document: item kinds, fixed keys and titles, and the documents the
// program makes from nothing. Member names are in uDocKeys.h.

enum class ItemType : int {
    IdCard = 1,
    Server = 2,
    Folder = 3,
    ServerRoot = 4,
    IdCardRoot = 5,
};

inline int ItemTypeOf(const TJsonNode &item) { return int(item.intOf(DocKey::Type)); }

inline bool IsItemType(const TJsonNode &item, ItemType type) { return ItemTypeOf(item) == int(type); }

// The data array of a folder or root item, made when the item has none or a null one; nullptr
// when data holds something else, or the "item" is no object (nothing is thrown away to make
// room).
TJsonNode *DataArrayOf(TJsonNode &item);

// Whether a server's title, address or description contains text, ignoring case (the tree's
// filter as the user types).
bool ServerMatchesFilter(const TJsonNode &server, const QString &text);

namespace Doc {
inline QString ServerRootKey() { return QStringLiteral("{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}"); }
inline QString IdCardRootKey() { return QStringLiteral("{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}"); }
inline QString ImportFolderKey() { return QStringLiteral("{4822C5A2-4A27-477E-882D-A1801C285057}"); }
inline QString ServerRootTitle() { return QStringLiteral("服务器"); }
inline QString IdCardRootTitle() { return QStringLiteral("用户"); }
} // namespace Doc

// A freshly generated GUID in registry form: braces, upper-case hex, 38 characters.
QString NewGuid();

// Fills a root item: key, type, title and an empty data array, in that order.
void FillRootItem(TJsonNode &item, ItemType type);

// Adds the redirection, console and admin switches with false to a PublicParam block;
// withEncryption adds `encryption` too (the block a conversion writes).
void AddSwitchBlock(TJsonNode &publicParam, bool withEncryption);

// The document of a fresh start: server root, ID-card root, PublicParam with the seven switches.
std::unique_ptr<TJsonNode> MakeDefaultDocument();
