// The session window and the main window's session tabs, against RDP servers on loopback:
// vorla_rdp_testserver (holds a session, or ends it with a given reason) and silent or closed ports.

#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "TRdpTestServer.h"
#include "TShadowServer.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace {

// One server as a test writes it. Tests fill it by position (key, address, port, user, password,
// fullscreen, title), so the field order is part of every call.
struct TServerFields
{
    // The key text without braces; serverJson and node() both add the braces.
    const char *key;
    QString address = QStringLiteral("127.0.0.1");
    int port = 3389;
    QString user = QStringLiteral("tester");
    QString password = QStringLiteral("Secret123!");
    bool fullscreen = false;
    QString title{}; // empty: the key's first eight characters
};

// Builds one server item of type 2 with a fixed 800 x 600 size. The key gets braces, and the title
// defaults to the key's first eight characters ("A0000000" for most keys here). The password is
// stored encoded, or as an empty string when none is given, which is how a test leaves the
// password missing.
QByteArray serverJson(const TServerFields &s)
{
    auto item = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    item->setStringOf("key", QStringLiteral("{%1}").arg(QLatin1String(s.key)));
    item->setIntOf("type", 2);
    item->setStringOf("title", s.title.isEmpty() ? QString::fromLatin1(s.key).left(8) : s.title);
    item->setStringOf("server", s.address);
    item->setIntOf("port", s.port);
    item->setStringOf("user", s.user);
    item->setStringOf("password", s.password.isEmpty() ? QString() : EncodePassword(s.password));
    item->setBoolOf("fullscreen", s.fullscreen);
    item->setIntOf("width", 800);
    item->setIntOf("height", 600);
    // The item is written out as JSON text, ready to be joined into documentOf's server list.
    return FormatJson(*item);
}

// Wraps the items in a full document: an empty ID Cards folder of type 5, a Connections folder of
// type 4 holding the servers, and a PublicParam block with audio mode 2 and performance flags 0,
// so every test starts from the same global settings.
QByteArray documentOf(const QList<TServerFields> &servers)
{
    QByteArrayList items;
    for (const TServerFields &s : servers)
        items << serverJson(s);
    return R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": []},
        "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [)"
           + items.join(",") + R"(]}, "PublicParam": {"audioredirectionmode": 2, "performanceflags": 0}})";
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Lets the system pick a free loopback port, notes it and stops listening, so nothing listens
    // there afterwards. The result is 0 if no port could be taken.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Whether a box is that of a session that ended by a failure on the client side: titled "RD",
// the message, a cause on a line of its own, and last the server it names.
bool isEndBox(const TMsgBox &box, const QString &message, const QString &server)
{
    // A matching text reads "message\ncause\n服务器: A0000000". A box without a cause has only two
    // lines and fails the size check, as does an empty middle line.
    const QStringList lines = box.text.split('\n');
    return box.caption == QStringLiteral("RD") && lines.size() == 3 && lines[0] == message && !lines[1].isEmpty()
           && lines[2] == QStringLiteral("服务器: ") + server;
}

// The session list of windows made without a main window.
class TRecordingRegistry : public TSessionRegistry
{
public:
    // Records each registration and each removal in order, so a test can wait until a window it
    // made directly has taken itself off the list.
    void AddOpenClnt(TfrmClient *aFrmClnt) override { Added << aFrmClnt; }
    void RemoveOpenClnt(TfrmClient *aFrmClnt) override { Removed << aFrmClnt; }
    QList<TfrmClient *> Added;
    QList<TfrmClient *> Removed;
};

} // namespace

// Each slot runs against a fresh temporary app folder, with hooks that answer message boxes,
// certificate questions and credential questions without a user. Sessions go to the shared hold
// server, to a server started in the test, or to silent and closed ports.
class TestSessionWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tabSessionConnectsAndClosesByItsButton();
    void nlaTabShowsTheRemoteDesktop();
    void wrongPasswordIsAskedThenCancelled();
    void certificateQuestionPausesTheTimeOut();
    void systemClientLauncherSaysWhenNoneIsInstalled();
    void serverReasons_data();
    void serverReasons();
    void clientFailureShowsCause();
    void unprocessableDataShowsTheFatalMessage();
    void refusedCertificateClosesWithMessage();
    void timeOutSaysSo_data();
    void timeOutSaysSo();
    void neverShownWindowStaysSilent_data();
    void neverShownWindowStaysSilent();
    void backgroundSessionWhoseServerGoesAwaySaysSo();
    void openServerInTabIsBroughtForward();
    void tabMenuConnectsAgainInPlace();
    void bothPathsAskForMissingCredentials_data();
    void bothPathsAskForMissingCredentials();
    void credentialQuestionPausesTheTimeOut();
    void emptyServerIsRefusedOnBothPaths();
    void ownFullScreenOpensFloating();
    void tileMakesAGrid();
    void closeSessionOfClosesTheTab();
    void connectAllOnFailingServersSaysWhyForEach();
    void f5InADockedSessionReachesTheServer();
    void floatingWindowStaysOnScreen();
    void serversOwnColourDepthReachesItsSession_data();
    void serversOwnColourDepthReachesItsSession();
    void fitWindowSessionStartsAtItsTabSize();

private:
    std::unique_ptr<TfrmMain> start(const QList<TServerFields> &servers);
    // Finds a tree node by key, adding the braces that serverJson put around it.
    QTreeWidgetItem *node(TfrmMain &w, const char *key)
    {
        return w.tree().FindTreeNodeByKey(QStringLiteral("{%1}").arg(QLatin1String(key)));
    }
    QList<TfrmClient *> clients(TfrmMain &w);

    // The app folder of the running test, made in init and removed in cleanup.
    std::unique_ptr<QTemporaryDir> FDir;
    // One hold-mode server for the whole run; its output lines add up across tests.
    std::unique_ptr<TRdpTestServer> FHold;
    // Every box the message hook caught during the running test, in the order they came.
    QList<TMsgBox> FBoxes;
    // The answer the certificate asker returns, reset to AcceptOnce in init.
    TRdpCertificateAnswer FCertificateAnswer = TRdpCertificateAnswer::AcceptOnce;
    // The number of certificate questions asked during the running test.
    int FQuestions = 0;
    // The credential questions in the order they were asked.
    QList<TRdpCredentialQuestion> FCredentialQuestions;
    QList<std::optional<TRdpCredentials>> FCredentialAnswers; // in turn; the last one repeats
};

// Starts the hold server once; if it cannot start, its error string fails the whole case.
void TestSessionWindow::initTestCase()
{
    FHold = std::make_unique<TRdpTestServer>(TRdpTestServer::holdMode());
    QVERIFY2(FHold->start(), qPrintable(FHold->errorString()));
}

void TestSessionWindow::init()
{
    // Each test gets an empty folder, and start writes SvrDB.json there, so no test sees another
    // test's servers or saved passwords.
    FDir = std::make_unique<QTemporaryDir>();
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    FBoxes.clear();
    FQuestions = 0;
    FCertificateAnswer = TRdpCertificateAnswer::AcceptOnce;
    // Every box is recorded and answered with Ok at once, so no box waits for a user.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
    TRdpClient::SetCertificateAsker([this](const TRdpCertificateQuestion &) {
        ++FQuestions;
        return FCertificateAnswer;
    });
    FCredentialQuestions.clear();
    // A single nullopt means every credential question is cancelled unless a test puts answers in
    // front of it.
    FCredentialAnswers = {std::nullopt};
    TRdpClient::SetCredentialAsker([this](const TRdpCredentialQuestion &q) {
        FCredentialQuestions << q;
        // While more than one answer is left, the first is used up; the last one is then returned
        // on every later question.
        return FCredentialAnswers.size() > 1 ? FCredentialAnswers.takeFirst() : FCredentialAnswers.value(0);
    });
}

void TestSessionWindow::cleanup()
{
    // The askers and the hook capture this, so they are cleared before the next test. Resetting
    // FDir deletes the folder and its document.
    TRdpClient::SetCertificateAsker({});
    TRdpClient::SetCredentialAsker({});
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

// Writes the document before the main window is made, then shows the window; returns null if the
// file cannot be opened.
std::unique_ptr<TfrmMain> TestSessionWindow::start(const QList<TServerFields> &servers)
{
    QFile f(FDir->filePath("SvrDB.json"));
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(documentOf(servers));
    f.close();
    auto w = std::make_unique<TfrmMain>();
    w->show();
    return w;
}

QList<TfrmClient *> TestSessionWindow::clients(TfrmMain &w) { return w.sessions().openClients(); }

// Connect on a selected node opens a tab. The test checks the tab text, the window title, the
// item's connected flag and the node image, then that Connected() goes from 2 while connecting to
// 1 once the hold server answers.
void TestSessionWindow::tabSessionConnectsAndClosesByItsButton()
{
    auto w = start({{"A0000000-0000-0000-0000-000000000001", "127.0.0.1", FHold->port()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-000000000001");
    TJsonNode *item = TServerTree::ItemOf(n);
    n->setSelected(true);
    w->actions().actConnect->trigger();

    QCOMPARE(Pages(*w)->count(), 1);
    QCOMPARE(Pages(*w)->tabText(0), QStringLiteral("A0000000[]"));
    QCOMPARE(clients(*w).size(), 1);
    TfrmClient *client = clients(*w).first();
    QCOMPARE(client->windowTitle(), QStringLiteral("127.0.0.1[] - Remote Desktop"));
    QVERIFY(item->boolOf("connected"));
    QCOMPARE(TServerTree::NodeImage(n), int(TImageList::SessionOpen));
    QCOMPARE(client->client()->Connected(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(client->client()->Connected(), 1, 15000);
    QVERIFY(item->boolOf("connected"));

    // A QPointer watches the window, so its later deletion can be awaited without touching freed
    // memory.
    QPointer<TfrmClient> watched = client;
    // Emitting tabCloseRequested acts like pressing the tab's close button.
    Q_EMIT Pages(*w)->tabCloseRequested(0);
    QCOMPARE(Pages(*w)->count(), 0);
    QVERIFY(w->sessions().openClients().isEmpty());
    QVERIFY(!item->boolOf("connected"));
    QCOMPARE(TServerTree::NodeImage(n), int(TImageList::ServerOffline));
    QTRY_VERIFY(!watched); // the page and the window in it are gone
    // Our own disconnect says nothing (ends are told a moment later, so none may be pending).
    QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
    // The server saw the session end as well.
    const auto count = [this](const char *word) {
        int n = 0;
        for (const QString &line : FHold->outputLines())
            n += line.startsWith(QLatin1String(word)) ? 1 : 0;
        return n;
    };
    // Every session the hold server activated must also be disconnected. FHold serves the whole
    // run, so equal totals also mean no earlier session was left open.
    QTRY_COMPARE_WITH_TIMEOUT(count("DISCONNECTED"), count("ACTIVATED"), 10000);
}

// Needs the shadow server tool and is skipped without it. The server paints one colour, and the
// test waits for that colour at the centre of the control's frame image, which shows that pixels
// arrived after an NLA logon.
void TestSessionWindow::nlaTabShowsTheRemoteDesktop()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    QVERIFY(shadow.paint(QColor(0x30, 0x90, 0xD0)));
    auto w = start({{"A0000000-0000-0000-0000-0000000000D1", "127.0.0.1", shadow.port(), TShadowServer::userName(),
                     TShadowServer::password()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-0000000000D1");
    w->sessions().OpenSessionInTab(n);
    QCOMPARE(clients(*w).size(), 1);
    TRdpClient *control = clients(*w).first()->client();
    QCOMPARE(control->Connected(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(control->Connected(), 1, 15000);
    QVERIFY(TServerTree::ItemOf(n)->boolOf("connected"));
    QTRY_VERIFY_WITH_TIMEOUT(!control->FrameImage().isNull()
                                 && control->FrameImage().pixelColor(control->FrameImage().rect().center())
                                        == QColor(0x30, 0x90, 0xD0),
                             10000);
    Q_EMIT Pages(*w)->tabCloseRequested(0);
    QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
    QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
}

// The stored password is wrong, so the server refuses the logon and the client asks for
// credentials. The default answer cancels, which closes the tab and shows an end box.
void TestSessionWindow::wrongPasswordIsAskedThenCancelled()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    auto w = start({{"A0000000-0000-0000-0000-0000000000D2", "127.0.0.1", shadow.port(), TShadowServer::userName(),
                     QStringLiteral("wrong password")}});
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-0000000000D2"));
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 20000);
    // Asked once, saying the server refused the logon; cancelled: message, cause, server.
    QCOMPARE(FCredentialQuestions.size(), 1);
    QVERIFY(FCredentialQuestions.first().Refused);
    QCOMPARE(FCredentialQuestions.first().UserName, TShadowServer::userName());
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(isEndBox(FBoxes.first(), QStringLiteral("已断开连接."), QStringLiteral("A0000000")),
             qPrintable(FBoxes.first().text));
}

void TestSessionWindow::certificateQuestionPausesTheTimeOut()
{
    // The user takes longer than the time-out to answer; the window must still be there. The
    // time-out leaves a loaded machine room for the rest of the connect once the answer is in.
    constexpr int timeoutMs = 4000;
    // The asker waits in a nested event loop until an 8000 ms single-shot timer fires, capped at
    // 16000 ms. A 4000 ms time-out that kept running during that wait would close the window.
    TRdpClient::SetCertificateAsker([this](const TRdpCertificateQuestion &) {
        ++FQuestions;
        QTimer userThinking;
        userThinking.setSingleShot(true);
        QSignalSpy answered(&userThinking, &QTimer::timeout);
        userThinking.start(2 * timeoutMs);
        answered.wait(4 * timeoutMs);
        return TRdpCertificateAnswer::AcceptOnce;
    });
    auto w = start({{"A0000000-0000-0000-0000-0000000000D3", "127.0.0.1", FHold->port()}});
    w->sessions().setConnectTimeout(timeoutMs);
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-0000000000D3"));
    QTRY_COMPARE_WITH_TIMEOUT(FQuestions, 1, 10000);
    QCOMPARE(Pages(*w)->count(), 1);
    const QPointer<TRdpClient> control = clients(*w).first()->client();
    // Stops waiting early if the control is gone, so the next check reports a closed window rather
    // than a plain time-out.
    QTRY_VERIFY_WITH_TIMEOUT(!control || control->Connected() == 1, 20000);
    QVERIFY2(control, "the session window closed while connecting");
    QCOMPARE(Pages(*w)->count(), 1);
    QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
    clients(*w).first()->CloseForm();
    QCOMPARE(Pages(*w)->count(), 0);
}

// PATH points at the empty test folder while the launcher runs and is put back straight after, so
// no RDP client on the system can be found; the box must name xfreerdp.
void TestSessionWindow::systemClientLauncherSaysWhenNoneIsInstalled()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", FDir->path().toUtf8()); // a folder without any RDP client
    auto w = start({});
    w->actions().actmstsc->trigger();
    qputenv("PATH", path);
    QTRY_COMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.first().caption, QStringLiteral("Information..."));
    QVERIFY(FBoxes.first().text.contains(QStringLiteral("xfreerdp")));
}

// Reasons the test server ends the session with. Reason 1 expects no box; the others expect the
// reason text followed by a line naming the server's title.
void TestSessionWindow::serverReasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message");
    QTest::newRow("1: no message") << 1 << QString();
    QTest::newRow("3") << 3 << QStringLiteral("Reason Server Idle Time out.");
    QTest::newRow("258") << 258 << QStringLiteral("Reason License No License.");
}

void TestSessionWindow::serverReasons()
{
    QFETCH(int, reason);
    QFETCH(QString, message);
    // In reason mode, the server ends each session it accepts with the given reason code.
    TRdpTestServer server(TRdpTestServer::reasonMode(quint32(reason)));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto w = start({{"A0000000-0000-0000-0000-000000000002", "127.0.0.1", server.port()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-000000000002");
    w->sessions().OpenSessionInTab(n);
    QCOMPARE(Pages(*w)->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 15000);
    QVERIFY(w->sessions().openClients().isEmpty());
    QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
    // With no message, nothing may still be pending either, or a box could still appear after the
    // check.
    if (message.isEmpty()) {
        QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
    } else {
        QTRY_COMPARE(FBoxes.size(), 1);
        QCOMPARE(FBoxes.first().caption, QStringLiteral("RD"));
        // Only two lines: a reason sent by the server carries no cause, unlike the client failures
        // that isEndBox checks.
        QCOMPARE(FBoxes.first().text, message + QStringLiteral("\n服务器: A0000000"));
    }
}

void TestSessionWindow::clientFailureShowsCause()
{
    // Nothing listens on the closed port, so the connection fails on the client side.
    auto w = start({{"A0000000-0000-0000-0000-000000000003", "127.0.0.1", closedPort()}});
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-000000000003"));
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 15000);
    // Closed by the failure, with its box (not by the time-out).
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(isEndBox(FBoxes.first(), QStringLiteral("已断开连接."), QStringLiteral("A0000000")),
             qPrintable(FBoxes.first().text));
}

void TestSessionWindow::unprocessableDataShowsTheFatalMessage()
{
    // This server sends a frame the client cannot process, and logs BROKEN_FRAME 1 when it does.
    TRdpTestServer broken(TRdpTestServer::brokenFrameMode());
    QVERIFY2(broken.start(), qPrintable(broken.errorString()));
    auto w = start({{"A0000000-0000-0000-0000-00000000000F", "127.0.0.1", broken.port()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-00000000000F");
    w->sessions().OpenSessionInTab(n);
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 15000);
    QVERIFY(broken.waitForLine(QStringLiteral("BROKEN_FRAME 1")));
    QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
    // A failure of the client itself: the fixed text, FreeRDP's condition in words, the server.
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(isEndBox(FBoxes.first(), QStringLiteral("未知错误 请检查设置"), QStringLiteral("A0000000")),
             qPrintable(FBoxes.first().text));
    QVERIFY(FBoxes.first().text.contains(QStringLiteral("protocol error")));
}

// Rejecting the certificate at its single question ends the attempt, and the box begins with the
// disconnected line.
void TestSessionWindow::refusedCertificateClosesWithMessage()
{
    FCertificateAnswer = TRdpCertificateAnswer::Reject;
    auto w = start({{"A0000000-0000-0000-0000-000000000004", "127.0.0.1", FHold->port()}});
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-000000000004"));
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 15000);
    QCOMPARE(FQuestions, 1);
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(FBoxes.first().text.startsWith(QStringLiteral("已断开连接.\n")), qPrintable(FBoxes.first().text));
}

// Each row puts the session that times out in a different place: the current tab, a tab pushed
// into the background, or a floating window.
void TestSessionWindow::timeOutSaysSo_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("current tab") << "current tab";
    QTest::newRow("background tab") << "background tab";
    QTest::newRow("floating window") << "floating window";
}

void TestSessionWindow::timeOutSaysSo()
{
    QFETCH(QString, where);
    QTcpServer silent; // accepts and never answers: a logon that does not end
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // slow never answers. held is an ordinary session, used to push slow into a background tab.
    auto w = start(
        {{"A0000000-0000-0000-0000-000000000005", "127.0.0.1", silent.serverPort(), "tester", "Secret123!", false,
          "slow"},
         {"A0000000-0000-0000-0000-000000000015", "127.0.0.1", FHold->port(), "tester", "Secret123!", false, "held"}});
    QTreeWidgetItem *slow = node(*w, "A0000000-0000-0000-0000-000000000005");
    // 1500 ms keeps the time-out well inside the 20000 ms wait below.
    w->sessions().setConnectTimeout(1500);
    if (where == QLatin1String("floating window"))
        w->sessions().OpenSessionInWindow(slow);
    else
        w->sessions().OpenSessionInTab(slow);
    QCOMPARE(clients(*w).size(), 1);
    QPointer<TfrmClient> client = clients(*w).first();
    if (where == QLatin1String("background tab")) {
        // The held session gets the default time-out back, so only slow can time out.
        w->sessions().setConnectTimeout(TfrmClient::DefaultTimeoutMs);
        w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-000000000015"));
        QCOMPARE(Pages(*w)->currentIndex(), 1);
        QVERIFY(!client->isVisible()); // out of sight, yet shown
    }
    // Connected() is 2, which shows slow is still connecting when the wait starts.
    QCOMPARE(client->client()->Connected(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(FBoxes.size(), 1, 20000);
    QCOMPARE(FBoxes.first().caption, QStringLiteral("RD"));
    // The box names the server by its title, slow, after the time-out line.
    QCOMPARE(FBoxes.first().text, QStringLiteral("连接超时\n服务器: slow"));
    QVERIFY(!TServerTree::ItemOf(slow)->boolOf("connected"));
    // ClientOf gives null once the session is off the item, so the server can be opened again.
    QCOMPARE(w->sessions().ClientOf(TServerTree::ItemOf(slow)), nullptr);
    if (where == QLatin1String("floating window")) {
        // Only hidden: the attempt behind it has ended as well.
        QVERIFY(client && client->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(client->client()->Connected(), 0, 10000);
    } else {
        QTRY_VERIFY(!client); // its tab went with it
        QCOMPARE(Pages(*w)->count(), where == QLatin1String("background tab") ? 1 : 0);
    }
    // Closes whatever is still open: the held tab, or the hidden floating window.
    for (TfrmClient *c : clients(*w))
        c->CloseForm();
}

void TestSessionWindow::neverShownWindowStaysSilent_data()
{
    QTest::addColumn<bool>("silentServer");
    QTest::newRow("refused connection") << false;
    QTest::newRow("time-out") << true;
}

// Makes a TfrmClient directly and never shows it. When its attempt is refused or times out, it
// must still unregister and hide, and must not emit errorRaised.
void TestSessionWindow::neverShownWindowStaysSilent()
{
    QFETCH(bool, silentServer);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The silent listener exists in both rows; only the time-out row connects to it, and the other
    // uses a closed port.
    const quint16 port = silentServer ? silent.serverPort() : closedPort();
    std::unique_ptr<TJsonNode> item =
        ParseJson(serverJson({"A0000000-0000-0000-0000-000000000010", "127.0.0.1", port}));
    // An empty global block, so only the server item shapes the session.
    const TJsonNode publicParam(TJsonNode::Type::Object);
    TRecordingRegistry registry;
    QWidget owner;
    auto *window = new TfrmClient(&owner, &registry, item.get(), &publicParam, nullptr, 1500);
    QSignalSpy errors(window, &TfrmClient::errorRaised);
    QTRY_COMPARE_WITH_TIMEOUT(registry.Removed.size(), 1, 20000); // closed all the same
    QVERIFY(window->isHidden());
    QCOMPARE(errors.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->client()->Connected(), 0, 10000);
}

// The first session goes to its own hold server and becomes a background tab when the second
// opens. Killing that server leaves the background session to reconnect and then give up.
void TestSessionWindow::backgroundSessionWhoseServerGoesAwaySaysSo()
{
    TRdpTestServer going(TRdpTestServer::holdMode());
    QVERIFY2(going.start(), qPrintable(going.errorString()));
    auto w = start(
        {{"A0000000-0000-0000-0000-000000000011", "127.0.0.1", going.port(), "tester", "Secret123!", false, "going"},
         {"A0000000-0000-0000-0000-000000000012", "127.0.0.1", FHold->port(), "tester", "Secret123!", false,
          "staying"}});
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-000000000011"));
    QPointer<TfrmClient> background = clients(*w).first();
    // The same five attempts to come back, with shorter pauses (read when the session starts).
    background->client()->ReconnectFirstPauseMs = 50;
    QSignalSpy reconnecting(background->client(), &TRdpClient::reconnectingStarted);
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-000000000012"));
    QCOMPARE(Pages(*w)->currentIndex(), 1);
    TfrmClient *current = clients(*w).last();
    QTRY_COMPARE_WITH_TIMEOUT(background->client()->Connected(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(current->client()->Connected(), 1, 15000);
    QVERIFY(!background->isVisible());

    going.kill();
    // The background tab closes and only the current one remains.
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 1, 30000);
    // Five reconnect attempts, each announced by reconnectingStarted, before the session gives up.
    QCOMPARE(reconnecting.count(), 5);
    QTRY_COMPARE(FBoxes.size(), 1);
    QVERIFY2(isEndBox(FBoxes.first(), QStringLiteral("已断开连接."), QStringLiteral("going")),
             qPrintable(FBoxes.first().text));
    // The cause line says the session could not be restored.
    QVERIFY(FBoxes.first().text.contains(QStringLiteral("could not be restored")));
    QTRY_VERIFY(!background);
    QCOMPARE(clients(*w), QList<TfrmClient *>{current});
    current->CloseForm();
}

// Emitting the context-menu signal at the first tab's centre acts as a right-click. The reconnect
// action, found by its object name, must reconnect the same window in place.
void TestSessionWindow::tabMenuConnectsAgainInPlace()
{
    auto w = start({{"A0000000-0000-0000-0000-0000000000E1", "127.0.0.1", FHold->port()}});
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-0000000000E1"));
    TfrmClient *client = clients(*w).first();
    QSignalSpy connected(client->client(), &TRdpClient::OnConnected);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 15000);
    QTabBar *bar = Pages(*w)->tabBar();
    Q_EMIT bar->customContextMenuRequested(bar->tabRect(0).center());
    auto *reconnect = w->findChild<QAction *>(QStringLiteral("actReconnectTab"));
    QVERIFY(reconnect);
    QCOMPARE(reconnect->text(), QStringLiteral("重新连接"));
    QVERIFY(reconnect->isEnabled());
    reconnect->trigger();
    // A second OnConnected from the same control shows the reconnect ran in place.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 15000);
    QCOMPARE(client->client()->Connected(), 1);
    QCOMPARE(clients(*w), QList<TfrmClient *>{client}); // the same window in the same tab
    QCOMPARE(Pages(*w)->count(), 1);
    QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
    client->CloseForm();
    QTRY_COMPARE(Pages(*w)->count(), 0);
}

// Opening a server that is already in a tab selects that tab instead of opening a second one.
void TestSessionWindow::openServerInTabIsBroughtForward()
{
    auto w = start(
        {{"A0000000-0000-0000-0000-000000000006", "127.0.0.1", FHold->port(), "tester", "Secret123!", false, "same"},
         {"A0000000-0000-0000-0000-000000000007", "127.0.0.1", FHold->port(), "tester", "Secret123!", false, "other"}});
    QTreeWidgetItem *first = node(*w, "A0000000-0000-0000-0000-000000000006");
    QTreeWidgetItem *second = node(*w, "A0000000-0000-0000-0000-000000000007");
    w->sessions().OpenSessionInTab(first);
    w->sessions().OpenSessionInTab(second);
    QCOMPARE(Pages(*w)->count(), 2);
    QCOMPARE(Pages(*w)->currentIndex(), 1);
    w->sessions().OpenSessionInTab(first);
    QCOMPARE(Pages(*w)->count(), 2);
    QCOMPARE(Pages(*w)->currentIndex(), 0);
    // The float path does not bring an open server forward, nor open it twice.
    w->sessions().OpenSessionInWindow(first);
    // Still two sessions: OpenSessionInWindow on an open server adds none.
    QCOMPARE(w->sessions().openClients().size(), 2);
    for (TfrmClient *c : clients(*w))
        c->CloseForm();
    QTRY_COMPARE(Pages(*w)->count(), 0);
}

// typed is the password the user enters. Only TShadowServer's password logs on, so the refused row
// is asked twice.
void TestSessionWindow::bothPathsAskForMissingCredentials_data()
{
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("remember");

    QTest::newRow("floating, no password, remembered") << true << TShadowServer::userName() << "Secret123!" << true;
    QTest::newRow("floating, no user, not remembered") << true << QString() << "Secret123!" << false;
    QTest::newRow("tab, no password, remembered") << false << TShadowServer::userName() << "Secret123!" << true;
    QTest::newRow("tab, refused, remembered") << false << TShadowServer::userName() << "wrong" << true;
}

void TestSessionWindow::bothPathsAskForMissingCredentials()
{
    QFETCH(bool, floating);
    QFETCH(QString, user);
    QFETCH(QString, typed);
    QFETCH(bool, remember);
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    const bool right = typed == TShadowServer::password();
    // The first question gets the typed credentials; the second, asked only after a refusal, is
    // cancelled.
    FCredentialAnswers = {TRdpCredentials{TShadowServer::userName(), QString(), typed, remember}, std::nullopt};
    // An empty password makes serverJson store an empty one, so the client has to ask before the
    // logon; in one row the user is empty as well.
    auto w = start({{"A0000000-0000-0000-0000-000000000008", "127.0.0.1", shadow.port(), user, ""}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-000000000008");
    const TJsonNode *item = TServerTree::ItemOf(n);
    // The document is read before connecting, so the rows that must not save can check that it
    // stays byte for byte the same.
    QFile file(FDir->filePath("SvrDB.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    if (floating)
        w->sessions().OpenSessionInWindow(n);
    else
        w->sessions().OpenSessionInTab(n);
    QCOMPARE(w->sessions().openClients().size(), 1);
    QCOMPARE(w->sessions().openClients().first()->isWindow(), floating);
    TRdpClient *control = clients(*w).first()->client();
    if (right) {
        QTRY_COMPARE_WITH_TIMEOUT(control->Connected(), 1, 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(clients(*w).isEmpty(), 30000);
        QTRY_COMPARE(FBoxes.size(), 1); // cancelled when asked again
        QVERIFY(FBoxes.first().text.contains(QStringLiteral("A0000000")));
    }
    // One question when the typed password works; two when it is refused and asked again.
    QCOMPARE(FCredentialQuestions.size(), right ? 1 : 2);
    QCOMPARE(FCredentialQuestions.first().UserName, user);
    // The first question is about missing credentials, not a refusal, and carries the stored user,
    // possibly empty.
    QVERIFY(!FCredentialQuestions.first().Refused);

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    if (right && remember) {
        // Written once the logon succeeded: the stored form, never the typed text.
        QCOMPARE(DecodePassword(item->stringOf("password")), TShadowServer::password());
        QCOMPARE(item->stringOf("user"), TShadowServer::userName());
        QVERIFY(after.contains(item->stringOf("password").toUtf8()));
        QVERIFY(!after.contains(TShadowServer::password().toUtf8()));
    } else {
        // Whether cancelled, refused or not remembered, nothing is kept in the item or in the
        // file.
        QVERIFY(item->stringOf("password").isEmpty());
        QCOMPARE(after, before);
    }
    for (TfrmClient *c : clients(*w))
        c->CloseForm();
}

void TestSessionWindow::credentialQuestionPausesTheTimeOut()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    // The user takes longer than the time-out to type; the window must still be there.
    constexpr int timeoutMs = 3000;
    // Blocks for 6000 ms in a nested event loop, twice the 3000 ms time-out, then answers with the
    // right credentials without saving them.
    TRdpClient::SetCredentialAsker([this](const TRdpCredentialQuestion &q) {
        FCredentialQuestions << q;
        QTimer userTyping;
        userTyping.setSingleShot(true);
        QSignalSpy typed(&userTyping, &QTimer::timeout);
        userTyping.start(2 * timeoutMs);
        typed.wait(4 * timeoutMs);
        return std::optional(TRdpCredentials{TShadowServer::userName(), QString(), TShadowServer::password(), false});
    });
    auto w =
        start({{"A0000000-0000-0000-0000-0000000000D4", "127.0.0.1", shadow.port(), TShadowServer::userName(), ""}});
    w->sessions().setConnectTimeout(timeoutMs);
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-0000000000D4"));
    QCOMPARE(Pages(*w)->count(), 1);
    TRdpClient *control = clients(*w).first()->client();
    QTRY_COMPARE_WITH_TIMEOUT(control->Connected(), 1, 20000);
    QCOMPARE(FCredentialQuestions.size(), 1);
    QCOMPARE(Pages(*w)->count(), 1);
    QVERIFY(FBoxes.isEmpty() && !w->sessions().sessionEndsPending());
    clients(*w).first()->CloseForm();
    QCOMPARE(Pages(*w)->count(), 0);
}

// An address of two blanks counts as empty. Both ways of opening refuse it at once with the same
// box and open nothing, so the boxes are counted without waiting.
void TestSessionWindow::emptyServerIsRefusedOnBothPaths()
{
    auto w = start({{"A0000000-0000-0000-0000-00000000000A", "  "}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-00000000000A");
    w->sessions().OpenSessionInTab(n);
    w->sessions().OpenSessionInWindow(n);
    QCOMPARE(FBoxes.size(), 2);
    for (const TMsgBox &box : std::as_const(FBoxes))
        QCOMPARE(box.text, QStringLiteral("服务器空,请添加"));
    QVERIFY(w->sessions().openClients().isEmpty());
    QCOMPARE(Pages(*w)->count(), 0);
}

// A server with its own full screen opens in a floating window even through Connect, and its key
// with braces becomes the full-screen title.
void TestSessionWindow::ownFullScreenOpensFloating()
{
    auto w =
        start({{"A0000000-0000-0000-0000-00000000000B", "127.0.0.1", FHold->port(), "tester", "Secret123!", true}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-00000000000B");
    n->setSelected(true);
    w->actions().actConnect->trigger();
    QCOMPARE(Pages(*w)->count(), 0);
    QCOMPARE(w->sessions().openClients().size(), 1);
    TfrmClient *client = clients(*w).first();
    QVERIFY(client->isWindow());
    QCOMPARE(client->client()->FullScreenTitle, QStringLiteral("{A0000000-0000-0000-0000-00000000000B}"));
    client->CloseForm();
    QVERIFY(w->sessions().openClients().isEmpty());
    QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
}

// Batch-opens four servers as floating windows, then tiles them over the page control.
void TestSessionWindow::tileMakesAGrid()
{
    QList<TServerFields> servers;
    const char *keys[] = {"B0000000-0000-0000-0000-000000000001", "B0000000-0000-0000-0000-000000000002",
                          "B0000000-0000-0000-0000-000000000003", "B0000000-0000-0000-0000-000000000004"};
    for (const char *key : keys)
        servers.append({key, "127.0.0.1", FHold->port()});
    auto w = start(servers);
    w->resize(1000, 700);
    // The second top-level node is made current, which the sorted batch open takes as its scope.
    QTreeWidgetItem *root = TreeView(*w)->topLevelItem(1);
    TreeView(*w)->setCurrentItem(root);
    w->actions().actBatchOpenSorted->trigger();
    QCOMPARE(w->sessions().openClients().size(), 4);
    QCOMPARE(Pages(*w)->count(), 0);

    w->actions().actTile->trigger();
    // The frames fill the cells of a 2 x 2 grid over the page control, inside the screen.
    const QRect area =
        QRect(Pages(*w)->mapToGlobal(QPoint(0, 0)), Pages(*w)->size()).intersected(w->screen()->availableGeometry());
    // Integer division drops an odd pixel: an area 801 wide gives cells 400 wide.
    const QSize cell(area.width() / 2, area.height() / 2);
    const QList<TfrmClient *> all = clients(*w);
    for (int i = 0; i < 4; ++i) {
        // Cell i sits in column i % 2 and row i / 2. For an 800 x 600 area at (100, 50), i = 3
        // gives a 400 x 300 frame at (500, 350).
        const QRect expected(area.topLeft() + QPoint((i % 2) * cell.width(), (i / 2) * cell.height()), cell);
        QCOMPARE(all[i]->frameGeometry(), expected);
        QVERIFY(all[i]->geometry() != expected); // a frame around the client area
    }
    for (TfrmClient *c : all)
        c->CloseForm();
    QVERIFY(w->sessions().openClients().isEmpty());
}

void TestSessionWindow::closeSessionOfClosesTheTab()
{
    auto w = start({{"A0000000-0000-0000-0000-00000000000C", "127.0.0.1", FHold->port()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-00000000000C");
    w->sessions().OpenSessionInTab(n);
    QCOMPARE(Pages(*w)->count(), 1);
    w->sessions().CloseSessionOf(TServerTree::ItemOf(n));
    QCOMPARE(Pages(*w)->count(), 0);
    QVERIFY(w->sessions().openClients().isEmpty());
    QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
}

// Four servers share one closed port and are titled dead1 to dead4, so each box can be told apart.
void TestSessionWindow::connectAllOnFailingServersSaysWhyForEach()
{
    const quint16 port = closedPort();
    const char *keys[] = {"C0000000-0000-0000-0000-000000000001", "C0000000-0000-0000-0000-000000000002",
                          "C0000000-0000-0000-0000-000000000003", "C0000000-0000-0000-0000-000000000004"};
    QList<TServerFields> servers;
    QStringList titles;
    for (const char *key : keys) {
        // Numbering from titles.size() + 1 counts 1 to 4 as the list grows.
        titles << QStringLiteral("dead%1").arg(titles.size() + 1);
        servers.append({key, "127.0.0.1", port, "tester", "Secret123!", false, titles.last()});
    }
    auto w = start(servers);
    TreeView(*w)->setCurrentItem(TreeView(*w)->topLevelItem(1));
    // Connect-all opens each server in its own tab and leaves the last one current.
    w->actions().actConnectAllClient->trigger();
    QCOMPARE(Pages(*w)->count(), 4);
    QCOMPARE(Pages(*w)->currentIndex(), 3);

    // Background tabs close as well as the visible one; every server is free to open again.
    QTRY_COMPARE_WITH_TIMEOUT(Pages(*w)->count(), 0, 20000);
    QVERIFY(w->sessions().openClients().isEmpty());
    for (const char *key : keys) {
        QTreeWidgetItem *n = node(*w, key);
        QVERIFY(!TServerTree::ItemOf(n)->boolOf("connected"));
        // The open-session image is gone: the node shows a status again (the watch of the
        // answering address may already have turned it from not answering to answering).
        QVERIFY(TServerTree::NodeImage(n) != int(TImageList::SessionOpen));
    }
    // Each session says why it ended, in a box of its own that names its server.
    QTRY_COMPARE(FBoxes.size(), titles.size());
    for (const QString &title : std::as_const(titles)) {
        const auto said = [&title](const TMsgBox &box) { return isEndBox(box, QStringLiteral("已断开连接."), title); };
        // Each title must appear in exactly one box, so no session is reported twice and none is
        // missed.
        QVERIFY2(std::count_if(FBoxes.cbegin(), FBoxes.cend(), said) == 1, qPrintable(title));
    }
}

// F5 in a focused docked session goes to the server as a key press and release; outside the
// session, F5 switches the main window's look.
void TestSessionWindow::f5InADockedSessionReachesTheServer()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    TShadowServer shadow;
    QVERIFY2(shadow.start(TShadowServer::Nla), qPrintable(shadow.errorString()));
    auto w = start({{"A0000000-0000-0000-0000-0000000000D4", "127.0.0.1", shadow.port(), TShadowServer::userName(),
                     TShadowServer::password()}});
    // The main window has to be active before focus can move into the session view.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->sessions().OpenSessionInTab(node(*w, "A0000000-0000-0000-0000-0000000000D4"));
    TRdpClient *control = clients(*w).first()->client();
    QTRY_COMPARE_WITH_TIMEOUT(control->Connected(), 1, 15000);
    // The focus proxy is the view that takes the session's keys.
    QWidget *view = control->focusProxy();
    QVERIFY(view);
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    const bool look = w->nativeLook();

    // X keycode 71 is F5.
    QTest::keyPress(view, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(shadow.keyDown(71), 5000);
    QTest::keyRelease(view, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!shadow.keyDown(71), 5000);
    // The look is unchanged, so the key reached the session only.
    QCOMPARE(w->nativeLook(), look);

    // Outside the session F5 still switches the look.
    TreeView(*w)->setFocus();
    QTRY_VERIFY(TreeView(*w)->hasFocus());
    QTest::keyClick(TreeView(*w), Qt::Key_F5);
    QCOMPARE(w->nativeLook(), !look);
    // Switches the look back before the session tab is closed.
    w->actions().actSwitchLook->trigger();
    Q_EMIT Pages(*w)->tabCloseRequested(0);
}

// The stored size is raised 300 x 200 past the available screen just before the window opens.
void TestSessionWindow::floatingWindowStaysOnScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TServerFields big{"A0000000-0000-0000-0000-00000000000E", "127.0.0.1", FHold->port()};
    auto w = start({big});
    // A session larger than the screen.
    TJsonNode *item = TServerTree::ItemOf(node(*w, big.key));
    item->setIntOf("width", available.width() + 300);
    item->setIntOf("height", available.height() + 200);
    w->sessions().OpenSessionInWindow(node(*w, big.key));
    QCOMPARE(clients(*w).size(), 1);
    TfrmClient *client = clients(*w).first();
    QVERIFY(client->isWindow());
    QVERIFY2(available.contains(client->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 is not inside the screen")
                            .arg(client->frameGeometry().x())
                            .arg(client->frameGeometry().y())
                            .arg(client->frameGeometry().width())
                            .arg(client->frameGeometry().height())));
    QCOMPARE(client->client()->DesktopWidth, available.width() + 300); // the remote desktop keeps its size
    client->CloseForm();
}

// 12 is not an accepted depth, so the control keeps its own depth of 32.
void TestSessionWindow::serversOwnColourDepthReachesItsSession_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("used");
    QTest::newRow("16") << 16 << 16;
    QTest::newRow("24") << 24 << 24;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("12 leaves the default") << 12 << 32;
}

void TestSessionWindow::serversOwnColourDepthReachesItsSession()
{
    QFETCH(int, stored);
    QFETCH(int, used);
    TServerFields server{"A0000000-0000-0000-0000-0000000000F1", "127.0.0.1", FHold->port()};
    auto w = start({server});
    // The depth is set on the loaded item just before opening, so it reaches the session through
    // the item alone.
    TServerTree::ItemOf(node(*w, server.key))->setIntOf("colordeepth", stored);
    w->sessions().OpenSessionInWindow(node(*w, server.key));
    QCOMPARE(clients(*w).size(), 1);
    TfrmClient *client = clients(*w).first();
    QCOMPARE(client->client()->ColorDepth, used);
    client->CloseForm();
}

// A server whose size is "适应窗口": the remote desktop takes the tab's size, not the stored one.
void TestSessionWindow::fitWindowSessionStartsAtItsTabSize()
{
    auto w = start({{"A0000000-0000-0000-0000-0000000000F1", "127.0.0.1", FHold->port()}});
    QTreeWidgetItem *n = node(*w, "A0000000-0000-0000-0000-0000000000F1");
    TServerTree::ItemOf(n)->setBoolOf("fitwindow", true); // beside its 800 x 600
    w->sessions().OpenSessionInTab(n);
    QCOMPARE(clients(*w).size(), 1);
    TRdpClient *control = clients(*w).first()->client();
    QVERIFY(control->DesktopFollowsView);
    QTRY_COMPARE_WITH_TIMEOUT(control->Connected(), 1, 15000);
    // The control's size in device pixels, the size the frame must reach: for example, 900 x 500
    // at a ratio of 2.0 gives 1800 x 1000.
    const QSize area = (QSizeF(control->size()) * control->devicePixelRatioF()).toSize();
    // If the tab were exactly 800 x 600, the stored and followed sizes could not be told apart.
    QVERIFY(area != QSize(800, 600));
    QTRY_COMPARE(control->FrameImage().size(), area);
    Q_EMIT Pages(*w)->tabCloseRequested(0);
}

// QTEST_MAIN makes a full QApplication, which the windows and widgets under test need.
QTEST_MAIN(TestSessionWindow)
#include "tst_sessionwindow.moc"
