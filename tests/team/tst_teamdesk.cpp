// The program on a team database: the real main window against a real PostgreSQL server, with a
// second desk beside it (a store and its mirror in the test) making changes the way another
// program would.

#include "../support/TModalDialog.h"
#include "TJsonNode.h"
#include "TMainWindowParts.h"
#include "TPgTestServer.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMainActions.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"
#include "uTeamDesk.h"
#include "uTeamMirror.h"
#include "uTeamStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace {

// How long openOther waits for the other desk's store to open, in milliseconds.
constexpr int kOpenMs = 15000;
// A change made at one desk reaches the other within a second; the waits leave room for a busy CI.
constexpr int kFeedMs = 8000;

// Fixed keys for the two folders and three servers of TeamDocument, so a test can find the same
// item in the window's tree, the other desk's mirror and the database rows. As strings, the A…
// keys sort before the B… keys, which fixes the order of ids in the revision query below.
const QString kFolderA = QStringLiteral("{F0000000-0000-0000-0000-00000000000A}");
const QString kFolderB = QStringLiteral("{F0000000-0000-0000-0000-00000000000B}");
const QString kA1 = QStringLiteral("{A0000000-0000-0000-0000-000000000001}");
const QString kA2 = QStringLiteral("{A0000000-0000-0000-0000-000000000002}");
const QString kB1 = QStringLiteral("{B0000000-0000-0000-0000-000000000001}");

TJsonNode *AddItem(TJsonNode &parent, ItemType type, const QString &key, const QString &title)
{
    TJsonNode *item = DataArrayOf(parent)->addObject();
    item->setStringOf(DocKey::Key, key);
    item->setIntOf(DocKey::Type, int(type));
    item->setStringOf(DocKey::Title, title);
    if (type == ItemType::Folder)
        item->addArray(DocKey::Data);
    else
        item->setStringOf(DocKey::Server, QStringLiteral("127.0.0.%1").arg(DataArrayOf(parent)->count() + 10));
    return item;
}

// Folder A [a1 a2], folder B [b1].
std::unique_ptr<TJsonNode> TeamDocument()
{
    // Starts from the program's default document and fills its server root; init moves the result
    // into each fresh database.
    std::unique_ptr<TJsonNode> document = MakeDefaultDocument();
    TJsonNode *servers = document->find(DocKey::Connections);
    TJsonNode *a = AddItem(*servers, ItemType::Folder, kFolderA, QStringLiteral("A"));
    AddItem(*a, ItemType::Server, kA1, QStringLiteral("a1"));
    AddItem(*a, ItemType::Server, kA2, QStringLiteral("a2"));
    TJsonNode *b = AddItem(*servers, ItemType::Folder, kFolderB, QStringLiteral("B"));
    AddItem(*b, ItemType::Server, kB1, QStringLiteral("b1"));
    return document;
}

// Expects the node to carry a document item.
QString TitleOf(const QTreeWidgetItem *node) { return TServerTree::ItemOf(node)->stringOf(DocKey::Title); }

// "A[a1 a2] B[b1]": the server root's children by title, a folder's in brackets.
QString Outline(const QTreeWidgetItem *container)
{
    // Walks the children in tree order and recurses into folders, so a difference in order or
    // nesting shows in the string; an empty folder gives "B[]".
    QStringList parts;
    for (int i = 0; i < container->childCount(); ++i) {
        const QTreeWidgetItem *child = container->child(i);
        QString part = TitleOf(child);
        if (IsItemType(*TServerTree::ItemOf(child), ItemType::Folder))
            part += QLatin1Char('[') + Outline(child) + QLatin1Char(']');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// Outline of the window's whole server tree, from the server root node down.
QString TreeOutline(TfrmMain &w) { return Outline(w.tree().FindTreeNodeByKey(Doc::ServerRootKey())); }

// The same outline from a document.
QString DocumentOutline(const TJsonNode &container)
{
    // Reads each data array in stored order, so comparing the result with TreeOutline checks that
    // a document and the window agree child by child.
    QStringList parts;
    const TJsonNode *data = container.find(DocKey::Data);
    for (const auto &child : *data) {
        QString part = child->stringOf(DocKey::Title);
        if (IsItemType(*child, ItemType::Folder))
            part += QLatin1Char('[') + DocumentOutline(*child) + QLatin1Char(']');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// Banner the window shows while the team tree is read-only, found by its object name.
QLabel *ReadOnlyBanner(const TfrmMain &w) { return MainWindowPart<QLabel>(w, "lblReadOnly"); }

// Saves w's document and answers the conflict question that comes with the named button; the
// question's text, or nothing when none came.
QString SaveAnsweringTheConflict(TfrmMain &w, const QString &button)
{
    QString question;
    // The first lambda handles the box when it opens: it copies the text from the label Qt's
    // QMessageBox names qt_msgbox_label, then clicks the button with the given object name. The
    // second lambda runs the save that raises the box.
    RunModal(
        [&](QDialog *box) {
            question = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
            Child<QAbstractButton>(box, button.toLatin1().constData())->click();
        },
        [&] {
            w.database().SaveDatabase(w.database().document(), false);
            return true;
        });
    return question;
}

} // namespace

// Drives the real main window against a database of its own per test, while FOther and
// FOtherMirror change the same database the way another program would.
class TestTeamDesk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void treeComesFromTheTeamAndEditsGoThereItemByItem();
    void otherDesksChangesShowInPlace();
    void sameItemChangedAtBothDesksAsksWhichStays_data();
    void sameItemChangedAtBothDesksAsksWhichStays();
    void folderDeletedHereAndFilledThereAsksWhichStays_data();
    void folderDeletedHereAndFilledThereAsksWhichStays();
    void serverStoppedMakesTheTreeReadOnlyUntilItIsBack();
    void unreachableAtStartShowsTheLastCopyReadOnly();
    void readOnlyUserGetsAReadOnlyTree();
    void malformedAddressIsToldWithoutHanging();
    void firstDeskOnAnEmptyDatabaseAndMoveIn();
    void restoreReplacesTheTreeAtEveryDesk();
    void deletedServersSessionStaysOpen();
    void passwordIsAskedWhenTheServerWantsOne();

private:
    // Shows a new main window. A non-empty address replaces VORLA_DATABASE first, and it stays set
    // for later starts in the same test.
    std::unique_ptr<TfrmMain> start(const QString &address = QString());
    // Makes a fresh store and mirror for the other desk and opens the store. The mirror is not
    // loaded here, so callers that need its items call load afterwards.
    bool openOther();
    // The other desk writes what it changed in its mirror's document.
    bool otherWrites();

    // One PostgreSQL server for the whole run; tests that stop it start it again, and init
    // restarts it if a test did not.
    TPgTestServer FServer;
    // Database of the running test, named desk1, desk2, … from FDatabases; each data row counts,
    // as init runs per row.
    QString FDatabase;
    int FDatabases = 0;
    // App directory of the running test, handed to the window through VORLA_APPDIR; the kept copy
    // of the team tree is looked for here.
    std::unique_ptr<QTemporaryDir> FDir;
    // Every message box shown during the test, recorded by the hook set in init.
    QList<TMsgBox> FBoxes;
    // The other desk's store and mirror; tests that work without them reset both.
    std::unique_ptr<TTeamStore> FOther;
    std::unique_ptr<TTeamMirror> FOtherMirror;
};

// Skips the whole suite when the PostgreSQL binaries are missing, before any server is started.
void TestTeamDesk::initTestCase()
{
    if (!TPgTestServer::binariesPresent())
        QSKIP("PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)");
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
}

void TestTeamDesk::init()
{
    // A test that stopped the server and failed before restarting it would leave it down; this
    // brings it back.
    if (!FServer.isRunning())
        QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    // The counter gives every test a database of its own: the fourth run of init works on desk4.
    FDatabase = QStringLiteral("desk%1").arg(++FDatabases);
    QVERIFY2(FServer.createDatabase(FDatabase), qPrintable(FServer.errorString()));
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Each test's window gets a fresh app directory and this test's database address.
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    qputenv("VORLA_DATABASE", FServer.address(FDatabase).toUtf8());
    FBoxes.clear();
    // Records each box and answers Yes, so no box blocks a test; tests then read FBoxes to see
    // what the user would have been told.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Yes);
    });
    // The other desk puts the team's tree in place.
    QVERIFY(openOther());
    // Moving in needs a database without items, which the fresh database is. The mirror is loaded
    // only afterwards, so it starts from the moved-in tree.
    const TTeamWriteResult movedIn = FOther->moveIn(*TeamDocument());
    QVERIFY2(movedIn.ok(), qPrintable(movedIn.Error));
    QString error;
    QVERIFY2(FOtherMirror->load(*FOther, &error), qPrintable(error));
}

void TestTeamDesk::cleanup()
{
    // Undoes init. FDir goes last; destroying the QTemporaryDir removes the app directory together
    // with any copy the window left in it.
    FOtherMirror.reset();
    FOther.reset();
    TMsgTools::SetHook(nullptr);
    qunsetenv("VORLA_DATABASE");
    FDir.reset();
}

bool TestTeamDesk::openOther()
{
    // Replacing the pointers drops any earlier store and mirror, so a call after the server
    // restarts gives a fresh connection.
    FOther = std::make_unique<TTeamStore>();
    FOtherMirror = std::make_unique<TTeamMirror>();
    QString error;
    if (!FOther->setAddress(FServer.address(FDatabase), &error))
        return false;
    // open starts connecting; waitForOpen blocks for up to kOpenMs and reports whether the store
    // opened.
    FOther->open();
    if (!FOther->waitForOpen(kOpenMs))
        return false;
    // The store itself is the connection's context, so the connection ends with the store; each
    // announcement of changed rows and deleted ids goes into the mirror.
    connect(
        FOther.get(), &TTeamStore::itemsChanged, FOther.get(),
        [this](const QList<TTeamItemRow> &rows, const QStringList &deleted) { FOtherMirror->apply(rows, deleted); });
    return true;
}

bool TestTeamDesk::otherWrites()
{
    // localChanges lists what was edited in the mirror's document since the last write;
    // applyWritten then takes in the result, after which the same edits are not listed again.
    const QList<TTeamOp> ops = FOtherMirror->localChanges();
    const TTeamWriteResult result = FOther->write(ops);
    // On failure the ops stay untaken in the mirror, and the caller's QVERIFY fails.
    if (!result.ok()) {
        qWarning() << result.Error;
        return false;
    }
    FOtherMirror->applyWritten(ops, result);
    return true;
}

std::unique_ptr<TfrmMain> TestTeamDesk::start(const QString &address)
{
    if (!address.isEmpty())
        qputenv("VORLA_DATABASE", address.toUtf8());
    auto w = std::make_unique<TfrmMain>();
    w->show();
    // Returning nullptr when the window is never exposed makes each caller's QVERIFY(w) fail
    // instead of working on a hidden window.
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    return w;
}

void TestTeamDesk::treeComesFromTheTeamAndEditsGoThereItemByItem()
{
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w && w->team());
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));
    QVERIFY(ReadOnlyBanner(*w)->isHidden());
    QVERIFY(FBoxes.isEmpty());
    // The window title must end with the team database's address, built from the test server's
    // port and this test's database.
    QVERIFY2(w->windowTitle().endsWith(QStringLiteral("vorla@127.0.0.1:%1/%2").arg(FServer.port()).arg(FDatabase)),
             qPrintable(w->windowTitle()));

    QString before;
    // Highest revision before the edits; rows with a higher revision afterwards are exactly those
    // the save wrote.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("SELECT max(revision) FROM vorla_item"), &before));

    // A drag of b1 onto a1 (the tree's own move) and an edit saved as the edit command saves it.
    TServerTree &tree = w->tree();
    // The target node comes first and the dragged node second; b1 ends in front of a1 in folder A,
    // which leaves folder B empty.
    tree.MoveTreeNode(tree.FindTreeNodeByKey(kA1), tree.FindTreeNodeByKey(kB1));
    TJsonNode *a2 = TServerTree::ItemOf(tree.FindTreeNodeByKey(kA2));
    a2->setStringOf(DocKey::Title, QStringLiteral("a2 改过"));
    // One save writes both the move and the rename.
    w->database().SaveDatabase(w->database().document(), false);

    // Read straight from the database through the other desk's store, not through any mirror.
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)),
             QStringLiteral("A[b1 a1 a2 改过] B[]"));
    // Only those two items were written (one revision each), nothing else.
    QString changed;
    // string_agg orders by id, so the two keys come sorted, the A… key before the B… key. a1 is
    // not listed: putting b1 in front of it did not rewrite it.
    QVERIFY(FServer.psql(FDatabase,
                         QStringLiteral("SELECT string_agg(id, ',' ORDER BY id) FROM vorla_item WHERE revision > %1")
                             .arg(before.trimmed()),
                         &changed));
    QCOMPARE(changed.trimmed(), QStringList({kA2, kB1}).join(QLatin1Char(',')));
    // The file of the file mode is not written.
    QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("SvrDB.json"))));
    // The other desk learns of the move through its feed: its b1's parent is folder A's data
    // array, whose parent is folder A.
    QTRY_VERIFY_WITH_TIMEOUT(FOtherMirror->item(kB1)
                                 && FOtherMirror->item(kB1)->parent()->parent() == FOtherMirror->item(kFolderA),
                             kFeedMs);

    // The copy kept here has the last change even when the window closes right after it.
    a2->setStringOf(DocKey::Title, QStringLiteral("a2 关窗前改的"));
    w->database().SaveDatabase(w->database().document(), false);
    w->close(); // accepted (no sessions), though the window itself stays
    // The window object still exists after close, so its team and the path of its copy can still
    // be read.
    QFile copy(w->team()->copyPath());
    QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
    QVERIFY(copy.readAll().contains(QStringLiteral("a2 关窗前改的").toUtf8()));
}

void TestTeamDesk::otherDesksChangesShowInPlace()
{
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    TServerTree &tree = w->tree();
    // The nodes and their state are taken before the other desk changes anything, so the test can
    // check that the same QTreeWidgetItem objects are updated rather than rebuilt.
    QTreeWidgetItem *folderA = tree.FindTreeNodeByKey(kFolderA);
    QTreeWidgetItem *folderB = tree.FindTreeNodeByKey(kFolderB);
    QTreeWidgetItem *a2 = tree.FindTreeNodeByKey(kA2);
    folderA->setExpanded(true);
    folderB->setExpanded(false);
    TreeView(*w)->setCurrentItem(a2);
    QVERIFY(a2->isSelected());

    // The other desk adds a server to A, renames a2, moves b1 in front of a1 and deletes a1.
    TJsonNode *document = FOtherMirror->document();
    TJsonNode *otherA = FOtherMirror->item(kFolderA);
    // NewGuid gives the added server a key this window has never seen, so the window must create
    // its node from the feed.
    TJsonNode *added = AddItem(*otherA, ItemType::Server, NewGuid(), QStringLiteral("a3"));
    Q_UNUSED(added);
    FOtherMirror->item(kA2)->setStringOf(DocKey::Title, QStringLiteral("a2 新名"));
    // b1 goes to index 0 of A and then a1 is removed, so A becomes b1, a2, a3.
    FOtherMirror->item(kB1)->moveTo(DataArrayOf(*otherA), 0);
    DataArrayOf(*otherA)->removeChild(FOtherMirror->item(kA1));
    QVERIFY(otherWrites());
    QCOMPARE(DocumentOutline(*document->find(DocKey::Connections)), QStringLiteral("A[b1 a2 新名 a3] B[]"));

    // The window takes in all four changes from the other desk's one write.
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*w), QStringLiteral("A[b1 a2 新名 a3] B[]"), kFeedMs);
    // The same nodes, in the same state: expansion, selection, current.
    QCOMPARE(tree.FindTreeNodeByKey(kFolderA), folderA);
    QCOMPARE(tree.FindTreeNodeByKey(kA2), a2);
    QVERIFY(folderA->isExpanded());
    QVERIFY(!folderB->isExpanded());
    QVERIFY(a2->isSelected());
    QCOMPARE(TreeView(*w)->currentItem(), a2);
    QCOMPARE(a2->text(0), QStringLiteral("a2 新名"));
    QVERIFY(!tree.FindTreeNodeByKey(kA1));
    // The folder captions count again.
    QVERIFY2(folderA->text(0).contains(QLatin1String("3")), qPrintable(folderA->text(0)));

    // Several moves in one parent at once: the tree ends in the items' order.
    TJsonNode *dataA = DataArrayOf(*FOtherMirror->item(kFolderA));
    // With A as [b1, a2, a3], moving index 2 to 0 gives [a3, b1, a2], then moving index 1 to 2
    // gives [a3, a2, b1]; both moves go out in one write.
    dataA->child(2)->moveTo(dataA, 0);
    dataA->child(1)->moveTo(dataA, 2);
    QVERIFY(otherWrites());
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*w), QStringLiteral("A[a3 a2 新名 b1] B[]"), kFeedMs);
    QVERIFY(a2->isSelected());

    // While the filter holds text, what the other desk adds is filtered too.
    FilterEdit(*w)->setText(QStringLiteral("a2"));
    AddItem(*FOtherMirror->item(kFolderA), ItemType::Server, NewGuid(), QStringLiteral("zz"));
    QVERIFY(otherWrites());
    // The added server becomes A's fourth child and is hidden by the filter, while a2 still
    // matches it.
    QTRY_VERIFY_WITH_TIMEOUT(folderA->childCount() == 4, kFeedMs);
    QCOMPARE(TitleOf(folderA->child(3)), QStringLiteral("zz"));
    QVERIFY(folderA->child(3)->isHidden());
    QVERIFY(!a2->isHidden());
    // No message box came: the other desk's changes are taken in without asking.
    QVERIFY(FBoxes.isEmpty());
}

void TestTeamDesk::sameItemChangedAtBothDesksAsksWhichStays_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("outline"); // folder A afterwards, here and on the server
    // theirs keeps the other desk's title, mine writes this desk's title over it, and both keeps
    // theirs and adds this desk's version as a new item right after it.
    QTest::newRow("theirs") << QStringLiteral("theirs") << QStringLiteral("A[a1 他们的 a2] B[b1]");
    QTest::newRow("mine") << QStringLiteral("mine") << QStringLiteral("A[a1 我的 a2] B[b1]");
    QTest::newRow("both") << QStringLiteral("both") << QStringLiteral("A[a1 他们的 a1 我的 a2] B[b1]");
}

void TestTeamDesk::sameItemChangedAtBothDesksAsksWhichStays()
{
    QFETCH(QString, button);
    QFETCH(QString, outline);
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    // The other desk renames a1 and this desk, not having heard of it yet (no event has been
    // handled in between), renames it too.
    FOtherMirror->item(kA1)->setStringOf(DocKey::Title, QStringLiteral("a1 他们的"));
    QVERIFY(otherWrites());
    // The window's own item for a1, edited in place the way its edit command would.
    TJsonNode *a1 = TServerTree::ItemOf(w->tree().FindTreeNodeByKey(kA1));
    a1->setStringOf(DocKey::Title, QStringLiteral("a1 我的"));

    // The save finds a1 changed on the server since this window read it. The question must show
    // this desk's title and the user who made the other change, the superuser the other desk
    // connects as.
    const QString question = SaveAnsweringTheConflict(*w, button);
    QVERIFY2(question.contains(QStringLiteral("a1 我的")) && question.contains(FServer.superUser()),
             qPrintable(question));

    // The same outline is required three ways: in the window, in the database, and at the other
    // desk once its feed has caught up.
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*w), outline, kFeedMs);
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)), outline);
    QTRY_COMPARE_WITH_TIMEOUT(DocumentOutline(*FOtherMirror->document()->find(DocKey::Connections)), outline, kFeedMs);
}

void TestTeamDesk::folderDeletedHereAndFilledThereAsksWhichStays_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("outline");
    // theirs keeps folder B with the b2 put into it; mine deletes B together with b2. b1 is gone
    // in both, deleted before the conflict.
    QTest::newRow("keep it with the new server") << QStringLiteral("theirs") << QStringLiteral("A[a1 a2] B[b2]");
    QTest::newRow("delete it with the new server") << QStringLiteral("mine") << QStringLiteral("A[a1 a2]");
}

void TestTeamDesk::folderDeletedHereAndFilledThereAsksWhichStays()
{
    QFETCH(QString, button);
    QFETCH(QString, outline);
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    // Here b1 is deleted, then its emptied folder; meanwhile, unheard of here, the other desk puts
    // b2 into the folder.
    TServerTree &tree = w->tree();
    TJsonNode *b1 = TServerTree::ItemOf(tree.FindTreeNodeByKey(kB1));
    w->monitor().Stop(b1); // as the delete command does
    delete tree.FindTreeNodeByKey(kB1);
    b1->parent()->removeChild(b1);
    // b1's deletion is saved, and the test waits until the other desk's mirror has dropped it.
    // That keeps b1 out of the later conflict and lets b2 go into a folder already emptied on the
    // server.
    w->database().SaveDatabase(w->database().document(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!FOtherMirror->item(kB1), kFeedMs);
    AddItem(*FOtherMirror->item(kFolderB), ItemType::Server, NewGuid(), QStringLiteral("b2"));
    QVERIFY(otherWrites());
    TJsonNode *folderB = TServerTree::ItemOf(tree.FindTreeNodeByKey(kFolderB));
    // Folder B is deleted here right after the other desk's write, with no wait, so this window
    // still holds B without b2 when it saves.
    delete tree.FindTreeNodeByKey(kFolderB);
    folderB->parent()->removeChild(folderB);

    const QString question = SaveAnsweringTheConflict(*w, button);
    // The question names the folder by its title in quotes and the user who filled it.
    QVERIFY2(question.contains(QStringLiteral("“B”")) && question.contains(FServer.superUser()), qPrintable(question));
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*w), outline, kFeedMs);
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)), outline);
    QTRY_COMPARE_WITH_TIMEOUT(DocumentOutline(*FOtherMirror->document()->find(DocKey::Connections)), outline, kFeedMs);
}

void TestTeamDesk::serverStoppedMakesTheTreeReadOnlyUntilItIsBack()
{
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    QTreeWidgetItem *folderA = w->tree().FindTreeNodeByKey(kFolderA);
    TreeView(*w)->setCurrentItem(folderA);
    // SetMenuState with the folder type refreshes the actions for the current folder; New
    // connection is on while the tree is writable.
    w->SetMenuState(int(ItemType::Folder));
    QVERIFY(w->actions().actNewConnect->isEnabled());
    // The other desk is dropped before the stop, so only the window's own connection is left to
    // notice the outage.
    FOtherMirror.reset();
    FOther.reset();

    QVERIFY(FServer.stop());
    // The banner must appear on its own within kFeedMs of the stop, without any action by the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(ReadOnlyBanner(*w)->isVisible(), kFeedMs);
    QVERIFY(w->team()->isReadOnly());
    // Each action that EditingActions returns must be off while the tree is read-only.
    for (QAction *action : EditingActions(w->actions()))
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(!w->actions().actNewConnect->isEnabled());
    QCOMPARE(TreeView(*w)->dragDropMode(), QAbstractItemView::NoDragDrop);
    // Browsing and connecting stay.
    QVERIFY(w->actions().actConnect->isEnabled());
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));

    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    // Getting writable again is given three feed waits, 24 seconds, since the window has to find
    // the restarted server by itself.
    QTRY_VERIFY_WITH_TIMEOUT(ReadOnlyBanner(*w)->isHidden(), 3 * kFeedMs);
    QVERIFY(w->actions().actNewConnect->isEnabled());
    QVERIFY(w->actions().actEditConnect->isEnabled());
    // Writable again: an edit reaches the server.
    TServerTree::ItemOf(folderA)->setStringOf(DocKey::Title, QStringLiteral("A 又能改了"));
    w->database().SaveDatabase(w->database().document(), false);
    // The other desk was dropped before the stop, so a new one is opened to read what the window
    // wrote.
    QVERIFY(openOther());
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)),
             QStringLiteral("A 又能改了[a1 a2] B[b1]"));
}

void TestTeamDesk::unreachableAtStartShowsTheLastCopyReadOnly()
{
    // A first start leaves this desk's copy behind.
    start().reset();
    // With the other desk and the server gone, the next start can reach nothing.
    FOtherMirror.reset();
    FOther.reset();
    QVERIFY(FServer.stop());

    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    // The hook records boxes rather than showing them, so the test waits for the first one; its
    // text must name the address that could not be reached.
    QTRY_VERIFY(!FBoxes.isEmpty());
    const QString told = FBoxes.first().text;
    QVERIFY2(told.contains(QStringLiteral("127.0.0.1:%1/%2").arg(FServer.port()).arg(FDatabase)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("副本")), qPrintable(told));
    // The tree comes from the copy the first start left, and stays read-only.
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));
    QVERIFY(w->team()->isReadOnly());
    QVERIFY(ReadOnlyBanner(*w)->isVisible());
    // Kept to check later that the reconnect updates this node in place.
    QTreeWidgetItem *a1 = w->tree().FindTreeNodeByKey(kA1);
    // The copy is the owner's alone.
    QCOMPARE(QFile::permissions(w->team()->copyPath()) & 0077, QFileDevice::Permissions());

    // The server comes; meanwhile another desk renamed a1.
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    // openOther does not load the mirror, and the mirror from init was dropped; loading it here
    // gives the other desk a1 at its current revision before the rename.
    QVERIFY(openOther());
    QString error;
    QVERIFY2(FOtherMirror->load(*FOther, &error), qPrintable(error));
    FOtherMirror->item(kA1)->setStringOf(DocKey::Title, QStringLiteral("a1 离线时改的"));
    QVERIFY(otherWrites());
    // Once writable again, the window has taken in the rename made while it was offline, on the
    // same node.
    QTRY_VERIFY_WITH_TIMEOUT(!w->team()->isReadOnly(), 3 * kFeedMs);
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 离线时改的 a2] B[b1]"));
    QCOMPARE(w->tree().FindTreeNodeByKey(kA1), a1);
    QVERIFY(ReadOnlyBanner(*w)->isHidden());
}

void TestTeamDesk::readOnlyUserGetsAReadOnlyTree()
{
    // A role that can read the tables and use the sequences but has no right to write items.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("CREATE ROLE reader LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA "
                                                   "public TO reader; GRANT USAGE ON ALL SEQUENCES IN SCHEMA public "
                                                   "TO reader")));
    // start with that role's address; VORLA_DATABASE keeps it for the rest of the test.
    std::unique_ptr<TfrmMain> w = start(FServer.address(FDatabase, QStringLiteral("reader")));
    QVERIFY(w);
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));
    QVERIFY(w->team()->isReadOnly());
    QVERIFY(ReadOnlyBanner(*w)->isVisible());
    // The banner names the user whose rights make the tree read-only.
    QVERIFY2(ReadOnlyBanner(*w)->text().contains(QLatin1String("reader")), qPrintable(ReadOnlyBanner(*w)->text()));
    w->SetMenuState(int(ItemType::Folder));
    QVERIFY(!w->actions().actNewConnect->isEnabled());
    QVERIFY(!w->actions().actEditConnect->isEnabled());
    // Read-only rights are shown by the banner, not told through a message box.
    QVERIFY(FBoxes.isEmpty());
}

void TestTeamDesk::malformedAddressIsToldWithoutHanging()
{
    // Port 99999 lies outside the TCP port range of 0 to 65535, so this address can never be
    // reached.
    std::unique_ptr<TfrmMain> w = start(QStringLiteral("postgresql://nobody@127.0.0.1:99999/x"));
    QVERIFY(w);
    // QTRY_VERIFY's default timeout bounds how long the window may take to tell it, and the
    // message must name the bad port.
    QTRY_VERIFY(!FBoxes.isEmpty());
    QVERIFY2(FBoxes.first().text.contains(QLatin1String("99999")), qPrintable(FBoxes.first().text));
    QVERIFY(w->team()->isReadOnly());
    // The window still builds a tree with its server root, read-only.
    QVERIFY(w->tree().FindTreeNodeByKey(Doc::ServerRootKey()));
}

void TestTeamDesk::firstDeskOnAnEmptyDatabaseAndMoveIn()
{
    // The other desk is not needed: the window is the first desk, on a second database named after
    // this test's with "empty" appended.
    FOtherMirror.reset();
    FOther.reset();
    const QString empty = FDatabase + QStringLiteral("empty");
    QVERIFY2(FServer.createDatabase(empty), qPrintable(FServer.errorString()));
    std::unique_ptr<TfrmMain> w = start(FServer.address(empty));
    QVERIFY(w);
    // An empty database gives an empty server root and a writable tree.
    QCOMPARE(TreeOutline(*w), QString());
    QVERIFY(!w->team()->isReadOnly());

    // A database file moved in: the tree shows it, the roots' nodes are the same.
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    // MoveIn from the window fills the empty database and the tree at once; the root node is kept,
    // not rebuilt.
    w->team()->MoveIn(*TeamDocument());
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));
    QCOMPARE(w->tree().FindTreeNodeByKey(Doc::ServerRootKey()), root);
    // Once there is a tree, moving in is refused.
    QVERIFY_THROWS_EXCEPTION(TDatabaseError, w->team()->MoveIn(*TeamDocument()));
}

void TestTeamDesk::restoreReplacesTheTreeAtEveryDesk()
{
    // Two programs' windows on the team database.
    std::unique_ptr<TfrmMain> here = start();
    std::unique_ptr<TfrmMain> there = start();
    QVERIFY(here && there);
    QCOMPARE(TreeOutline(*there), QStringLiteral("A[a1 a2] B[b1]"));
    // Kept to show later that the restore changes this item in place instead of replacing it.
    TJsonNode *a1There = TServerTree::ItemOf(there->tree().FindTreeNodeByKey(kA1));

    // A backup taken before a2 and folder B were added; a1 was renamed since.
    std::unique_ptr<TJsonNode> backup = TeamDocument();
    TJsonNode *servers = backup->find(DocKey::Connections);
    // Removing root child 1 drops folder B, removing A's child 1 drops a2, and a1 gets a new
    // title.
    DataArrayOf(*servers)->removeChild(DataArrayOf(*servers)->child(1));
    TJsonNode *a = DataArrayOf(*servers)->child(0);
    DataArrayOf(*a)->removeChild(DataArrayOf(*a)->child(1));
    DataArrayOf(*a)->child(0)->setStringOf(DocKey::Title, QStringLiteral("a1 备份里的"));

    // With true as second argument, MoveIn replaces the tree that is already there, where the
    // one-argument call in firstDeskOnAnEmptyDatabaseAndMoveIn throws.
    here->team()->MoveIn(*backup, true);
    QCOMPARE(TreeOutline(*here), QStringLiteral("A[a1 备份里的]"));
    // The other window learns of the restore through its feed.
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*there), QStringLiteral("A[a1 备份里的]"), kFeedMs);
    // The kept item is the same at the other desk, changed in place.
    QCOMPARE(TServerTree::ItemOf(there->tree().FindTreeNodeByKey(kA1)), a1There);
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)), QStringLiteral("A[a1 备份里的]"));

    // Both desks go on sharing the restored tree.
    TServerTree::ItemOf(there->tree().FindTreeNodeByKey(kA1))
        ->setStringOf(DocKey::Title, QStringLiteral("a1 恢复之后"));
    // An edit saved at the other window after the restore reaches this one through the feed.
    there->database().SaveDatabase(there->database().document(), false);
    QTRY_COMPARE_WITH_TIMEOUT(TreeOutline(*here), QStringLiteral("A[a1 恢复之后]"), kFeedMs);
}

void TestTeamDesk::deletedServersSessionStaysOpen()
{
    QTcpServer silent; // a session that stays connecting
    // Listens on any free local port and never answers, so a session to it keeps connecting.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    std::unique_ptr<TfrmMain> w = start();
    QVERIFY(w);
    QTreeWidgetItem *a1 = w->tree().FindTreeNodeByKey(kA1);
    TJsonNode *item = TServerTree::ItemOf(a1);
    // a1 now points at the silent listener; the save sends the new port to the database.
    item->setStringOf(DocKey::Server, QStringLiteral("127.0.0.1"));
    item->setIntOf(DocKey::Port, silent.serverPort());
    w->database().SaveDatabase(w->database().document(), false);
    // The open session keeps the item, and the item gets a ping watcher, both checked below.
    w->sessions().OpenSessionInTab(a1);
    QPointer<TfrmClient> client = w->sessions().ClientOf(item);
    QVERIFY(client);
    QPointer<QObject> watch = item->PingThd();
    QVERIFY(watch);

    // The other desk deletes the server.
    QTRY_VERIFY_WITH_TIMEOUT(FOtherMirror->item(kA1)->intOf(DocKey::Port) == silent.serverPort(), kFeedMs);
    TJsonNode *otherA = FOtherMirror->item(kFolderA);
    DataArrayOf(*otherA)->removeChild(FOtherMirror->item(kA1));
    QVERIFY(otherWrites());

    QTRY_VERIFY_WITH_TIMEOUT(!w->tree().FindTreeNodeByKey(kA1), kFeedMs);
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a2] B[b1]"));
    // The session goes on, with its item, and says that the server is gone from the tree.
    QVERIFY(client);
    QCOMPARE(client->serverItem(), item);
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("a1"));
    // The session's tab stays, and its text carries the notice checked here.
    QCOMPARE(Pages(*w)->count(), 1);
    QVERIFY2(Pages(*w)->tabText(0).contains(QStringLiteral("已从团队的树中删除")), qPrintable(Pages(*w)->tabText(0)));
    // The item's ping watcher is gone, while the session itself goes on.
    QVERIFY(!item->PingThd());
    // Nothing of it comes back with the next save.
    w->database().SaveDatabase(w->database().document(), false);
    QCOMPARE(DocumentOutline(*FOther->loadDocument()->find(DocKey::Connections)), QStringLiteral("A[a2] B[b1]"));
    // The session is closed before the window is destroyed at the end of the test.
    w->sessions().CloseSessionOf(item);
}

void TestTeamDesk::passwordIsAskedWhenTheServerWantsOne()
{
    // The DO block creates the role only when it is missing; the password and full rights on the
    // tables and sequences are set every time.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                                   "'alice') THEN CREATE ROLE alice LOGIN; END IF; END $$;"
                                                   "ALTER ROLE alice PASSWORD 'Geheim-42';"
                                                   "GRANT ALL ON ALL TABLES IN SCHEMA public TO alice;"
                                                   "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO alice")));
    // From here the server asks this role for a password.
    QVERIFY2(FServer.requirePassword(QStringLiteral("alice")), qPrintable(FServer.errorString()));
    // PGPASSFILE names a file that is never created, so no password file of this machine's user
    // can answer and the question has to come.
    qputenv("PGPASSFILE", FDir->filePath(QStringLiteral("none")).toUtf8());

    std::unique_ptr<TfrmMain> w;
    QString asked;
    // The first lambda answers the password dialog: it keeps the label's text, types the password
    // and accepts. The second starts the window whose connection asks.
    const TDialogRun run = RunModal(
        [&](QDialog *dialog) {
            asked = dialog->findChild<QLabel *>()->text();
            dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Geheim-42"));
            dialog->accept();
        },
        [&] {
            w = start(FServer.address(FDatabase, QStringLiteral("alice")));
            return bool(w);
        });
    // Unset right away, so the setting does not reach later tests.
    qunsetenv("PGPASSFILE");
    // The dialog was shown, and it was accepted.
    QVERIFY(run.shown && run.confirmed);
    // The question names the role and the host it asks for.
    QVERIFY2(asked.contains(QStringLiteral("alice@127.0.0.1")), qPrintable(asked));
    QCOMPARE(TreeOutline(*w), QStringLiteral("A[a1 a2] B[b1]"));
    QVERIFY(!w->team()->isReadOnly());
    QVERIFY(FBoxes.isEmpty());
    // The password stays in memory: not in the copy kept here.
    w.reset();
    // The copy is found by its TeamCopy- prefix; when there is none, the path ends in the
    // directory itself and open fails.
    QFile copy(FDir->path() + QLatin1Char('/') + QDir(FDir->path()).entryList({QStringLiteral("TeamCopy-*")}).value(0));
    QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
    QVERIFY(!copy.readAll().contains("Geheim-42"));
}

// A full application, since the tests show windows.
QTEST_MAIN(TestTeamDesk)
#include "tst_teamdesk.moc"
