/*
 * Starts, pauses and ends one probe thread per server item. Each thread is stored in its item's
 * PingThd and in a list of guarded pointers, so StopAll reaches only the threads still alive.
 * While starts are held, new threads are queued instead of resumed, and ReleaseStarts lets the
 * event loop resume them in batches. A thread's results go to the caller's callback first and then
 * out through resultApplied. The first construction failure is kept in FStartError, and after that
 * Watch does nothing.
 */
#include "uStatusMonitor.h"

#include "TJsonNode.h"

#include <QTimer>

namespace {
// At most this many held threads are resumed per turn; for example, 600 held threads start as 250,
// 250 and then 100, about 10 ms apart.
constexpr int kStartBatch = 250;
constexpr int kBatchGapMs = 10;
constexpr int kStopWaitMs = 5000;
} // namespace

TStatusMonitor::TStatusMonitor(QObject *parent)
    : QObject(parent)
{}

// Ending every thread here means no callback can still emit resultApplied from a monitor that is
// gone.
TStatusMonitor::~TStatusMonitor() { StopAll(); }

void TStatusMonitor::Watch(TJsonNode *serverItem, TPingThread::ReadServer readServer,
                           TPingThread::ApplyResult applyResult)
{
    if (!FStartError.isEmpty())
        return;
    TPingThread *thread = nullptr;
    try {
        thread = new TPingThread(
            this, std::move(readServer),
            [this, serverItem, apply = std::move(applyResult)](TProbeResult result) {
                apply(result);
                // The caller's apply runs first, so listeners of resultApplied see the item
                // already updated.
                Q_EMIT resultApplied(serverItem, result);
            },
            true);
    } catch (const std::exception &e) {
        // This is recorded before deciding whether to throw, so startError() reports it in both
        // cases.
        FStartError = tr("无法检测服务器是否在线：%1").arg(QString::fromUtf8(e.what()));
        // Outside a hold the failure reaches the caller; during a hold it is only recorded, so the
        // load goes on.
        if (!FHolding)
            throw;
        return;
    }
    serverItem->setPingThd(thread);
    FThreads.append(thread);
    if (FHolding)
        FHeld.append(thread);
    else
        thread->Resume();
}

void TStatusMonitor::Pause(TJsonNode *serverItem)
{
    if (auto *thread = qobject_cast<TPingThread *>(serverItem->PingThd()))
        thread->Suspend();
}

void TStatusMonitor::Resume(TJsonNode *serverItem)
{
    if (auto *thread = qobject_cast<TPingThread *>(serverItem->PingThd()))
        thread->Resume();
}

void TStatusMonitor::Stop(TJsonNode *serverItem)
{
    if (auto *thread = qobject_cast<TPingThread *>(serverItem->PingThd())) {
        thread->Suspend();
        thread->Terminate();
    }
    // This is cleared even when PingThd held no TPingThread, so the item never keeps a stale
    // pointer.
    serverItem->setPingThd(nullptr);
}

void TStatusMonitor::StopAll()
{
    QList<TPingThread *> live;
    // A QPointer turns null when its thread object is deleted, so only live objects are passed on.
    for (const QPointer<TPingThread> &thread : std::as_const(FThreads)) {
        if (thread)
            live.append(thread.data());
    }
    FThreads.clear();
    // Clearing FHeld as well keeps a pending startNextBatch from resuming a thread that is being
    // terminated.
    FHeld.clear();
    TPingThread::TerminateAndWait(live, kStopWaitMs);
}

void TStatusMonitor::HoldStarts() { FHolding = true; }

void TStatusMonitor::ReleaseStarts()
{
    FHolding = false;
    if (!FHeld.isEmpty())
        QTimer::singleShot(0, this, &TStatusMonitor::startNextBatch);
}

void TStatusMonitor::startNextBatch()
{
    for (int started = 0; started < kStartBatch && !FHeld.isEmpty(); ++started) {
        // A thread already deleted gives a null pointer here. It is skipped, but it still counts
        // toward the batch.
        if (TPingThread *thread = FHeld.takeFirst())
            thread->Resume();
    }
    if (!FHeld.isEmpty())
        QTimer::singleShot(kBatchGapMs, this, &TStatusMonitor::startNextBatch);
}
