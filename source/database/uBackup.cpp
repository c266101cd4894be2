#include "uBackup.h"

#include "TJsonNode.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<TJsonNode> parseEnciphered(const QByteArray &text, QString *error)
{
    QString hex = QString::fromLatin1(text);
    hex.remove(QLatin1Char('\r'));
    hex.remove(QLatin1Char('\n'));
    return TryParseJson(DecryptText(hex.trimmed()).toUtf8(), error);
}

// Appends copies of the entries of from's data whose keys to's data lacks.
void appendMissing(TJsonNode &to, const TJsonNode &from)
{
    const TJsonNode *incoming = from.find(DocKey::Data);
    TJsonNode *data = DataArrayOf(to);
    if (!incoming || !incoming->isArray() || !data)
        return;
    for (const auto &entry : *incoming) {
        if (!FindDataItemByKey(to, entry->stringOf(DocKey::Key)))
            data->insert(entry->copy());
    }
}

} // namespace

QByteArray BackupFileContent(const TJsonNode &document) { return EncipherDocument(document).Content; }

bool IsConnectionDocument(const TJsonNode &document)
{
    const TJsonNode *root = document.isObject() ? document.find(DocKey::Connections) : nullptr;
    const TJsonNode *data = root && root->isObject() ? root->find(DocKey::Data) : nullptr;
    return data && data->isArray();
}

std::unique_ptr<TJsonNode> DocumentOfBackup(const QByteArray &fileContent, QString *reason)
{
    QString error;
    std::unique_ptr<TJsonNode> document = parseEnciphered(fileContent.trimmed(), &error);
    if (document && IsConnectionDocument(*document))
        return document;
    if (reason) {
        *reason = QCoreApplication::translate("Backup", "这不是服务器连接信息的备份文件（解密后不是连接数据%1）")
                      .arg(error.isEmpty() ? QString() : QStringLiteral("：") + error);
    }
    return nullptr;
}

std::unique_ptr<TJsonNode> DocumentOfImportFile(const QByteArray &fileContent)
{
    const QByteArray text = DecodeOldListText(fileContent).trimmed();
    if (auto plain = TryParseJson(text); plain && plain->isContainer())
        return plain;
    if (auto enciphered = parseEnciphered(text, nullptr); enciphered && enciphered->isContainer())
        return enciphered;
    return nullptr;
}

TJsonNode *FindTopItemByKey(const TJsonNode &document, const QString &key)
{
    const TJsonNode *root = document.find(DocKey::Connections);
    return root ? FindDataItemByKey(*root, key) : nullptr;
}

TJsonNode *FindDataItemByKey(const TJsonNode &item, const QString &key)
{
    const TJsonNode *data = item.find(DocKey::Data);
    if (!data || !data->isArray())
        return nullptr;
    for (const auto &entry : *data) {
        if (entry->stringOf(DocKey::Key) == key)
            return entry.get();
    }
    return nullptr;
}

void MergeImportedDocument(TJsonNode &current, const TJsonNode &imported)
{
    if (!imported.isObject())
        return;
    for (const auto &member : imported) {
        if (member->name() == DocKey::Connections) {
            TJsonNode *root = current.find(DocKey::Connections);
            TJsonNode *rootData = root ? DataArrayOf(*root) : nullptr;
            const TJsonNode *incoming = member->find(DocKey::Data);
            if (!rootData || !incoming || !incoming->isArray())
                continue;
            for (const auto &entry : *incoming) {
                if (TJsonNode *known = FindTopItemByKey(current, entry->stringOf(DocKey::Key)))
                    appendMissing(*known, *entry);
                else
                    rootData->insert(entry->copy());
            }
        } else if (member->name() == DocKey::IdCards) {
            if (TJsonNode *cards = current.find(DocKey::IdCards))
                appendMissing(*cards, *member);
        } else if (member->name() == DocKey::PublicParam) {
            TJsonNode *params = current.find(DocKey::PublicParam);
            if (!params)
                params = current.addObject(DocKey::PublicParam);
            for (const QString &name : {DocKey::DiskDevices, DocKey::Printers, DocKey::SmartCards, DocKey::SerialPorts,
                                        DocKey::ServerConsole, DocKey::UseAdmin})
                params->setBoolOf(name, member->boolOf(name, false));
        }
    }
}
