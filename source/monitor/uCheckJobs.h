#pragma once

#include "BaseQueue.h"
#include "uPingCheck.h"

#include <QEvent>

#include <atomic>
#include <memory>
#include <mutex>

class QObject;
class QThreadPool;
class TPing;

// The jobs of one check window and all they touch: the probe, the settings of an attempt, the
// stop flag and the two queues. The window holds it and so does every job it started, so it
// outlives a window that closed while probes were under way: closing never waits for a probe.
// A job never touches the window; its notices (posted events) reach the window only while it
// is attached, and a job that ends after the stop drops its record.
class TCheckJobs
{
public:
    // Throws std::runtime_error like TPing when this process may send no echo request.
    TCheckJobs();
    // Frees the records still queued.
    ~TCheckJobs();
    TCheckJobs(const TCheckJobs &) = delete;
    TCheckJobs &operator=(const TCheckJobs &) = delete;

    // GUI thread. A record pushed onto FQueueData posts resultEvent to receiver, one pushed onto
    // FQueueDataMail alertEvent. After Detach returns nothing is posted any more.
    void Attach(QObject *receiver, QEvent::Type resultEvent, QEvent::Type alertEvent);
    void Detach();

    // Checks record's server on a worker of CheckWorkers (CheckServer with the attempts and
    // time-out below); the job owns the record and holds jobs until it ends.
    static void Start(const std::shared_ptr<TCheckJobs> &jobs, TPingRecord *record);

    // Jobs that start afterwards make no probe, and a job that ends afterwards pushes nothing.
    void Stop() { FStopPing = true; }
    bool Stopped() const { return FStopPing; }

    std::atomic<int> RetryTimes{kDefaultRetryTimes};
    std::atomic<int> AttemptTimeoutMs;

    // Results (every record once checked) and alerts (copies of the records whose every
    // attempt failed), popped by the window on the GUI thread.
    TBaseQueue &Results() { return FQueueData; }
    TBaseQueue &Alerts() { return FQueueDataMail; }
    const TBaseQueue &Results() const { return FQueueData; }
    const TBaseQueue &Alerts() const { return FQueueDataMail; }

    // Jobs started and not yet ended, and of those the ones probing now.
    int Running() const { return FRunning; }
    int Probing() const { return FProbing; }

private:
    void Run(TPingRecord *record);
    void Notify(QEvent::Type type);

    std::atomic<bool> FStopPing{false};
    std::unique_ptr<TPing> FPing;
    TBaseQueue FQueueData;
    TBaseQueue FQueueDataMail;
    std::atomic<int> FRunning{0};
    std::atomic<int> FProbing{0};

    std::mutex FReceiverLock;
    QObject *FReceiver = nullptr; // guarded by FReceiverLock
    QEvent::Type FResultEvent = QEvent::None;
    QEvent::Type FAlertEvent = QEvent::None;
};

// The workers of every check window, process-wide. Jobs wait on probes, not on the processor, so
// there are as many as jobs (a check of a thousand silent servers then takes one series of
// attempts), bounded by the sockets this process may open, since each probe holds one; 256 KiB
// stacks. It is made at the first job and, at exit, waits for what is left of the stopped jobs.
QThreadPool &CheckWorkers();
