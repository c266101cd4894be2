#pragma once

#include "uIcmpPing.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TJsonNode;

// Keeps one status watch per watched server item: starts them (in batches after a load, so
// that thousands of first probes do not compete with building and showing the tree), stops them
// one by one or all at once. Results reach the caller's callbacks on the GUI thread only.
class TStatusMonitor : public QObject
{
    Q_OBJECT

public:
    explicit TStatusMonitor(QObject *parent = nullptr);
    ~TStatusMonitor() override;

    // Starts a status watch for serverItem and stores it in the item's PingThd. readServer gives
    // the text to probe (nullopt ends the watch); applyResult receives each result. Throws when
    // no ICMP probe can be made at all; that is said once: later calls then do nothing, and while
    // starts are held (during a load) it is only recorded in startError().
    void Watch(TJsonNode *serverItem, TPingThread::ReadServer readServer, TPingThread::ApplyResult applyResult);
    // Pauses a server's status watch (it reads nothing of the item until Resume) and lets it go on.
    void Pause(TJsonNode *serverItem);
    void Resume(TJsonNode *serverItem);
    // Ends a server's status watch for good before its item or node goes away.
    void Stop(TJsonNode *serverItem);
    // Ends every status watch.
    void StopAll();

    // While held, new watches wait; ReleaseStarts starts them in batches from the event loop.
    void HoldStarts();
    void ReleaseStarts();

    QString startError() const { return FStartError; }

Q_SIGNALS:
    // A probe result has been handed to its item's callback.
    void resultApplied(TJsonNode *serverItem, TProbeResult result);

private:
    void startNextBatch();

    QList<QPointer<TPingThread>> FThreads;
    QList<QPointer<TPingThread>> FHeld;
    bool FHolding = false;
    QString FStartError;
};
