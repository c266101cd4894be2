// The tree editing commands over the real main window, driving the real dialogs as a user would.

#include "../support/TAcceptCertificates.h"
#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "TRdpSession.h"
#include "TShadowServer.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmClient.h"
#include "ufrmMain.h"

#include "../support/TFileSizeLimit.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

QByteArray server(const char *key, const char *title, const char *address)
{
    // The key is wrapped in braces, so a 36-character GUID becomes a 38-character key. Every
    // server gets user "old" and description "d": applyIdCardToTheRoot expects "old" where a card
    // was not applied, and the captions in several tests end in "(d)".
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 2, "title": ")" + title + R"(", "server": ")" + address
           + R"(", "user": "old", "description": "d"})";
}

// Type 3 marks a folder, and its servers go in "data", joined with commas. An empty list gives
// "data": [], which is how folder E is built.
QByteArray folder(const char *key, const char *title, const QList<QByteArray> &servers)
{
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 3, "title": ")" + title + R"(", "data": [)"
           + servers.join(", ") + "]}";
}

// Two ID cards, a folder A of three servers, an empty folder E, one loose server.
QByteArray sampleDocument()
{
    // Several tests reach entries by index. Under "Connections", folder A is child 0, the empty
    // folder E is child 1 and the loose server is child 2. Under "ID Cards", ops is child 0 and
    // dev is child 1. The ops password is stored through EncodePassword so that DecodePassword in
    // later tests gives back "Ops#1". The dev card has an empty password.
    return R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": [
        {"key": "{C0000000-0000-0000-0000-000000000001}", "type": 1, "title": "ops", "user": "opsuser",
         "password": ")"
           + EncodePassword(QStringLiteral("Ops#1")).toUtf8() + R"(", "description": ""},
        {"key": "{C0000000-0000-0000-0000-000000000002}", "type": 1, "title": "dev", "user": "devuser",
         "password": "", "description": "dev box"}]},
        "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [)"
           + folder("F0000000-0000-0000-0000-000000000001", "A",
                    {server("A0000000-0000-0000-0000-000000000001", "a1", "127.0.0.11"),
                     server("A0000000-0000-0000-0000-000000000002", "a2", "127.0.0.12"),
                     server("A0000000-0000-0000-0000-000000000003", "a3", "127.0.0.13")})
           + ", " + folder("F0000000-0000-0000-0000-000000000002", "E", {}) + ", "
           + server("B0000000-0000-0000-0000-000000000001", "loose", "127.0.0.14")
           + R"(]}, "PublicParam": {"audioredirectionmode": 0, "performanceflags": 0}})";
}

} // namespace

// Each test starts the real main window over its own copy of the sample file. Message boxes never
// appear: they are recorded in FBoxes and answered from FAnswers.
class TestTreeCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newFolderGoesToTheTopLevel();
    // Each _data slot adds rows, and QFETCH reads them in the slot of the same name without the
    // suffix, which then runs once per row.
    void emptyOrCancelledFolderNameChangesNothing_data();
    void emptyOrCancelledFolderNameChangesNothing();
    void renameFolderKeepsItsCount();
    void newAndEditedIdCard();
    void newServerGoesNextToTheSelection_data();
    void newServerGoesNextToTheSelection();
    void editServerRewritesCaptionAndResumesStatus_data();
    void editServerRewritesCaptionAndResumesStatus();
    void userPathFromAFreshStart();
    void deleteServersAsksOnce_data();
    void deleteServersAsksOnce();
    void deleteOneServerNamesItsTitleAndAddress_data();
    void deleteOneServerNamesItsTitleAndAddress();
    void deletingAServerClosesItsSession();
    void copyServerWithCtrlD_data();
    void copyServerWithCtrlD();
    void deleteFolderOnlyWhenEmpty();
    void deleteIdCard();
    void applyIdCardToTheRoot_data();
    void applyIdCardToTheRoot();
    void failedSaveIsReportedAndKeptInMemory();

private:
    // The window is shown so that its items get geometry, which clicks and visualItemRect depend
    // on.
    std::unique_ptr<TfrmMain> start();
    QTreeWidgetItem *node(TfrmMain &w, const char *key)
    {
        // Keys are stored with braces, so the test passes only the bare GUID and the braces are
        // added here.
        return w.tree().FindTreeNodeByKey(QStringLiteral("{%1}").arg(QLatin1String(key)));
    }
    // A click on a node, which also sets what the New actions allow.
    void click(TfrmMain &w, QTreeWidgetItem *node);
    // Sets the selection directly, without mouse events. The current item is set with NoUpdate so
    // that it does not replace the selection built just before.
    void select(TfrmMain &w, const QList<QTreeWidgetItem *> &nodes);
    // Runs action while `user` answers the modal dialog it opens.
    void withDialog(QAction *action, const std::function<void(QWidget *dialog)> &user)
    {
        // triggger() only returns once the dialog it opens has closed, so the action is wrapped in
        // a command and passed to the general overload.
        withDialog([action] { action->trigger(); }, user);
    }
    void withDialog(const std::function<void()> &command, const std::function<void(QWidget *dialog)> &user);
    // Reads SvrDB.json back from disk, so each check sees what was actually saved and not what the
    // tree holds in memory. Returns null if the file cannot be opened.
    std::unique_ptr<TJsonNode> savedDocument();

    // Owned by the fixture and reset in cleanup, which removes the directory and the file written
    // into it.
    std::unique_ptr<QTemporaryDir> FDir;
    // Every box the code asked to show, in order, with its text, icon and buttons, as the hook
    // received them.
    QList<TMsgBox> FBoxes;
    QList<int> FAnswers; // buttons for the next boxes, in order; Yes when none is left
};

void TestTreeCommands::init()
{
    // A new directory for each test, so no test sees a file saved by an earlier one.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Set before start() builds the window, so the window loads and saves its document in the
    // temporary directory.
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    QFile f(FDir->filePath("SvrDB.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The QFile closes when init returns, so the whole document is on disk before any test starts
    // the window.
    f.write(sampleDocument());
    FBoxes.clear();
    FAnswers.clear();
    // The hook replaces the modal message boxes. It records each box and returns the next answer
    // queued in FAnswers. When the queue is empty it answers Yes, so a test that queues nothing
    // confirms every question.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return FAnswers.isEmpty() ? int(QMessageBox::Yes) : FAnswers.takeFirst();
    });
}

void TestTreeCommands::cleanup()
{
    // The hook captures this, so it is removed before the fixture's state goes away.
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

std::unique_ptr<TfrmMain> TestTreeCommands::start()
{
    auto w = std::make_unique<TfrmMain>();
    w->show();
    return w;
}

void TestTreeCommands::click(TfrmMain &w, QTreeWidgetItem *node)
{
    // The item is scrolled into view first. For an item outside the view, visualItemRect would
    // give an empty rectangle and the click would land on nothing.
    TreeView(w)->scrollToItem(node);
    // The position is in viewport coordinates, which is why the click goes to the viewport and not
    // to the tree widget itself.
    QTest::mouseClick(TreeView(w)->viewport(), Qt::LeftButton, {}, TreeView(w)->visualItemRect(node).center());
}

void TestTreeCommands::select(TfrmMain &w, const QList<QTreeWidgetItem *> &nodes)
{
    // Clears the old selection first, so only the given nodes end up selected.
    TreeView(w)->clearSelection();
    for (QTreeWidgetItem *n : nodes)
        n->setSelected(true);
    // With an empty list no current item is set, which avoids reading the first element of an
    // empty list.
    if (!nodes.isEmpty())
        TreeView(w)->setCurrentItem(nodes.first(), 0, QItemSelectionModel::NoUpdate);
}

void TestTreeCommands::withDialog(const std::function<void()> &command,
                                  const std::function<void(QWidget *dialog)> &user)
{
    // command() blocks inside the dialog's own event loop, so the test cannot act after the call.
    // Instead, a timer started beforehand fires inside that nested loop and hands the dialog to
    // user.
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        // The flag and stop() make user run only once, even if another modal widget is active on a
        // later tick.
        if (QWidget *dialog = QApplication::activeModalWidget(); dialog && !answered) {
            answered = true;
            poll.stop();
            user(dialog);
        }
    });
    poll.start();
    // Returns only after user has closed the dialog, or right away if the command opened none.
    command();
    // Fails the test when the command ended without any modal widget showing up.
    QVERIFY2(answered, "the command opened no dialog");
}

std::unique_ptr<TJsonNode> TestTreeCommands::savedDocument()
{
    QFile f(FDir->filePath("SvrDB.json"));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    // Returns whatever ParseJson returns for the file's bytes.
    return ParseJson(f.readAll());
}

// Types text as key presses, characters outside ASCII included.
static void typeText(QWidget *widget, const QString &text)
{
    // Each character is sent as text with Key_unknown, so non-ASCII characters such as the Chinese
    // titles reach the edit as typed text.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

static void typeInto(QWidget *dialog, const char *edit, const QString &text)
{
    auto *line = dialog->findChild<QLineEdit *>(QLatin1String(edit));
    QVERIFY2(line, edit);
    // The selection is replaced by whatever is typed next.
    line->selectAll();
    // typeText sends nothing for an empty string, so Delete is what clears the selected text.
    if (text.isEmpty())
        QTest::keyClick(line, Qt::Key_Delete);
    typeText(line, text);
}

void TestTreeCommands::newFolderGoesToTheTopLevel()
{
    auto w = start();
    // Top-level item 0 is the ID Cards root and item 1 is the server root.
    QTreeWidgetItem *root = TreeView(*w)->topLevelItem(1);
    // The expected root captions fit a pattern: the number of direct children, then the number of
    // servers inside folders. Here that is 3 children (A, E, loose) and the 3 servers in A, so
    // "3x3".
    QCOMPARE(root->text(0), QStringLiteral("服务器(3x3)"));
    // The server root is current from the start: no click needed for a new folder.
    QCOMPARE(TreeView(*w)->currentItem(), root);
    QVERIFY(w->actions().actNewFolder->isEnabled());
    QVERIFY(w->actions().actNewConnect->isEnabled());
    // Collapsed here so that the later check shows the command opens the root again.
    root->setExpanded(false);
    // Then a server deep in a folder is selected: the folder still goes to the top level, last.
    select(*w, {node(*w, "A0000000-0000-0000-0000-000000000002")});
    withDialog(w->actions().actNewFolder, [](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建组"));
        typeInto(dialog, "edtName", QStringLiteral("机房B"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // A, E and the loose server, plus the new folder appended last at index 3, even though a2
    // inside A was selected.
    QCOMPARE(root->childCount(), 4);
    QCOMPARE(root->child(3)->text(0), QStringLiteral("机房B(x0)"));
    QCOMPARE(root->text(0), QStringLiteral("服务器(4x3)"));
    // The new folder in sight and current, its collapsed root opened.
    QVERIFY(root->isExpanded());
    QCOMPARE(TreeView(*w)->currentItem(), root->child(3));
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{root->child(3)});
    const auto saved = savedDocument();
    const TJsonNode *data = saved->find("Connections")->find("data");
    QCOMPARE(data->count(), 4);
    QCOMPARE(data->child(3)->stringOf("title"), QStringLiteral("机房B"));
    QCOMPARE(data->child(3)->intOf("type"), 3);
    // Also checks that the new folder got a braced GUID key, 38 characters long.
    QCOMPARE(data->child(3)->stringOf("key").size(), 38);
    // An empty folder is saved with an array under "data", not without the member.
    QVERIFY(data->child(3)->find("data")->isArray());
}

void TestTreeCommands::emptyOrCancelledFolderNameChangesNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    // The first row types nothing: typeInto clears the field and Enter confirms an empty name. The
    // second row types a name and cancels with Escape.
    QTest::newRow("empty name, Enter") << QString() << int(Qt::Key_Return);
    QTest::newRow("a name, Esc") << QStringLiteral("x") << int(Qt::Key_Escape);
}

void TestTreeCommands::emptyOrCancelledFolderNameChangesNothing()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    auto w = start();
    // The file as written by init, formatted the same way as the later read, so the two can be
    // compared byte for byte.
    const QByteArray before = FormatJson(*savedDocument());
    QTreeWidgetItem *folderNode = node(*w, "F0000000-0000-0000-0000-000000000001");
    select(*w, {folderNode});
    withDialog(w->actions().actEditFolder, [&](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("修改"));
        typeInto(dialog, "edtName", typed);
        QTest::keyClick(dialog, Qt::Key(key));
    });
    // Clicking the server root enables the New folder action for the second dialog.
    click(*w, TreeView(*w)->topLevelItem(1));
    withDialog(w->actions().actNewFolder, [&](QWidget *dialog) {
        typeInto(dialog, "edtName", typed);
        QTest::keyClick(dialog, Qt::Key(key));
    });
    QCOMPARE(folderNode->text(0), QStringLiteral("A(x3)"));
    QCOMPARE(TreeView(*w)->topLevelItem(1)->childCount(), 3);
    // Neither the edit nor the new folder wrote anything to the file.
    QCOMPARE(FormatJson(*savedDocument()), before);
}

void TestTreeCommands::renameFolderKeepsItsCount()
{
    auto w = start();
    QTreeWidgetItem *folderNode = node(*w, "F0000000-0000-0000-0000-000000000001");
    select(*w, {folderNode});
    withDialog(w->actions().actEditFolder, [](QWidget *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("edtName");
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("A"));
        // The dialog opens with the old name selected, so typing replaces it without clearing it
        // first.
        QCOMPARE(name->selectedText(), QStringLiteral("A"));
        typeText(name, QStringLiteral("机房 A"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // The folder keeps its "(x3)" suffix, while the saved title holds only the new name.
    QCOMPARE(folderNode->text(0), QStringLiteral("机房 A(x3)"));
    QCOMPARE(savedDocument()->find("Connections")->find("data")->child(0)->stringOf("title"), QStringLiteral("机房 A"));
}

void TestTreeCommands::newAndEditedIdCard()
{
    auto w = start();
    QTreeWidgetItem *cardsRoot = TreeView(*w)->topLevelItem(0);
    // The click on the card root is what enables New ID card.
    click(*w, cardsRoot);
    withDialog(w->actions().actNewIDCard, [](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建用户"));
        typeInto(dialog, "edtName", QStringLiteral("dba"));
        typeInto(dialog, "edtUser", QStringLiteral("sa"));
        typeInto(dialog, "edtPassword", QStringLiteral("S3cret!"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Appended after ops and dev.
    QCOMPARE(cardsRoot->childCount(), 3);
    QTreeWidgetItem *added = cardsRoot->child(2);
    QCOMPARE(added->text(0), QStringLiteral("dba"));
    QCOMPARE(TServerTree::NodeImage(added), int(TImageList::IdCard));
    auto saved = savedDocument();
    const TJsonNode *card = saved->find("ID Cards")->find("data")->child(2);
    QCOMPARE(card->intOf("type"), 1);
    QCOMPARE(card->stringOf("user"), QStringLiteral("sa"));
    // The password is saved encoded, and decoding it gives back what was typed.
    QCOMPARE(DecodePassword(card->stringOf("password")), QStringLiteral("S3cret!"));
    const QString key = card->stringOf("key");
    QCOMPARE(key.size(), 38);

    select(*w, {added});
    withDialog(w->actions().actEditIDCard, [](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("修改"));
        typeInto(dialog, "edtName", QStringLiteral("dba2"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QCOMPARE(added->text(0), QStringLiteral("dba2"));
    saved = savedDocument();
    card = saved->find("ID Cards")->find("data")->child(2);
    QCOMPARE(card->stringOf("title"), QStringLiteral("dba2"));
    // Editing the card changes its title but keeps its key.
    QCOMPARE(card->stringOf("key"), key);
}

void TestTreeCommands::newServerGoesNextToTheSelection_data()
{
    QTest::addColumn<QByteArray>("clicked");
    QTest::addColumn<QByteArray>("targetKey");
    QTest::addColumn<QString>("targetCaption");
    QTest::addColumn<QString>("rootCaption");
    // Clicking a server inside folder A puts the new server at the end of A. A becomes x4 and the
    // root's count of servers in folders goes from 3 to 4.
    QTest::newRow("next to a server in a folder") << QByteArray("A0000000-0000-0000-0000-000000000002")
                                                  << QByteArray("F0000000-0000-0000-0000-000000000001") << "A(x4)"
                                                  << "服务器(3x4)";
    // Clicking the empty folder E puts the server into E.
    QTest::newRow("into a folder") << QByteArray("F0000000-0000-0000-0000-000000000002")
                                   << QByteArray("F0000000-0000-0000-0000-000000000002") << "E(x1)"
                                   << "服务器(3x4)";
    // Next to a loose server, the target is the server root itself. The root gets a fourth direct
    // child, so its caption becomes 4x3.
    QTest::newRow("next to a loose server") << QByteArray("B0000000-0000-0000-0000-000000000001")
                                            << QByteArray("F31F8350-2C9B-4C22-92DB-2738BEA6FC93") << "服务器(4x3)"
                                            << "服务器(4x3)";
}

void TestTreeCommands::newServerGoesNextToTheSelection()
{
    QFETCH(QByteArray, clicked);
    QFETCH(QByteArray, targetKey);
    QFETCH(QString, targetCaption);
    QFETCH(QString, rootCaption);
    auto w = start();
    // Expanded so that the nodes inside folders have a rectangle the click can hit.
    TreeView(*w)->expandAll();
    click(*w, node(*w, clicked.constData()));
    QVERIFY(w->actions().actNewConnect->isEnabled());
    withDialog(w->actions().actNewConnect, [](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加新服务器"));
        typeInto(dialog, "edtSvr", QStringLiteral("127.0.0.21"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTreeWidgetItem *target = node(*w, targetKey.constData());
    // The new server is expected as the target's last child.
    QTreeWidgetItem *added = target->child(target->childCount() - 1);
    QCOMPARE(added->text(0), QStringLiteral("127.0.0.21"));
    QCOMPARE(TServerTree::NodeImage(added), int(TImageList::ServerOffline));
    // The new server gets a status thread as soon as it is added.
    QVERIFY(TServerTree::ItemOf(added)->PingThd()); // watched at once
    QCOMPARE(target->text(0), targetCaption);
    QCOMPARE(TreeView(*w)->topLevelItem(1)->text(0), rootCaption);
    const auto saved = savedDocument();
    const TJsonNode *savedTarget = saved->find("Connections");
    // When the target is the server root, the "Connections" node is the saved parent. Otherwise
    // the folder with that key is looked up among its children.
    if (savedTarget->stringOf("key") != QStringLiteral("{%1}").arg(QLatin1String(targetKey))) {
        for (const auto &child : *savedTarget->find("data")) {
            if (child->stringOf("key") == QStringLiteral("{%1}").arg(QLatin1String(targetKey)))
                savedTarget = child.get();
        }
    }
    const TJsonNode *data = savedTarget->find("data");
    const TJsonNode *server = data->child(data->count() - 1);
    QCOMPARE(server->intOf("type"), 2);
    QCOMPARE(server->stringOf("server"), QStringLiteral("127.0.0.21"));
    QCOMPARE(server->stringOf("title"), QStringLiteral("127.0.0.21"));
    // The port was not typed in the dialog, so 3389 is what the dialog filled in.
    QCOMPARE(server->intOf("port"), 3389);
}

void TestTreeCommands::editServerRewritesCaptionAndResumesStatus_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK") << true;
    QTest::newRow("cancel") << false;
}

void TestTreeCommands::editServerRewritesCaptionAndResumesStatus()
{
    QFETCH(bool, confirm);
    auto w = start();
    QTreeWidgetItem *loose = node(*w, "B0000000-0000-0000-0000-000000000001");
    TJsonNode *item = TServerTree::ItemOf(loose);
    QList<TProbeResult> results;
    // Only results for the loose server are kept, so the probes of the other servers do not count.
    connect(&w->monitor(), &TStatusMonitor::resultApplied, this, [&](TJsonNode *from, TProbeResult result) {
        if (from == item)
            results << result;
    });
    // Waits for a first probe result so that the status thread is known to be running before the
    // dialog opens.
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 10000); // it answers on loopback
    select(*w, {loose});
    // F2 needs the keyboard focus to be on the tree.
    TreeView(*w)->setFocus();
    // F2 on the tree edits the selected server.
    withDialog([&] { QTest::keyClick(TreeView(*w), Qt::Key_F2); },
               [&](QWidget *dialog) {
                   QCOMPARE(dialog->windowTitle(), QStringLiteral("修改"));
                   // With the title cleared, the confirmed caption shows the address followed by
                   // the new description.
                   typeInto(dialog, "edtTitle", QString());
                   typeInto(dialog, "edtSvr", QStringLiteral("127.0.0.22"));
                   typeInto(dialog, "edtDesc", QStringLiteral("新说明"));
                   QTest::keyClick(dialog, confirm ? Qt::Key_Return : Qt::Key_Escape);
               });
    QCOMPARE(loose->text(0), confirm ? QStringLiteral("127.0.0.22(新说明)") : QStringLiteral("loose(d)"));
    QCOMPARE(savedDocument()->find("Connections")->find("data")->child(2)->stringOf("server"),
             confirm ? QStringLiteral("127.0.0.22") : QStringLiteral("127.0.0.14"));
    // However the dialog ended, the status thread goes on.
    results.clear();
    // Two fresh results after the dialog closed show that probing carried on, whether the dialog
    // was confirmed or cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(results.size() >= 2, 10000);
}

void TestTreeCommands::userPathFromAFreshStart()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    // Kept alive for the whole test, through the connection made below.
    const TAcceptCertificates acceptCertificates;
    // With no file at all, the window starts from an empty tree: "0x0".
    QVERIFY(QFile::remove(FDir->filePath("SvrDB.json")));
    auto w = start();
    QTreeWidgetItem *root = TreeView(*w)->topLevelItem(1);
    QCOMPARE(root->text(0), QStringLiteral("服务器(0x0)"));
    const auto savedServers = [this]() -> QList<const TJsonNode *> {
        // The returned pointers point into the parsed document, so it is kept in a static. Each
        // call replaces it, which invalidates the list returned by the previous call.
        static std::unique_ptr<TJsonNode> saved;
        saved = savedDocument();
        QList<const TJsonNode *> servers;
        // Looks only at servers inside top-level folders, which is enough because this test puts
        // its one server inside "lab".
        for (const auto &f : *saved->find("Connections")->find("data"))
            for (const auto &s : *f->find("data"))
                servers << s.get();
        return servers;
    };

    // A folder.
    click(*w, root);
    withDialog(w->actions().actNewFolder, [](QWidget *dialog) {
        typeInto(dialog, "edtName", QStringLiteral("lab"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QCOMPARE(root->childCount(), 1);
    QTreeWidgetItem *lab = root->child(0);
    QCOMPARE(savedDocument()->find("Connections")->find("data")->child(0)->stringOf("title"), QStringLiteral("lab"));

    // A server in it, pointing at the shadow server.
    click(*w, lab);
    withDialog(w->actions().actNewConnect, [&](QWidget *dialog) {
        typeInto(dialog, "edtTitle", QStringLiteral("shadow"));
        typeInto(dialog, "edtSvr", QStringLiteral("127.0.0.1"));
        typeInto(dialog, "edtUser", TShadowServer::userName());
        typeInto(dialog, "edtPwd", TShadowServer::password());
        auto *port = dialog->findChild<QSpinBox *>("spnPort");
        QVERIFY(port);
        // Selecting the spin box's text makes the typed digits replace the default port.
        port->selectAll();
        QTest::keyClicks(port, QString::number(shadow.port()));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QCOMPARE(lab->text(0), QStringLiteral("lab(x1)"));
    QCOMPARE(savedServers().size(), 1);
    QCOMPARE(savedServers().first()->intOf("port"), int(shadow.port()));
    QCOMPARE(DecodePassword(savedServers().first()->stringOf("password")), TShadowServer::password());

    // Connect.
    QTreeWidgetItem *serverNode = lab->child(0);
    select(*w, {serverNode});
    w->actions().actConnect->trigger();
    // Triggering Connect opens exactly one session window.
    QCOMPARE(w->sessions().openClients().size(), 1);
    QPointer<TfrmClient> client = w->sessions().openClients().first();
    // Waits up to 15 seconds for the shadow server to accept the login.
    QTRY_COMPARE_WITH_TIMEOUT(client->client()->Connected(), 1, 15000);

    // Edit its port.
    withDialog(w->actions().actEditConnect, [](QWidget *dialog) {
        auto *port = dialog->findChild<QSpinBox *>("spnPort");
        QVERIFY(port);
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("3390"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QCOMPARE(savedServers().first()->intOf("port"), 3390);

    // Delete it: the open session closes first, and nothing points at the freed item.
    select(*w, {serverNode});
    w->actions().actDelConnect->trigger();
    // One question was asked and answered Yes, the hook's default. The expected text holds both
    // the title and the address.
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().text, QStringLiteral("shadow（127.0.0.1）,确定删除?"));
    QVERIFY(w->sessions().openClients().isEmpty());
    QCOMPARE(Pages(*w)->count(), 0);
    QCOMPARE(lab->text(0), QStringLiteral("lab(x0)"));
    QVERIFY(savedServers().isEmpty());
    // The QPointer clears once the client window is actually deleted. That can happen after the
    // action returns, so the test retries.
    QTRY_VERIFY(!client);
    QTRY_COMPARE_WITH_TIMEOUT(TRdpSession::runningThreadCount(), 0, 10000);
}

void TestTreeCommands::deleteServersAsksOnce_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

void TestTreeCommands::deleteServersAsksOnce()
{
    QFETCH(int, answer);
    const bool yes = answer == int(QMessageBox::Yes);
    auto w = start();
    QTreeWidgetItem *folderNode = node(*w, "F0000000-0000-0000-0000-000000000001");
    QTreeWidgetItem *a1 = node(*w, "A0000000-0000-0000-0000-000000000001");
    QTreeWidgetItem *a3 = node(*w, "A0000000-0000-0000-0000-000000000003");
    QTreeWidgetItem *loose = node(*w, "B0000000-0000-0000-0000-000000000001");
    // Guarded pointers, so the test can tell when the status threads are deleted.
    QPointer<QObject> thread1 = TServerTree::ItemOf(a1)->PingThd();
    QPointer<QObject> thread3 = TServerTree::ItemOf(a3)->PingThd();
    QVERIFY(thread1 && thread3);
    // Three servers, a folder and an ID card selected: one question, for the three servers.
    select(*w, {a1, a3, loose, node(*w, "F0000000-0000-0000-0000-000000000002"),
                node(*w, "C0000000-0000-0000-0000-000000000001")});
    // The single queued answer goes to the single question.
    FAnswers = {answer};
    w->actions().actDelConnect->trigger();

    QCOMPARE(FBoxes.size(), 1);
    // Only the three servers are counted. The folder and the ID card in the selection do not add
    // to the number.
    QCOMPARE(FBoxes[0].text, QStringLiteral("确定删除选中的 3 个服务器?"));
    QCOMPARE(int(FBoxes[0].icon), int(QMessageBox::Warning));
    // The default button of the question is No.
    QCOMPARE(int(FBoxes[0].defaultButton), int(QMessageBox::No));
    // Deleting servers leaves the selected folder and ID card alone, whatever the answer.
    QVERIFY(node(*w, "F0000000-0000-0000-0000-000000000002"));
    QVERIFY(node(*w, "C0000000-0000-0000-0000-000000000001"));
    const auto saved = savedDocument();
    const TJsonNode *data = saved->find("Connections")->find("data");
    if (!yes) {
        // After No, A keeps its three servers on screen and on disk, and their threads live on.
        QCOMPARE(folderNode->childCount(), 3);
        QCOMPARE(data->child(0)->find("data")->count(), 3);
        QVERIFY(thread1 && thread3);
        return;
    }
    // After Yes, only a2 is left in A, and the loose server has gone from the root.
    QCOMPARE(folderNode->childCount(), 1);
    QCOMPARE(TServerTree::ItemOf(folderNode->child(0))->stringOf("title"), QStringLiteral("a2"));
    QCOMPARE(folderNode->text(0), QStringLiteral("A(x1)"));
    // The root now has 2 direct children (A and E) and 1 server inside folders.
    QCOMPARE(TreeView(*w)->topLevelItem(1)->text(0), QStringLiteral("服务器(2x1)"));
    QTRY_VERIFY(!thread1 && !thread3); // stopped and freed
    QCOMPARE(data->child(0)->find("data")->count(), 1);
    // Folders A and E are left; the loose server has been removed.
    QCOMPARE(data->count(), 2); // the folders; the loose server is gone
}

void TestTreeCommands::deleteOneServerNamesItsTitleAndAddress_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::newRow("title and address") << "a1"
                                       << "a1（127.0.0.11）,确定删除?";
    QTest::newRow("no title") << ""
                              << "127.0.0.11,确定删除?";
}

void TestTreeCommands::deleteOneServerNamesItsTitleAndAddress()
{
    QFETCH(QString, title);
    QFETCH(QString, question);
    auto w = start();
    QTreeWidgetItem *a1 = node(*w, "A0000000-0000-0000-0000-000000000001");
    // The title is changed in memory only, before the question is built from it.
    TServerTree::ItemOf(a1)->setStringOf("title", title);
    select(*w, {a1});
    // Answering No leaves the server in place, so the check below only concerns the question's
    // text.
    FAnswers = {int(QMessageBox::No)};
    w->actions().actDelConnect->trigger();
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes[0].text, question);
    QVERIFY(node(*w, "A0000000-0000-0000-0000-000000000001"));
}

void TestTreeCommands::copyServerWithCtrlD_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("copyTitle");
    QTest::addColumn<int>("position"); // of the copy among its siblings
    // The copy lands right after its original. a1 is at index 0, so the copy is at index 1.
    QTest::newRow("in a folder") << QByteArray("A0000000-0000-0000-0000-000000000001") << "a1 - 副本" << 1;
    QTest::newRow("the last of a folder") << QByteArray("A0000000-0000-0000-0000-000000000003") << "a3 - 副本" << 3;
    // The loose server is child 2 of the root, so its copy is at index 3.
    QTest::newRow("at the top level") << QByteArray("B0000000-0000-0000-0000-000000000001") << "loose - 副本" << 3;
}

void TestTreeCommands::copyServerWithCtrlD()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, copyTitle);
    QFETCH(int, position);
    auto w = start();
    QTreeWidgetItem *original = node(*w, key.constData());
    TJsonNode *originalItem = TServerTree::ItemOf(original);
    // A password is set on the original so the test can check that the copy carries it too.
    originalItem->setStringOf("password", EncodePassword(QStringLiteral("S3cret")));
    QTreeWidgetItem *parentNode = original->parent();
    const int siblings = parentNode->childCount();
    click(*w, original);
    // The Ctrl+D shortcut only fires in an active window with the focus on the tree. Focus arrives
    // asynchronously, so the test waits for it.
    w->activateWindow();
    TreeView(*w)->setFocus();
    QTRY_VERIFY(TreeView(*w)->hasFocus());
    QTest::keyClick(TreeView(*w), Qt::Key_D, Qt::ControlModifier);

    // Copying asks no question.
    QCOMPARE(FBoxes.size(), 0);
    QCOMPARE(parentNode->childCount(), siblings + 1);
    QTreeWidgetItem *copy = parentNode->child(position);
    QCOMPARE(parentNode->indexOfChild(original), position - 1);
    QCOMPARE(TreeView(*w)->currentItem(), copy);
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{copy});
    const TJsonNode *copyItem = TServerTree::ItemOf(copy);
    QCOMPARE(copyItem->stringOf("title"), copyTitle);
    QVERIFY(copyItem->stringOf("key") != originalItem->stringOf("key"));
    // The copy gets its own status thread.
    QVERIFY(copyItem->PingThd()); // watched like any server
    QCOMPARE(copy->text(0), copyTitle + QStringLiteral("(d)"));

    // Saved, next to the original, with everything but key and title the same.
    const auto saved = savedDocument();
    const TJsonNode *savedCopy = saved->findPath("Connections.data");
    // For a server inside a folder, the original sits in folder A, which is child 0 of the saved
    // "data".
    if (parentNode != TreeView(*w)->topLevelItem(1))
        savedCopy = savedCopy->child(0)->find("data");
    const TJsonNode *savedOriginal = savedCopy->child(position - 1);
    savedCopy = savedCopy->child(position);
    QCOMPARE(savedCopy->stringOf("key"), copyItem->stringOf("key"));
    QCOMPARE(DecodePassword(savedCopy->stringOf("password")), QStringLiteral("S3cret"));
    // The copy must equal the original in every member except key and title.
    auto expected = savedOriginal->copy();
    expected->setStringOf("key", copyItem->stringOf("key"));
    expected->setStringOf("title", copyTitle);
    QCOMPARE(FormatJson(*savedCopy), FormatJson(*expected));
}

void TestTreeCommands::deletingAServerClosesItsSession()
{
    // The server listens but never accepts a connection, so the session stays stuck connecting.
    QTcpServer silent; // a session that stays connecting
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto w = start();
    QTreeWidgetItem *loose = node(*w, "B0000000-0000-0000-0000-000000000001");
    TServerTree::ItemOf(loose)->setIntOf("port", silent.serverPort());
    // Opens the session in a tab directly, without going through the connect action.
    w->sessions().OpenSessionInTab(loose);
    QCOMPARE(Pages(*w)->count(), 1);
    QPointer<TfrmClient> client = w->sessions().openClients().first();
    select(*w, {loose});
    w->actions().actDelConnect->trigger();
    // The question was answered Yes by default, so the node is gone along with its tab and its
    // client.
    QVERIFY(!node(*w, "B0000000-0000-0000-0000-000000000001"));
    QCOMPARE(Pages(*w)->count(), 0);
    QVERIFY(w->sessions().openClients().isEmpty());
    QTRY_VERIFY(!client);
}

void TestTreeCommands::deleteFolderOnlyWhenEmpty()
{
    auto w = start();
    select(*w, {node(*w, "F0000000-0000-0000-0000-000000000001")});
    w->actions().actDelFolder->trigger();
    // A folder that still holds servers is not deleted. The user only gets an information box with
    // a single Yes button.
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes[0].text, QStringLiteral("无法删除，请先删除服务器"));
    QCOMPARE(int(FBoxes[0].buttons), int(QMessageBox::Yes));
    QVERIFY(node(*w, "F0000000-0000-0000-0000-000000000001"));

    FBoxes.clear();
    select(*w, {node(*w, "F0000000-0000-0000-0000-000000000002")});
    // The first attempt on the empty folder E is answered No and keeps it.
    FAnswers = {int(QMessageBox::No)};
    w->actions().actDelFolder->trigger();
    QVERIFY(node(*w, "F0000000-0000-0000-0000-000000000002"));
    // The queue is empty now, so this second attempt is answered Yes and removes E.
    w->actions().actDelFolder->trigger();
    QCOMPARE(FBoxes.size(), 2);
    QCOMPARE(FBoxes[1].text, QStringLiteral("亲，您要删除组?"));
    QVERIFY(!node(*w, "F0000000-0000-0000-0000-000000000002"));
    QCOMPARE(TreeView(*w)->topLevelItem(1)->text(0), QStringLiteral("服务器(2x3)"));
    // Only A and the loose server remain saved.
    QCOMPARE(savedDocument()->find("Connections")->find("data")->count(), 2);
}

void TestTreeCommands::deleteIdCard()
{
    auto w = start();
    select(*w, {node(*w, "C0000000-0000-0000-0000-000000000002")});
    w->actions().actDelIDCard->trigger();
    QCOMPARE(FBoxes.size(), 1);
    // Only the opening of the question is checked.
    QVERIFY(FBoxes[0].text.startsWith(QStringLiteral("亲，id卡很方便的哦")));
    QVERIFY(!node(*w, "C0000000-0000-0000-0000-000000000002"));
    // Only ops is left among the saved cards.
    QCOMPARE(savedDocument()->find("ID Cards")->find("data")->count(), 1);
}

void TestTreeCommands::applyIdCardToTheRoot_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("folderServer");  // user of a1 afterwards
    QTest::addColumn<QString>("folderCaption"); // caption of a1 afterwards
    // Without subfolders, only the loose server changes, so a1 keeps user "old" and its "(d)"
    // caption.
    QTest::newRow("loose servers only") << false << QStringLiteral("old") << QStringLiteral("a1(d)");
    QTest::newRow("folders too") << true << QStringLiteral("opsuser") << QStringLiteral("a1");
}

void TestTreeCommands::applyIdCardToTheRoot()
{
    QFETCH(bool, subfolders);
    QFETCH(QString, folderServer);
    QFETCH(QString, folderCaption);
    auto w = start();
    QTreeWidgetItem *loose = node(*w, "B0000000-0000-0000-0000-000000000001");
    QTreeWidgetItem *a1 = node(*w, "A0000000-0000-0000-0000-000000000001");
    QCOMPARE(loose->text(0), QStringLiteral("loose(d)"));
    // Selecting the server root makes it the target of the card.
    select(*w, {TreeView(*w)->topLevelItem(1)});
    withDialog(w->actions().actApplyIDCard, [subfolders](QWidget *dialog) {
        auto *cards = dialog->findChild<QComboBox *>("cbbCard");
        QVERIFY(cards);
        // The dialog preselects the first card, ops.
        QCOMPARE(cards->currentText(), QStringLiteral("ops"));
        dialog->findChild<QCheckBox *>("chkSubfolders")->setChecked(subfolders);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    const auto saved = savedDocument();
    const TJsonNode *data = saved->find("Connections")->find("data");
    // The folder's servers change only with "应用到文件夹".
    QCOMPARE(data->child(2)->stringOf("user"), QStringLiteral("opsuser"));
    QCOMPARE(DecodePassword(data->child(2)->stringOf("password")), QStringLiteral("Ops#1"));
    QCOMPARE(data->child(2)->stringOf("description"), QString());
    QCOMPARE(data->child(0)->find("data")->child(0)->stringOf("user"), folderServer);
    // The captions show the card's (empty) description at once, not the replaced one.
    QCOMPARE(loose->text(0), QStringLiteral("loose"));
    QCOMPARE(a1->text(0), folderCaption);
}

void TestTreeCommands::failedSaveIsReportedAndKeptInMemory()
{
    auto w = start();
    const QByteArray before = FormatJson(*savedDocument());
    QTreeWidgetItem *root = TreeView(*w)->topLevelItem(1);
    click(*w, root);
    {
        // The limit lasts only for this block, so later saves can write the file again.
        TFileSizeLimit full(64); // the disk is full, as far as this process can tell
        withDialog(w->actions().actNewFolder, [](QWidget *dialog) {
            typeInto(dialog, "edtName", QStringLiteral("later"));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }
    QCOMPARE(FBoxes.size(), 1);
    // The error message names the file.
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("SvrDB.json")), qPrintable(FBoxes.first().text));
    // The failed save left the old file complete on disk.
    QCOMPARE(FormatJson(*savedDocument()), before); // the old file, whole
    // The new folder still appears in the tree even though it was not saved.
    QCOMPARE(root->child(root->childCount() - 1)->text(0), QStringLiteral("later(x0)"));

    // The change stayed in memory: the next save writes it.
    select(*w, {node(*w, "F0000000-0000-0000-0000-000000000002")});
    withDialog(w->actions().actEditFolder, [](QWidget *dialog) {
        typeInto(dialog, "edtName", QStringLiteral("E2"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    const auto saved = savedDocument();
    const TJsonNode *data = saved->find("Connections")->find("data");
    // The renamed folder E at index 1, and the folder kept from the failed save as the last entry,
    // now both reach the file.
    QCOMPARE(data->child(1)->stringOf("title"), QStringLiteral("E2"));
    QCOMPARE(data->child(data->count() - 1)->stringOf("title"), QStringLiteral("later"));
}

// QTEST_MAIN creates the application object the real main window needs.
QTEST_MAIN(TestTreeCommands)
#include "tst_treecommands.moc"
