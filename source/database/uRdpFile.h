#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TJsonNode;

// The connection files of the system's Remote Desktop client (".rdp"): lines "name:type:value",
// type s (text), i (integer) or b (binary). Read in UTF-16 (with a byte-order mark, or
// little-endian without one) or UTF-8; written as UTF-16LE with a byte-order mark and CR LF,
// as that client writes them. Passwords are never read from such a file nor written into one.

// What the program takes from a connection file; a field the file does not set stays empty.
struct TRdpFileSettings
{
    QString Host;
    int Port = 0; // 0: not given
    QString UserName;
    QString Domain;
    std::optional<int> ScreenModeId; // 1 in a window, 2 full screen
    std::optional<int> DesktopWidth;
    std::optional<int> DesktopHeight;
    std::optional<int> SessionBpp;
    std::optional<bool> RedirectDrives;
    std::optional<bool> RedirectPrinters;
    std::optional<bool> RedirectComPorts;
    std::optional<bool> RedirectSmartCards;
    std::optional<bool> RedirectClipboard;
    std::optional<int> AudioMode; // 0 here, 1 on the server, 2 none
    std::optional<bool> AdministrativeSession;
    std::optional<bool> DynamicResolution; // the desktop follows the window ("适应窗口")

    bool operator==(const TRdpFileSettings &) const = default;
};

struct TRdpFileRead
{
    TRdpFileSettings Settings;
    // One text per malformed line, naming the line's number (never its value); unknown names
    // and password lines are no problem.
    QStringList Problems;
};

// Reads a connection file's bytes.
TRdpFileRead ReadRdpFile(const QByteArray &content);

// The connection file for these settings.
QByteArray WriteRdpFile(const TRdpFileSettings &settings);

// "host", "host:port", "[v6]" or "[v6]:port" as an address field holds it; nullopt when the
// text is no such address (empty host, a port outside 1–65535, blanks or control characters).
struct THostPort
{
    QString Host;
    int Port = 0; // 0: not given
};
std::optional<THostPort> ParseHostPort(const QString &text);

// A new server item (key, type, title and the members the connection editor writes) for the
// settings; no password. The title is `title`, or the host when it is empty.
std::unique_ptr<TJsonNode> ServerFromRdpFile(const TRdpFileSettings &settings, const QString &title);

// The settings of a server item, as an exported connection file carries them.
TRdpFileSettings RdpFileFromServer(const TJsonNode &server);
