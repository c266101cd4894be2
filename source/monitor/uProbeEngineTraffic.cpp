// The probe engine's traffic: echo requests and their replies, connects and their ends.
#include "uProbeEngineState.h"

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
        LastConnectAt = now;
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

// Sockets kept for the next connects are given back once the connects have stopped for a while.
void TProbeEngine::TState::CloseUnusedSockets(Clock::time_point aNow)
{
    if (Connects->IdleSockets() > 0 && aNow - LastConnectAt >= kIdleSocketLife)
        Connects->CloseIdle();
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
