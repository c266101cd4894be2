// Which local file systems and serial ports a session may offer, in which order, by which name.

#include "uLocalDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Registers both list types with Qt's meta-type system, which QTest::addColumn and QFETCH need in
// order to carry them as test data.
Q_DECLARE_METATYPE(QList<TMountedVolume>)
Q_DECLARE_METATYPE(QList<TLocalDrive>)

namespace {

// Builds a mounted volume whose file system defaults to ext4; rows change other fields on the
// returned copy.
TMountedVolume volume(const QString &root, const QString &device, const QString &fs = QStringLiteral("ext4"))
{
    TMountedVolume v;
    v.RootPath = root;
    v.Device = device;
    v.FileSystem = fs;
    return v;
}

// Fields are in the order name, path, kind, label; most expected drives are fixed and unlabelled.
TLocalDrive drive(const QString &name, const QString &path, TLocalDriveKind kind = TLocalDriveKind::Fixed,
                  const QString &label = QString())
{
    return {name, path, kind, label};
}

} // namespace

class tst_LocalDrives : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void select_data();
    void select();
    void localDrivesAreStable();
    void serialPorts();
};

void tst_LocalDrives::select_data()
{
    QTest::addColumn<QList<TMountedVolume>>("volumes");
    QTest::addColumn<QList<TLocalDrive>>("drives");

    QTest::newRow("none") << QList<TMountedVolume>{} << QList<TLocalDrive>{};

    // None of these six gives a drive: kernel pseudo file systems, tmpfs, an overlay root and cifs
    // or nfs network shares.
    QTest::newRow("virtual file systems left out") << QList<TMountedVolume>{volume("/proc", "proc", "proc"),
                                                                            volume("/sys", "sysfs", "sysfs"),
                                                                            volume("/run", "tmpfs", "tmpfs"),
                                                                            volume("/", "overlay", "overlay"),
                                                                            volume("/mnt/share", "//nas/share", "cifs"),
                                                                            volume("/net", "nas:/export", "nfs")}
                                                   << QList<TLocalDrive>{};

    // Only /dev/sda2 survives: a loop device is dropped even with ext4, and squashfs is dropped
    // even on a real device. The root mount is named "root".
    QTest::newRow("loop devices and squashfs left out")
        << QList<TMountedVolume>{volume("/snap/core/1", "/dev/loop3", "squashfs"),
                                 volume("/media/img", "/dev/loop0", "ext4"), volume("/live", "/dev/sr0", "squashfs"),
                                 volume("/", "/dev/sda2")}
        << QList<TLocalDrive>{drive("root", "/")};

    // A mount whose target is a single file rather than a directory gives no drive.
    TMountedVolume hostsFile = volume("/etc/hosts", "/dev/sda2");
    hostsFile.IsDirectory = false;
    QTest::newRow("file mounts left out") << QList<TMountedVolume>{hostsFile} << QList<TLocalDrive>{};

    // Output is sorted by path, "/" < "/boot/efi" < "/home", whatever the input order; other
    // drives take the last path component as their name.
    QTest::newRow("sorted by mount point")
        << QList<TMountedVolume>{volume("/home", "/dev/sda3"), volume("/", "/dev/sda2"),
                                 volume("/boot/efi", "/dev/sda1", "vfat")}
        << QList<TLocalDrive>{drive("root", "/"), drive("efi", "/boot/efi"), drive("home", "/home")};

    // Two mounts of /dev/sdb1: only /data, the shorter path, is kept.
    QTest::newRow("bind mount kept once, at the shortest path")
        << QList<TMountedVolume>{volume("/srv/data", "/dev/sdb1"), volume("/data", "/dev/sdb1")}
        << QList<TLocalDrive>{drive("data", "/data")};

    // Both mounts share one device but differ in Subvolume, so unlike the bind mount above both
    // are kept.
    TMountedVolume rootSub = volume("/", "/dev/nvme0n1p2", "btrfs");
    rootSub.Subvolume = "/@";
    TMountedVolume homeSub = volume("/home", "/dev/nvme0n1p2", "btrfs");
    homeSub.Subvolume = "/@home";
    QTest::newRow("btrfs subvolumes are drives of their own")
        << QList<TMountedVolume>{homeSub, rootSub} << QList<TLocalDrive>{drive("root", "/"), drive("home", "/home")};

    // The label, not the last path component, becomes the name, and it is also copied into the
    // drive's Label; Removable maps to TLocalDriveKind::Removable.
    TMountedVolume stick = volume("/media/alice/3A4B-1C2D", "/dev/sdc1", "vfat");
    stick.Label = "STICK";
    stick.Removable = true;
    QTest::newRow("label names the drive, removable kept")
        << QList<TMountedVolume>{stick}
        << QList<TLocalDrive>{drive("STICK", "/media/alice/3A4B-1C2D", TLocalDriveKind::Removable, "STICK")};

    // A label of only spaces falls back to the path name "backup", and the expected Label stays
    // empty.
    TMountedVolume blank = volume("/srv/backup", "/dev/sdg1");
    blank.Label = "  ";
    QTest::newRow("blank label is no label")
        << QList<TMountedVolume>{blank} << QList<TLocalDrive>{drive("backup", "/srv/backup")};

    // Names clash regardless of case: the second "data" gets " (2)", and "Data" gets " (3)" while
    // keeping its own spelling.
    QTest::newRow("same names made unique")
        << QList<TMountedVolume>{volume("/mnt/a/data", "/dev/sdd1"), volume("/mnt/b/data", "/dev/sde1"),
                                 volume("/mnt/c/Data", "/dev/sdf1")}
        << QList<TLocalDrive>{drive("data", "/mnt/a/data"), drive("data (2)", "/mnt/b/data"),
                              drive("Data (3)", "/mnt/c/Data")};
}

// Compares field by field so that a failure shows which field of which drive differs.
void tst_LocalDrives::select()
{
    QFETCH(QList<TMountedVolume>, volumes);
    QFETCH(QList<TLocalDrive>, drives);
    const QList<TLocalDrive> actual = SelectLocalDrives(volumes);
    QCOMPARE(actual.size(), drives.size());
    for (qsizetype i = 0; i < drives.size(); ++i) {
        QCOMPARE(actual[i].Name, drives[i].Name);
        QCOMPARE(actual[i].Path, drives[i].Path);
        QCOMPARE(actual[i].Kind, drives[i].Kind);
        QCOMPARE(actual[i].Label, drives[i].Label);
    }
}

// Runs against the real machine: two calls must agree, each path must be an existing directory
// with a non-empty name, and paths must be strictly ascending, which also rules out duplicates.
void tst_LocalDrives::localDrivesAreStable()
{
    const QList<TLocalDrive> first = LocalDrives();
    QCOMPARE(LocalDrives(), first);
    for (qsizetype i = 0; i < first.size(); ++i) {
        QVERIFY2(QFileInfo(first[i].Path).isDir(), qPrintable(first[i].Path));
        QVERIFY(!first[i].Name.isEmpty());
        if (i > 0)
            QVERIFY(first[i - 1].Path < first[i].Path);
    }
}

// Fake /dev and /sys trees in temporary folders let the scan run on known input.
void tst_LocalDrives::serialPorts()
{
    QTemporaryDir dev;
    QTemporaryDir sys;
    QVERIFY(dev.isValid() && sys.isValid());
    // Creates any missing parent folders, then writes the content, which may be empty.
    const auto touch = [](const QString &path, const QByteArray &content = {}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // Names are listed out of order so that the result's ordering is what is tested.
    for (const char *name : {"ttyS10", "ttyS2", "ttyS1", "ttyUSB1", "ttyUSB0", "ttyACM0", "tty0", "ttySX"})
        touch(dev.filePath(QString::fromLatin1(name)));
    touch(sys.filePath("ttyS1/type"), "0\n"); // no UART behind it
    touch(sys.filePath("ttyS2/type"), "4\n"); // a 16550A
    touch(sys.filePath("ttyS10/type"), "4\n");

    // Expected: ttyS ports whose type is not 0, ordered by number (2 before 10, not by text), then
    // ttyUSB ports by number; COM numbers run from 1 in that order. tty0, ttySX and ttyACM0 give
    // no port.
    const QList<TRdpSerialPort> ports = LocalSerialPorts(dev.path(), sys.path());
    QStringList seen;
    for (const TRdpSerialPort &p : ports)
        seen << p.Name + QLatin1Char('=') + QFileInfo(p.Device).fileName();
    QCOMPARE(seen, (QStringList{"COM1=ttyS2", "COM2=ttyS10", "COM3=ttyUSB0", "COM4=ttyUSB1"}));
    // Device holds the full path under the given dev folder, not only the name.
    QCOMPARE(ports.first().Device, dev.filePath("ttyS2"));

    // A dev folder that does not exist gives an empty list.
    QCOMPARE(LocalSerialPorts(dev.filePath("missing"), sys.path()), QList<TRdpSerialPort>{});
}

QTEST_GUILESS_MAIN(tst_LocalDrives)
#include "tst_localdrives.moc"
