#pragma once

#include "uStatusImage.h"

#include <QIcon>

#include <array>

// The main window's image list imgList1, shared by the tree, the toolbar, the menus and the
// page control. Pictures come from the desktop icon theme where it has a fitting one and from
// our own SVG files (source/common/icons, the resource :/icons) otherwise; the three server
// states are always our own so that they look the same everywhere and differ in their symbol,
// not only in colour. The theme is chosen once at start (UseFallbackIconTheme), not here.
class TImageList final
{
public:
    static constexpr int Count = 38;

    enum Index : int {
        Settings = 0,
        About = 1,
        Backup = 2,
        Exit = 4,
        Import = 7,
        NewConnection = 9,
        NewFolder = 10,
        Restore = 12,
        IdCard = 15,
        NewUser = 16,
        ServerRoot = 17,
        Folder = 19,
        IdCardRoot = 20,
        ServerOffline = StatusImage::ServerOffline, // grey cross
        SessionOpen = StatusImage::SessionOpen,     // blue arrow
        Connect = 23,
        EditConnection = 24,
        DeleteConnection = 25,
        Web = 26,
        EditFolder = 27,
        DeleteFolder = 28,
        EditIdCard = 29,
        DeleteIdCard = 30,
        ToolbarMenu = 31,
        Tile = 32,
        BulkImport = 33,
        Ping = 34,
        Sort = 35,
        ServerOnline = StatusImage::ServerOnline, // green tick
        SystemRdpClient = 37,
    };

    // Builds all images from the icon theme in use and the resource.
    TImageList();

    // The image at index, at 16 and 32 pixels; a blank one for an index no image uses,
    // a null icon outside 0..Count-1 (no image).
    QIcon icon(int index) const;

    // The program's own picture (window icon, About box), from the resource.
    static QIcon ProgramIcon();

    // When the platform names no icon theme (offscreen, a bare X server) or only the
    // "hicolor" base, looks for Tango in the standard icon folders and uses it, for the whole
    // process. Called once at start, after the application object exists.
    static void UseFallbackIconTheme();

private:
    std::array<QIcon, Count> FIcons;
};
