/*
 * Exercises TBaseQueue and its node pool TQueueDataPool through Qt Test slots, most of them
 * against the process-wide pool returned by QueueDataPool(). Queues take nodes from that pool on
 * push and hand them back on pop, clear and destruction. So most tests record NodesOutsidePool()
 * first and check it comes back to that figure, which shows every node was returned. Values are
 * opaque pointers: small integers made by Value, tracked objects whose destructors count, or
 * malloc blocks. The pool tests use private pools to check last-in-first-out reuse, the spare cap
 * and the static live-node counter, and the last test drives one queue from four producer threads.
 */
#include "BaseQueue.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Packs an integer into a pointer so tests can queue plain numbers; Number is its inverse, so
// Number(Value(7)) gives back 7.
void *Value(quintptr n) { return reinterpret_cast<void *>(n); }

quintptr Number(void *value) { return reinterpret_cast<quintptr>(value); }

// Nodes allocated but not held by the process-wide pool: those linked into queues.
qint64 NodesOutsidePool() { return TQueueDataPool::LiveNodeCount() - QueueDataPool().SpareCount(); }

// Polymorphic base used as the queued pointer type: its virtual destructor lets a delete through
// TItem* run TTrackedItem's destructor, which the freeDataObject count relies on.
struct TItem
{
    virtual ~TItem() = default;
};

// Bumps a caller-owned counter when destroyed, so tests can tell whether the queue deleted a
// value; the counter is held by reference and must outlive every item.
struct TTrackedItem : TItem
{
    explicit TTrackedItem(int &destroyed)
        : FDestroyed(destroyed)
    {}
    ~TTrackedItem() override { ++FDestroyed; }
    int &FDestroyed;
};

} // namespace

class TestBaseQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void name();
    void emptyPop();
    void operations_data();
    void operations();
    void poolReusesLastReturnedNodeFirst();
    void poolFreesNodesBeyondMaxSize_data();
    void poolFreesNodesBeyondMaxSize();
    void poolIgnoresNullNodeInRelease();
    void processPoolKeepsAtMost10240Spares();
    void destroyingNonEmptyQueueReturnsNodesAndKeepsValues();
    void freeDataObject_data();
    void freeDataObject();
    void disposeAllData();
    void producersAndConsumer();
};

void TestBaseQueue::name()
{
    TBaseQueue queue;
    // A fresh queue is named BaseQueue until SetName replaces it.
    QCOMPARE(queue.Name(), QStringLiteral("BaseQueue"));
    queue.SetName(QStringLiteral("Mail"));
    QCOMPARE(queue.Name(), QStringLiteral("Mail"));
}

void TestBaseQueue::emptyPop()
{
    TBaseQueue queue;
    QVERIFY(queue.IsEmpty());
    QCOMPARE(queue.size(), 0);
    QCOMPARE(queue.Pop(), nullptr);

    // Pop(out) on an empty queue must return false and leave out as it was; starting from a
    // non-null value makes that visible, since a reset to null would be caught.
    void *out = Value(0xBEEF);
    QVERIFY(!queue.Pop(out));
    QCOMPARE(out, Value(0xBEEF));

    // A queued null is a value, not emptiness.
    queue.Push(nullptr);
    QVERIFY(!queue.IsEmpty());
    QVERIFY(queue.Pop(out));
    QCOMPARE(out, nullptr);
    QVERIFY(!queue.Pop(out));
}

// A script of steps run against a queue and a simple model of it:
// "P<n>" pushes n, "H<n>" adds n at the head, "X<n>" pops and expects n, "E" expects an
// empty pop. After every step the size and emptiness must match the model.
void TestBaseQueue::operations_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("push keeps arrival order") << "P1 P2 P3 X1 X2 X3 E";
    QTest::newRow("add to head on empty, then push") << "H1 P2 X1 X2 E";
    // H3 puts 3 before 1 and 2, so the pops give 3, 1, 2; the model only counts items, and the
    // expected order is written into the X steps.
    QTest::newRow("add to head pops next") << "P1 P2 H3 X3 X1 X2 E";
    QTest::newRow("last pop, then push") << "P1 X1 E P2 X2 E";
    QTest::newRow("last pop, then add to head and push") << "P1 X1 H2 P3 X2 X3 E";
    // Mixes both ends: P1 H2 X2 leaves 1, P3 H4 make it 4 1 3, X4 X1 leave 3, and after P5 the
    // pops give 3 then 5.
    QTest::newRow("interleaved") << "P1 H2 X2 P3 H4 X4 X1 P5 X3 X5 E";
}

void TestBaseQueue::operations()
{
    QFETCH(QString, script);
    // Taken before the queue exists so the node balance can be checked both while it holds items
    // and after it is gone.
    const qint64 outsideBefore = NodesOutsidePool();
    {
        TBaseQueue queue;
        int expectedCount = 0;
        const QStringList steps = script.split(QLatin1Char(' '));
        for (const QString &step : steps) {
            // The number after the letter; for E, mid(1) is empty and toULongLong gives 0, which
            // that step ignores.
            const quintptr n = step.mid(1).toULongLong();
            switch (step.at(0).toLatin1()) {
            case 'P':
                queue.Push(Value(n));
                ++expectedCount;
                break;
            case 'H':
                queue.AddToHead(Value(n));
                ++expectedCount;
                break;
            case 'X': {
                void *out = nullptr;
                QVERIFY2(queue.Pop(out), qPrintable(step));
                QCOMPARE(Number(out), n);
                --expectedCount;
                break;
            }
            case 'E':
                // E checks the no-argument Pop, which gives nullptr when empty; X uses the bool
                // form because a queued null value would look the same here.
                QCOMPARE(queue.Pop(), nullptr);
                break;
            default:
                QFAIL(qPrintable(QStringLiteral("bad step ") + step));
            }
            // Checked after every step, not only at the end, so a size counter that drifts after a
            // head insert or the last pop fails at the step that caused it.
            QCOMPARE(queue.size(), expectedCount);
            QCOMPARE(queue.IsEmpty(), expectedCount == 0);
        }
        // Each item still queued holds exactly one node outside the pool; a script ending in E
        // leaves expectedCount 0 and so no extra nodes.
        QCOMPARE(NodesOutsidePool(), outsideBefore + expectedCount);
    }
    // Leaving the block destroys the queue, which must return any nodes it still held to the pool.
    QCOMPARE(NodesOutsidePool(), outsideBefore);
}

void TestBaseQueue::poolReusesLastReturnedNodeFirst()
{
    // LiveNodeCount is static across every pool, so deltas from here isolate this test's own
    // allocations.
    const qint64 liveBefore = TQueueDataPool::LiveNodeCount();
    {
        // A private pool capped at 4 spares; it starts empty, so the three Pops below allocate
        // three new nodes.
        TQueueDataPool pool(4);
        const PQueueData a = pool.Pop();
        const PQueueData b = pool.Pop();
        const PQueueData c = pool.Pop();
        QVERIFY(a != b && b != c && a != c);
        QCOMPARE(TQueueDataPool::LiveNodeCount(), liveBefore + 3);

        // Returned nodes carry stale fields; Pop must hand them out cleared.
        a->Data = Value(1);
        b->Data = Value(2);
        b->Next = a;
        // Pushed in the order a, b, c, so c is on top of the free list and comes out first: last
        // in, first out.
        pool.Push(a);
        pool.Push(b);
        pool.Push(c);
        QCOMPARE(pool.SpareCount(), 3);

        const PQueueData first = pool.Pop();
        QCOMPARE(first, c);
        const PQueueData second = pool.Pop();
        QCOMPARE(second, b);
        // b went back with Data 2 and Next a, so these checks show Pop clears both fields itself.
        QCOMPARE(second->Data, nullptr);
        QCOMPARE(second->Next, nullptr);
        QCOMPARE(pool.SpareCount(), 1);
        // Reuse allocates nothing: still exactly the three nodes from the start.
        QCOMPARE(TQueueDataPool::LiveNodeCount(), liveBefore + 3);

        // Every node is handed back so the pool's destructor frees all three; otherwise
        // LiveNodeCount would stay above liveBefore.
        pool.Push(first);
        pool.Push(second);
    }
    // The pool frees its spares when it goes.
    QCOMPARE(TQueueDataPool::LiveNodeCount(), liveBefore);
}

void TestBaseQueue::poolFreesNodesBeyondMaxSize_data()
{
    // Columns: the pool's cap, how many nodes are pushed into it, and how many it should keep as
    // spares.
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("returned");
    QTest::addColumn<int>("kept");
    QTest::newRow("below max") << 3 << 2 << 2;
    QTest::newRow("exactly max") << 3 << 3 << 3;
    // With cap 3 the fourth Push finds three spares already and frees that node, so the live count
    // ends 3 above the start, not 4.
    QTest::newRow("one beyond max") << 3 << 4 << 3;
    // A zero cap frees every pushed node, leaving the pool empty.
    QTest::newRow("max zero keeps nothing") << 0 << 2 << 0;
}

void TestBaseQueue::poolFreesNodesBeyondMaxSize()
{
    QFETCH(int, maxSize);
    QFETCH(int, returned);
    QFETCH(int, kept);

    const qint64 liveBefore = TQueueDataPool::LiveNodeCount();
    // A zero-cap pool holds no spares, so each Pop allocates a fresh node; nothing is pushed back
    // into it, so it has nothing to free.
    TQueueDataPool source(0);
    TQueueDataPool pool(maxSize);
    QCOMPARE(pool.MaxSize(), maxSize);
    std::vector<PQueueData> nodes;
    for (int i = 0; i < returned; ++i)
        nodes.push_back(source.Pop());
    QCOMPARE(TQueueDataPool::LiveNodeCount(), liveBefore + returned);

    for (PQueueData node : nodes)
        pool.Push(node);
    QCOMPARE(pool.SpareCount(), kept);
    // The dropped nodes leave LiveNodeCount at once: the count follows frees done in Push, not
    // only those in the destructor.
    QCOMPARE(TQueueDataPool::LiveNodeCount(), liveBefore + kept);
    // The last node kept is the top of the free list.
    if (kept > 0) {
        // Pop and then Push again so the check leaves the spare count as it was.
        const PQueueData top = pool.Pop();
        pool.Push(top);
        // Pushes beyond the cap are freed instead of stacked, so the top is the last one kept:
        // with cap 3 and 4 returned, nodes[2].
        QCOMPARE(top, nodes[size_t(kept - 1)]);
    }
}

void TestBaseQueue::poolIgnoresNullNodeInRelease()
{
#ifndef QT_NO_DEBUG
    QSKIP("a null node fails an assertion in debug builds");
#else
    TQueueDataPool pool(2);
    // A null node is dropped: it adds no spare, and the next Pop still returns a real node.
    pool.Push(nullptr);
    QCOMPARE(pool.SpareCount(), 0);
    const PQueueData node = pool.Pop();
    QVERIFY(node != nullptr);
    pool.Push(node);
    QCOMPARE(pool.SpareCount(), 1);
#endif
}

void TestBaseQueue::processPoolKeepsAtMost10240Spares()
{
    // The shared pool used by every TBaseQueue; its state carries over from earlier tests, so only
    // deltas are checked.
    TQueueDataPool &pool = QueueDataPool();
    QCOMPARE(pool.MaxSize(), 10240);
    const qint64 outsideBefore = NodesOutsidePool();

    // One more than the cap, 10241, so handing the nodes back must hit the limit exactly once.
    const int values = pool.MaxSize() + 1;
    TBaseQueue queue;
    for (int i = 1; i <= values; ++i)
        queue.Push(Value(quintptr(i)));
    QCOMPARE(queue.size(), values);
    // Pushing 10241 values uses up whatever spares the pool held, at most 10240, and allocates the
    // rest, so none remain whatever the starting count was.
    QCOMPARE(pool.SpareCount(), 0);
    QCOMPARE(NodesOutsidePool(), outsideBefore + values);

    for (int i = 1; i <= values; ++i)
        QCOMPARE(Number(queue.Pop()), quintptr(i));
    QVERIFY(queue.IsEmpty());

    // 10241 nodes came back: 10240 are kept, the last one was freed.
    QCOMPARE(pool.SpareCount(), 10240);
    QCOMPARE(NodesOutsidePool(), outsideBefore);
    // Live nodes are those outside the pool plus its spares: outsideBefore plus 10240.
    QCOMPARE(TQueueDataPool::LiveNodeCount(), outsideBefore + 10240);

    // A full pool still serves queues from its spares without allocating.
    queue.Push(Value(1));
    QCOMPARE(TQueueDataPool::LiveNodeCount(), outsideBefore + 10240);
    // The node came off the spare list: 10240 minus 1.
    QCOMPARE(pool.SpareCount(), 10239);
}

void TestBaseQueue::destroyingNonEmptyQueueReturnsNodesAndKeepsValues()
{
    constexpr int values = 5;
    int destroyed = 0;
    // The unique_ptrs keep ownership; the queue only gets raw pointers to the items.
    std::vector<std::unique_ptr<TTrackedItem>> items;
    for (int i = 0; i < values; ++i)
        items.push_back(std::make_unique<TTrackedItem>(destroyed));

    const qint64 outsideBefore = NodesOutsidePool();
    qint32 sparesWhileQueued = 0;
    qint64 liveWhileQueued = 0;
    {
        TBaseQueue queue;
        for (const auto &item : items)
            queue.Push(static_cast<TItem *>(item.get()));
        // A null at the head makes a sixth node, so destruction also has to walk past a null
        // value.
        queue.AddToHead(nullptr);
        QCOMPARE(NodesOutsidePool(), outsideBefore + values + 1);
        // Sampled while the queue is full so the figures after destruction are compared with
        // exactly this moment.
        sparesWhileQueued = QueueDataPool().SpareCount();
        liveWhileQueued = TQueueDataPool::LiveNodeCount();
    }
    // Every node went back to the pool (none freed, the pool had room for them)...
    QCOMPARE(QueueDataPool().SpareCount(), sparesWhileQueued + values + 1);
    QCOMPARE(TQueueDataPool::LiveNodeCount(), liveWhileQueued);
    QCOMPARE(NodesOutsidePool(), outsideBefore);
    // ...and the values were not touched.
    QCOMPARE(destroyed, 0);
    // Clearing the vector destroys all five, showing the counter would have moved had the queue
    // deleted any of them.
    items.clear();
    QCOMPARE(destroyed, values);
}

// Pattern of queued values: 'o' an object, 'n' a null pointer.
void TestBaseQueue::freeDataObject_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("empty queue") << "";
    QTest::newRow("only nulls") << "nnn";
    QTest::newRow("objects and nulls") << "nonoon";
    QTest::newRow("only objects") << "ooo";
}

void TestBaseQueue::freeDataObject()
{
    QFETCH(QString, pattern);
    int destroyed = 0;
    TBaseQueue queue;
    const qint64 outsideBefore = NodesOutsidePool();
    for (QChar kind : pattern) {
        if (kind == QLatin1Char('o')) {
            // The queue owns the object from here on; its base pointer is what is queued.
            TItem *item = std::make_unique<TTrackedItem>(destroyed).release();
            queue.Push(item);
        } else {
            queue.Push(nullptr);
        }
    }
    // One node per character of the pattern, so nonoon queues six.
    QCOMPARE(queue.size(), pattern.size());

    queue.FreeDataObject<TItem>();
    // Only objects are counted: nonoon has three o, so three destructors run while the three nulls
    // are skipped.
    QCOMPARE(destroyed, int(pattern.count(QLatin1Char('o'))));
    QVERIFY(queue.IsEmpty());
    QCOMPARE(queue.size(), 0);
    // Freeing the values also handed every node back to the pool.
    QCOMPARE(NodesOutsidePool(), outsideBefore);

    // The queue stays usable.
    queue.Push(Value(7));
    QCOMPARE(Number(queue.Pop()), quintptr(7));
}

void TestBaseQueue::disposeAllData()
{
    TBaseQueue queue;
    const qint64 outsideBefore = NodesOutsidePool();
    for (int i = 0; i < 4; ++i) {
        // Sizes 16 to 19 bytes, each block followed by a null, giving eight entries.
        void *block = std::malloc(size_t(16 + i));
        QVERIFY(block);
        queue.Push(block);
        queue.Push(nullptr);
    }
    QCOMPARE(queue.size(), 8);
    // The checks cover the queue emptying and its nodes returning to the pool.
    queue.DisposeAllData();
    QVERIFY(queue.IsEmpty());
    QCOMPARE(queue.size(), 0);
    QCOMPARE(NodesOutsidePool(), outsideBefore);
}

// Several producer threads push numbered values while this thread pops them: every value
// must arrive exactly once and each producer's values in the order it pushed them.
void TestBaseQueue::producersAndConsumer()
{
    constexpr int producers = 4;
    constexpr quintptr perProducer = 20000;
    constexpr int shift = 24; // producer number above the sequence number
    // Keeps each sequence number below the producer field: 20000 fits in 24 bits, so producer 2's
    // fifth value is (2 << 24) | 5 and decodes back to 2 and 5.
    static_assert(perProducer < (quintptr(1) << shift));

    const qint64 outsideBefore = NodesOutsidePool();
    TBaseQueue queue;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each producer captures its own p by value and the queue and counter by reference; both
        // live until the joins below.
        threads.emplace_back([&queue, &finished, p] {
            for (quintptr seq = 1; seq <= perProducer; ++seq)
                queue.Push(Value((quintptr(p) << shift) | seq));
            // Release pairs with the consumer's acquire load, so once it sees all four finished it
            // also sees all their pushes.
            finished.fetch_add(1, std::memory_order_release);
        });
    }

    std::vector<quintptr> lastSeq(producers, 0);
    quintptr received = 0;
    QString firstError;
    for (;;) {
        // Read before trying Pop: if all had finished by then, an empty Pop means nothing is left.
        // Read after an empty Pop instead, a producer could push and finish in between and its
        // last value would be lost.
        const bool allFinished = finished.load(std::memory_order_acquire) == producers;
        void *value = nullptr;
        if (queue.Pop(value)) {
            ++received;
            const quintptr p = Number(value) >> shift;
            const quintptr seq = Number(value) & ((quintptr(1) << shift) - 1);
            // Only the first error is kept so the message points at the earliest break; later
            // values are still counted.
            if (firstError.isEmpty()) {
                if (p >= quintptr(producers))
                    firstError = QStringLiteral("unknown value %1").arg(Number(value));
                else if (seq != lastSeq[p] + 1)
                    firstError = QStringLiteral("producer %1: got %2 after %3").arg(p).arg(seq).arg(lastSeq[p]);
            }
            // lastSeq follows the actual values even after an error, so a single out-of-order
            // value does not trigger a string of further mismatches.
            if (p < quintptr(producers))
                lastSeq[p] = seq;
            continue;
        }
        // Every push happened before the producers finished, so an empty pop after that ends it.
        if (allFinished)
            break;
        // Nothing to take yet: yield so the producers can run instead of spinning.
        QThread::yieldCurrentThread();
    }
    for (std::thread &thread : threads)
        thread.join();

    QVERIFY2(firstError.isEmpty(), qPrintable(firstError));
    // 4 times 20000 gives 80000 values; with the ordering check and every lastSeq reaching 20000,
    // none was lost or repeated.
    QCOMPARE(received, producers * perProducer);
    for (int p = 0; p < producers; ++p)
        QCOMPARE(lastSeq[size_t(p)], perProducer);
    QVERIFY(queue.IsEmpty());
    QCOMPARE(queue.size(), 0);
    QCOMPARE(NodesOutsidePool(), outsideBefore);
}

QTEST_GUILESS_MAIN(TestBaseQueue)
#include "tst_basequeue.moc"
