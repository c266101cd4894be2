/*
 * Runs TConnectionDatabase against a fresh temporary folder per slot, whose path goes in
 * VORLA_APPDIR. Loading writes a default SvrDB.json when there is none, repairs and saves a broken
 * one, converts an old SvrList.json or SvrList.ini once, and sets an unreadable file aside under a
 * dated name. Saves go through a temporary file that is renamed over the old one, are owner-only,
 * can be enciphered, and on failure leave the old file as it was. The load helper installs a
 * buildTree hook that checks the document it is given. Checks that need a seccomp filter, a memory
 * limit or a private mount run in a child process.
 */
#include "uCodePage.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include "../support/TChildRun.h"
#include "../support/TDocumentOutline.h"
#include "../support/TFileSizeLimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

// Turns the LF breaks of a raw string into the CR LF that saved files use.
QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }

// The exact bytes a first start writes: the UTF-8 byte-order mark, two-space indent and CR LF, the
// two roots with their fixed keys, then the start-up parameters. mid(3) drops the three mark bytes
// so the rest can be compared with FormatJson.
const QByteArray kFreshFile = "\xEF\xBB\xBF" + crlf(R"({
  "ID Cards": {
    "key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}",
    "type": 5,
    "title": "用户",
    "data": []
  },
  "Connections": {
    "key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}",
    "type": 4,
    "title": "服务器",
    "data": []
  },
  "PublicParam": {
    "diskdevices": false,
    "printers": false,
    "smardcards": false,
    "serialports": false,
    "serverconsol": false,
    "useadmin": false,
    "encryption": false,
    "audioredirectionmode": 0,
    "performanceflags": 0
  }
})");

// A complete database with both parameters present, so loading it writes nothing.
const QByteArray kSettledFile = R"({"Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}",
  "type": 4, "title": "服务器", "data": [{"key": "{00000000-0000-0000-0000-000000000001}", "type": 2,
  "title": "", "server": "127.0.0.2", "data": null, "email": null, "connected": true}]},
  "ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": []},
  "PublicParam": {"audioredirectionmode": 0, "performanceflags": 0}})";

// Kills the calling process (with SIGSYS) the moment it asks to rename a file: where a save has
// linked its finished temporary file under a name of its own and is about to move it over the old
// file. For a forked child only.
bool KillAtRename()
{
    // Classic BPF on the syscall number. Each rename call jumps to the last statement, the kill:
    // rename jumps 3, renameat 2 and renameat2 1 from their positions. Any other number falls
    // through to the allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    // The program length is the filter's statement count, six.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The no-new-privileges flag must be set before an unprivileged process may install a filter.
    // If either call fails, the result is false and errno is left for the caller to report.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Lists the names of a node's children in order, which is how the slots check the order of roots
// and members.
QStringList topLevelNames(const TJsonNode &doc)
{
    QStringList names;
    for (const auto &c : doc)
        names << c->name();
    return names;
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void freshFolderWritesDefaultDocument();
    void loadKeepsSettledFileAndFixesOrderInMemory();
    void missingPublicParamGetsStartUpBlock();
    void brokenRootsAreRepairedAndSaved_data();
    void brokenRootsAreRepairedAndSaved();
    void unforcedSaveDuringLoadWritesNothing();
    void failedSaveKeepsOldFile();
    void saveKilledBeforeItsRenameLeavesNothingAfterTheNextStart();
    void encryptedSaveIsReadBackAndSwitchesOff();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void oldJsonListIsConverted();
    void oldJsonListInCurrentFormIsTakenAsIs();
    void oldJsonListEncodings_data();
    void oldJsonListEncodings();
    void brokenOldJsonListWritesNothing();
    void iniListIsConverted();
    void iniServersOfUnknownGroupAreKept();
    void oldListsKeepEveryServer_data();
    void oldListsKeepEveryServer();
    void failedIniImportWritesNothing_data();
    void failedIniImportWritesNothing();
    void unicodeDatabaseFileIsRead_data();
    void unicodeDatabaseFileIsRead();
    void outOfMemoryKeepsTheFile();
    void fullDiskIsNamed();
    void failingSavesOfTheLoadAreToldOnce();
    void savedFilesAreOwnerOnly();
    void encipheredSaveTellsWhatItCannotKeep();
    void documentTooDeepToReadBackIsNotWritten();

private:
    QString file(const QString &name) const { return FDir->filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    int mode(const QString &name) const;
    QStringList load(TConnectionDatabase &db, bool *flagDuringBuild = nullptr) const;

    // Created anew in init for each slot and dropped in cleanup.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestDatabase::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Points VORLA_APPDIR at the new folder, where the slots then look for the database's files.
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
}

void TestDatabase::cleanup()
{
    if (QTest::currentTestFailed()) {
        // A failed slot keeps its folder and logs the path, so the files it left can be looked at.
        FDir->setAutoRemove(false);
        qWarning("kept %s", qPrintable(FDir->path()));
    }
    FDir.reset();
    qunsetenv("VORLA_APPDIR");
}

void TestDatabase::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray TestDatabase::read(const QString &name) const
{
    QFile f(file(name));
    // A file that cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int TestDatabase::mode(const QString &name) const
{
    struct stat st
    {};
    // Keeps the permission bits along with the set-id and sticky bits, so 0600 compares directly;
    // gives -1 when stat fails.
    return ::stat(QFile::encodeName(file(name)).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList TestDatabase::load(TConnectionDatabase &db, bool *flagDuringBuild) const
{
    // The hook checks that it is handed the database's own document and, when asked, records
    // isLoading as it was while the tree was built.
    db.buildTree = [&db, flagDuringBuild](TJsonNode &doc) {
        QCOMPARE(&doc, &db.document());
        if (flagDuringBuild)
            *flagDuringBuild = db.isLoading();
    };
    const QStringList errors = db.LoadDatabase();
    // QVERIFY returns from the function it is in, so it sits in a lambda that returns void. After
    // LoadDatabase returns, loading must be over.
    [&] { QVERIFY(!db.isLoading()); }();
    return errors;
}

void TestDatabase::freshFolderWritesDefaultDocument()
{
    TConnectionDatabase db;
    bool flagDuringBuild = false;
    // With no file at all, load reports nothing, builds the tree while loading is set, and writes
    // exactly kFreshFile and no other file.
    QCOMPARE(load(db, &flagDuringBuild), QStringList());
    QVERIFY(flagDuringBuild);
    QCOMPARE(read("SvrDB.json"), kFreshFile);
    QCOMPARE(FormatJson(db.document()), kFreshFile.mid(3));
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{"SvrDB.json"});
}

void TestDatabase::loadKeepsSettledFileAndFixesOrderInMemory()
{
    write("SvrDB.json", kSettledFile);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    QCOMPARE(read("SvrDB.json"), kSettledFile); // reordering alone saves nothing
    // In memory the roots are reordered to ID Cards, Connections, PublicParam, even though the
    // file had Connections first.
    QCOMPARE(topLevelNames(db.document()), (QStringList{"ID Cards", "Connections", "PublicParam"}));

    // Null members read like missing ones and survive a save as null.
    const TJsonNode *server = db.document().findPath("Connections.data")->child(0);
    QCOMPARE(server->stringOf("email"), QString());
    QCOMPARE(server->find("data")->type(), TJsonNode::Type::Null);

    // An ordinary save writes that order, with the byte-order mark and CR LF that the fresh file
    // has.
    db.SaveDatabase(db.document(), false);
    const auto saved = ParseJson(read("SvrDB.json"));
    QCOMPARE(topLevelNames(*saved), (QStringList{"ID Cards", "Connections", "PublicParam"}));
    QVERIFY(read("SvrDB.json").startsWith("\xEF\xBB\xBF{\r\n  \"ID Cards\": {\r\n"));
}

// A file with both roots but no PublicParam gets the block saved at once. It has eight members,
// booleans false and numbers 0, and lacks the encryption member that the fresh file has.
void TestDatabase::missingPublicParamGetsStartUpBlock()
{
    write("SvrDB.json", R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5,
        "title": "用户", "data": []}, "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}",
        "type": 4, "title": "服务器", "data": []}})");
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    const auto saved = ParseJson(read("SvrDB.json"));
    QStringList members = topLevelNames(*saved->find("PublicParam"));
    QCOMPARE(members, (QStringList{"diskdevices", "printers", "smardcards", "serialports", "serverconsol", "useadmin",
                                   "audioredirectionmode", "performanceflags"}));
    for (const auto &m : *saved->find("PublicParam"))
        QCOMPARE(FormatJson(*m), m->type() == TJsonNode::Type::Bool ? QByteArray("false") : QByteArray("0"));
}

// Each row spoils a root: missing, of the wrong type, not an object, with another title, or both
// missing. Servers inside a Connections object survive a wrong type (1 kept), while a Connections
// array keeps none (0).
void TestDatabase::brokenRootsAreRepairedAndSaved_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("serversKept");
    const QByteArray params = R"("PublicParam": {"audioredirectionmode": 0, "performanceflags": 0})";
    const QByteArray server = R"({"type": 2, "server": "127.0.0.3", "title": "kept"})";
    QTest::newRow("ID-card root missing") << QByteArray(
        R"({"Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [)"
        + server + "]}, " + params + "}") << QStringList{"ID Cards", "Connections", "PublicParam"}
                                          << 1;
    QTest::newRow("server root of another type") << QByteArray(
        R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "data": []}, "Connections": {"type": 3, "title": "x", "data": [)"
        + server + "]}, " + params + "}") << QStringList{"ID Cards", "Connections", "PublicParam"}
                                                 << 1;
    QTest::newRow("server root not an object") << QByteArray(
        R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "data": []}, "Connections": [1], )"
        + params + "}") << QStringList{"ID Cards", "Connections", "PublicParam"}
                                               << 0;
    QTest::newRow("roots with other titles") << QByteArray(
        R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "Users", "data": []}, "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "Servers", "data": [)"
        + server + "]}, " + params + "}") << QStringList{"ID Cards", "Connections", "PublicParam"}
                                             << 1;
    QTest::newRow("both missing") << QByteArray("{" + params + "}")
                                  << QStringList{"ID Cards", "Connections", "PublicParam"} << 0;
}

void TestDatabase::brokenRootsAreRepairedAndSaved()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, order);
    QFETCH(int, serversKept);
    write("SvrDB.json", content);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    QCOMPARE(topLevelNames(db.document()), order);

    // The saved file is parsed again, so these checks are of what was written: both roots get
    // their fixed key, type and title, and ID Cards gets a data array.
    const auto saved = ParseJson(read("SvrDB.json"));
    const TJsonNode *connections = saved->find("Connections");
    QCOMPARE(connections->stringOf("key"), Doc::ServerRootKey());
    QCOMPARE(connections->intOf("type"), 4);
    QCOMPARE(connections->stringOf("title"), QStringLiteral("服务器"));
    QCOMPARE(connections->find("data")->count(), serversKept);
    if (serversKept)
        QCOMPARE(connections->find("data")->child(0)->stringOf("title"), QStringLiteral("kept"));
    const TJsonNode *cards = saved->find("ID Cards");
    QCOMPARE(cards->stringOf("key"), Doc::IdCardRootKey());
    QCOMPARE(cards->intOf("type"), 5);
    QCOMPARE(cards->stringOf("title"), QStringLiteral("用户"));
    QVERIFY(cards->find("data")->isArray());
}

void TestDatabase::unforcedSaveDuringLoadWritesNothing()
{
    write("SvrDB.json", kSettledFile);
    TConnectionDatabase db;
    QStringList errors;
    // The hook changes the document and asks for an unforced save during the load. That save
    // writes nothing, so the file stays the settled one.
    db.buildTree = [&db](TJsonNode &doc) {
        doc.findPath("ID Cards")->setStringOf("title", "changed");
        db.SaveDatabase(doc, false);
    };
    QCOMPARE(db.LoadDatabase(), QStringList());
    QCOMPARE(read("SvrDB.json"), kSettledFile);

    // With loading set again, a forced save does write, and the change made in memory reaches the
    // file.
    db.setLoading(true);
    db.SaveDatabase(db.document(), true);
    QVERIFY(read("SvrDB.json").contains("\"changed\""));
}

void TestDatabase::failedSaveKeepsOldFile()
{
    write("SvrDB.json", kSettledFile);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    db.document().findPath("Connections.data")->child(0)->setStringOf("title", "changed in memory");
    {
        // Under TFileSizeLimit the save throws TDatabaseError. Afterwards the old file is
        // unchanged, and the folder, hidden entries included, holds nothing else.
        TFileSizeLimit limit(64);
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.SaveDatabase(db.document(), false));
    }
    QCOMPARE(read("SvrDB.json"), kSettledFile);
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"SvrDB.json"});
    db.SaveDatabase(db.document(), false); // the next save writes what stayed in memory
    QVERIFY(read("SvrDB.json").contains("changed in memory"));
}

void TestDatabase::saveKilledBeforeItsRenameLeavesNothingAfterTheNextStart()
{
    write("SvrDB.json", kSettledFile);
    // The child calls WriteFileAtomically with the filter on, so it dies at the rename. The
    // expected code is 128 + SIGSYS, not 90 (filter not installed) or 91 (the write returned).
    const int code = RunInChild([this] {
        if (!KillAtRename()) {
            std::fprintf(stderr, "child: seccomp: %s\n", std::strerror(errno));
            return 90;
        }
        WriteFileAtomically(file("SvrDB.json"), {}, "a save that never got its name");
        return 91;
    });
    QCOMPARE(code, 128 + SIGSYS);
    // The old file is untouched, and exactly one temporary file is left: SvrDB.json, a dot and six
    // letters.
    QCOMPARE(read("SvrDB.json"), kSettledFile);
    const QRegularExpression saveName("^SvrDB\\.json\\.[A-Za-z]{6}$");
    const QStringList leftovers = QDir(FDir->path()).entryList({"SvrDB.json.*"}, QDir::Files);
    QCOMPARE(leftovers.size(), 1);
    QVERIFY2(saveName.match(leftovers.first()).hasMatch(), qPrintable(leftovers.first()));
    // A leftover is from an earlier run. Made a moment ago, its time (the kernel's coarse clock)
    // could fall into the very millisecond of the load below and pass for a save under way.
    {
        QFile leftover(file(leftovers.first()));
        QVERIFY(leftover.open(QIODevice::ReadWrite));
        QVERIFY(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    // What is not such a leftover stays: other names, a folder, a file others may read (no save
    // makes one), and one changed after this start (another instance's save under way).
    const QStringList others{"SvrDB.json.bak",      "SvrDB.json.unreadable-20240101-000000",
                             "SvrDB.json.abc12x",   "SvrDB.json.AbCdEfG",
                             "SvrList.json.AbCdEf", "SvrDB.json.Shared",
                             "SvrDB.json.Future"};
    // Only SvrDB.json.Shared and SvrDB.json.Future fit the leftover name pattern. .Shared gets
    // mode 0644 and .Future a time an hour ahead. Each of the others fails on its name: a digit,
    // seven letters, another base name, or another suffix.
    for (const QString &name : others) {
        write(name, "other");
        QVERIFY(::chmod(QFile::encodeName(file(name)).constData(), name == "SvrDB.json.Shared" ? 0644 : 0600) == 0);
    }
    // A folder with a matching name must stay too.
    QVERIFY(QDir(FDir->path()).mkdir("SvrDB.json.Folder"));
    QFile future(file("SvrDB.json.Future"));
    QVERIFY(future.open(QIODevice::ReadWrite));
    QVERIFY(future.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    future.close();

    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    // The load removes the leftover, now aged a minute, and keeps every other entry and the
    // settled file.
    QVERIFY(!QFileInfo::exists(file(leftovers.first())));
    for (const QString &name : others)
        QVERIFY2(QFileInfo::exists(file(name)), qPrintable(name));
    QVERIFY(QFileInfo(file("SvrDB.json.Folder")).isDir());
    QCOMPARE(read("SvrDB.json"), kSettledFile);
}

void TestDatabase::encryptedSaveIsReadBackAndSwitchesOff()
{
    {
        // The first database saves with encryption on and one server added. Its scope ends before
        // the file is read.
        TConnectionDatabase db;
        QCOMPARE(load(db), QStringList());
        db.document().findPath("PublicParam.encryption")->setBool(true);
        db.document().findPath("Connections.data")->addObject()->setStringOf("title", "加密的服务器");
        db.SaveDatabase(db.document(), false);
    }
    const QByteArray cipher = read("SvrDB.json");
    // The file is uppercase hex ending in CR LF, and the hex length is a multiple of 16.
    QVERIFY(cipher.endsWith("\r\n"));
    QVERIFY(QByteArrayView(cipher).chopped(2).size() % 16 == 0);
    for (char c : QByteArrayView(cipher).chopped(2))
        QVERIFY2(QByteArrayView("0123456789ABCDEF").contains(c), cipher.left(40).constData());

    TConnectionDatabase next;
    QCOMPARE(load(next), QStringList());
    QCOMPARE(read("SvrDB.json"), cipher); // nothing to repair: the load wrote nothing
    QCOMPARE(next.document().findPath("Connections.data")->child(0)->stringOf("title"), QStringLiteral("加密的服务器"));

    // A cipher file split over lines, whichever line breaks or other ASCII white space split it,
    // reads the same.
    for (const QByteArray &lineBreak : {QByteArray("\n\r"), QByteArray("\r\n"), QByteArray("\n"), QByteArray(" \t"),
                                        QByteArray("\v"), QByteArray("\f")}) {
        // The break goes in at 64 first, so the later insert at 32 does not shift it. The trimmed
        // text ends up in three pieces.
        QByteArray wrapped = cipher.trimmed();
        wrapped.insert(64, lineBreak).insert(32, lineBreak);
        write("SvrDB.json", wrapped);
        TConnectionDatabase wrappedDb;
        const QStringList errors = load(wrappedDb);
        QVERIFY2(errors.isEmpty(), qPrintable(QString::fromLatin1(lineBreak.toHex()) + u' ' + errors.join(u'\n')));
        QCOMPARE(wrappedDb.document().findPath("Connections.data")->count(), 1);
    }

    // Turning encryption off makes the next save plain UTF-8 again, byte-order mark included.
    next.document().findPath("PublicParam.encryption")->setBool(false);
    next.SaveDatabase(next.document(), false);
    QVERIFY(read("SvrDB.json").startsWith("\xEF\xBB\xBF{\r\n"));
}

void TestDatabase::unreadableFileIsKeptAside_data()
{
    // mentions must appear in the single error and neverMentions must not; an empty neverMentions
    // checks nothing.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<QString>("neverMentions");
    QTest::newRow("not JSON, not cipher") << QByteArray("this is { not json") << "invalid literal"
                                          << "解密";
    // Text enciphered with another key must be reported as an enciphered file that cannot be read.
    QTest::newRow("cipher with another key")
        << EncryptText(QStringLiteral("{\"a\": 1}"), QStringLiteral("otherkey")).toLatin1() << "加密"
        << "";
    QTest::newRow("top-level array") << QByteArray("[1, 2]") << "JSON"
                                     << "";
    // The plain parser's own message, not that of a deciphering the text was never meant for.
    QTest::newRow("plain, number out of range")
        << QByteArray(R"({"Connections": {"type": 4, "data": [{"port": 1e999}]}})") << "1e999"
        << "解密";
    QTest::newRow("NUL byte after a whole document")
        << QByteArray(kSettledFile + QByteArray(1, '\0') + "{\"more\": 1}") << "NUL byte at byte"
        << "";
    // Cut in the middle of a password: the message must not show what the deciphering gave.
    const QByteArray secretDocument = R"({"Connections": {"type": 4, "data": [{"type": 2, "server": "127.0.0.9",
        "password": "geheimnis-SECRET-geheimnis-SECRET-geheimnis-SECRET"}]}})";
    QTest::newRow("cut-off cipher text") << EncryptText(QString::fromUtf8(secretDocument)).toLatin1().chopped(40)
                                         << "加密"
                                         << "last read";
    // A UTF-16 mark followed by an odd number of bytes must be named as a UTF-16 problem.
    QTest::newRow("UTF-16 mark, odd length") << QByteArray("\xFF\xFE{\0}", 5) << "UTF-16"
                                             << "";
}

void TestDatabase::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);
    QFETCH(QString, neverMentions);
    write("SvrDB.json", content);
    // A file others may read (as an editor or a copy may leave it): what is set aside is private.
    QVERIFY(::chmod(QFile::encodeName(file("SvrDB.json")).constData(), 0644) == 0);
    TConnectionDatabase db;
    const QStringList errors = load(db);
    // There is one error, which names the problem and the full path of the copy set aside.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(mentions), qPrintable(errors.first()));
    if (!neverMentions.isEmpty())
        QVERIFY2(!errors.first().contains(neverMentions), qPrintable(errors.first()));

    const QStringList aside = QDir(FDir->path()).entryList({"SvrDB.json.unreadable-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // The copy's name carries an eight-digit date and a six-digit time. It keeps the bytes exactly
    // and has mode 0600, although the original was 0644.
    QVERIFY(QRegularExpression("^SvrDB\\.json\\.unreadable-\\d{8}-\\d{6}$").match(aside.first()).hasMatch());
    QCOMPARE(read(aside.first()), content);
    QCOMPARE(mode(aside.first()), 0600);
    QVERIFY2(errors.first().contains(file(aside.first())), qPrintable(errors.first()));

    // The program goes on with a fresh, usable document.
    QCOMPARE(read("SvrDB.json"), kFreshFile);
    QCOMPARE(topLevelNames(db.document()), (QStringList{"ID Cards", "Connections", "PublicParam"}));
}

void TestDatabase::oldJsonListIsConverted()
{
    // In the old list, "*" holds servers of no group and any other member is a group. Each server
    // takes its address as title, type 2 and an encoded password, and groups become type-3 folders
    // placed after the loose servers.
    write("SvrList.json", R"({"*": [{"server": "127.0.0.10", "user": "u1", "port": 3389, "password": "pw1"},
                                    {"server": "127.0.0.11", "password": ""}],
                              "A": [{"server": "127.0.0.12", "user": "u2", "password": "秘密", "description": "d"}]})");
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());

    const auto saved = ParseJson(read("SvrDB.json"));
    QCOMPARE(topLevelNames(*saved), (QStringList{"ID Cards", "Connections", "PublicParam"}));
    const TJsonNode *data = saved->findPath("Connections.data");
    QCOMPARE(data->count(), 3);
    QCOMPARE(data->child(0)->stringOf("title"), QStringLiteral("127.0.0.10"));
    QCOMPARE(data->child(0)->intOf("type"), 2);
    QCOMPARE(data->child(0)->stringOf("password"), EncodePassword("pw1"));
    QCOMPARE(data->child(1)->stringOf("title"), QStringLiteral("127.0.0.11"));
    const TJsonNode *folder = data->child(2);
    QCOMPARE(folder->intOf("type"), 3);
    QCOMPARE(folder->stringOf("title"), QStringLiteral("A"));
    QCOMPARE(folder->find("data")->count(), 1);
    const TJsonNode *inFolder = folder->find("data")->child(0);
    QCOMPARE(inFolder->stringOf("title"), QStringLiteral("127.0.0.12"));
    QCOMPARE(inFolder->stringOf("password"), EncodePassword(QStringLiteral("秘密")));
    QCOMPARE(inFolder->stringOf("description"), QStringLiteral("d"));

    // Every converted item gets its own braced 36-character key: four items, four distinct keys.
    QSet<QString> keys;
    for (const TJsonNode *item :
         std::initializer_list<const TJsonNode *>{data->child(0), data->child(1), folder, inFolder}) {
        QVERIFY(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(item->stringOf("key")).hasMatch());
        keys.insert(item->stringOf("key"));
    }
    QCOMPARE(keys.size(), 4);
    // A converted list gets the full start-up block, nine members including encryption.
    const TJsonNode *pp = saved->find("PublicParam");
    QCOMPARE(topLevelNames(*pp), (QStringList{"diskdevices", "printers", "smardcards", "serialports", "serverconsol",
                                              "useadmin", "encryption", "audioredirectionmode", "performanceflags"}));

    // The next start reads only SvrDB.json.
    write("SvrList.json", R"({"*": [{"server": "127.0.0.99"}]})");
    // Once SvrDB.json exists, a changed SvrList.json is ignored: the file stays the same and there
    // are still 3 items.
    const QByteArray before = read("SvrDB.json");
    TConnectionDatabase next;
    QCOMPARE(load(next), QStringList());
    QCOMPARE(read("SvrDB.json"), before);
    QCOMPARE(next.document().findPath("Connections.data")->count(), 3);
}

void TestDatabase::oldJsonListInCurrentFormIsTakenAsIs()
{
    // A list already in the current form is taken as it stands. The password is not encoded again,
    // the key is kept, and PublicParam gets only its two parameters rather than the start-up
    // block.
    write("SvrList.json", R"({"Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4,
        "title": "服务器", "data": [{"key": "{00000000-0000-0000-0000-000000000002}", "type": 2,
        "server": "127.0.0.4", "password": "0102"}]},
        "ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": []}})");
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    const auto saved = ParseJson(read("SvrDB.json"));
    const TJsonNode *server = saved->findPath("Connections.data")->child(0);
    QCOMPARE(server->stringOf("password"), QStringLiteral("0102")); // not encoded twice
    QCOMPARE(server->stringOf("key"), QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
    QCOMPARE(topLevelNames(*saved), (QStringList{"ID Cards", "Connections", "PublicParam"}));
    QCOMPARE(topLevelNames(*saved->find("PublicParam")), (QStringList{"audioredirectionmode", "performanceflags"}));
}

void TestDatabase::oldJsonListEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The same list as UTF-8 with and without a mark, in the ANSI code page, and as UTF-16LE with
    // a mark must all read to the same folder and server.
    const QString text = QStringLiteral(R"({"服务组": [{"server": "127.0.0.5", "description": "机房"}]})");
    QTest::newRow("UTF-8 without BOM") << text.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    QTest::newRow("ANSI code page") << ToAnsi(text);
    QByteArray le("\xFF\xFE");
    le.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16LE with BOM") << le;
}

void TestDatabase::oldJsonListEncodings()
{
    QFETCH(QByteArray, bytes);
    write("SvrList.json", bytes);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    const TJsonNode *folder = db.document().findPath("Connections.data")->child(0);
    QCOMPARE(folder->stringOf("title"), QStringLiteral("服务组"));
    QCOMPARE(folder->find("data")->child(0)->stringOf("description"), QStringLiteral("机房"));
}

void TestDatabase::brokenOldJsonListWritesNothing()
{
    // The list is cut off after its first bracket. The error names it, no SvrDB.json is written,
    // the document in memory is the usable default, and the list is left as it was.
    write("SvrList.json", "{\"*\": [");
    TConnectionDatabase db;
    const QStringList errors = load(db);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(file("SvrList.json")), qPrintable(errors.first()));
    QVERIFY(!QFile::exists(file("SvrDB.json")));
    QCOMPARE(topLevelNames(db.document()), (QStringList{"ID Cards", "Connections", "PublicParam"}));
    QCOMPARE(read("SvrList.json"), QByteArray("{\"*\": ["));
}

// Servers 0, 1 and 3 with no item 2, and groups 0 and 2 with no group 1. GroupId -1 puts a server
// in no group, and the password is in the form EncodePassword gives.
const QByteArray kIniExample = R"([MISC]
MaxGroupID=2
MaxServerId=3
[GroupItem0]
GroupName=Web
[GroupItem2]
GroupName=DB
[ServerItem0]
server=127.0.1.0
user=admin
password=)" + EncodePassword("pw0").toLatin1()
                               + R"(
GroupId=-1
[ServerItem1]
server=127.0.1.1
description=前端
port=3390
fullscreen=1
GroupId=0
[ServerItem3]
server=127.0.1.3
colordeepth=16
GroupId=2
)";

void TestDatabase::iniListIsConverted()
{
    const QByteArray ansi = ToAnsi(QString::fromUtf8(crlf(kIniExample))); // as the old program wrote it
    write("SvrList.ini", ansi);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());

    const auto saved = ParseJson(read("SvrDB.json"));
    QCOMPARE(topLevelNames(*saved), (QStringList{"ID Cards", "Connections", "PublicParam"}));
    const TJsonNode *data = saved->findPath("Connections.data");
    QCOMPARE(data->count(), 3);

    // The loose server comes first and gets the defaults: port 3389, 1024 by 768, colour depth 24,
    // and fullscreen as a boolean.
    const TJsonNode *loose = data->child(0);
    QCOMPARE(loose->intOf("type"), 2);
    QCOMPARE(loose->stringOf("title"), QStringLiteral("127.0.1.0"));
    QCOMPARE(loose->stringOf("user"), QStringLiteral("admin"));
    QCOMPARE(loose->stringOf("password"), EncodePassword("pw0"));
    QCOMPARE(loose->intOf("port"), 3389);
    QCOMPARE(loose->intOf("width"), 1024);
    QCOMPARE(loose->intOf("height"), 768);
    QCOMPARE(loose->intOf("colordeepth"), 24);
    QCOMPARE(loose->find("fullscreen")->type(), TJsonNode::Type::Bool);

    const QStringList folders{"Web", "DB"};
    const QStringList addresses{"127.0.1.1", "127.0.1.3"};
    // The groups follow in order of their ids, Web then DB, each as a folder holding its one
    // server.
    for (int i = 0; i < 2; ++i) {
        const TJsonNode *folder = data->child(i + 1);
        QCOMPARE(folder->intOf("type"), 3);
        QCOMPARE(folder->stringOf("title"), folders[i]);
        QCOMPARE(folder->find("data")->count(), 1);
        QCOMPARE(folder->find("data")->child(0)->stringOf("title"), addresses[i]);
    }
    const TJsonNode *web = data->child(1)->find("data")->child(0);
    QCOMPARE(web->stringOf("description"), QStringLiteral("前端"));
    QCOMPARE(web->intOf("port"), 3390);
    QVERIFY(web->boolOf("fullscreen"));
    QCOMPARE(data->child(2)->find("data")->child(0)->intOf("colordeepth"), 16);
    // Conversion only reads the old list and never rewrites it.
    QCOMPARE(read("SvrList.ini"), ansi); // only ever read
}

void TestDatabase::iniServersOfUnknownGroupAreKept()
{
    // No group has id 7, so that server is kept as a loose server, placed before the Web folder.
    write("SvrList.ini", "[MISC]\nMaxGroupID=0\nMaxServerId=1\n[GroupItem0]\nGroupName=Web\n"
                         "[ServerItem0]\nserver=127.0.2.0\nGroupId=0\n"
                         "[ServerItem1]\nserver=127.0.2.1\nGroupId=7\n");
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    const TJsonNode *data = db.document().findPath("Connections.data");
    QCOMPARE(data->count(), 2);
    QCOMPARE(data->child(0)->stringOf("server"), QStringLiteral("127.0.2.1"));
    QCOMPARE(data->child(0)->intOf("type"), 2);
    QCOMPARE(data->child(1)->stringOf("title"), QStringLiteral("Web"));
    QCOMPARE(data->child(1)->find("data")->child(0)->stringOf("server"), QStringLiteral("127.0.2.0"));
}

void TestDatabase::oldListsKeepEveryServer_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outline");
    // A group may be named like the list of servers of no group; with no such server the
    // list of them is empty, and must not take the group's servers along when dropped.
    QTest::newRow("INI group named *") << "SvrList.ini"
                                       << QByteArray("[MISC]\nMaxGroupID=1\nMaxServerId=1\n"
                                                     "[GroupItem0]\nGroupName=*\n[GroupItem1]\nGroupName=Web\n"
                                                     "[ServerItem0]\nserver=127.0.4.0\nGroupId=0\n"
                                                     "[ServerItem1]\nserver=127.0.4.1\nGroupId=1\n")
                                       << "*[127.0.4.0] Web[127.0.4.1]";
    QTest::newRow("INI group named * beside servers of no group")
        << "SvrList.ini"
        << QByteArray("[MISC]\nMaxGroupID=0\nMaxServerId=1\n[GroupItem0]\nGroupName=*\n"
                      "[ServerItem0]\nserver=127.0.4.2\nGroupId=0\n[ServerItem1]\nserver=127.0.4.3\nGroupId=-1\n")
        << "127.0.4.3 *[127.0.4.2]";
    // The current form is known by its server root, not by a member's name.
    QTest::newRow("JSON list with a group named Connections")
        << "SvrList.json" << QByteArray(R"({"Connections": [{"server": "127.0.4.4"}], "B": [{"server": "127.0.4.5"}],
                          "*": [{"server": "127.0.4.6"}]})")
        << "Connections[127.0.4.4] B[127.0.4.5] 127.0.4.6";
}

void TestDatabase::oldListsKeepEveryServer()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, outline);
    write(fileName, content);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    // As the expected strings show, a folder is written as its title with its servers in brackets,
    // and a loose server as its address. The outline must match both in memory and in the saved
    // file. INI lists put loose servers first, while JSON lists keep the order of the file.
    QCOMPARE(DocumentOutline(*db.document().find("Connections")), outline);
    QCOMPARE(DocumentOutline(*ParseJson(read("SvrDB.json"))->find("Connections")), outline);
}

void TestDatabase::failedIniImportWritesNothing_data()
{
    // Every row makes the conversion fail. The error must name SvrList.ini and contain mentions,
    // ignoring case.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("password not in the encoding")
        << QByteArray("[MISC]\nMaxServerId=0\n[ServerItem0]\nserver=127.0.3.0\npassword=ZZ\n") << "password";
    // The parser would stop at the NUL and lose every section after it without a word.
    QTest::newRow("NUL byte") << QByteArray("[MISC]\nMaxServerId=1\n[ServerItem0]\nserver=127.0.3.0\npassword=ZZ\0\n"
                                            "[ServerItem1]\nserver=127.0.3.1\n",
                                            96)
                              << "NUL";
}

void TestDatabase::failedIniImportWritesNothing()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, mentions);
    write("SvrList.ini", ini);
    // Two starts in a row: because the failure writes no SvrDB.json, the second start tries the
    // list again and fails the same way.
    for (int start = 0; start < 2; ++start) {
        TConnectionDatabase db;
        const QStringList errors = load(db);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(file("SvrList.ini")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(mentions, Qt::CaseInsensitive), qPrintable(errors.first()));
        QVERIFY(!QFile::exists(file("SvrDB.json")));
        QCOMPARE(topLevelNames(db.document()), (QStringList{"ID Cards", "Connections", "PublicParam"}));
        QCOMPARE(db.document().findPath("Connections.data")->count(), 0);
    }

    // Once the list is mended, the next start converts it.
    write("SvrList.ini", QByteArray(ini).replace("ZZ", EncodePassword("ok").toLatin1()).replace('\0', ""));
    TConnectionDatabase mended;
    QCOMPARE(load(mended), QStringList());
    // One server for each [ServerItem section: 1 for the password row, 2 once the NUL is removed.
    QCOMPARE(ParseJson(read("SvrDB.json"))->findPath("Connections.data")->count(),
             QByteArray(ini).count("[ServerItem"));
}

void TestDatabase::unicodeDatabaseFileIsRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The settled file with a title that mixes scripts and has a character outside the BMP, as
    // UTF-8 with a mark and as UTF-16 in both byte orders.
    const QString text = QString::fromUtf8(kSettledFile).replace("\"title\": \"\"", "\"title\": \"机房 Straße 😀\"");
    QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + text.toUtf8();
    QByteArray le("\xFF\xFE");
    le.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16LE with mark") << le;
    QByteArray be("\xFE\xFF");
    // Big-endian bytes are built by hand, high byte first, from each UTF-16 code unit.
    for (QChar c : text)
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    QTest::newRow("UTF-16BE with mark") << be;
}

void TestDatabase::unicodeDatabaseFileIsRead()
{
    QFETCH(QByteArray, bytes);
    write("SvrDB.json", bytes);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    QCOMPARE(db.document().findPath("Connections.data")->child(0)->stringOf("title"), QStringLiteral("机房 Straße 😀"));
    QCOMPARE(read("SvrDB.json"), bytes); // a settled file: the load wrote nothing
}

void TestDatabase::outOfMemoryKeepsTheFile()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer reserves more address space than any limit this test could set");
#endif
    // A valid file, larger than what the load may take of memory.
    const QByteArray big =
        QByteArray(kSettledFile)
            .replace("\"title\": \"\"", QByteArray("\"title\": \"" + QByteArray(48 << 20, 'x') + '"'));
    write("SvrDB.json", big);
    const int code = RunInChild([] {
        // The first number in /proc/self/statm is the process size in pages. The limit is that
        // size plus 24 MiB, which is less than the file, so reading it runs out of address space.
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (24 << 20);
        // 77 means no limit could be set, and the parent then skips the slot.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            return 77;
        TConnectionDatabase db;
        const QStringList errors = db.LoadDatabase();
        // Codes 1 to 3 tell the parent which check failed: not exactly one out-of-memory error,
        // saves not blocked, or a forced save that went through.
        if (errors.size() != 1 || !errors.first().contains(QStringLiteral("内存不足"))) {
            std::fprintf(stderr, "errors: %s\n", qPrintable(errors.join(QLatin1Char('|'))));
            return 1;
        }
        if (!db.savesBlocked())
            return 2;
        try {
            db.SaveDatabase(db.document(), true);
            return 3;
        } catch (const TDatabaseError &) {
        }
        return 0;
    });
    if (code == 77)
        QSKIP("no memory limit can be set here");
    QCOMPARE(code, 0);
    // Back in the parent, the big file is still there, unchanged and alone.
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{"SvrDB.json"});
    QVERIFY(read("SvrDB.json") == big);
}

void TestDatabase::fullDiskIsNamed()
{
    const QByteArray dir = QFile::encodeName(FDir->path());
    // A file system of 64 KiB of its own, in a mount namespace of the child's own.
    const int code = RunInChild([&] {
        // The child gets its own mount namespace and makes every mount private so nothing spreads
        // back. It then mounts a 64 KiB tmpfs over the temporary folder, so the first load starts
        // in an empty folder and writes a fresh file.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k") != 0)
            return 77;
        TConnectionDatabase db;
        if (!db.LoadDatabase().isEmpty())
            return 1;
        const QByteArray before = read("SvrDB.json");
        TJsonNode *server = db.document().findPath(QStringLiteral("Connections.data"))->addObject();
        // 200 × 1024 characters of description is more than the 64 KiB the file system holds.
        server->setStringOf(QStringLiteral("description"), QString(200 * 1024, QLatin1Char('d')));
        QString message;
        try {
            db.SaveDatabase(db.document(), false);
            return 2;
        } catch (const TDatabaseError &e) {
            message = QString::fromUtf8(e.what());
        }
        // The message must carry the system's text for ENOSPC and the file's name. Code 4 means
        // the old file changed or something was left beside it.
        if (!message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) || !message.contains("SvrDB.json")) {
            std::fprintf(stderr, "message: %s\n", qPrintable(message));
            return 3;
        }
        if (read("SvrDB.json") != before || QDir(FDir->path()).entryList(QDir::Files) != QStringList{"SvrDB.json"})
            return 4;
        return 0;
    });
    if (code == 77)
        QSKIP("no mount namespace of our own here");
    QCOMPARE(code, 0);
}

void TestDatabase::failingSavesOfTheLoadAreToldOnce()
{
    // Each repair of this file saves (missing block, broken roots, two parameters); when the
    // folder takes no file, the user reads that once.
    const QByteArray broken = R"({"Connections": [1]})";
    write("SvrDB.json", broken);
    TConnectionDatabase db;
    QStringList errors;
    {
        TFileSizeLimit limit(16);
        errors = load(db);
    }
    // However many saves the repairs ask for, one error names SvrDB.json. The broken file stays as
    // it was, while the document in memory has all three roots.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(file("SvrDB.json")), qPrintable(errors.first()));
    QCOMPARE(read("SvrDB.json"), broken);
    QCOMPARE(topLevelNames(db.document()), (QStringList{"ID Cards", "Connections", "PublicParam"}));
}

void TestDatabase::savedFilesAreOwnerOnly()
{
    // Not the umask: the files are private whatever it says.
    const mode_t oldMask = umask(0);
    // The scope guard puts the old mask back when the slot ends, whether it failed or not.
    const auto restoreMask = qScopeGuard([oldMask] { umask(oldMask); });

    TConnectionDatabase db;
    QStringList notices;
    db.notice = [&notices](const QString &message) { notices << message; };
    // A first load with no file writes mode 0600 and gives no notice.
    QCOMPARE(load(db), QStringList());
    QCOMPARE(mode("SvrDB.json"), 0600);
    QCOMPARE(notices, QStringList());

    // A file others could read is made private at the next save, and the user is told once.
    for (int round = 0; round < 2; ++round) {
        // Round 0 opens the file to everyone (0644) and round 1 to the group (0660). Each save
        // makes it 0600 again, and the notice count is still 1 after both rounds.
        QVERIFY(::chmod(QFile::encodeName(file("SvrDB.json")).constData(), round == 0 ? 0644 : 0660) == 0);
        db.SaveDatabase(db.document(), false);
        QCOMPARE(mode("SvrDB.json"), 0600);
        QCOMPARE(notices.size(), 1);
    }
    QVERIFY2(notices.first().contains(file("SvrDB.json")), qPrintable(notices.first()));

    // Backups and every other file written whole.
    WriteFileAtomically(file("SvrDB.json.bak"), {}, "ABCD\r\n");
    // WriteFileAtomically gives 0600 to other files too, as the backup shows.
    QCOMPARE(mode("SvrDB.json.bak"), 0600);
}

void TestDatabase::encipheredSaveTellsWhatItCannotKeep()
{
    TConnectionDatabase db;
    QStringList notices;
    db.notice = [&notices](const QString &message) { notices << message; };
    QCOMPARE(load(db), QStringList());
    TJsonNode *data = db.document().findPath("Connections.data");
    // Adds a type-2 server with a title and address to the given array and returns it, so more
    // fields can be set on it.
    const auto addServer = [](TJsonNode *into, const QString &title, const QString &address) {
        TJsonNode *server = into->addObject();
        server->setIntOf("type", 2);
        server->setStringOf("title", title);
        server->setStringOf("server", address);
        return server;
    };
    // Only the ASCII letters and spaces of this title survive the ANSI code page, as the reload
    // below shows.
    const QString lossy = QStringLiteral("Straße 😀 한국");
    addServer(data, lossy, "127.0.0.5");
    addServer(data, QStringLiteral("机房一"), "127.0.0.6");
    TJsonNode *folder = data->addObject();
    folder->setIntOf("type", 3);
    folder->setStringOf("title", "Halle");
    // The folder's server is lossy only in its description, yet the notice names it by its title
    // and address.
    addServer(folder->addArray("data"), "s", "127.0.0.7")->setStringOf("description", QStringLiteral("snow ☃"));

    db.SaveDatabase(db.document(), false); // plain: UTF-8 keeps everything
    QCOMPARE(notices, QStringList());

    // With encryption on, the file holds the text in the ANSI code page. The single notice names
    // each lossy server as "title (address)", along with AnsiCodePage and the code page in force,
    // and names no server or folder that fits.
    db.document().findPath("PublicParam.encryption")->setBool(true);
    db.SaveDatabase(db.document(), false);
    QCOMPARE(notices.size(), 1);
    const QString &told = notices.first();
    for (const QString &named : {QStringLiteral("Straße 😀 한국 (127.0.0.5)"), QStringLiteral("s (127.0.0.7)"),
                                 QStringLiteral("AnsiCodePage"), QString::fromLatin1(AnsiCodePage())})
        QVERIFY2(told.contains(named), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("机房一")) && !told.contains(QStringLiteral("Halle")), qPrintable(told));

    // The document in memory stays whole; the file has what the code page could hold.
    QCOMPARE(data->child(0)->stringOf("title"), lossy);
    TConnectionDatabase next;
    QCOMPARE(load(next), QStringList());
    // Each lost character reads back as one '?', the emoji included.
    QCOMPARE(next.document().findPath("Connections.data")->child(0)->stringOf("title"), QStringLiteral("Stra?e ? ??"));
    QCOMPARE(next.document().findPath("Connections.data")->child(1)->stringOf("title"), QStringLiteral("机房一"));

    // The same loss is told once; a plain save tells nothing.
    db.SaveDatabase(db.document(), false);
    QCOMPARE(notices.size(), 1);
    db.document().findPath("PublicParam.encryption")->setBool(false);
    db.SaveDatabase(db.document(), false);
    QCOMPARE(notices.size(), 1);
}

void TestDatabase::documentTooDeepToReadBackIsNotWritten()
{
    write("SvrDB.json", kSettledFile);
    TConnectionDatabase db;
    QCOMPARE(load(db), QStringList());
    TJsonNode *container = db.document().findPath("Connections.data");
    // Each pass adds a folder object and its data array, two levels of JSON. kMaxJsonDepth / 2
    // passes below the root, Connections and its data therefore go past kMaxJsonDepth.
    for (int level = 0; level < kMaxJsonDepth / 2; ++level) {
        TJsonNode *folder = container->addObject();
        folder->setIntOf("type", 3);
        container = folder->addArray("data");
    }
    try {
        db.SaveDatabase(db.document(), false);
        QFAIL("a document the next start could not read was saved");
    } catch (const TDatabaseError &e) {
        // The refusal names the limit, and the file on disk keeps the settled bytes.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QString::number(kMaxJsonDepth)), e.what());
    }
    QCOMPARE(read("SvrDB.json"), kSettledFile);

    // An old list within the limit whose converted form would not be: not converted, and
    // nothing written that the next start would set aside.
    QVERIFY(QFile::remove(file("SvrDB.json")));
    // In the list the deepest array sits at kMaxJsonDepth: top object, group array, server object,
    // then depth more arrays. Once converted, the server sits under the root, Connections, its
    // data, the folder and the folder's data, three levels deeper than in the list.
    const int depth = kMaxJsonDepth - 3;
    write("SvrList.json",
          R"({"G": [{"server": "127.0.0.8", "extra": )" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]}");
    // Each of the two starts reports one error and writes no SvrDB.json.
    for (int start = 0; start < 2; ++start) {
        TConnectionDatabase converted;
        QCOMPARE(load(converted).size(), 1);
        QVERIFY(!QFile::exists(file("SvrDB.json")));
    }
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
