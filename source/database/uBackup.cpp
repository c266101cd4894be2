#include "uBackup.h"

#include "TJsonNode.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uUndoLog.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Backup", text); }

// Appends copies of the entries of from's data whose keys to's data lacks. Nothing else of
// to changes: its data array is made only for an entry that goes into it.
void appendMissing(TJsonNode &to, const TJsonNode &from, TUndoLog &changes)
{
    const TJsonNode *incoming = from.find(DocKey::Data);
    if (!incoming || !incoming->isArray())
        return;
    for (const auto &entry : *incoming) {
        if (FindDataItemByKey(to, entry->stringOf(DocKey::Key)))
            continue;
        TJsonNode *data = changes.DataArrayOf(to);
        if (!data)
            return;
        changes.Append(*data, entry->copy());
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
    // A byte-order mark (an editor's) is no part of the cipher text.
    const QByteArray text = DecodeOldListText(fileContent).trimmed();
    QString fault;
    if (text.isEmpty()) {
        fault = tr("文件是空的。");
    } else if (!IsCipherText(text)) {
        // What is most often taken for a backup: the database file itself, or a plain export.
        const std::unique_ptr<TJsonNode> plain = TryParseJson(text);
        fault = plain && IsConnectionDocument(*plain)
                    ? tr("它是未加密的服务器连接数据（如数据库文件 SvrDB.json）；"
                         "要把其中的服务器加进来，请用“导入服务器连接信息”。")
                    : tr("备份文件是一行十六进制数字（加密的连接数据），此文件却含有别的字符。");
    } else {
        TJsonParseFailure failure;
        std::unique_ptr<TJsonNode> document = DecipherJson(text, &failure);
        if (document && IsConnectionDocument(*document))
            return document;
        fault = document ? tr("解密后是 JSON，但不是服务器连接数据。")
                         : tr("解密后不是有效的 JSON（%1）：文件可能不完整、已损坏，或不是本程序加密的。")
                               .arg(DocumentTextFault(nullptr, failure));
    }
    if (reason)
        *reason = tr("这不是本程序的服务器连接备份文件：%1").arg(fault);
    return nullptr;
}

std::unique_ptr<TJsonNode> DocumentOfImportFile(const QByteArray &fileContent, QString *reason)
{
    const QByteArray text = DecodeOldListText(fileContent);
    TJsonParseFailure plainFailure;
    std::unique_ptr<TJsonNode> plain = TryParseJson(text, &plainFailure);
    if (plain && plain->isContainer())
        return plain;
    QString fault;
    if (IsCipherText(text)) {
        TJsonParseFailure failure;
        std::unique_ptr<TJsonNode> enciphered = DecipherJson(text, &failure);
        if (enciphered && enciphered->isContainer())
            return enciphered;
        fault = tr("文件是加密文本，但解密后不是有效的 JSON（%1）").arg(DocumentTextFault(enciphered.get(), failure));
    } else {
        // Positions only: a plain database file holds the encoded passwords too.
        fault =
            tr("文件既不是有效的 JSON（%1），也不是加密的连接数据").arg(DocumentTextFault(plain.get(), plainFailure));
    }
    if (reason)
        *reason = fault;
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

void MergeImportedDocument(TJsonNode &current, const TJsonNode &imported, TUndoLog &changes)
{
    if (!imported.isObject())
        return;
    for (const auto &member : imported) {
        if (member->name() == DocKey::Connections) {
            TJsonNode *root = current.find(DocKey::Connections);
            const TJsonNode *incoming = member->find(DocKey::Data);
            if (!root || !incoming || !incoming->isArray())
                continue;
            for (const auto &entry : *incoming) {
                if (TJsonNode *known = FindTopItemByKey(current, entry->stringOf(DocKey::Key))) {
                    appendMissing(*known, *entry, changes);
                } else if (TJsonNode *rootData = changes.DataArrayOf(*root)) {
                    changes.Append(*rootData, entry->copy());
                }
            }
        } else if (member->name() == DocKey::IdCards) {
            if (TJsonNode *cards = current.find(DocKey::IdCards))
                appendMissing(*cards, *member, changes);
        } else if (member->name() == DocKey::PublicParam) {
            TJsonNode *params = current.find(DocKey::PublicParam);
            if (!params)
                params = changes.AddMember(current, DocKey::PublicParam, TJsonNode::Type::Object);
            for (const QString &name : {DocKey::DiskDevices, DocKey::Printers, DocKey::SmartCards, DocKey::SerialPorts,
                                        DocKey::ServerConsole, DocKey::UseAdmin})
                changes.SetBoolOf(*params, name, member->boolOf(name, false));
        }
    }
}
