// Bulk import, backup, restore and import-merge through the real main window and its dialogs,
// with the database file checked after each step.

#include "TJsonNode.h"
#include "uBackup.h"
#include "uBulkImport.h"
#include "uCipherDocument.h"
#include "uCodePage.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmImport.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uUndoLog.h"

#include "../support/TDocumentOutline.h"
#include "../support/TFileSizeLimit.h"
#include "../support/TTextCutInPassword.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

const QByteArray kDocument =
    R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户",
    "data": [{"key": "{C1}", "type": 1, "title": "ops"}]},
  "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [
    {"key": "{FA}", "type": 3, "title": "A", "data": [
      {"key": "{S1}", "type": 2, "title": "a1", "server": "127.0.0.1"}]},
    {"key": "{T}", "type": 2, "title": "t", "server": "127.0.0.2"}]},
  "PublicParam": {"audioredirectionmode": 0, "performanceflags": 0, "printers": false, "encryption": false}})";

} // namespace

class TestDatabaseCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void bulkImportAddsTheLinesToNewImport();
    void bulkImportWithABadLineAddsNothing_data();
    void bulkImportWithABadLineAddsNothing();
    void bulkImportWhoseSaveFailsImportsNothing();
    void importDialogLoadsAFileByItsEncoding_data();
    void importDialogLoadsAFileByItsEncoding();
    void importDialogRefusesAFileItCannotTake_data();
    void importDialogRefusesAFileItCannotTake();
    void importDialogKeys();
    void backupRestoreRestart_data();
    void backupRestoreRestart();
    void restoreOfAFileThatIsNoBackupChangesNothing_data();
    void restoreOfAFileThatIsNoBackupChangesNothing();
    void importMergesPlainAndEncipheredAlike_data();
    void importMergesPlainAndEncipheredAlike();
    void importWhoseSaveFailsIsTakenBack();
    void importOfAFileThatIsNoDocumentChangesNothing();
    void importFailureSaysWhatFailed_data();
    void importFailureSaysWhatFailed();
    void windowAnswersWhileLongWorkGoesOn_data();
    void windowAnswersWhileLongWorkGoesOn();
    void encipheredFilesTellWhatTheyCannotKeep();

private:
    std::unique_ptr<TfrmMain> start();
    QByteArray databaseBytes() const;
    // Writes content to a file of that name in the test's folder; its path, or "" on failure.
    QString fileWith(const QString &name, const QByteArray &content) const;
    std::unique_ptr<TJsonNode> savedDocument() const { return ParseJson(databaseBytes()); }
    // Runs command while user answers the modal dialogs it opens, one call per dialog.
    void withDialogs(const std::function<void()> &command, const QList<std::function<void(QWidget *)>> &users);
    static std::function<void(QWidget *)> chooseFile(const QString &path);
    static std::function<void(QWidget *)> importLines(const QStringList &runs);

    std::unique_ptr<QTemporaryDir> FDir;
    QList<TMsgBox> FBoxes;
};

// Runs before every test function and before every data row of one, so each run gets its own
// application folder, a fresh copy of kDocument as SvrDB.json in it, and an empty FBoxes.
void TestDatabaseCommands::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Points the program at the temporary folder. Every window, backup and import made during the
    // test then reads and writes there, not in a real installation.
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    QFile f(FDir->filePath(QStringLiteral("SvrDB.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kDocument);
    f.close();
    // As the program makes it: a file others may read would be tightened, and that told.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    FBoxes.clear();
    // Every box the program would show is recorded and answered Yes. Confirmation questions
    // therefore let commands go on, and tests can check the number, kind and text of what the user
    // was told.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Yes);
    });
}

// Removes the hook first, because the hook captures this and appends to FBoxes. Resetting FDir
// deletes the folder with every database, backup and input file the test wrote.
void TestDatabaseCommands::cleanup()
{
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

std::unique_ptr<TfrmMain> TestDatabaseCommands::start()
{
    auto w = std::make_unique<TfrmMain>();
    // An empty callable, so whatever the window does to end the process does nothing inside the
    // test runner.
    w->exitProcess = [] {};
    w->show();
    return w;
}

QByteArray TestDatabaseCommands::databaseBytes() const
{
    QFile f(FDir->filePath(QStringLiteral("SvrDB.json")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestDatabaseCommands::fileWith(const QString &name, const QByteArray &content) const
{
    const QString path = FDir->filePath(name);
    QFile f(path);
    // A short write counts as failure, so a caller's QVERIFY(!path.isEmpty()) catches a partial
    // file as well as one that could not be opened.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() ? path : QString();
}

void TestDatabaseCommands::withDialogs(const std::function<void()> &command,
                                       const QList<std::function<void(QWidget *)>> &users)
{
    int answered = 0;
    QWidget *last = nullptr;
    // The timer keeps firing inside the modal loops that command starts, because exec() goes on
    // delivering timer events; every 10 ms it looks at the active modal widget.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // A dialog already handed to a user is skipped: chooseFile's accept is queued, so the same
        // dialog stays active for a few more polls. Once every user has run, later dialogs are
        // left alone.
        if (!dialog || dialog == last || answered >= users.size())
            return;
        last = dialog;
        users[answered++](dialog);
    });
    poll.start();
    command();
    // Fails when command returned before every expected dialog appeared, for example when a
    // question was answered No and the command stopped before its file dialog.
    QCOMPARE(answered, users.size());
}

std::function<void(QWidget *)> TestDatabaseCommands::chooseFile(const QString &path)
{
    return [path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, qPrintable(dialog->objectName()));
        // As a user would: the whole path typed into the file name box, then Enter.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // Queued so that the lambda returns to the poll first. The dialog's own exec loop then
        // takes the accept and closes with the typed path as its selection.
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    };
}

std::function<void(QWidget *)> TestDatabaseCommands::importLines(const QStringList &runs)
{
    // Each run replaces the text and presses Import, so a list of several runs makes several
    // imports in one dialog session. Cancel then closes the form; an empty list only closes it,
    // which is how a dialog left without importing is tested.
    return [runs](QWidget *dialog) {
        auto *form = qobject_cast<TfrmImport *>(dialog);
        QVERIFY(form);
        for (const QString &run : runs) {
            form->redtClient->setPlainText(run);
            form->btnImport->click();
        }
        form->btnCancel->click();
    };
}

void TestDatabaseCommands::bulkImportAddsTheLinesToNewImport()
{
    auto w = start();
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    // One comma-separated line and one space-separated line whose quoted name keeps its space.
    // Both become servers, n1 and "n 2", in the import folder.
    withDialogs([&] { w->actBulkImport->trigger(); },
                {importLines({QStringLiteral("n1,127.0.0.11,u,p,3389,r\n\"n 2\" 127.0.0.12 u p x r\n")})});
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().text, QStringLiteral("bulk import success\n已导入 2 台服务器。"));
    const QString once = QStringLiteral("A[a1] t New Import[n1 n 2]");
    QCOMPARE(DocumentOutline(*savedDocument()->find(DocKey::Connections)), once);
    // The import folder is appended after A and t, so it is entry 2 of the connection data and
    // carries the fixed import-folder key.
    QCOMPARE(savedDocument()->find(DocKey::Connections)->find(DocKey::Data)->child(2)->stringOf(DocKey::Key),
             Doc::ImportFolderKey());
    QTreeWidgetItem *folder = w->tree().FindTreeNodeByKey(Doc::ImportFolderKey());
    QVERIFY(folder);
    // The tree mirrors the file: the folder hangs directly under the server root, and its label
    // counts its servers, (x2) here.
    QCOMPARE(folder->parent(), root);
    QCOMPARE(folder->text(0), QStringLiteral("New Import(x2)"));
    QCOMPARE(root->text(0), QStringLiteral("服务器(3x3)"));
    QCOMPARE(folder->childCount(), 2);
    QTRY_VERIFY(TServerTree::ItemOf(folder->child(1))->PingThd()); // watched, started in a batch

    // Again later: after the ones already there, none shown twice.
    withDialogs([&] { w->actBulkImport->trigger(); }, {importLines({QStringLiteral("n3,127.0.0.13,u,p,3389,r")})});
    // The later run appends n3 after n1 and "n 2" in the existing folder instead of making a
    // second one, and the label moves from (x2) to (x3).
    QCOMPARE(DocumentOutline(*savedDocument()->find(DocKey::Connections)),
             QStringLiteral("A[a1] t New Import[n1 n 2 n3]"));
    QCOMPARE(folder->childCount(), 3);
    QCOMPARE(folder->text(0), QStringLiteral("New Import(x3)"));

    // Closed without importing: nothing changes.
    const QByteArray before = databaseBytes();
    withDialogs([&] { w->actBulkImport->trigger(); }, {importLines({})});
    QCOMPARE(databaseBytes(), before);
}

void TestDatabaseCommands::bulkImportWithABadLineAddsNothing_data()
{
    // text is what is typed, message is the expected box, row is the zero-based block left
    // selected, and selected is that block's text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("selected");
    QTest::newRow("empty line") << QStringLiteral(
        "n1,127.0.0.11,u,p,3389,r\nn2,127.0.0.12,u,p,3389,r\n\nn4,127.0.0.14,u,p,3389,r")
                                << QStringLiteral("Error in Row 2\n第 3 行是空行：每行一台服务器，共 6 个字段") << 2
                                << QString();
    // Typed like the dialog's own sample: its full-width commas are text, not separators.
    QTest::newRow("the dialog's sample line")
        << QStringLiteral("n1,127.0.0.11,u,p,3389,r\r\n数据库服务器，127.0.0.2,administrator,Passw0rd,3389，备注\r\n"
                          "n3,127.0.0.13,u,p,3389,r")
        << QStringLiteral("Error in Row 1\n第 2 行只有 4 个字段：字段用英文逗号或空格分隔，全角逗号“，”不算分隔符") << 1
        << QStringLiteral("数据库服务器，127.0.0.2,administrator,Passw0rd,3389，备注");
    // A single line with only five fields is refused at block 0 and selected whole.
    QTest::newRow("first line, five fields")
        << QStringLiteral("n1 127.0.0.11 u p 3389")
        << QStringLiteral("Error in Row 0\n第 1 行只有 5 个字段：字段用英文逗号或空格分隔") << 0
        << QStringLiteral("n1 127.0.0.11 u p 3389");
    // The fixed prefix is 23 characters, so the line is kMaxImportLineChars + 23 long, over the
    // limit whatever the prefix. The box reports that length and the limit.
    const QString tooLong = QStringLiteral("n2,127.0.0.12,u,p,3389,") + QString(kMaxImportLineChars, QLatin1Char('r'));
    QTest::newRow("a line longer than a server's")
        << QStringLiteral("n1,127.0.0.11,u,p,3389,r\n") + tooLong
        << QStringLiteral("Error in Row 1\n第 2 行有 %1 个字符，一行最多 %2 个：这不像是一行服务器信息")
               .arg(tooLong.size())
               .arg(kMaxImportLineChars)
        << 1 << tooLong;
}

void TestDatabaseCommands::bulkImportWithABadLineAddsNothing()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, row);
    QFETCH(QString, selected);
    auto w = start();
    const QByteArray before = databaseBytes();
    QString selection;
    // Starts at -1, so the row check fails too if the dialog was never reached.
    int selectedLine = -1;
    withDialogs([&] { w->actBulkImport->trigger(); }, {[&](QWidget *dialog) {
                    auto *form = qobject_cast<TfrmImport *>(dialog);
                    QVERIFY(form);
                    form->redtClient->setPlainText(text);
                    form->btnImport->click();
                    // The refused line is selected, for the user to mend.
                    selection = form->redtClient->textCursor().selectedText();
                    selectedLine = form->redtClient->textCursor().blockNumber();
                    form->btnCancel->click();
                }});
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Exception);
    QCOMPARE(FBoxes.first().text, message);
    QCOMPARE(selection, selected);
    QCOMPARE(selectedLine, row);
    // Lines before the bad one were valid on their own, yet nothing of them reached the file, the
    // in-memory document or the tree.
    QCOMPARE(databaseBytes(), before);
    QCOMPARE(DocumentOutline(*w->database().document().find(DocKey::Connections)), QStringLiteral("A[a1] t"));
    QVERIFY(!w->tree().FindTreeNodeByKey(Doc::ImportFolderKey()));
    // A later change saves no half import either.
    w->database().SaveDatabase(w->database().document(), false);
    QCOMPARE(DocumentOutline(*savedDocument()->find(DocKey::Connections)), QStringLiteral("A[a1] t"));
}

// A run whose save fails is taken back whole, in memory and in the tree: the retry, once the
// disk has room, adds each server once.
void TestDatabaseCommands::bulkImportWhoseSaveFailsImportsNothing()
{
    auto w = start();
    const QByteArray before = databaseBytes();
    // The in-memory document as formatted JSON, to prove that the failed run leaves memory as well
    // as disk as they were.
    const QByteArray inMemory = FormatJson(w->database().document());
    const QString lines = QStringLiteral("n1,127.0.0.11,u,p,3389,r\nn2,127.0.0.12,u,p,3389,r");
    {
        TFileSizeLimit full(64); // the disk is full, as far as this process can tell
        withDialogs([&] { w->actBulkImport->trigger(); }, {importLines({lines})});
    }
    QCOMPARE(FBoxes.size(), 1);
    // The failure box says that nothing was imported and names the database file that could not be
    // written.
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("没有导入任何服务器")), qPrintable(FBoxes.first().text));
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("SvrDB.json")), qPrintable(FBoxes.first().text));
    QCOMPARE(databaseBytes(), before);
    QCOMPARE(FormatJson(w->database().document()), inMemory);
    QVERIFY(!w->tree().FindTreeNodeByKey(Doc::ImportFolderKey()));

    // In the same dialog: the first run fails, the second (with room again) is kept.
    FBoxes.clear();
    // One dialog session: the first Import click runs under the limit and fails, the second runs
    // without it and succeeds with the same text.
    withDialogs([&] { w->actBulkImport->trigger(); }, {[&](QWidget *dialog) {
                    auto *form = qobject_cast<TfrmImport *>(dialog);
                    QVERIFY(form);
                    form->redtClient->setPlainText(lines);
                    {
                        TFileSizeLimit full(64);
                        form->btnImport->click();
                    }
                    form->btnImport->click();
                    form->btnCancel->click();
                }});
    QCOMPARE(FBoxes.size(), 2);
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("没有导入任何服务器")), qPrintable(FBoxes.first().text));
    QCOMPARE(FBoxes.last().text, QStringLiteral("bulk import success\n已导入 2 台服务器。"));
    const QString once = QStringLiteral("A[a1] t New Import[n1 n2]");
    // Disk and memory agree on n1 and n2 appearing once each, although the same lines were tried
    // before and failed.
    QCOMPARE(DocumentOutline(*savedDocument()->find(DocKey::Connections)), once);
    QCOMPARE(DocumentOutline(*w->database().document().find(DocKey::Connections)), once);
    QTreeWidgetItem *folder = w->tree().FindTreeNodeByKey(Doc::ImportFolderKey());
    QVERIFY(folder);
    QCOMPARE(folder->childCount(), 2);
    QCOMPARE(folder->text(0), QStringLiteral("New Import(x2)"));
    QTRY_VERIFY(TServerTree::ItemOf(folder->child(1))->PingThd());

    // A run that fails after earlier ones were kept takes back only itself.
    FBoxes.clear();
    {
        TFileSizeLimit full(64);
        withDialogs([&] { w->actBulkImport->trigger(); }, {importLines({QStringLiteral("n3,127.0.0.13,u,p,3389,r")})});
    }
    QCOMPARE(FBoxes.size(), 1);
    // The failed n3 run is gone from memory and tree while n1 and n2 stay; a later save writes
    // only those two.
    QCOMPARE(DocumentOutline(*w->database().document().find(DocKey::Connections)), once);
    QCOMPARE(folder->childCount(), 2);
    w->database().SaveDatabase(w->database().document(), false);
    QCOMPARE(DocumentOutline(*savedDocument()->find(DocKey::Connections)), once);
}

void TestDatabaseCommands::importDialogLoadsAFileByItsEncoding_data()
{
    // The Chinese name and remark make the encoding matter, and the CRLF endings must still split
    // into two lines whatever the encoding.
    const QString text = QStringLiteral("机房一,127.0.0.11,u,p,3389,备注\r\nweb,127.0.0.12,u,p,3389,r\r\n");
    // Builds UTF-16 by hand: every character of text is in the BMP and takes one QChar, split into
    // low and high byte in the chosen order. For example 'w' (0x0077) gives 77 00 little-endian
    // and 00 77 big-endian.
    const auto utf16 = [&text](bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF);
            const char high = char(c.unicode() >> 8);
            bytes.append(bigEndian ? high : low);
            bytes.append(bigEndian ? low : high);
        }
        return bytes;
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("note"); // what the user is told about the reading; empty: nothing
    // EF BB BF is the UTF-8 byte order mark, and FF FE and FE FF below are the UTF-16 little- and
    // big-endian marks.
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF" + text.toUtf8()) << QString();
    QTest::newRow("UTF-8 without a mark") << text.toUtf8() << QString();
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE" + utf16(false)) << QString();
    QTest::newRow("UTF-16 big-endian with its mark") << QByteArray("\xFE\xFF" + utf16(true)) << QString();
    // Zero bytes at every other place: the high bytes of the Latin characters.
    QTest::newRow("UTF-16 without a mark") << utf16(false) << QString();
    QTest::newRow("UTF-16 big-endian without a mark") << utf16(true) << QString();
    // Only the ANSI code page row expects a notice, and it must name the code page the file was
    // read with.
    QTest::newRow("ANSI code page") << QByteArray(ToAnsi(text)) << QStringLiteral("已按 ANSI 代码页 CP936 读取");
}

void TestDatabaseCommands::importDialogLoadsAFileByItsEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, note);
    const QString path = fileWith(QStringLiteral("lines.txt"), bytes);
    QVERIFY(!path.isEmpty());
    TfrmImport form(nullptr);
    form.LoadFile(path);
    // After a load the Load button shows the path of the file it read.
    QCOMPARE(form.btnLoad->text(), path);
    QCOMPARE(
        ImportLinesOf(form.redtClient->toPlainText()),
        (QStringList{QStringLiteral("机房一,127.0.0.11,u,p,3389,备注"), QStringLiteral("web,127.0.0.12,u,p,3389,r")}));
    if (note.isEmpty()) {
        QCOMPARE(FBoxes.size(), 0);
    } else {
        QCOMPARE(FBoxes.size(), 1);
        QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Notice);
        // A notice starts with the file's native path on its own line, then says how the text was
        // read.
        QVERIFY2(FBoxes.first().text.startsWith(QDir::toNativeSeparators(path) + QLatin1Char('\n')),
                 qPrintable(FBoxes.first().text));
        QVERIFY2(FBoxes.first().text.contains(note), qPrintable(FBoxes.first().text));
    }
}

void TestDatabaseCommands::importDialogRefusesAFileItCannotTake_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QByteArray utf32;
    // UTF-32 little-endian for ASCII: each byte followed by three zero bytes. Iterating the
    // QByteArray made from the literal stops before its terminator.
    for (const char c : QByteArray("web,127.0.0.12,u,p,3389,r\r\n"))
        utf32.append(c).append(3, '\0');
    QTest::newRow("UTF-32") << utf32 << QStringLiteral("编码无法识别");
    // sizeof - 1 drops the terminator the literal adds, and the (pointer, length) constructor
    // keeps the zero bytes inside.
    const char scattered[] = "web,127.0.0.12\0,u,p,3389\0\0\0,r\r\n";
    QTest::newRow("zero bytes here and there")
        << QByteArray(scattered, sizeof(scattered) - 1) << QStringLiteral("编码无法识别");
    QTest::newRow("a line longer than a server's")
        << QByteArray("a,127.0.0.1,u,p,3389,r\r\nb,127.0.0.2,u,p,3389," + QByteArray(kMaxImportLineChars, 'x'))
        << QStringLiteral("第 2 行有 %1 个字符").arg(kMaxImportLineChars + 21);
}

void TestDatabaseCommands::importDialogRefusesAFileItCannotTake()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString path = fileWith(QStringLiteral("lines.txt"), bytes);
    QVERIFY(!path.isEmpty());
    TfrmImport form(nullptr);
    // Text typed before the load, to prove that a refused file leaves the edit as it was.
    form.redtClient->setPlainText(QStringLiteral("typed,127.0.0.9,u,p,3389,r"));
    QString error;
    // LoadFile reports a refused file by throwing. If it does not throw, error stays empty and the
    // checks below fail.
    try {
        form.LoadFile(path);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // The file named, in words why; what was typed stays.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(why), qPrintable(error));
    QCOMPARE(form.redtClient->toPlainText(), QStringLiteral("typed,127.0.0.9,u,p,3389,r"));
    QVERIFY(form.btnLoad->text().isEmpty());
}

void TestDatabaseCommands::importDialogKeys()
{
    auto folder = ParseJson(R"({"key": "{F}", "type": 3, "title": "New Import", "data": []})");
    TfrmImport form(nullptr);
    // The form imports into the folder node it was given, so the count of that node's data array
    // shows whether an import happened.
    form.SetJson(folder.get());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // In the text box Enter starts a line.
    form.redtClient->setFocus();
    QTest::keyClicks(form.redtClient, QStringLiteral("a,127.0.0.1,u,p,3389,r"));
    QTest::keyClick(form.redtClient, Qt::Key_Return);
    QTest::keyClicks(form.redtClient, QStringLiteral("b,127.0.0.2,u,p,3389,r"));
    // Return in the text box inserted a line break: both typed lines are there but nothing is
    // imported yet.
    QCOMPARE(folder->find("data")->count(), 0);
    // Elsewhere Enter imports and Esc closes.
    form.btnLoad->setFocus();
    // With focus on a button, Return imports both typed lines into the folder.
    QTest::keyClick(form.btnLoad, Qt::Key_Return);
    QCOMPARE(folder->find("data")->count(), 2);
    QVERIFY(form.changed());
    // Escape closes the form and counts as Rejected, even after an import was made in it.
    QTest::keyClick(form.btnLoad, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestDatabaseCommands::backupRestoreRestart_data()
{
    QTest::addColumn<bool>("encryption");
    QTest::newRow("plain") << false;
    QTest::newRow("encryption on") << true;
}

void TestDatabaseCommands::backupRestoreRestart()
{
    QFETCH(bool, encryption);
    auto w = start();
    // Sets and saves the encryption flag first, so the database file is in the form that setting
    // asks for before the backup is made.
    w->database().document().findPath(QStringLiteral("PublicParam.encryption"))->setBool(encryption);
    w->database().SaveDatabase(w->database().document(), false);
    const QByteArray atBackup = FormatJson(w->database().document());
    const QString backup = FDir->filePath(QStringLiteral("bak/mine.bak"));
    withDialogs([&] { w->actBackup->trigger(); }, {[&](QWidget *dialog) {
                    auto *files = qobject_cast<QFileDialog *>(dialog);
                    QVERIFY(files);
                    // The backup dialog opens in the bak folder of the application folder; the
                    // chosen file there does not exist yet.
                    QCOMPARE(QDir(files->directory()).absolutePath(), QDir(FDir->filePath("bak")).absolutePath());
                    chooseFile(backup)(dialog);
                }});
    QFile backupFile(backup);
    QVERIFY(backupFile.open(QIODevice::ReadOnly));
    const QByteArray content = backupFile.readAll();
    // A backup is one line ending in CRLF, with no brace of plain JSON in it.
    QVERIFY(content.endsWith("\r\n"));
    QCOMPARE(content.count('\n'), 1);
    QVERIFY(!content.contains('{')); // enciphered although encryption is off

    // Changes after the backup, saved.
    w->database()
        .document()
        .find(DocKey::Connections)
        ->find(DocKey::Data)
        ->child(1)
        ->setStringOf(DocKey::Title, "changed");
    w->database().SaveDatabase(w->database().document(), false);
    const QByteArray replaced = databaseBytes();

    withDialogs([&] { w->actRestore->trigger(); }, {chooseFile(backup)});
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.last().text, QStringLiteral("Restore Succeed,Please Restart the program"));
    // In the form the restored document's own setting asks for.
    const QByteArray restored = databaseBytes();
    // A restore writes the file in the form the restored document's own setting asks for:
    // enciphered when encryption is on, otherwise plain JSON with a UTF-8 mark.
    QCOMPARE(IsCipherText(restored), encryption);
    QCOMPARE(restored.startsWith("\xEF\xBB\xBF"), !encryption);
    // DocumentOfImportFile reads either form, so the restored content matches the document as it
    // was at backup time.
    QCOMPARE(FormatJson(*DocumentOfImportFile(restored)), atBackup);
    // The replaced file is kept, named by the time of the restore.
    const QStringList kept = QDir(FDir->filePath("bak")).entryList({QStringLiteral("SvrDB.json.*.bak")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile keptFile(FDir->filePath("bak/" + kept.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), replaced);

    // A change before the restart does not write over the restored file, and says why.
    w->tvSvr->setCurrentItem(w->tree().FindTreeNodeByKey(QStringLiteral("{FA}")));
    withDialogs([&] { w->actEditFolder->trigger(); }, {[](QWidget *dialog) {
                    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("edtName"));
                    QVERIFY(name);
                    name->setText(QStringLiteral("renamed"));
                    QTest::keyClick(dialog, Qt::Key_Return);
                }});
    QCOMPARE(FBoxes.size(), 2);
    // The rename is not written: the box mentions a restart, and the file still holds the restored
    // bytes.
    QVERIFY2(FBoxes.last().text.contains(QStringLiteral("重新启动")), qPrintable(FBoxes.last().text));
    QCOMPARE(databaseBytes(), restored);

    // The restart: a new main window over the same folder has the document of the backup.
    w.reset();
    auto again = start();
    QCOMPARE(FormatJson(again->database().document()), atBackup);

    // The copy the restore kept is in the database's own form; restoring it takes the restore back.
    FBoxes.clear();
    withDialogs([&] { again->actRestore->trigger(); }, {chooseFile(FDir->filePath("bak/" + kept.first()))});
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.last().text, QStringLiteral("Restore Succeed,Please Restart the program"));
    QCOMPARE(IsCipherText(databaseBytes()), encryption);
    again.reset();
    auto undone = start();
    // After restoring the kept copy and restarting again, the document equals the one the first
    // restore replaced.
    QCOMPARE(FormatJson(undone->database().document()), FormatJson(*DocumentOfImportFile(replaced)));
}

void TestDatabaseCommands::restoreOfAFileThatIsNoBackupChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    // neverShown is text from the file that the error box must not quote.
    QTest::addColumn<QString>("neverShown");
    QTest::newRow("JSON, but no connection data")
        << QByteArray(R"({"note": "机密备注"})") << QStringLiteral("不是服务器连接数据") << QStringLiteral("机密备注");
    QTest::newRow("text file") << QByteArray("服务器清单\r\n") << QStringLiteral("十六进制")
                               << QStringLiteral("服务器清单");
    // Cut inside a stored password: the parser's last-read text would be its encoding.
    const auto document = ParseJson(kDocument);
    const TTextCutInPassword cut =
        TextCutInPassword(*document, *document->find(DocKey::Connections)->find(DocKey::Data)->child(1));
    // The damaged row enciphers the cut text as a backup would be; cut.ShownIfQuoted is the part
    // that must stay out of the box.
    QTest::newRow("damaged backup") << EncryptText(cut.Text).toLatin1() << QStringLiteral("字节") << cut.ShownIfQuoted;
}

void TestDatabaseCommands::restoreOfAFileThatIsNoBackupChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QFETCH(QString, neverShown);
    auto w = start();
    const QByteArray before = databaseBytes();
    const QString chosen = fileWith(QStringLiteral("chosen.bak"), content);
    QVERIFY(!chosen.isEmpty());
    withDialogs([&] { w->actRestore->trigger(); }, {chooseFile(chosen)});
    QCOMPARE(FBoxes.size(), 1);
    // Exactly one box, of the Error kind.
    QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Error);
    // The file named, in words why it is no backup, never its text.
    const QString box = FBoxes.first().text;
    QVERIFY2(box.startsWith(QDir::toNativeSeparators(chosen) + QLatin1Char('\n')), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("不是本程序的服务器连接备份文件")), qPrintable(box));
    QVERIFY2(box.contains(why), qPrintable(box));
    QVERIFY2(!box.contains(neverShown), qPrintable(box));
    // No replacement character either, so no file bytes were decoded into the message.
    QVERIFY2(!box.contains(QChar::ReplacementCharacter), qPrintable(box));
    QCOMPARE(databaseBytes(), before);
    // A refused restore leaves saving enabled; only a successful one makes saves wait for the
    // restart.
    QVERIFY(!w->database().savesBlocked());
}

void TestDatabaseCommands::importMergesPlainAndEncipheredAlike_data()
{
    QTest::addColumn<bool>("enciphered");
    QTest::newRow("plain") << false;
    QTest::newRow("enciphered") << true;
}

void TestDatabaseCommands::importMergesPlainAndEncipheredAlike()
{
    QFETCH(bool, enciphered);
    // Folder {FA} and server {S1} already exist under other titles, {S2}, {N1}, {N2}, {N3}, {X1}
    // and card {C2} are new, and the settings bring printers and an unknown width.
    const auto imported = ParseJson(R"({"Connections": {"data": [
            {"key": "{FA}", "type": 3, "title": "A renamed", "data": [
                {"key": "{S1}", "type": 2, "title": "a1 changed"}, {"key": "{S2}", "type": 2, "title": "a2"}]},
            {"key": "{N1}", "type": 3, "title": "N1", "data": [{"key": "{X1}", "type": 2, "title": "x1"}]},
            {"key": "{N2}", "type": 3, "title": "N2", "data": []},
            {"key": "{N3}", "type": 3, "title": "N3", "data": []}]},
        "ID Cards": {"data": [{"key": "{C2}", "type": 1, "title": "dev"}]},
        "PublicParam": {"printers": true, "width": 640}})");
    // The same document either enciphered as a backup or as plain JSON with a UTF-8 mark, so both
    // file forms go through one path.
    const QString file = fileWith(QStringLiteral("import.dat"),
                                  enciphered ? BackupFileContent(*imported) : "\xEF\xBB\xBF" + FormatJson(*imported));
    QVERIFY(!file.isEmpty());

    auto w = start();
    const int shownBefore = w->tree().FindTreeNodeByKey(Doc::ServerRootKey())->childCount();
    for (int pass = 0; pass < 2; ++pass) {
        withDialogs([&] { w->actImport->trigger(); }, {chooseFile(file)});
        // The first box is the overwrite question, which the hook answers Yes; the last one
        // reports success.
        QCOMPARE(FBoxes.first().text, QStringLiteral("导入数据会覆盖原有数据,请备份先,亲."));
        QCOMPARE(FBoxes.last().text, QStringLiteral("Import Succeed,Please Restart the program"));
        FBoxes.clear();
        const auto saved = savedDocument();
        // The second pass adds nothing.
        QCOMPARE(DocumentOutline(*saved->find(DocKey::Connections)), QStringLiteral("A[a1 a2] t N1[x1] N2[] N3[]"));
        QCOMPARE(DocumentOutline(*saved->find(DocKey::IdCards)), QStringLiteral("ops dev"));
        // An imported setting the database knows (printers) is taken, while an unknown one (width)
        // is not written.
        QCOMPARE(saved->find(DocKey::PublicParam)->boolOf(DocKey::Printers), true);
        QVERIFY(!saved->find(DocKey::PublicParam)->find(DocKey::Width));
    }
    // The tree shows the imported items after the restart.
    QCOMPARE(w->tree().FindTreeNodeByKey(Doc::ServerRootKey())->childCount(), shownBefore);
}

// An import whose save fails is taken back: no later save writes what was reported as failed.
void TestDatabaseCommands::importWhoseSaveFailsIsTakenBack()
{
    // {T} and folder {FA} already exist, while {S2}, {N1} with {X1}, card {C2} and two settings
    // are new; under the limit none of them may remain anywhere.
    const auto imported = ParseJson(R"({"Connections": {"data": [
            {"key": "{FA}", "type": 3, "title": "A", "data": [{"key": "{S2}", "type": 2, "title": "a2"}]},
            {"key": "{T}", "type": 2, "title": "t"},
            {"key": "{N1}", "type": 3, "title": "N1", "data": [{"key": "{X1}", "type": 2, "title": "x1"}]}]},
        "ID Cards": {"data": [{"key": "{C2}", "type": 1, "title": "dev"}]},
        "PublicParam": {"printers": true, "diskdevices": true}})");
    const QString file = fileWith(QStringLiteral("import.json"), FormatJson(*imported));
    QVERIFY(!file.isEmpty());

    auto w = start();
    const QByteArray before = databaseBytes();
    const QByteArray inMemory = FormatJson(w->database().document());
    {
        TFileSizeLimit full(64); // the disk is full, as far as this process can tell
        withDialogs([&] { w->actImport->trigger(); }, {chooseFile(file)});
    }
    QVERIFY2(FBoxes.last().text.startsWith(QStringLiteral("调用失败,似乎数据有问题.\n")),
             qPrintable(FBoxes.last().text));
    QVERIFY2(FBoxes.last().text.contains(QStringLiteral("SvrDB.json")), qPrintable(FBoxes.last().text));
    // The in-memory document equals the snapshot taken before the import, not only the file.
    QCOMPARE(FormatJson(w->database().document()), inMemory);
    // A later save writes the document as it was.
    w->database().SaveDatabase(w->database().document(), false);
    QCOMPARE(FormatJson(*savedDocument()), inMemory);
}

void TestDatabaseCommands::importOfAFileThatIsNoDocumentChangesNothing()
{
    auto w = start();
    const QByteArray before = databaseBytes();
    // Text that is neither JSON nor cipher text, so the import has to give up on reading it.
    const QString file = fileWith(QStringLiteral("garbage.txt"), "this is neither JSON nor cipher text");
    QVERIFY(!file.isEmpty());
    withDialogs([&] { w->actImport->trigger(); }, {chooseFile(file)});
    // The file and the place named, never its text.
    QVERIFY2(
        FBoxes.last().text.startsWith(QStringLiteral("调用失败,似乎数据有问题.\n") + QDir::toNativeSeparators(file)),
        qPrintable(FBoxes.last().text));
    // The message points at a place in the file counted in bytes, and it quotes none of the file's
    // words.
    QVERIFY2(FBoxes.last().text.contains(QStringLiteral("字节")), qPrintable(FBoxes.last().text));
    QVERIFY2(!FBoxes.last().text.contains(QStringLiteral("neither")), qPrintable(FBoxes.last().text));
    QCOMPARE(databaseBytes(), before);

    // Declining the question does nothing at all.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::No);
    });
    FBoxes.clear();
    // Triggered directly: after No no file dialog is expected, so withDialogs is not needed, and a
    // dialog that did open would block here.
    w->actImport->trigger();
    // Only the question was shown, and the file is untouched.
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(databaseBytes(), before);
}

void TestDatabaseCommands::importFailureSaysWhatFailed_data()
{
    // A valid file with one new folder, so in the last two rows the failure can only come from the
    // disk or from blocked saves.
    const QByteArray good = R"({"Connections": {"data": [{"key": "{N1}", "type": 3, "title": "N1", "data": []}]}})";
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("restored"); // a restore before, so that saves wait for the restart
    QTest::addColumn<QStringList>("said");
    // Each said entry must appear in the failure box; {file} stands for the chosen file's native
    // path, filled in when the test runs.
    QTest::newRow("not JSON") << QByteArray("servers: a, b") << false << false
                              << QStringList{QStringLiteral("{file}"), QStringLiteral("字节")};
    QTest::newRow("JSON, but no connection data")
        << QByteArray(R"({"note": 1})") << false << false
        << QStringList{QStringLiteral("{file}"), QStringLiteral("没有可导入的服务器连接数据"),
                       QStringLiteral("不是本程序的备份文件或数据库文件")};
    // Valid JSON that is not an object also counts as having no connection data.
    QTest::newRow("a JSON array") << QByteArray("[1, 2]") << false << false
                                  << QStringList{QStringLiteral("{file}"),
                                                 QStringLiteral("没有可导入的服务器连接数据")};
    // The disk-full row expects the system text for EFBIG and word that everything was taken back.
    QTest::newRow("disk full") << good << true << false
                               << QStringList{QStringLiteral("SvrDB.json"), QString::fromLocal8Bit(strerror(EFBIG)),
                                              QStringLiteral("已全部撤回")};
    QTest::newRow("restored, not yet restarted")
        << good << false << true << QStringList{QStringLiteral("重新启动"), QStringLiteral("已全部撤回")};
}

void TestDatabaseCommands::importFailureSaysWhatFailed()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, diskFull);
    QFETCH(bool, restored);
    QFETCH(QStringList, said);
    const QString file = fileWith(QStringLiteral("import.dat"), content);
    QVERIFY(!file.isEmpty());
    auto w = start();
    if (restored)
        w->database().BlockSaves(QStringLiteral("已从备份恢复数据库，请重新启动程序。"));
    const QByteArray before = databaseBytes();
    const QByteArray inMemory = FormatJson(w->database().document());
    {
        // Engaged only for the disk-full row; either way the limit ends with the block, before the
        // checks.
        std::optional<TFileSizeLimit> full;
        if (diskFull)
            full.emplace(64);
        withDialogs([&] { w->actImport->trigger(); }, {chooseFile(file)});
    }
    // "调用失败" first, then what failed and why.
    const QString box = FBoxes.last().text;
    QVERIFY2(box.startsWith(QStringLiteral("调用失败,似乎数据有问题.\n")), qPrintable(box));
    // Taken by value, so replacing the {file} placeholder does not change the fetched list.
    for (QString part : said) {
        part.replace(QStringLiteral("{file}"), QDir::toNativeSeparators(file));
        QVERIFY2(box.contains(part), qPrintable(QStringLiteral("%1\n--- lacks: %2").arg(box, part)));
    }
    // Whatever the cause, neither the file nor the in-memory document changed.
    QCOMPARE(databaseBytes(), before);
    QCOMPARE(FormatJson(w->database().document()), inMemory);
}

void TestDatabaseCommands::windowAnswersWhileLongWorkGoesOn_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("a large file loaded into the bulk import") << QStringLiteral("load");
    QTest::newRow("a bulk import of many lines") << QStringLiteral("bulk import");
    QTest::newRow("a restore from a large backup") << QStringLiteral("restore");
    QTest::newRow("an import of a large file") << QStringLiteral("import");
}

// While a large input is worked on, the event loop goes on: a probe of zero interval counts the
// passes made while the work is still in progress, told by its state (the command has not
// returned and its outcome is not there yet), never by time.
void TestDatabaseCommands::windowAnswersWhileLongWorkGoesOn()
{
    QFETCH(QString, work);
    // 3000 servers, enough input that the work takes many passes of the event loop.
    constexpr int kServers = 3000;
    QByteArray lines;
    // Addresses run 127.0.(i/250).(i%250+1), keeping the last part in 1..250; for example i = 251
    // gives 127.0.1.2.
    for (int i = 0; i < kServers; ++i)
        lines += QStringLiteral("服务器 %1,127.0.%2.%3,administrator,Secret123!,3389,机柜 %4\r\n")
                     .arg(i)
                     .arg(i / 250)
                     .arg(i % 250 + 1)
                     .arg(i % 40)
                     .toUtf8();
    // Starts false, so the probe counts nothing until a branch says what "in progress" means. The
    // probe captures the std::function by reference, so later assignments take effect.
    std::function<bool()> inProgress = [] { return false; };
    int answered = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] { answered += inProgress() ? 1 : 0; });
    // A zero-interval timer fires on each pass of the event loop, so answered counts passes made
    // while the work was under way.
    probe.start(0);

    if (work == QLatin1String("load")) {
        // Seven copies give 21000 lines of 3000 servers each.
        const QString file = fileWith(QStringLiteral("large.txt"), lines.repeated(7));
        QVERIFY(!file.isEmpty());
        TfrmImport form(nullptr);
        form.show();
        bool returned = false;
        // In progress while LoadFile has not returned and the editor is still empty.
        inProgress = [&] { return !returned && form.redtClient->document()->isEmpty(); };
        form.LoadFile(file);
        returned = true;
        // Every one of the 21000 lines ends in CRLF, so the editor holds 21000 text blocks plus
        // one trailing empty block.
        QCOMPARE(form.redtClient->document()->blockCount(), 7 * kServers + 1);
    } else if (work == QLatin1String("bulk import")) {
        auto w = start();
        withDialogs([&] { w->actBulkImport->trigger(); }, {[&](QWidget *dialog) {
                        auto *form = qobject_cast<TfrmImport *>(dialog);
                        QVERIFY(form);
                        form->redtClient->setPlainText(QString::fromUtf8(lines));
                        // The import folder is already in the document when the form opens, so its
                        // empty data array marks an import that has not landed.
                        const TJsonNode *folder = FindTopItemByKey(w->database().document(), Doc::ImportFolderKey());
                        QVERIFY(folder);
                        bool returned = false;
                        inProgress = [&] { return !returned && folder->find(DocKey::Data)->count() == 0; };
                        form->btnImport->click();
                        returned = true;
                        form->btnCancel->click();
                    }});
        QCOMPARE(FBoxes.last().text, QStringLiteral("bulk import success\n已导入 %1 台服务器。").arg(kServers));
    } else {
        // A document of as many servers, as a backup or as a plain file to import.
        auto document = ParseJson(kDocument);
        // The same 3000 servers, put into a folder {LARGE} added to kDocument, so the restore and
        // import rows work on a document of that size.
        TJsonNode *folder = document->find(DocKey::Connections)->find(DocKey::Data)->addObject();
        folder->setStringOf(DocKey::Key, QStringLiteral("{LARGE}"));
        folder->setIntOf(DocKey::Type, int(ItemType::Folder));
        folder->setStringOf(DocKey::Title, QStringLiteral("large"));
        folder->addArray(DocKey::Data);
        TUndoLog ignored;
        // BulkImport fills the folder directly; the undo log is thrown away, and Added must count
        // every line.
        QCOMPARE(BulkImport(ImportLinesOf(QString::fromUtf8(lines)), *folder, ignored).Added, kServers);
        const bool restore = work == QLatin1String("restore");
        const QString file =
            fileWith(QStringLiteral("large.dat"), restore ? BackupFileContent(*document) : FormatJson(*document));
        QVERIFY(!file.isEmpty());
        auto w = start();
        const QByteArray before = databaseBytes();
        // From the moment the file dialog is gone until the outcome is told.
        QPointer<QFileDialog> files;
        bool chosen = false;
        inProgress = [&] {
            // For import the overwrite question is already in FBoxes (one box); for restore
            // nothing has been said yet (zero). Work is in progress until the next box arrives or
            // the file changes.
            return chosen && !files && FBoxes.size() == (restore ? 0 : 1) && databaseBytes() == before;
        };
        withDialogs([&] { (restore ? w->actRestore : w->actImport)->trigger(); }, {[&](QWidget *dialog) {
                        files = qobject_cast<QFileDialog *>(dialog);
                        chosen = true;
                        chooseFile(file)(dialog);
                    }});
        QCOMPARE(FBoxes.last().text, restore ? QStringLiteral("Restore Succeed,Please Restart the program")
                                             : QStringLiteral("Import Succeed,Please Restart the program"));
        // The file changed, so the counted passes ran before real work finished, not after a
        // no-op.
        QVERIFY(databaseBytes() != before);
    }
    QVERIFY2(answered > 0, "the event loop did not run while the work was in progress");
}

void TestDatabaseCommands::encipheredFilesTellWhatTheyCannotKeep()
{
    auto w = start();
    TJsonNode *server = TServerTree::ServerOf(w->tree().FindTreeNodeByKey(QStringLiteral("{T}")));
    QVERIFY(server);
    // Text in the description that the enciphered form cannot keep, as the boxes below report.
    server->setStringOf(DocKey::Description, QStringLiteral("Straße 😀"));

    // A backup is always enciphered: the user learns which server's text it cannot keep.
    const QString backup = FDir->filePath(QStringLiteral("bak/lossy.bak"));
    withDialogs([&] { w->actBackup->trigger(); }, {chooseFile(backup)});
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Notice);
    // The notice names the affected server by title and address.
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("t (127.0.0.2)")), qPrintable(FBoxes.first().text));
    const auto mode = [](const QString &path) {
        struct stat st
        {};
        // Only the permission bits of st_mode; -1 when stat fails, which matches neither expected
        // mode.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // The backup is readable only by its owner, and so is the bak folder made to hold it.
    QCOMPARE(mode(backup), 0600);
    QCOMPARE(mode(FDir->filePath("bak")), 0700);

    // Switching encryption on tells it too, once the settings are saved; memory keeps the text.
    withDialogs([&] { w->actSetting->trigger(); }, {[](QWidget *dialog) {
                    auto *encryption = dialog->findChild<QCheckBox *>(QStringLiteral("chkEncryption"));
                    QVERIFY(encryption);
                    encryption->setChecked(true);
                    // Return accepts the settings dialog with encryption checked.
                    QTest::keyClick(dialog, Qt::Key_Return);
                }});
    // QTRY_COMPARE waits, because this box may arrive only after the dialog has closed and events
    // have been processed.
    QTRY_COMPARE(FBoxes.size(), 2);
    QCOMPARE(FBoxes.last().kind, TMsgBox::Kind::Notice);
    QVERIFY2(FBoxes.last().text.contains(QStringLiteral("t (127.0.0.2)")), qPrintable(FBoxes.last().text));
    // The notice names the affected server and the AnsiCodePage setting, the file on disk is now
    // enciphered, and the in-memory description is unchanged.
    QVERIFY2(FBoxes.last().text.contains(QStringLiteral("AnsiCodePage")), qPrintable(FBoxes.last().text));
    QVERIFY(!databaseBytes().contains('{'));
    QCOMPARE(server->stringOf(DocKey::Description), QStringLiteral("Straße 😀"));
}

// Builds the QApplication the windows need and runs the private slots, with init and cleanup
// around each one.
QTEST_MAIN(TestDatabaseCommands)
#include "tst_databasecommands.moc"
