// A desktop that follows its tab: the session starts at the tab's size and, after the tab was
// resized, asks the server once for the new size through the Display Control channel; the
// frame buffer follows the server's resize. A server without the channel keeps the start size,
// scaled into the tab.

#include "TCutConnections.h"
#include "TFollowingTab.h"
#include "TRdpClient.h"
#include "TRdpDesktopFollower.h"
#include "TRdpTestServer.h"
#include "TRdpView.h"
#include "uRdpTypes.h"

#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Repaints the server reported so far for its first connection.
int repaintsSoFar(TRdpTestServer &server)
{
    static const QRegularExpression repainted(QStringLiteral("^REPAINTED 1 (\\d+)$"));
    int last = 0;
    for (const QString &line : server.outputLines()) {
        const QRegularExpressionMatch m = repainted.match(line);
        if (m.hasMatch())
            last = m.captured(1).toInt();
    }
    return last;
}

// Starts the server, repainting every 100 ms and offering Display Control or not.
bool startServer(TRdpTestServer &server, bool offered)
{
    QStringList arguments{QStringLiteral("--repaint-ms"), QStringLiteral("100")};
    if (offered)
        arguments << QStringLiteral("--display-control") << QStringLiteral("on");
    server.setExtraArguments(arguments);
    return server.start();
}

// Connects the tab's session; true once it is active and, where the server offers it, the
// Display Control channel is open.
bool connectTab(TFollowingTab &tab, TRdpTestServer &server, bool offered)
{
    if (!QTest::qWaitForWindowExposed(&tab.page))
        return false;
    QSignalSpy connected(tab.client, &TRdpClient::OnConnected);
    tab.client->Connect();
    return QTest::qWaitFor([&] { return connected.count() == 1; }, 20000)
           && (!offered || server.waitForLine(QStringLiteral("DISPLAY_CONTROL 1")));
}

} // namespace

class tst_RdpDisplayControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void desktopFollowsTheTab_data();
    void desktopFollowsTheTab();
    void fullScreenAsksForTheScreen();
    void sizeIsAskedForAgainAfterAReconnect();

private:
    QTemporaryDir FAppDir;
};

void tst_RdpDisplayControl::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    qputenv("VORLA_APPDIR", FAppDir.path().toLocal8Bit());
    TRdpClient::SetCertificateAsker([](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::AcceptOnce; });
}

void tst_RdpDisplayControl::cleanupTestCase() { TRdpClient::SetCertificateAsker({}); }

void tst_RdpDisplayControl::desktopFollowsTheTab_data()
{
    QTest::addColumn<bool>("offered"); // the server offers Display Control
    QTest::newRow("server with Display Control") << true;
    QTest::newRow("server without Display Control") << false;
}

void tst_RdpDisplayControl::desktopFollowsTheTab()
{
    QFETCH(bool, offered);
    TRdpTestServer server;
    QVERIFY2(startServer(server, offered), qPrintable(server.errorString()));

    TFollowingTab tab(server, QSize(800, 600));
    QWidget &page = tab.page;
    TRdpClient *client = tab.client;
    QVERIFY(connectTab(tab, server, offered));
    QVERIFY2(server.waitForLine(QStringLiteral("ACTIVATED 1 800x600")), qPrintable(server.outputLines().join('\n')));
    QTRY_COMPARE(client->FrameImage().size(), QSize(800, 600));

    auto *follower = client->findChild<TRdpDesktopFollower *>();
    QVERIFY(follower);
    QSignalSpy wanted(follower, &TRdpDesktopFollower::desktopSizeWanted);
    // The tab's edge dragged in twenty steps.
    for (int step = 1; step <= 20; ++step) {
        page.resize(800 + 12 * step, 600 + 5 * step);
        QCoreApplication::processEvents();
    }
    const QSize end(1040, 700);
    QVERIFY(wanted.wait());
    QCOMPARE(wanted.count(), 1);
    QCOMPARE(wanted.at(0).at(0).toSize(), end);

    auto *view = client->findChild<TRdpView *>();
    QVERIFY(view);
    if (offered) {
        QVERIFY2(server.waitForLine(QStringLiteral("RESIZED 1 1040x700")), qPrintable(server.outputLines().join('\n')));
        QTRY_COMPARE(client->FrameImage().size(), end);
        QTRY_COMPARE(view->desktopTarget(), QRectF(0, 0, 1040, 700)); // one desktop pixel per device pixel
    }
    // Three more repaints of the server: time for any further request to have arrived.
    QVERIFY(server.waitForLine(QStringLiteral("REPAINTED 1 %1").arg(repaintsSoFar(server) + 3)));
    static const QRegularExpression layoutLine(QStringLiteral("^LAYOUT 1 "));
    const QStringList layouts = server.outputLines().filter(layoutLine);
    QCOMPARE(layouts, offered ? QStringList{QStringLiteral("LAYOUT 1 1040x700")} : QStringList());
    QCOMPARE(wanted.count(), 1);
    if (!offered) {
        QCOMPARE(client->FrameImage().size(), QSize(800, 600));
        const QRectF target = view->desktopTarget();
        QCOMPARE(target.height(), 700.0); // scaled into the tab, as without following
        QVERIFY(target.width() < 1040);
    }
    QCOMPARE(client->Connected(), 1);
}

// Full screen shows the session on the whole screen: the desktop asks for the screen's size, and
// for the tab's again when full screen is left.
void tst_RdpDisplayControl::fullScreenAsksForTheScreen()
{
    TRdpTestServer server;
    QVERIFY2(startServer(server, true), qPrintable(server.errorString()));
    TFollowingTab tab(server, QSize(640, 480));
    TRdpClient *client = tab.client;
    QVERIFY(connectTab(tab, server, true));

    const QScreen *screen = tab.page.screen();
    const QSize screenSize = DisplayControlSize(screen->geometry().size() * screen->devicePixelRatio());
    QVERIFY(screenSize != QSize(640, 480));
    client->setFullScreen(true);
    QVERIFY2(server.waitForLine(QStringLiteral("RESIZED 1 %1x%2").arg(screenSize.width()).arg(screenSize.height())),
             qPrintable(server.outputLines().join('\n')));
    QTRY_COMPARE(client->FrameImage().size(), screenSize);

    client->setFullScreen(false);
    QVERIFY2(server.waitForLine(QStringLiteral("RESIZED 1 640x480")), qPrintable(server.outputLines().join('\n')));
    QTRY_COMPARE(client->FrameImage().size(), QSize(640, 480));
}

// A connection lost and made again starts at the first size: the size the tab wanted last is
// asked for again.
void tst_RdpDisplayControl::sizeIsAskedForAgainAfterAReconnect()
{
    TRdpTestServer server;
    QVERIFY2(startServer(server, true), qPrintable(server.errorString()));
    TFollowingTab tab(server, QSize(640, 480));
    TRdpClient *client = tab.client;
    client->ReconnectFirstPauseMs = 100;
    QSignalSpy reconnected(client, &TRdpClient::reconnected);
    QVERIFY(connectTab(tab, server, true));
    tab.page.resize(800, 600);
    QVERIFY(server.waitForLine(QStringLiteral("RESIZED 1 800x600")));

    QVERIFY(CutConnections(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, 20000);
    QVERIFY(server.waitForLine(QStringLiteral("ACTIVATED 2 640x480")));
    QVERIFY2(server.waitForLine(QStringLiteral("RESIZED 2 800x600")), qPrintable(server.outputLines().join('\n')));
    QTRY_COMPARE(client->FrameImage().size(), QSize(800, 600));
}

QTEST_MAIN(tst_RdpDisplayControl)
#include "tst_rdpdisplaycontrol.moc"
