/*
 * Any thread posts commands into the state's Inbox under Lock and wakes the waiter. The engine's
 * thread takes the whole inbox each round, applies the commands, then reads replies and connects,
 * fires the timer wheel, sends, and flushes the sinks it touched. A target id packs an index and a
 * generation, so a command carrying a stale id after Remove or a finished check finds no live
 * target and is dropped. Shared keeps one engine alive only while someone holds it.
 */
#include "uProbeEngine.h"

#include "uProbeEngineState.h"

#include <QCoreApplication>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

// An exception whose text is message (with %1 for the system's reason, from errno) in UTF-8.
std::runtime_error SystemError(const char *message)
{
    // This reads errno at the time of the call, so it has to run straight after the failing call,
    // before anything else can change errno.
    const QString reason = QString::fromStdString(std::generic_category().message(errno));
    return std::runtime_error(QCoreApplication::translate("TProbeEngine", message).arg(reason).toStdString());
}

} // namespace

const QByteArray &TProbeEngine::RequestData()
{
    // Built once, on first use: 19 bytes of phrase plus 37 full stops make the 56 bytes.
    static const QByteArray data = QByteArrayLiteral("Vorla status probe:") + QByteArray(37, '.');
    return data;
}

std::shared_ptr<TProbeEngine> TProbeEngine::Shared()
{
    // The mutex keeps two first calls from opening two sockets. The weak_ptr does not keep the
    // engine alive by itself.
    static std::mutex lock;
    static std::weak_ptr<TProbeEngine> current;
    const std::lock_guard guard(lock);
    // While any holder keeps the engine, every call gets the same one. After the last holder lets
    // go, the next call builds a new engine.
    if (std::shared_ptr<TProbeEngine> engine = current.lock())
        return engine;
    const std::optional<IcmpSocket::TKind> kind = IcmpSocket::AvailableKind();
    if (!kind)
        throw std::runtime_error(IcmpSocket::NoIcmpSocketText().toStdString());
    std::unique_ptr<IcmpSocket::TEchoSocket> socket = IcmpSocket::TEchoSocket::Open(*kind, RequestTtl);
    if (!socket)
        throw SystemError(QT_TRANSLATE_NOOP("TProbeEngine", "无法打开 ICMP 套接字：%1"));
    std::unique_ptr<TcpProbe::TConnectSockets> connects =
        TcpProbe::TConnectSockets::Open(TcpProbe::ConnectLimitNow(), socket->Descriptor());
    if (!connects)
        throw SystemError(QT_TRANSLATE_NOOP("TProbeEngine", "无法为 ICMP 套接字建立等待：%1"));
    std::shared_ptr<TProbeEngine> engine(new TProbeEngine);
    engine->FState = std::make_unique<TState>(*kind, std::move(socket), std::move(connects));
    if (!engine->FState->Waiter.IsValid())
        throw SystemError(QT_TRANSLATE_NOOP("TProbeEngine", "无法为 ICMP 套接字建立等待：%1"));
    TState *state = engine->FState.get();
    // The thread gets the raw state pointer, not the shared engine, so the thread never keeps the
    // engine alive. The destructor joins the thread before FState is freed.
    state->Thread = std::thread([state] { state->Run(); });
    // current is set only after every step has succeeded. On a throw, current stays empty and the
    // half-built engine is destroyed without a thread to stop.
    current = engine;
    return engine;
}

TProbeEngine::TProbeEngine() = default;

TProbeEngine::~TProbeEngine()
{
    // An engine that threw before its thread began has nothing to stop.
    if (!FState || !FState->Thread.joinable())
        return;
    {
        const std::lock_guard lock(FState->Lock);
        FState->Stop = true;
    }
    // Stop is set under the lock before the wake, so Run sees it as soon as its wait returns.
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
        // The id is made here, on the caller's thread, so it can be returned at once. The Add
        // command reaches the inbox ahead of any later Start from the same caller.
        if (state.FreeIndices.empty()) {
            index = static_cast<quint32>(state.Generations.size());
            state.Generations.push_back(0);
        } else {
            index = state.FreeIndices.back();
            state.FreeIndices.pop_back();
        }
        // Each reuse of an index raises its generation. For example, index 3 on its second use
        // gives id (2 << 32) | 3, and ids still holding generation 1 no longer match in Live.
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
    // A time-out of 0 ms becomes 3000 ms, and 0 attempts becomes 1.
    command.TimeoutMs = aTimeoutMs > 0 ? aTimeoutMs : TimeoutMs;
    command.Attempts = std::max(aAttempts, 1);
    FState->Post(std::move(command));
}

IcmpSocket::TKind TProbeEngine::SocketKind() const { return FState->Kind; }

std::size_t TProbeEngine::ConnectLimit() const { return FState->Connects->Limit(); }

// All the texts go in under one lock and are followed by a single wake.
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
    // While sends, unflushed sinks, or connects that have a free place are waiting, the thread
    // comes back every 10 ms. Queued connects with no free place do not count.
    if (!SendQueue.empty() || !Unflushed.empty() || (!ConnectQueue.empty() && Connects->InFlight() < Connects->Limit()))
        return int(kTick.count());
    std::optional<Clock::time_point> next = Wheel.NextTick();
    if (Connects->IdleSockets() > 0) {
        const Clock::time_point unusedEnd = LastConnectAt + kIdleSocketLife;
        next = next ? std::min(*next, unusedEnd) : unusedEnd;
    }
    // With no tick due and no idle socket, the wait is endless (-1) until a descriptor or a Wake
    // ends it. For a tick due in 3.2 ms the wait is ceil'd to 4 ms, and a tick already past gives
    // 0.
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
            // The swap holds the lock only briefly. The vector is reused after being cleared.
            commands.swap(Inbox);
        }
        for (TCommand &command : commands)
            Apply(command);
        commands.clear();
        ReadReplies();
        ReadConnects();
        // Only InFlight targets time out and only Pausing ones begin a new cycle. Other phases
        // left in the wheel are ignored.
        Wheel.Advance(Clock::now(), [this](quint32 aIndex) {
            TTarget &target = Targets[aIndex];
            if (target.Phase == TPhase::InFlight)
                Finish(aIndex, {TProbeResult::NoAnswer, target.Address, 0, target.Method});
            else if (target.Phase == TPhase::Pausing)
                Begin(aIndex);
        });
        SendWaiting();
        StartConnects();
        CloseUnusedSockets(Clock::now());
        // Flushing comes last, so a sink gets everything from the round in one batch.
        FlushSinks();
    }
}

TTarget *TProbeEngine::TState::Live(TargetId aId)
{
    const quint32 index = IndexOf(aId);
    // An index never seen on this thread has no target.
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
        // Discard clears whatever the target was doing, so each phase restarts cleanly from
        // Reading.
        if (Live(aCommand.Id)) {
            Discard(index);
            Begin(index);
        }
        break;
    case TCommand::TKind::Probe:
        // A text is used only while its read is wanted. A text that arrives after a Start or a
        // Remove finds another phase, or no live target, and is dropped.
        if (TTarget *target = Live(aCommand.Id); target && target->Phase == TPhase::Reading) {
            target->Method = aCommand.Server.Method;
            target->Port = aCommand.Server.Port;
            BeginProbe(index, aCommand.Server.Server.toUtf8());
        }
        break;
    case TCommand::TKind::Check:
        // Only a target that is still Idle, that is, added and never started, takes a check.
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
        // The answer counts only while the target is still resolving the same lookup. After a
        // restart or a Remove it is dropped.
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
    // Releasing the sequence number lets it be used again for another echo.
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
    // The entry is reset before its index is offered back. The lock is needed because Add reads
    // FreeIndices on other threads.
    Targets[aIndex] = TTarget{};
    const std::lock_guard lock(Lock);
    FreeIndices.push_back(aIndex);
}

void TProbeEngine::TState::Begin(quint32 aIndex)
{
    TTarget &target = Targets[aIndex];
    target.Phase = TPhase::Reading;
    // The target stays in Reading until its text comes through Probe. Only Start ends a read that
    // gets no text.
    target.Sink->ReadWanted(IdOf(aIndex, target.Generation));
    Touched(target.Sink);
}

void TProbeEngine::TState::Finish(quint32 aIndex, const TProbeReply &aReply)
{
    // Discard first drops the other half of an Either probe, so only the first answer counts.
    Discard(aIndex);
    TTarget &target = Targets[aIndex];
    if (!target.IsCheck) {
        target.Phase = TPhase::Pausing;
        Wheel.Schedule(aIndex, Clock::now() + std::chrono::milliseconds(PauseMs));
        target.Sink->ResultReady(IdOf(aIndex, target.Generation), aReply);
        Touched(target.Sink);
        return;
    }
    // A failed attempt uses one up. With 3 attempts, each failure leaves 2, then 1, then 0, and
    // only at 0 is the result reported. An answer is reported at once.
    if (aReply.Result != TProbeResult::Answered && --target.AttemptsLeft > 0) {
        BeginProbe(aIndex, target.Host); // the next attempt, without a pause
        return;
    }
    // The sink is copied first because Free resets the target and drops its pointer.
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
        // A watch ignores AttemptsLeft. For a check, setting it to 1 means this NotFound is the
        // last attempt.
        if (!address)
            target.AttemptsLeft = 1; // every further attempt would come to the same
        Resolved(aIndex, address);
        return;
    }
    target.Phase = TPhase::Resolving;
    // The resolver's answer comes back through Post as a Resolved command carrying the same id.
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
    // With Either, the echo and the connect are both queued.
    if (UsesEcho(target.Method)) {
        target.EchoWanted = true;
        SendQueue.push_back(aIndex);
    }
    if (UsesConnect(target.Method)) {
        target.ConnectWanted = true;
        ConnectQueue.push_back(aIndex);
    }
}

void TProbeEngine::TState::Touched(const std::shared_ptr<TProbeSink> &aSink)
{
    // The search keeps each sink listed once per round.
    if (std::find(Unflushed.cbegin(), Unflushed.cend(), aSink) == Unflushed.cend())
        Unflushed.push_back(aSink);
}

void TProbeEngine::TState::FlushSinks()
{
    // A sink whose Flush returns false stays listed, and it keeps WaitMs at the 10 ms tick until
    // it flushes.
    Unflushed.erase(std::remove_if(Unflushed.begin(), Unflushed.end(),
                                   [](const std::shared_ptr<TProbeSink> &aSink) { return aSink->Flush(); }),
                    Unflushed.end());
}
