/*
 * Resolves host names on at most four detached threads fed from one queue. Resolve starts a thread
 * only when none is idle, and each thread hands its key and address to the Deliver callback. The
 * threads keep the shared state alive, so the resolver may be destroyed during a lookup.
 */
#include "uHostResolver.h"

#include "uHostAddress.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int kResolverThreads = 4;

} // namespace

struct THostResolver::TShared
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::pair<quint64, QByteArray>> Queue;
    Deliver Answer;
    bool Stopped = false;
    int Workers = 0;
    int Idle = 0;
};

THostResolver::THostResolver(Deliver aDeliver)
    : FShared(std::make_shared<TShared>())
{
    FShared->Answer = std::move(aDeliver);
}

THostResolver::~THostResolver()
{
    const std::lock_guard lock(FShared->Lock);
    FShared->Stopped = true;
    // Clearing Answer and setting Stopped under the lock means no answer is delivered once the
    // destructor returns; a thread mid-lookup sees Stopped when it retakes the lock.
    FShared->Answer = nullptr;
    FShared->Queue.clear();
    FShared->Wake.notify_all();
}

void THostResolver::Resolve(quint64 aKey, QByteArray aHost)
{
    const std::lock_guard lock(FShared->Lock);
    FShared->Queue.emplace_back(aKey, std::move(aHost));
    if (FShared->Idle == 0 && FShared->Workers < kResolverThreads) {
        ++FShared->Workers;
        std::thread(Work, FShared).detach();
    }
    FShared->Wake.notify_one();
}

void THostResolver::Work(std::shared_ptr<TShared> aShared)
{
    std::unique_lock lock(aShared->Lock);
    for (;;) {
        ++aShared->Idle;
        aShared->Wake.wait(lock, [&aShared] { return aShared->Stopped || !aShared->Queue.empty(); });
        --aShared->Idle;
        if (aShared->Stopped)
            return;
        auto [key, host] = std::move(aShared->Queue.front());
        aShared->Queue.pop_front();
        lock.unlock();
        const std::optional<quint32> address = IcmpSocket::ResolveIPv4(host);
        lock.lock();
        if (aShared->Stopped)
            return;
        // Answer runs with the lock held, so it must not call Resolve.
        aShared->Answer(key, address);
    }
}
