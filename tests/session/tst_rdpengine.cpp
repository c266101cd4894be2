// The RDP client library comes with the first connect: a main window with servers loads none of
// it, the first session loads the engine plugin, and a plugin that cannot be loaded ends the
// session with a cause that names the file.

#include "../support/TProcessMaps.h"
#include "TMainWindowParts.h"
#include "TRdpSession.h"
#include "uDatabase.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uRdpEngine.h"
#include "uRdpReasons.h"
#include "uServerTree.h"
#include "uSessionHost.h"

#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Asks LibraryMapped about libfreerdp2. The checks below expect false before the first session and
// true once the engine is loaded.
bool freeRdpMapped() { return LibraryMapped("libfreerdp2"); }

// Set only in the child process that missingPluginEndsTheSessionWithItsName starts, and its value
// is the path of a plugin file that does not exist. While it is set, the two parent slots skip;
// while it is empty, missingPluginChild skips.
const char *const kChildVariable = "VORLA_TEST_MISSING_RDP_PLUGIN_CHILD";

} // namespace

class TestRdpEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainWindowLoadsTheEngineWithTheFirstSession();
    void missingPluginEndsTheSessionWithItsName();
    void missingPluginChild();
};

void TestRdpEngine::mainWindowLoadsTheEngineWithTheFirstSession()
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        QSKIP("runs in the parent");
    QTcpServer silent; // accepts and never answers: the session stays connecting
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    // Writes a server database with one connection, aimed at the silent listener's port at
    // 800x600. Its key is the one opened below.
    QFile file(dir.filePath(QStringLiteral("SvrDB.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5,
        "title": "用户", "data": []}, "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4,
        "title": "服务器", "data": [{"key": "{A0000000-0000-0000-0000-000000000001}", "type": 2,
        "title": "silent", "server": "127.0.0.1", "port": %1, "user": "u", "width": 800, "height": 600}]},
        "PublicParam": {"audioredirectionmode": 2}})")
                   .arg(silent.serverPort())
                   .toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)); // else the load tells about it

    QStringList boxes;
    // Every message box is answered Ok at once and its text is kept, so no box blocks the test.
    // The last check needs this list to be empty.
    TMsgTools::TScopedHook hook([&boxes](const TMsgBox &box) {
        boxes << box.text;
        return int(QMessageBox::Ok);
    });
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Checked before any session: only the open below may bring the engine and the library in.
    QVERIFY(!RdpEngine::IfLoaded());
    QVERIFY2(!freeRdpMapped(), "the client library was loaded before any session");

    w.sessions().OpenSessionInTab(w.tree().FindTreeNodeByKey(QStringLiteral("{A0000000-0000-0000-0000-000000000001}")));
    QCOMPARE(w.sessions().openClients().size(), 1);
    // Loading may finish after OpenSessionInTab returns, so the engine is polled for before the
    // mapped library is checked.
    QTRY_VERIFY(RdpEngine::IfLoaded());
    QVERIFY(freeRdpMapped());
    // The session reached the listener's accept. Because the listener never answers, the session
    // is still connecting when its tab is closed.
    QTRY_VERIFY(silent.hasPendingConnections() || silent.waitForNewConnection(0));
    Q_EMIT Pages(w)->tabCloseRequested(0);
    // Closing the only tab must end its session within 10 s, even though the session is stopped
    // mid-connect.
    QVERIFY(TRdpSession::waitForAllEnded(10000));
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
}

void TestRdpEngine::missingPluginEndsTheSessionWithItsName()
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        QSKIP("runs in the parent");
    // The engine of this process may be loaded already: the case runs in a process of its own.
    QTemporaryDir dir;
    // The path lies inside a fresh temporary directory, so the file surely does not exist.
    const QString missing = dir.filePath(QStringLiteral("libvorla_rdpengine_missing.so"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), missing);
    environment.insert(QStringLiteral("VORLA_RDP_PLUGIN"), missing);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs this same test binary with only missingPluginChild selected. The changed environment
    // reaches the child alone.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("missingPluginChild")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // QTest's exit code counts failed checks, so 0 means every check in the child passed.
    QCOMPARE(child.exitCode(), 0);
}

void TestRdpEngine::missingPluginChild()
{
    const QString missing = qEnvironmentVariable(kChildVariable);
    if (missing.isEmpty())
        QSKIP("runs in the child that missingPluginEndsTheSessionWithItsName starts");
    // Only the server is set. The checks below expect the end to come from the plugin load.
    TRdpConnectionOptions options;
    options.Server = QStringLiteral("127.0.0.1");
    TRdpSession session(options);
    QSignalSpy finished(&session, &TRdpSession::finished);
    session.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(0).toInt(), int(RdpClientReason::ConnectFailed));
    const QString cause = finished.first().at(1).toString();
    // Only the prefix, which holds the missing path, is checked. Whatever follows it is not.
    QVERIFY2(cause.startsWith(QStringLiteral("远程桌面组件 %1 无法加载: ").arg(missing)), qPrintable(cause));
    QCOMPARE(session.state(), TRdpSessionState::Closed);
    // A failed load must leave the engine unloaded and libfreerdp2 unmapped, and no session may
    // still be running.
    QVERIFY(!RdpEngine::IfLoaded());
    QVERIFY(!freeRdpMapped());
    QVERIFY(TRdpSession::waitForAllEnded(0));
}

QTEST_MAIN(TestRdpEngine)
#include "tst_rdpengine.moc"
