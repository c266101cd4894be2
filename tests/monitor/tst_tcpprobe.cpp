// Probes by the RDP port, in network namespaces of the test's own: a listener on loopback
// answers, a closed port refuses, a neighbour that never answers stays silent.
#include "TJsonNode.h"
#include "TOwnNetwork.h"
#include "TReplyCollector.h"
#include "uIcmpPing.h"
#include "uProbeEngine.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/resource.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char *kInside = "VORLA_TCPPROBE_OWN_NETWORK";
const QString kSilent = QStringLiteral("10.9.9.2");

// A neighbour on a veth link whose address resolves to a hardware address nobody has: every
// packet to it goes out and nothing ever comes back, for echo requests and connects alike.
QStringList SilentNeighbour()
{
    return {QStringLiteral("ip link add vorla0 type veth peer name vorla1"),
            QStringLiteral("ip addr add 10.9.9.1/24 dev vorla0 && ip link set vorla0 up && ip link set vorla1 up"),
            QStringLiteral("ip neigh replace 10.9.9.2 lladdr 02:00:00:09:09:02 dev vorla0 nud permanent")};
}

QStringList IgnoreEcho(bool aIgnore)
{
    return {QStringLiteral("sysctl -q -w net.ipv4.icmp_echo_ignore_all=%1").arg(aIgnore ? 1 : 0)};
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

// The TCP sockets of this namespace other than listeners (/proc/net/tcp, state 0A): a half-open
// probe, one in TIME_WAIT or one still being closed would be here.
int TcpSocketsNotListening()
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 3 && fields[3] != "0A")
            ++count;
    }
    return count;
}

// A listener that counts the connections it accepted and those that have ended.
class TCountingServer : public QTcpServer
{
public:
    TCountingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++Accepted;
                Received += socket->readAll().size();
                const auto ended = [this, socket] {
                    if (socket->property("ended").toBool())
                        return;
                    socket->setProperty("ended", true);
                    Received += socket->readAll().size();
                    ++Ended;
                    socket->deleteLater();
                };
                connect(socket, &QTcpSocket::disconnected, this, ended);
                connect(socket, &QTcpSocket::errorOccurred, this, ended);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Received += socket->readAll().size(); });
                if (socket->state() != QAbstractSocket::ConnectedState)
                    ended();
            }
        });
    }

    int Accepted = 0;
    int Ended = 0;
    qint64 Received = 0;
};

struct TReplyOf
{
    TProbeResult Result;
    TProbeMethod Method;
};

} // namespace

Q_DECLARE_METATYPE(TProbeMethod)
Q_DECLARE_METATYPE(TProbeResult)

class TestTcpProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probePortOfServer_data();
    void probePortOfServer();
    void probeMethods_data();
    void probeMethods();
    void noConnectionLeftOpen();
    void connectsInFlightBounded();
    void watchAsksByPort();
};

void TestTcpProbe::probePortOfServer_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("port");
    QTest::newRow("unset") << QByteArray(R"({"server": "h"})") << 3389;
    QTest::newRow("own port") << QByteArray(R"({"port": 3390})") << 3390;
    QTest::newRow("highest") << QByteArray(R"({"port": 65535})") << 65535;
    QTest::newRow("zero") << QByteArray(R"({"port": 0})") << 3389;
    QTest::newRow("beyond 65535") << QByteArray(R"({"port": 65536})") << 3389;
    QTest::newRow("negative") << QByteArray(R"({"port": -1})") << 3389;
    QTest::newRow("text") << QByteArray(R"({"port": "3390"})") << 3389;
}

void TestTcpProbe::probePortOfServer()
{
    QFETCH(QByteArray, server);
    QFETCH(int, port);
    QCOMPARE(int(ProbePortOf(*ParseJson(server))), port);
}

void TestTcpProbe::probeMethods_data()
{
    QTest::addColumn<bool>("echoIgnored");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<TProbeMethod>("method");
    QTest::addColumn<TProbeResult>("result");
    QTest::addColumn<TProbeMethod>("answeredBy");

    const auto rows = [](const char *aCase, bool aIgnored, const QString &aServer, bool aListening, TProbeResult aIcmp,
                         TProbeResult aPort, TProbeResult aEither, TProbeMethod aEitherBy) {
        QTest::addRow("%s, ICMP", aCase) << aIgnored << aServer << aListening << TProbeMethod::Icmp << aIcmp
                                         << TProbeMethod::Icmp;
        QTest::addRow("%s, port", aCase) << aIgnored << aServer << aListening << TProbeMethod::RdpPort << aPort
                                         << TProbeMethod::RdpPort;
        QTest::addRow("%s, both", aCase) << aIgnored << aServer << aListening << TProbeMethod::Either << aEither
                                         << aEitherBy;
    };
    const QString loopback = QStringLiteral("127.0.0.1");
    rows("drops echo, accepts on its port", true, loopback, true, TProbeResult::NoAnswer, TProbeResult::Answered,
         TProbeResult::Answered, TProbeMethod::RdpPort);
    rows("answers echo, refuses its port", false, loopback, false, TProbeResult::Answered, TProbeResult::NoAnswer,
         TProbeResult::Answered, TProbeMethod::Icmp);
    rows("answers neither", false, kSilent, false, TProbeResult::NoAnswer, TProbeResult::NoAnswer,
         TProbeResult::NoAnswer, TProbeMethod::Either);
    rows("refuses and drops echo", true, loopback, false, TProbeResult::NoAnswer, TProbeResult::NoAnswer,
         TProbeResult::NoAnswer, TProbeMethod::Either);
}

void TestTcpProbe::probeMethods()
{
    QFETCH(bool, echoIgnored);
    QFETCH(QString, server);
    QFETCH(bool, listening);
    QFETCH(TProbeMethod, method);
    QFETCH(TProbeResult, result);
    QFETCH(TProbeMethod, answeredBy);
    if (!InsideOwnNetwork(kInside, IgnoreEcho(echoIgnored) + SilentNeighbour()))
        return;

    // The port: a listener's, or one a listener just gave up (nothing listens there now).
    auto listener = std::make_unique<TCountingServer>();
    QVERIFY(listener->listen(QHostAddress::LocalHost));
    const quint16 port = listener->serverPort();
    if (!listening)
        listener.reset();

    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared();
    const auto collector = std::make_shared<TReplyCollector>();
    constexpr int kTimeoutMs = 1500;
    const auto id = TReplyCollector::Check(*engine, collector, TProbeTarget(server, method, port), kTimeoutMs);
    std::optional<TProbeReply> reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply = collector->Wait(id, 0ms)).has_value(), 10000);
    QCOMPARE(reply->Result, result);
    QCOMPARE(reply->Method, answeredBy);
    if (listening && method == TProbeMethod::RdpPort)
        QTRY_COMPARE(listener->Accepted, 1);
}

// Every answered probe was one connection that ended without a byte sent, and nothing is left:
// no TCP socket in any state but the listener's, and no descriptor of ours once the sockets kept
// for later connects have gone unused for a while.
void TestTcpProbe::noConnectionLeftOpen()
{
    if (!InsideOwnNetwork(kInside, IgnoreEcho(true) + SilentNeighbour()))
        return;
    TCountingServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QTcpServer refusing;
    QVERIFY(refusing.listen(QHostAddress::LocalHost));
    const quint16 closedPort = refusing.serverPort();
    refusing.close();

    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared();
    const int before = OpenDescriptors();
    const auto collector = std::make_shared<TReplyCollector>();
    std::vector<TProbeEngine::TargetId> answering;
    std::vector<TProbeEngine::TargetId> others;
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        answering.push_back(TReplyCollector::Check(
            *engine, collector, TProbeTarget(QStringLiteral("127.0.0.1"), TProbeMethod::RdpPort, listener.serverPort()),
            2000));
        others.push_back(TReplyCollector::Check(
            *engine, collector, TProbeTarget(QStringLiteral("127.0.0.1"), TProbeMethod::RdpPort, closedPort), 2000));
        others.push_back(
            TReplyCollector::Check(*engine, collector, TProbeTarget(kSilent, TProbeMethod::Either, 3389), 300));
    }
    const auto allIn = [&] {
        for (const auto &ids : {answering, others}) {
            for (const auto id : ids) {
                if (!collector->Wait(id, 0ms))
                    return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allIn(), 15000);
    for (const auto id : answering)
        QCOMPARE(collector->Wait(id, 0ms)->Result, TProbeResult::Answered);
    for (const auto id : others)
        QCOMPARE(collector->Wait(id, 0ms)->Result, TProbeResult::NoAnswer);

    QTRY_COMPARE(listener.Accepted, kRounds);
    QTRY_COMPARE(listener.Ended, kRounds);
    QCOMPARE(listener.Received, 0);
    QTRY_COMPARE(TcpSocketsNotListening(), 0);
    // Sockets are kept a few seconds for the next connects, then given back.
    QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), before, 15000);
}

// With a low open-file limit the engine keeps its connects well under it, and every check still
// comes to its end.
void TestTcpProbe::connectsInFlightBounded()
{
    if (!InsideOwnNetwork(kInside, SilentNeighbour()))
        return;
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared(); // made here, under the limit
    QCOMPARE(engine->ConnectLimit(), std::size_t(128));
    const int before = OpenDescriptors();
    const auto collector = std::make_shared<TReplyCollector>();
    std::vector<TProbeEngine::TargetId> ids;
    constexpr int kServers = 1000; // four times the open-file limit
    for (int i = 0; i < kServers; ++i)
        ids.push_back(TReplyCollector::Check(*engine, collector,
                                             TProbeTarget(kSilent, TProbeMethod::RdpPort, quint16(3389 + i % 7)), 200));
    int most = before;
    std::size_t done = 0;
    while (done < ids.size()) {
        most = std::max(most, OpenDescriptors());
        if (collector->Wait(ids[done], 1ms)) {
            QCOMPARE(collector->Wait(ids[done], 0ms)->Result, TProbeResult::NoAnswer);
            ++done;
        }
    }
    QVERIFY2(most - before <= 128, qPrintable(QStringLiteral("%1 descriptors in use").arg(most - before)));
    QVERIFY(most - before > 0);
    QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), before, 15000);
}

// A status watch given the port method: online where echo is dropped, and its last reply says by
// which method and how fast.
void TestTcpProbe::watchAsksByPort()
{
    if (!InsideOwnNetwork(kInside, IgnoreEcho(true)))
        return;
    TCountingServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QObject context;
    std::vector<TProbeResult> results;
    QPointer<TPingThread> watch = new TPingThread(
        &context,
        [&]() -> std::optional<TProbeTarget> {
            return TProbeTarget(QStringLiteral("127.0.0.1"), TProbeMethod::RdpPort, listener.serverPort());
        },
        [&](TProbeResult aResult) { results.push_back(aResult); }, false);
    QTRY_VERIFY_WITH_TIMEOUT(results.size() >= 2, 10000); // a second cycle after the pause
    QCOMPARE(results[0], TProbeResult::Answered);
    QCOMPARE(results[1], TProbeResult::Answered);
    QVERIFY(watch->LastReply().has_value());
    QCOMPARE(watch->LastReply()->Method, TProbeMethod::RdpPort);
    QCOMPARE(ProbeReplyText(*watch->LastReply()),
             QStringLiteral("远程桌面端口 %1 ms").arg(watch->LastReply()->RoundTripMs));
    QTRY_COMPARE(listener.Ended, listener.Accepted);
    TPingThread::TerminateAndWait({watch.data()}, 0);
}

QTEST_GUILESS_MAIN(TestTcpProbe)
#include "tst_tcpprobe.moc"
