/*
 * Reads, checks and writes the files behind backup, restore and import. Backups are the enciphered
 * document, sealed into pieces when a master key is given. Chosen files are read under a progress
 * stage and sorted into vault, cipher text or plain JSON, and are accepted only when they hold
 * connection data. A restore first keeps the database file it replaces in an owner-only backup
 * folder. An import merges incoming items and data entries by key into the current document,
 * making every change to it through the change log.
 */
#include "uBackup.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uTranslate.h"
#include "uUndoLog.h"
#include "uWorkProgress.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <filesystem>
#include <system_error>

namespace {

// Translation context named Backup for every message in this file.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Backup)
};

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// failure: the message, with the file (%1) and the system's reason (%2).
QByteArray readWholeFile(const QString &path, const QString &failure)
{
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    // A failed open leaves content empty and sets the file's error, so this one check covers both
    // open and read failures; an empty file that opens returns empty bytes without throwing.
    if (file.error() != QFileDevice::NoError)
        throw TDatabaseError(failure.arg(native(path), file.errorString()).toStdString());
    return content;
}

QString protectedFileFault() { return Tr::tr("文件受主密码保护，须先用它的主密码打开。"); }

// Whether an import takes anything from a document: it is an object with one of its parts.
bool HasImportableParts(const TJsonNode &document)
{
    if (!document.isObject())
        return false;
    // One object part among the three is enough; a part of another type does not count, so a
    // document holding only "Connections": [] gives false.
    for (const QString &part : {DocKey::Connections, DocKey::IdCards, DocKey::PublicParam}) {
        if (const TJsonNode *member = document.find(part); member && member->isObject())
            return true;
    }
    return false;
}

// The keys of item's data entries, looked up once instead of a scan per incoming entry.
QSet<QString> KeysOfData(const TJsonNode &item)
{
    QSet<QString> keys;
    // An entry without a key member adds the empty text as its key, which stringOf gives as the
    // default.
    if (const TJsonNode *data = item.find(DocKey::Data); data && data->isArray()) {
        for (const auto &entry : *data)
            keys.insert(entry->stringOf(DocKey::Key));
    }
    return keys;
}

// Moves the entries of from's data whose keys to's data lacks into it. Nothing else of to
// changes: its data array is made only for an entry that goes into it.
void appendMissing(TJsonNode &to, TJsonNode &from, TUndoLog &changes)
{
    TJsonNode *incoming = from.find(DocKey::Data);
    if (!incoming || !incoming->isArray())
        return;
    QSet<QString> present = KeysOfData(to);
    // from's data is left empty whether or not its entries move; entries that are not moved are
    // freed with the taken vector.
    for (auto &entry : incoming->takeChildren()) {
        const QString key = entry->stringOf(DocKey::Key);
        // Keyless incoming entries all share the empty key, so at most one of them goes in, and
        // none if to already has one.
        if (present.contains(key))
            continue;
        // Asked for only when an entry goes in, so to gains no data array for nothing; a null
        // result ends this item's merge and the rest of the taken entries are freed.
        TJsonNode *data = changes.DataArrayOf(to);
        if (!data)
            return;
        // Stops a second incoming entry with the same key from going in after the first.
        present.insert(key);
        changes.Append(*data, std::move(entry));
    }
}

} // namespace

// Only the enciphered text: no sealing with a master key, and the list of lossy items is dropped.
QByteArray BackupFileContent(const TJsonNode &document) { return EncipherDocument(document).Content; }

QList<QByteArray> BackupFileOf(const TJsonNode &document, const TMasterKey *key, QStringList *lossyItems)
{
    TEncipheredDocument backup = EncipherDocument(document);
    if (lossyItems)
        *lossyItems = backup.LossyItems;
    // With a key, the pieces it seals; without one, the enciphered content as the single piece.
    return key ? key->Seal(std::move(backup.Content)) : QList<QByteArray>{backup.Content};
}

QByteArray ReadChosenFile(const QString &path, TWorkProgress *progress)
{
    // Read as work the user may still cancel.
    BeginStage(progress, Tr::tr("正在读取并检查 %1").arg(native(path)), 0, true);
    const QByteArray content = readWholeFile(path, Tr::tr("无法读取文件 %1：%2"));
    // Checked once, after the whole file has been read.
    if (progress)
        progress->CheckCancelled();
    return content;
}

std::optional<TUnlockedVault> UnlockChosenFile(const QByteArray &content, const QString &path,
                                               const std::shared_ptr<const TMasterKey> &known,
                                               const TPasswordPrompt &prompt)
{
    try {
        return UnlockVault(content, native(path), known, prompt);
    } catch (const TVaultDamaged &e) {
        throw TDatabaseError(Tr::tr("%1\n文件受主密码保护，但无法打开：%2")
                                 .arg(native(path), QString::fromUtf8(e.what()))
                                 .toStdString());
    }
}

bool IsConnectionDocument(const TJsonNode &document)
{
    // Needs an object root, a Connections object and a data array inside it:
    // {"Connections":{"data":{}}} gives false.
    const TJsonNode *root = document.isObject() ? document.find(DocKey::Connections) : nullptr;
    const TJsonNode *data = root && root->isObject() ? root->find(DocKey::Data) : nullptr;
    return data && data->isArray();
}

std::unique_ptr<TJsonNode> DocumentOfBackup(const QByteArray &fileContent, QString *reason)
{
    // A byte-order mark (an editor's, or the plain database file's) is no part of the text.
    const QByteArray text = DecodeOldListText(fileContent).trimmed();
    QString fault;
    // Emptiness is checked first, so a file holding only whitespace reports as empty.
    if (text.isEmpty()) {
        fault = Tr::tr("文件是空的。");
    } else if (IsVaultFile(fileContent)) {
        fault = protectedFileFault();
    } else if (!IsCipherText(text)) {
        // The plain form of the database file, as a restore keeps the file it replaces.
        TJsonParseFailure failure;
        std::unique_ptr<TJsonNode> plain = TryParseJson(text, &failure);
        if (plain && IsConnectionDocument(*plain))
            return plain;
        // Whether the text parsed decides which of the two faults is named.
        fault = plain ? Tr::tr("它是 JSON，但不是服务器连接数据（没有“Connections”和其中的“data”）。")
                      : Tr::tr("备份文件是一行十六进制数字（加密的连接数据），数据库文件是 JSON 文字，"
                               "此文件两样都不是（%1）。")
                            .arg(DocumentTextFault(nullptr, failure));
    } else {
        TJsonParseFailure failure;
        std::unique_ptr<TJsonNode> document = DecipherJson(text, &failure);
        if (document && IsConnectionDocument(*document))
            return document;
        fault = document ? Tr::tr("解密后是 JSON，但不是服务器连接数据。")
                         : Tr::tr("解密后不是有效的 JSON（%1）：文件可能不完整、已损坏，或不是本程序加密的。")
                               .arg(DocumentTextFault(nullptr, failure));
    }
    // reason is written only on failure and left untouched on success.
    if (reason)
        *reason = Tr::tr("这不是本程序的服务器连接备份文件，也不是它的数据库文件：%1").arg(fault);
    return nullptr;
}

std::unique_ptr<TJsonNode> DocumentOfImportFile(const QByteArray &fileContent, QString *reason)
{
    // Unlike DocumentOfBackup, the text is not trimmed before parsing.
    const QByteArray text = DecodeOldListText(fileContent);
    TJsonParseFailure failure;
    std::unique_ptr<TJsonNode> document = TryParseJson(text, &failure);
    QString fault;
    // Positions only, never the text: a plain database file holds the encoded passwords too.
    const bool plain = document && document->isContainer();
    // The vault check comes before any use of a successful parse.
    if (IsVaultFile(fileContent)) {
        fault = protectedFileFault();
    } else if (!plain && IsCipherText(text)) {
        document = DecipherJson(text, &failure);
        if (!document || !document->isContainer())
            fault =
                Tr::tr("文件是加密文本，但解密后不是有效的 JSON（%1）").arg(DocumentTextFault(document.get(), failure));
    } else if (!plain) {
        fault =
            Tr::tr("文件既不是有效的 JSON（%1），也不是加密的连接数据").arg(DocumentTextFault(document.get(), failure));
    }
    // fault is still empty only when document holds an array or object, so the dereference always
    // has a node.
    if (fault.isEmpty() && !HasImportableParts(*document))
        fault = Tr::tr("文件是 JSON，但其中没有可导入的服务器连接数据（“Connections”、“ID Cards”或“PublicParam”）："
                       "它不是本程序的备份文件或数据库文件");
    if (fault.isEmpty())
        return document;
    if (reason)
        *reason = fault;
    return nullptr;
}

std::unique_ptr<TJsonNode> ReadBackupFile(const QString &path, QString *reason, TWorkProgress *progress)
{
    return DocumentOfBackup(ReadChosenFile(path, progress), reason);
}

// Unlike ReadBackupFile, a failure throws, with the path and the reason on separate lines.
std::unique_ptr<TJsonNode> ReadImportedDocument(const QString &path, TWorkProgress *progress)
{
    QString reason;
    std::unique_ptr<TJsonNode> document = DocumentOfImportFile(ReadChosenFile(path, progress), &reason);
    if (!document)
        throw TDatabaseError(QStringLiteral("%1\n%2").arg(native(path), reason).toStdString());
    return document;
}

QString MakeBackupFolder()
{
    const QString folder = AppFile(QStringLiteral("bak"));
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    // step: the message, with the folder (%1) and the system's reason (%2).
    const auto fail = [&folder](const QString &step, const std::error_code &error) {
        throw TDatabaseError(step.arg(native(folder), QString::fromLocal8Bit(error.message().c_str())).toStdString());
    };
    std::error_code error;
    // An existing folder is no error for create_directories.
    std::filesystem::create_directories(path, error);
    if (error)
        fail(Tr::tr("无法创建备份文件夹 %1：%2"), error);
    // The backups hold logins: the folder is its owner's alone.
    constexpr auto ownerOnly = std::filesystem::perms::owner_all;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Permissions are replaced only when they differ: an existing folder with 0755 becomes 0700,
    // losing every group and other bit.
    if (!error && status.permissions() != ownerOnly)
        std::filesystem::permissions(path, ownerOnly, std::filesystem::perm_options::replace, error);
    // Covers a failure of the status read as well as of the permission change.
    if (error)
        fail(Tr::tr("无法把备份文件夹 %1 设为只有所有者能读写：%2"), error);
    return folder;
}

TRestoredFile PutRestoredDatabase(const TJsonNode &restored, const QString &databaseFile, TWorkProgress *progress,
                                  std::shared_ptr<const TMasterKey> key)
{
    BeginStage(progress, Tr::tr("正在写入恢复的数据库文件"), 0, false);
    TRestoredFile result;
    try {
        // The file a restore replaces stays in the backup folder, under the time of the restore.
        if (QFile::exists(databaseFile)) {
            const QByteArray current = readWholeFile(databaseFile, Tr::tr("无法读取当前的数据库文件 %1：%2"));
            // The name carries the time down to milliseconds, so two restores in the same second
            // still get separate names.
            result.KeptCopy =
                QDir(MakeBackupFolder())
                    .filePath(QStringLiteral("SvrDB.json.%1.bak")
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
            // The kept copy is written before the new file, so a failure to keep it stops the
            // restore before the database file is written.
            WriteFileAtomically(result.KeptCopy, {}, current);
        }
        // In the form the restored document asks for, as its next save would write it.
        TDatabaseFileWrite file(restored, databaseFile, 0, nullptr, std::move(key));
        file.Write();
        // LossyItems is filled only when the writer reports text it could not store.
        if (file.lostText())
            result.LossyItems = ItemsWithTextOutsideAnsi(restored);
    } catch (const TDatabaseError &e) {
        throw TDatabaseError(
            Tr::tr("没有恢复，数据库文件保持原样。\n%1").arg(QString::fromUtf8(e.what())).toStdString());
    }
    return result;
}

TJsonNode *FindTopItemByKey(const TJsonNode &document, const QString &key)
{
    // Connections is found by name only; FindDataItemByKey then needs its data to be an array.
    const TJsonNode *root = document.find(DocKey::Connections);
    return root ? FindDataItemByKey(*root, key) : nullptr;
}

TJsonNode *FindDataItemByKey(const TJsonNode &item, const QString &key)
{
    const TJsonNode *data = item.find(DocKey::Data);
    if (!data || !data->isArray())
        return nullptr;
    for (const auto &entry : *data) {
        // The first entry with the key wins; entries without a key match the empty key.
        if (entry->stringOf(DocKey::Key) == key)
            return entry.get();
    }
    return nullptr;
}

void MergeImportedDocument(TJsonNode &current, TJsonNode &imported, TUndoLog &changes)
{
    // Anything but an object imports nothing.
    if (!imported.isObject())
        return;
    // Members are handled in imported's order; unknown ones are skipped and a repeated Connections
    // member is merged again.
    for (const auto &member : imported) {
        if (member->name() == DocKey::Connections) {
            TJsonNode *root = current.find(DocKey::Connections);
            TJsonNode *incoming = member->find(DocKey::Data);
            // A current document without Connections, or an incoming part without a data array,
            // skips this member.
            if (!root || !incoming || !incoming->isArray())
                continue;
            // The first top-level entry of each key, as FindTopItemByKey finds it.
            QHash<QString, TJsonNode *> known;
            if (const TJsonNode *data = root->find(DocKey::Data); data && data->isArray()) {
                for (const auto &entry : *data) {
                    // Later entries with a key already seen are not registered, so a match always
                    // lands on the first.
                    if (const QString key = entry->stringOf(DocKey::Key); !known.contains(key))
                        known.insert(key, entry.get());
                }
            }
            for (auto &entry : incoming->takeChildren()) {
                const QString key = entry->stringOf(DocKey::Key);
                if (TJsonNode *present = known.value(key)) {
                    // An item already present gains only the data entries it lacks; its other
                    // members stay as they are.
                    appendMissing(*present, *entry, changes);
                } else if (TJsonNode *rootData = changes.DataArrayOf(*root)) {
                    // Registering the new item lets a later incoming item with the same key merge
                    // into it instead of being added twice; with a null data array the entry is
                    // dropped.
                    known.insert(key, changes.Append(*rootData, std::move(entry)));
                }
            }
        } else if (member->name() == DocKey::IdCards) {
            // ID cards merge only into an ID Cards member the current document already has.
            if (TJsonNode *cards = current.find(DocKey::IdCards))
                appendMissing(*cards, *member, changes);
        } else if (member->name() == DocKey::PublicParam) {
            TJsonNode *params = current.find(DocKey::PublicParam);
            if (!params)
                params = changes.AddMember(current, DocKey::PublicParam, TJsonNode::Type::Object);
            // Each of the six flags is overwritten, and a flag that is missing or not a bool in
            // the import becomes false: an imported {"Printers": true} sets Printers and clears
            // the other five.
            for (const QString &name : {DocKey::DiskDevices, DocKey::Printers, DocKey::SmartCards, DocKey::SerialPorts,
                                        DocKey::ServerConsole, DocKey::UseAdmin})
                changes.SetBoolOf(*params, name, member->boolOf(name, false));
        }
    }
}
