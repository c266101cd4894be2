/*
 * Tracks one window's probe checks. Start registers a target with the shared engine, stores the
 * record in the sink under the target's id, and only then asks the engine to probe it. On the
 * engine's thread, ResultReady fills in the record's status and pushes it onto the result queue,
 * with a copy onto the alert queue when the server is offline. Flush then turns a round's news
 * into at most one posted event per kind. Stop marks the sink stopped under its lock, so a later
 * Expect refuses and a later result finds nothing pending.
 */
#include "uCheckJobs.h"

#include "uProbeEngine.h"

#include <QCoreApplication>

#include <mutex>
#include <unordered_map>
#include <vector>

// The checks under way and their records. Called on the GUI thread (Expect, Stop, Attach,
// Detach) and on the engine's thread (ResultReady, Flush).
class TCheckSink final : public TProbeSink
{
public:
    TCheckSink()
    {
        FQueueData.SetName(QStringLiteral("PingResults"));
        FQueueDataMail.SetName(QStringLiteral("PingAlerts"));
    }

    ~TCheckSink() override
    {
        // Both queues own their records as raw pointers, pushed with new or release(), so they are
        // freed here as TPingRecord.
        FQueueData.FreeDataObject<TPingRecord>();
        FQueueDataMail.FreeDataObject<TPingRecord>();
    }

    // False when stopped: the record is then dropped, and the check must not begin.
    bool Expect(TargetId aId, std::unique_ptr<TPingRecord> aRecord)
    {
        const std::lock_guard lock(FLock);
        if (FStopped)
            return false;
        FPending.emplace(aId, std::move(aRecord));
        return true;
    }

    // The checks under way, forgotten here; the caller removes them from the engine.
    std::vector<TargetId> Stop()
    {
        const std::lock_guard lock(FLock);
        FStopped = true;
        std::vector<TargetId> ids;
        ids.reserve(FPending.size());
        for (const auto &[id, record] : FPending)
            ids.push_back(id);
        // Clearing the map frees the pending records; a result that arrives later for one of these
        // ids finds no entry and is ignored.
        FPending.clear();
        FUnposted = 0;
        return ids;
    }

    bool Stopped() const
    {
        const std::lock_guard lock(FLock);
        return FStopped;
    }

    int Running() const
    {
        const std::lock_guard lock(FLock);
        // Checks still waiting for a reply plus records queued since the last Flush; once Flush
        // runs, those queued records no longer count.
        return int(FPending.size()) + FUnposted;
    }

    void Attach(QObject *aReceiver, QEvent::Type aResultEvent, QEvent::Type aAlertEvent)
    {
        const std::lock_guard lock(FLock);
        FReceiver = aReceiver;
        FResultEvent = aResultEvent;
        FAlertEvent = aAlertEvent;
    }

    void Detach()
    {
        // Flush posts under the lock, so once this returns the receiver may go.
        const std::lock_guard lock(FLock);
        FReceiver = nullptr;
    }

    void ReadWanted(TargetId) override {} // checks bring their text along

    void ResultReady(TargetId aId, const TProbeReply &aReply) override
    {
        const std::lock_guard lock(FLock);
        const auto found = FPending.find(aId);
        if (found == FPending.end())
            return; // stopped meanwhile
        std::unique_ptr<TPingRecord> record = std::move(found->second);
        FPending.erase(found);
        const bool online = aReply.Result == TProbeResult::Answered;
        record->Status = online ? OnlineText() : OfflineText();
        record->Reply = ProbeReplyText(aReply);
        if (!online) {
            // The alert gets its own copy because each queue owns and frees what it holds.
            FQueueDataMail.Push(new TPingRecord(*record));
            FAlertWaiting = true;
        }
        FQueueData.Push(record.release());
        ++FUnposted;
    }

    bool Flush() override
    {
        const std::lock_guard lock(FLock);
        // The counters are reset even when nothing is posted, so with no receiver, or after Stop,
        // the records stay queued with no event. One event may stand for many records: three
        // results in a round give one result event.
        if (FReceiver && !FStopped) {
            if (FAlertWaiting)
                QCoreApplication::postEvent(FReceiver, new QEvent(FAlertEvent));
            if (FUnposted > 0)
                QCoreApplication::postEvent(FReceiver, new QEvent(FResultEvent));
        }
        FAlertWaiting = false;
        FUnposted = 0;
        return true;
    }

    TBaseQueue FQueueData;
    TBaseQueue FQueueDataMail;

private:
    mutable std::mutex FLock;
    std::unordered_map<TargetId, std::unique_ptr<TPingRecord>> FPending;
    int FUnposted = 0; // records queued since the last event
    bool FAlertWaiting = false;
    bool FStopped = false;
    QObject *FReceiver = nullptr;
    QEvent::Type FResultEvent = QEvent::None;
    QEvent::Type FAlertEvent = QEvent::None;
};

TCheckJobs::TCheckJobs()
    : AttemptTimeoutMs(CheckAttemptTimeoutMs())
    , FEngine(TProbeEngine::Shared())
    , FSink(std::make_shared<TCheckSink>())
{}

TCheckJobs::~TCheckJobs() { Stop(); }

void TCheckJobs::Attach(QObject *receiver, QEvent::Type resultEvent, QEvent::Type alertEvent)
{
    FSink->Attach(receiver, resultEvent, alertEvent);
}

void TCheckJobs::Detach() { FSink->Detach(); }

void TCheckJobs::Start(std::unique_ptr<TPingRecord> record)
{
    TProbeTarget target(record->Server, Method, record->Port);
    const TProbeEngine::TargetId id = FEngine->Add(FSink);
    // Expect comes before Check so that a reply on the engine's thread always finds the record;
    // when the sink is already stopped, the id taken by Add is given back.
    if (FSink->Expect(id, std::move(record)))
        FEngine->Check(id, std::move(target), AttemptTimeoutMs, RetryTimes);
    else
        FEngine->Remove(id);
}

void TCheckJobs::Stop()
{
    // The ids are gathered under the sink's lock, and the engine's Remove is then called outside
    // it.
    for (const TProbeEngine::TargetId id : FSink->Stop())
        FEngine->Remove(id);
}

bool TCheckJobs::Stopped() const { return FSink->Stopped(); }

TBaseQueue &TCheckJobs::Results() { return FSink->FQueueData; }
TBaseQueue &TCheckJobs::Alerts() { return FSink->FQueueDataMail; }
const TBaseQueue &TCheckJobs::Results() const { return FSink->FQueueData; }
const TBaseQueue &TCheckJobs::Alerts() const { return FSink->FQueueDataMail; }

int TCheckJobs::Running() const { return FSink->Running(); }
