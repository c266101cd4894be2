#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <type_traits>

// One list node. Nodes are recycled through TQueueDataPool, so they are plain data.
struct TQueueData
{
    void *Data = nullptr;
    TQueueData *Next = nullptr;
};
using PQueueData = TQueueData *;

// A free list of spare nodes, kept in last-in-first-out order so recently used nodes are
// reused first. Holds at most AMaxSize spares; nodes returned beyond that are freed.
// Thread-safe.
class TQueueDataPool
{
public:
    explicit TQueueDataPool(qint32 AMaxSize);
    ~TQueueDataPool();
    TQueueDataPool(const TQueueDataPool &) = delete;
    TQueueDataPool &operator=(const TQueueDataPool &) = delete;

    // Top spare node, or a newly allocated one; Data and Next are cleared.
    PQueueData Pop();
    // Keeps the node as a spare, or frees it when the pool is full. The node must not be
    // null and must not be linked anywhere else.
    void Push(PQueueData pvQueueData);

    qint32 SpareCount() const;
    qint32 MaxSize() const { return FSize; }

    // Nodes currently allocated by all pools of the process (spares and nodes in use).
    static qint64 LiveNodeCount();

private:
    PQueueData FFirst = nullptr;
    qint32 FCount = 0;
    const qint32 FSize;
    mutable std::mutex FLocker;
};

// The process-wide pool (10240 spares) that every TBaseQueue takes its nodes from. It is
// created on first use and lives until static destruction at exit; every queue touches it in
// its constructor, so even a queue with static storage duration is destroyed before it.
TQueueDataPool &QueueDataPool();

// Thread-safe first-in-first-out queue of untyped pointers. The queue moves pointers only:
// it never owns what they point to, unless the owner empties it with FreeDataObject or
// DisposeAllData. Values still queued when the queue is destroyed are left alone.
//
// Lock order: a queue's lock may be held while taking the pool's lock (only in the
// destructor), never the reverse.
class TBaseQueue
{
public:
    TBaseQueue();
    ~TBaseQueue();
    TBaseQueue(const TBaseQueue &) = delete;
    TBaseQueue &operator=(const TBaseQueue &) = delete;

    // Plain field: set it before the queue is shared between threads.
    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }

    // Appends at the tail.
    void Push(void *AData);
    // Inserts at the head, so it is popped next.
    void AddToHead(void *AData);
    // Removes the head and returns its value; nullptr when empty (a queued null value
    // reads the same: use the other form to tell them apart).
    void *Pop();
    // Removes the head, stores its value in outPointer and returns true; returns false and
    // leaves outPointer unchanged when empty.
    bool Pop(void *&outPointer);

    bool IsEmpty() const;
    // Number of queued values, read without the lock: may be stale by the time it is used.
    qint32 size() const { return FCount.load(std::memory_order_relaxed); }

    // Pops until empty and deletes every non-null value as a T. Every value must have been
    // pushed as a T* (for a class hierarchy: converted to the base pointer T* before it was
    // pushed, and T has a virtual destructor).
    template<typename T>
    void FreeDataObject()
    {
        static_assert(!std::is_void_v<T> && sizeof(T) > 0, "FreeDataObject needs a complete type");
        void *value = nullptr;
        while (Pop(value)) {
            if (value)
                delete static_cast<T *>(value);
        }
    }

    // Pops until empty and releases every non-null value with std::free: the values must be
    // raw blocks from std::malloc, std::calloc or std::realloc.
    void DisposeAllData();

private:
    QString FName;
    mutable std::mutex FLocker;
    // Written under FLocker; atomic so that size() may read it without the lock.
    std::atomic<qint32> FCount{0};
    PQueueData FHead = nullptr;
    PQueueData FTail = nullptr;
};
