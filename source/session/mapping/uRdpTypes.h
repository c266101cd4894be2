#pragma once

#include <QList>
#include <QMap>
#include <QString>

// Value types shared by the RDP client control, its session and the settings mapping. They
// carry no widget and no FreeRDP type, so the mapping code and its tests stay GUI-free.

// Settings written before Connect (the control's advanced and secured settings).
struct TRdpAdvancedSettings
{
    int RDPPort = 3389;
    QString ClearTextPassword;
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectPorts = false; // serial ports
    bool RedirectSmartCards = false;
    int PerformanceFlags = 0; // 1: no remote wallpaper
    bool ConnectToServerConsole = false;
    bool RedirectClipboard = false;
    int AudioRedirectionMode = 0; // 0 play here, 1 play on the remote computer, 2 no sound
    bool ConnectToAdministerServer = false;
    int KeyboardHookMode = 0; // 1: key combinations go to the remote computer while focused
};

// One local drive the session may offer; the collection lists the mounted local file systems
// in the order of LocalDrives() (uLocalDrives.h), so drive i is entry i of that list.
struct TRdpDrive
{
    QString Name;
    QString Path;
    bool RedirectionState = true; // false withholds this drive
};

class TRdpDriveCollection
{
public:
    int DriveCount() const { return int(FDrives.size()); }
    TRdpDrive *DriveByIndex(int index) { return index >= 0 && index < FDrives.size() ? &FDrives[index] : nullptr; }
    QList<TRdpDrive> &drives() { return FDrives; }
    const QList<TRdpDrive> &drives() const { return FDrives; }

private:
    QList<TRdpDrive> FDrives;
};

// Disconnect reasons of our own for failures on the client side; outside the server's table,
// so the session window shows its generic text with DisconnectCause() on a second line.
namespace RdpClientReason {
constexpr int ConnectFailed = 0x10000; // refused, unreachable, name not found
constexpr int AuthenticationFailed = 0x10001;
constexpr int CertificateRejected = 0x10002; // by the user, or changed since last time
constexpr int TlsFailed = 0x10003;
constexpr int TimedOut = 0x10004;
constexpr int ConnectionLost = 0x10005; // transport closed without a server reason
constexpr int LogonCancelled = 0x10006; // the user gave no credentials when asked

// Failures of the client itself, not of the connection: the control reports them through
// OnFatalError, with the reason as its error code, and the cause in DisconnectCause().
constexpr int OutOfMemory = 0x10100;
constexpr int ProtocolError = 0x10101;   // what the server sent could not be processed
constexpr int ChannelFailed = 0x10102;   // a channel (clipboard, devices, sound) could not be set up or failed
constexpr int LicensingFailed = 0x10103; // the licensing exchange of the connect failed
constexpr bool IsFatal(int reason) { return reason >= OutOfMemory && reason <= LicensingFailed; }
} // namespace RdpClientReason

// What the user is asked about a server certificate that is not yet trusted.
struct TRdpCertificateQuestion
{
    QString Host;
    quint16 Port = 0;
    QString Subject;
    QString Issuer;
    QString Fingerprint;       // "sha256:AA:BB:..."
    bool Changed = false;      // a different certificate than the one remembered
    QString OldFingerprint;    // when Changed
    bool NameMismatch = false; // the certificate is made out to another name than Host
};

enum class TRdpCertificateAnswer { Reject, AcceptAndRemember, AcceptOnce };

// What the user is asked when the session has no user name or password, or the server refused
// the last ones.
struct TRdpCredentialQuestion
{
    QString Host;
    quint16 Port = 0;
    QString UserName; // as the session knows it, to start from
    QString Domain;
    bool Refused = false; // the server refused the last try
};

struct TRdpCredentials
{
    QString UserName;
    QString Domain;
    QString Password;
    bool Remember = false; // to be stored once a logon with them has succeeded
};

// How a session's frames were drawn so far: whether the graphics pipeline was in use and, per
// codec, how many of its surface commands were decoded. Nothing counted while the classic
// drawing orders drew.
struct TRdpDrawingStatistics
{
    bool GraphicsPipeline = false;
    QMap<int, qint64> SurfaceCommands; // by RdpGfxCodec id
};

// The graphics pipeline's codec ids (RDPGFX_CODECID_*).
namespace RdpGfxCodec {
constexpr int Uncompressed = 0x0000;
constexpr int RemoteFx = 0x0003;
constexpr int Clear = 0x0008;
constexpr int Progressive = 0x0009;
constexpr int Planar = 0x000A;
constexpr int Avc420 = 0x000B;
constexpr int Alpha = 0x000C;
constexpr int Avc444 = 0x000E;
constexpr int Avc444v2 = 0x000F;
constexpr bool IsH264(int codec) { return codec == Avc420 || codec == Avc444 || codec == Avc444v2; }
} // namespace RdpGfxCodec
