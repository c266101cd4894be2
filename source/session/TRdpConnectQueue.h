#pragma once

#include <QList>
#include <QObject>
#include <QSet>

class TRdpSession;

// The turns of the sessions that want to connect: at most Capacity of them connect at the same
// moment, the others wait in the order they asked. A connect sets up a whole RDP client (some
// megabytes of codec and compression state) and a thread; hundreds of them at once took the
// memory of the machine and the processor from the window. GUI thread only.
class TRdpConnectQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int Capacity = 4;

    static TRdpConnectQueue &instance();

    // The session waits for its turn; TRdpSession::beginConnecting() runs when it has come,
    // from the event loop, never inside this call.
    void enqueue(TRdpSession *session);
    // The session stopped waiting or connecting (it connected, ended or went away); its turn
    // passes on.
    void leave(TRdpSession *session);

    int connectingCount() const { return int(FConnecting.size()); }
    int waitingCount() const { return int(FWaiting.size()); }

private:
    TRdpConnectQueue() = default;
    void scheduleTurns();
    void giveTurns();

    QList<TRdpSession *> FWaiting;
    QSet<TRdpSession *> FConnecting;
    bool FScheduled = false;
};
