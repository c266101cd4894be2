/*
 * Builds the drive list from the system's mounts: LocalDrives turns each valid, ready QStorageInfo
 * into a TMountedVolume, marked removable when it is under /media or /run/media or sysfs flags its
 * disk, and SelectLocalDrives filters, deduplicates, orders and names those. LocalSerialPorts
 * separately scans a device directory for ttyS and ttyUSB entries and numbers them as COM ports.
 * Both only read the file system; the directory arguments let a caller point the port scan at
 * another tree.
 */
#include "uLocalDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace {

bool isRemovableDevice(const QString &device)
{
    // /dev/sdb1 → /sys/class/block/sdb1/../removable is the disk's flag.
    const QString name = QFileInfo(device).fileName();
    if (name.isEmpty())
        return false;
    // The canonical path resolves the sysfs link to the device directory; a partition has no
    // removable file of its own, so its parent disk's file is tried next. A missing entry or file
    // counts as fixed.
    const QString blockDir = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (blockDir.isEmpty())
        return false;
    for (const QString &candidate :
         QStringList{blockDir + QStringLiteral("/removable"), blockDir + QStringLiteral("/../removable")}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed() == "1";
    }
    return false;
}

QString baseName(const TMountedVolume &v)
{
    if (!v.Label.trimmed().isEmpty())
        return v.Label.trimmed();
    const QString last = QDir(v.RootPath).dirName();
    // Example: "/mnt/data" gives "data"; "/" gives "root", as its directory name is empty.
    return v.RootPath == QLatin1String("/") || last.isEmpty() ? QStringLiteral("root") : last;
}

} // namespace

QList<TLocalDrive> SelectLocalDrives(const QList<TMountedVolume> &volumes)
{
    QList<TMountedVolume> candidates;
    for (const TMountedVolume &v : volumes) {
        // Keeps real block devices only, leaving out loop devices.
        if (!v.Device.startsWith(QLatin1String("/dev/")) || v.Device.startsWith(QLatin1String("/dev/loop")))
            continue;
        if (v.FileSystem == QLatin1String("squashfs") || !v.IsDirectory || v.RootPath.isEmpty())
            continue;
        candidates.append(v);
    }
    // Shortest mount point first, so that the first mount of a file system is the one kept.
    std::stable_sort(candidates.begin(), candidates.end(), [](const TMountedVolume &a, const TMountedVolume &b) {
        // Example: /home and a bind mount /srv/home of the same device sort /home first (5
        // characters against 9), so /home is kept; equal lengths fall back to text so the result
        // does not depend on input order.
        return a.RootPath.size() != b.RootPath.size() ? a.RootPath.size() < b.RootPath.size() : a.RootPath < b.RootPath;
    });
    QSet<QString> seen;
    QList<TMountedVolume> kept;
    for (const TMountedVolume &v : std::as_const(candidates)) {
        // Device and subvolume together form the key, so two btrfs subvolumes of one device both
        // stay.
        const QString key = v.Device + QLatin1Char('\n') + v.Subvolume;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(v);
    }
    // The final order is by mount point text alone, after duplicates are gone.
    std::sort(kept.begin(), kept.end(),
              [](const TMountedVolume &a, const TMountedVolume &b) { return a.RootPath < b.RootPath; });

    QList<TLocalDrive> drives;
    QHash<QString, int> uses;
    for (const TMountedVolume &v : std::as_const(kept)) {
        const QString name = baseName(v);
        // Counted case-insensitively: "Data" then "data" become "Data" and "data (2)".
        const int n = ++uses[name.toLower()];
        // The label is kept trimmed on its own, apart from the possibly suffixed name.
        drives.append({n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n), v.RootPath,
                       v.Removable ? TLocalDriveKind::Removable : TLocalDriveKind::Fixed, v.Label.trimmed()});
    }
    return drives;
}

QList<TLocalDrive> LocalDrives()
{
    QList<TMountedVolume> volumes;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || !info.isReady())
            continue;
        TMountedVolume v;
        v.RootPath = info.rootPath();
        v.Device = QString::fromLocal8Bit(info.device());
        v.FileSystem = QString::fromLatin1(info.fileSystemType());
        v.Label = info.name();
        v.Subvolume = QString::fromLocal8Bit(info.subvolume());
        v.IsDirectory = QFileInfo(v.RootPath).isDir();
        const bool underMedia =
            v.RootPath.startsWith(QLatin1String("/media/")) || v.RootPath.startsWith(QLatin1String("/run/media/"));
        v.Removable = underMedia || isRemovableDevice(v.Device);
        volumes.append(v);
    }
    return SelectLocalDrives(volumes);
}

QList<TRdpSerialPort> LocalSerialPorts(const QString &devDir, const QString &sysClassTty)
{
    static const QRegularExpression serial(QStringLiteral("^ttyS(\\d+)$"));
    static const QRegularExpression usb(QStringLiteral("^ttyUSB(\\d+)$"));
    QList<std::pair<int, QString>> uarts;
    QList<std::pair<int, QString>> usbPorts;
    // Device nodes are not regular files, so System is needed for them to be listed.
    const QStringList entries = QDir(devDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (const auto m = serial.match(entry); m.hasMatch()) {
            // Most systems create ttyS0..ttyS31 whether or not a UART is there; sysfs says
            // type 0 (unknown) for the ones without.
            QFile type(sysClassTty + QLatin1Char('/') + entry + QStringLiteral("/type"));
            // A type file that cannot be opened keeps the port; only an explicit 0 drops it.
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
            uarts.append({m.captured(1).toInt(), entry});
        } else if (const auto u = usb.match(entry); u.hasMatch()) {
            usbPorts.append({u.captured(1).toInt(), entry});
        }
    }
    // Pairs sort by number first, so ttyS10 comes after ttyS2 rather than by text.
    std::sort(uarts.begin(), uarts.end());
    std::sort(usbPorts.begin(), usbPorts.end());
    QList<TRdpSerialPort> ports;
    for (const auto &list : {uarts, usbPorts})
        for (const auto &p : list)
            ports.append({QStringLiteral("COM%1").arg(ports.size() + 1), QDir(devDir).filePath(p.second)});
    return ports;
}
