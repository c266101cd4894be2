#pragma once

#include "uProbeResult.h"
#include "uStatusImage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The image a server node shows after a probe: ServerOnline answering, ServerOffline not
// answering (or not found); an answering server keeps SessionOpen (StatusImage).
int NextStatusImage(int currentImage, TProbeResult result);

class TProbeEngine;
class TStatusChannel;

// The status watch of one server node (the name is from the days when each had a thread). It
// never touches the document or the tree itself: each cycle it asks the context's thread for the
// server text, probes it (3000 ms timeout), hands the result to the context's thread, then
// pauses 1000 ms. All watches of the process share one probe engine (TProbeEngine), which runs
// their probes on a thread of its own; their requests and results reach a context's thread in
// batches, one queued call per batch.
//
// Callbacks run on the thread of `context` (the GUI thread), never on the engine's thread:
//   readServer  - returns the node's current server text with the method and port to probe it
//                 by (a text alone: ICMP), or nullopt when the node is gone (the watch then ends);
//   applyResult - receives the probe's result; the GUI side sets the node image,
//                 e.g. with NextStatusImage.
//
// Construct, Resume, Suspend, Terminate and TerminateAndWait on the context's thread only.
//
// Guarantees:
//   - after Suspend, readServer is not called until Resume, so nothing is probed; a result of a
//     probe already under way may still reach applyResult;
//   - after Terminate, neither callback is ever called again, also for a result already waiting
//     for the context's thread;
//   - when `context` is destroyed, the watch is terminated.
//
// Lifetime: the object frees itself (deleteLater) once the watch has ended, whether by Terminate
// or because readServer returned nullopt; one terminated before it was ever resumed is freed the
// same way. So hold it in a QPointer<TPingThread>. Deleting it directly is safe too.
class TPingThread final : public QObject
{
    Q_OBJECT

public:
    using ReadServer = std::function<std::optional<TProbeTarget>()>;
    using ApplyResult = std::function<void(TProbeResult result)>;

    // Joins the shared probe engine, so it throws like TProbeEngine::Shared() and then no watch
    // exists. With CreateSuspended the watch waits for Resume before its first cycle.
    TPingThread(QObject *context, ReadServer readServer, ApplyResult applyResult, bool CreateSuspended = true);
    ~TPingThread() override;

    // Starts a watch created suspended, or lets a paused one go on. No effect after Terminate.
    void Resume();
    // Pauses the watch; see the guarantees above.
    void Suspend();
    // Ends the watch for good; see the guarantees above.
    void Terminate();

    // The last probe's reply that reached applyResult (the method that answered, the round
    // trip), if any.
    const std::optional<TProbeReply> &LastReply() const { return FLastReply; }

    // Exit path: terminates every watch in aThreads and deletes them (one whose callback is
    // running frees itself once that returns). Nothing waits for the engine: what it still has
    // for them is dropped. Returns true. The pointers must be live (take them from QPointers just
    // before the call) and are invalid afterwards.
    static bool TerminateAndWait(const QList<TPingThread *> &aThreads, int aTimeoutMs);

private:
    friend class TStatusChannel;

    // Context's thread: what the engine handed over for this watch.
    void ReadWanted(std::vector<std::pair<quint64, TProbeTarget>> &aServers);
    void ResultReady(const TProbeReply &aReply);

    std::shared_ptr<TProbeEngine> FEngine;
    std::shared_ptr<TStatusChannel> FChannel;
    quint64 FId = 0;
    ReadServer FReadServer;
    ApplyResult FApplyResult;
    std::optional<TProbeReply> FLastReply;
    bool FStarted = false;
    bool FPaused = false;
    bool FParked = false; // a read came while paused: Resume starts a new cycle
    bool FStopped = false;
    // While a callback runs: the object must outlive it, so TerminateAndWait lets it go later.
    bool FInCallback = false;

    struct TInCallback
    {
        explicit TInCallback(bool &aFlag)
            : FFlag(aFlag)
        {
            FFlag = true;
        }
        ~TInCallback() { FFlag = false; }
        bool &FFlag;
    };
};
