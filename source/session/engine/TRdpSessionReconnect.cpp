// An established session whose connection was lost without the server ending it on purpose
// connects again in place: a fresh client with the same settings and credentials (typed ones
// included) after pauses that double from the first one, up to ReconnectAttempts times. A
// certificate accepted in this session is not asked about again. A stop ends the pause at once.

#include "TRdpSessionCore_p.h"

#include "TRdpClipboard.h"

#include <algorithm>
#include <chrono>

// Session thread: false when a stop came during the pause.
bool TRdpSessionCore::pauseBeforeReconnect(int milliseconds)
{
    std::unique_lock lock(FQuestionMutex);
    return !FQuestionCond.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping(); });
}

// Session thread: true when the session is established again.
bool TRdpSessionCore::reconnect()
{
    int pause = std::max(1, FOptions.ReconnectFirstPauseMs);
    for (int attempt = 1; attempt <= ReconnectAttempts; ++attempt, pause *= 2) {
        post([attempt](TRdpSessionEvents *s) { s->sessionReconnecting(attempt, ReconnectAttempts); });
        if (!pauseBeforeReconnect(pause))
            return false;
        freeContext();
        FFurthestState = CONNECTION_STATE_INITIAL;
        if (!createContext() || !applySettings())
            return false;
        if (connectToServer()) {
            qCInfo(lcRdp) << "connected again after" << attempt << "attempt(s)";
            post([](TRdpSessionEvents *s) { s->sessionReconnected(); });
            return true;
        }
        FClipboard.reset();
        if (stopping())
            return false;
    }
    return false;
}
