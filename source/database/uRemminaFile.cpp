/*
 * Imports Remmina profiles. ReadRemminaFile parses one profile's INI bytes into a TRemminaProfile.
 * ServerFromRemmina maps an RDP profile through TRdpFileSettings onto ServerFromRdpFile to make a
 * new server item. FolderForGroup finds or creates, through the undo log, the folder path the
 * profile's group names.
 */
#include "uRemminaFile.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uIniFile.h"
#include "uRdpFile.h"
#include "uTranslate.h"
#include "uUndoLog.h"

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(RemminaFile)
};

// The only INI group read; a file without it is reported.
const QString kGroup = QStringLiteral("remmina");

} // namespace

TRemminaProfile ReadRemminaFile(const QByteArray &content)
{
    TRemminaProfile profile;
    QByteArray text = content;
    if (!text.startsWith("\xEF\xBB\xBF"))
        text.prepend("\xEF\xBB\xBF"); // UTF-8 whatever the ANSI code page
    std::unique_ptr<TIniFile> ini;
    // A TIniFile that throws while parsing is reported as not text and not passed on.
    try {
        ini = std::make_unique<TIniFile>(text);
    } catch (const std::exception &) {
        profile.Problem = Tr::tr("文件不是文本");
        return profile;
    }
    if (!ini->SectionExists(kGroup)) {
        profile.Problem = Tr::tr("文件中没有 [remmina] 组");
        return profile;
    }
    const auto value = [&ini](const char *key) { return ini->ReadString(kGroup, QLatin1String(key)).trimmed(); };
    profile.Protocol = value("protocol");
    profile.IsRdp = profile.Protocol.compare(QLatin1String("RDP"), Qt::CaseInsensitive) == 0;
    profile.Name = value("name");
    profile.UserName = value("username");
    profile.Domain = value("domain");
    profile.Group = value("group");
    // Missing or non-numeric sizes read as 0, which ServerFromRemmina treats as unset.
    profile.Width = ini->ReadInteger(kGroup, QStringLiteral("resolution_width"), 0);
    profile.Height = ini->ReadInteger(kGroup, QStringLiteral("resolution_height"), 0);
    profile.ColorDepth = ini->ReadInteger(kGroup, QStringLiteral("colordepth"), 0);
    // Non-RDP profiles return with their name and sizes but no host and no Problem; IsRdp tells
    // them apart.
    if (!profile.IsRdp)
        return profile;
    // "srv:3390" gives Host srv and Port 3390; a blank or malformed server fails with a problem.
    const std::optional<THostPort> address = ParseHostPort(value("server"));
    if (!address) {
        profile.Problem = Tr::tr("服务器地址无效");
        return profile;
    }
    profile.Host = address->Host;
    profile.Port = address->Port;
    return profile;
}

std::unique_ptr<TJsonNode> ServerFromRemmina(const TRemminaProfile &profile)
{
    TRdpFileSettings settings;
    settings.Host = profile.Host;
    settings.Port = profile.Port;
    settings.UserName = profile.UserName;
    settings.Domain = profile.Domain;
    // Width and height are taken only as a pair, so one missing side leaves both to the defaults.
    if (profile.Width > 0 && profile.Height > 0) {
        settings.DesktopWidth = profile.Width;
        settings.DesktopHeight = profile.Height;
    }
    const int depth = profile.ColorDepth;
    // Depth 0 (automatic) or 64 is not in the set and becomes 32.
    settings.SessionBpp = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32 ? depth : 32;
    return ServerFromRdpFile(settings, profile.Name);
}

TJsonNode *FolderForGroup(TJsonNode &folder, const QString &group, TUndoLog &undo)
{
    TJsonNode *current = &folder;
    // "Work / Lab//" yields levels Work and Lab; an empty group returns folder itself.
    for (const QString &level : group.split(QLatin1Char('/'))) {
        const QString title = level.trimmed();
        if (title.isEmpty())
            continue;
        TJsonNode *data = undo.DataArrayOf(*current);
        // Without a data array the walk stops at the deepest folder reached so far.
        if (!data)
            return current;
        TJsonNode *found = nullptr;
        for (const auto &child : *data) {
            // The first folder whose title matches exactly, case included, is reused.
            if (child->isObject() && IsItemType(*child, ItemType::Folder) && child->stringOf(DocKey::Title) == title) {
                found = child.get();
                break;
            }
        }
        if (!found) {
            auto made = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
            made->setStringOf(DocKey::Key, NewGuid());
            made->setIntOf(DocKey::Type, int(ItemType::Folder));
            made->setStringOf(DocKey::Title, title);
            made->addArray(DocKey::Data);
            // The new folder is added through the undo log, so undoing the import removes it.
            found = undo.Append(*data, std::move(made));
        }
        current = found;
    }
    return current;
}
