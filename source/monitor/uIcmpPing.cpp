#include "uIcmpPing.h"

#include "uProbeEngine.h"

#include <QHash>
#include <QSet>
#include <QThread>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <utility>

int NextStatusImage(int currentImage, TProbeResult result)
{
    if (result != TProbeResult::Answered)
        return StatusImage::ServerOffline;
    return currentImage == StatusImage::SessionOpen ? StatusImage::SessionOpen : StatusImage::ServerOnline;
}

// What the engine has for the watches of one context: requests for server texts and results,
// queued on the engine's thread and handed to the context's thread in batches, one queued call
// each, at most one every kBatchGap. One channel per context, shared by its watches.
class TStatusChannel final : public TProbeSink, public std::enable_shared_from_this<TStatusChannel>
{
public:
    // Context's thread.
    static std::shared_ptr<TStatusChannel> For(QObject *aContext, const std::shared_ptr<TProbeEngine> &aEngine)
    {
        static QHash<QObject *, std::weak_ptr<TStatusChannel>> channels;
        if (std::shared_ptr<TStatusChannel> channel = channels.value(aContext).lock())
            return channel;
        auto channel = std::make_shared<TStatusChannel>(aContext, aEngine);
        channels.insert(aContext, channel);
        // One connection per context, not one per watch: its watches end with it.
        QObject::connect(aContext, &QObject::destroyed, [aContext, weak = std::weak_ptr(channel)] {
            std::shared_ptr<TStatusChannel> gone = weak.lock();
            if (channels.value(aContext).lock() == gone)
                channels.remove(aContext);
            if (!gone)
                return;
            gone->Detach();
            for (TPingThread *watch : gone->Watches.values())
                watch->Terminate();
        });
        return channel;
    }

    TStatusChannel(QObject *aContext, std::weak_ptr<TProbeEngine> aEngine)
        : FContext(aContext)
        , FEngine(std::move(aEngine))
    {}

    // Context's thread: the watches by engine target.
    QHash<quint64, TPingThread *> Watches;

    void ReadWanted(TargetId aId) override
    {
        const std::lock_guard lock(FLock);
        FReads.push_back(aId);
    }

    void ResultReady(TargetId aId, const TProbeReply &aReply) override
    {
        const std::lock_guard lock(FLock);
        FResults.emplace_back(aId, aReply);
    }

    bool Flush() override
    {
        const std::lock_guard lock(FLock);
        if (!FContext) {
            FReads.clear();
            FResults.clear();
            return true;
        }
        if (FPosted)
            return true; // the batch on its way takes this too
        const auto now = std::chrono::steady_clock::now();
        if (now - FLastPost < kBatchGap)
            return false;
        FPosted = true;
        FLastPost = now;
        // Posted under the lock: Detach, on the context's thread while it is destroyed, takes
        // it before the context goes, so the context is alive here.
        QMetaObject::invokeMethod(
            FContext, [self = shared_from_this()] { self->Deliver(); }, Qt::QueuedConnection);
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kBatchGap{20};

    void Detach()
    {
        const std::lock_guard lock(FLock);
        FContext = nullptr;
    }

    // Context's thread: results first, then the reads, whose texts go back to the engine at once.
    void Deliver()
    {
        std::vector<TargetId> reads;
        std::vector<std::pair<TargetId, TProbeReply>> results;
        {
            const std::lock_guard lock(FLock);
            reads.swap(FReads);
            results.swap(FResults);
            FPosted = false;
        }
        for (const auto &[id, result] : results) {
            if (TPingThread *watch = Watches.value(id))
                watch->ResultReady(result);
        }
        std::vector<std::pair<TargetId, TProbeTarget>> servers;
        servers.reserve(reads.size());
        for (const TargetId id : reads) {
            if (TPingThread *watch = Watches.value(id))
                watch->ReadWanted(servers);
        }
        if (std::shared_ptr<TProbeEngine> engine = FEngine.lock())
            engine->Probe(std::move(servers));
    }

    std::mutex FLock;
    QObject *FContext;
    std::vector<TargetId> FReads;
    std::vector<std::pair<TargetId, TProbeReply>> FResults;
    bool FPosted = false;
    std::chrono::steady_clock::time_point FLastPost;
    const std::weak_ptr<TProbeEngine> FEngine;
};

TPingThread::TPingThread(QObject *context, ReadServer readServer, ApplyResult applyResult, bool CreateSuspended)
    : FEngine(TProbeEngine::Shared())
    , FReadServer(std::move(readServer))
    , FApplyResult(std::move(applyResult))
{
    Q_ASSERT(context);
    Q_ASSERT(context->thread() == QThread::currentThread());
    FChannel = TStatusChannel::For(context, FEngine);
    FId = FEngine->Add(FChannel);
    FChannel->Watches.insert(FId, this);
    if (!CreateSuspended)
        Resume();
}

TPingThread::~TPingThread()
{
    if (!FStopped) {
        FStopped = true;
        FChannel->Watches.remove(FId);
        FEngine->Remove(FId);
    }
}

void TPingThread::Resume()
{
    if (FStopped)
        return;
    FPaused = false;
    if (!FStarted || FParked) {
        FStarted = true;
        FParked = false;
        FEngine->Start(FId);
    }
}

void TPingThread::Suspend() { FPaused = true; }

void TPingThread::Terminate()
{
    if (FStopped)
        return;
    FStopped = true;
    FChannel->Watches.remove(FId);
    FEngine->Remove(FId);
    deleteLater();
}

bool TPingThread::TerminateAndWait(const QList<TPingThread *> &aThreads, int aTimeoutMs)
{
    static_cast<void>(aTimeoutMs);
    const QSet<TPingThread *> watches(aThreads.cbegin(), aThreads.cend());
    for (TPingThread *watch : watches) {
        if (watch->FInCallback)
            watch->Terminate(); // called from its own callback: it goes once that has returned
        else
            delete watch; // terminates; nothing of the engine's is waited for
    }
    return true;
}

void TPingThread::ReadWanted(std::vector<std::pair<quint64, TProbeTarget>> &aServers)
{
    if (FStopped)
        return;
    if (FPaused) {
        FParked = true;
        return;
    }
    std::optional<TProbeTarget> server;
    if (FReadServer) {
        const TInCallback busy(FInCallback);
        server = FReadServer();
    }
    if (FStopped)
        return;
    if (!server) {
        Terminate();
        return;
    }
    aServers.emplace_back(FId, *server);
}

void TPingThread::ResultReady(const TProbeReply &aReply)
{
    if (FStopped)
        return;
    FLastReply = aReply;
    if (FApplyResult) {
        const TInCallback busy(FInCallback);
        FApplyResult(aReply.Result);
    }
}
