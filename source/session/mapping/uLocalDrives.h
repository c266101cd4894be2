#pragma once

#include "uRdpSettingsMap.h"

#include <QList>
#include <QString>

// The local drives a session may offer to the remote computer, shared by the RDP client
// control (its drive collection) and the settings dialog (its drive list): their positions
// are what the stored drive choices refer to.
//
// A drive is a mounted local file system on a block device: mounts of /proc, /sys, tmpfs,
// overlay and other virtual file systems are left out, and so are network shares, loop
// devices (snaps and disk images), squashfs, and mounts of single files. A file system
// mounted more than once (bind mounts) appears once, at its shortest mount point; btrfs
// subvolumes count as file systems of their own. Order: by mount point, so the list stays
// the same from one run to the next while the same file systems are mounted.

enum class TLocalDriveKind { Fixed, Removable };

struct TLocalDrive
{
    QString Name; // shown to the remote computer: the volume label, else the last part of
                  // the mount point ("root" for /); made unique with " (2)", " (3)"...
    QString Path; // mount point
    TLocalDriveKind Kind = TLocalDriveKind::Fixed;
    QString Label; // the volume label as the user gave it, empty when the file system has none

    bool operator==(const TLocalDrive &) const = default;
};

// One mounted volume as the system reports it.
struct TMountedVolume
{
    QString RootPath;
    QString Device;     // "/dev/sda1"
    QString FileSystem; // "ext4"
    QString Label;
    QString Subvolume;
    bool IsDirectory = true;
    bool Removable = false;
};

QList<TLocalDrive> LocalDrives();

// The selection rules above over a list of mounts (LocalDrives() feeds it the system's).
QList<TLocalDrive> SelectLocalDrives(const QList<TMountedVolume> &volumes);

// Serial ports present under devDir: ttyS<n> whose UART exists (sysClassTty/ttyS<n>/type is
// not 0) and every ttyUSB<n>, named COM1, COM2... in that order (ttyS by number first).
QList<TRdpSerialPort> LocalSerialPorts(const QString &devDir = QStringLiteral("/dev"),
                                       const QString &sysClassTty = QStringLiteral("/sys/class/tty"));
