// The control's settings mapped to FreeRDP settings, concern by concern, and the whole plan
// checked against FreeRDP's own settings table.

#include "uRdpSettingsApply.h"
#include "uRdpSettingsMap.h"

#include <QTemporaryDir>
#include <QTest>

using TValues = QList<std::pair<QString, QVariant>>;
using TDevices = QList<QStringList>;

// Registers these list types so QTest data columns can carry them.
Q_DECLARE_METATYPE(TValues)
Q_DECLARE_METATYPE(TDevices)
Q_DECLARE_METATYPE(QList<TRdpDrive>)

namespace {

// Every expected value must be what the plan holds for that name last.
void compareValues(const TRdpSettingsPlan &plan, const TValues &expected)
{
    for (const auto &[name, value] : expected) {
        const QVariant actual = plan.value(name);
        // An invalid QVariant means the plan never set this name.
        QVERIFY2(actual.isValid(), qPrintable(name + QStringLiteral(" is not set")));
        // QVariant equality converts between numeric types, so the typeId check is what tells a
        // setting stored as uint from one stored as int.
        QVERIFY2(actual == value && actual.typeId() == value.typeId(),
                 qPrintable(QStringLiteral("%1: %2 instead of %3").arg(name, actual.toString(), value.toString())));
    }
}

// Options with every redirection and feature turned on and one drive at drivePath, which must
// exist, for checking the whole plan against FreeRDP's table.
TRdpConnectionOptions everythingOn(const QString &drivePath)
{
    TRdpConnectionOptions o;
    o.Server = QStringLiteral("server.example");
    o.Domain = QStringLiteral("CORP");
    o.UserName = QStringLiteral("alice");
    o.Advanced.ClearTextPassword = QStringLiteral("pw");
    o.Advanced.RedirectDrives = true;
    o.Advanced.RedirectPrinters = true;
    o.Advanced.RedirectPorts = true;
    o.Advanced.RedirectSmartCards = true;
    o.Advanced.RedirectClipboard = true;
    o.Advanced.PerformanceFlags = 0x1FF;
    o.Advanced.ConnectToAdministerServer = true;
    o.Advanced.AudioRedirectionMode = 1;
    // The true third field keeps the drive offered; devices() shows that entries with false are
    // left out.
    o.Drives = {{QStringLiteral("data"), drivePath, true}};
    o.RedirectDynamicDrives = true;
    o.ConfigPath = drivePath;
    o.KeyboardLayout = 0x409;
    return o;
}

} // namespace

// Each Map function fills a TRdpSettingsPlan with named values and device lists; most tests
// compare one concern's entries with expected pairs, and the last two run the plan through
// RdpSettingsProblems.
class tst_RdpSettingsMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connection_data();
    void connection();
    void display_data();
    void display();
    void displayControl_data();
    void displayControl();
    void performance_data();
    void performance();
    void devices_data();
    void devices();
    void sound_data();
    void sound();
    void security_data();
    void security();
    void planAppliesToFreeRdp();
    void problemsAreReported();
};

void tst_RdpSettingsMap::connection_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Each row lists only the names it checks; other entries in the plan are ignored.
    QTest::addColumn<TValues>("expected");

    QTest::newRow("plain") << "host.example" << 3390 << "CORP"
                           << "alice"
                           << "secret"
                           << TValues{{"ServerHostname", "host.example"},
                                      {"ServerPort", 3390u},
                                      {"Domain", "CORP"},
                                      {"Username", "alice"},
                                      {"Password", "secret"},
                                      {"AsyncInput", true}};
    // Server, domain and user are trimmed, but the password keeps its spaces.
    QTest::newRow("blanks trimmed, password kept")
        << "  127.0.0.5 " << 3389 << " "
        << " bob "
        << " pass "
        << TValues{{"ServerHostname", "127.0.0.5"}, {"Domain", ""}, {"Username", "bob"}, {"Password", " pass "}};
    // Ports outside 1 to 65535 fall back to 3389: 0, -5 and 70000 all do, while 65535 is kept.
    QTest::newRow("port 0 is the default port") << "h" << 0 << ""
                                                << ""
                                                << "" << TValues{{"ServerPort", 3389u}};
    QTest::newRow("negative port") << "h" << -5 << ""
                                   << ""
                                   << "" << TValues{{"ServerPort", 3389u}};
    QTest::newRow("port above 65535") << "h" << 70000 << ""
                                      << ""
                                      << "" << TValues{{"ServerPort", 3389u}};
    // With no domain given, " CORP\alice " is trimmed and split at the backslash into domain CORP
    // and user alice.
    QTest::newRow("DOMAIN\\user, no domain") << "h" << 3389 << " "
                                             << " CORP\\alice "
                                             << "p" << TValues{{"Domain", "CORP"}, {"Username", "alice"}};
    // A domain that is given wins, and the user name stays whole.
    QTest::newRow("DOMAIN\\user, domain given") << "h" << 3389 << "OTHER"
                                                << "CORP\\alice"
                                                << "p" << TValues{{"Domain", "OTHER"}, {"Username", "CORP\\alice"}};
    QTest::newRow("user@domain passes as it is") << "h" << 3389 << ""
                                                 << "alice@corp.example"
                                                 << "p" << TValues{{"Domain", ""}, {"Username", "alice@corp.example"}};
    // A backslash at the start leaves nothing before it, so no split happens.
    QTest::newRow("leading backslash is no domain") << "h" << 3389 << ""
                                                    << "\\alice"
                                                    << "p" << TValues{{"Domain", ""}, {"Username", "\\alice"}};
    QTest::newRow("highest port") << "h" << 65535 << ""
                                  << ""
                                  << "" << TValues{{"ServerPort", 65535u}};
}

void tst_RdpSettingsMap::connection()
{
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, domain);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(TValues, expected);

    TRdpConnectionOptions o;
    o.Server = server;
    o.Advanced.RDPPort = port;
    o.Domain = domain;
    o.UserName = user;
    o.Advanced.ClearTextPassword = password;
    TRdpSettingsPlan plan;
    MapConnection(o, plan);
    compareValues(plan, expected);
    // KeyboardLayout is left unset unless the option gives one.
    QVERIFY(!plan.value(QStringLiteral("KeyboardLayout")).isValid());

    // The layout passes through unchanged as an unsigned value.
    o.KeyboardLayout = 0x804;
    TRdpSettingsPlan withLayout;
    MapConnection(o, withLayout);
    compareValues(withLayout, {{"KeyboardLayout", 0x804u}});
}

void tst_RdpSettingsMap::display_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<TValues>("expected");

    // 32-bit colour turns on the graphics pipeline with every codec listed.
    QTest::newRow("32 bit, graphics pipeline with H.264")
        << 1024 << 768 << 32 << TValues{{"DesktopWidth", 1024u}, {"DesktopHeight", 768u},
                                        {"ColorDepth", 32u},     {"SupportGraphicsPipeline", true},
                                        {"GfxH264", true},       {"GfxAVC444", true},
                                        {"GfxAVC444v2", true},   {"GfxProgressive", true},
                                        {"SoftwareGdi", true}};
    // 24 bit is raised to 32 and keeps the pipeline.
    QTest::newRow("24 bit, true colour with the pipeline")
        << 800 << 600 << 24
        << TValues{{"ColorDepth", 32u}, {"SupportGraphicsPipeline", true}, {"GfxH264", true}, {"GfxAVC444", true}};
    // For 16, 15 and 8 bit the pipeline and codecs are set to false explicitly, not left unset.
    const TValues classic{{"SupportGraphicsPipeline", false},
                          {"GfxH264", false},
                          {"GfxAVC444", false},
                          {"GfxAVC444v2", false},
                          {"GfxProgressive", false}};
    QTest::newRow("16 bit, classic path") << 800 << 600 << 16 << TValues{{"ColorDepth", 16u}} + classic;
    QTest::newRow("15 bit, classic path") << 800 << 600 << 15 << TValues{{"ColorDepth", 15u}} + classic;
    QTest::newRow("8 bit, classic path") << 800 << 600 << 8 << TValues{{"ColorDepth", 8u}} + classic;
    // Any depth outside 8, 15, 16, 24 and 32, such as 12 or 0, is treated as 32.
    QTest::newRow("unknown depth is 32") << 800 << 600 << 12
                                         << TValues{{"ColorDepth", 32u},
                                                    {"SupportGraphicsPipeline", true},
                                                    {"GfxH264", true}};
    QTest::newRow("depth 0 is 32") << 800 << 600 << 0 << TValues{{"ColorDepth", 32u}};
    // Each side is clamped to 200..8192: 100 and 0 become 200, 10000 and 9000 become 8192.
    QTest::newRow("too small") << 100 << 0 << 32 << TValues{{"DesktopWidth", 200u}, {"DesktopHeight", 200u}};
    QTest::newRow("too large") << 10000 << 9000 << 32 << TValues{{"DesktopWidth", 8192u}, {"DesktopHeight", 8192u}};
    // Sizes inside the range are kept exactly, odd values included.
    QTest::newRow("odd size kept") << 1366 << 705 << 32 << TValues{{"DesktopWidth", 1366u}, {"DesktopHeight", 705u}};
}

void tst_RdpSettingsMap::display()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(TValues, expected);

    TRdpConnectionOptions o;
    o.DesktopWidth = width;
    o.DesktopHeight = height;
    o.ColorDepth = depth;
    TRdpSettingsPlan plan;
    MapDisplay(o, plan);
    compareValues(plan, expected);
}

void tst_RdpSettingsMap::displayControl_data()
{
    QTest::addColumn<bool>("follows");
    QTest::newRow("fixed desktop") << false;
    QTest::newRow("desktop following the view") << true;
}

// Only a desktop that follows its view loads the Display Control channel.
void tst_RdpSettingsMap::displayControl()
{
    QFETCH(bool, follows);
    TRdpConnectionOptions o;
    o.DesktopFollowsView = follows;
    TRdpSettingsPlan plan;
    MapDisplay(o, plan);
    // Both settings follow the option, true or false.
    compareValues(plan, {{"SupportDisplayControl", follows}, {"DynamicResolutionUpdate", follows}});
}

void tst_RdpSettingsMap::performance_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("on");

    QTest::newRow("none") << 0 << QStringList();
    // Each flag bit turns on one setting: 1 turns on DisableWallpaper, 0x6 turns on two, 0x180
    // turns on the two Allow settings.
    QTest::newRow("no wallpaper") << 1 << QStringList{"DisableWallpaper"};
    QTest::newRow("no window drag, no menu animations")
        << 0x6 << QStringList{"DisableFullWindowDrag", "DisableMenuAnims"};
    QTest::newRow("font smoothing and composition")
        << 0x180 << QStringList{"AllowFontSmoothing", "AllowDesktopComposition"};
    // Setting bit 0x10 alone leaves all eight settings off.
    QTest::newRow("bit 0x10 has no setting") << 0x10 << QStringList();
    QTest::newRow("all") << 0x1FF
                         << QStringList{"DisableWallpaper",   "DisableFullWindowDrag",  "DisableMenuAnims",
                                        "DisableThemes",      "DisableCursorShadow",    "DisableCursorBlinking",
                                        "AllowFontSmoothing", "AllowDesktopComposition"};
}

void tst_RdpSettingsMap::performance()
{
    QFETCH(int, flags);
    QFETCH(QStringList, on);

    TRdpSettingsPlan plan;
    MapPerformance(flags, plan);
    // The plan always holds all eight performance settings, so each must be true exactly when
    // listed and false otherwise.
    QCOMPARE(plan.Values.size(), 8);
    for (const auto &[name, value] : plan.Values)
        QVERIFY2(value.toBool() == on.contains(name), qPrintable(name));
}

void tst_RdpSettingsMap::devices_data()
{
    QTest::addColumn<bool>("redirectDrives");
    QTest::addColumn<QList<TRdpDrive>>("drives");
    QTest::addColumn<bool>("dynamicDrives");
    QTest::addColumn<bool>("ports");
    QTest::addColumn<TDevices>("expectedDevices");

    // The third field marks a drive as offered (true) or withheld (false).
    const QList<TRdpDrive> drives{{"root", "/", true}, {"home", "/home", false}, {"USB", "/media/u/USB", true}};
    const QList<TRdpDrive> withheld{{"root", "/", false}, {"home", "/home", false}};
    // The entry expected for drives that appear later, appended after any listed drives.
    const QStringList dynamic{"drive", "DynamicDrives", "DynamicDrives"};

    // With drive redirection off, nothing is offered, not even later drives.
    QTest::newRow("drives off") << false << drives << true << false << TDevices{};
    QTest::newRow("withheld drive left out")
        << true << drives << false << false << TDevices{{"drive", "root", "/"}, {"drive", "USB", "/media/u/USB"}};
    QTest::newRow("dynamic drives after the listed ones")
        << true << drives << true << false
        << TDevices{{"drive", "root", "/"}, {"drive", "USB", "/media/u/USB"}, dynamic};
    // Withholding every listed drive still leaves the entry for later drives.
    QTest::newRow("all withheld, later drives still offered") << true << withheld << true << false << TDevices{dynamic};
    QTest::newRow("all withheld, nothing else") << true << withheld << false << false << TDevices{};
    QTest::newRow("no local drives") << true << QList<TRdpDrive>{} << false << false << TDevices{};
    // A drive with an empty path is dropped.
    QTest::newRow("drive without a path") << true << QList<TRdpDrive>{{"x", "", true}} << false << false << TDevices{};
    QTest::newRow("serial ports") << false << QList<TRdpDrive>{} << false << true
                                  << TDevices{{"serial", "COM1", "/dev/ttyS0"}, {"serial", "COM2", "/dev/ttyUSB0"}};
}

void tst_RdpSettingsMap::devices()
{
    QFETCH(bool, redirectDrives);
    QFETCH(QList<TRdpDrive>, drives);
    QFETCH(bool, dynamicDrives);
    QFETCH(bool, ports);
    QFETCH(TDevices, expectedDevices);

    TRdpConnectionOptions o;
    o.Advanced.RedirectDrives = redirectDrives;
    o.Drives = drives;
    o.RedirectDynamicDrives = dynamicDrives;
    o.Advanced.RedirectPorts = ports;
    // The same two ports are given to every row, but they appear only when RedirectPorts is set.
    o.SerialPorts = {{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}};
    TRdpSettingsPlan plan;
    MapDevices(o, plan);
    QCOMPARE(plan.Devices, expectedDevices);
    // FreeRDP's own RedirectDrives would offer every drive: never set.
    compareValues(plan, {{"RedirectDrives", false}, {"RedirectSerialPorts", ports}});
}

void tst_RdpSettingsMap::sound_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("remote");

    // Mode 0 plays here, 1 on the remote computer, 2 nowhere; any other value, negative included,
    // plays here, and AudioCapture stays false in every case.
    QTest::newRow("0 play here") << 0 << true << false;
    QTest::newRow("1 play on the remote computer") << 1 << false << true;
    QTest::newRow("2 no sound") << 2 << false << false;
    QTest::newRow("unknown 3 plays here") << 3 << true << false;
    QTest::newRow("negative plays here") << -1 << true << false;
}

void tst_RdpSettingsMap::sound()
{
    QFETCH(int, mode);
    QFETCH(bool, playback);
    QFETCH(bool, remote);

    TRdpSettingsPlan plan;
    MapSound(mode, plan);
    compareValues(plan, {{"AudioPlayback", playback}, {"RemoteConsoleAudio", remote}, {"AudioCapture", false}});
}

void tst_RdpSettingsMap::security_data()
{
    QTest::addColumn<bool>("console");
    QTest::addColumn<bool>("administer");
    QTest::addColumn<bool>("consoleSession");

    // ConsoleSession is on when either option is set.
    QTest::newRow("neither") << false << false << false;
    QTest::newRow("server console") << true << false << true;
    QTest::newRow("administer the server") << false << true << true;
    QTest::newRow("both") << true << true << true;
}

void tst_RdpSettingsMap::security()
{
    QFETCH(bool, console);
    QFETCH(bool, administer);
    QFETCH(bool, consoleSession);

    TRdpConnectionOptions o;
    o.Advanced.ConnectToServerConsole = console;
    o.Advanced.ConnectToAdministerServer = administer;
    // ConfigPath is passed on as it is.
    o.ConfigPath = QStringLiteral("/opt/vorla/freerdp");
    TRdpSettingsPlan plan;
    MapSecurity(o, plan);
    // The remaining values are fixed whatever the options: certificates are checked, TLS and NLA
    // are on, and RDP security is off.
    compareValues(plan, {{"ConsoleSession", consoleSession},
                         {"RestrictedAdminModeRequired", false},
                         {"ConfigPath", "/opt/vorla/freerdp"},
                         {"IgnoreCertificate", false},
                         {"AutoAcceptCertificate", false},
                         {"AuthenticationLevel", 2u},
                         {"RdpSecurity", false},
                         {"TlsSecurity", true},
                         {"NlaSecurity", true}});
}

void tst_RdpSettingsMap::planAppliesToFreeRdp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TRdpSettingsPlan plan = MapRdpSettings(everythingOn(dir.path()));
    // More than 30 values and exactly two device entries come from the options with everything on.
    QVERIFY(plan.Values.size() > 30);
    QCOMPARE(plan.Devices.size(), 2);
    // An empty list means FreeRDP's table knows every name and accepts every type, and every
    // device entry passes.
    QCOMPARE(RdpSettingsProblems(plan), QStringList());
}

void tst_RdpSettingsMap::problemsAreReported()
{
    TRdpSettingsPlan plan;
    // An unknown name, a value of the wrong type, a valid entry and a drive whose folder does not
    // exist; problems come back in the order they were set, and the valid ServerPort does not
    // appear.
    plan.set(QStringLiteral("NoSuchSetting"), true);
    plan.set(QStringLiteral("AudioPlayback"), QStringLiteral("yes")); // wrong type
    plan.set(QStringLiteral("ServerPort"), 3389u);
    plan.Devices.append({QStringLiteral("drive"), QStringLiteral("gone"), QStringLiteral("/no/such/folder")});
    // A device problem is reported as its kind and name, here "drive: gone".
    QCOMPARE(RdpSettingsProblems(plan), (QStringList{QStringLiteral("NoSuchSetting"), QStringLiteral("AudioPlayback"),
                                                     QStringLiteral("drive: gone")}));
}

// No widgets are needed, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_RdpSettingsMap)
#include "tst_rdpsettingsmap.moc"
