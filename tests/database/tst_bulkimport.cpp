// The bulk import's line format and the all-or-nothing run.

#include "TJsonNode.h"
#include "uBulkImport.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include <QTest>

class TestBulkImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void lines_data();
    void lines();
    void serverOfALine_data();
    void serverOfALine();
    void runIsAllOrNothing();
    void runsAppendAfterEarlierOnes();
};

void TestBulkImport::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("commas") << "web,127.0.0.1,admin,pw,3389,note"
                            << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    QTest::newRow("single blanks as separators")
        << "web 127.0.0.1 admin pw 3389 note" << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    QTest::newRow("blanks around commas, tabs, leading blanks")
        << " \t web , 127.0.0.1,\tadmin ,pw,3389, note" << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    QTest::newRow("empty fourth field") << "web,127.0.0.1,admin,,3389,note"
                                        << QStringList{"web", "127.0.0.1", "admin", "", "3389", "note"};
    QTest::newRow("two commas with blanks between") << "a, ,b" << QStringList{"a", "", "b"};
    QTest::newRow("comma ending the line") << "a,b," << QStringList{"a", "b", ""};
    QTest::newRow("comma and blanks ending the line") << "a,b, " << QStringList{"a", "b"};
    QTest::newRow("comma alone") << "," << QStringList{"", ""};
    QTest::newRow("quoted with commas and blanks")
        << R"("机房, 一号 楼",127.0.0.1)" << QStringList{"机房, 一号 楼", "127.0.0.1"};
    QTest::newRow("doubled quote") << R"("say ""hi""",x)" << QStringList{R"(say "hi")", "x"};
    QTest::newRow("unclosed quote runs to the end") << R"(a,"b, c d)" << QStringList{"a", "b, c d"};
    QTest::newRow("text right after a closing quote") << R"("ab"cd,e)" << QStringList{"ab", "cd", "e"};
    QTest::newRow("quote inside a plain field") << R"(a"b,c)" << QStringList{R"(a"b)", "c"};
    QTest::newRow("full-width comma and space are characters")
        << "服务器一，127.0.0.2,root,pw,3389，备注"
        << QStringList{"服务器一，127.0.0.2", "root", "pw", "3389，备注"};
    QTest::newRow("full-width space") << QStringLiteral("a\u3000b,c") << QStringList{QStringLiteral("a\u3000b"), "c"};
    QTest::newRow("control characters are blanks") << QStringLiteral("a\u0001b\u001fc") << QStringList{"a", "b", "c"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << " \t " << QStringList{};
}

void TestBulkImport::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitImportLine(line), fields);
}

void TestBulkImport::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("CR LF and a final break") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("an empty line inside") << "a\n\nb" << QStringList{"a", "", "b"};
    QTest::newRow("two final breaks") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("nothing") << "" << QStringList{};
}

void TestBulkImport::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ImportLinesOf(text), lines);
}

void TestBulkImport::serverOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("port");
    QTest::newRow("port") << "web,127.0.0.1,admin,pw,3390,note" << 3390;
    QTest::newRow("port not a number") << "web,127.0.0.1,admin,pw,rdp,note" << 3389;
    QTest::newRow("empty port, a seventh field") << "web,127.0.0.1,admin,pw,,note,extra" << 3389;
}

void TestBulkImport::serverOfALine()
{
    QFETCH(QString, line);
    QFETCH(int, port);
    const auto server = ImportedServer(SplitImportLine(line));
    QVERIFY(server);
    QStringList members;
    for (const auto &m : *server)
        members << m->name();
    QCOMPARE(members, (QStringList{"key", "type", "title", "server", "port", "user", "password", "domain", "width",
                                   "height", "fullscreen", "colordeepth", "description", "data", "connected",
                                   "diskdevices", "printers", "smardcards", "serialports"}));
    QCOMPARE(server->stringOf("key").size(), 38);
    QCOMPARE(server->intOf("type"), 2);
    QCOMPARE(server->stringOf("title"), QStringLiteral("web"));
    QCOMPARE(server->stringOf("server"), QStringLiteral("127.0.0.1"));
    QCOMPARE(server->intOf("port"), port);
    QCOMPARE(server->stringOf("user"), QStringLiteral("admin"));
    QCOMPARE(DecodePassword(server->stringOf("password")), QStringLiteral("pw"));
    QVERIFY(server->stringOf("password") != QStringLiteral("pw"));
    QCOMPARE(server->stringOf("description"), QStringLiteral("note"));
    QVERIFY(server->find("data")->isNull());
    QCOMPARE(server->intOf("width"), 1024);
    QCOMPARE(server->intOf("colordeepth"), 24);

    // Five fields are not a server, however they were separated.
    QVERIFY(!ImportedServer(SplitImportLine(QStringLiteral("服务器一，127.0.0.2,root,pw,3389，备注"))));
    QVERIFY(!ImportedServer({}));
}

void TestBulkImport::runIsAllOrNothing()
{
    auto folder =
        ParseJson(R"({"key": "{F}", "type": 3, "title": "New Import", "data": [{"type": 2, "title": "old"}]})");
    const QByteArray before = FormatJson(*folder);
    const QStringList lines{"a,127.0.0.1,u,p,3389,r", "b,127.0.0.2,u,p,3389,r", "", "d,127.0.0.4,u,p,3389,r"};
    const TBulkImportResult result = BulkImport(lines, *folder);
    QCOMPARE(result.BadRow, 2);
    QCOMPARE(result.Added, 0);
    QCOMPARE(FormatJson(*folder), before);

    const TBulkImportResult good = BulkImport(lines.mid(0, 2), *folder);
    QCOMPARE(good.BadRow, -1);
    QCOMPARE(good.Added, 2);
    QCOMPARE(folder->find("data")->count(), 3);
    QCOMPARE(folder->find("data")->child(2)->stringOf("title"), QStringLiteral("b"));
}

void TestBulkImport::runsAppendAfterEarlierOnes()
{
    auto folder = ParseJson(R"({"key": "{F}", "type": 3, "title": "New Import", "data": []})");
    const QStringList lines{"a,127.0.0.1,u,p,3389,r"};
    QCOMPARE(BulkImport(lines, *folder).Added, 1);
    QCOMPARE(BulkImport(lines, *folder).Added, 1);
    const TJsonNode *data = folder->find("data");
    QCOMPARE(data->count(), 2);
    // The same line twice: two servers with keys of their own.
    QVERIFY(data->child(0)->stringOf("key") != data->child(1)->stringOf("key"));
    // A folder without a data array gets one.
    auto bare = ParseJson(R"({"key": "{G}", "type": 3, "title": "G", "data": null})");
    QCOMPARE(BulkImport(lines, *bare).Added, 1);
    QVERIFY(bare->find("data")->isArray());
}

QTEST_GUILESS_MAIN(TestBulkImport)
#include "tst_bulkimport.moc"
