/*
 * Reads and writes the connection database file and runs the start-up load. A save goes through
 * SaveDatabase, which honours the load flag, a save block and the saveElsewhere seam, then
 * WriteDatabaseFile: TDatabaseFileWrite formats the document in slices and its Write enciphers,
 * seals and replaces the file atomically. Reading goes through ReadDatabaseText, which opens a
 * master-password container, strips a byte-order mark or converts UTF-16, then tries plain JSON
 * before enciphered JSON. LoadDatabase picks the first source that exists, then repairs and orders
 * the two roots and adds missing parameters. Each of these steps saves with force, since FLoad is
 * set for the whole load.
 */
#include "uDatabase.h"

#include "uAppDir.h"
#include "uCipherDocument.h"
#include "uCodePage.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uRdpCommon.h"
#include "uTranslate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>
#include <utility>

namespace {

const QString kDatabaseFile = QStringLiteral("SvrDB.json");
const QString kOldJsonList = QStringLiteral("SvrList.json");
const QString kOldIniList = QStringLiteral("SvrList.ini");
// Stripped when a file is read and put in front of the plain form when one is written; the
// enciphered form never carries it.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Gives the free functions of this file tr() in the TConnectionDatabase context, so their texts
// share one translation context with the class.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TConnectionDatabase)
};

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A load may call forcedSave several times against the same unwritable file; this keeps the user
// from seeing one error repeated.
void appendOnce(QStringList &messages, const QString &message)
{
    if (!messages.contains(message))
        messages << message;
}

// A file's text as UTF-8: without a UTF-8 byte-order mark, converted from UTF-16 when it starts
// with that mark, other bytes as they are. nullopt for UTF-16 that does not decode.
std::optional<QByteArray> Utf8OfUnicodeText(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        return bytes.mid(kUtf8Bom.size());
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    // Without any mark the bytes come back unchanged and are taken as UTF-8 by the caller.
    if (!littleEndian && !bytes.startsWith("\xFE\xFF"))
        return bytes;
    const QByteArrayView units = QByteArrayView(bytes).sliced(2);
    QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString text = decoder(units);
    // An odd number of bytes after the mark leaves half a code unit: for FF FE 7B 00 7D the three
    // bytes after the mark give nullopt.
    if (units.size() % 2 != 0 || decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

} // namespace

// Clears the load flag for a scope and sets it again on the way out, also on an exception.
class TConnectionDatabase::TLoadFlagGuard
{
public:
    explicit TLoadFlagGuard(bool &flag)
        : FFlag(flag)
    {
        FFlag = false;
    }
    ~TLoadFlagGuard() { FFlag = true; }

private:
    bool &FFlag;
};

TConnectionDatabase::TConnectionDatabase()
    : FQJson(std::make_unique<TJsonNode>(TJsonNode::Type::Object))
{}

TConnectionDatabase::~TConnectionDatabase() = default;

QString TConnectionDatabase::databaseFile() const { return AppFile(kDatabaseFile); }

// The order matters: a non-forced save during the load is skipped silently, while a block throws
// even for a forced save, and saveElsewhere takes the document only after both checks.
void TConnectionDatabase::SaveDatabase(const TJsonNode &doc, bool force, TLongWorkRunner *runner)
{
    if (!force && FLoad)
        return;
    if (!FSaveBlockedReason.isEmpty())
        throw TDatabaseError(FSaveBlockedReason.toStdString());
    if (saveElsewhere) {
        saveElsewhere(doc);
        return;
    }
    WriteDatabaseFile(doc, runner);
}

void TConnectionDatabase::WriteDatabaseFile(const TJsonNode &doc, TLongWorkRunner *runner)
{
    // The previous formatted size serves as the expected size for the progress of this formatting.
    TDatabaseFileWrite file(doc, databaseFile(), FLastTextSize, runner, FMasterKey);
    FLastTextSize = file.formattedSize();
    // The next start could not read it, and would set the file aside.
    if (file.depth() > kMaxJsonDepth)
        throw TDatabaseError(
            Tr::tr("无法保存数据库文件 %1：数据嵌套超过 %2 层（文件夹套得太深），这样的文件无法再读回。"
                   "原文件保持不变；请减少文件夹的嵌套层数。")
                .arg(databaseFile())
                .arg(kMaxJsonDepth)
                .toStdString());
    RunLongJob(runner, Tr::tr("正在保存数据库文件 %1").arg(databaseFile()), [&file] { file.Write(); });
    // Both notices rely on flags that Write sets, so they are read only after the job has
    // finished.
    if (file.wasReadableByOthers())
        tell(Tr::tr("数据库文件 %1 原先其他用户也能读取，而其中保存着服务器的登录信息；现已改为只有文件所有者能读写。")
                 .arg(databaseFile()));
    if (file.lostText())
        tell(CipherLossMessage(ItemsWithTextOutsideAnsi(doc), TCipherFile::Database));
}

TDatabaseFileWrite::TDatabaseFileWrite(const TJsonNode &doc, QString path, qsizetype expectedSize,
                                       TLongWorkRunner *runner, std::shared_ptr<const TMasterKey> key)
    : FPath(std::move(path))
    , FKey(std::move(key))
{
    // A few milliseconds of formatting at a time.
    constexpr qsizetype kSliceBytes = 256 * 1024;
    TJsonFormatJob format(doc);
    RunInSlices(runner, Tr::tr("正在整理要保存的数据"), expectedSize, [&format](TWorkProgress &progress) {
        // Step formats up to kSliceBytes more and returns true once the whole document is done;
        // the progress is the byte count formatted so far.
        const bool done = format.Step(kSliceBytes);
        progress.SetDone(format.size());
        return done;
    });
    FDepth = format.depth();
    FFormattedSize = format.size();
    FText = format.TakePieces();
    const TJsonNode *pp = doc.find(DocKey::PublicParam);
    // A document without PublicParam, or without the flag in it, is written in the plain form.
    FEncipher = pp && pp->boolOf(DocKey::Encryption);
}

void TDatabaseFileWrite::Write()
{
    // Checked before the file is replaced, so it describes the old file, not the one this save
    // makes.
    FWasReadableByOthers = IsReadableByOthers(FPath);
    // The plain form is the byte-order mark and the formatted text.
    if (!FEncipher)
        FText.prepend(kUtf8Bom);
    // Plain text with no key is written as the list of pieces, without joining them into one
    // buffer.
    if (!FEncipher && !FKey) {
        WriteFileAtomically(FPath, FText);
        FText.clear();
        return;
    }
    QByteArray text;
    text.reserve(FFormattedSize + kUtf8Bom.size());
    // Each piece is emptied as it is appended, so the text is not held twice in full while it is
    // joined.
    for (QByteArray &piece : FText)
        text += std::exchange(piece, QByteArray());
    FText.clear();
    if (FEncipher)
        text = EncipherFormattedText(std::move(text), &FLostText);
    WriteFileAtomically(FPath, FKey ? FKey->Seal(std::move(text)) : QList<QByteArray>{text});
}

void TConnectionDatabase::tell(const QString &message)
{
    // Every message is remembered even when notice is unset, so it is never told later for this
    // object.
    if (FToldNotices.contains(message))
        return;
    FToldNotices << message;
    if (notice)
        notice(message);
}

void TConnectionDatabase::ReadDatabaseFile(TJsonNode &doc) const
{
    const QString path = databaseFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TDatabaseError(Tr::tr("无法读取数据库文件 %1：%2").arg(path, file.errorString()).toStdString());
    ReadDatabaseText(file.readAll(), path, doc, FMasterKey.get());
}

void ReadDatabaseText(const QByteArray &bytes, const QString &path, TJsonNode &doc, const TMasterKey *key)
{
    if (IsVaultFile(bytes)) {
        std::optional<QByteArray> opened;
        try {
            // Without a key opened stays nullopt, and a container is reported as one the current
            // master password cannot open.
            if (key)
                opened = key->Open(bytes);
        } catch (const TVaultDamaged &e) {
            throw TDatabaseError(
                Tr::tr("数据库文件 %1 受主密码保护，但已损坏：%2").arg(path, errorText(e)).toStdString());
        }
        if (!opened)
            throw TDatabaseError(Tr::tr("数据库文件 %1 受主密码保护，当前的主密码打不开它。").arg(path).toStdString());
        // The opened bytes are read with no key, so they go through the same mark, plain and
        // enciphered steps as an unprotected file.
        ReadDatabaseText(*opened, path, doc);
        return;
    }
    const std::optional<QByteArray> unicode = Utf8OfUnicodeText(bytes);
    if (!unicode)
        throw TDatabaseError(
            Tr::tr("数据库文件 %1 以 UTF-16 标记开头，但内容不是有效的 UTF-16 文字").arg(path).toStdString());
    // Whitespace around the JSON is ignored; a file that is empty or all whitespace gives an empty
    // object.
    const QByteArray text = unicode->trimmed();

    if (text.isEmpty()) {
        doc.setObject();
        return;
    }
    TJsonParseFailure plainFailure;
    auto parsed = TryParseJson(text, &plainFailure);
    // Only an object or array is accepted as plain; a scalar top level or a parse failure goes on
    // to the enciphered check.
    if (parsed && parsed->isContainer()) {
        doc.take(*parsed);
        return;
    }
    if (!IsCipherText(text)) {
        // A plain parse that gave a scalar is reported as such; otherwise the parser's own message
        // is given.
        const QString error = parsed ? Tr::tr("顶层不是 JSON 对象或数组") : plainFailure.Message;
        throw TDatabaseError(Tr::tr("数据库文件 %1 不是有效的 JSON：%2").arg(path, error).toStdString());
    }

    TJsonParseFailure failure;
    parsed = DecipherJson(text, &failure);
    if (!parsed || !parsed->isContainer()) {
        throw TDatabaseError(Tr::tr("数据库文件 %1 是加密文件，但解密后不是有效的 JSON（%2），文件可能不完整或已损坏")
                                 .arg(path, DocumentTextFault(parsed.get(), failure))
                                 .toStdString());
    }
    doc.take(*parsed);
}

TJsonNode *TConnectionDatabase::FindRootMember(const QString &name) const { return FQJson->find(name); }

// ---------------------------------------------------------------- start-up load

QStringList TConnectionDatabase::LoadDatabase()
{
    // FLoad stays set through buildTree, so only forced saves write until the load is over.
    FLoad = true;
    FNoWriteAtLoad = false;
    FLoadCancelled = false;
    QStringList errors;
    // Only temporary files last changed before this moment are removed, so a save started later
    // keeps its file.
    RemoveStaleSaveFiles(databaseFile(), QDateTime::currentDateTime());

    // Sources in order of precedence: the current file, then the old JSON list, then the old INI
    // list, else a new default document.
    if (QFileInfo::exists(AppFile(kDatabaseFile)))
        loadFromDatabaseFile(errors);
    else if (QFileInfo::exists(AppFile(kOldJsonList)))
        loadFromOldJsonList(errors);
    else if (QFileInfo::exists(AppFile(kOldIniList)))
        loadFromIniList(errors);
    else
        makeDefaultDocument(errors);

    // orderRoots needs both roots to exist, which repairRoots guarantees by adding any missing
    // root.
    repairRoots(errors);
    orderRoots();
    addMissingParameters(errors);

    if (buildTree) {
        try {
            buildTree(*FQJson);
        } catch (const std::exception &e) {
            errors << errorText(e);
        }
    }
    FLoad = false;
    // Reset so that a failed conversion stops writes only during this load.
    FNoWriteAtLoad = false;
    return errors;
}

void TConnectionDatabase::forcedSave(QStringList &errors)
{
    // FNoWriteAtLoad and a save block both keep the load from writing anything, so repairs stay in
    // memory only.
    if (FNoWriteAtLoad || savesBlocked())
        return;
    try {
        SaveDatabase(*FQJson, true);
    } catch (const std::exception &e) {
        // The load saves after each repair; a file that cannot be written is told of once.
        appendOnce(errors, errorText(e));
    }
}

QString TConnectionDatabase::keepUnreadableFileAside(const QString &reason)
{
    const QString path = databaseFile();
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (!QFile::rename(path, aside)) {
        // Could not move it: never overwrite it either.
        FNoWriteAtLoad = true;
        return Tr::tr("%1\n该文件无法改名保存，程序本次不会写入数据库文件。").arg(reason);
    }
    // It may hold logins, as every database file does: private like the files the program writes.
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return Tr::tr("%1\n原文件已另存为 %2，程序以空数据库继续。").arg(reason, aside);
}

void TConnectionDatabase::loadFromDatabaseFile(QStringList &errors)
{
    // A fresh object, so a read that fails leaves no part of an earlier document behind.
    FQJson = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    try {
        QFile file(databaseFile());
        if (!file.open(QIODevice::ReadOnly))
            throw TDatabaseError(
                Tr::tr("无法读取数据库文件 %1：%2").arg(databaseFile(), file.errorString()).toStdString());
        QByteArray bytes = file.readAll();
        file.close();
        // When unlockDatabaseFile returns false reading ends here, yet LoadDatabase still repairs
        // the roots and adds the parameters afterwards.
        if (IsVaultFile(bytes) && !unlockDatabaseFile(bytes, errors))
            return;
        ReadDatabaseText(bytes, databaseFile(), *FQJson);
        // ReadDatabaseText also accepts an array, but the database must be an object.
        if (!FQJson->isObject())
            throw TDatabaseError(Tr::tr("数据库文件 %1 的顶层不是 JSON 对象").arg(databaseFile()).toStdString());
    } catch (const std::bad_alloc &) {
        // The file is fine, the machine is short of memory: keep it where it is, and keep
        // this run from writing over it.
        const QString path = databaseFile();
        errors << Tr::tr("内存不足，无法读取数据库文件 %1。\n文件保持原样；程序以空数据库继续，本次运行不保存任何更改。"
                         "请关闭其他程序后重新启动。")
                      .arg(path);
        FQJson = MakeDefaultDocument();
        BlockSaves(Tr::tr("启动时内存不足，未能读取数据库文件 %1；为免覆盖它，本次运行不保存任何更改。").arg(path));
        return;
    } catch (const std::exception &e) {
        // A protected file is never set aside: only its password opens it, and only where it is.
        if (FMasterKey) {
            keepProtectedFileInPlace(errorText(e), errors);
            return;
        }
        errors << keepUnreadableFileAside(errorText(e));
        makeDefaultDocument(errors);
        return;
    }
    // A file that reads well but lacks PublicParam gets the switch block and is saved at once.
    if (!FQJson->find(DocKey::PublicParam)) {
        AddSwitchBlock(*FQJson->addObject(DocKey::PublicParam), false);
        forcedSave(errors);
    }
}

QByteArray DecodeOldListText(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith(kUtf8Bom) || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    // Only files with a mark take this path; unmarked bytes are judged by whether they are valid
    // UTF-8.
    if (marked) {
        if (std::optional<QByteArray> text = Utf8OfUnicodeText(bytes))
            return *text;
        // Broken UTF-16: keep what decodes, so the error is the parser's, at its place.
        const bool littleEndian = bytes.startsWith("\xFF\xFE");
        QStringDecoder utf16(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        // Broken units decode to replacement characters instead of stopping, so the parser still
        // gets text.
        const QString text = utf16(QByteArrayView(bytes).sliced(2));
        return text.toUtf8();
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // The decode only tests validity: bytes such as C4 E3, where E3 cannot follow C4 in UTF-8,
    // fall back to the ANSI code page, while valid UTF-8 is returned as it was read.
    return utf8.hasError() ? FromAnsi(bytes).toUtf8() : bytes;
}

bool IsCurrentDocument(const TJsonNode &document)
{
    const TJsonNode *root = document.find(DocKey::Connections);
    return root && root->isObject() && IsItemType(*root, ItemType::ServerRoot);
}

void TConnectionDatabase::loadFromOldJsonList(QStringList &errors)
{
    const QString path = AppFile(kOldJsonList);
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TDatabaseError(Tr::tr("无法读取 %1：%2").arg(path, file.errorString()).toStdString());
        QString parseError;
        auto parsed = TryParseJson(DecodeOldListText(file.readAll()), &parseError);
        if (!parsed || !parsed->isObject()) {
            if (parseError.isEmpty())
                parseError = Tr::tr("顶层不是 JSON 对象");
            throw TDatabaseError(Tr::tr("旧服务器列表 %1 无法读取：%2").arg(path, parseError).toStdString());
        }
        FQJson = std::move(parsed);
        // A list already in the current form is saved as SvrDB.json as it is; an old-form list is
        // converted, which saves and reads back. The next start finds SvrDB.json first.
        if (IsCurrentDocument(*FQJson))
            SaveDatabase(*FQJson, true);
        else
            ConvertOldList();
    } catch (const std::exception &e) {
        errors << Tr::tr("%1\n程序以空数据库继续；下次启动时会再次尝试转换。").arg(errorText(e));
        FQJson = MakeDefaultDocument();
        // With this set the load writes no SvrDB.json, so the next start finds the old list again
        // and retries.
        FNoWriteAtLoad = true;
    }
}

void TConnectionDatabase::loadFromIniList(QStringList &errors)
{
    try {
        ImportIniList();
    } catch (const std::exception &e) {
        errors << Tr::tr("无法转换旧服务器列表 %1：%2\n程序以空数据库继续；下次启动时会再次尝试转换。")
                      .arg(AppFile(kOldIniList), errorText(e));
        FQJson = MakeDefaultDocument();
        FNoWriteAtLoad = true;
    }
}

void TConnectionDatabase::makeDefaultDocument(QStringList &errors)
{
    FQJson = MakeDefaultDocument();
    if (FNoWriteAtLoad)
        return;
    try {
        // Reading the saved file back gives the document in memory the content that was just
        // written.
        SaveDatabase(*FQJson, true);
        ReadDatabaseFile(*FQJson);
    } catch (const std::exception &e) {
        errors << errorText(e);
    }
}

void TConnectionDatabase::repairRoots(QStringList &errors)
{
    bool repaired = false;
    // A root of the right kind only gets its title fixed; a missing member is added and a
    // non-object is turned into an object, then filled as a root.
    const auto repair = [&](const QString &memberName, ItemType type, const QString &title) {
        TJsonNode *root = FQJson->find(memberName);
        if (root && root->isObject() && IsItemType(*root, type)) {
            // The roots always carry their fixed titles.
            if (root->stringOf(DocKey::Title) != title) {
                root->setStringOf(DocKey::Title, title);
                repaired = true;
            }
            return;
        }
        if (!root)
            root = FQJson->addObject(memberName);
        else if (!root->isObject())
            root->setObject();
        FillRootItem(*root, type);
        repaired = true;
    };
    repair(DocKey::IdCards, ItemType::IdCardRoot, Doc::IdCardRootTitle());
    repair(DocKey::Connections, ItemType::ServerRoot, Doc::ServerRootTitle());
    // One save covers both repairs.
    if (repaired)
        forcedSave(errors);
}

void TConnectionDatabase::orderRoots()
{
    // The tree shows the ID-card root first, then the server root, and stops at the first
    // other member; bring both roots to the front. Nothing is saved for this.
    TJsonNode *idCards = FQJson->find(DocKey::IdCards);
    TJsonNode *connections = FQJson->find(DocKey::Connections);
    // Moving the ID-card root to 0 shifts a server root that stood at 0 to 1, so the second check
    // then finds it in place and moves nothing.
    if (idCards->index() != 0)
        idCards->moveTo(FQJson.get(), 0);
    if (connections->index() != 1)
        connections->moveTo(FQJson.get(), 1);
}

void TConnectionDatabase::addMissingParameters(QStringList &errors)
{
    TJsonNode *publicParam = FQJson->member(DocKey::PublicParam);
    if (!publicParam->isObject())
        publicParam->setObject();
    // Each missing member is saved at once; appendOnce keeps a repeated save failure to one
    // message.
    for (const QString &member : {DocKey::AudioRedirectionMode, DocKey::PerformanceFlags}) {
        if (!publicParam->find(member)) {
            publicParam->setIntOf(member, 0);
            forcedSave(errors);
        }
    }
}

// ---------------------------------------------------------------- old lists

void TConnectionDatabase::ConvertOldList() { convertOldList(FQJson->find(QStringLiteral("*"))); }

void TConnectionDatabase::convertOldList(const TJsonNode *noGroupList)
{
    // Clears the load flag during the conversion and sets it again when the conversion ends, also
    // when it throws.
    TLoadFlagGuard loadOff(FLoad);

    auto converted = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    TJsonNode *connections = converted->addObject(DocKey::Connections);
    FillRootItem(*connections, ItemType::ServerRoot);
    TJsonNode *rootData = connections->find(DocKey::Data);

    for (const auto &group : *FQJson) {
        TJsonNode *target = rootData;
        // Groups are told apart by identity, not by name; with a null noGroupList every group
        // becomes a folder.
        if (group.get() != noGroupList) {
            TJsonNode *folder = rootData->addObject();
            folder->setStringOf(DocKey::Key, NewGuid());
            folder->setIntOf(DocKey::Type, int(ItemType::Folder));
            folder->setStringOf(DocKey::Title, group->name());
            target = folder->addArray(DocKey::Data);
        }
        // Entries that are not objects are skipped; each server is changed in the old document and
        // a copy inserted into the new one.
        for (const auto &server : *group) {
            if (!server->isObject())
                continue;
            server->setStringOf(DocKey::Key, NewGuid());
            server->setStringOf(DocKey::Password, EncodePassword(server->stringOf(DocKey::Password)));
            server->setIntOf(DocKey::Type, int(ItemType::Server));
            // The title of a converted server is its server address.
            server->setStringOf(DocKey::Title, server->stringOf(DocKey::Server));
            target->insert(server->copy());
        }
    }

    FillRootItem(*converted->addObject(DocKey::IdCards), ItemType::IdCardRoot);
    AddSwitchBlock(*converted->addObject(DocKey::PublicParam), true);

    try {
        SaveDatabase(*converted, true);
    } catch (...) {
        FQJson = std::move(converted); // keep the converted document in memory
        throw;
    }
    // Reached only after a successful save: the document in memory is replaced by what the file
    // now holds.
    ReadDatabaseFile(*FQJson);
}

void TConnectionDatabase::ImportIniList()
{
    // Whatever happens, the kept INI lists are released and the old-form document converted.
    struct TReleaseLists
    {
        // Runs on a normal return and on an exception alike.
        ~TReleaseLists() { ReleaseIniLists(); }
    } releaseLists;

    LoadGroups();
    LoadServers();
    FQJson = std::make_unique<TJsonNode>(TJsonNode::Type::Object);

    // Lists are told apart by what they hold, not by name: a group may well be called "*".
    TJsonNode *noGroupList = nullptr;
    try {
        const TSvrList &servers = GetSvrList();
        if (!servers.isEmpty()) {
            // The "*" list is made only when there are servers; with none, noGroupList stays null
            // and every listed group becomes an empty folder.
            noGroupList = FQJson->addArray(QStringLiteral("*"));
            QHash<int, TJsonNode *> groupLists;
            for (const TSvrGroup &group : GetSvrGroups())
                groupLists.insert(group.GroupId, FQJson->addArray(group.GroupName));
            for (const TSvrItem &record : servers) {
                // A server whose group number names no group is kept as a server of no group.
                TJsonNode *list = groupLists.value(FindGroup(record.Group.GroupId).GroupId, noGroupList);
                const TClientSettings &s = record.ClntSett;
                TJsonNode *server = list->addObject();
                server->setStringOf(DocKey::Server, s.Server);
                server->setStringOf(DocKey::User, s.User);
                server->setIntOf(DocKey::Port, s.Port);
                server->setStringOf(DocKey::Domain, s.Domain);
                server->setStringOf(DocKey::Password, s.Password);
                server->setIntOf(DocKey::Width, s.Width);
                server->setIntOf(DocKey::Height, s.Height);
                server->setBoolOf(DocKey::FullScreen, s.FullScreen);
                server->setIntOf(DocKey::ColorDepth, s.ColorDepth);
                server->setStringOf(DocKey::Description, record.Description);
            }
        }
    } catch (...) {
        // What was built before the failure is converted and saved as well, then the error goes on
        // to the caller.
        convertOldList(noGroupList);
        throw;
    }
    convertOldList(noGroupList);
}
