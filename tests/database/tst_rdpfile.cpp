/*
 * Tests reading and writing RDP connection files and reading Remmina profiles, checked through
 * parsed settings and the document's server nodes. ReadRdpFile turns raw bytes into a
 * TRdpFileSettings plus a list of per-line problems. ServerFromRdpFile turns those settings into a
 * server node, and RdpFileFromServer with WriteRdpFile turns a node back into file bytes, so a
 * round trip can be checked end to end. Host:port parsing, Remmina profiles and group-to-folder
 * mapping with undo are tested on their own. Each slot builds all its state locally, so the slots
 * need no particular order.
 */
#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uRdpFile.h"
#include "uRemminaFile.h"
#include "uUndoLog.h"

#include <QStringEncoder>
#include <QTest>

// Registering the type lets QTest columns and QFETCH carry whole TRdpFileSettings values, so a row
// can state every expected field at once.
Q_DECLARE_METATYPE(TRdpFileSettings)

namespace {

// The WriteBom flag puts the byte-order mark in front of the encoded text; the helper is also
// called with Utf8 to get UTF-8 with its mark.
QByteArray utf16WithMark(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

// Starts from a default-constructed TRdpFileSettings and lets the lambda set only the fields a row
// is about. Every other field stays at its default, so the whole-struct comparison in
// readsEachField also proves that the line touched no other field.
TRdpFileSettings settings(const std::function<void(TRdpFileSettings &)> &fill)
{
    TRdpFileSettings s;
    fill(s);
    return s;
}

} // namespace

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the slot of the
// same name.
class TestRdpFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEachField_data();
    void readsEachField();
    void readsEveryEncoding_data();
    void readsEveryEncoding();
    void reportsMalformedLinesByNumber_data();
    void reportsMalformedLinesByNumber();
    void passwordLineIsIgnored();
    void exportNeverWritesAPassword();
    void exportThenImportGivesTheSameServer_data();
    void exportThenImportGivesTheSameServer();
    void hostAndPort_data();
    void hostAndPort();
    void remminaProfiles_data();
    void remminaProfiles();
    void remminaGroupsBecomeFolders();
};

void TestRdpFile::readsEachField_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<TRdpFileSettings>("expected");
    QTest::newRow("full address") << "full address:s:srv.example" << settings([](auto &s) { s.Host = "srv.example"; });
    QTest::newRow("full address with port")
        << "full address:s:127.0.0.5:3390" << settings([](auto &s) { s.Host = "127.0.0.5", s.Port = 3390; });
    QTest::newRow("server port") << "server port:i:3391" << settings([](auto &s) { s.Port = 3391; });
    QTest::newRow("username") << "username:s:CORP\\anna" << settings([](auto &s) { s.UserName = "CORP\\anna"; });
    QTest::newRow("domain") << "domain:s:CORP" << settings([](auto &s) { s.Domain = "CORP"; });
    QTest::newRow("screen mode id") << "screen mode id:i:2" << settings([](auto &s) { s.ScreenModeId = 2; });
    QTest::newRow("desktopwidth") << "desktopwidth:i:1600" << settings([](auto &s) { s.DesktopWidth = 1600; });
    QTest::newRow("desktopheight") << "desktopheight:i:900" << settings([](auto &s) { s.DesktopHeight = 900; });
    QTest::newRow("session bpp") << "session bpp:i:16" << settings([](auto &s) { s.SessionBpp = 16; });
    QTest::newRow("redirectdrives") << "redirectdrives:i:1" << settings([](auto &s) { s.RedirectDrives = true; });
    QTest::newRow("redirectprinters") << "redirectprinters:i:0"
                                      << settings([](auto &s) { s.RedirectPrinters = false; });
    QTest::newRow("redirectcomports") << "redirectcomports:i:1" << settings([](auto &s) { s.RedirectComPorts = true; });
    QTest::newRow("redirectsmartcards") << "redirectsmartcards:i:1"
                                        << settings([](auto &s) { s.RedirectSmartCards = true; });
    QTest::newRow("redirectclipboard") << "redirectclipboard:i:0"
                                       << settings([](auto &s) { s.RedirectClipboard = false; });
    QTest::newRow("audiomode") << "audiomode:i:2" << settings([](auto &s) { s.AudioMode = 2; });
    QTest::newRow("administrative session")
        << "administrative session:i:1" << settings([](auto &s) { s.AdministrativeSession = true; });
    QTest::newRow("dynamic resolution") << "dynamic resolution:i:1"
                                        << settings([](auto &s) { s.DynamicResolution = true; });
    // Field names match regardless of case.
    QTest::newRow("names in any case") << "Full Address:s:h1" << settings([](auto &s) { s.Host = "h1"; });
    // An unknown name is skipped silently: the settings stay at their defaults and readsEachField
    // also requires an empty problem list.
    QTest::newRow("unknown name ignored") << "gatewayhostname:s:gw.example" << TRdpFileSettings{};
    // Only the first two colons split name and type; everything after them, colons included, is
    // the value, so a:b reaches UserName whole.
    QTest::newRow("value with colons") << "username:s:a:b" << settings([](auto &s) { s.UserName = "a:b"; });
}

void TestRdpFile::readsEachField()
{
    QFETCH(QString, line);
    QFETCH(TRdpFileSettings, expected);
    // Each row gets a CRLF ending and is read as UTF-8. The row must produce no problem and
    // exactly the expected struct.
    const TRdpFileRead read = ReadRdpFile((line + "\r\n").toUtf8());
    QCOMPARE(read.Problems, QStringList());
    QVERIFY(read.Settings == expected);
}

void TestRdpFile::readsEveryEncoding_data()
{
    // Non-ASCII host, user and domain make a wrong guess of the encoding show up as different
    // text, and the row name says which encoding is in use.
    const QString text = QStringLiteral("full address:s:主机.example:3390\r\nusername:s:张三\r\ndomain:s:域\r\n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-16LE with mark") << utf16WithMark(text, QStringConverter::Utf16LE);
    QTest::newRow("UTF-16BE with mark") << utf16WithMark(text, QStringConverter::Utf16BE);
    // utf16WithMark with Utf8 gives UTF-8 preceded by its byte-order mark, whatever the helper's
    // name says.
    QTest::newRow("UTF-8 with mark") << utf16WithMark(text, QStringConverter::Utf8);
    QTest::newRow("UTF-8") << text.toUtf8();
    QStringEncoder littleEndian(QStringConverter::Utf16LE);
    // With no mark, the reader has to recognise UTF-16LE from the bytes alone.
    QTest::newRow("UTF-16LE without mark") << QByteArray(littleEndian(text));
    // Strips every carriage return, so each line ends with a bare LF.
    QTest::newRow("LF only") << QString(text).remove('\r').toUtf8();
}

void TestRdpFile::readsEveryEncoding()
{
    QFETCH(QByteArray, bytes);
    const TRdpFileRead read = ReadRdpFile(bytes);
    QCOMPARE(read.Problems, QStringList());
    QCOMPARE(read.Settings.Host, QStringLiteral("主机.example"));
    QCOMPARE(read.Settings.Port, 3390);
    QCOMPARE(read.Settings.UserName, QStringLiteral("张三"));
    QCOMPARE(read.Settings.Domain, QStringLiteral("域"));
}

void TestRdpFile::reportsMalformedLinesByNumber_data()
{
    QTest::addColumn<QString>("badLine");
    QTest::addColumn<QString>("because");
    // Each row pairs one malformed line with a fragment the problem message must contain. It is
    // matched with contains, so only the part naming the cause is given.
    QTest::newRow("no type") << "full address srv"
                             << "名称:类型:值";
    QTest::newRow("unknown type") << "username:x:anna"
                                  << "类型“x”";
    QTest::newRow("wrong type for the field") << "desktopwidth:s:1024"
                                              << "desktopwidth 的类型应是 i";
    QTest::newRow("not a number") << "session bpp:i:many"
                                  << "不是整数";
    QTest::newRow("flag neither 0 nor 1") << "redirectdrives:i:7"
                                          << "0 或 1";
    // 70000 lies above 65535, the highest port.
    QTest::newRow("port out of range") << "server port:i:70000"
                                       << "65535";
    // A port of 0 inside the address makes the whole address invalid, as the port zero row in
    // hostAndPort also expects.
    QTest::newRow("address port out of range") << "full address:s:h:0"
                                               << "地址无效";
    // A blank inside the address is refused.
    QTest::newRow("address with blank") << "full address:s:two words"
                                        << "地址无效";
    QTest::newRow("audio mode out of range") << "audiomode:i:3"
                                             << "0、1 或 2";
}

void TestRdpFile::reportsMalformedLinesByNumber()
{
    QFETCH(QString, badLine);
    QFETCH(QString, because);
    // The bad line is the fourth line of the text: good address, empty line, username, bad line.
    // The empty line still counts, so the message must start with the fourth-line prefix.
    const QString text = "full address:s:good.example\r\n\r\nusername:s:anna\r\n" + badLine + "\r\ndomain:s:D\r\n";
    const TRdpFileRead read = ReadRdpFile(text.toUtf8());
    // Exactly one problem: a malformed line is reported and skipped, and reading goes on with the
    // next line.
    QCOMPARE(read.Problems.size(), 1);
    QVERIFY2(read.Problems[0].startsWith(QStringLiteral("第 4 行")), qPrintable(read.Problems[0]));
    QVERIFY2(read.Problems[0].contains(because), qPrintable(read.Problems[0]));
    // The lines around it still count.
    QCOMPARE(read.Settings.Host, QStringLiteral("good.example"));
    QCOMPARE(read.Settings.UserName, QStringLiteral("anna"));
    QCOMPARE(read.Settings.Domain, QStringLiteral("D"));
}

void TestRdpFile::passwordLineIsIgnored()
{
    // Password lines come in three shapes: a binary-typed one, a string-typed one, and one with no
    // type field at all. None is reported as a problem, not even the one that lacks a type, and
    // none reaches the server node.
    const QByteArray text = "full address:s:h\r\npassword 51:b:01000000D08C9DDF0115D1118C7A00C04FC297EB\r\n"
                            "password:s:Geheim!\r\nclear password:Geheim\r\nusername:s:u\r\n";
    const TRdpFileRead read = ReadRdpFile(text);
    QCOMPARE(read.Problems, QStringList());
    // An empty title is passed; only the password and user members are checked here.
    const std::unique_ptr<TJsonNode> server = ServerFromRdpFile(read.Settings, QString());
    QCOMPARE(server->stringOf(DocKey::Password), QString());
    QCOMPARE(server->stringOf(DocKey::User), QStringLiteral("u"));
}

void TestRdpFile::exportNeverWritesAPassword()
{
    // A password set on the node after import must not make its way into the exported file.
    const std::unique_ptr<TJsonNode> server = ServerFromRdpFile(settings([](auto &s) { s.Host = "h"; }), "t");
    server->setStringOf(DocKey::Password, QStringLiteral("Encoded-Secret"));
    const QByteArray file = WriteRdpFile(RdpFileFromServer(*server));
    // The output starts with the UTF-16LE byte-order mark, so the two mark bytes are skipped
    // before decoding the rest.
    QVERIFY(file.startsWith("\xFF\xFE"));
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder(file.mid(2));
    // The search ignores case, so no field whose name holds password in any spelling may be
    // written.
    QVERIFY(!text.contains(QStringLiteral("password"), Qt::CaseInsensitive));
    QVERIFY(!text.contains(QStringLiteral("Secret")));
    // The last line is terminated with CRLF as well.
    QVERIFY(text.endsWith(QStringLiteral("\r\n")));
}

void TestRdpFile::exportThenImportGivesTheSameServer_data()
{
    QTest::addColumn<TRdpFileSettings>("original");
    // Between the two rows, the drive, printer, COM port and smart card redirects and dynamic
    // resolution each take both true and false.
    QTest::newRow("everything") << settings([](auto &s) {
        s.Host = "srv.example", s.Port = 3390, s.UserName = "anna", s.Domain = "CORP", s.ScreenModeId = 1;
        s.DesktopWidth = 1280, s.DesktopHeight = 800, s.SessionBpp = 16, s.RedirectDrives = true;
        s.RedirectPrinters = false, s.RedirectComPorts = true, s.RedirectSmartCards = false;
        s.RedirectClipboard = true, s.AudioMode = 1, s.AdministrativeSession = true, s.DynamicResolution = true;
    });
    QTest::newRow("full screen, IPv6") << settings([](auto &s) {
        // A bare IPv6 host with port 3389 checks that the writer produces an address the reader
        // splits back into the same host and port.
        s.Host = "fd00::5", s.Port = 3389, s.ScreenModeId = 2, s.DesktopWidth = 1024, s.DesktopHeight = 768;
        s.SessionBpp = 32, s.RedirectDrives = false, s.RedirectPrinters = true, s.RedirectComPorts = false;
        s.RedirectSmartCards = true, s.DynamicResolution = false;
    });
}

void TestRdpFile::exportThenImportGivesTheSameServer()
{
    QFETCH(TRdpFileSettings, original);
    const std::unique_ptr<TJsonNode> server = ServerFromRdpFile(original, "title");
    // The data goes settings to server node, then to file bytes, then back to settings. Equality
    // with the original means nothing is lost or altered in either direction.
    const TRdpFileRead back = ReadRdpFile(WriteRdpFile(RdpFileFromServer(*server)));
    QCOMPARE(back.Problems, QStringList());
    QVERIFY(back.Settings == original);
    // And the server made of it again holds the same members.
    const std::unique_ptr<TJsonNode> again = ServerFromRdpFile(back.Settings, "title");
    // Rebuilding a server from the read-back settings must yield the same members, each read with
    // the accessor of its type.
    for (const QString &key : {DocKey::Server, DocKey::User, DocKey::Domain})
        QCOMPARE(again->stringOf(key), server->stringOf(key));
    for (const QString &key : {DocKey::Port, DocKey::Width, DocKey::Height, DocKey::ColorDepth})
        QCOMPARE(again->intOf(key), server->intOf(key));
    for (const QString &key : {DocKey::FullScreen, DocKey::DiskDevices, DocKey::Printers, DocKey::SerialPorts,
                               DocKey::SmartCards, DocKey::Clipboard, DocKey::UseAdmin, DocKey::FitWindow})
        QCOMPARE(again->boolOf(key), server->boolOf(key));
}

void TestRdpFile::hostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // A port of 0 in the expected column means the text gave no port.
    QTest::newRow("name") << "srv" << true << "srv" << 0;
    QTest::newRow("name and port") << "srv:3390" << true << "srv" << 3390;
    QTest::newRow("bracketed v6 and port") << "[::1]:3390" << true << "::1" << 3390;
    // A bare IPv6 address with several colons is taken whole as the host and not split at its last
    // colon; only the bracketed form can carry a port.
    QTest::newRow("bare v6") << "fe80::1" << true << "fe80::1" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
    // Host and port are compared only for valid rows, so invalid rows leave them empty and zero.
    QTest::newRow("port zero") << "srv:0" << false << "" << 0;
    QTest::newRow("port text") << "srv:x" << false << "" << 0;
    // A sign in front of the port is refused.
    QTest::newRow("signed port") << "srv:+3389" << false << "" << 0;
    // A user part before @ is not accepted as a host.
    QTest::newRow("user part") << "u@srv" << false << "" << 0;
    QTest::newRow("control character") << QString("srv\x01") << false << "" << 0;
    QTest::newRow("unclosed bracket") << "[::1" << false << "" << 0;
}

void TestRdpFile::hostAndPort()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    // The optional is empty when the text is not a valid host or host:port.
    const std::optional<THostPort> parsed = ParseHostPort(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(parsed->Host, host);
        QCOMPARE(parsed->Port, port);
    }
}

void TestRdpFile::remminaProfiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("isRdp");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("depth"); // the server item's colour depth
    QTest::addColumn<int>("width");
    // The password line is present but must not reach the server node, as remminaProfiles checks
    // below.
    QTest::newRow("full RDP profile") << QByteArray(
        "[remmina]\nname=Build box\nprotocol=RDP\nserver=build.example:3390\nusername=anna\n"
        "domain=CORP\ngroup=Work/Build\nresolution_width=1600\nresolution_height=900\n"
        "colordepth=16\npassword=.\n") << true
                                      << true << "build.example" << 3390 << 16 << 1600;
    // A colordepth of 63 becomes 32 on the server node. With no resolution given, the node's width
    // is 1024.
    QTest::newRow("graphics pipeline depth")
        << QByteArray("[remmina]\nprotocol=RDP\nserver=h\ncolordepth=63\n") << true << true << "h" << 0 << 32 << 1024;
    // Other protocols are not RDP but still count as usable, because Problem stays empty; they are
    // simply skipped.
    QTest::newRow("VNC skipped") << QByteArray("[remmina]\nprotocol=VNC\nserver=h:5900\n") << false << true << "" << 0
                                 << 0 << 0;
    QTest::newRow("SSH skipped") << QByteArray("[remmina]\nprotocol=SSH\nserver=h\n") << false << true << "" << 0 << 0
                                 << 0;
    // Without a remmina group the file is neither RDP nor usable.
    QTest::newRow("no remmina group") << QByteArray("[other]\nprotocol=RDP\nserver=h\n") << false << false << "" << 0
                                      << 0 << 0;
    // An RDP profile with no server is recognised as RDP but carries a problem.
    QTest::newRow("RDP without server") << QByteArray("[remmina]\nprotocol=RDP\nname=x\n") << true << false << "" << 0
                                        << 0 << 0;
}

void TestRdpFile::remminaProfiles()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, isRdp);
    QFETCH(bool, usable);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, depth);
    QFETCH(int, width);
    const TRemminaProfile profile = ReadRemminaFile(file);
    QCOMPARE(profile.IsRdp, isRdp);
    QCOMPARE(profile.Problem.isEmpty(), usable);
    // Only usable RDP profiles are turned into server nodes.
    if (!isRdp || !usable)
        return;
    const std::unique_ptr<TJsonNode> server = ServerFromRemmina(profile);
    QCOMPARE(server->stringOf(DocKey::Server), host);
    // A row port of 0 means none was given, and the server then holds 3389.
    QCOMPARE(server->intOf(DocKey::Port), port ? port : 3389);
    QCOMPARE(server->intOf(DocKey::ColorDepth), depth);
    QCOMPARE(server->intOf(DocKey::Width), width);
    // Remmina keeps its passwords in a secret store; whatever the file says stays out.
    QCOMPARE(server->stringOf(DocKey::Password), QString());
    // The title falls back to the host when the profile has no name.
    QCOMPARE(server->stringOf(DocKey::Title), profile.Name.isEmpty() ? host : profile.Name);
}

void TestRdpFile::remminaGroupsBecomeFolders()
{
    // A bare folder is enough for FolderForGroup: an object with the Folder type and an empty data
    // array.
    TJsonNode folder(TJsonNode::Type::Object);
    folder.setIntOf(DocKey::Type, int(ItemType::Folder));
    folder.addArray(DocKey::Data);
    TUndoLog undo;
    // Each slash-separated part becomes a folder nested in the previous one's data array. The
    // parent of Build is therefore the data array of Work, and its grandparent is the Work folder.
    TJsonNode *build = FolderForGroup(folder, "Work/Build", undo);
    QCOMPARE(build->stringOf(DocKey::Title), QStringLiteral("Build"));
    QCOMPARE(build->parent()->parent()->stringOf(DocKey::Title), QStringLiteral("Work"));
    // The same group finds the same folders; a sibling shares the parent.
    QCOMPARE(FolderForGroup(folder, " Work / Build ", undo), build);
    TJsonNode *test = FolderForGroup(folder, "Work/Test", undo);
    QCOMPARE(test->parent(), build->parent());
    // Both groups share Work, so the top data array holds a single child.
    QCOMPARE(folder.find(DocKey::Data)->count(), 1);
    // An empty group, or one made only of separators, maps to the given folder itself.
    QCOMPARE(FolderForGroup(folder, "", undo), &folder);
    QCOMPARE(FolderForGroup(folder, "//", undo), &folder);
    // All of it can be taken back.
    undo.Undo();
    QCOMPARE(folder.find(DocKey::Data)->count(), 0);
}

QTEST_GUILESS_MAIN(TestRdpFile)
#include "tst_rdpfile.moc"
