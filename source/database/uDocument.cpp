#include "uDocument.h"

#include <QUuid>

QString NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void FillRootItem(TJsonNode &item, ItemType type)
{
    const bool servers = type == ItemType::ServerRoot;
    item.setStringOf(QStringLiteral("key"), servers ? Doc::ServerRootKey() : Doc::IdCardRootKey());
    item.setIntOf(QStringLiteral("type"), int(type));
    item.setStringOf(QStringLiteral("title"), servers ? Doc::ServerRootTitle() : Doc::IdCardRootTitle());
    TJsonNode *data = item.member(QStringLiteral("data"));
    if (!data->isArray())
        data->setArray();
}

void AddSwitchBlock(TJsonNode &publicParam, bool withEncryption)
{
    for (const char *name : {"diskdevices", "printers", "smardcards", "serialports", "serverconsol", "useadmin"})
        publicParam.setBoolOf(QString::fromLatin1(name), false);
    if (withEncryption)
        publicParam.setBoolOf(QStringLiteral("encryption"), false);
}

std::unique_ptr<TJsonNode> MakeDefaultDocument()
{
    auto doc = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    FillRootItem(*doc->addObject(Doc::ConnectionsMember()), ItemType::ServerRoot);
    FillRootItem(*doc->addObject(Doc::IdCardsMember()), ItemType::IdCardRoot);
    AddSwitchBlock(*doc->addObject(Doc::PublicParamMember()), true);
    return doc;
}
