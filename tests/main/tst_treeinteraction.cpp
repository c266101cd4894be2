// The server tree under mouse and keyboard: clicks, the menu states, the hint, drag and drop
// with the saved file in step, the search and the live filter.

#include "../support/TAcceptCertificates.h"
#include "../support/TDocumentOutline.h"
#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "TShadowServer.h"
#include "uDisplayText.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace {

// Qt Test cases that write a sample server document as SvrDB.json into a fresh temporary
// directory, open the main window over it and drive its tree view with synthesized mouse, key,
// help and context-menu events. server, folder and sampleDocument assemble the JSON text. byTitle,
// treeOutline, savedOutline, visibleServers and shownEntries read results back from the view, the
// in-memory document, the saved file and the tree menu, so one move can be checked in all three
// places. init points VORLA_APPDIR at the directory and installs a message-box hook that records
// each box and answers from FAnswers; cleanup removes both. Drag tests call tvSvrStartDrag,
// tvSvrDragOver and tvSvrDragDrop directly instead of running a real drag.
QByteArray server(const char *key, const char *title, const char *address, const char *description = "")
{
    // Type 2 marks a server node. The key is wrapped in braces here, so callers pass it bare.
    // Every value is spliced in verbatim without escaping, so it must hold no quote or backslash.
    // An omitted description is still written, as an empty string.
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 2, "title": ")" + title + R"(", "server": ")" + address
           + R"(", "description": ")" + description + R"("})";
}

// Type 3 marks a folder, and its servers go into the data array joined by ", ". An empty list
// gives "data": [], which is a folder with no servers.
QByteArray folder(const char *key, const char *title, const QList<QByteArray> &servers)
{
    // Keys and titles are inserted unescaped, exactly as in server().
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 3, "title": ")" + title + R"(", "data": [)"
           + servers.join(", ") + "]}";
}

// Folder A [a1 a2 Web-a3], folder E [b1], then the loose servers loose and db-web.
QByteArray sampleDocument(quint16 webPort = 3389)
{
    // The ID-card root holds the single card "ops". The two root titles are what the tests later
    // look up as the ID-card root and the server root. webPort is written to PublicParam's port,
    // and the default 3389 is used unless a caller passes another.
    return R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": [
        {"key": "{C0000000-0000-0000-0000-000000000001}", "type": 1, "title": "ops", "user": "u"}]},
        "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [)"
           + folder("F0000000-0000-0000-0000-000000000001", "A",
                    {server("A0000000-0000-0000-0000-000000000001", "a1", "127.0.0.11", "rack 1"),
                     server("A0000000-0000-0000-0000-000000000002", "a2", "127.0.0.12"),
                     server("A0000000-0000-0000-0000-000000000003", "Web-a3", "127.0.0.13")})
           + ", "
           + folder("F0000000-0000-0000-0000-000000000002", "E",
                    {server("B0000000-0000-0000-0000-000000000001", "b1", "127.0.0.21", "Web front")})
           + ", " + server("D0000000-0000-0000-0000-000000000001", "loose", "127.0.0.31") + ", "
           + server("D0000000-0000-0000-0000-000000000002", "db-web", "127.0.0.32")
           + R"(]}, "PublicParam": {"audioredirectionmode": 0, "performanceflags": 0, "port": )"
           + QByteArray::number(webPort) + "}}";
}

// Callers must pass a node that is bound to a document item. byTitle checks ItemOf before it calls
// here.
QString titleOf(const QTreeWidgetItem *node) { return TServerTree::ItemOf(node)->stringOf(DocKey::Title); }

// "A[a1 a2] E[b1] loose": the server root's children by title, a folder's servers in brackets.
QString treeOutline(const QTreeWidgetItem *container)
{
    // For the sample document this yields "A[a1 a2 Web-a3] E[b1] loose db-web". An empty folder
    // yields "E[]", the form one drag row expects.
    QStringList parts;
    for (int i = 0; i < container->childCount(); ++i) {
        const QTreeWidgetItem *child = container->child(i);
        QString part = titleOf(child);
        // Only folders recurse, so a server's own children, if it had any, are never listed.
        if (IsItemType(*TServerTree::ItemOf(child), ItemType::Folder))
            part += QLatin1Char('[') + treeOutline(child) + QLatin1Char(']');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The fixture keeps per-test state in its members: init recreates them before each test function
// and cleanup releases them afterwards.
class TestTreeInteraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clickSetsMenuState_data();
    void clickSetsMenuState();
    void keysAndSearchLeaveMenuState();
    void treeKeys_data();
    void treeKeys();
    void enterOpensAndClosesAFolder();
    void clickSelection();
    void hintIsTheServersDescriptionAndLastAnswer();
    void dragAndDrop_data();
    void dragAndDrop();
    void folderIntoItselfIsRefused();
    void idCardsAndRootsAreNeverMovedOrTargets();
    void moveKeepsSessionStatusAndExpansion();
    void deletedNodesLeaveTheDragState();
    void searchFindsFirstCaseSensitiveMatchAndConnects();
    void searchWithNothingToFindDoesNothing_data();
    void searchWithNothingToFindDoesNothing();
    void searchOpensTheFirstFilteredServerWhenNoTitleMatches_data();
    void searchOpensTheFirstFilteredServerWhenNoTitleMatches();
    void filterShowsMatchingServers_data();
    void filterShowsMatchingServers();
    void clearingTheFilterRestoresTheTree();

private:
    std::unique_ptr<TfrmMain> start(const QByteArray &document = sampleDocument());
    QTreeWidgetItem *byTitle(TfrmMain &w, const QString &title);
    // The node is scrolled into view first, because its rectangle is only clickable inside the
    // viewport. The centre of that rectangle is the point that clicks, hints and drops aim at.
    QPoint at(TfrmMain &w, QTreeWidgetItem *node)
    {
        TreeView(w)->scrollToItem(node);
        return TreeView(w)->visualItemRect(node).center();
    }
    void click(TfrmMain &w, QTreeWidgetItem *node, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {})
    {
        const QPoint pos = at(w, node);
        QTest::mouseClick(TreeView(w)->viewport(), button, modifiers, pos);
        // QTest::mouseClick sends only press and release. The context-menu event the tree menu
        // reacts to is therefore sent by hand, with the same local position mapped to a global
        // one.
        if (button == Qt::RightButton) {
            // What the platform sends after a right click.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, TreeView(w)->viewport()->mapToGlobal(pos), modifiers);
            QApplication::sendEvent(TreeView(w)->viewport(), &menu);
        }
    }
    QStringList shownEntries(TfrmMain &w);
    QString savedOutline();
    QStringList visibleServers(TfrmMain &w);

    // A new directory is made for each test, so no saved file carries over from one test to the
    // next.
    std::unique_ptr<QTemporaryDir> FDir;
    // Every box the hook sees is stored in order, so tests can check how many boxes came up, of
    // what kind and with what text.
    QList<TMsgBox> FBoxes;
    QList<int> FAnswers; // buttons for the next boxes, in order; Yes when none is left
};

// The window is expected to read and write SvrDB.json in the directory named by VORLA_APPDIR.
// Setting that variable before start() builds the window lets start() and savedOutline() share
// that file.
void TestTreeInteraction::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    FBoxes.clear();
    FAnswers.clear();
    // The hook captures this, so it must be removed before the fixture state is gone; cleanup does
    // that first. When FAnswers is empty every box is answered Yes, which is what the delete test
    // relies on.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return FAnswers.isEmpty() ? int(QMessageBox::Yes) : FAnswers.takeFirst();
    });
}

void TestTreeInteraction::cleanup()
{
    // The hook is unhooked before the directory is deleted, so no box raised during teardown
    // reaches the cleared lists.
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

// This returns nullptr if the file cannot be fully written or the window is never exposed, and
// every test checks the result with QVERIFY. The document is written before the window is
// constructed.
std::unique_ptr<TfrmMain> TestTreeInteraction::start(const QByteArray &document)
{
    QFile f(FDir->filePath("SvrDB.json"));
    // Comparing the byte count catches a short write as well as a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(document) != document.size())
        return nullptr;
    f.close();
    auto w = std::make_unique<TfrmMain>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    // Expanding every node gives each row a visible rectangle for at() to aim at. Tests that need
    // collapsed folders collapse them afterwards.
    TreeView(*w)->expandAll();
    return w;
}

QTreeWidgetItem *TestTreeInteraction::byTitle(TfrmMain &w, const QString &title)
{
    // The iterator visits hidden and collapsed nodes too, so filtered-out servers can still be
    // found. The first title match in view order wins, and the sample's titles are unique.
    for (QTreeWidgetItemIterator it(TreeView(w)); *it; ++it) {
        // Nodes without a bound item are skipped, because titleOf needs one.
        if (TServerTree::ItemOf(*it) && titleOf(*it) == title)
            return *it;
    }
    return nullptr;
}

QStringList TestTreeInteraction::shownEntries(TfrmMain &w)
{
    QStringList shown;
    // Only visible entries count, in menu order, so the data rows compare the menu as the user
    // would see it.
    for (QAction *entry : TreeMenu(w)->actions()) {
        if (entry->isVisible())
            shown << entry->text();
    }
    return shown;
}

// This reads the file again from disk, so an outline that matches here proves the move was saved,
// not only made in memory.
QString TestTreeInteraction::savedOutline()
{
    QFile f(FDir->filePath("SvrDB.json"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray text = f.readAll();
    // A saved "tmp" member turns into a marker string, so the outline comparison fails with a
    // readable message instead of passing.
    if (text.contains("\"tmp\""))
        return QStringLiteral("(a tmp member was saved)");
    // The parse result and the Connections lookup are dereferenced without any checks, so the
    // saved file must parse and must contain that root.
    return DocumentOutline(*ParseJson(text)->find(DocKey::Connections));
}

QStringList TestTreeInteraction::visibleServers(TfrmMain &w)
{
    QStringList shown;
    for (QTreeWidgetItemIterator it(TreeView(w)); *it; ++it) {
        bool visible = true;
        // A node counts as shown only if neither it nor any ancestor is hidden. A collapsed folder
        // hides nothing here, so its servers still count once a filter is cleared.
        for (const QTreeWidgetItem *n = *it; n && visible; n = n->parent())
            visible = !n->isHidden();
        // Only server nodes are listed, in view order. With the filter "WEB" that gives Web-a3,
        // b1, db-web.
        if (visible && TServerTree::ServerOf(*it))
            shown << titleOf(*it);
    }
    return shown;
}

// ---------------------------------------------------------------- clicks and menu states

void TestTreeInteraction::clickSetsMenuState_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("newActions"); // F folder, C connection, I ID card
    QTest::addColumn<QStringList>("entries");
    // The tree's keys follow a tab, as menus show shortcuts.
    QTest::newRow("ID card") << "ops"
                             << "I" << QStringList{"修改", "删除\tDel"};
    QTest::newRow("server") << "a2"
                            << "C"
                            << QStringList{"(&C)连接\tEnter", "连接(悬浮窗口)", "修改\tF2", "复制服务器\tCtrl+D",
                                           "删除\tDel"};
    QTest::newRow("folder") << "A"
                            << "C"
                            << QStringList{"重命名",
                                           "删除\tDel",
                                           "应用用户到服务器",
                                           "连接所有",
                                           "批量连接并排序",
                                           "批量检查服务器是否在线",
                                           "批量导入文本形式的服务器信息"};
    QTest::newRow("server root") << "服务器"
                                 << "FC" << QStringList{"应用用户到服务器", "批量检查服务器是否在线"};
    QTest::newRow("ID-card root") << "用户"
                                  << "I" << QStringList{};
}

void TestTreeInteraction::clickSetsMenuState()
{
    QFETCH(QString, title);
    QFETCH(QString, newActions);
    QFETCH(QStringList, entries);
    auto w = start();
    QVERIFY(w);
    QTreeWidgetItem *n = byTitle(*w, title);
    QVERIFY(n);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        // Another kind first, so that the click has something to change.
        w->SetMenuState(title == QStringLiteral("a2") ? int(ItemType::IdCard) : int(ItemType::Server));
        click(*w, n, button);
        QCOMPARE(w->actions().actNewFolder->isEnabled(), newActions.contains('F'));
        QCOMPARE(w->actions().actNewConnect->isEnabled(), newActions.contains('C'));
        QCOMPARE(w->actions().actNewIDCard->isEnabled(), newActions.contains('I'));
        QCOMPARE(shownEntries(*w), entries);
        QVERIFY(n->isSelected());
        // Only the right click is followed by a context-menu event in click(), so only then may
        // the menu be open.
        QCOMPARE(TreeMenu(*w)->isVisible(), button == Qt::RightButton);
        // The menu is closed so the second pass, and the kind-7 check after the loop, start from a
        // closed menu.
        TreeMenu(*w)->hide();
    }
    // Kinds outside 1-5 change nothing.
    w->SetMenuState(7);
    // The entries and enabled actions left by the last click must survive the unknown kind.
    QCOMPARE(shownEntries(*w), entries);
    QCOMPARE(w->actions().actNewIDCard->isEnabled(), newActions.contains('I'));
}

// Keyboard moves and a search change the selection but must leave the menu as the last click set
// it. After the click on folder A that means New Folder is off and New Connection is on.
void TestTreeInteraction::keysAndSearchLeaveMenuState()
{
    auto w = start();
    QVERIFY(w);
    click(*w, byTitle(*w, QStringLiteral("A")));
    const QStringList folderEntries = shownEntries(*w);
    TreeView(*w)->setFocus();
    // A is expanded by start(), so Down lands on its first child, a1.
    QTest::keyClick(TreeView(*w), Qt::Key_Down);
    QCOMPARE(TreeView(*w)->currentItem(), byTitle(*w, QStringLiteral("a1")));
    QVERIFY(TreeView(*w)->currentItem()->isSelected());
    QCOMPARE(shownEntries(*w), folderEntries);
    QVERIFY(!w->actions().actNewFolder->isEnabled());
    QVERIFY(w->actions().actNewConnect->isEnabled());

    QTest::keyClicks(FilterEdit(*w), QStringLiteral("ops"));
    // The filter text "ops" is a card title. The card becomes the only selected node, yet the New
    // ID Card action keeps the folder's disabled state.
    w->actions().actSearch->trigger(); // finds the ID card
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{byTitle(*w, QStringLiteral("ops"))});
    QCOMPARE(shownEntries(*w), folderEntries);
    QVERIFY(!w->actions().actNewIDCard->isEnabled());
}

void TestTreeInteraction::clickSelection()
{
    auto w = start();
    QVERIFY(w);
    auto *view = TreeView(*w);
    QTreeWidgetItem *a1 = byTitle(*w, QStringLiteral("a1"));
    QTreeWidgetItem *a2 = byTitle(*w, QStringLiteral("a2"));
    QTreeWidgetItem *a3 = byTitle(*w, QStringLiteral("Web-a3"));
    QTreeWidgetItem *b1 = byTitle(*w, QStringLiteral("b1"));
    // Titles are sorted so the comparison ignores selection order. QString's comparison puts
    // "Web-a3" before "a1", because upper-case code units sort first.
    const auto selected = [view] {
        QStringList titles;
        for (QTreeWidgetItem *n : view->selectedItems())
            titles << titleOf(n);
        titles.sort();
        return titles;
    };

    click(*w, a1);
    QCOMPARE(selected(), QStringList{"a1"});
    click(*w, a3, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(selected(), (QStringList{"Web-a3", "a1"}));
    // lastNode follows the node most recently Ctrl-clicked.
    QCOMPARE(view->lastNode(), a3);
    // Ctrl on a selected node keeps it selected.
    click(*w, a1, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(selected(), (QStringList{"Web-a3", "a1"}));
    QCOMPARE(view->lastNode(), a1);
    // A right click adds without unselecting and leaves the Ctrl-clicked node.
    click(*w, b1, Qt::RightButton);
    TreeMenu(*w)->hide();
    QCOMPARE(selected(), (QStringList{"Web-a3", "a1", "b1"}));
    QCOMPARE(view->lastNode(), a1);
    // A plain click selects one node and forgets the Ctrl-clicked one.
    click(*w, a2);
    QCOMPARE(selected(), QStringList{"a2"});
    QCOMPARE(view->lastNode(), nullptr);
    // Shift extends from there.
    click(*w, b1, Qt::LeftButton, Qt::ShiftModifier);
    // Shift selects the rows in view order from a2 to b1: a2, Web-a3, the folder row E and b1.
    // Sorted, that gives E, Web-a3, a2, b1.
    QCOMPARE(selected(), (QStringList{"E", "Web-a3", "a2", "b1"}));
    // A plain click on empty space unselects everything.
    const QPoint empty(40, view->viewport()->height() - 2);
    QVERIFY(!view->itemAt(empty));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(selected(), QStringList{});
    // A Ctrl click on empty space clears the Ctrl-clicked node.
    click(*w, a1, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(view->lastNode(), a1);
    // A Ctrl click on empty space clears lastNode but keeps the selection, unlike the plain click
    // above.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, empty);
    QCOMPARE(view->lastNode(), nullptr);
    QCOMPARE(selected(), QStringList{"a1"});
}

void TestTreeInteraction::hintIsTheServersDescriptionAndLastAnswer()
{
    auto w = start();
    QVERIFY(w);
    // A ToolTip help event is sent at the node's centre. An empty string is returned when no
    // tooltip was shown, as for a folder.
    const auto hintAt = [&](const QString &title) {
        const QPoint pos = at(*w, byTitle(*w, title));
        QHelpEvent help(QEvent::ToolTip, pos, TreeView(*w)->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(TreeView(*w)->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The description, then how the last probe went once one has (loopback answers echo).
    const auto matches = [](const QString &aText, const QString &aPattern) {
        // The pattern is anchored, so the whole hint must match and no extra line may trail it.
        return QRegularExpression(QRegularExpression::anchoredPattern(aPattern)).match(aText).hasMatch();
    };
    const QString answered = QStringLiteral("ICMP \\d+ ms");
    // QTRY waits until a probe of the loopback address has come back, since the answer part of the
    // hint only appears once a result exists.
    QTRY_VERIFY2(matches(hintAt(QStringLiteral("a1")), QStringLiteral("rack 1\n") + answered),
                 qPrintable(hintAt(QStringLiteral("a1"))));
    QTRY_COMPARE(hintAt(QStringLiteral("A")), QString());
    QTRY_VERIFY(matches(hintAt(QStringLiteral("b1")), QStringLiteral("Web front\n") + answered));
    QTRY_VERIFY(matches(hintAt(QStringLiteral("a2")), answered)); // no description: the answer alone

    // Ten megabytes of description: the hint and the caption show the start of it.
    QTreeWidgetItem *a2 = byTitle(*w, QStringLiteral("a2"));
    // 27 characters repeated 400,000 times gives 10,800,000 characters. That is far more than a
    // hint or caption may show.
    const QString huge = QStringLiteral("line of a long description\n").repeated(400'000);
    TServerTree::ItemOf(a2)->setStringOf(DocKey::Description, huge);
    // The caption is rebuilt by hand from the item, because changing the description alone does
    // not refresh the node's text.
    a2->setText(0, TServerTree::NodeCaption(*TServerTree::ItemOf(a2)));
    QVERIFY(a2->text(0).startsWith(QStringLiteral("a2(line of a long description")));
    // The caption is the title, an opening bracket and the description, passed whole through
    // DisplayText::Caption.
    QCOMPARE(a2->text(0), DisplayText::Caption(QStringLiteral("a2(") + huge));
    QTRY_VERIFY(hintAt(QStringLiteral("a2")).startsWith(QStringLiteral("line of a long description")));
    const QString hint = hintAt(QStringLiteral("a2"));
    QVERIFY(hint.startsWith(DisplayText::Hint(huge) + QLatin1Char('\n')));
    // After the shortened description and one newline, the rest of the hint must be the probe
    // answer alone.
    QVERIFY2(matches(hint.mid(DisplayText::Hint(huge).size() + 1), answered), qPrintable(hint.right(40)));
}

// ---------------------------------------------------------------- drag and drop

void TestTreeInteraction::dragAndDrop_data()
{
    // A leading "+" Ctrl-clicks the node. Any other entry is a plain click, which replaces the
    // selection.
    QTest::addColumn<QStringList>("clicks"); // "+x": Ctrl-click on x
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("outline");
    // The captions are compared as whole strings, so the count texts of both folders and of the
    // server root are checked after each move.
    QTest::addColumn<QStringList>("captions"); // of A, E and the server root afterwards

    QTest::newRow("server to another folder: its end")
        << QStringList{"a1"} << "E"
        << "A[a2 Web-a3] E[b1 a1] loose db-web" << QStringList{"A(x2)", "E(x2)", "服务器(4x4)"};
    QTest::newRow("server onto a server inside a folder: before it")
        << QStringList{"loose"} << "a2"
        << "A[a1 loose a2 Web-a3] E[b1] db-web" << QStringList{"A(x4)", "E(x1)", "服务器(3x5)"};
    QTest::newRow("folder onto a top-level folder: before it")
        << QStringList{"E"} << "A"
        << "E[b1] A[a1 a2 Web-a3] loose db-web" << QStringList{"A(x3)", "E(x1)", "服务器(4x4)"};
    QTest::newRow("onto the server root: end of the top level, last listed first")
        << QStringList{"a1", "+E"} << "服务器"
        << "A[a2 Web-a3] loose db-web E[b1] a1" << QStringList{"A(x2)", "E(x1)", "服务器(5x3)"};
    QTest::newRow("onto a top-level server: before it")
        << QStringList{"b1"} << "loose"
        << "A[a1 a2 Web-a3] E[] b1 loose db-web" << QStringList{"A(x3)", "E(x0)", "服务器(5x3)"};
    QTest::newRow("folder onto a server in another folder: before that folder")
        << QStringList{"E"} << "a2"
        << "E[b1] A[a1 a2 Web-a3] loose db-web" << QStringList{"A(x3)", "E(x1)", "服务器(4x4)"};
    QTest::newRow("several servers: side by side in reverse list order")
        << QStringList{"a1", "+Web-a3"} << "b1"
        << "A[a2] E[Web-a3 a1 b1] loose db-web" << QStringList{"A(x1)", "E(x3)", "服务器(4x4)"};
}

// Each row selects nodes, starts the drag state, checks the drop point is accepted and drops. The
// result must then agree in the view, in the in-memory document and in the saved file.
void TestTreeInteraction::dragAndDrop()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, target);
    QFETCH(QString, outline);
    QFETCH(QStringList, captions);
    auto w = start();
    QVERIFY(w);
    for (const QString &c : clicks) {
        const bool ctrl = c.startsWith(QLatin1Char('+'));
        QTreeWidgetItem *n = byTitle(*w, ctrl ? c.mid(1) : c);
        QVERIFY(n);
        click(*w, n, Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }
    // A failing tvSvrStartDrag means the selection held nothing movable.
    QVERIFY(TreeView(*w)->tvSvrStartDrag());
    const QPoint drop = at(*w, byTitle(*w, target));
    QVERIFY(TreeView(*w)->tvSvrDragOver(drop));
    TreeView(*w)->tvSvrDragDrop(drop);

    // A drop that needs no question must raise no box at all.
    QCOMPARE(FBoxes.size(), 0);
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    QCOMPARE(treeOutline(root), outline);
    QCOMPARE(DocumentOutline(*w->database().document().find(DocKey::Connections)), outline);
    QCOMPARE(savedOutline(), outline);
    QCOMPARE((QStringList{byTitle(*w, "A")->text(0), byTitle(*w, "E")->text(0), root->text(0)}), captions);
    // A completed drop leaves nothing in the drag list, so a later drop cannot move the same nodes
    // twice.
    QVERIFY(TreeView(*w)->dragItem()->FNodeList.isEmpty());
}

void TestTreeInteraction::folderIntoItselfIsRefused()
{
    auto w = start();
    QVERIFY(w);
    // loose is listed first, the folder E last (twice, as the Ctrl-clicked node too): E is
    // tried first and refused, and loose stays where it is.
    click(*w, byTitle(*w, QStringLiteral("loose")));
    click(*w, byTitle(*w, QStringLiteral("E")), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(TreeView(*w)->tvSvrStartDrag());
    // The Ctrl-clicked E is listed both as a selected node and as the Ctrl-clicked one, and loose
    // makes the third entry.
    QCOMPARE(TreeView(*w)->dragItem()->FNodeList.size(), 3);
    // b1 lies inside E, so this drop would put E into itself.
    const QPoint drop = at(*w, byTitle(*w, QStringLiteral("b1")));
    QVERIFY(TreeView(*w)->tvSvrDragOver(drop));
    TreeView(*w)->tvSvrDragDrop(drop);

    // A single exception box naming E is the refusal. It stops the whole drop, so loose is not
    // moved either.
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Exception);
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("“E”")), qPrintable(FBoxes.first().text));
    const QString unchanged = QStringLiteral("A[a1 a2 Web-a3] E[b1] loose db-web");
    QCOMPARE(treeOutline(w->tree().FindTreeNodeByKey(Doc::ServerRootKey())), unchanged);
    QCOMPARE(savedOutline(), unchanged);
    // The refused entry and the rest stay listed, unmoved.
    QCOMPARE(TreeView(*w)->dragItem()->FNodeList.size(), 3);
}

void TestTreeInteraction::idCardsAndRootsAreNeverMovedOrTargets()
{
    auto w = start();
    QVERIFY(w);
    auto *view = TreeView(*w);
    // Only ID cards and roots selected: nothing to carry.
    click(*w, byTitle(*w, QStringLiteral("ops")));
    click(*w, byTitle(*w, QStringLiteral("服务器")), Qt::LeftButton, Qt::ControlModifier);
    click(*w, byTitle(*w, QStringLiteral("用户")), Qt::LeftButton, Qt::ControlModifier);
    // With only cards and roots selected the drag never starts, and no drop point is accepted.
    QVERIFY(!view->tvSvrStartDrag());
    QVERIFY(!view->tvSvrDragOver(at(*w, byTitle(*w, QStringLiteral("A")))));

    // A server with them: only the server goes, and no ID card takes it.
    click(*w, byTitle(*w, QStringLiteral("a1")), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(view->tvSvrStartDrag());
    QCOMPARE(view->dragItem()->FNodeList.size(), 2); // selected, and Ctrl-clicked
    // Card nodes and the card root are never accepted as targets, even while a server is being
    // carried.
    QVERIFY(!view->tvSvrDragOver(at(*w, byTitle(*w, QStringLiteral("ops")))));
    QVERIFY(!view->tvSvrDragOver(at(*w, byTitle(*w, QStringLiteral("用户")))));
    QVERIFY(!view->tvSvrDragOver(at(*w, byTitle(*w, QStringLiteral("a1"))))); // in the list
    // The server root does accept the drop, as a place at the end of the top level.
    QVERIFY(view->tvSvrDragOver(at(*w, byTitle(*w, QStringLiteral("服务器")))));
    QVERIFY(!view->tvSvrDragOver(QPoint(5, view->viewport()->height() - 2))); // no node there
    // Even a drop there moves nothing.
    view->tvSvrDragDrop(at(*w, byTitle(*w, QStringLiteral("ops"))));
    QCOMPARE(treeOutline(w->tree().FindTreeNodeByKey(Doc::ServerRootKey())),
             QStringLiteral("A[a1 a2 Web-a3] E[b1] loose db-web"));
    QCOMPARE(byTitle(*w, QStringLiteral("用户"))->childCount(), 1);
}

void TestTreeInteraction::moveKeepsSessionStatusAndExpansion()
{
    // The socket listens but never accepts, so the session opened against it stays in the
    // connecting state for the whole test.
    QTcpServer silent; // a session that stays connecting
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto w = start();
    QVERIFY(w);
    QTreeWidgetItem *a1 = byTitle(*w, QStringLiteral("a1"));
    TJsonNode *item = TServerTree::ItemOf(a1);
    // The port is set before the tab opens, so the session dials the silent socket.
    item->setIntOf(DocKey::Port, silent.serverPort());
    w->sessions().OpenSessionInTab(a1);
    QPointer<TfrmClient> client = w->sessions().ClientOf(item);
    QVERIFY(client);
    QPointer<QObject> thread = item->PingThd();
    QVERIFY(thread);
    // Connected is set by hand so the test can see that the flag survives both moves.
    item->setBoolOf(DocKey::Connected, true);
    QTreeWidgetItem *folderA = byTitle(*w, QStringLiteral("A"));
    // E is collapsed first to check that a move keeps the collapsed state of a node it does not
    // carry.
    byTitle(*w, QStringLiteral("E"))->setExpanded(false);

    // The server into E, then the folder A (expanded, selected) before E.
    click(*w, a1);
    QVERIFY(TreeView(*w)->tvSvrStartDrag());
    // The first drop moves a1 onto folder E, which puts it at E's end. The second carries folder A
    // onto E, which puts it before E.
    TreeView(*w)->tvSvrDragDrop(at(*w, byTitle(*w, QStringLiteral("E"))));
    click(*w, folderA);
    QVERIFY(TreeView(*w)->tvSvrStartDrag());
    TreeView(*w)->tvSvrDragDrop(at(*w, byTitle(*w, QStringLiteral("E"))));
    QCOMPARE(savedOutline(), QStringLiteral("A[a2 Web-a3] E[b1 a1] loose db-web"));

    // The moved server keeps the same tree node, bound to the same item. So its session, tab,
    // probe thread and flags all carry over, and none are rebuilt.
    QCOMPARE(byTitle(*w, QStringLiteral("a1")), a1); // the same node, bound to the same item
    QCOMPARE(TServerTree::ItemOf(a1), item);
    QVERIFY(folderA->isExpanded());
    QVERIFY(folderA->isSelected());
    QVERIFY(!byTitle(*w, QStringLiteral("E"))->isExpanded());
    QCOMPARE(w->sessions().ClientOf(item), client.data());
    QCOMPARE(Pages(*w)->count(), 1);
    QVERIFY(item->boolOf(DocKey::Connected));
    QCOMPARE(item->PingThd(), thread.data());
    // The status watch goes on for the moved server.
    int results = 0;
    connect(&w->monitor(), &TStatusMonitor::resultApplied, this, [&](TJsonNode *probed, TProbeResult) {
        if (probed == item)
            ++results;
    });
    // A probe result for the moved item within ten seconds shows that status watching goes on
    // after the move.
    QTRY_VERIFY_WITH_TIMEOUT(results >= 1, 10000);
}

void TestTreeInteraction::deletedNodesLeaveTheDragState()
{
    auto w = start();
    QVERIFY(w);
    click(*w, byTitle(*w, QStringLiteral("a1")));
    click(*w, byTitle(*w, QStringLiteral("a2")), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(TreeView(*w)->tvSvrStartDrag());
    // a1 and a2 are selected, and a2 is listed again as the Ctrl-clicked node, which makes three
    // entries.
    QCOMPARE(TreeView(*w)->dragItem()->FNodeList.size(), 3);
    // FAnswers is empty, so the hook answers Yes and both servers are deleted.
    w->actions().actDelConnect->trigger(); // both, answering Yes
    QVERIFY(!byTitle(*w, QStringLiteral("a2")));
    QCOMPARE(TreeView(*w)->lastNode(), nullptr);
    QVERIFY(TreeView(*w)->dragItem()->FNodeList.isEmpty());
    // With nothing selected any more, no drag can start.
    QVERIFY(!TreeView(*w)->tvSvrStartDrag());
}

void TestTreeInteraction::treeKeys_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<int>("key");
    // An empty string means no box is expected at all.
    QTest::addColumn<QString>("question"); // the box the key brings up, if any
    QTest::addColumn<int>("sessions");     // session tabs opened
    QTest::newRow("Enter connects the selected servers") << QStringList{"a1", "a2"} << int(Qt::Key_Return) << "" << 2;
    QTest::newRow("keypad Enter too") << QStringList{"loose"} << int(Qt::Key_Enter) << "" << 1;
    QTest::newRow("Delete on servers") << QStringList{"a1", "b1"} << int(Qt::Key_Delete) << "确定删除选中的 2 个服务器?"
                                       << 0;
    QTest::newRow("Delete on one server")
        << QStringList{"db-web"} << int(Qt::Key_Delete) << "db-web（127.0.0.32）,确定删除?" << 0;
    QTest::newRow("Delete on a folder") << QStringList{"E"} << int(Qt::Key_Delete) << "无法删除，请先删除服务器" << 0;
    QTest::newRow("Delete on an ID card")
        << QStringList{"ops"} << int(Qt::Key_Delete)
        << "亲，id卡很方便的哦，可以一个用户名和密码应用到好多好多服务器，确定删除?" << 0;
}

void TestTreeInteraction::treeKeys()
{
    QFETCH(QStringList, selection);
    QFETCH(int, key);
    QFETCH(QString, question);
    QFETCH(int, sessions);
    auto w = start();
    QVERIFY(w);
    TreeView(*w)->clearSelection();
    for (const QString &title : selection)
        byTitle(*w, title)->setSelected(true);
    // NoUpdate moves the current item without touching the selection built just above.
    TreeView(*w)->setCurrentItem(byTitle(*w, selection.first()), 0, QItemSelectionModel::NoUpdate);
    // The first box is answered No, so every delete question is declined and the checks below can
    // find all selected nodes again.
    FAnswers = {int(QMessageBox::No)};
    w->activateWindow();
    TreeView(*w)->setFocus();
    // Window activation and focus arrive asynchronously, so the key press waits until the view
    // actually has focus.
    QTRY_VERIFY(TreeView(*w)->hasFocus());
    QTest::keyClick(TreeView(*w), Qt::Key(key));
    // Only the first box's text is compared, and an empty string is used when no box came up.
    QCOMPARE(FBoxes.isEmpty() ? QString() : FBoxes.first().text, question);
    QCOMPARE(w->sessions().openClients().size(), sessions);
    for (const QString &title : selection)
        QVERIFY(byTitle(*w, title)); // the answer was No
}

void TestTreeInteraction::enterOpensAndClosesAFolder()
{
    auto w = start();
    QVERIFY(w);
    QTreeWidgetItem *folder = byTitle(*w, QStringLiteral("A"));
    click(*w, folder);
    // The starting state is read rather than assumed, so the test holds whichever way the click
    // left the folder.
    const bool expanded = folder->isExpanded();
    w->activateWindow();
    TreeView(*w)->setFocus();
    QTRY_VERIFY(TreeView(*w)->hasFocus());
    // Return on a folder only flips its expansion: no session is opened and no box is raised.
    QTest::keyClick(TreeView(*w), Qt::Key_Return);
    QCOMPARE(folder->isExpanded(), !expanded);
    QTest::keyClick(TreeView(*w), Qt::Key_Return);
    QCOMPARE(folder->isExpanded(), expanded);
    QVERIFY(w->sessions().openClients().isEmpty());
    QVERIFY(FBoxes.isEmpty());
}

// ---------------------------------------------------------------- search

void TestTreeInteraction::searchFindsFirstCaseSensitiveMatchAndConnects()
{
    // The test is skipped when the external tool the shadow server needs is missing.
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    // The certificate acceptance stays in force for as long as this object lives, which is the
    // whole test.
    const TAcceptCertificates acceptCertificates;
    auto w = start();
    QVERIFY(w);
    // Web-a3 is the shadow server, inside the collapsed folder A; db-web comes later and
    // b1's description "Web front" is not searched.
    QTreeWidgetItem *a3 = byTitle(*w, QStringLiteral("Web-a3"));
    TJsonNode *item = TServerTree::ItemOf(a3);
    // Web-a3 is pointed at the shadow server, and its password is stored in encoded form.
    item->setStringOf(DocKey::Server, shadow.host());
    item->setIntOf(DocKey::Port, shadow.port());
    item->setStringOf(DocKey::User, TShadowServer::userName());
    item->setStringOf(DocKey::Password, EncodePassword(TShadowServer::password()));
    // Everything is collapsed, so the search must find and select a node inside a closed folder.
    TreeView(*w)->collapseAll();
    click(*w, byTitle(*w, QStringLiteral("loose")));

    // The blanks around the text are trimmed away. A case-sensitive title search for "Web" finds
    // Web-a3 first in view order, and db-web does not match by case.
    QTest::keyClicks(FilterEdit(*w), QStringLiteral("  Web "));
    // Return in the filter edit runs the search. The matching server is selected, made current and
    // connected in one step.
    QTest::keyClick(FilterEdit(*w), Qt::Key_Return);
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{a3});
    QCOMPARE(TreeView(*w)->currentItem(), a3);
    QCOMPARE(w->sessions().openClients().size(), 1);
    QPointer<TfrmClient> client = w->sessions().ClientOf(item);
    QVERIFY(client);
    // Connected() must reach 1 within 15 seconds for the session to count as established.
    QTRY_COMPARE_WITH_TIMEOUT(client->client()->Connected(), 1, 15000);
    QCOMPARE(FBoxes.size(), 0);
    w->sessions().CloseSessionOf(item);
    // Closing the session destroys the client window, which the QPointer reports by turning null.
    QTRY_VERIFY(!client);
}

void TestTreeInteraction::searchWithNothingToFindDoesNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("no title, address or description") << "zzz";
}

void TestTreeInteraction::searchWithNothingToFindDoesNothing()
{
    QFETCH(QString, text);
    auto w = start();
    QVERIFY(w);
    QTreeWidgetItem *loose = byTitle(*w, QStringLiteral("loose"));
    click(*w, loose);
    // setText and the button are used instead of typing and Return, so this path runs the search
    // through the search button.
    FilterEdit(*w)->setText(text);
    SearchButton(*w)->click();
    // With nothing found, the current node stays on loose and no tab opens.
    QCOMPARE(TreeView(*w)->currentItem(), loose);
    QVERIFY(w->sessions().openClients().isEmpty());
    QCOMPARE(Pages(*w)->count(), 0);
    QCOMPARE(FBoxes.size(), 0);
}

void TestTreeInteraction::searchOpensTheFirstFilteredServerWhenNoTitleMatches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened");
    // "WEB-A3" has no case-sensitive title match, so the search falls back to the first server the
    // filter shows.
    QTest::newRow("another case") << "WEB-A3"
                                  << "Web-a3";
    QTest::newRow("an address") << "127.0.0.11"
                                << "a1";
    QTest::newRow("an address in a later folder") << " 127.0.0.2"
                                                  << "b1";
    QTest::newRow("a description") << "rack"
                                   << "a1";
}

void TestTreeInteraction::searchOpensTheFirstFilteredServerWhenNoTitleMatches()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);
    auto w = start();
    QVERIFY(w);
    click(*w, byTitle(*w, QStringLiteral("loose")));
    QTest::keyClicks(FilterEdit(*w), text);
    QTest::keyClick(FilterEdit(*w), Qt::Key_Return);
    QTreeWidgetItem *target = byTitle(*w, opened);
    QCOMPARE(TreeView(*w)->currentItem(), target);
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{target});
    // Exactly one session opens, for the server the fallback chose.
    QCOMPARE(w->sessions().openClients().size(), 1);
    QVERIFY(w->sessions().ClientOf(TServerTree::ItemOf(target)));
}

// ---------------------------------------------------------------- filter

void TestTreeInteraction::filterShowsMatchingServers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // Matching here ignores case. b1 shows only because its description "Web front" contains the
    // text.
    QTest::newRow("title, any case") << "WEB" << QStringList{"Web-a3", "b1", "db-web"};
    QTest::newRow("address") << "127.0.0.1" << QStringList{"a1", "a2", "Web-a3"};
    QTest::newRow("description") << "rack" << QStringList{"a1"};
    QTest::newRow("blanks around") << " a2  " << QStringList{"a2"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestTreeInteraction::filterShowsMatchingServers()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    auto w = start();
    QVERIFY(w);
    // Everything is collapsed first, so any expansion seen afterwards was done by the filter.
    TreeView(*w)->collapseAll();
    QTest::keyClicks(FilterEdit(*w), typed);
    QCOMPARE(visibleServers(*w), shown);
    // The ID-card root is hidden whenever filter text is present, even when nothing matches.
    QVERIFY(byTitle(*w, QStringLiteral("用户"))->isHidden());
    for (const QString &f : {QStringLiteral("A"), QStringLiteral("E")}) {
        QTreeWidgetItem *folderNode = byTitle(*w, f);
        bool holdsMatch = false;
        for (int i = 0; i < folderNode->childCount(); ++i)
            holdsMatch = holdsMatch || shown.contains(titleOf(folderNode->child(i)));
        // A folder is shown exactly when it holds a shown server, and then it must also be
        // expanded.
        QCOMPARE(!folderNode->isHidden(), holdsMatch);
        if (holdsMatch)
            QVERIFY(folderNode->isExpanded());
    }
}

void TestTreeInteraction::clearingTheFilterRestoresTheTree()
{
    auto w = start();
    QVERIFY(w);
    QTreeWidgetItem *folderA = byTitle(*w, QStringLiteral("A"));
    QTreeWidgetItem *folderE = byTitle(*w, QStringLiteral("E"));
    QTreeWidgetItem *cards = byTitle(*w, QStringLiteral("用户"));
    folderA->setExpanded(false);
    cards->setExpanded(false);
    click(*w, byTitle(*w, QStringLiteral("b1")));
    click(*w, byTitle(*w, QStringLiteral("loose")), Qt::LeftButton, Qt::ControlModifier);
    const QList<QTreeWidgetItem *> selectedBefore = TreeView(*w)->selectedItems();
    // The expansion, card-root state, selection and server list recorded here must all come back
    // when the filter is cleared.
    const QStringList all = visibleServers(*w);

    // The text "a" matches servers in folder A, so the filter opens the collapsed folder.
    QTest::keyClicks(FilterEdit(*w), QStringLiteral("a"));
    QVERIFY(folderA->isExpanded());
    QTest::keyClicks(FilterEdit(*w), QStringLiteral("2"));
    QCOMPARE(visibleServers(*w), QStringList{"a2"});
    // The filter "a2" hides b1 and loose, and hidden nodes do not stay selected.
    QVERIFY(TreeView(*w)->selectedItems().isEmpty()); // nothing hidden stays selected
    FilterEdit(*w)->clear();
    // Clearing the filter restores the expansion it found: A closed, E open from start() and the
    // card root closed but shown again.
    QVERIFY(!folderA->isExpanded());
    QVERIFY(folderE->isExpanded());
    QVERIFY(!cards->isExpanded());
    QVERIFY(!cards->isHidden());
    QCOMPARE(TreeView(*w)->selectedItems(), selectedBefore);
    TreeView(*w)->expandAll();
    QCOMPARE(visibleServers(*w), all);

    // A server chosen while filtering stays chosen afterwards.
    TreeView(*w)->collapseAll();
    // While the filter shows only Web-a3, b1 and db-web, a click on db-web replaces the earlier
    // selection.
    QTest::keyClicks(FilterEdit(*w), QStringLiteral("WEB"));
    click(*w, byTitle(*w, QStringLiteral("db-web")));
    FilterEdit(*w)->clear();
    // The choice made under the filter survives clearing it. Folder A, which the filter had
    // opened, closes again.
    QCOMPARE(TreeView(*w)->selectedItems(), QList<QTreeWidgetItem *>{byTitle(*w, QStringLiteral("db-web"))});
    QVERIFY(!folderA->isExpanded());
}

// QTEST_MAIN creates the application object that the widgets need and runs every private slot as a
// test.
QTEST_MAIN(TestTreeInteraction)
#include "tst_treeinteraction.moc"
