// TPingThread with real probes on loopback. The test's main thread plays the GUI thread: a
// plain QObject is the context, and a node is a struct the callbacks read and change.
#include "TOwnNetwork.h"
#include "uIcmpPing.h"
#include "uProbeEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

namespace {

constexpr int NotAnswering = StatusImage::ServerOffline;
constexpr int OpenSession = StatusImage::SessionOpen;
constexpr int Answering = StatusImage::ServerOnline;

struct TNode
{
    QString Server;
    bool Present = true;
    int Image = NotAnswering;
    int Reads = 0;
    int Applied = 0;
    int Unanswered = 0;
};

// Nodes and their status threads; every thread still alive is stopped and waited for at the end.
class TRig
{
public:
    ~TRig()
    {
        QList<TPingThread *> live;
        for (const QPointer<TPingThread> &thread : Threads) {
            if (thread)
                live << thread;
        }
        if (!TPingThread::TerminateAndWait(live, 15000))
            qWarning("status threads still running after the test");
    }

    TNode &AddNode(const QString &aServer, int aImage = NotAnswering)
    {
        TNode &node = Nodes.emplace_back();
        node.Server = aServer;
        node.Image = aImage;
        return node;
    }

    // Created suspended, as the tree does, and resumed unless told otherwise.
    QPointer<TPingThread> Start(TNode &aNode, bool aResume = true, QObject *aContext = nullptr)
    {
        auto *thread = new TPingThread(
            aContext ? aContext : &Context,
            [&aNode]() -> std::optional<QString> {
                ++aNode.Reads;
                if (!aNode.Present)
                    return std::nullopt;
                return aNode.Server;
            },
            [&aNode](TProbeResult aResult) {
                ++aNode.Applied;
                aNode.Unanswered += aResult == TProbeResult::Answered ? 0 : 1;
                aNode.Image = NextStatusImage(aNode.Image, aResult);
            });
        Threads << thread;
        if (aResume)
            thread->Resume();
        return thread;
    }

    QObject Context;
    std::deque<TNode> Nodes;
    QList<QPointer<TPingThread>> Threads;
};

// Sees the hand-offs status threads post to one context, each just before it runs there:
// aBefore gets its number (from 1) and may act first, even wait in a nested event loop.
class THandOffs : public QObject
{
public:
    using Before = std::function<void(int aNumber)>;

    explicit THandOffs(QObject *aContext, Before aBefore = {})
        : FContext(aContext)
        , FBefore(std::move(aBefore))
    {
        aContext->installEventFilter(this);
    }

    int Seen = 0;

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aWatched == FContext && aEvent->type() == QEvent::MetaCall) {
            const int number = ++Seen;
            if (FBefore)
                FBefore(number);
        }
        return false;
    }

private:
    QObject *const FContext;
    const Before FBefore;
};

} // namespace

class TestPingThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextStatusImage_data();
    void nextStatusImage();
    void statusImage_data();
    void statusImage();
    void openSessionLostAndBack();
    void nodeGoneEndsThread();
    void suspendBeforeFirstRead();
    void suspendStopsReads();
    void suspendThenTerminate();
    void terminateDropsWaitingResult();
    void terminateBeforeResume();
    void terminateAndWaitDropsWaitingBatch();
    void terminateAndWaitFromItsOwnCallback();
    void contextDestroyedEndsThread();
    void manyThreadsAllAnswer();
    void serverTurnsSilentAndBack_data();
    void serverTurnsSilentAndBack();
};

void TestPingThread::nextStatusImage_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<TProbeResult>("result");
    QTest::addColumn<int>("expected");
    QTest::newRow("not probed yet, answers") << NotAnswering << TProbeResult::Answered << Answering;
    QTest::newRow("answering, answers") << Answering << TProbeResult::Answered << Answering;
    QTest::newRow("open session, answers") << OpenSession << TProbeResult::Answered << OpenSession;
    QTest::newRow("open session, silent") << OpenSession << TProbeResult::NoAnswer << NotAnswering;
    QTest::newRow("open session, not found") << OpenSession << TProbeResult::NotFound << NotAnswering;
    QTest::newRow("answering, silent") << Answering << TProbeResult::NoAnswer << NotAnswering;
    QTest::newRow("answering, not found") << Answering << TProbeResult::NotFound << NotAnswering;
    QTest::newRow("not probed yet, silent") << NotAnswering << TProbeResult::NoAnswer << NotAnswering;
}

void TestPingThread::nextStatusImage()
{
    QFETCH(int, current);
    QFETCH(TProbeResult, result);
    QFETCH(int, expected);
    QCOMPARE(NextStatusImage(current, result), expected);
}

void TestPingThread::statusImage_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("startImage");
    QTest::addColumn<int>("expected");
    QTest::newRow("answering") << QStringLiteral("127.0.0.1") << NotAnswering << Answering;
    QTest::newRow("name from /etc/hosts") << QStringLiteral("localhost") << NotAnswering << Answering;
    // Neither address can leave the machine: both count as not found.
    QTest::newRow("not found") << QStringLiteral("255.255.255.255") << Answering << NotAnswering;
    QTest::newRow("empty server") << QString() << Answering << NotAnswering;
    QTest::newRow("open session kept") << QStringLiteral("127.0.0.1") << OpenSession << OpenSession;
}

// Two cycles at least: the image is right and the thread keeps probing after its pause.
void TestPingThread::statusImage()
{
    QFETCH(QString, server);
    QFETCH(int, startImage);
    QFETCH(int, expected);
    TRig rig;
    TNode &node = rig.AddNode(server, startImage);
    rig.Start(node);
    QTRY_VERIFY_WITH_TIMEOUT(node.Applied >= 2, 10000);
    QCOMPARE(node.Image, expected);
    QVERIFY(node.Reads >= 2);
}

void TestPingThread::openSessionLostAndBack()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"), OpenSession);
    rig.Start(node);
    QTRY_VERIFY(node.Applied >= 1);
    QCOMPARE(node.Image, OpenSession);

    node.Server = QStringLiteral("255.255.255.255");
    QTRY_COMPARE(node.Image, NotAnswering);
    node.Server = QStringLiteral("127.0.0.1");
    QTRY_COMPARE(node.Image, Answering);
}

void TestPingThread::nodeGoneEndsThread()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    node.Present = false;
    const QPointer<TPingThread> thread = rig.Start(node);
    QTRY_VERIFY(thread.isNull()); // ended and freed itself
    QCOMPARE(node.Reads, 1);
    QCOMPARE(node.Applied, 0);
}

// The thread asks for the server at once; Suspend comes while that request waits for us.
void TestPingThread::suspendBeforeFirstRead()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    TNode &clock = rig.AddNode(QStringLiteral("127.0.0.1"));
    QObject context;
    QPointer<TPingThread> thread;
    const THandOffs handOffs(&context, [&thread](int aNumber) {
        if (aNumber == 1)
            thread->Suspend();
    });
    thread = rig.Start(node, true, &context);
    QTRY_COMPARE(handOffs.Seen, 1);

    // Another thread goes through two cycles meanwhile; this one asks nothing more.
    rig.Start(clock);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Applied >= 2, 10000);
    QCOMPARE(handOffs.Seen, 1);
    QCOMPARE(node.Reads, 0);
    QVERIFY(thread); // paused, not lost

    thread->Resume();
    QTRY_COMPARE(node.Image, Answering);
}

void TestPingThread::suspendStopsReads()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    TNode &clock = rig.AddNode(QStringLiteral("127.0.0.1"));
    const QPointer<TPingThread> thread = rig.Start(node);
    QTRY_VERIFY(node.Reads >= 2);
    thread->Suspend();
    const int readsWhenSuspended = node.Reads;
    // Two whole pauses of another thread's cycle, more than this one would have needed.
    rig.Start(clock);
    QTRY_VERIFY_WITH_TIMEOUT(clock.Applied >= 3, 15000);
    QCOMPARE(node.Reads, readsWhenSuspended);

    // The edit made while paused is what the next cycle probes.
    node.Server = QStringLiteral("255.255.255.255");
    thread->Resume();
    QTRY_VERIFY(node.Reads > readsWhenSuspended);
    QTRY_COMPARE(node.Image, NotAnswering);
}

// The order of the delete command.
void TestPingThread::suspendThenTerminate()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    const QPointer<TPingThread> thread = rig.Start(node);
    QTRY_VERIFY(node.Applied >= 1);
    thread->Suspend();
    const int reads = node.Reads;
    thread->Terminate();
    const int applied = node.Applied;
    QTRY_VERIFY(thread.isNull());
    QCoreApplication::sendPostedEvents(); // whatever it posted has run now
    QCOMPARE(node.Reads, reads);
    QCOMPARE(node.Applied, applied);
}

// A result waits for the GUI thread when Terminate comes: it must be dropped.
void TestPingThread::terminateDropsWaitingResult()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    QPointer<TPingThread> thread;
    // The first hand-off reads the server, the second brings the probe's result.
    const THandOffs handOffs(&rig.Context, [&thread](int aNumber) {
        if (aNumber == 2)
            thread->Terminate();
    });
    thread = rig.Start(node);

    QTRY_VERIFY(thread.isNull());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(handOffs.Seen, 2);
    QCOMPARE(node.Reads, 1);
    QCOMPARE(node.Applied, 0);
}

void TestPingThread::terminateBeforeResume()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    const QPointer<TPingThread> thread = rig.Start(node, false);
    thread->Terminate();
    thread->Resume(); // no effect any more
    QTRY_VERIFY(thread.isNull());
    QCOMPARE(node.Reads, 0);
}

// The exit path: every watch is ended while a batch for them waits for the GUI thread. The first
// batch can only ask for server texts; whatever comes after it is dropped.
void TestPingThread::terminateAndWaitDropsWaitingBatch()
{
    constexpr int Count = 20;
    TRig rig;
    QList<QPointer<TPingThread>> threads;
    bool stopped = false;
    bool allEnded = false;
    const THandOffs handOffs(&rig.Context, [&](int aNumber) {
        if (aNumber < 2 || stopped)
            return;
        QList<TPingThread *> live;
        for (const QPointer<TPingThread> &thread : threads)
            live << thread.data();
        allEnded = TPingThread::TerminateAndWait(live, 10000);
        stopped = true;
    });
    for (int i = 0; i < Count; ++i)
        threads << rig.Start(rig.AddNode(QStringLiteral("127.0.0.1")));

    QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
    QVERIFY(allEnded);
    for (const QPointer<TPingThread> &thread : threads)
        QVERIFY(thread.isNull());
    int reads = 0;
    QCoreApplication::sendPostedEvents();
    for (const TNode &node : rig.Nodes) {
        reads += node.Reads;
        QCOMPARE(node.Applied, 0);
    }
    QVERIFY(reads > 0); // the first batch did go through
}

// The exit path taken from inside a result (a command run from the tree): the watch must outlive
// its running callback, whose captures are still in use after the call.
void TestPingThread::terminateAndWaitFromItsOwnCallback()
{
    QObject context;
    QPointer<TPingThread> watch;
    int applied = 0;
    int afterwards = 0;
    bool allEnded = false;
    watch = new TPingThread(
        &context, [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); },
        [&watch, &applied, &afterwards, &allEnded, marker = QString(64, QLatin1Char('x'))](TProbeResult) {
            ++applied;
            allEnded = TPingThread::TerminateAndWait({watch.data()}, 1000);
            afterwards += int(marker.size()); // the captures are still alive here
        },
        false);
    QTRY_VERIFY(watch.isNull());
    QVERIFY(allEnded);
    QCOMPARE(applied, 1);
    QCOMPARE(afterwards, 64);
}

void TestPingThread::contextDestroyedEndsThread()
{
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    auto context = std::make_unique<QObject>();
    const QPointer<TPingThread> thread = rig.Start(node, true, context.get());
    QTRY_VERIFY(node.Applied >= 1);
    context.reset();
    const int reads = node.Reads;
    const int applied = node.Applied;
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    QCOMPARE(node.Reads, reads);
    QCOMPARE(node.Applied, applied);
}

// Many watches at once, in step: each must get its own reply, every time, although all share one
// socket and a burst of replies arrives together.
void TestPingThread::manyThreadsAllAnswer()
{
    TRig rig;
    constexpr int Threads = 2000;
    for (int i = 0; i < Threads; ++i)
        rig.Start(rig.AddNode(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1)));
    const auto cyclesDone = [&rig](int aCycles) {
        for (const TNode &node : rig.Nodes) {
            if (node.Applied < aCycles)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cyclesDone(3), 60000);
    for (const TNode &node : rig.Nodes) {
        QCOMPARE(node.Unanswered, 0);
        QCOMPARE(node.Image, Answering);
    }
}

void TestPingThread::serverTurnsSilentAndBack_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("kind");
    QTest::newRow("raw socket") << QStringLiteral("sysctl -q -w net.ipv4.ping_group_range='1 0'")
                                << int(IcmpSocket::TKind::Raw);
    QTest::newRow("datagram socket") << QStringLiteral("sysctl -q -w net.ipv4.ping_group_range='0 2147483647'")
                                     << int(IcmpSocket::TKind::Datagram);
}

// Inside a network namespace of the test's own, where the host stops and starts answering.
void TestPingThread::serverTurnsSilentAndBack()
{
    QFETCH(QString, setup);
    QFETCH(int, kind);
    if (!InsideOwnNetwork("VORLA_PINGTHREAD_OWN_NETWORK", {setup}))
        return;
    QCOMPARE(int(TProbeEngine::Shared()->SocketKind()), kind);
    const auto answerEcho = [](bool aAnswer) {
        QFile setting(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
        return setting.open(QIODevice::WriteOnly) && setting.write(aAnswer ? "0" : "1") == 1;
    };
    TRig rig;
    TNode &node = rig.AddNode(QStringLiteral("127.0.0.1"));
    TNode &other = rig.AddNode(QStringLiteral("127.0.0.2"), OpenSession);
    rig.Start(node);
    rig.Start(other);
    QTRY_COMPARE_WITH_TIMEOUT(node.Image, Answering, 10000);

    QVERIFY(answerEcho(false));
    QTRY_COMPARE_WITH_TIMEOUT(node.Image, NotAnswering, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(other.Image, NotAnswering, 15000);
    QVERIFY(answerEcho(true));
    QTRY_COMPARE_WITH_TIMEOUT(node.Image, Answering, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(other.Image, Answering, 15000);
}

QTEST_GUILESS_MAIN(TestPingThread)
#include "tst_pingthread.moc"
