/*
 * Tests reading the server-list INI file into groups and servers. Each test writes SvrList.ini
 * into a fresh temporary directory, points the application-directory environment variable at it,
 * and reads it through GetSvrGroups, GetSvrList, LoadServers and FindGroup. Lists and the INI
 * reader stay cached once read, so init and cleanup call ReleaseIniLists to make each test read
 * the file it wrote. Cases cover which sections the MISC maxima select, value parsing and
 * defaults, case-insensitive names, file encodings, long lines, bad passwords and a missing or
 * unreadable file.
 */
#include "uEncrypt.h"
#include "uIniFile.h"
#include "uRdpCommon.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

class TestRdpCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void exampleList();
    void defaults();
    void serverFields_data();
    void serverFields();
    void sectionNumbers_data();
    void sectionNumbers();
    void caseInsensitiveNames();
    void encodings_data();
    void encodings();
    void longLineStaysOnItsLine();
    void badPasswordThrows();
    void missingFileIsEmpty();
    void unreadableFileThrows();
    void listsKeptUntilReleased();
    void findGroupAndIndexOfValue();

private:
    void WriteIni(const QByteArray &content);

    // A new directory for every test; it is kept on disk when the test fails.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestRdpCommon::init()
{
    // The environment variable is set before ReleaseIniLists so the next read finds this test's
    // file.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // QFile::encodeName gives the path in the local 8-bit encoding the environment needs.
    qputenv("VORLA_APPDIR", QFile::encodeName(FDir->path()));
    ReleaseIniLists();
}

void TestRdpCommon::cleanup()
{
    // Released before the directory goes, so nothing cached refers to the old file.
    ReleaseIniLists();
    if (QTest::currentTestFailed())
        FDir->setAutoRemove(false);
    FDir.reset();
    qunsetenv("VORLA_APPDIR");
}

void TestRdpCommon::WriteIni(const QByteArray &content)
{
    // WriteOnly truncates, so a second call replaces the file, as listsKeptUntilReleased needs.
    QFile file(FDir->filePath(QStringLiteral("SvrList.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

void TestRdpCommon::exampleList()
{
    // MaxGroupID=2 and MaxServerId=3 select group sections 0 to 2 and server sections 0 to 3;
    // GroupItem1 and ServerItem2 do not exist and are skipped.
    WriteIni("[MISC]\r\nMaxGroupID=2\r\nMaxServerId=3\r\n"
             "[GroupItem0]\r\nGroupName=Web\r\n"
             "[GroupItem2]\r\nGroupName=DB\r\n"
             "[ServerItem0]\r\nserver=127.0.0.10\r\ndescription=loose\r\n"
             "[ServerItem1]\r\nserver=127.0.0.11\r\nGroupId=0\r\nport=3390\r\ndomain=CORP\r\n"
             "user=admin\r\npassword="
             + EncodePassword(QStringLiteral("pw-1")).toLatin1()
             + "\r\n"
               "width=1280\r\nheight=1024\r\nfullscreen=1\r\ncolordeepth=16\r\ndescription=web 1\r\n"
               "[ServerItem3]\r\nserver=127.0.0.13\r\nGroupId=2\r\n");

    const TSvrGroups &groups = GetSvrGroups();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].GroupId, 0);
    QCOMPARE(groups[0].GroupName, QStringLiteral("Web"));
    QCOMPARE(groups[1].GroupId, 2);
    QCOMPARE(groups[1].GroupName, QStringLiteral("DB"));

    const TSvrList &servers = GetSvrList();
    QCOMPARE(servers.size(), 3);
    QCOMPARE(servers[0].Id, 0);
    QCOMPARE(servers[0].ClntSett.Server, QStringLiteral("127.0.0.10"));
    // A server without GroupId gets group -1 named "*".
    QCOMPARE(servers[0].Group.GroupId, -1);
    QCOMPARE(servers[0].Group.GroupName, QStringLiteral("*"));
    QCOMPARE(servers[0].Description, QStringLiteral("loose"));

    const TSvrItem &web = servers[1];
    QCOMPARE(web.Id, 1);
    QCOMPARE(web.Group.GroupId, 0);
    QCOMPARE(web.Group.GroupName, QStringLiteral("Web"));
    QCOMPARE(web.ClntSett.Server, QStringLiteral("127.0.0.11"));
    QCOMPARE(web.ClntSett.Port, 3390);
    QCOMPARE(web.ClntSett.Domain, QStringLiteral("CORP"));
    QCOMPARE(web.ClntSett.User, QStringLiteral("admin"));
    QCOMPARE(web.ClntSett.Password, QStringLiteral("pw-1"));
    QCOMPARE(web.ClntSett.Width, 1280);
    QCOMPARE(web.ClntSett.Height, 1024);
    QCOMPARE(web.ClntSett.FullScreen, true);
    QCOMPARE(web.ClntSett.ColorDepth, 16);
    QCOMPARE(web.Description, QStringLiteral("web 1"));
    // The description goes to the item, not to its client settings.
    QCOMPARE(web.ClntSett.Description, QString());

    // Id is the section number 3, not the position 2 in the list.
    QCOMPARE(servers[2].Id, 3);
    QCOMPARE(servers[2].Group.GroupId, 2);
    QCOMPARE(servers[2].Group.GroupName, QStringLiteral("DB"));
}

void TestRdpCommon::defaults()
{
    // Lines end with LF only; without MISC just ServerItem0 is read, and every other field takes
    // its default.
    WriteIni("[ServerItem0]\nserver=127.0.0.1\n");

    QCOMPARE(GetSvrGroups().size(), 0);
    QCOMPARE(GetSvrList().size(), 1);
    const TSvrItem &item = GetSvrList().first();
    QCOMPARE(item.ClntSett.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(item.ClntSett.Port, 3389);
    QCOMPARE(item.ClntSett.Width, 1024);
    QCOMPARE(item.ClntSett.Height, 768);
    QCOMPARE(item.ClntSett.ColorDepth, 24);
    QCOMPARE(item.ClntSett.FullScreen, false);
    QCOMPARE(item.ClntSett.Domain, QString());
    QCOMPARE(item.ClntSett.User, QString());
    QCOMPARE(item.ClntSett.Password, QString());
    QCOMPARE(item.Description, QString());
    QCOMPARE(item.Group.GroupId, -1);
    QCOMPARE(item.Group.GroupName, QStringLiteral("*"));
}

void TestRdpCommon::serverFields_data()
{
    // Each row adds lines to one server; a port that does not parse falls back to 3389, and
    // fullscreen is true for any non-zero integer but false for text.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("description");

    QTest::newRow("decimal") << QByteArray("port=3390") << 3390 << false << QString();
    // A leading zero does not mean octal: "010" is 10.
    QTest::newRow("leading zero is decimal") << QByteArray("port=010") << 10 << false << QString();
    QTest::newRow("negative") << QByteArray("port=-5") << -5 << false << QString();
    // Hex with "0x" or "$": 0xD3E = 13 * 256 + 3 * 16 + 14 = 3390.
    QTest::newRow("0x hex") << QByteArray("port=0x0D3E") << 3390 << false << QString();
    QTest::newRow("$ hex") << QByteArray("port=$D3E") << 3390 << false << QString();
    QTest::newRow("blanks around") << QByteArray("port =  3391  ") << 3391 << false << QString();
    QTest::newRow("not a number") << QByteArray("port=33a") << 3389 << false << QString();
    QTest::newRow("empty number") << QByteArray("port=") << 3389 << false << QString();
    // A number too large for the field falls back to the default.
    QTest::newRow("too large") << QByteArray("port=99999999999") << 3389 << false << QString();
    QTest::newRow("fullscreen 1") << QByteArray("fullscreen=1") << 3389 << true << QString();
    QTest::newRow("fullscreen 2") << QByteArray("fullscreen=2") << 3389 << true << QString();
    QTest::newRow("fullscreen -1") << QByteArray("fullscreen=-1") << 3389 << true << QString();
    QTest::newRow("fullscreen 0") << QByteArray("fullscreen=0") << 3389 << false << QString();
    QTest::newRow("fullscreen text") << QByteArray("fullscreen=true") << 3389 << false << QString();
    // Quotes are dropped only when the same one opens and closes the value; spaces inside stay.
    QTest::newRow("double quotes dropped")
        << QByteArray("description=\"a b \"") << 3389 << false << QStringLiteral("a b ");
    QTest::newRow("single quotes dropped") << QByteArray("description='x'") << 3389 << false << QStringLiteral("x");
    QTest::newRow("unmatched quote kept") << QByteArray("description=\"x") << 3389 << false << QStringLiteral("\"x");
    QTest::newRow("equals sign in value") << QByteArray("description=a=b") << 3389 << false << QStringLiteral("a=b");
    // An indented line is a line of its own, not a continuation of the value above.
    QTest::newRow("indented keys") << QByteArray("description=d\n    port=3392\n\tfullscreen=1") << 3392 << true
                                   << QStringLiteral("d");
    QTest::newRow("comment lines") << QByteArray("; port=1\n# fullscreen=1\ndescription=c") << 3389 << false
                                   << QStringLiteral("c");
    QTest::newRow("first of two keys wins")
        << QByteArray("port=1\nport=2\ndescription=a\ndescription=b") << 1 << false << QStringLiteral("a");
    // Each first key wins even with an empty value: port becomes the default, the description
    // stays empty although "Description=b" differs only in case, and fullscreen stays false.
    QTest::newRow("first of two keys wins, also when empty")
        << QByteArray("port=\nport=2\ndescription=\nDescription=b\nfullscreen=\n fullscreen = 1") << 3389 << false
        << QString();
}

void TestRdpCommon::serverFields()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, port);
    QFETCH(bool, fullScreen);
    QFETCH(QString, description);

    // The row's lines follow server= inside ServerItem0.
    WriteIni("[ServerItem0]\nserver=127.0.0.1\n" + lines + "\n");
    QCOMPARE(GetSvrList().size(), 1);
    const TSvrItem &item = GetSvrList().first();
    QCOMPARE(item.ClntSett.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(item.ClntSett.Port, port);
    QCOMPARE(item.ClntSett.FullScreen, fullScreen);
    QCOMPARE(item.Description, description);
}

void TestRdpCommon::sectionNumbers_data()
{
    // Rows differ only in the MISC lines; the same sections are written every time.
    QTest::addColumn<QByteArray>("misc");
    QTest::addColumn<QList<int>>("groupIds");
    QTest::addColumn<QList<int>>("serverIds");

    // Sections present in every row: groups 0, 1, 7; servers 0, 1, 2, 5, 100000, an empty
    // ServerItem3 and a ServerItem04 with a leading zero.
    QTest::newRow("no MISC: only number 0") << QByteArray() << QList<int>{0} << QList<int>{0};
    QTest::newRow("up to 1") << QByteArray("MaxGroupID=1\nMaxServerId=1") << QList<int>{0, 1} << QList<int>{0, 1};
    // ServerItem3 has no keys and ServerItem04 does not count as number 4, so neither is read, and
    // 100000 is above the maximum.
    QTest::newRow("gaps, empty section and leading zero skipped")
        << QByteArray("MaxGroupID=7\nMaxServerId=5") << QList<int>{0, 1, 7} << QList<int>{0, 1, 2, 5};
    QTest::newRow("MaxServerId -1 reads no servers")
        << QByteArray("MaxGroupID=1\nMaxServerId=-1") << QList<int>{0, 1} << QList<int>{};
    QTest::newRow("MaxGroupID -1 reads no groups")
        << QByteArray("MaxGroupID=-1\nMaxServerId=0") << QList<int>{} << QList<int>{0};
    // Even with the largest int as maximum, only sections that exist are returned, in number
    // order.
    QTest::newRow("huge maximum") << QByteArray("MaxGroupID=2147483647\nMaxServerId=2147483647") << QList<int>{0, 1, 7}
                                  << QList<int>{0, 1, 2, 5, 100000};
}

void TestRdpCommon::sectionNumbers()
{
    QFETCH(QByteArray, misc);
    QFETCH(QList<int>, groupIds);
    QFETCH(QList<int>, serverIds);

    // Written out of order on purpose: the lists follow the section numbers.
    WriteIni("[ServerItem5]\nserver=127.0.0.5\n"
             "[GroupItem7]\nGroupName=seven\n"
             "[ServerItem100000]\nserver=127.0.1.1\n"
             "[GroupItem0]\nGroupName=zero\n"
             "[ServerItem3]\n"
             "[ServerItem04]\nserver=127.0.0.4\n"
             "[ServerItem2]\nserver=127.0.0.2\nGroupId=7\n"
             "[ServerItem0]\nserver=127.0.0.100\n"
             "[ServerItem1]\nserver=127.0.0.1\nGroupId=1\n"
             "[GroupItem1]\nGroupName=one\n"
             "[MISC]\n"
             + misc + "\n");

    QList<int> groups;
    for (const TSvrGroup &g : GetSvrGroups())
        groups.append(g.GroupId);
    QList<int> servers;
    for (const TSvrItem &s : GetSvrList())
        servers.append(s.Id);
    QCOMPARE(groups, groupIds);
    QCOMPARE(servers, serverIds);

    // A group number that names no group read keeps its number and gets the name "*".
    for (const TSvrItem &s : GetSvrList()) {
        if (s.Id == 2) {
            QCOMPARE(s.Group.GroupId, 7);
            // Group 7 is read only in rows whose MaxGroupID reaches 7; otherwise server 2 keeps 7
            // with the name "*".
            QCOMPARE(s.Group.GroupName, groupIds.contains(7) ? QStringLiteral("seven") : QStringLiteral("*"));
        }
    }
}

void TestRdpCommon::caseInsensitiveNames()
{
    // Section and key names match whatever their case.
    WriteIni("[misc]\nMAXGROUPID=0\nmaxserverid=1\n"
             "[groupitem0]\ngroupname=Mixed\n"
             "[SERVERITEM1]\nSERVER=127.0.0.2\nPort=3399\ngroupid=0\nFullScreen=1\nColorDeepth=8\n");

    QCOMPARE(GetSvrGroups().size(), 1);
    QCOMPARE(GetSvrGroups().first().GroupName, QStringLiteral("Mixed"));
    QCOMPARE(GetSvrList().size(), 1);
    const TSvrItem &item = GetSvrList().first();
    QCOMPARE(item.Id, 1);
    QCOMPARE(item.ClntSett.Server, QStringLiteral("127.0.0.2"));
    QCOMPARE(item.ClntSett.Port, 3399);
    QCOMPARE(item.ClntSett.FullScreen, true);
    QCOMPARE(item.ClntSett.ColorDepth, 8);
    QCOMPARE(item.Group.GroupName, QStringLiteral("Mixed"));
}

void TestRdpCommon::encodings_data()
{
    // Each row holds the same text; the GBK row has no byte-order mark, and the others start with
    // one.
    QTest::addColumn<QByteArray>("content");

    const QString text = QStringLiteral("[MISC]\r\nMaxGroupID=0\r\nMaxServerId=0\r\n"
                                        "[GroupItem0]\r\nGroupName=数据库\r\n"
                                        "[ServerItem0]\r\nserver=127.0.0.1\r\nGroupId=0\r\n"
                                        "description=中文服务器\r\nuser=管理员\r\n");
    // 数据库 = CA FD BE DD BF E2, 中文服务器 = D6 D0 CE C4 B7 FE CE F1 C6 F7,
    // 管理员 = B9 DC C0 ED D4 B1 in GBK.
    QTest::newRow("ANSI (GBK)") << QByteArray("[MISC]\r\nMaxGroupID=0\r\nMaxServerId=0\r\n"
                                              "[GroupItem0]\r\nGroupName=\xCA\xFD\xBE\xDD\xBF\xE2\r\n"
                                              "[ServerItem0]\r\nserver=127.0.0.1\r\nGroupId=0\r\n"
                                              "description=\xD6\xD0\xCE\xC4\xB7\xFE\xCE\xF1\xC6\xF7\r\n"
                                              "user=\xB9\xDC\xC0\xED\xD4\xB1\r\n");
    QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8();
    // WriteBom makes the encoder put the byte-order mark first.
    QTest::newRow("UTF-16LE with BOM") << QByteArray(
        QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text));
    QTest::newRow("UTF-16BE with BOM") << QByteArray(
        QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom)(text));
}

void TestRdpCommon::encodings()
{
    QFETCH(QByteArray, content);

    // Every encoding must give the same group, description and user.
    WriteIni(content);
    QCOMPARE(GetSvrGroups().size(), 1);
    QCOMPARE(GetSvrGroups().first().GroupName, QStringLiteral("数据库"));
    QCOMPARE(GetSvrList().size(), 1);
    const TSvrItem &item = GetSvrList().first();
    QCOMPARE(item.ClntSett.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(item.Description, QStringLiteral("中文服务器"));
    QCOMPARE(item.ClntSett.User, QStringLiteral("管理员"));
    QCOMPARE(item.Group.GroupName, QStringLiteral("数据库"));
}

// The parser reads long lines in pieces; the tail of a long value must not turn into a key
// or a section header of its own.
void TestRdpCommon::longLineStaysOnItsLine()
{
    // 187 padding bytes run straight into "port=1" on the same line, so that text is part of the
    // description.
    const QByteArray padding(187, 'x');
    // 90 two-byte characters, 180 bytes, followed on the same line by "[ServerItem7]", which must
    // not start a section; port=3400 on the next line still belongs to ServerItem1.
    QByteArray gbkDescription;
    for (int i = 0; i < 90; ++i)
        gbkDescription += "\xD6\xD0"; // 中
    WriteIni("[MISC]\nMaxServerId=1\n"
             "[ServerItem0]\nserver=127.0.0.1\ndescription="
             + padding
             + "port=1\n"
               "[ServerItem1]\nserver=127.0.0.2\ndescription="
             + gbkDescription
             + "[ServerItem7]\n"
               "port=3400\n");

    const TSvrList &servers = GetSvrList();
    QCOMPARE(servers.size(), 2);
    // The port text inside the long line was not read as a key.
    QCOMPARE(servers[0].ClntSett.Port, 3389);
    QVERIFY(servers[0].Description.size() > 150);
    // The description may be cut short but must be a prefix of the padding, so "port=1" never
    // appears in it.
    QVERIFY(padding.startsWith(servers[0].Description.toLatin1()));
    QCOMPARE(servers[1].ClntSett.Port, 3400);
    QVERIFY(!servers[1].Description.isEmpty());
    // A prefix of the 90 characters: any cut falls between whole characters.
    QVERIFY2(QString(90, QChar(0x4E2D)).startsWith(servers[1].Description), qPrintable(servers[1].Description));
    QVERIFY(!GetIniFile().SectionExists(QStringLiteral("ServerItem7")));
}

void TestRdpCommon::badPasswordThrows()
{
    // "plainSecret" is not an encoded password, so decoding ServerItem1 fails.
    WriteIni("[MISC]\nMaxServerId=1\n"
             "[ServerItem0]\nserver=127.0.0.1\npassword="
             + EncodePassword(QStringLiteral("ok")).toLatin1()
             + "\n"
               "[ServerItem1]\nserver=127.0.0.2\npassword=plainSecret\n");

    try {
        LoadServers();
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        // The error message must not include the stored password text.
        QVERIFY2(!QByteArray(e.what()).contains("Secret"), e.what());
    }
    // GetSvrList throws as well instead of returning a partial list.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, GetSvrList());
}

void TestRdpCommon::missingFileIsEmpty()
{
    // No file was written: both lists are empty, and FindGroup still answers with "*".
    QVERIFY(GetSvrGroups().isEmpty());
    QVERIFY(GetSvrList().isEmpty());
    QCOMPARE(FindGroup(0).GroupName, QStringLiteral("*"));
    // The file name shows the reader looks in the directory named by the environment variable.
    QCOMPARE(GetIniFile().FileName(), QDir(FDir->path()).filePath(QStringLiteral("SvrList.ini")));
}

void TestRdpCommon::unreadableFileThrows()
{
    // A directory in the file's place cannot be read, whoever runs the test.
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("SvrList.ini")));
    // Unlike a missing file, one that exists but cannot be read throws.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, GetSvrList());
}

void TestRdpCommon::listsKeptUntilReleased()
{
    // The first read caches groups and servers.
    WriteIni("[GroupItem0]\nGroupName=old\n[ServerItem0]\nserver=127.0.0.1\n");
    QCOMPARE(GetSvrGroups().first().GroupName, QStringLiteral("old"));
    QCOMPARE(GetSvrList().first().ClntSett.Server, QStringLiteral("127.0.0.1"));

    WriteIni("[GroupItem0]\nGroupName=new\n[ServerItem0]\nserver=127.0.0.2\n");
    // The rewritten file is not seen: the cached lists are returned.
    QCOMPARE(GetSvrGroups().first().GroupName, QStringLiteral("old"));
    LoadServers(); // the reader is kept too
    QCOMPARE(GetSvrList().first().ClntSett.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(GetSvrList().size(), 1);

    ReleaseIniLists();
    // After ReleaseIniLists the next reads load the new file.
    QCOMPARE(GetSvrGroups().first().GroupName, QStringLiteral("new"));
    QCOMPARE(GetSvrList().first().ClntSett.Server, QStringLiteral("127.0.0.2"));
}

void TestRdpCommon::findGroupAndIndexOfValue()
{
    // Two groups share a name; FindGroup goes by number.
    WriteIni("[MISC]\nMaxGroupID=3\n"
             "[GroupItem1]\nGroupName=Same\n[GroupItem3]\nGroupName=Same\n");

    QCOMPARE(FindGroup(1).GroupId, 1);
    QCOMPARE(FindGroup(3).GroupId, 3);
    QCOMPARE(FindGroup(3).GroupName, QStringLiteral("Same"));
    // -1 and 4 lie outside the numbers read, and 0 and 2 have no section; each gives -1 and "*".
    for (int missing : {-1, 0, 2, 4}) {
        const TSvrGroup g = FindGroup(missing);
        QCOMPARE(g.GroupId, -1);
        QCOMPARE(g.GroupName, QStringLiteral("*"));
    }

    const QList<int> values{5, 7, 5};
    // With 5 listed twice, IndexOfValue returns the first position; it returns -1 when the value
    // is absent or the list is empty.
    QCOMPARE(IndexOfValue(5, values), 0);
    QCOMPARE(IndexOfValue(7, values), 1);
    QCOMPARE(IndexOfValue(9, values), -1);
    QCOMPARE(IndexOfValue(9, {}), -1);
}

QTEST_GUILESS_MAIN(TestRdpCommon)
#include "tst_rdpcommon.moc"
