#pragma once

#include "uIcmpSocketKind.h"
#include "uProbeMethod.h"
#include "uProbeResult.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// Where a probe target's requests and results go. Called on the engine's thread; implementations
// queue them and hand them to their own thread in batches.
class TProbeSink
{
public:
    using TargetId = quint64;

    virtual ~TProbeSink() = default;
    // A new cycle of the target begins: the engine needs the server text to probe
    // (TProbeEngine::Probe), or nothing when the target should wait (TProbeEngine::Start).
    virtual void ReadWanted(TargetId aId) = 0;
    // A watch's probe ended, or a check's last attempt.
    virtual void ResultReady(TargetId aId, const TProbeReply &aReply) = 0;
    // The end of an engine round with something queued. Returns false when the batch should wait
    // a little (the engine then asks again at its next round).
    virtual bool Flush() = 0;
};

// One thread that probes every watched and checked server: one ICMP socket shared by all probes
// in flight, non-blocking TCP connects in one epoll set for the port method, a timer wheel for
// the pauses and the time-outs, resolver workers for host names. Its cost grows with the probes
// sent, not with the number of targets. A probe by port counts a completed handshake as an
// answer and a refused connect as none; at most ConnectLimit() connects are in flight, the rest
// wait for a place. With TProbeMethod::Either both go out at once and the first answer counts.
//
// A target is either a watch or a check. A watch's cycle: ReadWanted -> Probe(text) -> resolve
// -> echo request -> ResultReady after the reply or the time-out -> 1000 ms pause -> ReadWanted
// again; a watch that gets no text for its read waits until Start. A check (Check) probes a text
// given at once, with its own time-out and number of attempts, reports once and is gone.
//
// Add, Start, Probe, Check and Remove may be called from any thread.
class TProbeEngine
{
public:
    using TargetId = TProbeSink::TargetId;

    static constexpr int TimeoutMs = 3000;
    static constexpr int PauseMs = 1000;
    static constexpr int RequestTtl = 128;

    // What an echo request carries: 56 bytes, a 19-character phrase and 37 full stops.
    static const QByteArray &RequestData();

    // The engine this process's status objects share: made at the first call, gone with its
    // last holder. Throws std::runtime_error (a UTF-8 text for the user) when no ICMP socket of
    // any kind may be opened here (IcmpSocket::NoIcmpSocketText) or opening it failed.
    static std::shared_ptr<TProbeEngine> Shared();

    ~TProbeEngine();
    TProbeEngine(const TProbeEngine &) = delete;
    TProbeEngine &operator=(const TProbeEngine &) = delete;

    // A new target, idle until Start.
    TargetId Add(std::shared_ptr<TProbeSink> aSink);
    // Begins a cycle now (asks for the text), whatever the target was doing.
    void Start(TargetId aId);
    // The texts for targets whose read was wanted.
    void Probe(std::vector<std::pair<TargetId, TProbeTarget>> aServers);
    // A one-off check of aServer by an idle target: up to aAttempts probes (at least one), each
    // waiting aTimeoutMs (TimeoutMs when 0 or less), one right after the other, until one is
    // answered. Its sink gets the last probe's result, and the target is then removed. A server
    // text that can never name an address (empty, or numeric and 255.255.255.255) is reported
    // not found at once.
    void Check(TargetId aId, TProbeTarget aServer, int aTimeoutMs, int aAttempts);
    // The target is gone: nothing more reaches its sink. For a check: no further probe.
    void Remove(TargetId aId);

    // The kind of the socket the probes share.
    IcmpSocket::TKind SocketKind() const;
    // How many connects may be in flight at once (set from the open-file limit at the start).
    std::size_t ConnectLimit() const;

private:
    struct TState;
    TProbeEngine();

    std::unique_ptr<TState> FState;
};
