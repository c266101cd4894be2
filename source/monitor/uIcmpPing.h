#pragma once

#include "uIcmpSocket.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// The ICMP probe. PingHost keeps no state between calls (each call uses a socket of its own),
// so one TPing may serve any number of threads at once.
class TPing
{
public:
    // Throws std::runtime_error("Cannot load icmp.dll.") when this process may open no ICMP
    // socket at all (neither admitted by net.ipv4.ping_group_range nor holding CAP_NET_RAW).
    TPing();

    // One echo exchange with aHostStr, a dotted IPv4 address or a host name. pvTimeOut is in
    // milliseconds; 0 (or less) means 3000.
    //  -1  the host cannot be resolved (255.255.255.255 counts as such): aRev "Cannot find host";
    //      aIP and aRetTime are left alone.
    //   0  no reply in time: aRev "Server is offline", aIP = aHostStr, aRetTime = 0.
    //   1  the reply came: aRev "Reply from server", aIP = the replying address in dotted form,
    //      aRetTime = the round trip in milliseconds.
    int PingHost(const QString &aHostStr, QString &aRev, QString &aIP, int &aRetTime, int pvTimeOut) const;

    IcmpSocket::TKind SocketKind() const { return FKind; }

private:
    IcmpSocket::TKind FKind;
};

// The image a server node shows after a probe: 36 answering, 21 not answering (or not found);
// an answering server keeps 22, the open-session image.
int NextStatusImage(int currentImage, int iRet);

// The status thread of one server node. It never touches the document or the tree itself: each
// cycle it asks the GUI thread for the server text, probes it (3000 ms timeout), hands the
// result to the GUI thread and waits until that has run, then sleeps 1000 ms.
//
// Callbacks run on the thread of `context` (the GUI thread), never on the status thread:
//   readServer  - returns the node's current server text, or nullopt when the node is gone
//                 (the thread then ends);
//   applyResult - receives the probe result (-1, 0 or 1); the GUI side sets the node image,
//                 e.g. with NextStatusImage.
//
// Construct, Resume, Suspend, Terminate and TerminateAndWait on the context's thread only.
//
// Guarantees:
//   - when Suspend returns, readServer is not running and will not run until Resume; a result
//     of a probe already under way may still reach applyResult;
//   - when Terminate returns, neither callback is ever called again, also for a result already
//     waiting for the GUI thread. A status thread waiting for the GUI thread is released at once,
//     so the GUI thread may Terminate threads and then wait for them without deadlock. A thread
//     in the middle of a probe ends when the probe does (at most the 3000 ms timeout, plus the
//     time the resolver takes for a host name).
//   - when `context` is destroyed, the thread is terminated.
//
// Lifetime: the object frees itself (deleteLater on the context's thread) once the thread has
// ended, whether by Terminate or because readServer returned nullopt; a thread terminated
// before it was ever resumed is freed the same way. So hold it in a QPointer<TPingThread> and
// never delete it while others may still hold it. Deleting it directly is still safe: the
// destructor terminates the thread and waits for it. At program exit call TerminateAndWait.
class TPingThread final : public QThread
{
    Q_OBJECT

public:
    using ReadServer = std::function<std::optional<QString>()>;
    using ApplyResult = std::function<void(int iRet)>;

    // Small stack: the thread only probes (getaddrinfo included).
    static constexpr uint StackSize = 256 * 1024;

    // Builds the probe, so it throws like TPing() and then no thread exists. With
    // CreateSuspended the thread waits for Resume before it starts.
    TPingThread(QObject *context, ReadServer readServer, ApplyResult applyResult, bool CreateSuspended = true);
    ~TPingThread() override;

    // Starts a thread created suspended, or lets a paused one go on. No effect after Terminate.
    void Resume();
    // Pauses the thread; see the guarantees above.
    void Suspend();
    // Ends the thread for good; see the guarantees above.
    void Terminate();

    // Exit path: terminates every thread in aThreads, waits up to aTimeoutMs in all for them to
    // end and deletes those that ended. Returns true when all ended. The pointers must be live
    // (take them from QPointers just before the call) and are invalid afterwards: a thread that
    // did not end in time is left running and frees itself later, as above.
    static bool TerminateAndWait(const QList<TPingThread *> &aThreads, int aTimeoutMs);

Q_SIGNALS:
    // Status thread, under the shared lock: a job waits for the context's thread.
    void handOffPosted(QPrivateSignal);
    // Status thread, under the shared lock: run() is over; the object frees itself.
    void runEnded(QPrivateSignal);

protected:
    void run() override;

private:
    struct TShared;
    enum class TRead { Server, Paused, Gone, Stopped };

    TRead ReadServerOnGui(QString &aServer);
    bool ApplyResultOnGui(int aRet);
    template<typename Job>
    bool HandOff(Job aJob);
    static void RunHandOff(TShared &aState);

    std::shared_ptr<TShared> FShared;
    std::unique_ptr<TPing> pi;
    bool FStarted = false; // context thread only
};
