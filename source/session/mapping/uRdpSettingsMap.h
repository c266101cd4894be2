#pragma once

#include "uRdpTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

// The control's properties and settings turned into FreeRDP settings, as pure functions:
// what to set is decided here, applying it to a FreeRDP context happens in the session.
// Names are FreeRDP setting names without their "FreeRDP_" prefix; values are bool,
// uint (UINT16/UINT32 settings) or QString.

struct TRdpSerialPort
{
    QString Name;   // as the remote computer sees it, "COM1"
    QString Device; // "/dev/ttyS0"

    bool operator==(const TRdpSerialPort &) const = default;
};

// Everything a session needs, resolved by the control before it connects.
struct TRdpConnectionOptions
{
    QString Server;
    QString Domain;
    QString UserName;
    int DesktopWidth = 1024; // already resolved: never 0 here
    int DesktopHeight = 768;
    int ColorDepth = 32;
    // The desktop follows the size of the area it is shown in: later sizes are asked for
    // through the Display Control channel, where the server offers it.
    bool DesktopFollowsView = false;
    TRdpAdvancedSettings Advanced;
    QList<TRdpDrive> Drives;
    bool RedirectDynamicDrives = false;
    QList<TRdpSerialPort> SerialPorts; // the ports present on this computer
    QString ConfigPath;                // absolute; FreeRDP keeps its certificate store here
    quint32 KeyboardLayout = 0;        // 0: FreeRDP's default
    int ReconnectFirstPauseMs = 1000;  // after a dropped connection; each later pause doubles
};

struct TRdpSettingsPlan
{
    QList<std::pair<QString, QVariant>> Values;
    QList<QStringList> Devices; // arguments of freerdp_client_add_device_channel

    void set(const QString &name, const QVariant &value);
    // The value assigned last to name; invalid when name was never set.
    QVariant value(const QString &name) const;
};

// Limits FreeRDP and the servers accept for a desktop.
constexpr int RdpMinDesktopSize = 200;
constexpr int RdpMaxDesktopSize = 8192;

void MapConnection(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan);
void MapDisplay(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan);
void MapPerformance(int performanceFlags, TRdpSettingsPlan &plan);
void MapDevices(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan);
void MapSound(int audioRedirectionMode, TRdpSettingsPlan &plan);
void MapSecurity(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan);

// The user and domain a logon uses: "DOMAIN\\user" with no domain given logs on as that domain
// and user; "user@domain" (a UPN) passes as it is, as does a user name with a domain given.
struct TRdpLogonName
{
    QString UserName;
    QString Domain;
};
TRdpLogonName RdpLogonName(const QString &userName, const QString &domain);

// All of the above, in that order.
TRdpSettingsPlan MapRdpSettings(const TRdpConnectionOptions &options);
