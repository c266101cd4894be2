#pragma once

// The probe engine's inner state, shared by the files that make up the engine; nothing else
// includes it.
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

namespace ProbeEngineParts {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = 10ms;
constexpr std::size_t kWheelSlots = 512; // 5.12 s: a watch's pause or time-out lies within one turn
constexpr std::size_t kSendBurst = 64;   // requests between two reads of the replies
// Sockets kept for connects are closed after this long without a connect.
constexpr auto kIdleSocketLife = 5s;
constexpr std::size_t kSendsPerRound = 4096; // then the other work of the round gets its turn
constexpr std::size_t kReceiveBatch = 256;

inline quint32 IndexOf(TProbeEngine::TargetId aId) { return static_cast<quint32>(aId); }
inline quint32 GenerationOf(TProbeEngine::TargetId aId) { return static_cast<quint32>(aId >> 32); }
inline TProbeEngine::TargetId IdOf(quint32 aIndex, quint32 aGeneration)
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

inline bool UsesEcho(TProbeMethod aMethod) { return aMethod != TProbeMethod::RdpPort; }
inline bool UsesConnect(TProbeMethod aMethod) { return aMethod != TProbeMethod::Icmp; }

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

} // namespace ProbeEngineParts

using namespace ProbeEngineParts;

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
    void CloseUnusedSockets(Clock::time_point aNow);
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
    Clock::time_point LastConnectAt;
    std::vector<std::shared_ptr<TProbeSink>> Unflushed;
    std::vector<IcmpSocket::TEchoAnswer> Answers;

    THostResolver Resolver; // last: its answers go to the members above
    std::thread Thread;
};
