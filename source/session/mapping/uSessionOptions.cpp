/*
 * Builds a session's options from a server item and the global block, and supplies the texts and
 * captions the session window shows. MapSessionOptions reads the server's address, port, user and
 * password, merges device settings in mapDevices, chooses size and frame in mapLayout, and keeps a
 * stored colour depth only when it is valid. The drive positions it collects are applied
 * afterwards by ApplyDriveChoice to the local drive list. DisconnectMessage turns a reason from
 * RdpEndOf into text, and SessionSide and ServerRdpPort keep stored numbers in the ranges the RDP
 * mapping accepts.
 */
#include "uSessionOptions.h"

#include "TJsonNode.h"
#include "uDisplayText.h"
#include "uDocKeys.h"
#include "uEncrypt.h"
#include "uRdpSettingsMap.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

namespace {

// Gives free functions tr() under the SessionOptions translation context.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(SessionOptions)
};

// A device the server item turns on is on for its sessions, whatever the global block says; a
// false there leaves the global setting, because the connection editor and the text import store
// false for every server they write without anyone having chosen it.
bool deviceOn(const TJsonNode &server, const TJsonNode &pp, const QString &key)
{
    // Either block being true turns the device on, so a false in the server item never turns off a
    // global true.
    return server.boolOf(key) || pp.boolOf(key);
}

void mapDevices(const TJsonNode &server, const TJsonNode &pp, TSessionOptions &o)
{
    TRdpAdvancedSettings &s = o.settings;
    s.RedirectDrives = deviceOn(server, pp, DocKey::DiskDevices);
    // Which drives is the settings dialog's choice, also for a server that turns drives on.
    if (s.RedirectDrives)
        o.keptDrivePositions = pp.stringOf(DocKey::DiskDrives).split(QLatin1Char(','));
    s.RedirectPrinters = deviceOn(server, pp, DocKey::Printers);
    s.RedirectPorts = deviceOn(server, pp, DocKey::SerialPorts);
    s.RedirectSmartCards = deviceOn(server, pp, DocKey::SmartCards);
    // Performance flags and the server console come only from the global block.
    s.PerformanceFlags = int(pp.intOf(DocKey::PerformanceFlags));
    // Clipboard, sound and the administrative session are stored in a server item only by the
    // .rdp import, when the file names them: the item's own value wins over the global one.
    s.RedirectClipboard = server.boolOf(DocKey::Clipboard, pp.boolOf(DocKey::Clipboard));
    s.AudioRedirectionMode = int(server.intOf(DocKey::AudioRedirectionMode, pp.intOf(DocKey::AudioRedirectionMode)));
    s.ConnectToAdministerServer = server.boolOf(DocKey::UseAdmin, pp.boolOf(DocKey::UseAdmin));
    s.ConnectToServerConsole = pp.boolOf(DocKey::ServerConsole);
    // Always 1, whatever either block stores.
    s.KeyboardHookMode = 1;
}

TSessionLayout::Frame fullScreenFrame(const TJsonNode &pp)
{
    return pp.boolOf(DocKey::FullScreenFrame) ? TSessionLayout::Frame::Maximized
                                              : TSessionLayout::Frame::ControlFullScreen;
}

// The global block decides first: full screen, then fit to window, then a fixed global size. Only
// when none of these applies does the server item's own choice count, with 1024x768 when it stores
// no size.
TSessionLayout mapLayout(const TJsonNode &server, const TJsonNode &pp, QSize screen)
{
    TSessionLayout layout;
    // SessionSide makes a missing or non-positive global size 0, so the fixed-size branch is
    // skipped and the server item decides.
    const QSize globalSize(SessionSide(pp.intOf(DocKey::Width)), SessionSide(pp.intOf(DocKey::Height)));
    if (pp.boolOf(DocKey::FullScreen)) {
        layout.frame = fullScreenFrame(pp);
    } else if (pp.boolOf(DocKey::FitWindow)) {
        layout.followsWindow = true;
    } else if (globalSize.width() > 0 && globalSize.height() > 0) {
        layout.clientSize = layout.desktopSize = globalSize;
    } else if (server.boolOf(DocKey::FullScreen)) {
        // A server-level full screen sizes the desktop to the screen passed in and titles the
        // frame with the item's key.
        layout.clientSize = layout.desktopSize = screen;
        layout.fullScreenTitle = server.stringOf(DocKey::Key).trimmed();
        layout.frame = fullScreenFrame(pp);
    } else if (server.boolOf(DocKey::FitWindow)) {
        layout.followsWindow = true;
    } else {
        layout.clientSize = layout.desktopSize =
            QSize(SessionSide(server.intOf(DocKey::Width, 1024)), SessionSide(server.intOf(DocKey::Height, 768)));
    }
    return layout;
}

// A message and, on a line of its own, the cause of a client-side failure when there is one.
QString withCause(const QString &message, const QString &cause)
{
    return cause.isEmpty() ? message : QStringLiteral("%1\n%2").arg(message, cause);
}

} // namespace

TSessionOptions MapSessionOptions(const TJsonNode &server, const TJsonNode &publicParam, QSize screen)
{
    TSessionOptions o;
    o.server = server.stringOf(DocKey::Server).trimmed();
    o.settings.RDPPort = ServerRdpPort(server);
    o.domain = server.stringOf(DocKey::Domain).trimmed();
    o.userName = server.stringOf(DocKey::User).trimmed();
    // Blanks may be part of a password: it goes to the server exactly as stored.
    o.settings.ClearTextPassword = DecodePassword(server.stringOf(DocKey::Password));
    mapDevices(server, publicParam, o);
    o.layout = mapLayout(server, publicParam, screen);
    // Other stored depths leave colorDepth at its default.
    const qint64 depth = server.intOf(DocKey::ColorDepth);
    if (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)
        o.colorDepth = int(depth);
    return o;
}

// Only ever withholds drives and never turns one back on. With three drives and kept positions
// "0","2", drive 1 gets RedirectionState false.
void ApplyDriveChoice(TRdpDriveCollection &drives, const QStringList &keptPositions)
{
    for (int i = 0; i < drives.DriveCount(); ++i) {
        if (!keptPositions.contains(QString::number(i)))
            drives.DriveByIndex(i)->RedirectionState = false;
    }
}

// Reasons in the table get their fixed text, and 1 and 2 get an empty message. Every other reason,
// including the RdpClientReason values, gets the translated generic text, with the client cause on
// a second line.
QString DisconnectMessage(int reason, const QString &clientCause)
{
    static const QHash<int, QString> messages = {
        {0, QStringLiteral("No Info.")},
        {1, QString()},
        {2, QString()},
        {3, QStringLiteral("Reason Server Idle Time out.")},
        {4, QStringLiteral("Reason Server Logon Time out.")},
        {5, QStringLiteral("Reason Replaced By Other Connection.")},
        {6, QStringLiteral("Reason Out Of Memory.")},
        {7, QStringLiteral("Reason Server Denied Connection.")},
        {256, QStringLiteral("Reason License Internal.")},
        {257, QStringLiteral("Reason License No License Server.")},
        {258, QStringLiteral("Reason License No License.")},
        {259, QStringLiteral("Reason License Err Client Msg.")},
        {260, QStringLiteral("Reason License Hwid Doesnt Match License.")},
        {261, QStringLiteral("Reason License Err Client License.")},
        {262, QStringLiteral("Reason License Cant Finish Protocol.")},
        {263, QStringLiteral("Reason License Client Ended Protocol.")},
        {264, QStringLiteral("Reason License Err ClientE ncryption.")},
        {265, QStringLiteral("Reason License Cant Upgrade License.")},
        {266, QStringLiteral("Reason License No Remote Connections.")},
        {4096, QStringLiteral("Reason Protocol Range Start.")},
        {32767, QStringLiteral("Reason Protocol Range End.")},
    };
    const auto it = messages.constFind(reason);
    if (it != messages.constEnd())
        return *it;
    return withCause(Tr::tr("已断开连接."), clientCause);
}

QString FatalErrorMessage(const QString &cause) { return withCause(Tr::tr("未知错误 请检查设置"), cause); }

QString TimeOutMessage() { return Tr::tr("连接超时"); }

// Gives "server[description] - Remote Desktop"; here the description is used untrimmed.
QString SessionWindowCaption(const TJsonNode &server)
{
    return DisplayText::Caption(server.stringOf(DocKey::Server).trimmed() + QLatin1Char('[')
                                + server.stringOf(DocKey::Description) + QLatin1Char(']'))
           + QStringLiteral(" - Remote Desktop");
}

QString SessionPageCaption(const TJsonNode &server)
{
    // The title falls back to the server address when it is blank.
    QString caption = server.stringOf(DocKey::Title).trimmed();
    if (caption.isEmpty())
        caption = server.stringOf(DocKey::Server).trimmed();
    return DisplayText::Caption(caption + QLatin1Char('[') + server.stringOf(DocKey::Description).trimmed()
                                + QLatin1Char(']'));
}

// 0 stands for "no size stored" and is accepted. Otherwise the value must lie within 200 to 8192,
// so 100 is rejected.
bool IsSessionSide(qint64 value) { return value == 0 || (value >= RdpMinDesktopSize && value <= RdpMaxDesktopSize); }

// Non-positive values become 0, and others are clamped: 100 gives 200, 10000 gives 8192.
int SessionSide(qint64 stored)
{
    return stored <= 0 ? 0 : int(std::clamp<qint64>(stored, RdpMinDesktopSize, RdpMaxDesktopSize));
}

int ServerRdpPort(const TJsonNode &server)
{
    const qint64 port = server.intOf(DocKey::Port);
    // Out-of-range or missing ports fall back to 3389; 70000 gives 3389.
    return port > 0 && port <= 65535 ? int(port) : 3389;
}
