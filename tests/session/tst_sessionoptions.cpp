/*
 * Checks how MapSessionOptions merges a server's JSON item, the global parameter block and a
 * screen size into one TSessionOptions, and how the message helpers word the end of a session.
 * Each data slot lists rows of server JSON, global JSON and expected values. The slot of the same
 * name parses both blocks with ParseJson, maps them, and compares the layout, the device settings,
 * the colour depth or the kept drive positions. Together, the layout and fit-window rows fix this
 * order of precedence: global full screen, global fit window, a positive global size, server full
 * screen, server fit window, server size, and last a fixed 1024 x 768. The drive rows also run
 * ApplyDriveChoice over drives built in the test, and the message rows compare DisconnectMessage
 * and FatalErrorMessage text exactly.
 */
#include "TJsonNode.h"
#include "uEncrypt.h"
#include "uRdpFile.h"
#include "uSessionOptions.h"

#include <QTest>

using Frame = TSessionLayout::Frame;

// Each slot ending in _data builds the table that QTest feeds, one row at a time, to the slot of
// the same name without the suffix.
class TestSessionOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void serverFields();
    void devices_data();
    void devices();
    void importedRdpFileReachesTheSession();
    void fitWindow_data();
    void fitWindow();
    void badPasswordThrows();
    void colorDepth_data();
    void colorDepth();
    void driveChoice_data();
    void driveChoice();
    void disconnectMessages_data();
    void disconnectMessages();
    void fatalErrorMessages_data();
    void fatalErrorMessages();
};

void TestSessionOptions::layout_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QSize>("desktopSize");
    QTest::addColumn<QString>("title");
    // A default QSize is invalid (-1 x -1); it is what global full-screen layouts and followed
    // windows leave in their sizes.
    const QSize none;
    // This is the same size that layout() passes as the screen; a server full screen takes both
    // its sizes from it.
    const QSize screen(1920, 1080);
    // A global full screen ignores every stored size, the server's included, and it leaves both
    // sizes unset and the title empty.
    QTest::newRow("global full screen wins over everything")
        << QByteArray(R"({"fullscreen": false, "width": 800, "height": 600})")
        << QByteArray(R"({"fullscreen": true, "width": 640, "height": 480})") << int(Frame::ControlFullScreen) << none
        << none << "";
    // fullscreenframe turns full screen into a maximized window that keeps its frame, instead of
    // the control's own full screen.
    QTest::newRow("global full screen keeping the frame")
        << QByteArray("{}") << QByteArray(R"({"fullscreen": true, "fullscreenframe": true})") << int(Frame::Maximized)
        << none << none << "";
    // A positive global size beats both the server's full screen and the server's own size.
    QTest::newRow("global size") << QByteArray(R"({"fullscreen": true, "width": 800, "height": 600})")
                                 << QByteArray(R"({"width": 1280, "height": 720})") << int(Frame::Fixed)
                                 << QSize(1280, 720) << QSize(1280, 720) << "";
    // A global width of 0 drops the whole global size, height included, so 720 is never used and
    // the server's 800 x 600 applies.
    QTest::newRow("global width 0 leaves it to the server")
        << QByteArray(R"({"width": 800, "height": 600})") << QByteArray(R"({"width": 0, "height": 720})")
        << int(Frame::Fixed) << QSize(800, 600) << QSize(800, 600) << "";
    // The server key, trimmed of its blanks, becomes the full-screen title: " {K} " gives "{K}".
    QTest::newRow("server full screen") << QByteArray(R"({"fullscreen": true, "key": " {K} "})") << QByteArray("{}")
                                        << int(Frame::ControlFullScreen) << screen << screen << "{K}";
    QTest::newRow("server full screen keeping the frame")
        << QByteArray(R"({"fullscreen": true, "key": "{K}"})") << QByteArray(R"({"fullscreenframe": true})")
        << int(Frame::Maximized) << screen << screen << "{K}";
    // With nothing stored in either block, the layout is a fixed 1024 x 768.
    QTest::newRow("server size defaults")
        << QByteArray("{}") << QByteArray("{}") << int(Frame::Fixed) << QSize(1024, 768) << QSize(1024, 768) << "";
    // A stored size is used within what a session can show: 200 to 8192 a side, 0 or less for none.
    QTest::newRow("global size beyond the range")
        << QByteArray("{}") << QByteArray(R"({"width": 99999, "height": 4294967297})") << int(Frame::Fixed)
        << QSize(8192, 8192) << QSize(8192, 8192) << "";
    // Each side below 200 is raised to 200, so 1 and 150 both give 200.
    QTest::newRow("global size below the range") << QByteArray("{}") << QByteArray(R"({"width": 1, "height": 150})")
                                                 << int(Frame::Fixed) << QSize(200, 200) << QSize(200, 200) << "";
    // A negative global width falls through to the server's size, just as 0 does.
    QTest::newRow("global negative width leaves it to the server")
        << QByteArray(R"({"width": 800, "height": 600})") << QByteArray(R"({"width": -1, "height": 720})")
        << int(Frame::Fixed) << QSize(800, 600) << QSize(800, 600) << "";
    // The server's own size is clamped side by side with no fallback to the default: width 100
    // rises to 200, while height -5 becomes 0 rather than 768.
    QTest::newRow("server size out of the range") << QByteArray(R"({"width": 100, "height": -5})") << QByteArray("{}")
                                                  << int(Frame::Fixed) << QSize(200, 0) << QSize(200, 0) << "";
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1 and then 200, so the expected 8192
    // shows the clamp works on the whole value; 9000 is also lowered to 8192.
    QTest::newRow("server size beyond 32 bits")
        << QByteArray(R"({"width": 4294967297, "height": 9000})") << QByteArray("{}") << int(Frame::Fixed)
        << QSize(8192, 8192) << QSize(8192, 8192) << "";
    // A null member counts as absent in both blocks, so no full screen is set and the default 1024
    // x 768 applies.
    QTest::newRow("null members read as missing")
        << QByteArray(R"({"width": null, "height": null, "fullscreen": null})")
        << QByteArray(R"({"fullscreen": null, "width": null})") << int(Frame::Fixed) << QSize(1024, 768)
        << QSize(1024, 768) << "";
}

// Maps each row against a 1920 x 1080 screen. Frame values are compared as int because the table
// column is declared int.
void TestSessionOptions::layout()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, params);
    QFETCH(int, frame);
    QFETCH(QSize, clientSize);
    QFETCH(QSize, desktopSize);
    QFETCH(QString, title);
    const TSessionOptions o = MapSessionOptions(*ParseJson(server), *ParseJson(params), QSize(1920, 1080));
    QCOMPARE(int(o.layout.frame), frame);
    QCOMPARE(o.layout.clientSize, clientSize);
    QCOMPARE(o.layout.desktopSize, desktopSize);
    QCOMPARE(o.layout.fullScreenTitle, title);
    // Documents without "fitwindow" keep the sizes they always had.
    QVERIFY(!o.layout.followsWindow);
}

// The rows set fitwindow against full screen and stored sizes from both blocks. follows is the
// expected followsWindow, and desktopSize stays invalid whenever the window is followed.
void TestSessionOptions::fitWindow_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<bool>("follows");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QSize>("desktopSize");
    const QSize none;
    QTest::newRow("global fit window wins over the global and the server's size")
        << QByteArray(R"({"width": 800, "height": 600})")
        << QByteArray(R"({"fitwindow": true, "width": 1280, "height": 720})") << true << int(Frame::Fixed) << none;
    QTest::newRow("global fit window wins over the server's full screen")
        << QByteArray(R"({"fullscreen": true})") << QByteArray(R"({"fitwindow": true})") << true << int(Frame::Fixed)
        << none;
    QTest::newRow("global full screen wins over global fit window")
        << QByteArray("{}") << QByteArray(R"({"fullscreen": true, "fitwindow": true})") << false
        << int(Frame::ControlFullScreen) << none;
    QTest::newRow("server fit window") << QByteArray(R"({"fitwindow": true, "width": 800, "height": 600})")
                                       << QByteArray("{}") << true << int(Frame::Fixed) << none;
    // A global size outranks a fit window set on the server, so followsWindow stays false and 1280
    // x 720 applies.
    QTest::newRow("global size wins over server fit window")
        << QByteArray(R"({"fitwindow": true})") << QByteArray(R"({"width": 1280, "height": 720})") << false
        << int(Frame::Fixed) << QSize(1280, 720);
    // Server full screen outranks server fit window and gives the 1920 x 1080 screen that
    // fitWindow() passes.
    QTest::newRow("server full screen wins over server fit window")
        << QByteArray(R"({"fitwindow": true, "fullscreen": true})") << QByteArray("{}") << false
        << int(Frame::ControlFullScreen) << QSize(1920, 1080);
    // An explicit false acts like absent, and the server's 800 x 600 is kept.
    QTest::newRow("fit window false keeps the stored size")
        << QByteArray(R"({"fitwindow": false, "width": 800, "height": 600})") << QByteArray(R"({"fitwindow": false})")
        << false << int(Frame::Fixed) << QSize(800, 600);
}

void TestSessionOptions::fitWindow()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, params);
    QFETCH(bool, follows);
    QFETCH(int, frame);
    QFETCH(QSize, desktopSize);
    const TSessionOptions o = MapSessionOptions(*ParseJson(server), *ParseJson(params), QSize(1920, 1080));
    QCOMPARE(o.layout.followsWindow, follows);
    QCOMPARE(int(o.layout.frame), frame);
    QCOMPARE(o.layout.desktopSize, desktopSize);
    // A layout that follows the window sets no client size either.
    if (follows)
        QVERIFY(!o.layout.clientSize.isValid());
}

// The password goes in through EncodePassword, so the mapping has to decode it to match. Server,
// domain and user come out trimmed, while the decoded password keeps its blanks.
void TestSessionOptions::serverFields()
{
    const QByteArray server = R"({"server": " 127.0.0.7 ", "domain": " CORP ", "user": " admin ", "password": ")"
                              + EncodePassword(QStringLiteral(" Secret123! ")).toLatin1() + R"("})";
    const TSessionOptions o = MapSessionOptions(*ParseJson(server), *ParseJson("{}"), QSize(800, 600));
    QCOMPARE(o.server, QStringLiteral("127.0.0.7"));
    QCOMPARE(o.domain, QStringLiteral("CORP"));
    QCOMPARE(o.userName, QStringLiteral("admin"));
    QCOMPARE(o.settings.ClearTextPassword, QStringLiteral(" Secret123! ")); // blanks belong to it
    QCOMPARE(o.settings.RDPPort, 3389);                                     // no port stored
    // KeyboardHookMode is 1 even though neither block names it.
    QCOMPARE(o.settings.KeyboardHookMode, 1);

    // A stored port replaces the default 3389.
    const TSessionOptions withPort =
        MapSessionOptions(*ParseJson(R"({"port": 3390})"), *ParseJson("{}"), QSize(800, 600));
    QCOMPARE(withPort.settings.RDPPort, 3390);
}

// What a session gets, as "drives printers ports smartcards clipboard audio admin console experience".
static QString devicesOf(const TSessionOptions &o)
{
    // Flags print as on or off and the two integers print as numbers, in the fixed order above, so
    // an expected row can be read field by field.
    const TRdpAdvancedSettings &s = o.settings;
    const auto flag = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringList{flag(s.RedirectDrives),
                       flag(s.RedirectPrinters),
                       flag(s.RedirectPorts),
                       flag(s.RedirectSmartCards),
                       flag(s.RedirectClipboard),
                       QString::number(s.AudioRedirectionMode),
                       flag(s.ConnectToAdministerServer),
                       flag(s.ConnectToServerConsole),
                       QString::number(s.PerformanceFlags)}
        .join(QLatin1Char(' '));
}

// The rows fix three merge rules. The four device flags are ORed: a server true turns a device on,
// and a server false keeps the global value. The server's clipboard, audio mode and admin session
// replace the global ones. Console session and performance flags come only from the global block.
void TestSessionOptions::devices_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("devices");
    // allGlobal turns every switch on, with audio mode 2 and performance flags 1; noneGlobal turns
    // every switch off and sets both numbers to 0.
    const QByteArray allGlobal = R"({"diskdevices": true, "printers": true, "serialports": true, "smardcards": true,
        "clipboard": true, "audioredirectionmode": 2, "useadmin": true, "serverconsol": true, "performanceflags": 1})";
    const QByteArray noneGlobal = R"({"diskdevices": false, "printers": false, "serialports": false,
        "smardcards": false, "clipboard": false, "audioredirectionmode": 0, "useadmin": false, "serverconsol": false,
        "performanceflags": 0})";

    QTest::newRow("global block only") << QByteArray("{}") << allGlobal << "on on on on on 2 on on 1";
    QTest::newRow("global block off") << QByteArray("{}") << noneGlobal << "off off off off off 0 off off 0";
    // diskdevices is absent here, so drives, the first field, read off.
    QTest::newRow("mixed global block") << QByteArray(
        "{}") << QByteArray(R"({"printers": true, "serialports": true, "smardcards": false, "performanceflags": 1,
            "clipboard": true, "audioredirectionmode": 2, "useadmin": true, "serverconsol": true})")
                                        << "off on on off on 2 on on 1";
    // An empty global block gives every flag off and both numbers 0.
    QTest::newRow("empty global block") << QByteArray("{}") << QByteArray("{}") << "off off off off off 0 off off 0";
    // As the connection editor and the text import write every server.
    QTest::newRow("server device flags false leave the global ones")
        << QByteArray(R"({"diskdevices": false, "printers": false, "smardcards": false, "serialports": false})")
        << allGlobal << "on on on on on 2 on on 1";
    QTest::newRow("server turns devices on")
        << QByteArray(R"({"diskdevices": true, "printers": true, "smardcards": true, "serialports": true})")
        << noneGlobal << "on on on on off 0 off off 0";
    QTest::newRow("server turns one device on")
        << QByteArray(R"({"diskdevices": false, "printers": true, "smardcards": false, "serialports": false})")
        << noneGlobal << "off on off off off 0 off off 0";
    // The server's clipboard false and useadmin false override the global true, and audio 1
    // replaces 2; console and performance flags keep their global values.
    QTest::newRow("server's clipboard, sound and admin session replace the global ones")
        << QByteArray(R"({"clipboard": false, "audioredirectionmode": 1, "useadmin": false})") << allGlobal
        << "on on on on off 1 off on 1";
    QTest::newRow("server's clipboard, sound and admin session on")
        << QByteArray(R"({"clipboard": true, "audioredirectionmode": 2, "useadmin": true})") << noneGlobal
        << "off off off off on 2 on off 0";
    // 0 is a real value, not an absent one, so the server's audio mode 0 replaces the global 2.
    QTest::newRow("server's sound 0 replaces the global one")
        << QByteArray(R"({"audioredirectionmode": 0})") << allGlobal << "on on on on on 0 on on 1";
    // serverconsol and performanceflags in the server item have no effect at all.
    QTest::newRow("console session and experience stay global")
        << QByteArray(R"({"serverconsol": true, "performanceflags": 1})") << noneGlobal
        << "off off off off off 0 off off 0";
    // Members of the wrong JSON type are skipped just like null, leaving the global values: a
    // string where a number or a boolean is read, or an integer where a boolean is read.
    QTest::newRow("null and mistyped server members read as missing")
        << QByteArray(R"({"clipboard": null, "audioredirectionmode": "1", "useadmin": 1, "printers": "yes"})")
        << allGlobal << "on on on on on 2 on on 1";
}

void TestSessionOptions::devices()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, params);
    QFETCH(QString, devices);
    QCOMPARE(devicesOf(MapSessionOptions(*ParseJson(server), *ParseJson(params), QSize(800, 600))), devices);
}

// Reads .rdp text, turns it into a server item with ServerFromRdpFile, and maps that against a
// global block that disagrees with it. printers: the file's 1 ORed with the global false gives on.
// clipboard: 0 replaces the global true. audiomode: 1 replaces 2. administrative session: 1 turns
// admin on. dynamic resolution: 1 makes the layout follow the window.
void TestSessionOptions::importedRdpFileReachesTheSession()
{
    const TRdpFileRead read = ReadRdpFile("full address:s:srv.test\r\nredirectprinters:i:1\r\n"
                                          "redirectclipboard:i:0\r\naudiomode:i:1\r\n"
                                          "administrative session:i:1\r\ndynamic resolution:i:1\r\n");
    // Any problem the reader reports fails the test, with the problems joined one per line.
    QVERIFY2(read.Problems.isEmpty(), qPrintable(read.Problems.join('\n')));
    const std::unique_ptr<TJsonNode> server = ServerFromRdpFile(read.Settings, QString());
    const QByteArray params = R"({"printers": false, "clipboard": true, "audioredirectionmode": 2,
        "useadmin": false, "serverconsol": false, "performanceflags": 0})";
    const TSessionOptions o = MapSessionOptions(*server, *ParseJson(params), QSize(800, 600));
    QCOMPARE(devicesOf(o), QStringLiteral("off on off off off 1 on off 0"));
    QVERIFY(o.layout.followsWindow);
}

// A stored password that DecodePassword cannot read makes MapSessionOptions throw
// std::runtime_error.
void TestSessionOptions::badPasswordThrows()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             MapSessionOptions(*ParseJson(R"({"password": "ZZ"})"), *ParseJson("{}"), QSize(800, 600)));
}

// Only 8, 15, 16, 24 and 32 pass through from the server item; any other value, or none at all,
// maps to 0.
void TestSessionOptions::colorDepth_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("depth");

    // addRow names each row after its depth, for example "24".
    for (const int depth : {8, 15, 16, 24, 32})
        QTest::addRow("%d", depth) << QByteArray(R"({"colordeepth": )" + QByteArray::number(depth) + "}") << depth;
    // Anything else leaves the control's own depth.
    QTest::newRow("none stored") << QByteArray("{}") << 0;
    QTest::newRow("0") << QByteArray(R"({"colordeepth": 0})") << 0;
    QTest::newRow("12") << QByteArray(R"({"colordeepth": 12})") << 0;
    QTest::newRow("-16") << QByteArray(R"({"colordeepth": -16})") << 0;
    QTest::newRow("48") << QByteArray(R"({"colordeepth": 48})") << 0;
}

void TestSessionOptions::colorDepth()
{
    QFETCH(QByteArray, server);
    QFETCH(int, depth);
    // The global block has no say in it.
    const TSessionOptions o =
        MapSessionOptions(*ParseJson(server), *ParseJson(R"({"colordeepth": 16})"), QSize(800, 600));
    // The global block stores 16, so the 0 expected in the "none stored" row shows that the global
    // value is never used as a fallback.
    QCOMPARE(o.colorDepth, depth);
}

// kept gives, for each drive position, whether that drive stays redirected after ApplyDriveChoice;
// diskdrives holds comma-separated zero-based positions.
void TestSessionOptions::driveChoice_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QList<bool>>("kept");
    QTest::newRow("chosen positions") << QByteArray(R"({"diskdevices": true, "diskdrives": "0,2"})")
                                      << QList<bool>{true, false, true, false};
    QTest::newRow("empty list withholds all")
        << QByteArray(R"({"diskdevices": true, "diskdrives": ""})") << QList<bool>{false, false, false, false};
    QTest::newRow("missing list withholds all")
        << QByteArray(R"({"diskdevices": true})") << QList<bool>{false, false, false, false};
    // With four drives, position 9 is past the end and dropped, so only position 3 stays.
    QTest::newRow("positions past the end are ignored")
        << QByteArray(R"({"diskdevices": true, "diskdrives": "3,9"})") << QList<bool>{false, false, false, true};
}

// Builds as many drives as the row has entries, named d0, d1 and so on, each created redirected,
// so every false in kept shows ApplyDriveChoice turning a drive off.
void TestSessionOptions::driveChoice()
{
    QFETCH(QByteArray, params);
    QFETCH(QList<bool>, kept);
    const TSessionOptions o = MapSessionOptions(*ParseJson("{}"), *ParseJson(params), QSize(800, 600));
    // Every row sets diskdevices true, so drive redirection itself stays on and only the choice of
    // drives varies.
    QVERIFY(o.settings.RedirectDrives);
    TRdpDriveCollection drives;
    for (int i = 0; i < kept.size(); ++i)
        drives.drives().append(TRdpDrive{QStringLiteral("d%1").arg(i), QStringLiteral("/mnt/d%1").arg(i), true});
    ApplyDriveChoice(drives, o.keptDrivePositions);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(drives.DriveByIndex(i)->RedirectionState, kept[i]);
}

// Reason codes and expected texts are compared exactly. 0 has its own text, 1 and 2 give no text,
// known codes give their reason text, and an unknown code such as 8 gives the generic disconnected
// text.
void TestSessionOptions::disconnectMessages_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("0") << 0 << ""
                       << "No Info.";
    QTest::newRow("1: our own disconnect") << 1 << ""
                                           << "";
    QTest::newRow("2") << 2 << ""
                       << "";
    QTest::newRow("3") << 3 << ""
                       << "Reason Server Idle Time out.";
    QTest::newRow("258") << 258 << ""
                         << "Reason License No License.";
    QTest::newRow("264 as written") << 264 << ""
                                    << "Reason License Err ClientE ncryption.";
    QTest::newRow("32767") << 32767 << ""
                           << "Reason Protocol Range End.";
    QTest::newRow("unknown 8") << 8 << ""
                               << "已断开连接.";
    // A client-side reason with a cause gives the generic disconnected line, followed by the cause
    // on a line of its own.
    QTest::newRow("client failure with cause")
        << int(RdpClientReason::AuthenticationFailed) << "登录失败：用户名或密码错误。"
        << "已断开连接.\n登录失败：用户名或密码错误。";
}

void TestSessionOptions::disconnectMessages()
{
    QFETCH(int, reason);
    QFETCH(QString, cause);
    QFETCH(QString, message);
    QCOMPARE(DisconnectMessage(reason, cause), message);
}

// The fixed fatal text comes first. A non-empty cause follows on a new line, and an empty cause
// adds no newline.
void TestSessionOptions::fatalErrorMessages_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("with a cause") << "The server sent data that could not be processed (a protocol error)."
                                  << "未知错误 请检查设置\nThe server sent data that could not be processed (a "
                                     "protocol error).";
    QTest::newRow("without a cause") << ""
                                     << "未知错误 请检查设置";
}

void TestSessionOptions::fatalErrorMessages()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);
    QCOMPARE(FatalErrorMessage(cause), message);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since none of them makes a widget.
QTEST_GUILESS_MAIN(TestSessionOptions)
#include "tst_sessionoptions.moc"
