/*
 * Reads server groups and servers from SvrList.ini in the application directory, keeping the
 * parsed file and both lists in one function-local cache. GetIniFile, GetSvrGroups and GetSvrList
 * load on their first call. Reading a server looks up its group name through FindGroup, so loading
 * servers also loads groups. ReleaseIniLists empties the cache so the next call reads the file
 * again; references returned earlier do not survive it.
 */
#include "uRdpCommon.h"

#include "uAppDir.h"
#include "uEncrypt.h"
#include "uIniFile.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString kMiscSection = QStringLiteral("MISC");
const QString kGroupPrefix = QStringLiteral("GroupItem");
const QString kServerPrefix = QStringLiteral("ServerItem");

// An empty optional means not loaded yet; an empty list means loaded and found nothing.
struct TIniLists
{
    std::unique_ptr<TIniFile> Ini;
    std::optional<TSvrGroups> Groups;
    std::optional<TSvrList> Servers;
};

TIniLists &Lists()
{
    static TIniLists lists;
    return lists;
}

// Numbers n from 0 to maxNumber, ascending, whose section prefix + n (decimal, no leading
// zeros) exists. Taken from the file's section headers rather than by trying every number,
// so that a huge maximum costs nothing.
QList<int> NumberedSections(const TIniFile &ini, const QString &prefix, int maxNumber)
{
    QList<int> numbers;
    for (const QString &name : ini.SectionNames()) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Digits must be written canonically: "GroupItem007" and "GroupItem+7" are skipped because
        // QString::number(7) is "7".
        const QString digits = name.sliced(prefix.size());
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Numbers above the maximum are skipped: with MaxGroupID=3, GroupItem4 is ignored.
        if (!ok || n < 0 || n > maxNumber || QString::number(n) != digits)
            continue;
        // A header with no keys under it fails SectionExists and is skipped.
        if (IndexOfValue(n, numbers) < 0 && ini.SectionExists(name))
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TSvrItem ReadServer(const TIniFile &ini, int id)
{
    const QString section = kServerPrefix + QString::number(id);
    TSvrItem item;
    item.Id = id;
    item.Description = ini.ReadString(section, QStringLiteral("description"));

    TClientSettings &s = item.ClntSett;
    s.Server = ini.ReadString(section, QStringLiteral("server"));
    s.Port = ini.ReadInteger(section, QStringLiteral("port"), 3389);
    s.Domain = ini.ReadString(section, QStringLiteral("domain"));
    s.User = ini.ReadString(section, QStringLiteral("user"));
    // DecodePassword throws on non-hex text; the throw leaves LoadServers before Servers is set,
    // so the next GetSvrList tries again.
    s.Password = DecodePassword(ini.ReadString(section, QStringLiteral("password")));
    s.Width = ini.ReadInteger(section, QStringLiteral("width"), 1024);
    s.Height = ini.ReadInteger(section, QStringLiteral("height"), 768);
    s.FullScreen = ini.ReadBool(section, QStringLiteral("fullscreen"), false);
    s.ColorDepth = ini.ReadInteger(section, QStringLiteral("colordeepth"), 24);

    // A missing GroupId gives -1, for which FindGroup returns the "*" group.
    const int groupId = ini.ReadInteger(section, QStringLiteral("GroupId"), -1);
    item.Group = {groupId, FindGroup(groupId).GroupName};
    return item;
}

} // namespace

const TIniFile &GetIniFile()
{
    TIniLists &lists = Lists();
    if (!lists.Ini)
        lists.Ini = std::make_unique<TIniFile>(TIniFile::FromFile(AppFile(QStringLiteral("SvrList.ini"))));
    return *lists.Ini;
}

void LoadGroups()
{
    const TIniFile &ini = GetIniFile();
    TSvrGroups groups;
    const int maxId = ini.ReadInteger(kMiscSection, QStringLiteral("MaxGroupID"), 0);
    // A negative maximum loads no sections at all.
    if (maxId >= 0) {
        for (int n : NumberedSections(ini, kGroupPrefix, maxId))
            groups.append({n, ini.ReadString(kGroupPrefix + QString::number(n), QStringLiteral("GroupName"))});
    }
    Lists().Groups = std::move(groups);
}

void LoadServers()
{
    const TIniFile &ini = GetIniFile();
    TSvrList servers;
    const int maxId = ini.ReadInteger(kMiscSection, QStringLiteral("MaxServerId"), 0);
    if (maxId >= 0) {
        for (int n : NumberedSections(ini, kServerPrefix, maxId))
            servers.append(ReadServer(ini, n));
    }
    Lists().Servers = std::move(servers);
}

const TSvrGroups &GetSvrGroups()
{
    if (!Lists().Groups)
        LoadGroups();
    return *Lists().Groups;
}

const TSvrList &GetSvrList()
{
    if (!Lists().Servers)
        LoadServers();
    return *Lists().Servers;
}

TSvrGroup FindGroup(int groupId)
{
    const TSvrGroups &groups = GetSvrGroups();
    const auto it =
        std::find_if(groups.cbegin(), groups.cend(), [groupId](const TSvrGroup &g) { return g.GroupId == groupId; });
    if (it != groups.cend())
        return *it;
    return {-1, QStringLiteral("*")};
}

int IndexOfValue(int value, const QList<int> &values) { return int(values.indexOf(value)); }

// Resets the file and both lists to not loaded.
void ReleaseIniLists() { Lists() = TIniLists{}; }
