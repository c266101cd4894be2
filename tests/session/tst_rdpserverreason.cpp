// A server that ends the session with a reason of its own: the control passes the server's
// code on, after having connected. A server that sends what the client cannot process: the
// control reports a fatal error of its own instead.

#include "TRdpClient.h"
#include "TRdpTestServer.h"
#include "uRdpTypes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the server, which acts a second after the session became active, and points the control
// at it; false when the server did not start.
bool startServerFor(TRdpTestServer &server, TRdpClient &client)
{
    server.setExtraArguments({QStringLiteral("--delay-ms"), QStringLiteral("1000")});
    if (!server.start())
        return false;
    client.Server = server.host();
    client.AdvancedSettings().RDPPort = server.port();
    client.DesktopWidth = 640;
    client.DesktopHeight = 480;
    return true;
}

} // namespace

class tst_RdpServerReason : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void serverReasonIsPassedOn_data();
    void serverReasonIsPassedOn();
    void unprocessableDataIsAFatalError();

private:
    QTemporaryDir FAppDir;
};

void tst_RdpServerReason::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    qputenv("VORLA_APPDIR", FAppDir.path().toLocal8Bit());
    TRdpClient::SetCertificateAsker([](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::AcceptOnce; });
}

void tst_RdpServerReason::cleanupTestCase() { TRdpClient::SetCertificateAsker({}); }

void tst_RdpServerReason::serverReasonIsPassedOn_data()
{
    QTest::addColumn<quint32>("code");

    QTest::newRow("disconnected by an administrator") << 1u;
    QTest::newRow("logged off by an administrator") << 2u;
    QTest::newRow("idle time-out") << 3u;
    QTest::newRow("replaced by another connection") << 5u;
    QTest::newRow("logged off by the user") << 0xCu;
    QTest::newRow("no license") << 0x102u;
    QTest::newRow("protocol error") << 0x10C9u;
}

void tst_RdpServerReason::serverReasonIsPassedOn()
{
    QFETCH(quint32, code);

    TRdpTestServer server(TRdpTestServer::reasonMode(code));
    TRdpClient client;
    QVERIFY2(startServerFor(server, client), qPrintable(server.errorString()));
    QSignalSpy connected(&client, &TRdpClient::OnConnected);
    QSignalSpy disconnected(&client, &TRdpClient::OnDisconnected);
    QSignalSpy reconnecting(&client, &TRdpClient::reconnectingStarted);
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(disconnected.first().first().toUInt(), code);
    QCOMPARE(reconnecting.count(), 0); // the server meant it: no attempt to come back
    QCOMPARE(client.DisconnectCause(), QString());
    QCOMPARE(client.Connected(), 0);
    QVERIFY(server.waitForLine(QStringLiteral("REASON 1 %1").arg(code)));
}

void tst_RdpServerReason::unprocessableDataIsAFatalError()
{
    TRdpTestServer server(TRdpTestServer::brokenFrameMode());
    TRdpClient client;
    QVERIFY2(startServerFor(server, client), qPrintable(server.errorString()));
    QSignalSpy connected(&client, &TRdpClient::OnConnected);
    QSignalSpy disconnected(&client, &TRdpClient::OnDisconnected);
    QSignalSpy fatal(&client, &TRdpClient::OnFatalError);
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fatal.count(), 1, 20000);
    QVERIFY(server.waitForLine(QStringLiteral("BROKEN_FRAME 1")));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(fatal.first().first().toInt(), RdpClientReason::ProtocolError);
    QVERIFY(!client.DisconnectCause().isEmpty());
    QCOMPARE(client.Connected(), 0);
    QCOMPARE(disconnected.count(), 0); // the end is told once, as a fatal error
}

QTEST_MAIN(tst_RdpServerReason)
#include "tst_rdpserverreason.moc"
