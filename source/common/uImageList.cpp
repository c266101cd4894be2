/*
 * Builds the main window's icon table once. The constructor asks Definition for each index from 0
 * to Count-1, and MakeIcon turns the answer into an icon: it takes the first theme icon the
 * platform has unless the entry is unthemed, and otherwise renders the SVG picture from :/icons at
 * 16 and 32 pixels. An index that Definition does not name yields an empty definition and so a
 * blank, transparent icon. UseFallbackIconTheme and ProgramIcon stand apart from the table.
 */
#include "uImageList.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>
#include <QSvgRenderer>

namespace {

// Renders our own picture (an SVG file on a 16 x 16 grid in the resource :/icons) at each size;
// none, or one that cannot be read, gives a blank image.
QIcon Rendered(const char *picture, std::initializer_list<int> sizes = {16, 32})
{
    QSvgRenderer renderer;
    // With no picture, the renderer stays unloaded and invalid, so every pixmap below stays
    // transparent.
    if (picture)
        renderer.load(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(picture)));
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        if (renderer.isValid()) {
            QPainter painter(&pixmap);
            // The 16 x 16 picture is scaled to fill the pixmap, so it is doubled for the 32 pixel
            // size.
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

struct TImageDef
{
    QStringList themeNames;        // freedesktop names, first found wins
    const char *picture = nullptr; // the file under :/icons without ".svg"; none: a blank image
    bool themed = true;            // false: always our own picture
};

TImageDef Definition(int index)
{
    auto names = [](std::initializer_list<const char *> list) {
        QStringList result;
        for (const char *name : list)
            result << QLatin1String(name);
        return result;
    };
    // Entries with empty theme names fall straight through MakeIcon's loop to their own picture,
    // even though themed is true.
    switch (index) {
    case TImageList::Settings:
        return {names({"preferences-system"}), "settings"};
    case TImageList::About:
        return {names({"help-about", "dialog-information"}), "about"};
    case TImageList::Backup:
        return {names({"document-save"}), "backup"};
    case TImageList::Exit:
        return {names({"application-exit", "system-log-out"}), "exit"};
    case TImageList::Import:
        return {names({"document-open"}), "import"};
    case TImageList::NewConnection:
        return {{}, "new-connection"};
    case TImageList::NewFolder:
        return {names({"folder-new"}), "new-folder"};
    case TImageList::Restore:
        return {names({"document-revert", "edit-undo"}), "restore"};
    case TImageList::IdCard:
        return {{}, "id-card"};
    case TImageList::NewUser:
        return {names({"contact-new"}), "new-user"};
    case TImageList::ServerRoot:
        return {names({"network-workgroup"}), "server-root"};
    case TImageList::Folder:
        return {names({"folder"}), "folder"};
    case TImageList::IdCardRoot:
        return {names({"system-users"}), "id-card-root"};
    case TImageList::ServerOffline:
        // With themed false, the entry uses its own picture even where the theme has a fitting
        // one.
        return {{}, "server-offline", false};
    case TImageList::SessionOpen:
        return {{}, "session-open", false};
    case TImageList::Connect:
        return {{}, "connect"};
    case TImageList::EditConnection:
        return {{}, "edit-connection"};
    case TImageList::DeleteConnection:
        return {{}, "delete-connection"};
    case TImageList::Web:
        return {names({"internet-web-browser", "applications-internet"}), "web"};
    case TImageList::EditFolder:
        return {{}, "edit-folder"};
    case TImageList::DeleteFolder:
        return {{}, "delete-folder"};
    case TImageList::EditIdCard:
        return {{}, "edit-id-card"};
    case TImageList::DeleteIdCard:
        return {{}, "delete-id-card"};
    case TImageList::ToolbarMenu:
        return {{}, "toolbar-menu"};
    case TImageList::Tile:
        return {names({"view-grid"}), "tile"};
    case TImageList::BulkImport:
        return {{}, "bulk-import"};
    case TImageList::Ping:
        return {names({"network-transmit-receive"}), "ping"};
    case TImageList::Sort:
        return {names({"view-sort-ascending"}), "sort"};
    case TImageList::ServerOnline:
        return {{}, "server-online", false};
    case TImageList::SystemRdpClient:
        return {names({"preferences-desktop-remote-desktop"}), "system-rdp-client"};
    // An empty definition has no names and no picture, and so gives a blank icon.
    default:
        return {};
    }
}

QIcon MakeIcon(const TImageDef &def)
{
    if (def.themed) {
        for (const QString &name : def.themeNames) {
            // The first listed name the theme has wins; About tries help-about, then
            // dialog-information.
            if (QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
        }
    }
    return Rendered(def.picture);
}

} // namespace

TImageList::TImageList()
{
    for (int i = 0; i < Count; ++i)
        FIcons[i] = MakeIcon(Definition(i));
}

QIcon TImageList::icon(int index) const
{
    // An index out of range gives a null icon, unlike an unused index inside the table, which
    // gives a blank one.
    if (index < 0 || index >= Count)
        return QIcon();
    return FIcons[index];
}

// Rendered anew on each call, at five sizes, with nothing cached.
QIcon TImageList::ProgramIcon() { return Rendered("program", {16, 32, 48, 64, 128}); }

void TImageList::UseFallbackIconTheme()
{
    const QString current = QIcon::themeName();
    // A named theme other than hicolor is kept as it is.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;

    QStringList paths = QIcon::themeSearchPaths();
    const QStringList standard = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory);
    // Adds each standard icons folder once, keeping Qt's own paths first, so that Tango may be
    // found there.
    for (const QString &dir : standard) {
        if (!paths.contains(dir))
            paths << dir;
    }
    QIcon::setThemeSearchPaths(paths);

    const QString theme = QStringLiteral("Tango");
    for (const QString &dir : paths) {
        // A theme counts as present only by its index.theme; without one anywhere, the theme name
        // stays unchanged.
        if (QFileInfo::exists(dir + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
            QIcon::setThemeName(theme);
            return;
        }
    }
}
