/*
 * Implements a mutex-guarded, singly linked FIFO of void pointers whose nodes are recycled through
 * one process-wide LIFO pool. Push and AddToHead take a node from the pool before taking the queue
 * lock. Pop unlinks a node under the queue lock and returns it to the pool after releasing that
 * lock. A relaxed atomic counts every node in existence, spare or queued.
 */
#include "BaseQueue.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr qint32 kPoolMaxSize = 10240;

std::atomic<qint64> gLiveNodes{0};

// The only two places where nodes are created and destroyed; in between they are owned by
// an intrusive list (a queue or a pool's free list).
PQueueData NewNode()
{
    auto node = std::make_unique<TQueueData>();
    // Relaxed order is enough here: the count is only a statistic and synchronises nothing.
    gLiveNodes.fetch_add(1, std::memory_order_relaxed);
    return node.release();
}

void FreeNode(PQueueData node)
{
    std::unique_ptr<TQueueData> owned(node);
    gLiveNodes.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

// ---- TQueueDataPool

TQueueDataPool::TQueueDataPool(qint32 AMaxSize)
    : FSize(AMaxSize)
{}

TQueueDataPool::~TQueueDataPool()
{
    std::lock_guard lock(FLocker);
    while (FFirst) {
        const PQueueData node = FFirst;
        FFirst = node->Next;
        FreeNode(node);
    }
    FCount = 0;
}

PQueueData TQueueDataPool::Pop()
{
    PQueueData node = nullptr;
    {
        // The lock covers only the unlinking; when the pool is empty, a fresh node is allocated
        // outside it.
        std::lock_guard lock(FLocker);
        if (FFirst) {
            node = FFirst;
            FFirst = node->Next;
            --FCount;
        }
    }
    if (!node)
        node = NewNode();
    // Clears a recycled node too, since it still holds its old Data and Next.
    node->Data = nullptr;
    node->Next = nullptr;
    return node;
}

void TQueueDataPool::Push(PQueueData pvQueueData)
{
    Q_ASSERT_X(pvQueueData, "TQueueDataPool::Push", "null node");
    if (!pvQueueData)
        return;

    bool kept = false;
    {
        std::lock_guard lock(FLocker);
        // Once FSize spares are held, for example 10240 in the shared pool, a returned node is
        // freed instead, outside the lock.
        if (FCount < FSize) {
            pvQueueData->Next = FFirst;
            FFirst = pvQueueData;
            ++FCount;
            kept = true;
        }
    }
    if (!kept)
        FreeNode(pvQueueData);
}

qint32 TQueueDataPool::SpareCount() const
{
    std::lock_guard lock(FLocker);
    return FCount;
}

qint64 TQueueDataPool::LiveNodeCount() { return gLiveNodes.load(std::memory_order_relaxed); }

TQueueDataPool &QueueDataPool()
{
    static TQueueDataPool pool(kPoolMaxSize);
    return pool;
}

// ---- TBaseQueue

TBaseQueue::TBaseQueue()
    : FName(QStringLiteral("BaseQueue"))
{
    // Makes sure the pool is constructed before this queue, hence destroyed after it.
    QueueDataPool();
}

TBaseQueue::~TBaseQueue()
{
    TQueueDataPool &pool = QueueDataPool();
    std::lock_guard lock(FLocker);
    PQueueData node = FHead;
    while (node) {
        const PQueueData next = node->Next;
        // Leftover nodes go back to the pool, but the values they carry are not freed.
        pool.Push(node);
        node = next;
    }
    FHead = nullptr;
    FTail = nullptr;
    FCount.store(0, std::memory_order_relaxed);
}

void TBaseQueue::Push(void *AData)
{
    const PQueueData node = QueueDataPool().Pop();
    node->Data = AData;
    node->Next = nullptr;

    std::lock_guard lock(FLocker);
    if (FTail)
        FTail->Next = node;
    else
        FHead = node;
    FTail = node;
    // A separate load and store is enough because every write happens under FLocker; the atomic
    // only lets size() read without it.
    FCount.store(FCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void TBaseQueue::AddToHead(void *AData)
{
    const PQueueData node = QueueDataPool().Pop();
    node->Data = AData;

    std::lock_guard lock(FLocker);
    node->Next = FHead;
    FHead = node;
    if (!FTail)
        FTail = node;
    FCount.store(FCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void *TBaseQueue::Pop()
{
    void *value = nullptr;
    Pop(value);
    return value;
}

bool TBaseQueue::Pop(void *&outPointer)
{
    PQueueData node = nullptr;
    {
        std::lock_guard lock(FLocker);
        node = FHead;
        if (!node)
            return false;
        FHead = node->Next;
        if (!FHead)
            FTail = nullptr;
        FCount.store(FCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    outPointer = node->Data;
    // The node goes back to the pool only after the queue lock is released.
    QueueDataPool().Push(node);
    return true;
}

bool TBaseQueue::IsEmpty() const
{
    std::lock_guard lock(FLocker);
    return FHead == nullptr;
}

void TBaseQueue::DisposeAllData()
{
    void *value = nullptr;
    // Null values are popped and skipped; every other value is released with std::free.
    while (Pop(value)) {
        if (value)
            std::free(value);
    }
}
