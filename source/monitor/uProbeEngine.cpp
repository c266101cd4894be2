#include "uProbeEngine.h"

#include "uConnectSockets.h"
#include "uEchoSocket.h"
#include "uHostAddress.h"
#include "uHostResolver.h"
#include "uTimerWheel.h"
#include "uWakeableWait.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = 10ms;
constexpr std::size_t kWheelSlots = 512;     // 5.12 s: a watch's pause or time-out lies within one turn
constexpr std::size_t kSendBurst = 64;       // requests between two reads of the replies
constexpr std::size_t kSendsPerRound = 4096; // then the other work of the round gets its turn
constexpr std::size_t kReceiveBatch = 256;

// An exception whose text is message (with %1 for the system's reason, from errno) in UTF-8.
std::runtime_error SystemError(const char *message)
{
    const QString reason = QString::fromStdString(std::generic_category().message(errno));
    return std::runtime_error(QCoreApplication::translate("TProbeEngine", message).arg(reason).toStdString());
}

quint32 IndexOf(TProbeEngine::TargetId aId) { return static_cast<quint32>(aId); }
quint32 GenerationOf(TProbeEngine::TargetId aId) { return static_cast<quint32>(aId >> 32); }
TProbeEngine::TargetId IdOf(quint32 aIndex, quint32 aGeneration)
{
    return static_cast<TProbeEngine::TargetId>(aGeneration) << 32 | aIndex;
}

enum class TPhase {
    Free,      // no target
    Idle,      // waiting for Start
    Reading,   // its sink was asked for the text
    Resolving, // a name is being looked up
    Sending,   // waiting for its turn on the socket or for a place for its connect
    InFlight,  // request sent or connect begun, waiting for the answer or the time-out
    Pausing,   // between two cycles
};

struct TTarget
{
    quint32 Generation = 0;
    TPhase Phase = TPhase::Free;
    std::shared_ptr<TProbeSink> Sink;
    quint32 Address = 0;
    quint16 Sequence = 0;
    quint16 Port = 0;
    TProbeMethod Method = TProbeMethod::Icmp;
    // What of the probe waits for its turn, and what is out.
    bool EchoWanted = false;
    bool ConnectWanted = false;
    bool EchoOut = false;
    bool ConnectOut = false;
    Clock::time_point SentAt;
    Clock::time_point ConnectAt;
    int TimeoutMs = TProbeEngine::TimeoutMs;
    // A check: the attempts it may still make, and the text each attempt resolves anew.
    bool IsCheck = false;
    int AttemptsLeft = 0;
    QByteArray Host;
};

bool UsesEcho(TProbeMethod aMethod) { return aMethod != TProbeMethod::RdpPort; }
bool UsesConnect(TProbeMethod aMethod) { return aMethod != TProbeMethod::Icmp; }

struct TCommand
{
    enum class TKind { Add, Start, Probe, Check, Remove, Resolved } Kind;
    TProbeEngine::TargetId Id = 0;
    std::shared_ptr<TProbeSink> Sink;
    TProbeTarget Server;
    std::optional<quint32> Address;
    int TimeoutMs = 0;
    int Attempts = 0;
};

} // namespace

struct TProbeEngine::TState
{
    TState(IcmpSocket::TKind aKind, std::unique_ptr<IcmpSocket::TEchoSocket> aSocket,
           std::unique_ptr<TcpProbe::TConnectSockets> aConnects)
        : Kind(aKind)
        , Socket(std::move(aSocket))
        , Connects(std::move(aConnects))
        , Wheel(Clock::now(), kTick, kWheelSlots)
        , SequenceOwner(65536, 0)
        , NextSequence(static_cast<quint16>(std::random_device()()))
        , Resolver([this](TargetId aId, std::optional<quint32> aAddress) {
            Post({TCommand::TKind::Resolved, aId, nullptr, {}, aAddress});
        })
    {}

    void Post(TCommand aCommand)
    {
        {
            const std::lock_guard lock(Lock);
            Inbox.push_back(std::move(aCommand));
        }
        Waiter.Wake();
    }

    void Run();
    void Apply(TCommand &aCommand);
    TTarget *Live(TargetId aId);
    void Begin(quint32 aIndex);
    void Finish(quint32 aIndex, const TProbeReply &aReply);
    void Discard(quint32 aIndex);
    void Free(quint32 aIndex);
    void BeginProbe(quint32 aIndex, const QByteArray &aHost);
    void GoneOut(quint32 aIndex, Clock::time_point aNow);
    void Settle(quint32 aIndex);
    void StartConnects();
    void ReadConnects();
    void Resolved(quint32 aIndex, std::optional<quint32> aAddress);
    void SendWaiting();
    void ReadReplies();
    void FlushSinks();
    void Touched(const std::shared_ptr<TProbeSink> &aSink);
    std::optional<quint16> AllocateSequence(quint32 aIndex);
    void ReleaseSequence(const TTarget &aTarget);
    int WaitMs() const;

    const IcmpSocket::TKind Kind;
    const std::unique_ptr<IcmpSocket::TEchoSocket> Socket;
    const std::unique_ptr<TcpProbe::TConnectSockets> Connects; // also wakes for the ICMP socket
    TWakeableWait Waiter;

    // Any thread, under Lock.
    std::mutex Lock;
    std::vector<TCommand> Inbox;
    std::vector<quint32> FreeIndices;
    std::vector<quint32> Generations; // the latest generation handed out per index
    bool Stop = false;

    // The engine's thread only.
    std::vector<TTarget> Targets;
    TTimerWheel Wheel;
    std::vector<quint32> SequenceOwner; // index + 1 of the target a sequence number is out for
    quint16 NextSequence;
    std::deque<quint32> SendQueue;
    std::deque<quint32> ConnectQueue;
    std::vector<TcpProbe::TConnectDone> ConnectsDone;
    std::vector<std::shared_ptr<TProbeSink>> Unflushed;
    std::vector<IcmpSocket::TEchoAnswer> Answers;

    THostResolver Resolver; // last: its answers go to the members above
    std::thread Thread;
};

const QByteArray &TProbeEngine::RequestData()
{
    static const QByteArray data = QByteArrayLiteral("Vorla status probe:") + QByteArray(37, '.');
    return data;
}

std::shared_ptr<TProbeEngine> TProbeEngine::Shared()
{
    static std::mutex lock;
    static std::weak_ptr<TProbeEngine> current;
    const std::lock_guard guard(lock);
    if (std::shared_ptr<TProbeEngine> engine = current.lock())
        return engine;
    const std::optional<IcmpSocket::TKind> kind = IcmpSocket::AvailableKind();
    if (!kind)
        throw std::runtime_error(IcmpSocket::NoIcmpSocketText().toStdString());
    std::unique_ptr<IcmpSocket::TEchoSocket> socket = IcmpSocket::TEchoSocket::Open(*kind, RequestTtl);
    if (!socket)
        throw SystemError("无法打开 ICMP 套接字：%1");
    std::unique_ptr<TcpProbe::TConnectSockets> connects =
        TcpProbe::TConnectSockets::Open(TcpProbe::ConnectLimitNow(), socket->Descriptor());
    if (!connects)
        throw SystemError("无法为 ICMP 套接字建立等待：%1");
    std::shared_ptr<TProbeEngine> engine(new TProbeEngine);
    engine->FState = std::make_unique<TState>(*kind, std::move(socket), std::move(connects));
    if (!engine->FState->Waiter.IsValid())
        throw SystemError("无法为 ICMP 套接字建立等待：%1");
    TState *state = engine->FState.get();
    state->Thread = std::thread([state] { state->Run(); });
    current = engine;
    return engine;
}

TProbeEngine::TProbeEngine() = default;

TProbeEngine::~TProbeEngine()
{
    if (!FState || !FState->Thread.joinable())
        return;
    {
        const std::lock_guard lock(FState->Lock);
        FState->Stop = true;
    }
    FState->Waiter.Wake();
    FState->Thread.join();
}

TProbeEngine::TargetId TProbeEngine::Add(std::shared_ptr<TProbeSink> aSink)
{
    TState &state = *FState;
    TargetId id = 0;
    {
        const std::lock_guard lock(state.Lock);
        quint32 index = 0;
        if (state.FreeIndices.empty()) {
            index = static_cast<quint32>(state.Generations.size());
            state.Generations.push_back(0);
        } else {
            index = state.FreeIndices.back();
            state.FreeIndices.pop_back();
        }
        id = IdOf(index, ++state.Generations[index]);
        state.Inbox.push_back({TCommand::TKind::Add, id, std::move(aSink), {}, std::nullopt});
    }
    // No wake: the engine has nothing to do for an idle target until its Start.
    return id;
}

void TProbeEngine::Start(TargetId aId) { FState->Post({TCommand::TKind::Start, aId, nullptr, {}, std::nullopt}); }

void TProbeEngine::Remove(TargetId aId) { FState->Post({TCommand::TKind::Remove, aId, nullptr, {}, std::nullopt}); }

void TProbeEngine::Check(TargetId aId, TProbeTarget aServer, int aTimeoutMs, int aAttempts)
{
    TCommand command{TCommand::TKind::Check, aId, nullptr, std::move(aServer), std::nullopt};
    command.TimeoutMs = aTimeoutMs > 0 ? aTimeoutMs : TimeoutMs;
    command.Attempts = std::max(aAttempts, 1);
    FState->Post(std::move(command));
}

IcmpSocket::TKind TProbeEngine::SocketKind() const { return FState->Kind; }

std::size_t TProbeEngine::ConnectLimit() const { return FState->Connects->Limit(); }

void TProbeEngine::Probe(std::vector<std::pair<TargetId, TProbeTarget>> aServers)
{
    if (aServers.empty())
        return;
    {
        const std::lock_guard lock(FState->Lock);
        for (auto &[id, server] : aServers)
            FState->Inbox.push_back({TCommand::TKind::Probe, id, nullptr, std::move(server), std::nullopt});
    }
    FState->Waiter.Wake();
}

// ---------------------------------------------------------------- the engine's thread

int TProbeEngine::TState::WaitMs() const
{
    if (!SendQueue.empty() || !Unflushed.empty() || (!ConnectQueue.empty() && Connects->InFlight() < Connects->Limit()))
        return int(kTick.count());
    const std::optional<Clock::time_point> next = Wheel.NextTick();
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return int(std::max<qint64>(left.count(), 0));
}

void TProbeEngine::TState::Run()
{
    std::vector<TCommand> commands;
    for (;;) {
        Waiter.Wait(Connects->Descriptor(), WaitMs());
        {
            const std::lock_guard lock(Lock);
            if (Stop)
                return;
            commands.swap(Inbox);
        }
        for (TCommand &command : commands)
            Apply(command);
        commands.clear();
        ReadReplies();
        ReadConnects();
        Wheel.Advance(Clock::now(), [this](quint32 aIndex) {
            TTarget &target = Targets[aIndex];
            if (target.Phase == TPhase::InFlight)
                Finish(aIndex, {TProbeResult::NoAnswer, target.Address, 0, target.Method});
            else if (target.Phase == TPhase::Pausing)
                Begin(aIndex);
        });
        SendWaiting();
        StartConnects();
        FlushSinks();
    }
}

TTarget *TProbeEngine::TState::Live(TargetId aId)
{
    const quint32 index = IndexOf(aId);
    if (index >= Targets.size())
        return nullptr;
    TTarget &target = Targets[index];
    return target.Phase != TPhase::Free && target.Generation == GenerationOf(aId) ? &target : nullptr;
}

void TProbeEngine::TState::Apply(TCommand &aCommand)
{
    const quint32 index = IndexOf(aCommand.Id);
    switch (aCommand.Kind) {
    case TCommand::TKind::Add:
        if (index >= Targets.size())
            Targets.resize(index + 1);
        Targets[index] = TTarget{};
        Targets[index].Generation = GenerationOf(aCommand.Id);
        Targets[index].Phase = TPhase::Idle;
        Targets[index].Sink = std::move(aCommand.Sink);
        break;
    case TCommand::TKind::Start:
        if (Live(aCommand.Id)) {
            Discard(index);
            Begin(index);
        }
        break;
    case TCommand::TKind::Probe:
        if (TTarget *target = Live(aCommand.Id); target && target->Phase == TPhase::Reading) {
            target->Method = aCommand.Server.Method;
            target->Port = aCommand.Server.Port;
            BeginProbe(index, aCommand.Server.Server.toUtf8());
        }
        break;
    case TCommand::TKind::Check:
        if (TTarget *target = Live(aCommand.Id); target && target->Phase == TPhase::Idle) {
            target->IsCheck = true;
            target->TimeoutMs = aCommand.TimeoutMs;
            target->AttemptsLeft = aCommand.Attempts;
            target->Host = aCommand.Server.Server.toUtf8();
            target->Method = aCommand.Server.Method;
            target->Port = aCommand.Server.Port;
            BeginProbe(index, target->Host);
        }
        break;
    case TCommand::TKind::Resolved:
        if (TTarget *target = Live(aCommand.Id); target && target->Phase == TPhase::Resolving)
            Resolved(index, aCommand.Address);
        break;
    case TCommand::TKind::Remove:
        if (Live(aCommand.Id))
            Free(index);
        break;
    }
}

// Forgets what the target was doing: its request in flight, its place in the wheel.
void TProbeEngine::TState::Discard(quint32 aIndex)
{
    TTarget &target = Targets[aIndex];
    if (target.EchoOut)
        ReleaseSequence(target);
    if (target.ConnectOut)
        Connects->Cancel(aIndex);
    target.EchoWanted = target.ConnectWanted = target.EchoOut = target.ConnectOut = false;
    Wheel.Cancel(aIndex);
    target.Phase = TPhase::Idle; // a place in a queue or an answer of the resolver is then ignored
}

void TProbeEngine::TState::Free(quint32 aIndex)
{
    Discard(aIndex);
    Targets[aIndex] = TTarget{};
    const std::lock_guard lock(Lock);
    FreeIndices.push_back(aIndex);
}

void TProbeEngine::TState::Begin(quint32 aIndex)
{
    TTarget &target = Targets[aIndex];
    target.Phase = TPhase::Reading;
    target.Sink->ReadWanted(IdOf(aIndex, target.Generation));
    Touched(target.Sink);
}

void TProbeEngine::TState::Finish(quint32 aIndex, const TProbeReply &aReply)
{
    Discard(aIndex);
    TTarget &target = Targets[aIndex];
    if (!target.IsCheck) {
        target.Phase = TPhase::Pausing;
        Wheel.Schedule(aIndex, Clock::now() + std::chrono::milliseconds(PauseMs));
        target.Sink->ResultReady(IdOf(aIndex, target.Generation), aReply);
        Touched(target.Sink);
        return;
    }
    if (aReply.Result != TProbeResult::Answered && --target.AttemptsLeft > 0) {
        BeginProbe(aIndex, target.Host); // the next attempt, without a pause
        return;
    }
    const std::shared_ptr<TProbeSink> sink = target.Sink;
    sink->ResultReady(IdOf(aIndex, target.Generation), aReply);
    Touched(sink);
    Free(aIndex);
}

void TProbeEngine::TState::BeginProbe(quint32 aIndex, const QByteArray &aHost)
{
    TTarget &target = Targets[aIndex];
    if (aHost.isEmpty() || IcmpSocket::IsNumericIPv4(aHost)) {
        const std::optional<quint32> address = IcmpSocket::ResolveIPv4(aHost); // no lookup for these
        if (!address)
            target.AttemptsLeft = 1; // every further attempt would come to the same
        Resolved(aIndex, address);
        return;
    }
    target.Phase = TPhase::Resolving;
    Resolver.Resolve(IdOf(aIndex, target.Generation), aHost);
}

void TProbeEngine::TState::Resolved(quint32 aIndex, std::optional<quint32> aAddress)
{
    TTarget &target = Targets[aIndex];
    if (!aAddress) {
        Finish(aIndex, {TProbeResult::NotFound, 0, 0, target.Method});
        return;
    }
    target.Address = *aAddress;
    target.Phase = TPhase::Sending;
    if (UsesEcho(target.Method)) {
        target.EchoWanted = true;
        SendQueue.push_back(aIndex);
    }
    if (UsesConnect(target.Method)) {
        target.ConnectWanted = true;
        ConnectQueue.push_back(aIndex);
    }
}

// The first part of the probe went out: its time-out runs from now.
void TProbeEngine::TState::GoneOut(quint32 aIndex, Clock::time_point aNow)
{
    TTarget &target = Targets[aIndex];
    if (target.Phase != TPhase::Sending)
        return;
    target.Phase = TPhase::InFlight;
    Wheel.Schedule(aIndex, aNow + std::chrono::milliseconds(target.TimeoutMs));
}

// A part of the probe came to nothing: without another part still to come, no answer.
void TProbeEngine::TState::Settle(quint32 aIndex)
{
    const TTarget &target = Targets[aIndex];
    if (!target.EchoWanted && !target.EchoOut && !target.ConnectWanted && !target.ConnectOut)
        Finish(aIndex, {TProbeResult::NoAnswer, target.Address, 0, target.Method});
}

void TProbeEngine::TState::StartConnects()
{
    std::size_t started = 0;
    while (!ConnectQueue.empty() && started < kSendsPerRound) {
        // A near server's handshake is done by the time its connect returns: take the answers
        // between bursts, so each probe's cycle goes on at once instead of after the whole queue.
        if (++started % kSendBurst == 0)
            ReadConnects();
        const quint32 index = ConnectQueue.front();
        TTarget &target = Targets[index];
        if (!target.ConnectWanted) {
            ConnectQueue.pop_front();
            continue;
        }
        const Clock::time_point now = Clock::now();
        const TcpProbe::TConnectSockets::TStart start = Connects->Start(index, target.Address, target.Port);
        if (start == TcpProbe::TConnectSockets::TStart::NoRoom)
            return; // a finished connect makes room; the queue keeps its order
        ConnectQueue.pop_front();
        target.ConnectWanted = false;
        switch (start) {
        case TcpProbe::TConnectSockets::TStart::Pending:
            target.ConnectOut = true;
            target.ConnectAt = now;
            GoneOut(index, now);
            break;
        case TcpProbe::TConnectSockets::TStart::Connected:
            Finish(index, {TProbeResult::Answered, target.Address, 0, TProbeMethod::RdpPort});
            break;
        default:
            Settle(index);
            break;
        }
    }
}

void TProbeEngine::TState::ReadConnects()
{
    ConnectsDone.clear();
    Connects->Collect(ConnectsDone);
    const Clock::time_point now = Clock::now();
    for (const TcpProbe::TConnectDone &done : ConnectsDone) {
        TTarget &target = Targets[done.Key];
        if (!target.ConnectOut)
            continue;
        target.ConnectOut = false;
        if (done.Connected) {
            const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(now - target.ConnectAt);
            Finish(done.Key, {TProbeResult::Answered, target.Address, int(roundTrip.count()), TProbeMethod::RdpPort});
        } else {
            Settle(done.Key);
        }
    }
}

std::optional<quint16> TProbeEngine::TState::AllocateSequence(quint32 aIndex)
{
    // Numbers go round, so one comes back only after 65,536 others: a late reply to an earlier
    // request meets no other target.
    for (int tried = 0; tried < 65536; ++tried) {
        const quint16 sequence = NextSequence++;
        if (SequenceOwner[sequence] == 0) {
            SequenceOwner[sequence] = aIndex + 1;
            return sequence;
        }
    }
    return std::nullopt;
}

void TProbeEngine::TState::ReleaseSequence(const TTarget &aTarget) { SequenceOwner[aTarget.Sequence] = 0; }

void TProbeEngine::TState::SendWaiting()
{
    std::size_t sent = 0;
    std::vector<quint32> burst;
    std::vector<IcmpSocket::TEchoAnswer> requests;
    while (!SendQueue.empty() && sent < kSendsPerRound) {
        burst.clear();
        requests.clear();
        while (!SendQueue.empty() && burst.size() < kSendBurst) {
            const quint32 index = SendQueue.front();
            TTarget &target = Targets[index];
            if (!target.EchoWanted) {
                SendQueue.pop_front();
                continue;
            }
            const std::optional<quint16> sequence = AllocateSequence(index);
            if (!sequence)
                break;
            SendQueue.pop_front();
            target.Sequence = *sequence;
            burst.push_back(index);
            requests.push_back({target.Address, *sequence});
        }
        if (burst.empty())
            return;
        std::size_t went = 0;
        const IcmpSocket::TEchoSocket::TSend outcome = Socket->SendAll(requests, RequestData(), went);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < went; ++i) {
            TTarget &target = Targets[burst[i]];
            target.EchoWanted = false;
            target.EchoOut = true;
            target.SentAt = now;
            GoneOut(burst[i], now);
        }
        sent += went;
        // Replies come as fast as requests go out on a near network: read them between bursts,
        // before they overflow the socket's buffer.
        ReadReplies();
        if (outcome == IcmpSocket::TEchoSocket::TSend::Sent)
            continue;
        std::size_t next = went;
        if (outcome == IcmpSocket::TEchoSocket::TSend::Failed) {
            // This request cannot go at all (no route, say): the server does not answer.
            TTarget &target = Targets[burst[next]];
            SequenceOwner[target.Sequence] = 0;
            target.EchoWanted = false;
            Settle(burst[next]);
            ++next;
        }
        // The rest waits for its turn, in its order.
        for (std::size_t i = burst.size(); i-- > next;) {
            SequenceOwner[Targets[burst[i]].Sequence] = 0;
            SendQueue.push_front(burst[i]);
        }
        if (outcome == IcmpSocket::TEchoSocket::TSend::WouldBlock)
            return; // the next round tries again
    }
}

void TProbeEngine::TState::ReadReplies()
{
    for (;;) {
        Answers.clear();
        const std::size_t count = Socket->Receive(Answers, kReceiveBatch);
        const Clock::time_point now = Clock::now();
        for (const IcmpSocket::TEchoAnswer &answer : Answers) {
            const quint32 owner = SequenceOwner[answer.Sequence];
            if (owner == 0)
                continue;
            const TTarget &target = Targets[owner - 1];
            if (!target.EchoOut)
                continue;
            const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(now - target.SentAt);
            Finish(owner - 1, {TProbeResult::Answered, answer.Address, int(roundTrip.count()), TProbeMethod::Icmp});
        }
        if (count < kReceiveBatch)
            return;
    }
}

void TProbeEngine::TState::Touched(const std::shared_ptr<TProbeSink> &aSink)
{
    if (std::find(Unflushed.cbegin(), Unflushed.cend(), aSink) == Unflushed.cend())
        Unflushed.push_back(aSink);
}

void TProbeEngine::TState::FlushSinks()
{
    Unflushed.erase(std::remove_if(Unflushed.begin(), Unflushed.end(),
                                   [](const std::shared_ptr<TProbeSink> &aSink) { return aSink->Flush(); }),
                    Unflushed.end());
}
