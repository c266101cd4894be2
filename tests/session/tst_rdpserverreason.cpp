// A server that ends the session with a reason of its own: the control passes the server's
// code on, after having connected.

#include "TRdpClient.h"
#include "TRdpTestServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_RdpServerReason : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void serverReasonIsPassedOn_data();
    void serverReasonIsPassedOn();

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
    server.setExtraArguments({QStringLiteral("--delay-ms"), QStringLiteral("1000")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    TRdpClient client;
    client.Server = server.host();
    client.AdvancedSettings().RDPPort = server.port();
    client.DesktopWidth = 640;
    client.DesktopHeight = 480;
    QSignalSpy connected(&client, &TRdpClient::OnConnected);
    QSignalSpy disconnected(&client, &TRdpClient::OnDisconnected);
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(disconnected.first().first().toUInt(), code);
    QCOMPARE(client.DisconnectCause(), QString());
    QCOMPARE(client.Connected(), 0);
    QVERIFY(server.waitForLine(QStringLiteral("REASON 1 %1").arg(code)));
}

QTEST_MAIN(tst_RdpServerReason)
#include "tst_rdpserverreason.moc"
