#include "uIcmpPing.h"

#include <QDeadlineTimer>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int DefaultTimeoutMs = 3000;
constexpr int RequestTtl = 128;
constexpr auto CyclePause = 1000ms;

// 56 bytes: a 19-character phrase and 37 full stops.
const QByteArray &RequestData()
{
    static const QByteArray data = QByteArrayLiteral("Vorla status probe:") + QByteArray(37, '.');
    return data;
}

} // namespace

TPing::TPing()
{
    const std::optional<IcmpSocket::TKind> kind = IcmpSocket::AvailableKind();
    if (!kind)
        throw std::runtime_error("Cannot load icmp.dll.");
    FKind = *kind;
}

int TPing::PingHost(const QString &aHostStr, QString &aRev, QString &aIP, int &aRetTime, int pvTimeOut) const
{
    Q_ASSERT(RequestData().size() == 56);
    const int timeout = pvTimeOut > 0 ? pvTimeOut : DefaultTimeoutMs;

    const std::optional<quint32> address = IcmpSocket::ResolveIPv4(aHostStr.toUtf8());
    if (!address) {
        aRev = QStringLiteral("Cannot find host");
        return -1;
    }

    const std::optional<IcmpSocket::TEchoReply> reply =
        IcmpSocket::Echo(FKind, *address, RequestData(), RequestTtl, std::chrono::milliseconds(timeout));
    if (!reply) {
        aRev = QStringLiteral("Server is offline");
        aIP = aHostStr;
        aRetTime = 0;
        return 0;
    }
    aRev = QStringLiteral("Reply from server");
    aIP = IcmpSocket::AddressText(reply->Address);
    aRetTime = reply->RoundTripMs;
    return 1;
}

int NextStatusImage(int currentImage, int iRet)
{
    constexpr int NotAnswering = 21;
    constexpr int OpenSession = 22;
    constexpr int Answering = 36;
    if (iRet <= 0)
        return NotAnswering;
    return currentImage == OpenSession ? OpenSession : Answering;
}

// State shared between the status thread and the context's thread. The connection that runs
// hand-offs on the context's thread holds its own reference, so a hand-off delivered after the
// thread object is gone stays harmless.
struct TPingThread::TShared
{
    TShared(ReadServer aReadServer, ApplyResult aApplyResult)
        : FReadServer(std::move(aReadServer))
        , FApplyResult(std::move(aApplyResult))
    {}

    const ReadServer FReadServer;   // called on the context's thread only
    const ApplyResult FApplyResult; // called on the context's thread only

    std::mutex Lock;
    std::condition_variable Wake;
    // Written on the context's thread only, except Stopped once more when the thread ends.
    bool Paused = false;
    bool Stopped = false;
    // The hand-off the status thread waits for and its outcome. The job crosses here, under the
    // lock, rather than inside a queued call: Qt orders its event queue with locks that
    // ThreadSanitizer cannot see, so a job carried by the queue would show as a race.
    std::function<void(TShared &)> Job;
    bool Done = false;
    TRead ReadOutcome = TRead::Stopped;
    QString Server;
};

TPingThread::TPingThread(QObject *context, ReadServer readServer, ApplyResult applyResult, bool CreateSuspended)
    : FShared(std::make_shared<TShared>(std::move(readServer), std::move(applyResult)))
    , pi(std::make_unique<TPing>())
{
    Q_ASSERT(context);
    Q_ASSERT(context->thread() == QThread::currentThread());
    setStackSize(StackSize);
    // Emitted by the status thread under the lock, which the destructor takes after wait(); unlike
    // QThread::finished, after which the thread still reads this object.
    connect(
        this, &TPingThread::handOffPosted, context, [state = FShared] { RunHandOff(*state); }, Qt::QueuedConnection);
    connect(this, &TPingThread::runEnded, this, &QObject::deleteLater, Qt::QueuedConnection);
    connect(
        context, &QObject::destroyed, this, [this] { Terminate(); }, Qt::DirectConnection);
    if (!CreateSuspended)
        Resume();
}

TPingThread::~TPingThread()
{
    {
        const std::lock_guard lock(FShared->Lock);
        FShared->Stopped = true;
    }
    FShared->Wake.notify_all();
    wait();
    // The thread's last steps ran under the lock: taking it orders them before the members go
    // also for ThreadSanitizer, which does not see the synchronisation inside QThread::wait.
    const std::lock_guard lock(FShared->Lock);
}

void TPingThread::Resume()
{
    {
        const std::lock_guard lock(FShared->Lock);
        if (FShared->Stopped)
            return;
        FShared->Paused = false;
    }
    FShared->Wake.notify_all();
    if (!FStarted) {
        FStarted = true;
        start();
    }
}

void TPingThread::Suspend()
{
    const std::lock_guard lock(FShared->Lock);
    FShared->Paused = true;
}

void TPingThread::Terminate()
{
    {
        const std::lock_guard lock(FShared->Lock);
        FShared->Stopped = true;
    }
    FShared->Wake.notify_all();
    if (!FStarted) {
        // Never ran, so no finished() will come: free it the same way a thread that ended is freed.
        FStarted = true;
        deleteLater();
    }
}

bool TPingThread::TerminateAndWait(const QList<TPingThread *> &aThreads, int aTimeoutMs)
{
    const QSet<TPingThread *> threads(aThreads.cbegin(), aThreads.cend());
    for (TPingThread *thread : threads)
        thread->Terminate();

    const QDeadlineTimer deadline(aTimeoutMs);
    bool allEnded = true;
    for (TPingThread *thread : threads) {
        if (thread->wait(deadline))
            delete thread; // self-owned; deleting drops its pending deleteLater
        else
            allEnded = false;
    }
    return allEnded;
}

// Hands aJob to the context's thread and waits until it has run or a stop releases us. The job
// runs only while no stop was requested; it calls the callbacks outside the lock.
template<typename Job>
bool TPingThread::HandOff(Job aJob)
{
    TShared &shared = *FShared;
    std::unique_lock lock(shared.Lock);
    if (shared.Stopped)
        return false;
    shared.Job = std::move(aJob);
    shared.Done = false;
    // Emitted under the lock: a context being destroyed stops us under the same lock first.
    Q_EMIT handOffPosted(QPrivateSignal());
    shared.Wake.wait(lock, [&shared] { return shared.Stopped || shared.Done; });
    return !shared.Stopped;
}

// Context's thread: runs the waiting job, if any is still wanted.
void TPingThread::RunHandOff(TShared &aState)
{
    std::function<void(TShared &)> job;
    {
        const std::lock_guard guard(aState.Lock);
        if (aState.Stopped || !aState.Job)
            return;
        job = std::exchange(aState.Job, nullptr);
    }
    job(aState);
    {
        const std::lock_guard guard(aState.Lock);
        aState.Done = true;
    }
    aState.Wake.notify_all();
}

TPingThread::TRead TPingThread::ReadServerOnGui(QString &aServer)
{
    const bool ran = HandOff([](TShared &state) {
        {
            // A pause requested before this call came through means: do not read.
            const std::lock_guard guard(state.Lock);
            if (state.Paused) {
                state.ReadOutcome = TRead::Paused;
                return;
            }
        }
        const std::optional<QString> server = state.FReadServer ? state.FReadServer() : std::optional<QString>();
        const std::lock_guard guard(state.Lock);
        state.ReadOutcome = server ? TRead::Server : TRead::Gone;
        state.Server = server.value_or(QString());
    });
    if (!ran)
        return TRead::Stopped;
    const std::lock_guard lock(FShared->Lock);
    aServer = FShared->Server;
    return FShared->ReadOutcome;
}

bool TPingThread::ApplyResultOnGui(int aRet)
{
    return HandOff([aRet](TShared &state) {
        if (state.FApplyResult)
            state.FApplyResult(aRet);
    });
}

void TPingThread::run()
{
    TShared &shared = *FShared;
    for (;;) {
        {
            std::unique_lock lock(shared.Lock);
            shared.Wake.wait(lock, [&shared] { return shared.Stopped || !shared.Paused; });
            if (shared.Stopped)
                break;
        }

        QString server;
        const TRead read = ReadServerOnGui(server);
        if (read == TRead::Paused)
            continue;
        if (read != TRead::Server)
            break;

        QString rev;
        QString ip;
        int roundTrip = 0;
        const int iRet = pi->PingHost(server, rev, ip, roundTrip, 0);
        if (!ApplyResultOnGui(iRet))
            break;

        std::unique_lock lock(shared.Lock);
        if (shared.Wake.wait_for(lock, CyclePause, [&shared] { return shared.Stopped; }))
            break;
    }
    const std::lock_guard lock(shared.Lock);
    shared.Stopped = true;
    shared.Job = nullptr;
    Q_EMIT runEnded(QPrivateSignal());
}
