#include "TRdpConnectQueue.h"

#include "TRdpSession.h"
#include "uRdpEngine.h"

#include <QMetaObject>

TRdpConnectQueue &TRdpConnectQueue::instance()
{
    static TRdpConnectQueue queue;
    return queue;
}

void TRdpConnectQueue::enqueue(TRdpSession *session)
{
    if (FWaiting.contains(session) || FConnecting.contains(session))
        return;
    FWaiting.append(session);
    scheduleTurns();
}

void TRdpConnectQueue::leave(TRdpSession *session)
{
    FWaiting.removeOne(session);
    if (FConnecting.remove(session))
        scheduleTurns();
}

void TRdpConnectQueue::scheduleTurns()
{
    // Turns are given from the event loop: the caller may be a session in the middle of a
    // signal, and the window answers between one batch of connects and the next.
    if (FScheduled || FWaiting.isEmpty() || FConnecting.size() >= Capacity)
        return;
    FScheduled = true;
    // The first connect waits until the RDP engine is loaded, off the GUI thread.
    RdpEngine::LoadInBackground(this, [this] { giveTurns(); });
}

void TRdpConnectQueue::giveTurns()
{
    FScheduled = false;
    while (!FWaiting.isEmpty() && FConnecting.size() < Capacity) {
        TRdpSession *session = FWaiting.takeFirst();
        FConnecting.insert(session);
        session->beginConnecting();
    }
}
