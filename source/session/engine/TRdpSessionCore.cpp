#include "TRdpSessionCore_p.h"

#include "TRdpClipboard.h"
#include "TRdpFrameBuffer.h"
#include "TRdpSessionThreads.h"
#include "uRdpNegotiationHook.h"
#include "uRdpReasons.h"
#include "uRdpSettingsApply.h"

#include <QCoreApplication>

#include <freerdp/client/cmdline.h>
#include <freerdp/primitives.h>
#include <freerdp/settings.h>
#include <winpr/synch.h>

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcRdp, "vorla.rdp")

TRdpSessionCore::TRdpSessionCore(const TRdpConnectionOptions &options, std::shared_ptr<TRdpFrameBuffer> frames,
                                 TRdpSessionEvents *events)
    : FOptions(options)
    , FFrames(std::move(frames))
    , FEvents(events)
{
    // WinPR has manual-reset events only.
    FWakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TRdpSessionCore::~TRdpSessionCore()
{
    FClipboard.reset();
    if (FContext)
        freerdp_client_context_free(FContext);
    if (FWakeEvent)
        CloseHandle(FWakeEvent);
}

std::shared_ptr<TRdpSessionLink> CreateRdpSessionCore(const TRdpConnectionOptions &options,
                                                      std::shared_ptr<TRdpFrameBuffer> frames,
                                                      TRdpSessionEvents *events)
{
    return std::make_shared<TRdpSessionCore>(options, std::move(frames), events);
}

// ---- GUI thread

// The FreeRDP client is set up on the session thread (run), never on the GUI thread.
bool TRdpSessionCore::start() { return startThread(); }

void TRdpSessionCore::detachEvents()
{
    std::lock_guard lock(FEventsMutex);
    FEvents = nullptr;
}

void TRdpSessionCore::requestStop(TRdpStopCause cause)
{
    TRdpStopCause none = TRdpStopCause::None;
    FStopCause.compare_exchange_strong(none, cause);
    {
        std::lock_guard lock(FQuestionMutex);
        FQuestionCond.notify_all();
    }
    {
        std::lock_guard lock(FContextMutex);
        if (FContext)
            freerdp_abort_connect(FContext->instance);
    }
    if (FWakeEvent)
        SetEvent(FWakeEvent);
    // freerdp_abort_connect does not interrupt the blocking reads of the connect sequence; our
    // copy of the session's own socket, shut down, makes them return. A copy made after this
    // point sees the stop cause and is shut down at once.
    std::lock_guard lock(FSocketMutex);
    FSocketCopy.shutdown();
}

void TRdpSessionCore::setLocalClipboardText(const QString &text)
{
    {
        std::lock_guard lock(FWorkMutex);
        FPendingClipboardText = text;
    }
    SetEvent(FWakeEvent);
}

bool TRdpSessionCore::startThread()
{
    const std::shared_ptr<TRdpSessionThreads> threads = TRdpSessionThreads::instance();
    threads->add();
    try {
        // The thread owns a share of the core: whichever of it and the GUI object lets go last
        // frees the FreeRDP context, so nobody ever waits for the other.
        std::thread([core = shared_from_this(), threads]() mutable {
            pthread_setname_np(pthread_self(), "rdp-session");
            core->run();
            core.reset();
            threads->runEndHook();
            threads->remove();
        }).detach();
    } catch (const std::system_error &error) {
        qCWarning(lcRdp) << "cannot start a session thread:" << error.what();
        threads->remove();
        return false;
    }
    return true;
}

// ---- session thread

bool TRdpSessionCore::createContext()
{
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.ContextSize = sizeof(TRdpContext);
    entry.ClientNew = &TRdpSessionCore::clientNew;
    rdpContext *context = freerdp_client_context_new(&entry);
    if (!context)
        return false;
    reinterpret_cast<TRdpContext *>(context)->Core = this;
    {
        std::lock_guard lock(FContextMutex);
        FContext = context;
    }
    // FreeRDP 2 raises this event but does not register its type: register it to learn how
    // far a failed connect got.
    if (!PubSub_FindEventType(FContext->pubSub, "ConnectionStateChange")) {
        wEventType stateChange[] = {DEFINE_EVENT_ENTRY(ConnectionStateChange)};
        PubSub_AddEventTypes(FContext->pubSub, stateChange, 1);
    }
    PubSub_SubscribeConnectionStateChange(FContext->pubSub, &TRdpSessionCore::connectionStateChanged);
    return true;
}

// Once the connection is over: the client's state (megabytes of codec and compression
// buffers) goes at once, not with the last owner of this object, which may be a session
// window kept for the rest of the run.
void TRdpSessionCore::freeContext()
{
    rdpContext *context = nullptr;
    {
        std::lock_guard lock(FContextMutex);
        context = std::exchange(FContext, nullptr);
    }
    if (context)
        freerdp_client_context_free(context);
}

bool TRdpSessionCore::applySettings()
{
    const TRdpSettingsPlan plan = MapRdpSettings(connectOptions());
    const QStringList problems = ApplyRdpSettings(FContext->settings, plan);
    bool ok = true;
    for (const QString &problem : problems) {
        // A device that cannot be added (a drive unmounted since the list was made) is skipped.
        const bool device = problem.contains(QLatin1Char(':'));
        qCWarning(lcRdp) << (device ? "not redirected:" : "cannot set FreeRDP setting") << problem;
        ok = ok && device;
    }
    return ok;
}

// A fresh client for each connect: one that failed cannot be connected again.
bool TRdpSessionCore::setUpClient()
{
    FFurthestState = CONNECTION_STATE_INITIAL;
    if (createContext() && applySettings())
        return true;
    freeContext();
    post([](TRdpSessionEvents *s) {
        s->sessionFinished(RdpClientReason::ConnectFailed,
                           QCoreApplication::translate("TRdpSession", "The RDP client library could not be set up."));
    });
    return false;
}

BOOL TRdpSessionCore::clientNew(freerdp *instance, rdpContext *)
{
    instance->PreConnect = &TRdpSessionCore::preConnect;
    instance->PostConnect = &TRdpSessionCore::postConnect;
    instance->PostDisconnect = &TRdpSessionCore::postDisconnect;
    instance->Authenticate = &TRdpSessionCore::authenticate;
    instance->VerifyCertificateEx = &TRdpSessionCore::verifyCertificate;
    instance->VerifyChangedCertificateEx = &TRdpSessionCore::verifyChangedCertificate;
    instance->LogonErrorInfo = &TRdpSessionCore::logonErrorInfo;
    return TRUE;
}

BOOL TRdpSessionCore::preConnect(freerdp *instance)
{
    // freerdp_connect clears the abort event it starts with: a stop that came earlier is
    // honoured here.
    if (of(instance)->stopping())
        return FALSE;
    rdpContext *context = instance->context;
    PubSub_SubscribeChannelConnected(context->pubSub, &TRdpSessionCore::channelConnected);
    PubSub_SubscribeChannelDisconnected(context->pubSub, &TRdpSessionCore::channelDisconnected);
    return freerdp_client_load_addins(context->channels, context->settings);
}

BOOL TRdpSessionCore::postConnect(freerdp *instance)
{
    TRdpSessionCore *core = of(instance);
    if (!core->initGraphics(instance))
        return FALSE;
    registerPointer(instance->context);
    return TRUE;
}

void TRdpSessionCore::connectionStateChanged(void *ctx, ConnectionStateChangeEventArgs *e)
{
    TRdpSessionCore *core = of(static_cast<rdpContext *>(ctx));
    core->FFurthestState = std::max(core->FFurthestState, e->state);
}

void TRdpSessionCore::run()
{
    static std::once_flag processSetup;
    std::call_once(processSetup, [] {
        primitives_set_hints(PRIMITIVES_ONLY_CPU);
        if (!ListenToRdpNegotiationLog())
            qCWarning(lcRdp) << "cannot follow FreeRDP's negotiation: a stop may not end a silent connect";
    });

    if (!setUpClient())
        return;
    TRdpEndFacts facts;
    bool connected = connectToServer();
    while (!connected) {
        facts = failedConnectFacts();
        if (!retryLogon(facts))
            break;
        freeContext();
        if (!setUpClient())
            return;
        connected = connectToServer();
    }
    if (connected) {
        post([](TRdpSessionEvents *s) { s->sessionConnected(); });
        rememberCredentials();
        for (;;) {
            facts = runConnected();
            if (stopping() || !RdpConnectionDropped(facts))
                break;
            if (!reconnect()) {
                facts.ReconnectFailed = true;
                break;
            }
        }
    }
    facts.OutOfMemory = FOutOfMemory;
    const TRdpStopCause cause = FStopCause.load();
    facts.OurDisconnect = cause == TRdpStopCause::User;
    facts.TimedOut = cause == TRdpStopCause::TimeLimit;
    facts.CertificateRejected = FCertificateRejected;
    facts.LogonCancelled = FLogonCancelled;
    facts.ReconnectCancelled = facts.ReconnectFailed && cause == TRdpStopCause::ReconnectCancelled;
    // Freed before the news goes out: the next session's turn comes with it.
    freeContext();
    finish(facts);
}

// The session loop of an established connection, then its end.
TRdpEndFacts TRdpSessionCore::runConnected()
{
    freerdp *inst = FContext->instance;
    TRdpEndFacts facts;
    facts.WasConnected = true;
    facts.Stage = TRdpConnectStage::Setup;
    facts.ProcessingFailed = !runLoop();
    // The server's reason is gone once freerdp_disconnect has run.
    facts.ErrorInfo = freerdp_error_info(inst);
    facts.LastError = freerdp_get_last_error(FContext);
    facts.ChannelError = getChannelError(FContext);
    freerdp_disconnect(inst);
    FClipboard.reset(); // its channel is closed by now
    return facts;
}

TRdpEndFacts TRdpSessionCore::failedConnectFacts()
{
    FClipboard.reset();
    TRdpEndFacts facts;
    facts.LastError = freerdp_get_last_error(FContext);
    facts.ChannelError = getChannelError(FContext);
    facts.Stage = FFurthestState == CONNECTION_STATE_LICENSING     ? TRdpConnectStage::Licensing
                  : FFurthestState >= CONNECTION_STATE_MCS_CONNECT ? TRdpConnectStage::Setup
                  : FFurthestState == CONNECTION_STATE_NLA         ? TRdpConnectStage::Authentication
                                                                   : TRdpConnectStage::Negotiation;
    facts.CertificateRejected = FCertificateRejected;
    return facts;
}
bool TRdpSessionCore::connectToServer()
{
    if (stopping())
        return false;
    bool connected = false;
    {
        const TRdpNegotiationWatch watch([this] { copyTransportSocket(); });
        connected = freerdp_connect(FContext->instance);
    }
    // From here on a stop ends the session loop; the socket is FreeRDP's alone again.
    std::lock_guard lock(FSocketMutex);
    FSocketCopy.reset();
    return connected;
}

// While it connects: keeps a copy of the socket FreeRDP now uses.
void TRdpSessionCore::copyTransportSocket()
{
    const int socket = RdpTransportSocket(FContext->instance);
    std::lock_guard lock(FSocketMutex);
    if (FSocketCopy.copies(socket))
        return;
    FSocketCopy = TRdpSocketCopy(socket);
    if (stopping())
        FSocketCopy.shutdown();
}

// False when the loop ended because FreeRDP failed to handle what arrived, not because either
// side ended the session.
bool TRdpSessionCore::runLoop()
{
    freerdp *inst = FContext->instance;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
    while (!freerdp_shall_disconnect(inst) && !stopping()) {
        DWORD count = freerdp_get_event_handles(FContext, handles, MAXIMUM_WAIT_OBJECTS - 1);
        if (count == 0) {
            qCWarning(lcRdp) << "no event handles";
            break;
        }
        handles[count++] = FWakeEvent;
        // Never wait without a limit: bytes already decrypted by TLS do not signal the socket.
        if (WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED) {
            qCWarning(lcRdp) << "waiting for the session failed";
            break;
        }
        if (!freerdp_check_event_handles(FContext))
            return freerdp_shall_disconnect(inst) || stopping();
        runPendingWork();
    }
    return true;
}

void TRdpSessionCore::runPendingWork()
{
    ResetEvent(FWakeEvent);
    std::optional<QString> text;
    {
        std::lock_guard lock(FWorkMutex);
        text = std::exchange(FPendingClipboardText, std::nullopt);
    }
    if (text) {
        FLocalClipboardText = *text;
        if (FClipboard)
            FClipboard->setLocalText(*text);
    }
    sendDesktopSize();
}

void TRdpSessionCore::finish(const TRdpEndFacts &facts)
{
    const TRdpEnd end = RdpEndOf(facts);
    qCInfo(lcRdp).nospace() << "session ended: reason 0x" << Qt::hex << end.Reason << " (last error 0x"
                            << facts.LastError << ", error info 0x" << facts.ErrorInfo << ")";
    post([end](TRdpSessionEvents *s) { s->sessionFinished(end.Reason, end.Cause); });
}
