// An established session whose connection is lost comes back in place: the socket cut under
// it (as a network drop does) against FreeRDP's shadow server with NLA; a server gone for good
// is tried five times, then the session ends with a cause; the user may give up meanwhile.

#include "TCutConnections.h"
#include "TRdpClient.h"
#include "TShadowServer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Upper bound in milliseconds for each wait on connecting, repainting, reconnecting or
// disconnecting; the five-attempt test waits five times this long.
constexpr int ConnectMs = 20000;

// Reads the pixel at the image's centre with the alpha byte masked off, so it compares with plain
// RGB values such as 0x2060A0; a null image gives 0, which matches no painted colour here, so QTRY
// waits keep polling until a frame arrives.
QRgb centrePixel(const QImage &image)
{
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

} // namespace

// Each test starts its own shadow server and client; the static askers installed in init count how
// often the client asks about the certificate or credentials, which lets the first test show that
// reconnecting asks nothing again.
class tst_RdpReconnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void cutConnectionComesBackInPlace();
    void serverGoneForGoodEndsWithACause();
    void userGivesUpWhileReconnecting();

private:
    // Returns a shown client that has reached Connected() == 1, or null when that takes longer
    // than ConnectMs; firstPauseMs goes into ReconnectFirstPauseMs.
    std::unique_ptr<TRdpClient> connectedClient(TShadowServer &server, int firstPauseMs = 1000);

    // Made anew in each init, so every test gets an empty directory and the previous one is
    // deleted.
    std::unique_ptr<QTemporaryDir> FAppDir;
    // Incremented by the askers set in init and reset there before each test.
    int FCertificateQuestions = 0;
    int FCredentialQuestions = 0;
};

void tst_RdpReconnect::initTestCase()
{
    // Skips every test when a tool the shadow server needs is missing, naming that tool in the
    // skip message.
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    // ss must also be on the PATH; only its presence is checked here.
    if (QStandardPaths::findExecutable(QStringLiteral("ss")).isEmpty())
        QSKIP("ss is not installed");
}

void tst_RdpReconnect::init()
{
    FAppDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid());
    // Points the client's application directory at the fresh temporary one before any client of
    // this test is created.
    qputenv("VORLA_APPDIR", FAppDir->path().toLocal8Bit());
    FCertificateQuestions = 0;
    FCredentialQuestions = 0;
    // A fixed answer, so no dialog blocks the test; the count shows how often the client asked.
    TRdpClient::SetCertificateAsker([this](const TRdpCertificateQuestion &) {
        ++FCertificateQuestions;
        return TRdpCertificateAnswer::AcceptOnce;
    });
    // The password is typed, not stored: connecting again must use it without asking.
    TRdpClient::SetCredentialAsker([this](const TRdpCredentialQuestion &) {
        ++FCredentialQuestions;
        return std::optional(TRdpCredentials{TShadowServer::userName(), QString(), TShadowServer::password(), false});
    });
}

void tst_RdpReconnect::cleanup()
{
    // Clearing both static askers keeps a later test from inheriting these lambdas and their
    // counters.
    TRdpClient::SetCertificateAsker({});
    TRdpClient::SetCredentialAsker({});
}

std::unique_ptr<TRdpClient> tst_RdpReconnect::connectedClient(TShadowServer &server, int firstPauseMs)
{
    auto client = std::make_unique<TRdpClient>();
    // Set before Connect, so the pause applies when the connection drops later.
    client->ReconnectFirstPauseMs = firstPauseMs;
    client->resize(800, 600);
    client->Server = server.host();
    client->AdvancedSettings().RDPPort = server.port();
    client->UserName = TShadowServer::userName();
    client->DesktopWidth = 800;
    client->DesktopHeight = 600;
    client->show();
    client->Connect();
    // A timed-out wait returns null, which the caller's QVERIFY(client) turns into a failure.
    if (!QTest::qWaitFor([&] { return client->Connected() == 1; }, ConnectMs))
        return nullptr;
    return client;
}

void tst_RdpReconnect::cutConnectionComesBackInPlace()
{
    TShadowServer server;
    QVERIFY2(server.start(TShadowServer::Nla), qPrintable(server.errorString()));
    // A known colour on the server lets the frame be checked before and after the cut.
    QVERIFY(server.paint(QColor(0x20, 0x60, 0xA0)));
    auto client = connectedClient(server);
    QVERIFY(client);
    // Proves frames arrive before the cut, so the later colour check cannot be mistaken for a
    // first paint.
    QTRY_COMPARE_WITH_TIMEOUT(centrePixel(client->FrameImage()), QRgb(0x2060A0), ConnectMs);
    // The spies are made after connecting, so they count only what the cut causes.
    QSignalSpy reconnecting(client.get(), &TRdpClient::reconnectingStarted);
    QSignalSpy reconnected(client.get(), &TRdpClient::reconnected);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    auto *cancel = client->findChild<QPushButton *>(QStringLiteral("cancelReconnect"));
    QVERIFY(cancel);
    // The cancel button exists while connected but stays hidden; it shows only during
    // reconnecting.
    QVERIFY(!cancel->isVisible());

    QVERIFY(CutConnections(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(reconnecting.count() >= 1, ConnectMs);
    // The signal carries the attempt number and the maximum: attempt 1 of 5.
    QCOMPARE(reconnecting.first(), (QList<QVariant>{1, 5}));
    // The reconnect may already be done when this runs, so either state is accepted.
    QVERIFY(client->Reconnecting() || reconnected.count() == 1);
    QCOMPARE(client->Connected(), 1); // still the same session
    QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, ConnectMs);
    QVERIFY(!client->Reconnecting());
    QVERIFY(!cancel->isVisible());
    // Restoring the session never emits OnDisconnected.
    QCOMPARE(disconnected.count(), 0);
    // Same credentials and certificate: nothing asked again.
    QCOMPARE(FCredentialQuestions, 1);
    QCOMPARE(FCertificateQuestions, 1);
    // The server's current screen, live again.
    QVERIFY(server.paint(QColor(0xA0, 0x40, 0x20)));
    QTRY_COMPARE_WITH_TIMEOUT(centrePixel(client->FrameImage()), QRgb(0xA04020), ConnectMs);

    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    // A disconnect the user asks for reports reason 1.
    QCOMPARE(disconnected.first().first().toInt(), 1);
}

void tst_RdpReconnect::serverGoneForGoodEndsWithACause()
{
    TShadowServer server;
    QVERIFY2(server.start(TShadowServer::Nla), qPrintable(server.errorString()));
    auto client = connectedClient(server, 50); // pauses of 50 ms doubling, not 1 s: the same steps, sooner
    QVERIFY(client);
    QSignalSpy reconnecting(client.get(), &TRdpClient::reconnectingStarted);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    // With the server stopped, every attempt fails, so all five must run before the session ends.
    server.stopServer();
    // Five failing attempts plus their growing pauses may take longer than one connect, hence five
    // times ConnectMs.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 5 * ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::ConnectionLost);
    QVERIFY2(client->DisconnectCause().contains(QStringLiteral("could not be restored")),
             qPrintable(client->DisconnectCause()));
    QCOMPARE(reconnecting.count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(reconnecting.at(i), (QList<QVariant>{i + 1, 5}));
    QCOMPARE(client->Connected(), 0);
}

void tst_RdpReconnect::userGivesUpWhileReconnecting()
{
    TShadowServer server;
    QVERIFY2(server.start(TShadowServer::Nla), qPrintable(server.errorString()));
    auto client = connectedClient(server, 60000); // the user gives up during the first pause
    QVERIFY(client);
    QSignalSpy reconnecting(client.get(), &TRdpClient::reconnectingStarted);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    server.stopServer();
    // With a 60 s first pause, this first signal comes long before any attempt is made, so the
    // click lands during the pause.
    QTRY_COMPARE_WITH_TIMEOUT(reconnecting.count(), 1, ConnectMs);
    auto *cancel = client->findChild<QPushButton *>(QStringLiteral("cancelReconnect"));
    QVERIFY(cancel && cancel->isVisible());
    // The caption must equal this fixed string.
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    // Cancelling ends with ConnectionLost too; only the cause text tells it from giving up after
    // five attempts.
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::ConnectionLost);
    QVERIFY2(client->DisconnectCause().contains(QStringLiteral("cancelled")), qPrintable(client->DisconnectCause()));
    // No second attempt is announced after cancelling.
    QCOMPARE(reconnecting.count(), 1);
    QVERIFY(!cancel->isVisible());
}

QTEST_MAIN(tst_RdpReconnect)
#include "tst_rdpreconnect.moc"
