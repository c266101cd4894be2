#pragma once

#include "uRdpTypes.h"

#include <QSize>
#include <QString>
#include <QStringList>

class TJsonNode;

// How a session window sizes itself and its remote desktop; the first rule that applies wins,
// the global block before the server item.
struct TSessionLayout
{
    enum class Frame {
        Fixed,            // client area of clientSize
        Maximized,        // sizeable window, maximized (full screen that keeps the frame)
        ControlFullScreen // the control's own full-screen mode
    };
    Frame frame = Frame::Fixed;
    QSize clientSize;  // only for Fixed, and before full screen for the server's own rule
    QSize desktopSize; // empty: the control decides (the window's size)
    // The desktop starts at the size of the area the session is shown in and follows it
    // (clientSize and desktopSize empty).
    bool followsWindow = false;
    QString fullScreenTitle;
};

// Everything a session window hands to its RDP control, read from a server item and the
// document's PublicParam block. Devices, sound and the administrative session come from
// PublicParam unless the server item has its own: a device flag that is true there turns the
// device on, and the item's clipboard, audioredirectionmode and useadmin members (as the .rdp
// import stores them) replace the global ones. Experience and the console session are global.
struct TSessionOptions
{
    QString server;
    QString domain;
    QString userName;
    TRdpAdvancedSettings settings;
    // Drives: when settings.RedirectDrives, positions of the local drive list to keep; every
    // other drive present is withheld, and drives attached later are still offered.
    QStringList keptDrivePositions;
    TSessionLayout layout;
    // The server's own colour depth (8, 15, 16, 24 or 32); 0 leaves the control's default.
    int colorDepth = 0;
};

// A side of a session's size, as the forms take it and sessions use it: 0 for none of its own
// (the server's size under the global block, the window's under a server), else
// RdpMinDesktopSize to RdpMaxDesktopSize (200 to 8192), what FreeRDP and the servers accept.
bool IsSessionSide(qint64 value);
// What a session makes of a stored side: 0 for 0 or less, else the value brought into that range.
int SessionSide(qint64 stored);

// The port a session connects to: the item's port when it is one (1 to 65535), else the
// standard port 3389, so a server without a port (or with 0) still connects.
int ServerRdpPort(const TJsonNode &server);

// Maps the server item and PublicParam to session options. `screen` is the size of the screen
// the window opens on. Throws std::runtime_error when the stored password is not in the
// password encoding.
TSessionOptions MapSessionOptions(const TJsonNode &server, const TJsonNode &publicParam, QSize screen);

// Applies the drive choice to a collection: withholds every drive whose position is not kept.
void ApplyDriveChoice(TRdpDriveCollection &drives, const QStringList &keptPositions);

// The message a session window shows for a disconnect reason; empty for none (1 and 2).
// Client-side failures get the generic text and, on a second line, their cause.
QString DisconnectMessage(int reason, const QString &clientCause = QString());

// The message a session window shows when the client itself failed (OnFatalError): the fixed
// text and, on a second line, the cause when there is one.
QString FatalErrorMessage(const QString &cause);

// The message a session window in sight shows when it gave up waiting for its connection.
QString TimeOutMessage();

// The caption of a session window: trimmed server, "[description]" (untrimmed) and
// " - Remote Desktop".
QString SessionWindowCaption(const TJsonNode &server);

// The caption of a session tab: trimmed title (or trimmed server when the title is empty) and
// "[trimmed description]".
QString SessionPageCaption(const TJsonNode &server);
