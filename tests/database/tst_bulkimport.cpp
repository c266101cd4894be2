// The bulk import's line format and the all-or-nothing run.

#include "TJsonNode.h"
#include "uBulkImport.h"
#include "uCodePage.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uUndoLog.h"
#include "uWorkProgress.h"

#include <QTest>

// Each slot checks one piece of the import: splitting a line, splitting text into lines, turning
// fields into a server node, the message for a refused line, the all-or-nothing run with its undo
// log, reading a file's bytes, and cancelling the worker. Each *_data slot feeds rows to the slot
// of the same name, which reads them with QFETCH.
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
    void problemOfALine_data();
    void problemOfALine();
    void runIsAllOrNothing();
    void runIsTakenBackWhole_data();
    void runIsTakenBackWhole();
    void runsAppendAfterEarlierOnes();
    void fileText_data();
    void fileText();
    void linesStopWhenCancelled();
};

// The rows pin down the splitting rules. A comma ends a field, and a run of blanks (spaces, tabs,
// control characters) also separates fields. Blanks around a comma belong to neither side. Quotes
// group text that holds commas and blanks, and a doubled quote inside them stands for one quote. A
// full-width comma or space is an ordinary character.
void TestBulkImport::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("commas") << "web,127.0.0.1,admin,pw,3389,note"
                            << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    QTest::newRow("single blanks as separators")
        << "web 127.0.0.1 admin pw 3389 note" << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    QTest::newRow("blanks around commas, tabs, leading blanks")
        << " \t web , 127.0.0.1,\tadmin ,pw,3389, note"
        << QStringList{"web", "127.0.0.1", "admin", "pw", "3389", "note"};
    // Two commas in a row still give an empty field, so an empty fourth field keeps the later
    // fields in their places.
    QTest::newRow("empty fourth field") << "web,127.0.0.1,admin,,3389,note"
                                        << QStringList{"web", "127.0.0.1", "admin", "", "3389", "note"};
    QTest::newRow("two commas with blanks between") << "a, ,b" << QStringList{"a", "", "b"};
    // A bare final comma gives a trailing empty field, but blanks after it are dropped together
    // with that field: "a,b, " ends with "b".
    QTest::newRow("comma ending the line") << "a,b," << QStringList{"a", "b", ""};
    QTest::newRow("comma and blanks ending the line") << "a,b, " << QStringList{"a", "b"};
    QTest::newRow("comma alone") << "," << QStringList{"", ""};
    QTest::newRow("quoted with commas and blanks")
        << R"("机房, 一号 楼",127.0.0.1)" << QStringList{"机房, 一号 楼", "127.0.0.1"};
    QTest::newRow("doubled quote") << R"("say ""hi""",x)" << QStringList{R"(say "hi")", "x"};
    // An unclosed quote takes the rest of the line as one field, commas and blanks included.
    QTest::newRow("unclosed quote runs to the end") << R"(a,"b, c d)" << QStringList{"a", "b, c d"};
    // A closing quote ends the field even without a comma, so "ab"cd gives two fields. A quote
    // that is not at a field's start is kept as a plain character.
    QTest::newRow("text right after a closing quote") << R"("ab"cd,e)" << QStringList{"ab", "cd", "e"};
    QTest::newRow("quote inside a plain field") << R"(a"b,c)" << QStringList{R"(a"b)", "c"};
    // The full-width commas do not split, so this line has only four fields; serverOfALine shows
    // that such a line is refused as a server.
    QTest::newRow("full-width comma and space are characters")
        << "服务器一，127.0.0.2,root,pw,3389，备注" << QStringList{"服务器一，127.0.0.2", "root", "pw", "3389，备注"};
    QTest::newRow("full-width space") << QStringLiteral("a\u3000b,c") << QStringList{QStringLiteral("a\u3000b"), "c"};
    QTest::newRow("control characters are blanks") << QStringLiteral("a\u0001b\u001fc") << QStringList{"a", "b", "c"};
    // A line of nothing but blanks gives no fields at all, not one empty field.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << " \t " << QStringList{};
}

void TestBulkImport::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    // The whole list is compared, so an extra or missing empty field fails the row.
    QCOMPARE(SplitImportLine(line), fields);
}

// CR LF counts as one break, and a single final break adds no line, but a second one does: "a\n\n"
// gives "a" and one empty line.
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

// A port that is empty or not a number falls back to 3389. A seventh field does not stop the line
// from becoming a server.
void TestBulkImport::serverOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("port");
    QTest::newRow("port") << "web,127.0.0.1,admin,pw,3390,note" << 3390;
    QTest::newRow("port not a number") << "web,127.0.0.1,admin,pw,rdp,note" << 3389;
    QTest::newRow("empty port, a seventh field") << "web,127.0.0.1,admin,pw,,note,extra" << 3389;
}

// Beyond the six fields, the node carries every member in a fixed order, with defaults, a new
// 38-character key, type 2 and a null data member.
void TestBulkImport::serverOfALine()
{
    QFETCH(QString, line);
    QFETCH(int, port);
    const auto server = ImportedServer(SplitImportLine(line));
    QVERIFY(server);
    QStringList members;
    // The names are collected in order, so adding, dropping or moving a member changes the
    // comparison.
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
    // The password is stored encoded: it decodes back to "pw" but is not the text "pw" itself.
    QCOMPARE(DecodePassword(server->stringOf("password")), QStringLiteral("pw"));
    QVERIFY(server->stringOf("password") != QStringLiteral("pw"));
    QCOMPARE(server->stringOf("description"), QStringLiteral("note"));
    QVERIFY(server->find("data")->isNull());
    // width 1024 and colordeepth 24 are defaults that no field of the line sets.
    QCOMPARE(server->intOf("width"), 1024);
    QCOMPARE(server->intOf("colordeepth"), 24);

    // Five fields are not a server, however they were separated.
    QVERIFY(!ImportedServer(SplitImportLine(QStringLiteral("服务器一，127.0.0.2,root,pw,3389，备注"))));
    // An empty field list gives no server either.
    QVERIFY(!ImportedServer({}));
}

// What the user is told of a refused line: counted from 1, and why.
void TestBulkImport::problemOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("problem");
    // row counts from 0 and the message counts from 1, so row 1 is reported as 第 2 行. Only the
    // line with full-width commas gets the longer message that quotes "，".
    QTest::newRow("the dialog's sample line, full-width commas")
        << QStringLiteral("数据库服务器，127.0.0.2,administrator,Passw0rd,3389，备注") << 1
        << QStringLiteral("第 2 行只有 4 个字段：字段用英文逗号或空格分隔，全角逗号“，”不算分隔符");
    QTest::newRow("five fields") << QStringLiteral("web,127.0.0.1,admin,pw,3389") << 0
                                 << QStringLiteral("第 1 行只有 5 个字段：字段用英文逗号或空格分隔");
    // A null string and a line of blanks both count as an empty line.
    QTest::newRow("empty line") << QString() << 2 << QStringLiteral("第 3 行是空行：每行一台服务器，共 6 个字段");
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << 9
                                 << QStringLiteral("第 10 行是空行：每行一台服务器，共 6 个字段");
    // A good line gives an empty message.
    QTest::newRow("a good line") << QStringLiteral("web,127.0.0.1,admin,pw,3389,remark") << 0 << QString();
    // six ends with the comma before the sixth field. Padding it with 'r' up to
    // kMaxImportLineChars characters gives a line of exactly the limit, which is accepted. One
    // character more is refused, and the message carries both the length and the limit.
    const QString six = QStringLiteral("web,127.0.0.1,admin,pw,3389,");
    QTest::newRow("a good line at the longest")
        << six + QString(kMaxImportLineChars - six.size(), QLatin1Char('r')) << 0 << QString();
    QTest::newRow("a line longer than that")
        << six + QString(kMaxImportLineChars - six.size() + 1, QLatin1Char('r')) << 4
        << QStringLiteral("第 5 行有 %1 个字符，一行最多 %2 个：这不像是一行服务器信息")
               .arg(kMaxImportLineChars + 1)
               .arg(kMaxImportLineChars);
}

void TestBulkImport::problemOfALine()
{
    QFETCH(QString, line);
    QFETCH(int, row);
    QFETCH(QString, problem);
    QCOMPARE(ImportLineProblem(line, row), problem);
}

// The third line is empty, so the run stops at row 2 (counted from 0) with that line's message and
// adds nothing. The two good lines before it are not kept either: the folder's formatted bytes
// stay the same and the undo log stays empty.
void TestBulkImport::runIsAllOrNothing()
{
    auto folder =
        ParseJson(R"({"key": "{F}", "type": 3, "title": "New Import", "data": [{"type": 2, "title": "old"}]})");
    const QByteArray before = FormatJson(*folder);
    const QStringList lines{"a,127.0.0.1,u,p,3389,r", "b,127.0.0.2,u,p,3389,r", "", "d,127.0.0.4,u,p,3389,r"};
    TUndoLog changes;
    const TBulkImportResult result = BulkImport(lines, *folder, changes);
    QCOMPARE(result.BadRow, 2);
    QCOMPARE(result.Problem, ImportLineProblem(QString(), 2));
    QCOMPARE(result.Added, 0);
    QCOMPARE(FormatJson(*folder), before);
    QVERIFY(changes.isEmpty());

    // The same log then takes only the first two lines. They are appended after the existing "old"
    // child, so data has 3 children and "b" is at index 2.
    const TBulkImportResult good = BulkImport(lines.mid(0, 2), *folder, changes);
    QCOMPARE(good.BadRow, -1);
    QCOMPARE(good.Added, 2);
    QCOMPARE(folder->find("data")->count(), 3);
    QCOMPARE(folder->find("data")->child(2)->stringOf("title"), QStringLiteral("b"));
}

// A run that cannot be saved is taken back: the folder is as before, byte for byte.
void TestBulkImport::runIsTakenBackWhole_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("with servers") << QByteArray(
        R"({"key": "{F}", "type": 3, "title": "New Import", "data": [{"type": 2, "title": "old"}]})");
    // With data null or missing, the run must create an array for the servers. Undo must then
    // bring back the null or the missing member, not leave an empty array.
    QTest::newRow("data null") << QByteArray(R"({"key": "{F}", "type": 3, "title": "New Import", "data": null})");
    QTest::newRow("no data") << QByteArray(R"({"key": "{F}", "type": 3, "title": "New Import"})");
}

void TestBulkImport::runIsTakenBackWhole()
{
    QFETCH(QByteArray, folder);
    auto item = ParseJson(folder);
    const QByteArray before = FormatJson(*item);
    TUndoLog changes;
    QCOMPARE(BulkImport({"a,127.0.0.1,u,p,3389,r", "b,127.0.0.2,u,p,3389,r"}, *item, changes).Added, 2);
    // Undo on the log that the run filled takes the run back, and the formatted folder must match
    // the bytes taken before the run.
    changes.Undo();
    QCOMPARE(FormatJson(*item), before);
}

void TestBulkImport::runsAppendAfterEarlierOnes()
{
    // Two runs of the same line into one folder leave two children in data: a later run appends
    // and does not replace.
    auto folder = ParseJson(R"({"key": "{F}", "type": 3, "title": "New Import", "data": []})");
    const QStringList lines{"a,127.0.0.1,u,p,3389,r"};
    TUndoLog changes;
    QCOMPARE(BulkImport(lines, *folder, changes).Added, 1);
    QCOMPARE(BulkImport(lines, *folder, changes).Added, 1);
    const TJsonNode *data = folder->find("data");
    QCOMPARE(data->count(), 2);
    // The same line twice: two servers with keys of their own.
    QVERIFY(data->child(0)->stringOf("key") != data->child(1)->stringOf("key"));
    // A folder without a data array gets one.
    auto bare = ParseJson(R"({"key": "{G}", "type": 3, "title": "G", "data": null})");
    QCOMPARE(BulkImport(lines, *bare, changes).Added, 1);
    QVERIFY(bare->find("data")->isArray());
}

namespace {

// Writes each UTF-16 code unit as two bytes, high byte first when bigEndian, with no byte-order
// mark. U+4E00 gives 4E 00 in big-endian order and 00 4E in little-endian order.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// How a bulk-import file's bytes are read; what the user is told of it.
void TestBulkImport::fileText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");  // expected text when it is read
    QTest::addColumn<QString>("note");  // part of the note; empty: none
    QTest::addColumn<QString>("error"); // part of the refusal; empty: read
    const QString lines = QStringLiteral("一号,127.0.0.1,u,p,3389,r\r\n二号,127.0.0.2,u,p,3389,r\r\n");
    // Empty bytes read as empty text, with neither a note nor a refusal.
    QTest::newRow("empty") << QByteArray() << QString() << QString() << QString();
    QTest::newRow("UTF-8") << lines.toUtf8() << lines << QString() << QString();
    // "一" (U+4E00) has a zero low byte: some zero bytes stand at the other places.
    QTest::newRow("UTF-16 without a mark, zero low bytes too")
        << utf16(lines, false) << lines << QString() << QString();
    QTest::newRow("UTF-16 big-endian without a mark") << utf16(lines, true) << lines << QString() << QString();
    // With the last byte dropped the length is odd, and the bytes are refused rather than read in
    // some other way.
    QTest::newRow("UTF-16 without a mark, a byte missing")
        << utf16(lines, false).chopped(1) << QString() << QString() << QStringLiteral("编码无法识别");
    // Bytes in the current ANSI code page are read too, and the note names that code page, CP936
    // here.
    QTest::newRow("ANSI code page") << QByteArray(ToAnsi(lines)) << lines << QStringLiteral("ANSI 代码页 CP936")
                                    << QString();
    // The prefix is 21 characters ("a," 2, the address and its comma 10, "u," and "p," 4, "3389,"
    // 5). So longest has exactly kMaxImportLineChars characters, and the CR LF after it does not
    // count toward the limit.
    const QString longest =
        QStringLiteral("a,127.0.0.1,u,p,3389,") + QString(kMaxImportLineChars - 21, QLatin1Char('r'));
    QTest::newRow("a line at the longest, CR LF") << longest.toUtf8() + "\r\n"
                                                  << longest + "\r\n"
                                                  << QString() << QString();
    QTest::newRow("a line longer than that")
        << QByteArray("a,127.0.0.1,u,p,3389,r\n" + longest.toUtf8() + "r\n") << QString() << QString()
        << QStringLiteral("第 2 行有 %1 个字符").arg(kMaxImportLineChars + 1);
}

void TestBulkImport::fileText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, note);
    QFETCH(QString, error);
    TImportFileText file;
    QString refusal;
    // ImportFileText reports a refusal by throwing std::runtime_error, and its text is read as
    // UTF-8. A row with an error only checks that this text contains it.
    try {
        file = ImportFileText(bytes);
    } catch (const std::runtime_error &e) {
        refusal = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        QVERIFY2(refusal.contains(error), qPrintable(refusal));
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(file.Text, text);
    // An empty note column means the read must add no note at all.
    if (note.isEmpty())
        QVERIFY2(file.Note.isEmpty(), qPrintable(file.Note));
    else
        QVERIFY2(file.Note.contains(note), qPrintable(file.Note));
}

// The lines are checked on a worker: the user may stop it, and it says how far it has come.
void TestBulkImport::linesStopWhenCancelled()
{
    // 5000 copies of one good line must give 5000 servers and 5000 steps on the progress object.
    const QStringList lines(5000, QStringLiteral("a,127.0.0.1,u,p,3389,r"));
    TWorkProgress progress;
    QCOMPARE(ServersOfLines(lines, &progress).Servers.size(), size_t(5000));
    QCOMPARE(progress.State().Steps, 5000);
    QVERIFY(progress.State().Cancellable);
    // After Cancel on the progress, a new run given that same object throws TWorkCancelled instead
    // of returning.
    progress.Cancel();
    QVERIFY_THROWS_EXCEPTION(TWorkCancelled, ServersOfLines(lines, &progress));
}

QTEST_GUILESS_MAIN(TestBulkImport)
#include "tst_bulkimport.moc"
