// Backup files, their check before a restore, import files in both forms, and the merge.

#include "TJsonNode.h"
#include "uBackup.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uUndoLog.h"

#include "../support/TChildRun.h"
#include "../support/TDocumentOutline.h"
#include "../support/TTextCutInPassword.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Folder A {FA} [a1 {S1}, a2 {S2}], loose server t {T}; ID card c1; some switches on.
std::unique_ptr<TJsonNode> currentDocument()
{
    // Each call parses a fresh tree, so a test can change one copy and compare it against another;
    // the braced keys are plain strings that serve only as entry identities.
    return ParseJson(R"({"ID Cards": {"key": "{IDROOT}", "type": 5, "title": "用户", "data": [
            {"key": "{C1}", "type": 1, "title": "c1"}]},
        "Connections": {"key": "{ROOT}", "type": 4, "title": "服务器", "data": [
            {"key": "{FA}", "type": 3, "title": "A", "data": [
                {"key": "{S1}", "type": 2, "title": "a1", "server": "127.0.0.1"},
                {"key": "{S2}", "type": 2, "title": "a2", "server": "127.0.0.2"}]},
            {"key": "{T}", "type": 2, "title": "t", "server": "127.0.0.3"}]},
        "PublicParam": {"diskdevices": true, "printers": false, "width": 1280, "encryption": false}})");
}

} // namespace

// Each private slot is a QtTest case, and a slot ending in _data supplies the rows for the case of
// the same name; every case builds its own documents and shares no state with the others.
class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupIsOneHexLineAndComesBack();
    void backupIsTheCipherOfTheFormattedText_data();
    void backupIsTheCipherOfTheFormattedText();
    void notABackup_data();
    void notABackup();
    void restoreTakesTheDatabaseFileInEitherForm_data();
    void restoreTakesTheDatabaseFileInEitherForm();
    void restoreIntoAReadOnlyFolderNamesTheCause_data();
    void restoreIntoAReadOnlyFolderNamesTheCause();
    void importFileInBothForms();
    void importFileThatIsNoDocument_data();
    void importFileThatIsNoDocument();
    void mergeAppendsNewFoldersAndMissingServers();
    void mergeTwiceAddsNothing();
    void mergeLeavesPresentEntriesUntouched_data();
    void mergeLeavesPresentEntriesUntouched();
    void mergeIsTakenBackWhole_data();
    void mergeIsTakenBackWhole();
    void mergeTakesSixSwitchesOnly();
};

// The backup is checked in two ways: its exact shape, then a round trip that compares formatted
// text rather than the trees themselves.
void TestBackup::backupIsOneHexLineAndComesBack()
{
    const auto document = currentDocument();
    const QByteArray content = BackupFileContent(*document);
    QVERIFY(content.endsWith("\r\n"));
    // The pattern is anchored at both ends and allows only upper-case hex digits before a single
    // CR LF, so lower-case digits, spaces or an inner line break would fail it.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+\r\n$")).match(QString::fromLatin1(content)).hasMatch());
    QString reason;
    const auto restored = DocumentOfBackup(content, &reason);
    QVERIFY2(restored, qPrintable(reason));
    QCOMPARE(FormatJson(*restored), FormatJson(*document));
    // Saved again by an editor that puts a byte-order mark in front.
    const auto marked = DocumentOfBackup("\xEF\xBB\xBF" + content, &reason);
    QVERIFY2(marked, qPrintable(reason));
    QCOMPARE(FormatJson(*marked), FormatJson(*document));
}

// The enciphered form is defined as the text cipher of the formatted document and CR LF; the
// backup takes shortcuts to it (no detour through QString, ASCII past iconv).
void TestBackup::backupIsTheCipherOfTheFormattedText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("servers");

    // An empty title skips the rename, so folder A keeps its title and no servers are added.
    QTest::newRow("as it is") << QString() << 0;
    // These code points lie beyond the Basic Multilingual Plane, so in UTF-16 the title holds
    // surrogate pairs as well as ordinary characters.
    QTest::newRow("text outside the code page") << QString::fromUcs4(U"a😀\U000E0001b\u0E01") << 0;
    QTest::newRow("Chinese, many servers") << QStringLiteral("机房 服务器") << 3000;
}

void TestBackup::backupIsTheCipherOfTheFormattedText()
{
    QFETCH(QString, title);
    QFETCH(int, servers);

    auto document = currentDocument();
    // The first child of the Connections data is folder A, {FA}.
    TJsonNode *folder = document->find(DocKey::Connections)->find(DocKey::Data)->child(0);
    if (!title.isEmpty())
        folder->setStringOf(DocKey::Title, title);
    for (int i = 0; i < servers; ++i) {
        TJsonNode *server = folder->find(DocKey::Data)->addObject();
        server->setStringOf(DocKey::Title, QStringLiteral("%1 %2").arg(title).arg(i));
        server->setStringOf(DocKey::Server, QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250));
    }
    // The expected bytes take the long way: formatted UTF-8 bytes, decoded to a QString,
    // enciphered as text, narrowed to Latin-1, with CR LF added; the backup must produce exactly
    // these bytes.
    const QByteArray expected = EncryptText(QString::fromUtf8(FormatJson(*document))).toLatin1() + "\r\n";
    QCOMPARE(BackupFileContent(*document), expected);
}

void TestBackup::notABackup_data()
{
    // The content is fed to the restore check, why is a phrase the reason must contain, and
    // neverShown is text from the file that must not appear in the reason; an empty neverShown
    // skips that check.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("neverShown");
    QTest::newRow("JSON, but no connection data")
        << QByteArray(R"({"servers": ["127.0.0.9"]})") << QStringLiteral("不是服务器连接数据")
        << QStringLiteral("127.0.0.9");
    QTest::newRow("a database file cut short")
        << FormatJson(*currentDocument()).chopped(40) << QStringLiteral("字节") << QStringLiteral("127.0.0.3");
    QTest::newRow("not hexadecimal") << QByteArray("hello\r\n") << QStringLiteral("十六进制")
                                     << QStringLiteral("hello");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("空") << QString();
    QTest::newRow("enciphered, but not a document")
        << EncryptText(QStringLiteral("[1, 2, 3]")).toLatin1() << QStringLiteral("不是服务器连接数据") << QString();
    QTest::newRow("enciphered object without servers")
        << EncryptText(QStringLiteral(R"({"Connections": 5})")).toLatin1() << QStringLiteral("不是服务器连接数据")
        << QString();
    // The parser's message would quote what it read last: here a stored password's encoding.
    const auto secret = currentDocument();
    // The helper cuts the document's text inside the stored entry of child 1, the loose server t;
    // ShownIfQuoted is what a message quoting the text near the cut would show.
    const TTextCutInPassword cut =
        TextCutInPassword(*secret, *secret->find(DocKey::Connections)->find(DocKey::Data)->child(1));
    QTest::newRow("backup cut inside a password")
        << EncryptText(cut.Text).toLatin1() << QStringLiteral("字节") << cut.ShownIfQuoted;
    // The real document is enciphered under a different key, so it deciphers to bytes that do not
    // parse, and the expected reason uses the same position word as the truncated rows.
    QTest::newRow("enciphered with another key")
        << EncryptText(QString::fromUtf8(FormatJson(*secret)), QStringLiteral("otherkey")).toLatin1()
        << QStringLiteral("字节") << QString();
}

void TestBackup::notABackup()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QFETCH(QString, neverShown);
    QString reason;
    // A rejected file gives no document, and the reason is written through the pointer.
    QVERIFY(!DocumentOfBackup(content, &reason));
    // Every row's reason must begin with the same fixed sentence and must also contain the phrase
    // given by the row.
    QVERIFY2(reason.startsWith(QStringLiteral("这不是本程序的服务器连接备份文件")), qPrintable(reason));
    QVERIFY2(reason.contains(why), qPrintable(reason));
    // In words, never the file's text nor what the parser read of it.
    if (!neverShown.isEmpty())
        QVERIFY2(!reason.contains(neverShown), qPrintable(reason));
    QVERIFY2(!reason.contains(QStringLiteral("last read")), qPrintable(reason));
    // A replacement character would show that undecodable bytes from the file reached the message.
    QVERIFY2(!reason.contains(QChar::ReplacementCharacter), qPrintable(reason));
}

// A restore keeps the file it replaces as the database keeps it, plain or enciphered; such a
// copy is taken like a backup, so that a restore can be undone by a restore.
void TestBackup::restoreTakesTheDatabaseFileInEitherForm_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray plain = FormatJson(*currentDocument());
    // The three bytes are the UTF-8 byte-order mark.
    QTest::newRow("plain, with its byte-order mark") << "\xEF\xBB\xBF" + plain;
    QTest::newRow("plain, saved again without the mark") << plain;
    // The UTF-16 little-endian form is built by hand: the mark FF FE, then each code unit low byte
    // first, so '{' (U+007B) becomes 7B 00 and 用 (U+7528) becomes 28 75.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QString::fromUtf8(plain))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QTest::newRow("plain, UTF-16 with its mark") << utf16;
    // The Content of EncipherDocument is the enciphered form in which the database keeps its file.
    QTest::newRow("enciphered") << EncipherDocument(*currentDocument()).Content;
}

void TestBackup::restoreTakesTheDatabaseFileInEitherForm()
{
    QFETCH(QByteArray, content);
    QString reason;
    const auto restored = DocumentOfBackup(content, &reason);
    QVERIFY2(restored, qPrintable(reason));
    // All four forms must come back as the same formatted text as a fresh document.
    QCOMPARE(FormatJson(*restored), FormatJson(*currentDocument()));
}

// A restore in a folder that takes no files says which step failed and the system's reason,
// never that a folder which exists could not be made.
void TestBackup::restoreIntoAReadOnlyFolderNamesTheCause_data()
{
    // Both nonzero modes leave the folder writable by its owner, so a failure can only come from
    // the read-only mount.
    QTest::addColumn<int>("backupFolder"); // its mode; 0: none yet
    QTest::newRow("no backup folder yet") << 0;
    QTest::newRow("a backup folder open to others") << 0755;
    QTest::newRow("a private backup folder") << 0700;
}

void TestBackup::restoreIntoAReadOnlyFolderNamesTheCause()
{
    QFETCH(int, backupFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The database file is written as plain UTF-8 with its byte-order mark.
    const QString database = dir.filePath(QStringLiteral("SvrDB.json"));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF" + FormatJson(*currentDocument()));
    file.close();
    const QString bak = dir.filePath(QStringLiteral("bak"));
    if (backupFolder) {
        QVERIFY(QDir().mkdir(bak));
        QCOMPARE(::chmod(QFile::encodeName(bak).constData(), mode_t(backupFolder)), 0);
    }
    // The variable is set before the child is run and removed once it returns, whatever the
    // child's result.
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    const QByteArray path = QFile::encodeName(dir.path());
    // The expected cause is the system's text for EROFS, the error of writing to a read-only file
    // system, taken in the local encoding.
    const QString cause = QString::fromLocal8Bit(std::strerror(EROFS));
    // The folder mounted read-only, in a mount namespace of the child's own.
    const int code = RunInChild([&] {
        // unshare gives the child its own mount namespace, and making / recursively private keeps
        // the mounts that follow from reaching the parent; the folder is then bind-mounted on
        // itself and remounted read-only. If any step fails, for instance without the needed
        // privilege, the child returns 77.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0
            || mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 77;
        QString message;
        try {
            // Reaching this return means the restore did not throw, which is reported as code 1.
            PutRestoredDatabase(*currentDocument(), database);
            return 1;
        } catch (const TDatabaseError &e) {
            message = QString::fromUtf8(e.what());
        }
        // When the folder already exists, the words ruled out by the comment above the data
        // function must not appear.
        const bool madeUp = backupFolder && message.contains(QStringLiteral("无法创建"));
        // A message that lacks the restore phrase or the system's cause, or that holds the
        // ruled-out words, is printed to stderr and reported as code 2.
        if (!message.contains(QStringLiteral("没有恢复")) || !message.contains(cause) || madeUp) {
            std::fprintf(stderr, "message: %s\n", qPrintable(message));
            return 2;
        }
        return 0;
    });
    qunsetenv("VORLA_APPDIR");
    // Only code 77 from the mount steps turns into a skip; any other nonzero code fails the
    // comparison below.
    if (code == 77)
        QSKIP("no mount namespace of our own here");
    QCOMPARE(code, 0);
}

void TestBackup::importFileInBothForms()
{
    const auto document = currentDocument();
    // The same content is offered as plain text with its mark and as a backup, and both must give
    // the original document.
    const auto plain = DocumentOfImportFile("\xEF\xBB\xBF" + FormatJson(*document));
    const auto enciphered = DocumentOfImportFile(BackupFileContent(*document));
    QVERIFY(plain && enciphered);
    QCOMPARE(FormatJson(*plain), FormatJson(*document));
    QCOMPARE(FormatJson(*enciphered), FormatJson(*document));
    QVERIFY(!DocumentOfImportFile("neither JSON nor cipher text"));
}

void TestBackup::importFileThatIsNoDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("neverShown");
    const auto secret = currentDocument();
    const TTextCutInPassword cut =
        TextCutInPassword(*secret, *secret->find(DocKey::Connections)->find(DocKey::Data)->child(1));
    const QString position = QStringLiteral("字节");
    QTest::newRow("neither JSON nor cipher text")
        << QByteArray("neither JSON nor cipher text") << position << QStringLiteral("neither");
    // The plain row passes the cut text as UTF-8 bytes and the next row enciphers the same text,
    // so both forms of the import must hide what lies near the cut.
    QTest::newRow("plain file cut inside a password") << cut.Text.toUtf8() << position << cut.ShownIfQuoted;
    QTest::newRow("enciphered file cut inside a password")
        << EncryptText(cut.Text).toLatin1() << position << cut.ShownIfQuoted;
    // What an import takes is none of it: nothing to import, which is said.
    const QString nothing = QStringLiteral("没有可导入的服务器连接数据");
    QTest::newRow("JSON without the parts an import takes")
        << QByteArray(R"({"servers": ["127.0.0.9"]})") << nothing << QStringLiteral("127.0.0.9");
    // A top-level array carries none of the parts either, so it also gets the nothing-to-import
    // reason.
    QTest::newRow("a JSON array") << QByteArray(R"(["127.0.0.9"])") << nothing << QStringLiteral("127.0.0.9");
    QTest::newRow("enciphered JSON without those parts")
        << EncryptText(QStringLiteral(R"({"servers": ["127.0.0.9"]})")).toLatin1() << nothing
        << QStringLiteral("127.0.0.9");
}

void TestBackup::importFileThatIsNoDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QFETCH(QString, neverShown);
    QString reason;
    // Unlike the restore check, no fixed opening sentence is required here, only the row's phrase.
    QVERIFY(!DocumentOfImportFile(content, &reason));
    QVERIFY2(reason.contains(why), qPrintable(reason));
    QVERIFY2(!reason.contains(neverShown), qPrintable(reason));
    QVERIFY2(!reason.contains(QStringLiteral("last read")), qPrintable(reason));
}

void TestBackup::mergeAppendsNewFoldersAndMissingServers()
{
    auto current = currentDocument();
    // The imported root key {OTHER}, the renamed folder title and the changed titles of a2 and c1
    // are all ignored; S3 is added to A, and {T} is added inside A even though a server with that
    // key sits at the top level, as {S1} is inside the new N3. New folders, the empty N2 included,
    // are appended in import order, and the unknown top-level member is dropped.
    const auto imported = ParseJson(R"({"Connections": {"key": "{OTHER}", "type": 4, "data": [
            {"key": "{FA}", "type": 3, "title": "renamed", "data": [
                {"key": "{S2}", "type": 2, "title": "a2 changed"}, {"key": "{S3}", "type": 2, "title": "a3"},
                {"key": "{T}", "type": 2, "title": "t again, inside A"}]},
            {"key": "{N1}", "type": 3, "title": "N1", "data": [{"key": "{X1}", "type": 2, "title": "x1"}]},
            {"key": "{N2}", "type": 3, "title": "N2", "data": []},
            {"key": "{N3}", "type": 3, "title": "N3", "data": [{"key": "{S1}", "type": 2, "title": "a1 elsewhere"}]}]},
        "ID Cards": {"data": [{"key": "{C1}", "type": 1, "title": "c1 changed"}, {"key": "{C2}", "type": 1, "title": "c2"}]},
        "Unknown": {"data": [1, 2]}})");
    TUndoLog changes;
    MergeImportedDocument(*current, *imported, changes);
    // The expected outline lists titles in order, with a folder's servers in brackets.
    QCOMPARE(DocumentOutline(*current->find(DocKey::Connections)),
             QStringLiteral("A[a1 a2 a3 t again, inside A] t N1[x1] N2[] N3[a1 elsewhere]"));
    QCOMPARE(DocumentOutline(*current->find(DocKey::IdCards)), QStringLiteral("c1 c2"));
    QCOMPARE(current->find(DocKey::Connections)->stringOf(DocKey::Key), QStringLiteral("{ROOT}"));
    QVERIFY(!current->find(QStringLiteral("Unknown")));
}

void TestBackup::mergeTwiceAddsNothing()
{
    auto current = currentDocument();
    auto other = currentDocument();
    // The new folder {N} is the one entry the first merge adds; the second merge finds it present.
    other->find(DocKey::Connections)->find(DocKey::Data)->insert(ParseJson(R"({"key": "{N}", "type": 3, "data": []})"));
    TUndoLog changes;
    // The merge is handed a copy each time, so other stays the same for both calls, and both calls
    // record into the same log.
    MergeImportedDocument(*current, *other->copy(), changes);
    const QByteArray once = FormatJson(*current);
    MergeImportedDocument(*current, *other->copy(), changes);
    QCOMPARE(FormatJson(*current), once);
}

// Entries already present are left as they are, byte for byte, whatever the imported copies
// hold in their data: a server without data, or with a null one, keeps it so.
void TestBackup::mergeLeavesPresentEntriesUntouched_data()
{
    // An empty value leaves the entries as copied, "-" removes their data member, and any other
    // value is parsed and stored as the new data.
    QTest::addColumn<QByteArray>("importedData"); // the data member of every imported entry
    QTest::newRow("the same as present") << QByteArray();
    QTest::newRow("missing") << QByteArray("-");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("not an array") << QByteArray("7");
}

void TestBackup::mergeLeavesPresentEntriesUntouched()
{
    QFETCH(QByteArray, importedData);
    // The current document holds data in each form: missing (t1, c1), null (a1, t2) and an empty
    // array (B, t3).
    auto current = ParseJson(R"({"ID Cards": {"key": "{IDROOT}", "type": 5, "title": "用户", "data": [
            {"key": "{C1}", "type": 1, "title": "c1"}]},
        "Connections": {"key": "{ROOT}", "type": 4, "title": "服务器", "data": [
            {"key": "{FA}", "type": 3, "title": "A", "data": [
                {"key": "{S1}", "type": 2, "title": "a1", "server": "127.0.0.1", "data": null}]},
            {"key": "{FB}", "type": 3, "title": "B", "data": []},
            {"key": "{T1}", "type": 2, "title": "t1", "server": "127.0.0.3"},
            {"key": "{T2}", "type": 2, "title": "t2", "server": "127.0.0.4", "data": null},
            {"key": "{T3}", "type": 2, "title": "t3", "server": "127.0.0.5", "data": []}]},
        "PublicParam": {"diskdevices": true}})");
    const QByteArray before = FormatJson(*current);

    auto imported = current->copy();
    // With PublicParam removed, the byte comparison also requires that an import without it leaves
    // the current one as it is.
    imported->removeChild(imported->find(DocKey::PublicParam));
    // Only the entries directly in each root's data are rewritten; a1, inside folder A, keeps its
    // own null data.
    for (const TJsonNode *root : {imported->find(DocKey::Connections), imported->find(DocKey::IdCards)}) {
        for (const auto &entry : *root->find(DocKey::Data)) {
            if (importedData.isEmpty())
                continue;
            if (TJsonNode *data = entry->find(DocKey::Data))
                entry->removeChild(data);
            if (importedData != "-")
                entry->insert(ParseJson(importedData))->setName(DocKey::Data);
        }
    }
    TUndoLog changes;
    MergeImportedDocument(*current, *imported, changes);
    QCOMPARE(FormatJson(*current), before);
}

// A merge that cannot be saved is taken back: the document is as before, byte for byte.
void TestBackup::mergeIsTakenBackWhole_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::newRow("usual document") << FormatJson(*currentDocument());
    // This document has no PublicParam, the ID Cards data is null, folder A has no data and t's
    // data is null.
    QTest::newRow("without PublicParam, data missing or null")
        << QByteArray(R"({"ID Cards": {"key": "{IDROOT}", "type": 5, "title": "用户", "data": null},
            "Connections": {"key": "{ROOT}", "type": 4, "title": "服务器", "data": [
                {"key": "{FA}", "type": 3, "title": "A"},
                {"key": "{T}", "type": 2, "title": "t", "data": null}]}})");
    // Values where items belong (a hand-edited file, or an earlier import of one): the file's
    // entry without a key finds one of them, and nothing may be added to it.
    QTest::newRow("entries and roots that are no items")
        << QByteArray(R"({"ID Cards": 5, "Connections": {"key": "{ROOT}", "type": 4, "title": "服务器", "data": [
                17, "text", {"key": "{FA}", "type": 3, "title": "A", "data": []}]}})");
}

void TestBackup::mergeIsTakenBackWhole()
{
    QFETCH(QByteArray, current);
    auto document = ParseJson(current);
    const QByteArray before = FormatJson(*document);
    // The import would add S9 to A, give the server t a child, add the folder N1 and a folder
    // without a key, add the card C2 and change switches, so every kind of change is recorded.
    const auto imported = ParseJson(R"({"Connections": {"data": [
            {"key": "{FA}", "type": 3, "title": "A", "data": [{"key": "{S9}", "type": 2, "title": "a9"}]},
            {"key": "{T}", "type": 2, "title": "t", "data": [{"key": "{U}", "type": 2, "title": "under t"}]},
            {"key": "{N1}", "type": 3, "title": "N1", "data": [{"key": "{X1}", "type": 2, "title": "x1"}]},
            {"type": 3, "title": "without a key", "data": [{"key": "{X2}", "type": 2, "title": "x2"}]}]},
        "ID Cards": {"data": [{"key": "{C2}", "type": 1, "title": "c2"}]},
        "PublicParam": {"printers": true, "diskdevices": false, "smardcards": true}})");
    TUndoLog changes;
    MergeImportedDocument(*document, *imported, changes);
    // Without this check the undo could succeed simply because the merge changed nothing.
    QVERIFY(FormatJson(*document) != before);
    changes.Undo();
    QCOMPARE(FormatJson(*document), before);
    // The undo also empties the log, so it cannot be applied a second time.
    QVERIFY(changes.isEmpty());
}

void TestBackup::mergeTakesSixSwitchesOnly()
{
    auto current = currentDocument();
    // Width and encryption are in the import but are not among the switches taken, so the current
    // 1280 and false stay.
    const auto imported = ParseJson(
        R"({"PublicParam": {"printers": true, "diskdevices": false, "width": 640, "encryption": true, "useadmin": true}})");
    TUndoLog changes;
    MergeImportedDocument(*current, *imported, changes);
    const TJsonNode *p = current->find(DocKey::PublicParam);
    // printers, diskdevices and useadmin take the imported values; smartcards, serverconsole and
    // serialports are absent from the file and are set to false, which makes six switches.
    QCOMPARE(p->boolOf(DocKey::Printers), true);
    QCOMPARE(p->boolOf(DocKey::DiskDevices), false);
    QCOMPARE(p->boolOf(DocKey::UseAdmin), true);
    // Absent in the file: switched off.
    QVERIFY(p->find(DocKey::SmartCards) && !p->boolOf(DocKey::SmartCards, true));
    QVERIFY(p->find(DocKey::ServerConsole) && !p->boolOf(DocKey::ServerConsole, true));
    QVERIFY(p->find(DocKey::SerialPorts) && !p->boolOf(DocKey::SerialPorts, true));
    QCOMPARE(p->intOf(DocKey::Width), 1280);
    QCOMPARE(p->boolOf(DocKey::Encryption), false);
}

// The test class is declared in this source file with Q_OBJECT, so the generated moc file has to
// be included after it.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
