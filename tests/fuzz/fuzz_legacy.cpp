// The oldest server lists: with no SvrDB.json, the load converts SvrList.ini or SvrList.json.
// A list it cannot read is reported, and then no SvrDB.json is left behind (the next start tries
// the conversion again); one it converts without a message arrives whole: as many server items
// under the server root (through all its folders) as the list holds servers.
//
// Input: the lowest bit of the first byte picks the list (1: SvrList.ini, 0: SvrList.json); the
// other bytes are the file.

#include "uFuzzSupport.h"
#include "uRdpCommon.h"

#include <vector>

namespace {

// Server items below a root or folder item, through every folder, without recursion.
int ServersUnder(const TJsonNode &top)
{
    int count = 0;
    std::vector<const TJsonNode *> pending{&top};
    while (!pending.empty()) {
        const TJsonNode *item = pending.back();
        pending.pop_back();
        const TJsonNode *data = item->find(DocKey::Data);
        if (!data || !data->isArray())
            continue;
        for (const auto &child : *data) {
            if (IsItemType(*child, ItemType::Server))
                ++count;
            else if (IsItemType(*child, ItemType::Folder))
                pending.push_back(child.get());
        }
    }
    return count;
}

// Servers of SvrList.ini as the INI layer reads them, or -1 when it refuses the list. Counted
// before the load, so that the count does not depend on what the load does.
int IniListServers()
{
    int count = -1;
    try {
        LoadGroups();
        LoadServers();
        count = int(GetSvrList().size());
    } catch (const std::exception &) {
    }
    ReleaseIniLists();
    return count;
}

// Servers of SvrList.json, or -1 when it is no JSON object. The old form is
// { "<group name>": [ {server}, ... ], ... } ("*": no group); a list whose Connections member is
// an object of the server-root kind is in the current form and is taken as it is, so its servers
// are those under that root.
int JsonListServers(const QByteArray &bytes)
{
    const auto list = TryParseJson(DecodeOldListText(bytes));
    if (!list || !list->isObject())
        return -1;
    const TJsonNode *connections = list->find(DocKey::Connections);
    if (connections && connections->isObject() && IsItemType(*connections, ItemType::ServerRoot))
        return ServersUnder(*connections);
    int count = 0;
    // A group is an array of servers; one written as an object of them is taken the same way,
    // so its servers count too.
    for (const auto &group : *list) {
        if (!group->isContainer())
            continue;
        for (const auto &server : *group) {
            if (server->isObject())
                ++count;
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool ini = size > 0 && (data[0] & 1) != 0;
    const QByteArray content = size > 0 ? FuzzBytes(data + 1, size - 1) : QByteArray();
    const QDir folder = FreshAppDir();
    FuzzWriteFile(folder, ini ? QStringLiteral("SvrList.ini") : QStringLiteral("SvrList.json"), content);
    const int expected = ini ? IniListServers() : JsonListServers(content);

    TConnectionDatabase db;
    const QStringList errors = FuzzLoad(db);
    CheckUsableDocument(db, errors);
    if (!errors.isEmpty()) {
        if (folder.exists(QStringLiteral("SvrDB.json")))
            FuzzFail("a list that was not converted left a SvrDB.json, so the next start will not try again",
                     errors.join(QLatin1Char('\n')).toUtf8());
        return 0;
    }
    if (expected < 0)
        FuzzFail(ini ? "an INI list that its reader refuses was converted without a message"
                     : "an old JSON list that is no JSON object was converted without a message");

    const int arrived = ServersUnder(*db.document().find(DocKey::Connections));
    if (arrived != expected) {
        FuzzFail(ini ? "servers of the INI list went missing or were added on the way"
                     : "servers of the old JSON list went missing or were added on the way",
                 "list: " + QByteArray::number(expected) + " servers, document: " + QByteArray::number(arrived)
                     + "\n--- document:\n" + FormatJson(db.document()));
    }
    return 0;
}
