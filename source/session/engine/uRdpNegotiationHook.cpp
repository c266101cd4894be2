/*
 * Reroutes FreeRDP's negotiation logger through a callback appender, once per process. Each
 * message from the negotiation-request function calls the innermost watch on that same thread;
 * every message is then re-printed to the core logger if it meets the level the negotiation logger
 * had before. Watches form a per-thread stack through the thread_local pointer: the constructor
 * pushes, the destructor pops.
 */
#include "uRdpNegotiationHook.h"

#include <freerdp/log.h>
#include <winpr/wlog.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// The watch of the connect sequence that runs on this thread.
thread_local TRdpNegotiationWatch *tWatch = nullptr;

} // namespace

struct TRdpNegotiationLog
{
    // What FreeRDP's negotiation logger printed before we listened to it, and where it goes now.
    static inline std::atomic<DWORD> Level{WLOG_WARN};
    // The core logger that messages are re-printed to; while null nothing is printed.
    static inline std::atomic<wLog *> Out{nullptr};

    static BOOL onMessage(const wLogMessage *message)
    {
        // tWatch is thread_local, so only a watch made on the thread that logged is called;
        // messages from other threads just pass through.
        if (tWatch && message->FunctionName && std::strcmp(message->FunctionName, RdpNegotiationRequestFunction) == 0)
            tWatch->FTransportConnected();
        wLog *out = Out.load();
        // The level is lowered to debug in listen to see the request line; filtering at the saved
        // level keeps the output as it was before.
        if (out && message->Level >= Level.load())
            WLog_PrintMessage(out, WLOG_MESSAGE_TEXT, message->Level, message->LineNumber, message->FileName,
                              message->FunctionName, "%s", message->TextString ? message->TextString : "");
        return TRUE;
    }

    static bool listen()
    {
        wLog *log = WLog_Get(FREERDP_TAG("core.nego"));
        if (!log)
            return false;
        const DWORD level = WLog_GetLogLevel(log);
        // Saved before any change so onMessage can keep filtering at it.
        Level = level;
        Out = WLog_Get(FREERDP_TAG("core"));
        wLogCallbacks callbacks{};
        callbacks.message = &onMessage;
        if (!WLog_SetLogAppenderType(log, WLOG_APPENDER_CALLBACK)
            || !WLog_ConfigureAppender(WLog_GetLogAppender(log), "callbacks", &callbacks))
            return false;
        // A level above debug, such as warn, would drop the request line before the callback;
        // levels at or below debug are left as they are.
        if (level > WLOG_DEBUG)
            WLog_SetLogLevel(log, WLOG_DEBUG);
        return true;
    }
};

bool ListenToRdpNegotiationLog()
{
    static std::once_flag once;
    static bool listening = false;
    // Concurrent first callers wait for the one running listen; every later call returns that
    // first result, a failure included.
    std::call_once(once, [] { listening = TRdpNegotiationLog::listen(); });
    return listening;
}

TRdpNegotiationWatch::TRdpNegotiationWatch(std::function<void()> transportConnected)
    : FTransportConnected(std::move(transportConnected))
    , FOuter(std::exchange(tWatch, this))
{}

TRdpNegotiationWatch::~TRdpNegotiationWatch() { tWatch = FOuter; }
