#include "TJsonNode.h"
#include "uCommandLine.h"
#include "uDocKeys.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using TKind = TOpenRequest::Kind;
using TAction = TCommandLine::Action;

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void earlyActionsNeedNoApplication();
    void rdpAddresses_data();
    void rdpAddresses();
    void handedOverLinesAreCheckedAgain_data();
    void handedOverLinesAreCheckedAgain();
    void serverFromAFile();
    void serverFromAnAddress();
    void unusableFiles_data();
    void unusableFiles();
};

void TestCommandLine::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("opened"); // "f:<path>" or "a:<address>"
    QTest::newRow("nothing") << QStringList{} << int(TAction::Run) << QStringList{};
    QTest::newRow("help") << QStringList{"x.rdp", "--help"} << int(TAction::Help) << QStringList{};
    QTest::newRow("short help") << QStringList{"-h"} << int(TAction::Help) << QStringList{};
    QTest::newRow("version") << QStringList{"--version"} << int(TAction::Version) << QStringList{};
    QTest::newRow("relative file") << QStringList{"sub/../a.rdp"} << int(TAction::Run) << QStringList{"f:/work/a.rdp"};
    QTest::newRow("absolute file, any case")
        << QStringList{"/x/B.RDP"} << int(TAction::Run) << QStringList{"f:/x/B.RDP"};
    QTest::newRow("file address") << QStringList{"file:///x/with%20blank.rdp"} << int(TAction::Run)
                                  << QStringList{"f:/x/with blank.rdp"};
    QTest::newRow("address and file") << QStringList{"rdp://anna@srv:3390", "a.rdp"} << int(TAction::Run)
                                      << QStringList{"a:rdp://anna@srv:3390", "f:/work/a.rdp"};
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(TAction::Error) << QStringList{};
    QTest::newRow("other file") << QStringList{"notes.txt"} << int(TAction::Error) << QStringList{};
    QTest::newRow("other scheme") << QStringList{"http://srv/a.rdp"} << int(TAction::Error) << QStringList{};
    QTest::newRow("remote file address") << QStringList{"file://host/x.rdp"} << int(TAction::Error) << QStringList{};
    QTest::newRow("bad address") << QStringList{"rdp://srv:99999"} << int(TAction::Error) << QStringList{};
    QTest::newRow("password in the address, not repeated")
        << QStringList{"rdp://anna:secret@srv"} << int(TAction::Error) << QStringList{};
    QTest::newRow("password in another scheme, not repeated")
        << QStringList{"https://anna:secret@srv/a.rdp"} << int(TAction::Error) << QStringList{};
    QTest::newRow("password in a remote file address, not repeated")
        << QStringList{"file://anna:secret@host/x.rdp"} << int(TAction::Error) << QStringList{};
    QTest::newRow("control character") << QStringList{"a\n.rdp"} << int(TAction::Error) << QStringList{};
    QStringList many;
    for (int i = 0; i <= kMaxOpenRequests; ++i)
        many << QStringLiteral("rdp://h%1").arg(i);
    QTest::newRow("too many") << many << int(TAction::Error) << QStringList{};
}

void TestCommandLine::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, opened);
    const TCommandLine line = ParseCommandLine(arguments, "/work");
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.error.isEmpty(), action != int(TAction::Error));
    QVERIFY2(!line.error.contains("secret"), qPrintable(line.error));
    QStringList got;
    for (const TOpenRequest &request : line.opens)
        got << (request.kind == TKind::File ? "f:" : "a:") + request.value;
    QCOMPARE(got, opened);
}

void TestCommandLine::earlyActionsNeedNoApplication()
{
    // Looked at before any QCoreApplication exists in the program.
    const char *help[] = {"vorla", "a.rdp", "--help"};
    const char *version[] = {"vorla", "--version"};
    const char *run[] = {"vorla", "rdp://h", "-platform", "offscreen"};
    QCOMPARE(EarlyAction(3, help), TAction::Help);
    QCOMPARE(EarlyAction(2, version), TAction::Version);
    QCOMPARE(EarlyAction(4, run), TAction::Run);
    QVERIFY(HelpText().contains("rdp://"));
    QVERIFY(VersionText().startsWith("vorla "));
}

void TestCommandLine::rdpAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("host") << "rdp://srv.example" << true << ""
                          << "srv.example" << 0;
    QTest::newRow("trailing slash") << "rdp://srv/" << true << ""
                                    << "srv" << 0;
    QTest::newRow("user, host, port") << "RDP://anna@127.0.0.5:3390" << true << "anna"
                                      << "127.0.0.5" << 3390;
    QTest::newRow("encoded domain user") << "rdp://CORP%5Canna@srv" << true << "CORP\\anna"
                                         << "srv" << 0;
    QTest::newRow("v6") << "rdp://[::1]:3390" << true << ""
                        << "::1" << 3390;
    QTest::newRow("no host") << "rdp://" << false << ""
                             << "" << 0;
    QTest::newRow("empty user") << "rdp://@srv" << false << ""
                                << "" << 0;
    QTest::newRow("path") << "rdp://srv/x" << false << ""
                          << "" << 0;
    QTest::newRow("query") << "rdp://srv?a=b" << false << ""
                           << "" << 0;
    QTest::newRow("password in the address") << "rdp://anna:secret@srv" << false << ""
                                             << "" << 0;
    QTest::newRow("encoded line break in user") << "rdp://a%0Ab@srv" << false << ""
                                                << "" << 0;
    QTest::newRow("blank host") << "rdp://s rv" << false << ""
                                << "" << 0;
    QTest::newRow("other scheme") << "vnc://srv" << false << ""
                                  << "" << 0;
}

void TestCommandLine::rdpAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<TRdpAddress> address = ParseRdpAddress(text);
    QCOMPARE(address.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(address->userName, user);
    QCOMPARE(address->host, host);
    QCOMPARE(address->port, port);
}

void TestCommandLine::handedOverLinesAreCheckedAgain_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    QTest::newRow("file") << QByteArray("file /x/a.rdp\n") << true;
    QTest::newRow("address") << QByteArray("address rdp://u@h:3390\n") << true;
    QTest::newRow("relative file") << QByteArray("file a.rdp\n") << false;
    QTest::newRow("not a .rdp file") << QByteArray("file /etc/passwd\n") << false;
    QTest::newRow("bad address") << QByteArray("address rdp://h:0\n") << false;
    QTest::newRow("unknown") << QByteArray("run /bin/sh\n") << false;
}

void TestCommandLine::handedOverLinesAreCheckedAgain()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    const std::optional<TOpenRequest> request = RequestFromLine(line);
    QCOMPARE(request.has_value(), taken);
    if (taken)
        QCOMPARE(RequestLine(*request), line);
}

void TestCommandLine::serverFromAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Build box.rdp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("screen mode id:i:2\r\nfull address:s:127.0.0.1:3390\r\nusername:s:anna\r\nbogus line\r\n");
    file.close();
    QString problem;
    const std::unique_ptr<TJsonNode> server = ServerForRequest({TKind::File, path}, &problem);
    QVERIFY(server);
    QCOMPARE(server->stringOf(DocKey::Title), QStringLiteral("Build box"));
    QCOMPARE(server->stringOf(DocKey::Server), QStringLiteral("127.0.0.1"));
    QCOMPARE(server->intOf(DocKey::Port), 3390);
    QCOMPARE(server->stringOf(DocKey::User), QStringLiteral("anna"));
    QVERIFY(!server->boolOf(DocKey::FullScreen)); // in a tab
    QVERIFY2(problem.contains("第 4 行"), qPrintable(problem));
}

void TestCommandLine::serverFromAnAddress()
{
    QString problem;
    const std::unique_ptr<TJsonNode> server = ServerForRequest({TKind::Address, "rdp://anna@srv:3391"}, &problem);
    QVERIFY(server);
    QCOMPARE(problem, QString());
    QCOMPARE(server->stringOf(DocKey::Server), QStringLiteral("srv"));
    QCOMPARE(server->intOf(DocKey::Port), 3391);
    QCOMPARE(server->stringOf(DocKey::User), QStringLiteral("anna"));
    QCOMPARE(server->stringOf(DocKey::Password), QString());
}

void TestCommandLine::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file
    QTest::addColumn<QString>("because");
    QTest::newRow("missing") << QByteArray("<missing>") << "无法读取";
    QTest::newRow("no address") << QByteArray("username:s:anna\r\n") << "full address";
    QTest::newRow("too large") << QByteArray(1024 * 1024 + 1, 'x') << "太大";
}

void TestCommandLine::unusableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, because);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.rdp");
    if (content != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString problem;
    QVERIFY(!ServerForRequest({TKind::File, path}, &problem));
    QVERIFY2(problem.contains(because), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
