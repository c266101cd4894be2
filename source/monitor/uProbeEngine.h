#pragma once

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
    // A probe ended: 1 answered, 0 no answer in time, -1 the host cannot be found.
    virtual void ResultReady(TargetId aId, int aRet) = 0;
    // The end of an engine round with something queued. Returns false when the batch should wait
    // a little (the engine then asks again at its next round).
    virtual bool Flush() = 0;
};

// One thread that probes every watched server: a few ICMP sockets shared by all probes in
// flight, a timer wheel for the one-second pauses and the three-second time-outs, a resolver
// worker for host names. Its cost grows with the probes sent, not with the number of targets.
//
// A target's cycle: ReadWanted -> Probe(text) -> resolve -> echo request -> ResultReady after
// the reply or the time-out -> 1000 ms pause -> ReadWanted again. A target that gets no text
// for its read waits until Start.
//
// Add, Start, Probe and Remove may be called from any thread.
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
    void Probe(std::vector<std::pair<TargetId, QString>> aServers);
    // The target is gone: nothing more reaches its sink.
    void Remove(TargetId aId);

private:
    struct TState;
    TProbeEngine();

    std::unique_ptr<TState> FState;
};
