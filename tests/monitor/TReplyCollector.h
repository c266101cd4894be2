#pragma once

#include "uProbeEngine.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Takes the replies of the probe engine's checks, for tests: any thread may start a check and
// wait for its reply.
class TReplyCollector final : public TProbeSink
{
public:
    // Starts a check of aServer on aEngine whose reply comes here.
    static TargetId Check(TProbeEngine &aEngine, const std::shared_ptr<TReplyCollector> &aCollector,
                          const TProbeTarget &aServer, int aTimeoutMs, int aAttempts = 1)
    {
        const TargetId id = aEngine.Add(aCollector);
        aEngine.Check(id, aServer, aTimeoutMs, aAttempts);
        return id;
    }

    // The check's reply, once it has come; nullopt when it did not come within aLimit.
    std::optional<TProbeReply> Wait(TargetId aId, std::chrono::milliseconds aLimit)
    {
        std::unique_lock lock(FLock);
        if (!FArrived.wait_for(lock, aLimit, [&] { return FReplies.count(aId) > 0; }))
            return std::nullopt;
        return FReplies.at(aId);
    }

    int Reads() const
    {
        const std::lock_guard lock(FLock);
        return FReads;
    }

    void ReadWanted(TargetId) override
    {
        const std::lock_guard lock(FLock);
        ++FReads;
    }

    void ResultReady(TargetId aId, const TProbeReply &aReply) override
    {
        const std::lock_guard lock(FLock);
        FReplies[aId] = aReply;
        FArrived.notify_all();
    }

    bool Flush() override { return true; }

private:
    mutable std::mutex FLock;
    std::condition_variable FArrived;
    std::map<TargetId, TProbeReply> FReplies;
    int FReads = 0;
};
