/*
 * Counts live session threads in one process-wide object under a mutex, lets a caller wait until
 * the count drops to zero, and holds an optional hook that runEndHook calls. add and remove
 * bracket each thread's life, and remove wakes the waiters. The free functions at the end forward
 * to the shared instance.
 */
#include "TRdpSessionThreads.h"

#include "TRdpSessionCore.h"

#include <algorithm>

std::shared_ptr<TRdpSessionThreads> TRdpSessionThreads::instance()
{
    // A function-local static is initialised once, even with concurrent first calls; callers
    // holding a copy of the shared_ptr keep the object alive past static destruction.
    static const std::shared_ptr<TRdpSessionThreads> threads = std::make_shared<TRdpSessionThreads>();
    return threads;
}

void TRdpSessionThreads::add()
{
    std::lock_guard lock(FMutex);
    ++FCount;
}

void TRdpSessionThreads::remove()
{
    std::lock_guard lock(FMutex);
    --FCount;
    FChanged.notify_all(); // under the lock: a waiter may return and the program end
}

int TRdpSessionThreads::count()
{
    std::lock_guard lock(FMutex);
    return FCount;
}

bool TRdpSessionThreads::waitForNone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FMutex);
    // True at once when the count is already zero; false when the timeout passes with threads
    // still counted.
    return FChanged.wait_for(lock, timeout, [this] { return FCount == 0; });
}

void TRdpSessionThreads::setEndHook(std::function<void()> hook)
{
    std::lock_guard lock(FMutex);
    FEndHook = std::move(hook);
}

void TRdpSessionThreads::runEndHook()
{
    // Copied under the lock and called outside it, so a hook that calls count or setEndHook does
    // not deadlock on FMutex.
    std::function<void()> hook;
    {
        std::lock_guard lock(FMutex);
        hook = FEndHook;
    }
    if (hook)
        hook();
}

int RdpSessionThreadCount() { return TRdpSessionThreads::instance()->count(); }

bool WaitForRdpSessionThreads(int milliseconds)
{
    // Negative timeouts become 0, which turns the call into a check without waiting.
    return TRdpSessionThreads::instance()->waitForNone(std::chrono::milliseconds(std::max(0, milliseconds)));
}

void SetRdpSessionThreadEndHook(std::function<void()> hook)
{
    TRdpSessionThreads::instance()->setEndHook(std::move(hook));
}
