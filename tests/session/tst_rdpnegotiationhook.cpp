// FreeRDP 2 offers no public way to learn the socket of a connect under way or to end its
// blocking reads; a stop finds the socket through FreeRDP's negotiation log
// (uRdpNegotiationHook). This pins that on the installed FreeRDP: it fails when an update stops
// logging from the function the hook listens for, right after its TCP connect.

#include "TRdpSocketCopy.h"
#include "uRdpNegotiationHook.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <freerdp/client.h>
#include <freerdp/settings.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int WaitMs = 10000;

// The port of the peer a socket is connected to; -1 when none.
int peerPort(int socket)
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (socket < 0 || getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0
        || peer.sin_family != AF_INET)
        return -1;
    return ntohs(peer.sin_port);
}

} // namespace

class tst_RdpNegotiationHook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void toldAfterTheTcpConnectAndTheCopyEndsTheConnect();
};

void tst_RdpNegotiationHook::initTestCase() { QVERIFY(ListenToRdpNegotiationLog()); }

void tst_RdpNegotiationHook::toldAfterTheTcpConnectAndTheCopyEndsTheConnect()
{
    // A server that accepts and never answers: the client sits in the read for its answer.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.ContextSize = sizeof(rdpClientContext);
    const std::unique_ptr<rdpContext, decltype(&freerdp_client_context_free)> context(
        freerdp_client_context_new(&entry), &freerdp_client_context_free);
    QVERIFY(context);
    QVERIFY(freerdp_settings_set_string(context->settings, FreeRDP_ServerHostname, "127.0.0.1"));
    QVERIFY(freerdp_settings_set_uint32(context->settings, FreeRDP_ServerPort, server.serverPort()));
    freerdp *instance = context->instance;

    std::mutex copyMutex;
    TRdpSocketCopy copy;
    bool stopped = false;
    std::atomic<int> toldPeerPort{-1};
    std::atomic<bool> connectReturned{false};
    std::atomic<bool> connected{false};
    std::thread connecting([&] {
        const TRdpNegotiationWatch watch([&] {
            const int socket = RdpTransportSocket(instance);
            toldPeerPort = peerPort(socket);
            std::lock_guard lock(copyMutex);
            copy = TRdpSocketCopy(socket);
            if (stopped)
                copy.shutdown();
        });
        connected = freerdp_connect(instance);
        connectReturned = true;
    });
    std::unique_ptr<QTcpSocket> accepted;
    // Whatever fails below, the connect ends (the server lets go) before the thread is joined.
    const auto joinLast = qScopeGuard([&] {
        if (accepted)
            accepted->abort();
        server.close();
        freerdp_abort_connect(instance);
        connecting.join();
    });

    QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, WaitMs));
    accepted.reset(server.nextPendingConnection());
    QVERIFY2(QTest::qWaitFor([&] { return accepted->bytesAvailable() > 0; }, WaitMs),
             "the client sent no negotiation request");
    QVERIFY2(QTest::qWaitFor([&] { return toldPeerPort.load() == server.serverPort(); }, WaitMs),
             "FreeRDP no longer logs from nego_send_negotiation_request after its TCP connect: a stop "
             "cannot end a connect to a silent server any more (see uRdpNegotiationHook.h)");

    // The stop: FreeRDP's own abort does not end the read, the shut-down copy does.
    freerdp_abort_connect(instance);
    {
        std::lock_guard lock(copyMutex);
        stopped = true;
        copy.shutdown();
    }
    QVERIFY2(QTest::qWaitFor([&] { return connectReturned.load(); }, WaitMs),
             "shutting down the copy of the socket did not end the connect");
    QVERIFY(!connected);
}

QTEST_GUILESS_MAIN(tst_RdpNegotiationHook)
#include "tst_rdpnegotiationhook.moc"
