#include "uCheckJobs.h"

#include "uIcmpPing.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <sys/resource.h>

namespace {

int WorkerLimit()
{
    rlimit files{};
    const rlim_t openFiles = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    return std::max(16, int(std::min<rlim_t>(openFiles / 2, 2048)));
}

class TCheckWorkers : public QThreadPool
{
public:
    TCheckWorkers()
    {
        setStackSize(256 * 1024);
        setMaxThreadCount(WorkerLimit());
    }
};

// Counts a probe for as long as it lasts.
class TCounted
{
public:
    explicit TCounted(std::atomic<int> &count)
        : FCount(count)
    {
        ++FCount;
    }
    ~TCounted() { --FCount; }
    TCounted(const TCounted &) = delete;
    TCounted &operator=(const TCounted &) = delete;

private:
    std::atomic<int> &FCount;
};

} // namespace

TCheckJobs::TCheckJobs()
    : AttemptTimeoutMs(CheckAttemptTimeoutMs())
    , FPing(std::make_unique<TPing>())
{
    FQueueData.SetName(QStringLiteral("PingResults"));
    FQueueDataMail.SetName(QStringLiteral("PingAlerts"));
}

TCheckJobs::~TCheckJobs()
{
    FQueueData.FreeDataObject<TPingRecord>();
    FQueueDataMail.FreeDataObject<TPingRecord>();
}

void TCheckJobs::Attach(QObject *receiver, QEvent::Type resultEvent, QEvent::Type alertEvent)
{
    const std::lock_guard lock(FReceiverLock);
    FReceiver = receiver;
    FResultEvent = resultEvent;
    FAlertEvent = alertEvent;
}

void TCheckJobs::Detach()
{
    const std::lock_guard lock(FReceiverLock);
    FReceiver = nullptr;
}

void TCheckJobs::Start(const std::shared_ptr<TCheckJobs> &jobs, TPingRecord *record)
{
    ++jobs->FRunning;
    CheckWorkers().start([jobs, record] {
        jobs->Run(record);
        --jobs->FRunning;
    });
}

void TCheckJobs::Run(TPingRecord *record)
{
    // A worker thread: touches only its record, the flags, the shared probe and the queues.
    std::unique_ptr<TPingRecord> owned(record);
    if (FStopPing)
        return;
    bool alert = false;
    try {
        const TCounted probing(FProbing);
        const TCheckOutcome outcome = CheckServer(*FPing, record->Server, RetryTimes, AttemptTimeoutMs, FStopPing);
        alert = outcome.Alert;
        record->Status = outcome.Online ? OnlineText() : OfflineText();
    } catch (...) {
        record->Status = OfflineText();
    }
    if (FStopPing)
        return;
    if (alert) {
        FQueueDataMail.Push(new TPingRecord(*record));
        Notify(FAlertEvent);
    }
    FQueueData.Push(owned.release());
    Notify(FResultEvent);
}

void TCheckJobs::Notify(QEvent::Type type)
{
    // Under the lock: Detach, on the GUI thread before the window goes, waits for it, so the
    // receiver is alive here.
    const std::lock_guard lock(FReceiverLock);
    if (FReceiver)
        QCoreApplication::postEvent(FReceiver, new QEvent(type));
}

QThreadPool &CheckWorkers()
{
    // Made at the first job, so after the node pool of the queues (the first window's made it):
    // at exit it goes first, waiting for the jobs that still hold queues.
    static TCheckWorkers workers;
    return workers;
}
