/*
 * Builds the fixed parts of the connection document: new GUIDs, the two root items, the
 * PublicParam switch block, and the default document made from these. It also matches servers
 * against the tree filter and reaches an item's data array without destroying other content.
 * MakeDefaultDocument calls FillRootItem once for each root and AddSwitchBlock with encryption.
 */
#include "uDocument.h"

#include <QUuid>

QString NewGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// Key, type and title are overwritten. An existing data array keeps its children; data of any
// other kind is replaced by an empty array.
void FillRootItem(TJsonNode &item, ItemType type)
{
    const bool servers = type == ItemType::ServerRoot;
    item.setStringOf(DocKey::Key, servers ? Doc::ServerRootKey() : Doc::IdCardRootKey());
    item.setIntOf(DocKey::Type, int(type));
    item.setStringOf(DocKey::Title, servers ? Doc::ServerRootTitle() : Doc::IdCardRootTitle());
    TJsonNode *data = item.member(DocKey::Data);
    if (!data->isArray())
        data->setArray();
}

void AddSwitchBlock(TJsonNode &publicParam, bool withEncryption)
{
    // Six switches, or seven with encryption, all false.
    for (const QString &name : {DocKey::DiskDevices, DocKey::Printers, DocKey::SmartCards, DocKey::SerialPorts,
                                DocKey::ServerConsole, DocKey::UseAdmin})
        publicParam.setBoolOf(name, false);
    if (withEncryption)
        publicParam.setBoolOf(DocKey::Encryption, false);
}

std::unique_ptr<TJsonNode> MakeDefaultDocument()
{
    auto doc = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    FillRootItem(*doc->addObject(DocKey::Connections), ItemType::ServerRoot);
    FillRootItem(*doc->addObject(DocKey::IdCards), ItemType::IdCardRoot);
    AddSwitchBlock(*doc->addObject(DocKey::PublicParam), true);
    return doc;
}

bool ServerMatchesFilter(const TJsonNode &server, const QString &text)
{
    for (const QString &member : {DocKey::Title, DocKey::Server, DocKey::Description}) {
        if (server.stringOf(member).contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A missing data member is added and a null one becomes an array. Data of any other kind is left
// as it is, and the result is nullptr.
TJsonNode *DataArrayOf(TJsonNode &item)
{
    if (!item.isObject())
        return nullptr; // no item: a member would turn it into an array
    TJsonNode *data = item.find(DocKey::Data);
    if (!data)
        return item.addArray(DocKey::Data);
    if (data->isNull())
        data->setArray();
    return data->isArray() ? data : nullptr;
}
