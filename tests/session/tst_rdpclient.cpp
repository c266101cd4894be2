// The RDP client control against real servers on loopback: FreeRDP's shadow server showing
// an Xvfb display, a port where nothing listens, and a server that accepts TCP and is silent.

#include "TRdpCertificateDialog.h"
#include "TRdpClient.h"
#include "TRdpSession.h"
#include "TShadowServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <latch>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int ConnectMs = 15000; // a connect takes about 1.5 s; allow plenty

QRgb centrePixel(const QImage &image)
{
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

// Cells of distinct colours, each kept whole so that lossy codecs show its colour at its centre.
constexpr int PatternCell = 64;

QImage cellPattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); y += PatternCell)
        for (int x = 0; x < size.width(); x += PatternCell) {
            const int i = x / PatternCell;
            const int j = y / PatternCell;
            const QColor colour = QColor::fromHsv((i * 37 + j * 61) % 360, 150 + (i % 3) * 50, 110 + (j % 3) * 70);
            for (int row = y; row < std::min(y + PatternCell, size.height()); ++row)
                std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(row)) + x, std::min(PatternCell, size.width() - x),
                            colour.rgb());
        }
    return image;
}

// The same colour, give or take what a 16-bit depth or a lossy codec (H.264) changes.
bool nearColour(QRgb a, QRgb b)
{
    constexpr int tolerance = 24;
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether every cell of the pattern shows its colour at its centre.
bool showsPattern(const QImage &shown, const QImage &pattern)
{
    if (shown.size() != pattern.size())
        return false;
    for (int y = PatternCell / 2; y < pattern.height(); y += PatternCell)
        for (int x = PatternCell / 2; x < pattern.width(); x += PatternCell)
            if (!nearColour(shown.pixel(x, y), pattern.pixel(x, y)))
                return false;
    return true;
}

QString describe(const TRdpDrawingStatistics &statistics)
{
    QStringList codecs;
    for (auto it = statistics.SurfaceCommands.cbegin(); it != statistics.SurfaceCommands.cend(); ++it)
        codecs << QStringLiteral("codec 0x%1: %2").arg(it.key(), 0, 16).arg(it.value());
    return QStringLiteral("pipeline %1; %2").arg(statistics.GraphicsPipeline).arg(codecs.join(QStringLiteral(", ")));
}

// Records every certificate question and answers it with a fixed answer.
struct TAsker
{
    TRdpCertificateAnswer Answer = TRdpCertificateAnswer::AcceptOnce;
    QList<TRdpCertificateQuestion> Questions;

    void install()
    {
        TRdpClient::SetCertificateAsker([this](const TRdpCertificateQuestion &q) {
            Questions.append(q);
            return Answer;
        });
    }
};

// A listener that accepts connections and never answers. A client has sent its first request
// and sits in the read for the answer once the accepted socket has bytes to read.
class TSilentPeer
{
public:
    bool listen() { return FServer.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return FServer.serverPort(); }

    // Waits for the next client and its first request.
    bool waitForRequest(int timeoutMs)
    {
        if (!QTest::qWaitFor([this] { return FServer.hasPendingConnections(); }, timeoutMs))
            return false;
        FSocket.reset(FServer.nextPendingConnection());
        FClosed = std::make_unique<QSignalSpy>(FSocket.get(), &QTcpSocket::disconnected);
        return QTest::qWaitFor([this] { return FSocket->bytesAvailable() > 0; }, timeoutMs);
    }
    // The client closed its end of the last connection.
    bool closed() const
    {
        return FClosed && (FClosed->count() > 0 || FSocket->state() == QAbstractSocket::UnconnectedState);
    }

private:
    QTcpServer FServer;
    std::unique_ptr<QTcpSocket> FSocket;
    std::unique_ptr<QSignalSpy> FClosed;
};

} // namespace

class tst_RdpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectsWithNlaAndShowsTheRemoteDesktop();
    void connectsAgainFromItsDisconnectHandler();
    void failsWithClientSideReasons_data();
    void failsWithClientSideReasons();
    void silentServerDoesNotBlock();
    void stopTouchesOnlyItsOwnSession();
    void destroyedSessionsEndOnTheirOwn();
    void connectTimeLimit();
    void unknownCertificateIsAskedThenRemembered();
    void rejectedCertificateEndsTheSession();
    void changedCertificateIsRefusedByDefault();
    void destroyedWhileCertificateQuestionIsOpen();
    void certificateDialogSaysWhy_data();
    void certificateDialogSaysWhy();
    void fullScreenLeavesAndReturns();
    void inputReachesTheRemoteDisplay();
    void drawsTheServersPixels_data();
    void drawsTheServersPixels();

private:
    std::unique_ptr<TRdpClient> newClient(quint16 port);
    void connectAndWait(TRdpClient &client);

    TShadowServer FServer;
    std::unique_ptr<QTemporaryDir> FAppDir;
    TAsker FAsker;
};

void tst_RdpClient::initTestCase()
{
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    QVERIFY2(FServer.start(TShadowServer::Nla), qPrintable(FServer.errorString()));
}

void tst_RdpClient::init()
{
    // A fresh program folder per test: no certificate is remembered yet.
    FAppDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid());
    qputenv("VORLA_APPDIR", FAppDir->path().toLocal8Bit());
    FAsker = TAsker();
    FAsker.install();
    // Asked for credentials, the user declines.
    TRdpClient::SetCredentialAsker([](const TRdpCredentialQuestion &) { return std::optional<TRdpCredentials>(); });
}

void tst_RdpClient::cleanup()
{
    TRdpClient::SetCertificateAsker({});
    TRdpClient::SetCredentialAsker({});
    TRdpSession::setThreadEndHook({});
}

std::unique_ptr<TRdpClient> tst_RdpClient::newClient(quint16 port)
{
    auto client = std::make_unique<TRdpClient>();
    client->resize(640, 480);
    client->Server = QStringLiteral("127.0.0.1");
    client->AdvancedSettings().RDPPort = port;
    client->UserName = TShadowServer::userName();
    client->AdvancedSettings().ClearTextPassword = TShadowServer::password();
    client->DesktopWidth = 800;
    client->DesktopHeight = 600;
    return client;
}

void tst_RdpClient::connectAndWait(TRdpClient &client)
{
    QSignalSpy connected(&client, &TRdpClient::OnConnected);
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(client.Connected(), 1, ConnectMs);
    QCOMPARE(connected.count(), 1);
}

void tst_RdpClient::connectsWithNlaAndShowsTheRemoteDesktop()
{
    QVERIFY(FServer.paint(QColor(0x20, 0xA0, 0x40)));
    auto client = newClient(FServer.port());
    client->show();
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);

    QCOMPARE(client->Connected(), 0);
    client->Connect();
    QCOMPARE(client->Connected(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(client->Connected(), 1, ConnectMs);
    QCOMPARE(connected.count(), 1);
    // The shadow server keeps its display's size whatever the client asks for.
    QTRY_COMPARE_WITH_TIMEOUT(client->FrameImage().size(), QSize(1024, 768), ConnectMs);
    QTRY_COMPARE_WITH_TIMEOUT(centrePixel(client->FrameImage()), QRgb(0x20A040), ConnectMs);

    // Later changes of the remote display arrive too (through the graphics pipeline's lossy
    // H.264 by now).
    QVERIFY(FServer.paint(QColor(0xC0, 0x30, 0x10)));
    QTRY_VERIFY_WITH_TIMEOUT(nearColour(centrePixel(client->FrameImage()), 0xC03010), ConnectMs);

    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), 1);
    QCOMPARE(client->Connected(), 0);
    QCOMPARE(client->DisconnectCause(), QString());
    QCOMPARE(connected.count(), 1);
}

void tst_RdpClient::connectsAgainFromItsDisconnectHandler()
{
    auto client = newClient(FServer.port());
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    bool again = true;
    connect(client.get(), &TRdpClient::OnDisconnected, client.get(), [&] {
        if (std::exchange(again, false))
            client->Connect();
    });
    connectAndWait(*client);
    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, ConnectMs);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(client->Connected(), 1);
    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 2, ConnectMs);
    QCOMPARE(client->Connected(), 0);
}

void tst_RdpClient::failsWithClientSideReasons_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("reason");

    QTest::newRow("wrong password, not given again")
        << true << QStringLiteral("wrong") << RdpClientReason::LogonCancelled;
    QTest::newRow("no password, none given") << true << QString() << RdpClientReason::LogonCancelled;
    QTest::newRow("nothing listens") << false << TShadowServer::password() << RdpClientReason::ConnectFailed;
}

void tst_RdpClient::failsWithClientSideReasons()
{
    QFETCH(bool, listening);
    QFETCH(QString, password);
    QFETCH(int, reason);

    auto client = newClient(listening ? FServer.port() : TShadowServer::freePort());
    client->AdvancedSettings().ClearTextPassword = password;
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), reason);
    QVERIFY(!client->DisconnectCause().isEmpty());
    QCOMPARE(client->Connected(), 0);
    QCOMPARE(connected.count(), 0);
}

void tst_RdpClient::silentServerDoesNotBlock()
{
    TSilentPeer silent;
    QVERIFY(silent.listen());

    // Our Disconnect ends a connect that waits for an answer that never comes.
    auto client = newClient(silent.port());
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QVERIFY(silent.waitForRequest(ConnectMs));
    QCOMPARE(client->Connected(), 2);
    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 5000);
    QCOMPARE(disconnected.first().first().toInt(), 1);
    QCOMPARE(client->Connected(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(silent.closed(), 5000);

    // Destroying a control stuck the same way ends its session all the same, leaving nothing
    // behind: the server side sees the end of the stream and the session thread ends.
    auto second = newClient(silent.port());
    second->Connect();
    QVERIFY(silent.waitForRequest(ConnectMs));
    second.reset();
    QTRY_VERIFY_WITH_TIMEOUT(silent.closed(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(TRdpSession::runningThreadCount(), 0, 5000);
}

void tst_RdpClient::stopTouchesOnlyItsOwnSession()
{
    // Several sessions connect at once: three sit waiting for silent servers, one goes through
    // to the shadow server. Stopping one of the silent ones disturbs none of the others.
    constexpr int Silent = 3;
    constexpr int Stopped = 1;
    std::vector<std::unique_ptr<TSilentPeer>> peers;
    std::vector<std::unique_ptr<TRdpClient>> clients;
    std::vector<std::unique_ptr<QSignalSpy>> ends;
    for (int i = 0; i < Silent; ++i) {
        peers.push_back(std::make_unique<TSilentPeer>());
        QVERIFY(peers.back()->listen());
        clients.push_back(newClient(peers.back()->port()));
        ends.push_back(std::make_unique<QSignalSpy>(clients.back().get(), &TRdpClient::OnDisconnected));
    }
    auto through = newClient(FServer.port());
    QSignalSpy throughEnds(through.get(), &TRdpClient::OnDisconnected);

    through->Connect();
    for (const auto &client : clients)
        client->Connect();
    for (const auto &peer : peers)
        QVERIFY(peer->waitForRequest(ConnectMs));

    clients[Stopped]->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(ends[Stopped]->count(), 1, 5000);
    QCOMPARE(ends[Stopped]->first().first().toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(peers[Stopped]->closed(), 5000);

    QTRY_COMPARE_WITH_TIMEOUT(through->Connected(), 1, ConnectMs);
    QCOMPARE(throughEnds.count(), 0);
    for (int i = 0; i < Silent; ++i) {
        if (i == Stopped)
            continue;
        QVERIFY2(ends[i]->isEmpty(), qPrintable(QStringLiteral("session %1 ended too").arg(i)));
        QCOMPARE(clients[i]->Connected(), 2);
        QVERIFY2(!peers[i]->closed(), qPrintable(QStringLiteral("the socket of session %1 was closed").arg(i)));
    }

    // The others were still waiting in their own reads: each ends when it is stopped itself.
    for (int i = 0; i < Silent; ++i) {
        if (i == Stopped)
            continue;
        clients[i]->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(ends[i]->count(), 1, 5000);
        QCOMPARE(ends[i]->first().first().toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(peers[i]->closed(), 5000);
    }
    through->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(throughEnds.count(), 1, ConnectMs);
    QCOMPARE(throughEnds.first().first().toInt(), 1);
}

void tst_RdpClient::destroyedSessionsEndOnTheirOwn()
{
    QTRY_COMPARE_WITH_TIMEOUT(TRdpSession::runningThreadCount(), 0, ConnectMs);
    // Every session thread stops at its very end until released: what the destruction left
    // running can be counted.
    const auto gate = std::make_shared<std::latch>(1);
    bool released = false;
    const auto release = [&] {
        if (!std::exchange(released, true))
            gate->count_down();
    };
    const auto releaseOnExit = qScopeGuard(release);
    TRdpSession::setThreadEndHook([gate] { gate->wait(); });

    TSilentPeer silentA;
    TSilentPeer silentB;
    QVERIFY(silentA.listen());
    QVERIFY(silentB.listen());
    std::vector<std::unique_ptr<TRdpClient>> clients;
    clients.push_back(newClient(silentA.port()));
    clients.push_back(newClient(silentB.port()));
    clients.push_back(newClient(FServer.port()));
    clients.push_back(newClient(FServer.port()));
    for (const auto &client : clients)
        client->Connect();
    QVERIFY(silentA.waitForRequest(ConnectMs));
    QVERIFY(silentB.waitForRequest(ConnectMs));
    QTRY_COMPARE_WITH_TIMEOUT(clients[2]->Connected(), 1, ConnectMs);
    QTRY_COMPARE_WITH_TIMEOUT(clients[3]->Connected(), 1, ConnectMs);
    QCOMPARE(clients[0]->Connected(), 2);
    QCOMPARE(clients[1]->Connected(), 2);
    const int sessions = int(clients.size());
    QCOMPARE(TRdpSession::runningThreadCount(), sessions);

    // Two connecting and two connected sessions destroyed: none of their threads has ended yet.
    clients.clear();
    QCOMPARE(TRdpSession::runningThreadCount(), sessions);
    QVERIFY(!TRdpSession::waitForAllEnded(0));
    // They have closed their connections all the same.
    QTRY_VERIFY_WITH_TIMEOUT(silentA.closed(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(silentB.closed(), 5000);

    release();
    QVERIFY(TRdpSession::waitForAllEnded(ConnectMs));
    QCOMPARE(TRdpSession::runningThreadCount(), 0);
}

void tst_RdpClient::connectTimeLimit()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto client = newClient(silent.serverPort());
    client->ConnectTimeLimit = 1000;
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::TimedOut);
    QVERIFY(!client->DisconnectCause().isEmpty());
}

void tst_RdpClient::unknownCertificateIsAskedThenRemembered()
{
    FAsker.Answer = TRdpCertificateAnswer::AcceptAndRemember;
    {
        auto client = newClient(FServer.port());
        QSignalSpy started(client.get(), &TRdpClient::certificateQuestionStarted);
        QSignalSpy finished(client.get(), &TRdpClient::certificateQuestionFinished);
        connectAndWait(*client);
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
    }
    QCOMPARE(FAsker.Questions.size(), 1);
    const TRdpCertificateQuestion q = FAsker.Questions.first();
    QCOMPARE(q.Host, QStringLiteral("127.0.0.1"));
    QCOMPARE(q.Port, FServer.port());
    QCOMPARE(q.Fingerprint, FServer.fingerprint());
    QVERIFY(q.Subject.contains(QStringLiteral("localhost")));
    QVERIFY(!q.Changed);
    QVERIFY(q.NameMismatch); // made out to localhost, reached as 127.0.0.1

    // The remembered certificates are their owner's alone, whatever the umask made of them.
    const auto mode = [](const QString &path) {
        struct stat st
        {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(FAppDir->filePath(QStringLiteral("freerdp"))), 0700);
    const QString store = FAppDir->filePath(QStringLiteral("freerdp/known_hosts2"));
    QVERIFY(QFileInfo(store).size() > 0);
    QCOMPARE(mode(store), 0600);

    // Remembered under the program folder: the next connection asks nothing.
    FAsker.Answer = TRdpCertificateAnswer::Reject;
    auto again = newClient(FServer.port());
    connectAndWait(*again);
    QCOMPARE(FAsker.Questions.size(), 1);
}

void tst_RdpClient::rejectedCertificateEndsTheSession()
{
    FAsker.Answer = TRdpCertificateAnswer::Reject;
    auto client = newClient(FServer.port());
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::CertificateRejected);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(FAsker.Questions.size(), 1);

    // Accepting once remembers nothing.
    FAsker.Answer = TRdpCertificateAnswer::AcceptOnce;
    auto once = newClient(FServer.port());
    connectAndWait(*once);
    auto twice = newClient(FServer.port());
    connectAndWait(*twice);
    QCOMPARE(FAsker.Questions.size(), 3);
}

void tst_RdpClient::changedCertificateIsRefusedByDefault()
{
    FAsker.Answer = TRdpCertificateAnswer::AcceptAndRemember;
    connectAndWait(*newClient(FServer.port()));
    const QString oldFingerprint = FServer.fingerprint();

    // Same host and port, another certificate.
    QVERIFY(FServer.renewCertificate());
    QVERIFY2(FServer.start(TShadowServer::Nla), qPrintable(FServer.errorString()));
    QVERIFY(FServer.fingerprint() != oldFingerprint);

    FAsker.Answer = TRdpCertificateAnswer::Reject;
    auto client = newClient(FServer.port());
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::CertificateRejected);
    QCOMPARE(FAsker.Questions.size(), 2);
    const TRdpCertificateQuestion q = FAsker.Questions.last();
    QVERIFY(q.Changed);
    QCOMPARE(q.OldFingerprint, oldFingerprint);
    QCOMPARE(q.Fingerprint, FServer.fingerprint());

    // The dialog's default for a changed certificate is to refuse: Enter refuses.
    TRdpClient::SetCertificateAsker({});
    auto viaDialog = newClient(FServer.port());
    QSignalSpy dialogEnded(viaDialog.get(), &TRdpClient::OnDisconnected);
    QSignalSpy asked(viaDialog.get(), &TRdpClient::certificateQuestionStarted);
    QTimer pressEnter;
    QObject::connect(&pressEnter, &QTimer::timeout, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            QTest::keyClick(dialog, Qt::Key_Return);
    });
    pressEnter.start(100);
    viaDialog->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(dialogEnded.count(), 1, ConnectMs);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(dialogEnded.first().first().toInt(), RdpClientReason::CertificateRejected);

    // The old certificate is still the remembered one: the new one is still "changed".
    FAsker.install();
    auto stillChanged = newClient(FServer.port());
    QSignalSpy stillEnded(stillChanged.get(), &TRdpClient::OnDisconnected);
    stillChanged->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(stillEnded.count(), 1, ConnectMs);
    QVERIFY(FAsker.Questions.last().Changed);
}

void tst_RdpClient::destroyedWhileCertificateQuestionIsOpen()
{
    TRdpClient::SetCertificateAsker({}); // the real dialog, left open
    QPointer<TRdpClient> client = newClient(FServer.port()).release();
    QSignalSpy asked(client.data(), &TRdpClient::certificateQuestionStarted);
    bool destroyedInDialog = false;
    QTimer::singleShot(0, [&] {
        // Runs inside the dialog's event loop once the question is open.
        QTimer *poll = new QTimer(client.data());
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!QApplication::activeModalWidget())
                return;
            poll->stop();
            delete client.data();
            destroyedInDialog = true;
        });
        poll->start(50);
    });
    client->Connect();
    QTRY_VERIFY_WITH_TIMEOUT(client.isNull(), ConnectMs);
    QVERIFY(destroyedInDialog);
    QCOMPARE(asked.count(), 1);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    // The question was answered "reject" and the session thread ended.
    QTRY_COMPARE_WITH_TIMEOUT(TRdpSession::runningThreadCount(), 0, ConnectMs);
}

void tst_RdpClient::certificateDialogSaysWhy_data()
{
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("reasons");
    QTest::newRow("self-signed, another name") << true << "CN=localhost" << false << QStringList{"不符", "自签名"};
    QTest::newRow("self-signed") << false << "CN=localhost" << false << QStringList{"自签名"};
    QTest::newRow("chain not trusted") << false << "CN=Some CA" << false << QStringList{"不受本机信任"};
    QTest::newRow("name only") << true << "CN=Some CA" << false << QStringList{"不符"};
    QTest::newRow("changed") << false << "CN=localhost" << true << QStringList{"自签名", "不同"};
}

void tst_RdpClient::certificateDialogSaysWhy()
{
    QFETCH(bool, mismatch);
    QFETCH(QString, issuer);
    QFETCH(bool, changed);
    QFETCH(QStringList, reasons);
    TRdpCertificateQuestion q;
    q.Host = QStringLiteral("127.0.0.1");
    q.Port = 3389;
    q.Subject = QStringLiteral("CN=localhost");
    q.Issuer = issuer;
    q.NameMismatch = mismatch;
    q.Changed = changed;
    const QStringList problems = TRdpCertificateDialog::Problems(q);
    QCOMPARE(problems.size(), reasons.size());
    for (qsizetype i = 0; i < reasons.size(); ++i)
        QVERIFY2(problems[i].contains(reasons[i]), qPrintable(problems[i]));

    TRdpCertificateDialog dialog(q);
    auto *shown = dialog.findChild<QLabel *>(QStringLiteral("reasons"));
    QVERIFY(shown);
    for (const QString &problem : problems)
        QVERIFY2(shown->text().contains(problem.toHtmlEscaped()), qPrintable(shown->text()));
    // Remembering is a choice of its own: never made for the user.
    auto *remember = dialog.findChild<QCheckBox *>(QStringLiteral("remember"));
    QVERIFY(remember);
    QVERIFY(!remember->isChecked());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.answer(), changed ? TRdpCertificateAnswer::Reject : TRdpCertificateAnswer::AcceptOnce);
}

void tst_RdpClient::fullScreenLeavesAndReturns()
{
    auto client = newClient(FServer.port());
    client->FullScreenTitle = QStringLiteral("{0AF3}");
    client->setFullScreen(true); // before Connect: the session starts in full screen
    QVERIFY(client->FullScreen());
    client->show();
    QSignalSpy entered(client.get(), &TRdpClient::OnEnterFullScreenMode);
    QSignalSpy left(client.get(), &TRdpClient::OnLeaveFullScreenMode);
    connectAndWait(*client);
    QCOMPARE(entered.count(), 1);
    QVERIFY(client->FullScreen());
    QWidget *view = client->focusProxy();
    QVERIFY(view);
    QVERIFY(view->window() != client->window());
    QCOMPARE(view->window()->windowTitle(), QStringLiteral("{0AF3}"));
    QVERIFY(view->window()->windowState().testFlag(Qt::WindowFullScreen));

    // The bar's button leaves full screen.
    auto *leave = view->window()->findChild<QToolButton *>(QStringLiteral("leaveFullScreen"));
    QVERIFY(leave);
    leave->click();
    QCOMPARE(left.count(), 1);
    QVERIFY(!client->FullScreen());
    QCOMPARE(view->window(), client->window());
    QCOMPARE(view->parentWidget(), client.get());

    // Ctrl+Alt+Break toggles, both ways; setFullScreen too.
    QTest::keyClick(view, Qt::Key_Pause, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(entered.count(), 2);
    QVERIFY(client->FullScreen());
    QTest::keyClick(view, Qt::Key_Pause, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(left.count(), 2);
    client->setFullScreen(true);
    QCOMPARE(entered.count(), 3);
    client->setFullScreen(false);
    QCOMPARE(left.count(), 3);
    QCOMPARE(client->Connected(), 1);
}

void tst_RdpClient::inputReachesTheRemoteDisplay()
{
    // The shadow server's display is 1024 x 768; a view of half that size scales by one half.
    auto client = newClient(FServer.port());
    client->resize(512, 384);
    client->show();
    QVERIFY(QTest::qWaitForWindowExposed(client.get()));
    connectAndWait(*client);
    QTRY_COMPARE_WITH_TIMEOUT(client->FrameImage().size(), QSize(1024, 768), ConnectMs);
    QWidget *view = client->focusProxy();
    QCOMPARE(view->size(), QSize(512, 384));

    QTest::mouseMove(view, QPoint(100, 50));
    QTRY_COMPARE_WITH_TIMEOUT(FServer.pointer(), QPoint(200, 100), 5000);
    // Not the display's centre: the shadow server drops a move to where it last saw the
    // pointer, and Xvfb starts with the pointer there.
    QTest::mouseMove(view, QPoint(300, 220));
    QTRY_COMPARE_WITH_TIMEOUT(FServer.pointer(), QPoint(600, 440), 5000);

    // X keycode 38 is the A key.
    QApplication::setActiveWindow(client.get());
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QTest::keyPress(view, Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(FServer.keyDown(38), 5000);
    QTest::keyRelease(view, Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.keyDown(38), 5000);

    // A key still held when the focus moves elsewhere is released on the remote computer.
    QTest::keyPress(view, Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(FServer.keyDown(38), 5000);
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QTRY_VERIFY(!view->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.keyDown(38), 5000);
}

void tst_RdpClient::drawsTheServersPixels_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("pipeline");
    QTest::newRow("32 bits: graphics pipeline, H.264") << 32 << true;
    QTest::newRow("24 bits: graphics pipeline, H.264") << 24 << true;
    QTest::newRow("16 bits: classic path") << 16 << false;
}

void tst_RdpClient::drawsTheServersPixels()
{
    QFETCH(int, depth);
    QFETCH(bool, pipeline);
    const QImage pattern = cellPattern(QSize(1024, 768));
    QVERIFY2(FServer.paint(pattern), qPrintable(FServer.errorString()));
    auto client = newClient(FServer.port());
    client->ColorDepth = depth;
    client->show();
    connectAndWait(*client);
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(client->FrameImage(), pattern), ConnectMs);

    // A change after the pipeline is up: the server then draws through its codecs (the first
    // frame may still come the classic way while the pipeline's capabilities are exchanged).
    const QImage turned = pattern.transformed(QTransform().rotate(180));
    QVERIFY2(FServer.paint(turned), qPrintable(FServer.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(showsPattern(client->FrameImage(), turned), ConnectMs);

    const TRdpDrawingStatistics statistics = client->DrawingStatistics();
    QVERIFY2(statistics.GraphicsPipeline == pipeline, qPrintable(describe(statistics)));
    if (pipeline) {
        const QList<int> codecs = statistics.SurfaceCommands.keys();
        QVERIFY2(std::any_of(codecs.cbegin(), codecs.cend(), RdpGfxCodec::IsH264), qPrintable(describe(statistics)));
    } else {
        QVERIFY2(statistics.SurfaceCommands.isEmpty(), qPrintable(describe(statistics)));
    }
}

QTEST_MAIN(tst_RdpClient)
#include "tst_rdpclient.moc"
