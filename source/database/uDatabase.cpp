#include "uDatabase.h"

#include "uAppDir.h"
#include "uCodePage.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uRdpCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

const QString kDatabaseFile = QStringLiteral("SvrDB.json");
const QString kOldJsonList = QStringLiteral("SvrList.json");
const QString kOldIniList = QStringLiteral("SvrList.ini");
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

QString tr(const char *text) { return QCoreApplication::translate("TConnectionDatabase", text); }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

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

void TConnectionDatabase::SaveDatabase(const TJsonNode &doc, bool force)
{
    if (!force && FLoad)
        return;
    if (!FSaveBlockedReason.isEmpty())
        throw TDatabaseError(FSaveBlockedReason.toStdString());

    // The plain form is the byte-order mark and the formatted text, written one after the other.
    QByteArray head;
    QByteArray content;
    if (const TJsonNode *pp = doc.find(DocKey::PublicParam); pp && pp->boolOf(DocKey::Encryption)) {
        const QByteArray formatted = FormatJson(doc, FLastTextSize);
        FLastTextSize = formatted.size() + 1024;
        const QString text = QString::fromUtf8(formatted).trimmed();
        content = EncryptText(text).toLatin1() + "\r\n";
    } else {
        head = kUtf8Bom;
        content = FormatJson(doc, FLastTextSize);
        FLastTextSize = content.size() + 1024;
    }

    WriteFileAtomically(databaseFile(), head, content);
}

void WriteFileAtomically(const QString &path, const QByteArray &head, const QByteArray &content)
{
    // Unbuffered: a short write shows in write()'s result; QSaveFile's own flush inside
    // commit() does not report it on every Qt version.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(head) != head.size()
        || file.write(content) != content.size() || !file.commit()) {
        throw TDatabaseError(QCoreApplication::translate("TConnectionDatabase", "无法保存文件 %1：%2")
                                 .arg(path, file.errorString())
                                 .toStdString());
    }
}

void TConnectionDatabase::ReadDatabaseFile(TJsonNode &doc) const
{
    const QString path = databaseFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TDatabaseError(tr("无法读取数据库文件 %1：%2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size());
    const QByteArray text = bytes.trimmed();

    if (text.isEmpty()) {
        doc.setObject();
        return;
    }
    if (auto parsed = TryParseJson(text); parsed && parsed->isContainer()) {
        doc.take(*parsed);
        return;
    }

    QString hex = QString::fromUtf8(text);
    hex.remove(QStringLiteral("\n\r"));
    QString error;
    auto parsed = TryParseJson(DecryptText(hex).toUtf8(), &error);
    if (!parsed || !parsed->isContainer()) {
        if (error.isEmpty())
            error = tr("内容不是 JSON 对象或数组");
        throw TDatabaseError(tr("数据库文件 %1 既不是 JSON 也无法解密：%2").arg(path, error).toStdString());
    }
    doc.take(*parsed);
}

TJsonNode *TConnectionDatabase::FindRootMember(const QString &name) const { return FQJson->find(name); }

// ---------------------------------------------------------------- start-up load

QStringList TConnectionDatabase::LoadDatabase()
{
    FLoad = true;
    FNoWriteAtLoad = false;
    QStringList errors;

    if (QFileInfo::exists(AppFile(kDatabaseFile)))
        loadFromDatabaseFile(errors);
    else if (QFileInfo::exists(AppFile(kOldJsonList)))
        loadFromOldJsonList(errors);
    else if (QFileInfo::exists(AppFile(kOldIniList)))
        loadFromIniList(errors);
    else
        makeDefaultDocument(errors);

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
    FNoWriteAtLoad = false;
    return errors;
}

void TConnectionDatabase::forcedSave(QStringList &errors)
{
    if (FNoWriteAtLoad)
        return;
    try {
        SaveDatabase(*FQJson, true);
    } catch (const std::exception &e) {
        errors << errorText(e);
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
        return tr("%1\n该文件无法改名保存，程序本次不会写入数据库文件。").arg(reason);
    }
    return tr("%1\n原文件已另存为 %2，程序以空数据库继续。").arg(reason, aside);
}

void TConnectionDatabase::loadFromDatabaseFile(QStringList &errors)
{
    FQJson = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    try {
        ReadDatabaseFile(*FQJson);
        if (!FQJson->isObject())
            throw TDatabaseError(tr("数据库文件 %1 的顶层不是 JSON 对象").arg(databaseFile()).toStdString());
    } catch (const std::exception &e) {
        errors << keepUnreadableFileAside(errorText(e));
        makeDefaultDocument(errors);
        return;
    }
    if (!FQJson->find(DocKey::PublicParam)) {
        AddSwitchBlock(*FQJson->addObject(DocKey::PublicParam), false);
        forcedSave(errors);
    }
}

QByteArray DecodeOldListText(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        return bytes.mid(kUtf8Bom.size());
    const auto decode = [](QStringDecoder::Encoding encoding, const QByteArray &data) {
        QStringDecoder decoder(encoding);
        const QString text = decoder(data);
        return std::make_pair(text, !decoder.hasError());
    };
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringDecoder::Utf16LE, bytes.mid(2)).first.toUtf8();
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringDecoder::Utf16BE, bytes.mid(2)).first.toUtf8();
    if (decode(QStringDecoder::Utf8, bytes).second)
        return bytes;
    return FromAnsi(bytes).toUtf8();
}

void TConnectionDatabase::loadFromOldJsonList(QStringList &errors)
{
    const QString path = AppFile(kOldJsonList);
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TDatabaseError(tr("无法读取 %1：%2").arg(path, file.errorString()).toStdString());
        QString parseError;
        auto parsed = TryParseJson(DecodeOldListText(file.readAll()), &parseError);
        if (!parsed || !parsed->isObject()) {
            if (parseError.isEmpty())
                parseError = tr("顶层不是 JSON 对象");
            throw TDatabaseError(tr("旧服务器列表 %1 无法读取：%2").arg(path, parseError).toStdString());
        }
        FQJson = std::move(parsed);
        if (FQJson->find(DocKey::Connections))
            SaveDatabase(*FQJson, true);
        else
            ConvertOldList();
    } catch (const std::exception &e) {
        errors << tr("%1\n程序以空数据库继续；下次启动时会再次尝试转换。").arg(errorText(e));
        FQJson = MakeDefaultDocument();
        FNoWriteAtLoad = true;
    }
}

void TConnectionDatabase::loadFromIniList(QStringList &errors)
{
    try {
        ImportIniList();
    } catch (const std::exception &e) {
        errors << tr("无法转换旧服务器列表 %1：%2\n程序以空数据库继续；下次启动时会再次尝试转换。")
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
        SaveDatabase(*FQJson, true);
        ReadDatabaseFile(*FQJson);
    } catch (const std::exception &e) {
        errors << errorText(e);
    }
}

void TConnectionDatabase::repairRoots(QStringList &errors)
{
    bool repaired = false;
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
    if (repaired)
        forcedSave(errors);
}

void TConnectionDatabase::orderRoots()
{
    // The tree shows the ID-card root first, then the server root, and stops at the first
    // other member; bring both roots to the front. Nothing is saved for this.
    TJsonNode *idCards = FQJson->find(DocKey::IdCards);
    TJsonNode *connections = FQJson->find(DocKey::Connections);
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
    for (const QString &member : {DocKey::AudioRedirectionMode, DocKey::PerformanceFlags}) {
        if (!publicParam->find(member)) {
            publicParam->setIntOf(member, 0);
            forcedSave(errors);
        }
    }
}

// ---------------------------------------------------------------- old lists

void TConnectionDatabase::ConvertOldList()
{
    TLoadFlagGuard loadOff(FLoad);

    auto converted = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    TJsonNode *connections = converted->addObject(DocKey::Connections);
    FillRootItem(*connections, ItemType::ServerRoot);
    TJsonNode *rootData = connections->find(DocKey::Data);

    for (const auto &group : *FQJson) {
        TJsonNode *target = rootData;
        if (group->name() != QLatin1String("*")) {
            TJsonNode *folder = rootData->addObject();
            folder->setStringOf(DocKey::Key, NewGuid());
            folder->setIntOf(DocKey::Type, int(ItemType::Folder));
            folder->setStringOf(DocKey::Title, group->name());
            target = folder->addArray(DocKey::Data);
        }
        for (const auto &server : *group) {
            if (!server->isObject())
                continue;
            server->setStringOf(DocKey::Key, NewGuid());
            server->setStringOf(DocKey::Password, EncodePassword(server->stringOf(DocKey::Password)));
            server->setIntOf(DocKey::Type, int(ItemType::Server));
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
    ReadDatabaseFile(*FQJson);
}

void TConnectionDatabase::ImportIniList()
{
    // Whatever happens, the kept INI lists are released and the old-form document converted.
    struct TReleaseLists
    {
        ~TReleaseLists() { ReleaseIniLists(); }
    } releaseLists;

    LoadGroups();
    LoadServers();
    FQJson = std::make_unique<TJsonNode>(TJsonNode::Type::Object);

    bool sawServerOfNoGroup = false;
    const auto finish = [&] {
        if (!sawServerOfNoGroup && FQJson->count() > 0)
            FQJson->removeChild(FQJson->child(0));
        ConvertOldList();
    };

    try {
        const TSvrList &servers = GetSvrList();
        if (!servers.isEmpty()) {
            const QString noGroup = QStringLiteral("*");
            FQJson->addArray(noGroup);
            for (const TSvrGroup &group : GetSvrGroups())
                FQJson->addArray(group.GroupName);
            for (const TSvrItem &record : servers) {
                // A server whose group number names no group is kept as a server of no group.
                const bool ofNoGroup = FindGroup(record.Group.GroupId).GroupId == -1;
                const QString listName = ofNoGroup ? noGroup : record.Group.GroupName;
                sawServerOfNoGroup = sawServerOfNoGroup || ofNoGroup;
                TJsonNode *list = FindRootMember(listName);
                if (!list)
                    list = FQJson->addArray(listName);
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
        finish();
        throw;
    }
    finish();
}
