#pragma once

#include "BaseQueue.h"
#include "uPingCheck.h"
#include "uProbeMethod.h"

#include <QEvent>

#include <memory>

class QObject;
class TCheckSink;
class TProbeEngine;

// The checks of one check window and what they hand back. Each check is a one-off check of the
// shared probe engine (TProbeEngine::Check) with this window's attempts and time-out; the engine's
// thread puts its record on the queues and posts an event to the window, one per engine round
// with news. The window holds it; a test may hold it longer. Nothing here waits for a probe: Stop
// cancels the checks under way, and after Detach nothing reaches the window any more.
class TCheckJobs
{
public:
    // Joins the shared probe engine: throws like TProbeEngine::Shared() when this process may
    // send no echo request.
    TCheckJobs();
    // Stops; the records still queued are freed with the queues.
    ~TCheckJobs();
    TCheckJobs(const TCheckJobs &) = delete;
    TCheckJobs &operator=(const TCheckJobs &) = delete;

    // GUI thread. Records pushed onto Results post resultEvent to receiver, records pushed onto
    // Alerts alertEvent; each event may stand for several records. After Detach returns
    // nothing is posted any more.
    void Attach(QObject *receiver, QEvent::Type resultEvent, QEvent::Type alertEvent);
    void Detach();

    // Checks record's server: up to RetryTimes probes (at least one), each waiting up to
    // AttemptTimeoutMs, until one is answered. The record then goes to Results with its status,
    // and a copy to Alerts when no probe was answered. After Stop the record is dropped unprobed.
    void Start(std::unique_ptr<TPingRecord> record);

    // Cancels the checks under way (no further probe, no record) and every later one.
    void Stop();
    bool Stopped() const;

    int RetryTimes = kDefaultRetryTimes;
    TProbeMethod Method = TProbeMethod::Icmp; // how each record's server is asked (its Port for a connect)
    int AttemptTimeoutMs;

    // Results (every record once checked) and alerts (copies of the records of servers that
    // answered no probe), popped by the window on the GUI thread.
    TBaseQueue &Results();
    TBaseQueue &Alerts();
    const TBaseQueue &Results() const;
    const TBaseQueue &Alerts() const;

    // Checks started whose record has not been handed to the window yet.
    int Running() const;

private:
    std::shared_ptr<TProbeEngine> FEngine;
    // Shared with the engine, which may still hold it for a moment after the window has gone.
    std::shared_ptr<TCheckSink> FSink;
};
