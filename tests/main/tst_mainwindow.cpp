#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "uDocument.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "ufrmPing.h"
#include "uIcmpPing.h"
#include "uImageList.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"
#include "uSystemClient.h"

#include "../support/TOwnNetwork.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

const QByteArray kRoots = R"("ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户",
    "data": [{"key": "{C0000000-0000-0000-0000-000000000001}", "type": 1, "title": "ops", "description": "not shown"}]})";
const QByteArray kParams = R"("PublicParam": {"audioredirectionmode": 0, "performanceflags": 0})";

QByteArray server(const char *key, const char *title, const char *address, const char *description = "")
{
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 2, "title": ")" + title + R"(", "server": ")" + address
           + R"(", "description": ")" + description + R"(", "connected": true})";
}

QByteArray folder(const char *key, const char *title, const QList<QByteArray> &servers)
{
    return QByteArray(R"({"key": "{)") + key + R"(}", "type": 3, "title": ")" + title + R"(", "data": [)"
           + servers.join(", ") + "]}";
}

QByteArray documentWith(const QList<QByteArray> &rootData, const char *rootTitle = "服务器")
{
    return "{" + kRoots + R"(, "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": ")"
           + rootTitle + R"(", "data": [)" + rootData.join(", ") + "]}, " + kParams + "}";
}

// Opens the menu of a button the way a user does and, once it is up, notes its entries (the
// checked one marked with a leading "*") and clicks entry `choose`; -1 closes it unchosen.
QStringList chooseFromMenu(QToolButton *button, int choose)
{
    QStringList entries;
    QTimer poll;
    poll.setInterval(10);
    QDeadlineTimer deadline(5000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) {
            if (deadline.hasExpired())
                poll.stop();
            return;
        }
        poll.stop();
        const QList<QAction *> actions = menu->actions();
        for (const QAction *action : actions)
            entries << (action->isChecked() ? QStringLiteral("*") : QString()) + action->text();
        if (choose >= 0 && choose < actions.size())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[choose]).center());
        else
            menu->close();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    poll.stop();
    return entries;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void freshStartShowsBothRoots();
    void firstStartFitsTheScreenWithTheServerRootCurrent();
    void windowStateIsRememberedBetweenStarts();
    void captions_data();
    void captions();
    void updateFolderCaptionIgnoresOtherNodes();
    void findTreeNodeByKey();
    void rootTitleIsRepairedAndSavedAtOnce();
    void publicParamFirstStillBuildsTree();
    void loadErrorIsShownAndWindowOpens();
    void deploymentProblemsAreToldOnceWithoutLogins_data();
    void deploymentProblemsAreToldOnceWithoutLogins();
    void numbersOutsideTheirRangesSaidOnceAtStart();
    void actionsAndMenus();
    void f5SwitchesLooksAndBack();
    void disabledButtonsLookDisabledInBothLooks();
    void closingAsksOnlyWithSessionsOpen_data();
    void closingAsksOnlyWithSessionsOpen();
    void statusIconsFollowProbes();
    void exitNeverAsksAndStopsStatusThreads();
    void systemClientChoice_data();
    void systemClientChoice();
    void systemClientStartsWithTheSelectedServer();
    void checkWindowPerUseOverFolderOrRoot();
    void noIcmpSaidOnceWithWhatToDo();
    void tabListGoesToTheChosenTab();

private:
    void writeDatabase(const QByteArray &content);
    std::unique_ptr<TfrmMain> start();
    void openSilentSession(TfrmMain &w, QTcpServer &silent, const char *key);
    QTreeWidgetItem *node(TfrmMain &w, const char *key)
    {
        return w.tree().FindTreeNodeByKey(QStringLiteral("{%1}").arg(key));
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QList<TMsgBox> FBoxes;
    int FAnswer = QMessageBox::Yes;
};

void TestMainWindow::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    FBoxes.clear();
    FAnswer = QMessageBox::Yes;
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return FAnswer;
    });
}

void TestMainWindow::cleanup()
{
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

void TestMainWindow::writeDatabase(const QByteArray &content)
{
    QFile f(FDir->filePath("SvrDB.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

std::unique_ptr<TfrmMain> TestMainWindow::start() { return std::make_unique<TfrmMain>(); }

void TestMainWindow::firstStartFitsTheScreenWithTheServerRootCurrent()
{
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect available = w->screen()->availableGeometry();
    // The frame too lies on the screen.
    QTRY_VERIFY(available.contains(w->frameGeometry()));
    // Three quarters of the screen at least, and not less than the classic size where it fits.
    QVERIFY(w->width() >= std::min(1016, available.width() - 16));
    QVERIFY(w->height() >= std::min(available.height() * 3 / 4, available.height() - 48));
    QCOMPARE(TreeView(*w)->currentItem(), TreeView(*w)->topLevelItem(1));
    QVERIFY(TreeView(*w)->currentItem()->isSelected());
    QVERIFY(w->actions().actNewFolder->isEnabled() && w->actions().actNewConnect->isEnabled());
}

void TestMainWindow::windowStateIsRememberedBetweenStarts()
{
    writeDatabase(documentWith({folder("F0000000-0000-0000-0000-000000000001", "A",
                                       {server("B0000000-0000-0000-0000-000000000001", "a1", "127.0.0.1")}),
                                folder("F0000000-0000-0000-0000-000000000002", "B",
                                       {server("B0000000-0000-0000-0000-000000000002", "b1", "127.0.0.2")})}));
    QRect geometry;
    QList<int> sizes;
    {
        auto w = start();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->setGeometry(QRect(w->screen()->availableGeometry().topLeft() + QPoint(40, 30), QSize(700, 500)));
        auto *splitter = w->findChild<QSplitter *>(QStringLiteral("cxspltr1"));
        QVERIFY(splitter);
        splitter->setSizes({300, 392});
        node(*w, "F0000000-0000-0000-0000-000000000001")->setExpanded(false);
        node(*w, "F0000000-0000-0000-0000-000000000002")->setExpanded(true);
        QTRY_COMPARE(w->geometry().size(), QSize(700, 500));
        geometry = w->geometry();
        sizes = splitter->sizes();
        w->close();
    }
    const QFileInfo file(FDir->filePath(QStringLiteral("Window.ini")));
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    auto again = start();
    again->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.get()));
    QTRY_COMPARE(again->geometry(), geometry);
    QCOMPARE(again->findChild<QSplitter *>(QStringLiteral("cxspltr1"))->sizes(), sizes);
    QVERIFY(!node(*again, "F0000000-0000-0000-0000-000000000001")->isExpanded());
    QVERIFY(node(*again, "F0000000-0000-0000-0000-000000000002")->isExpanded());
}

void TestMainWindow::freshStartShowsBothRoots()
{
    auto w = start();
    QCOMPARE(w->windowTitle(), QStringLiteral("Vorla远程桌面连接批量管理浏览器"));
    QCOMPARE(TreeView(*w)->topLevelItemCount(), 2);
    QCOMPARE(TreeView(*w)->topLevelItem(0)->text(0), QStringLiteral("用户"));
    QCOMPARE(TreeView(*w)->topLevelItem(1)->text(0), QStringLiteral("服务器(0x0)"));
    QCOMPARE(TServerTree::NodeImage(TreeView(*w)->topLevelItem(0)), int(TImageList::IdCardRoot));
    QCOMPARE(TServerTree::NodeImage(TreeView(*w)->topLevelItem(1)), int(TImageList::ServerRoot));
    QVERIFY(TreeView(*w)->topLevelItem(0)->isExpanded());
    QVERIFY(QFile::exists(FDir->filePath("SvrDB.json")));
    QVERIFY(!w->database().isLoading());
    QCoreApplication::processEvents();
    QVERIFY(FBoxes.isEmpty());
}

void TestMainWindow::captions_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("image");
    QTest::newRow("title and description")
        << 0 << QByteArray("A0000000-0000-0000-0000-000000000001") << "web(db)" << int(TImageList::ServerOffline);
    QTest::newRow("folder of three") << 0 << QByteArray("F0000000-0000-0000-0000-000000000001") << "A(x3)"
                                     << int(TImageList::Folder);
    QTest::newRow("folder of four") << 0 << QByteArray("F0000000-0000-0000-0000-000000000002") << "B(x4)"
                                    << int(TImageList::Folder);
    QTest::newRow("root: two folders, one loose")
        << 0 << QByteArray("F31F8350-2C9B-4C22-92DB-2738BEA6FC93") << "服务器(3x7)" << int(TImageList::ServerRoot);
    QTest::newRow("ID card: title alone")
        << 0 << QByteArray("C0000000-0000-0000-0000-000000000001") << "ops" << int(TImageList::IdCard);
    QTest::newRow("address when no title")
        << 1 << QByteArray("A0000000-0000-0000-0000-000000000002") << "127.0.0.5" << int(TImageList::ServerOffline);
    QTest::newRow("empty folder") << 1 << QByteArray("F0000000-0000-0000-0000-000000000003") << "C(x0)"
                                  << int(TImageList::Folder);
    QTest::newRow("root: folder and loose server")
        << 1 << QByteArray("F31F8350-2C9B-4C22-92DB-2738BEA6FC93") << "服务器(2x0)" << int(TImageList::ServerRoot);
}

void TestMainWindow::captions()
{
    QFETCH(int, document);
    QFETCH(QByteArray, key);
    QFETCH(QString, caption);
    QFETCH(int, image);
    const char *nowhere = "255.255.255.255"; // never resolves, never leaves the machine
    if (document == 0) {
        writeDatabase(documentWith({
            folder("F0000000-0000-0000-0000-000000000001", "A",
                   {server("B0000000-0000-0000-0000-000000000001", "a1", nowhere),
                    server("B0000000-0000-0000-0000-000000000002", "a2", nowhere),
                    server("B0000000-0000-0000-0000-000000000003", "a3", nowhere)}),
            folder("F0000000-0000-0000-0000-000000000002", "B",
                   {server("B0000000-0000-0000-0000-000000000004", "b1", nowhere),
                    server("B0000000-0000-0000-0000-000000000005", "b2", nowhere),
                    server("B0000000-0000-0000-0000-000000000006", "b3", nowhere),
                    server("B0000000-0000-0000-0000-000000000007", "b4", nowhere)}),
            server("A0000000-0000-0000-0000-000000000001", "web", nowhere, "db"),
        }));
    } else {
        writeDatabase(documentWith({folder("F0000000-0000-0000-0000-000000000003", "C", {}),
                                    server("A0000000-0000-0000-0000-000000000002", "", "127.0.0.5")}));
    }
    auto w = start();
    QTreeWidgetItem *n = node(*w, key.constData());
    QVERIFY(n);
    QCOMPARE(n->text(0), caption);
    QCOMPARE(TServerTree::NodeImage(n), image);
}

void TestMainWindow::updateFolderCaptionIgnoresOtherNodes()
{
    writeDatabase(documentWith({server("A0000000-0000-0000-0000-000000000001", "web", "255.255.255.255", "db")}));
    auto w = start();
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-000000000001");
    w->tree().UpdateFolderCaption(n, TServerTree::ItemOf(n));
    QCOMPARE(n->text(0), QStringLiteral("web(db)"));
    QTreeWidgetItem *root = TreeView(*w)->topLevelItem(1);
    w->tree().UpdateFolderCaption(root, nullptr);
    QCOMPARE(root->text(0), QStringLiteral("服务器(1x0)"));

    // Counts come from the document at the time of the call.
    TServerTree::ItemOf(root)->find("data")->addObject()->setIntOf("type", 3);
    w->tree().UpdateFolderCaption(root, TServerTree::ItemOf(root));
    QCOMPARE(root->text(0), QStringLiteral("服务器(2x0)"));
}

void TestMainWindow::findTreeNodeByKey()
{
    writeDatabase(
        documentWith({folder("F0000000-0000-0000-0000-000000000001", "A",
                             {server("B0000000-0000-0000-0000-000000000001", "inside", "255.255.255.255")})}));
    auto w = start();
    QTreeWidgetItem *folderNode = node(*w, "F0000000-0000-0000-0000-000000000001");
    QVERIFY(folderNode);
    folderNode->setExpanded(false);
    QTreeWidgetItem *inside = node(*w, "B0000000-0000-0000-0000-000000000001");
    QVERIFY(inside);
    QCOMPARE(inside->parent(), folderNode);
    QCOMPARE(TServerTree::ItemOf(inside)->stringOf("title"), QStringLiteral("inside"));
    QVERIFY(!node(*w, "B0000000-0000-0000-0000-000000000099"));
    QVERIFY(!w->tree().FindTreeNodeByKey("{b0000000-0000-0000-0000-000000000001}")); // exact match only

    // Nodes were made from items that were marked connected in the file.
    QCOMPARE(TServerTree::ItemOf(inside)->find("connected")->toBool(true), false);
}

void TestMainWindow::rootTitleIsRepairedAndSavedAtOnce()
{
    writeDatabase(documentWith({}, "Servers"));
    auto w = start();
    QCOMPARE(TreeView(*w)->topLevelItem(1)->text(0), QStringLiteral("服务器(0x0)"));
    QFile f(FDir->filePath("SvrDB.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto saved = ParseJson(f.readAll());
    QCOMPARE(saved->stringAt("Connections.title"), QStringLiteral("服务器"));
}

void TestMainWindow::publicParamFirstStillBuildsTree()
{
    QByteArray doc = documentWith({server("A0000000-0000-0000-0000-000000000001", "web", "255.255.255.255")});
    doc = "{" + kParams + ", " + doc.mid(1).replace(QByteArray(", " + kParams), QByteArray());
    writeDatabase(doc);
    auto w = start();
    QCOMPARE(TreeView(*w)->topLevelItemCount(), 2);
    QVERIFY(node(*w, "A0000000-0000-0000-0000-000000000001"));
}

void TestMainWindow::loadErrorIsShownAndWindowOpens()
{
    writeDatabase("garbage that is neither JSON nor cipher text");
    auto w = start();
    QCOMPARE(TreeView(*w)->topLevelItemCount(), 2);
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(FBoxes.first().text.contains("SvrDB.json.unreadable-"), qPrintable(FBoxes.first().text));
}

void TestMainWindow::deploymentProblemsAreToldOnceWithoutLogins_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("mentions"); // all in the one box shown at start
    const QByteArray site = "ProductSite=http://alert:Hunter2-secret@127.0.0.1:9/vorla\n";
    const QByteArray password = "SmtpUser=alert\nSmtpPassword=Hunter2-secret\n";
    QTest::newRow("product site with a login")
        << "[Vorla]\n" + site << 0600 << QStringList{"ProductSite", "http://127.0.0.1:9/vorla"};
    QTest::newRow("mail password others may read") << "[Vorla]\n" + password << 0644 << QStringList{"Vorla.conf"};
    QTest::newRow("both") << "[Vorla]\n" + site + password << 0640 << QStringList{"ProductSite", "Vorla.conf"};
}

void TestMainWindow::deploymentProblemsAreToldOnceWithoutLogins()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, mode);
    QFETCH(QStringList, mentions);
    const QString path = FDir->filePath("Vorla.conf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conf);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    auto w = start();
    QVERIFY(!w->updateCheck()); // a refused site is no site
    QCOMPARE(w->windowTitle(), QStringLiteral("Vorla远程桌面连接批量管理浏览器"));
    QTRY_COMPARE(FBoxes.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(FBoxes.size(), 1);
    for (const QString &part : mentions)
        QVERIFY2(FBoxes.first().text.contains(part), qPrintable(FBoxes.first().text));
    QVERIFY2(!FBoxes.first().text.contains("Hunter2"), qPrintable(FBoxes.first().text));
}

// A number of Vorla.conf outside its range is said at start, in the one box with what the load
// found, and not again when a window uses the setting (with the value brought into the range).
void TestMainWindow::numbersOutsideTheirRangesSaidOnceAtStart()
{
    QFile conf(FDir->filePath("Vorla.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Vorla]\nCheckTimeoutMs=2147483647\nStartPageLifetimeMs=0\n");
    conf.close();
    writeDatabase("garbage that is neither JSON nor cipher text");
    auto w = start();
    QTRY_COMPARE(FBoxes.size(), 1);
    const QString text = FBoxes.first().text;
    for (const char *part :
         {"设置 CheckTimeoutMs 的值 2147483647 超出范围 10 到 30000：按 30000 使用。",
          "设置 StartPageLifetimeMs 的值 0 超出范围 1000 到 86400000：按 1000 使用。", "SvrDB.json.unreadable-"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("CheckTimeoutMs")), 1);

    TreeView(*w)->setCurrentItem(TreeView(*w)->topLevelItem(1)); // the server root
    w->actions().actPing->trigger();
    TfrmPing *form = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<TfrmPing *>(top); found && found->isVisible())
            form = found;
    }
    QVERIFY(form);
    QCOMPARE(form->attemptTimeoutMs(), 30000);
    form->close();
    QCoreApplication::processEvents();
    QCOMPARE(FBoxes.size(), 1);
}

void TestMainWindow::actionsAndMenus()
{
    auto w = start();
    // The server root is current at start.
    QVERIFY(w->actions().actNewFolder->isEnabled());
    QVERIFY(w->actions().actNewConnect->isEnabled());
    QVERIFY(!w->actions().actNewIDCard->isEnabled());
    QVERIFY(w->actions().actConnect->isEnabled());
    QVERIFY(!w->actions().actSort->isVisible());
    QCOMPARE(w->actions().actNewFolder->toolTip(), QStringLiteral("New Folder"));
    QCOMPARE(w->actions().actmstsc->text(), QStringLiteral("打开远程桌面连接"));

    QStringList menu;
    for (QAction *a : TreeMenu(*w)->actions())
        menu << a->text();
    QCOMPARE(menu, (QStringList{"(&C)连接\tEnter", "连接(悬浮窗口)", "修改\tF2", "复制服务器\tCtrl+D", "删除\tDel",
                                "修改", "删除\tDel", "重命名", "删除\tDel", "应用用户到服务器", "连接所有",
                                "批量连接并排序", "批量检查服务器是否在线", "排序", "批量导入文本形式的服务器信息"}));
    // Entries follow their action's state.
    QAction *sortEntry = TreeMenu(*w)->findChild<QAction *>("mniSort");
    QVERIFY(sortEntry && !sortEntry->isVisible());
    w->actions().actNewFolder->setEnabled(true);
    const auto linked = w->findChildren<QAction *>("actNewFolderLink");
    QCOMPARE(linked.size(), 1);
    QVERIFY(linked.first()->isEnabled());
    QCOMPARE(linked.first()->text(), QStringLiteral("新组"));

    // Entries run their action.
    int about = 0;
    w->actions().actAbout->disconnect();
    connect(w->actions().actAbout, &QAction::triggered, this, [&] { ++about; });
    const auto menuAbout = w->findChildren<QAction *>("actAboutLink");
    QCOMPARE(menuAbout.size(), 1);
    QCOMPARE(menuAbout.first()->text(), QStringLiteral("关于"));
    menuAbout.first()->trigger();
    QCOMPARE(about, 1);
}

void TestMainWindow::f5SwitchesLooksAndBack()
{
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const QString firstStyle = QApplication::style()->name();
    const QColor firstWindow = QApplication::palette().color(QPalette::Window);
    const bool firstNative = w->nativeLook();

    QTest::keyClick(TreeView(*w), Qt::Key_F5);
    QCOMPARE(w->nativeLook(), !firstNative);
    const bool changed =
        QApplication::style()->name() != firstStyle || QApplication::palette().color(QPalette::Window) != firstWindow;
    QVERIFY2(changed, "F5 must switch to a look that differs");

    QTest::keyClick(FilterEdit(*w), Qt::Key_F5);
    QCOMPARE(w->nativeLook(), firstNative);
    QCOMPARE(QApplication::style()->name(), firstStyle);
    QCOMPARE(QApplication::palette().color(QPalette::Window), firstWindow);
}

void TestMainWindow::disabledButtonsLookDisabledInBothLooks()
{
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // 新用户 is disabled while the server root is current.
    const auto linked = w->findChildren<QAction *>("actNewIDCardLink");
    QCOMPARE(linked.size(), 1);
    QToolButton *button = nullptr;
    for (QToolButton *candidate : w->findChildren<QToolButton *>()) {
        if (candidate->defaultAction() == linked.first())
            button = candidate;
    }
    QVERIFY(button);
    QVERIFY(!button->isEnabled());
    for (int look = 0; look < 2; ++look) {
        const QPalette palette = button->palette();
        QVERIFY2(palette.color(QPalette::Disabled, QPalette::ButtonText)
                     != palette.color(QPalette::Active, QPalette::ButtonText),
                 qPrintable(QStringLiteral("look %1: a disabled caption is drawn like an enabled one").arg(look)));
        w->actions().actSwitchLook->trigger();
    }
}

// A session that stays connecting: the server accepts and never answers.
void TestMainWindow::openSilentSession(TfrmMain &w, QTcpServer &silent, const char *key)
{
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QTreeWidgetItem *n = node(w, key);
    QVERIFY(n);
    TServerTree::ItemOf(n)->setIntOf("port", silent.serverPort());
    w.sessions().OpenSessionInTab(n);
    QCOMPARE(w.sessions().openClients().size(), 1);
}

void TestMainWindow::closingAsksOnlyWithSessionsOpen_data()
{
    QTest::addColumn<bool>("sessionOpen");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    QTest::newRow("no session") << false << int(QMessageBox::No) << false << true;
    QTest::newRow("session, No") << true << int(QMessageBox::No) << true << false;
    QTest::newRow("session, Yes") << true << int(QMessageBox::Yes) << true << true;
}

void TestMainWindow::closingAsksOnlyWithSessionsOpen()
{
    QFETCH(bool, sessionOpen);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    writeDatabase(documentWith({server("A0000000-0000-0000-0000-000000000001", "silent", "127.0.0.1")}));
    auto w = start();
    w->show();
    QTcpServer silent;
    if (sessionOpen)
        openSilentSession(*w, silent, "A0000000-0000-0000-0000-000000000001");
    QSignalSpy ended(w.get(), &TfrmMain::closeAccepted);
    FAnswer = answer;
    w->close();
    QCOMPARE(!FBoxes.isEmpty(), asked);
    if (asked)
        QCOMPARE(FBoxes.first().text, QStringLiteral("已有打开的窗口,确定退出?"));
    QCOMPARE(ended.count(), ends ? 1 : 0);
    QVERIFY(w->isVisible()); // nothing is torn down on the way out
    QCOMPARE(w->sessions().openClients().size(), sessionOpen ? 1 : 0);
}

void TestMainWindow::statusIconsFollowProbes()
{
    writeDatabase(documentWith({server("A0000000-0000-0000-0000-000000000001", "up", "127.0.0.1"),
                                server("A0000000-0000-0000-0000-000000000002", "session", "127.0.0.1"),
                                server("A0000000-0000-0000-0000-000000000003", "never found", "255.255.255.255")}));
    auto w = start();
    QTreeWidgetItem *up = node(*w, "A0000000-0000-0000-0000-000000000001");
    QTreeWidgetItem *session = node(*w, "A0000000-0000-0000-0000-000000000002");
    QTreeWidgetItem *lost = node(*w, "A0000000-0000-0000-0000-000000000003");
    TJsonNode *upItem = TServerTree::ItemOf(up);
    TJsonNode *sessionItem = TServerTree::ItemOf(session);
    TJsonNode *lostItem = TServerTree::ItemOf(lost);
    QCOMPARE(TServerTree::NodeImage(up), int(TImageList::ServerOffline));
    w->tree().SetNodeImage(session, TImageList::SessionOpen);
    QTRY_COMPARE_WITH_TIMEOUT(TServerTree::NodeImage(up), int(TImageList::ServerOnline), 10000);

    // Results of each server, counted from here on.
    QMap<TJsonNode *, QList<TProbeResult>> results;
    connect(&w->monitor(), &TStatusMonitor::resultApplied, this,
            [&](TJsonNode *item, TProbeResult result) { results[item].append(result); });

    // Several more cycles: the open session keeps its image while it answers, the lost one stays.
    QTRY_VERIFY_WITH_TIMEOUT(results.value(sessionItem).size() >= 2 && results.value(lostItem).size() >= 1, 15000);
    QVERIFY(!results.value(sessionItem).contains(TProbeResult::NoAnswer));
    QCOMPARE(TServerTree::NodeImage(session), int(TImageList::SessionOpen));
    QCOMPARE(TServerTree::NodeImage(lost), int(TImageList::ServerOffline));

    // An address edited while the thread runs takes effect at its next cycle.
    upItem->setStringOf("server", "255.255.255.255");
    QTRY_COMPARE_WITH_TIMEOUT(TServerTree::NodeImage(up), int(TImageList::ServerOffline), 10000);

    // A stopped thread never touches its node again, also while the others go on.
    QVERIFY(lostItem->PingThd());
    w->monitor().Stop(lostItem);
    QVERIFY(!lostItem->PingThd());
    w->tree().SetNodeImage(lost, TImageList::SessionOpen);
    lostItem->setStringOf("server", "127.0.0.1");
    results.clear();
    QTRY_VERIFY_WITH_TIMEOUT(results.value(sessionItem).size() >= 3, 15000);
    QVERIFY(!results.contains(lostItem));
    QCOMPARE(TServerTree::NodeImage(lost), int(TImageList::SessionOpen));
}

void TestMainWindow::exitNeverAsksAndStopsStatusThreads()
{
    writeDatabase(documentWith({server("A0000000-0000-0000-0000-000000000001", "up", "127.0.0.1"),
                                server("A0000000-0000-0000-0000-000000000002", "far", "255.255.255.255")}));
    auto w = start();
    w->show();
    QTcpServer silent;
    openSilentSession(*w, silent, "A0000000-0000-0000-0000-000000000002");
    TJsonNode *item = TServerTree::ItemOf(node(*w, "A0000000-0000-0000-0000-000000000001"));
    QPointer<QObject> thread = item->PingThd();
    QVERIFY(thread);
    // In the program's own event loop: ending it must not close the window first (which asks).
    QTimer::singleShot(0, w.get(), [&w] { w->actions().actExit->trigger(); });
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    stuck.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(FBoxes.isEmpty());
    QVERIFY(!thread); // ended and freed before the window (and the document) goes
}

void TestMainWindow::systemClientChoice_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("remmina first") << QStringList{"remmina", "xfreerdp"} << "127.0.0.1"
                                   << "remmina" << QStringList{};
    QTest::newRow("remmina, nothing selected") << QStringList{"remmina"} << ""
                                               << "remmina" << QStringList{};
    QTest::newRow("xfreerdp with the address") << QStringList{"xfreerdp"} << "127.0.0.1:3390"
                                               << "xfreerdp" << QStringList{"/v:127.0.0.1:3390"};
    QTest::newRow("xfreerdp without an address") << QStringList{"xfreerdp"} << ""
                                                 << "" << QStringList{};
    QTest::newRow("none") << QStringList{} << "127.0.0.1"
                          << "" << QStringList{};
}

void TestMainWindow::systemClientChoice()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, address);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const auto launch = ChooseSystemRdpClient(address, [&](const QString &name) {
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    });
    QCOMPARE(launch.has_value(), !program.isEmpty());
    if (launch) {
        QCOMPARE(launch->program, QStringLiteral("/usr/bin/") + program);
        QCOMPARE(launch->arguments, arguments);
    }
    QCOMPARE(SystemClientAddress(" 127.0.0.1 ", 3389), QStringLiteral("127.0.0.1"));
    QCOMPARE(SystemClientAddress("127.0.0.1", 0), QStringLiteral("127.0.0.1"));
    QCOMPARE(SystemClientAddress("127.0.0.1", 3390), QStringLiteral("127.0.0.1:3390"));
}

void TestMainWindow::systemClientStartsWithTheSelectedServer()
{
    // A stand-in xfreerdp on PATH that writes down how it was started.
    QTemporaryDir bin;
    const QString record = bin.filePath("started-with");
    QFile script(bin.filePath("xfreerdp"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + ".tmp' && /bin/mv '" + record.toUtf8()
                 + ".tmp' '" + record.toUtf8() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    QByteArray doc = documentWith({server("A0000000-0000-0000-0000-000000000001", "web", "127.0.0.9")});
    doc.replace(R"("server": "127.0.0.9")", R"("server": "127.0.0.9", "port": 3391)");
    writeDatabase(doc);
    auto w = start();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    TreeView(*w)->clearSelection(); // the server root, current at start
    node(*w, "A0000000-0000-0000-0000-000000000001")->setSelected(true);
    w->actions().actmstsc->trigger();
    qputenv("PATH", path);
    QVERIFY(FBoxes.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile started(record);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll(), QByteArray("/v:127.0.0.9:3391\n"));
}

void TestMainWindow::checkWindowPerUseOverFolderOrRoot()
{
    writeDatabase(documentWith({folder("F0000000-0000-0000-0000-000000000001", "A",
                                       {server("B0000000-0000-0000-0000-000000000001", "a1", "127.0.0.1"),
                                        server("B0000000-0000-0000-0000-000000000002", "a2", "127.0.0.2")}),
                                server("A0000000-0000-0000-0000-000000000001", "web", "127.0.0.3")}));
    auto w = start();
    const auto checkWindows = [] {
        QList<TfrmPing *> forms;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TfrmPing *>(top); form && form->isVisible())
                forms << form;
        }
        return forms;
    };
    const auto rowServers = [](const TfrmPing *form) {
        QStringList servers;
        for (int i = 0; i < form->lstSvr->topLevelItemCount(); ++i)
            servers << form->lstSvr->topLevelItem(i)->text(1);
        return servers;
    };
    TreeView(*w)->setCurrentItem(node(*w, "F0000000-0000-0000-0000-000000000001"));
    w->actions().actPing->trigger();
    w->actions().actPing->trigger();
    QCOMPARE(checkWindows().size(), 2);
    QCOMPARE(rowServers(checkWindows().first()), (QStringList{"127.0.0.1", "127.0.0.2"}));
    TreeView(*w)->setCurrentItem(node(*w, "F31F8350-2C9B-4C22-92DB-2738BEA6FC93"));
    w->actions().actPing->trigger();
    QCOMPARE(checkWindows().size(), 3);
    TfrmPing *rootWindow = nullptr;
    for (TfrmPing *form : checkWindows()) {
        if (form->lstSvr->topLevelItemCount() == 3)
            rootWindow = form;
    }
    QVERIFY(rootWindow);
    QCOMPARE(rowServers(rootWindow), (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    // F3 in the window opens the row's session through the main window (to a server that
    // accepts and stays silent, so the session stays open).
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TJsonNode *web = TServerTree::ItemOf(node(*w, "A0000000-0000-0000-0000-000000000001"));
    web->setIntOf("port", silent.serverPort());
    web->setStringOf("user", "u"); // floating windows open only with an account
    web->setStringOf("password", "p");
    rootWindow->lstSvr->setCurrentItem(rootWindow->lstSvr->topLevelItem(2));
    rootWindow->actConnect->trigger();
    QTRY_COMPARE(w->sessions().openClients().size(), 1);
    w->sessions().CloseSessionOf(TServerTree::ItemOf(node(*w, "A0000000-0000-0000-0000-000000000001")));
    // A server selected: no window.
    TreeView(*w)->setCurrentItem(node(*w, "A0000000-0000-0000-0000-000000000001"));
    w->actions().actPing->trigger();
    QCOMPARE(checkWindows().size(), 3);
    for (TfrmPing *form : checkWindows())
        form->close();
}

// Where no ICMP socket may be opened (a namespace of the test's own: no CAP_NET_RAW, and
// ping_group_range at the kernel's "1 0"), the start says so once for all servers, with the
// cause and the remedies, and a server added later adds no second message.
void TestMainWindow::noIcmpSaidOnceWithWhatToDo()
{
    if (!InsideOwnNetwork("VORLA_MAINWINDOW_NO_ICMP", {}, true))
        return;
    writeDatabase(documentWith({folder("F0000000-0000-0000-0000-000000000001", "A",
                                       {server("B0000000-0000-0000-0000-000000000001", "a1", "127.0.0.1"),
                                        server("B0000000-0000-0000-0000-000000000002", "a2", "127.0.0.2")}),
                                server("A0000000-0000-0000-0000-000000000001", "web", "127.0.0.3")}));
    auto w = start();
    QTRY_COMPARE(FBoxes.size(), 1);
    const QString text = FBoxes.first().text;
    for (const char *part :
         {"无法检测服务器是否在线", "net.ipv4.ping_group_range", "CAP_NET_RAW", "sysctl -w", "setcap"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("icmp.dll")), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("CAP_NET_RAW")), 1);

    auto added = ParseJson(R"({"key": "{B0000000-0000-0000-0000-000000000003}", "type": 2, "server": "127.0.0.4"})");
    TJsonNode *item = TServerTree::ItemOf(node(*w, "F0000000-0000-0000-0000-000000000001"))
                          ->find(QStringLiteral("data"))
                          ->insert(std::move(added));
    QVERIFY(w->tree().AddServerNode(node(*w, "F0000000-0000-0000-0000-000000000001"), item));
    QVERIFY(!item->PingThd());
    QCOMPARE(FBoxes.size(), 1);
}

void TestMainWindow::tabListGoesToTheChosenTab()
{
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *button = qobject_cast<QToolButton *>(Pages(*w)->cornerWidget(Qt::TopRightCorner));
    QVERIFY(button);

    for (const QString &caption : {QStringLiteral("alpha[]"), QStringLiteral("R&D[lab]"), QStringLiteral("gamma[]")})
        Pages(*w)->addTab(new QWidget, caption);
    Pages(*w)->setCurrentIndex(2);
    // Next to the tabs, although they all fit.
    QTRY_VERIFY(button->isVisible() && !button->geometry().isEmpty());
    QVERIFY(Pages(*w)->rect().contains(button->geometry()));
    // Every tab in order, the current one checked; an ampersand is part of the caption.
    QCOMPARE(chooseFromMenu(button, 1), (QStringList{"alpha[]", "R&&D[lab]", "*gamma[]"}));
    QCOMPARE(Pages(*w)->currentIndex(), 1);

    Pages(*w)->removeTab(0);
    QCOMPARE(chooseFromMenu(button, 1), (QStringList{"*R&&D[lab]", "gamma[]"}));
    QCOMPARE(Pages(*w)->currentIndex(), 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
