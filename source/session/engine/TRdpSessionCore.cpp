#include "TRdpSessionCore.h"

#include "TRdpClipboard.h"
#include "TRdpFrameBuffer.h"
#include "uRdpReasons.h"
#include "uRdpSettingsApply.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>

#include <freerdp/addin.h>
#include <freerdp/channels/rdpgfx.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/codec/color.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/log.h>
#include <freerdp/primitives.h>
#include <freerdp/settings.h>
#include <winpr/synch.h>
#include <winpr/wlog.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcRdp, "vorla.rdp")

namespace {

// A descriptor of our own for a socket FreeRDP owns: shutting it down ends FreeRDP's blocking
// reads on the same socket, closing it leaves FreeRDP's descriptor alone.
class TSocketCopy
{
public:
    TSocketCopy() = default;
    explicit TSocketCopy(int socket)
        : FFd(socket >= 0 ? fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1)
    {}
    ~TSocketCopy() { reset(); }
    TSocketCopy(const TSocketCopy &) = delete;
    TSocketCopy &operator=(const TSocketCopy &) = delete;
    TSocketCopy &operator=(TSocketCopy &&other) noexcept
    {
        if (this != &other) {
            reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }

    bool copies(int socket) const
    {
        struct stat mine
        {};
        struct stat theirs
        {};
        return FFd >= 0 && socket >= 0 && fstat(FFd, &mine) == 0 && fstat(socket, &theirs) == 0
               && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
    }
    void shutdown() const
    {
        if (FFd >= 0)
            ::shutdown(FFd, SHUT_RDWR);
    }
    void reset()
    {
        if (FFd >= 0)
            ::close(std::exchange(FFd, -1));
    }

private:
    int FFd = -1;
};

// Every session thread of the process, so that a normal exit can wait for the last ones. The
// threads share it: one still ending when the program's static objects go keeps it alive.
class TSessionThreads
{
public:
    static std::shared_ptr<TSessionThreads> instance()
    {
        static const std::shared_ptr<TSessionThreads> threads = std::make_shared<TSessionThreads>();
        return threads;
    }

    void add()
    {
        std::lock_guard lock(FMutex);
        ++FCount;
    }
    void remove()
    {
        std::lock_guard lock(FMutex);
        --FCount;
        FChanged.notify_all(); // under the lock: a waiter may return and the program end
    }
    int count()
    {
        std::lock_guard lock(FMutex);
        return FCount;
    }
    bool waitForNone(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, timeout, [this] { return FCount == 0; });
    }
    void setEndHook(std::function<void()> hook)
    {
        std::lock_guard lock(FMutex);
        FEndHook = std::move(hook);
    }
    void runEndHook()
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(FMutex);
            hook = FEndHook;
        }
        if (hook)
            hook();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FCount = 0;
    std::function<void()> FEndHook;
};

QString fingerprintText(const char *raw)
{
    // FreeRDP hands out "aa:bb:..." of a SHA-256 hash (SHA-1 for very old known_hosts lines).
    QString text = QString::fromLatin1(raw ? raw : "").trimmed().toUpper();
    if (text.isEmpty() || text.contains(QLatin1Char(':')) == false)
        return text;
    const qsizetype bytes = (text.size() + 1) / 3;
    return (bytes == 20 ? QStringLiteral("sha1:") : QStringLiteral("sha256:")) + text;
}

QString utf8(const char *s) { return QString::fromUtf8(s ? s : ""); }

} // namespace

class TRdpSessionCore;

struct TRdpContext
{
    rdpClientContext Common;
    TRdpSessionCore *Core;
};

// A remote pointer shape; FreeRDP allocates and copies it as plain memory.
struct TRdpPointer
{
    rdpPointer Pointer;
    QImage *Image;
};

// Everything the session thread uses. Shared by the GUI object and the thread, so whichever
// lets go last frees the FreeRDP context.
class TRdpSessionCore : public TRdpSessionLink, public std::enable_shared_from_this<TRdpSessionCore>
{
public:
    TRdpSessionCore(const TRdpConnectionOptions &options, std::shared_ptr<TRdpFrameBuffer> frames,
                    TRdpSessionEvents *events);
    ~TRdpSessionCore() override;

    // GUI thread.
    bool start() override;
    void requestStop(TRdpStopCause cause) override;
    void answer(TRdpCertificateAnswer answer) override;
    void setLocalClipboardText(const QString &text) override;
    void detachEvents() override;
    void sendKey(quint32 rdpScancode, bool down) override;
    void sendPause() override;
    void sendMouse(quint16 flags, QPoint desktopPos) override;
    void sendExtendedMouse(quint16 flags, QPoint desktopPos) override;
    void sendFocusIn(quint32 lockKeyFlags) override;

    // Session thread, while it connects: keeps a copy of the socket FreeRDP now uses.
    void copyTransportSocket();

private:
    static TRdpSessionCore *of(freerdp *instance) { return reinterpret_cast<TRdpContext *>(instance->context)->Core; }
    static TRdpSessionCore *of(rdpContext *context) { return reinterpret_cast<TRdpContext *>(context)->Core; }

    // Runs f(events) on the GUI thread unless the GUI object is gone or detached.
    template<typename F>
    bool post(F &&f);

    bool createContext();
    bool applySettings();
    void freeContext();
    bool startThread();
    void run();
    bool connectToServer();
    int transportSocket() const;
    bool runLoop();
    void runPendingWork();
    void finish(const TRdpEndFacts &facts);
    void announceDesktopSize(const rdpGdi *gdi);
    DWORD ask(TRdpCertificateQuestion question);

    // FreeRDP callbacks (session thread, or a channel thread where noted).
    static BOOL clientNew(freerdp *instance, rdpContext *context);
    static BOOL preConnect(freerdp *instance);
    static BOOL postConnect(freerdp *instance);
    static void postDisconnect(freerdp *instance);
    static BOOL authenticate(freerdp *instance, char **username, char **password, char **domain);
    static DWORD verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                   const char *subject, const char *issuer, const char *fingerprint, DWORD flags);
    static DWORD verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                          const char *subject, const char *issuer, const char *fingerprint,
                                          const char *oldSubject, const char *oldIssuer, const char *oldFingerprint,
                                          DWORD flags);
    static int logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type);
    static BOOL endPaint(rdpContext *context); // any thread, under FreeRDP's update lock
    static BOOL desktopResize(rdpContext *context);
    static void channelConnected(void *context, ChannelConnectedEventArgs *e);
    static void channelDisconnected(void *context, ChannelDisconnectedEventArgs *e);
    static void connectionStateChanged(void *context, ConnectionStateChangeEventArgs *e);
    static BOOL pointerNew(rdpContext *context, rdpPointer *pointer);
    static void pointerFree(rdpContext *context, rdpPointer *pointer);
    static BOOL pointerSet(rdpContext *context, const rdpPointer *pointer);
    static BOOL pointerSetNull(rdpContext *context);
    static BOOL pointerSetDefault(rdpContext *context);
    static BOOL pointerSetPosition(rdpContext *context, UINT32 x, UINT32 y);

    const TRdpConnectionOptions FOptions;
    const std::shared_ptr<TRdpFrameBuffer> FFrames;
    // Made and freed by the session thread, which alone changes it and reads it without the
    // lock; the GUI thread (input, stop) reads it under the lock.
    std::mutex FContextMutex;
    rdpContext *FContext = nullptr;

    std::mutex FEventsMutex;
    TRdpSessionEvents *FEvents = nullptr; // guarded by FEventsMutex

    std::atomic<TRdpStopCause> FStopCause{TRdpStopCause::None};
    // Open only while the session thread connects: the one socket a stop may shut down.
    std::mutex FSocketMutex;
    TSocketCopy FSocketCopy;

    std::mutex FQuestionMutex;
    std::condition_variable FQuestionCond;
    std::optional<TRdpCertificateAnswer> FAnswer;
    bool FCertificateRejected = false;             // session thread only
    int FFurthestState = CONNECTION_STATE_INITIAL; // session thread only
    bool FOutOfMemory = false;                     // session thread only: no drawing surface

    HANDLE FWakeEvent = nullptr;
    std::mutex FWorkMutex;
    std::optional<QString> FPendingClipboardText;
    QString FLocalClipboardText;               // session thread
    std::unique_ptr<TRdpClipboard> FClipboard; // session thread
};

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

template<typename F>
bool TRdpSessionCore::post(F &&f)
{
    std::lock_guard lock(FEventsMutex);
    if (!FEvents)
        return false;
    // The events object is the context object itself, or lives exactly as long as it.
    QObject *context = FEvents->eventContext();
    QPointer<QObject> alive(context);
    TRdpSessionEvents *events = FEvents;
    QMetaObject::invokeMethod(
        context,
        [alive, events, f = std::forward<F>(f)]() mutable {
            if (alive)
                f(events);
        },
        Qt::QueuedConnection);
    return true;
}

void TRdpSessionCore::detachEvents()
{
    std::lock_guard lock(FEventsMutex);
    FEvents = nullptr;
}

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

// Session thread, once the connection is over: the client's state (megabytes of codec and
// compression buffers) goes at once, not with the last owner of this object, which may be a
// session window kept for the rest of the run.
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
    const TRdpSettingsPlan plan = MapRdpSettings(FOptions);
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

bool TRdpSessionCore::startThread()
{
    const std::shared_ptr<TSessionThreads> threads = TSessionThreads::instance();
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

void TRdpSessionCore::answer(TRdpCertificateAnswer answer)
{
    std::lock_guard lock(FQuestionMutex);
    FAnswer = answer;
    FQuestionCond.notify_all();
}

void TRdpSessionCore::setLocalClipboardText(const QString &text)
{
    {
        std::lock_guard lock(FWorkMutex);
        FPendingClipboardText = text;
    }
    SetEvent(FWakeEvent);
}

// ---- session thread

namespace {

// The session whose connect sequence runs on this thread.
thread_local TRdpSessionCore *tConnecting = nullptr;
// What FreeRDP's negotiation logger printed before we listened to it, and where it goes now.
std::atomic<DWORD> gNegotiationLogLevel{WLOG_WARN};
std::atomic<wLog *> gNegotiationLogOut{nullptr};

BOOL onNegotiationLog(const wLogMessage *message)
{
    if (tConnecting && message->FunctionName
        && std::strcmp(message->FunctionName, "nego_send_negotiation_request") == 0)
        tConnecting->copyTransportSocket();
    wLog *out = gNegotiationLogOut.load();
    if (out && message->Level >= gNegotiationLogLevel.load())
        WLog_PrintMessage(out, WLOG_MESSAGE_TEXT, message->Level, message->LineNumber, message->FileName,
                          message->FunctionName, "%s", message->TextString ? message->TextString : "");
    return TRUE;
}

// FreeRDP 2 calls nothing of ours between its TCP connect and the first blocking read of the
// connect sequence (the server's answer to the negotiation request). Its negotiation logger
// writes right then, on the session thread, after every TCP connect (fallbacks and
// redirections included): we listen there and pass on what it would have printed anyway.
void listenToNegotiationLog()
{
    wLog *log = WLog_Get(FREERDP_TAG("core.nego"));
    if (!log)
        return;
    const DWORD level = WLog_GetLogLevel(log);
    gNegotiationLogLevel = level;
    gNegotiationLogOut = WLog_Get(FREERDP_TAG("core"));
    wLogCallbacks callbacks{};
    callbacks.message = &onNegotiationLog;
    if (!WLog_SetLogAppenderType(log, WLOG_APPENDER_CALLBACK)
        || !WLog_ConfigureAppender(WLog_GetLogAppender(log), "callbacks", &callbacks)) {
        qCWarning(lcRdp) << "cannot follow FreeRDP's negotiation: a stop may not end a silent connect";
        return;
    }
    if (level > WLOG_DEBUG)
        WLog_SetLogLevel(log, WLOG_DEBUG);
}

} // namespace

void TRdpSessionCore::run()
{
    static std::once_flag processSetup;
    std::call_once(processSetup, [] {
        primitives_set_hints(PRIMITIVES_ONLY_CPU);
        listenToNegotiationLog();
    });

    if (!createContext() || !applySettings()) {
        freeContext();
        post([](TRdpSessionEvents *s) {
            s->sessionFinished(
                RdpClientReason::ConnectFailed,
                QCoreApplication::translate("TRdpSession", "The RDP client library could not be set up."));
        });
        return;
    }
    freerdp *inst = FContext->instance;
    TRdpEndFacts facts;
    if (connectToServer()) {
        facts.WasConnected = true;
        post([](TRdpSessionEvents *s) { s->sessionConnected(); });
        facts.ProcessingFailed = !runLoop();
        // The server's reason is gone once freerdp_disconnect has run.
        facts.ErrorInfo = freerdp_error_info(inst);
        facts.LastError = freerdp_get_last_error(FContext);
        facts.ChannelError = getChannelError(FContext);
        freerdp_disconnect(inst);
        FClipboard.reset(); // its channel is closed by now
    } else {
        FClipboard.reset();
        facts.LastError = freerdp_get_last_error(FContext);
        facts.ChannelError = getChannelError(FContext);
    }
    facts.Stage = FFurthestState == CONNECTION_STATE_LICENSING     ? TRdpConnectStage::Licensing
                  : FFurthestState >= CONNECTION_STATE_MCS_CONNECT ? TRdpConnectStage::Setup
                  : FFurthestState == CONNECTION_STATE_NLA         ? TRdpConnectStage::Authentication
                                                                   : TRdpConnectStage::Negotiation;
    facts.OutOfMemory = FOutOfMemory;
    const TRdpStopCause cause = FStopCause.load();
    facts.OurDisconnect = cause == TRdpStopCause::User;
    facts.TimedOut = cause == TRdpStopCause::TimeLimit;
    facts.CertificateRejected = FCertificateRejected;
    // Freed before the news goes out: the next session's turn comes with it.
    freeContext();
    finish(facts);
}

bool TRdpSessionCore::connectToServer()
{
    if (FStopCause.load() != TRdpStopCause::None)
        return false;
    tConnecting = this;
    const bool connected = freerdp_connect(FContext->instance);
    tConnecting = nullptr;
    // From here on a stop ends the session loop; the socket is FreeRDP's alone again.
    std::lock_guard lock(FSocketMutex);
    FSocketCopy.reset();
    return connected;
}

void TRdpSessionCore::copyTransportSocket()
{
    const int socket = transportSocket();
    std::lock_guard lock(FSocketMutex);
    if (FSocketCopy.copies(socket))
        return;
    FSocketCopy = TSocketCopy(socket);
    if (FStopCause.load() != TRdpStopCause::None)
        FSocketCopy.shutdown();
}

// Session thread: the connected stream socket among FreeRDP's transport descriptors, or -1.
int TRdpSessionCore::transportSocket() const
{
    // The transport reports at most 65 descriptors.
    constexpr int Capacity = 80;
    void *readFds[Capacity] = {};
    void *writeFds[Capacity] = {};
    int readCount = 0;
    int writeCount = 0;
    if (!freerdp_get_fds(FContext->instance, readFds, &readCount, writeFds, &writeCount))
        return -1;
    for (int i = 0; i < std::min(readCount, Capacity); ++i) {
        const int fd = int(reinterpret_cast<intptr_t>(readFds[i]));
        int type = 0;
        socklen_t typeLength = sizeof(type);
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM
            && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
            return fd;
    }
    return -1;
}

// False when the loop ended because FreeRDP failed to handle what arrived, not because either
// side ended the session.
bool TRdpSessionCore::runLoop()
{
    freerdp *inst = FContext->instance;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
    while (!freerdp_shall_disconnect(inst) && FStopCause.load() == TRdpStopCause::None) {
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
            return freerdp_shall_disconnect(inst) || FStopCause.load() != TRdpStopCause::None;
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
}

void TRdpSessionCore::finish(const TRdpEndFacts &facts)
{
    const TRdpEnd end = RdpEndOf(facts);
    qCInfo(lcRdp).nospace() << "session ended: reason 0x" << Qt::hex << end.Reason << " (last error 0x"
                            << facts.LastError << ", error info 0x" << facts.ErrorInfo << ")";
    post([end](TRdpSessionEvents *s) { s->sessionFinished(end.Reason, end.Cause); });
}

DWORD TRdpSessionCore::ask(TRdpCertificateQuestion question)
{
    if (FStopCause.load() != TRdpStopCause::None)
        return 0;
    {
        std::lock_guard lock(FQuestionMutex);
        FAnswer.reset();
    }
    if (!post([question](TRdpSessionEvents *s) { s->sessionQuestion(question); }))
        return 0;
    TRdpCertificateAnswer answer = TRdpCertificateAnswer::Reject;
    {
        std::unique_lock lock(FQuestionMutex);
        FQuestionCond.wait(lock, [this] { return FAnswer.has_value() || FStopCause.load() != TRdpStopCause::None; });
        if (FAnswer && FStopCause.load() == TRdpStopCause::None)
            answer = *FAnswer;
        else
            post([](TRdpSessionEvents *s) { s->sessionQuestionCancelled(); });
    }
    if (answer == TRdpCertificateAnswer::Reject)
        FCertificateRejected = true;
    return answer == TRdpCertificateAnswer::AcceptAndRemember ? 1 : answer == TRdpCertificateAnswer::AcceptOnce ? 2 : 0;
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
    TRdpSessionCore *core = of(instance);
    // freerdp_connect clears the abort event it starts with: a stop that came earlier is
    // honoured here.
    if (core->FStopCause.load() != TRdpStopCause::None)
        return FALSE;
    rdpContext *context = instance->context;
    PubSub_SubscribeChannelConnected(context->pubSub, &TRdpSessionCore::channelConnected);
    PubSub_SubscribeChannelDisconnected(context->pubSub, &TRdpSessionCore::channelDisconnected);
    return freerdp_client_load_addins(context->channels, context->settings);
}

BOOL TRdpSessionCore::postConnect(freerdp *instance)
{
    TRdpSessionCore *core = of(instance);
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32)) {
        core->FOutOfMemory = true; // the drawing surface or its codecs could not be allocated
        return FALSE;
    }
    rdpPointer pointer{};
    pointer.size = sizeof(TRdpPointer);
    pointer.New = &TRdpSessionCore::pointerNew;
    pointer.Free = &TRdpSessionCore::pointerFree;
    pointer.Set = &TRdpSessionCore::pointerSet;
    pointer.SetNull = &TRdpSessionCore::pointerSetNull;
    pointer.SetDefault = &TRdpSessionCore::pointerSetDefault;
    pointer.SetPosition = &TRdpSessionCore::pointerSetPosition;
    graphics_register_pointer(instance->context->graphics, &pointer);

    rdpUpdate *update = instance->context->update;
    update->EndPaint = &TRdpSessionCore::endPaint;
    update->DesktopResize = &TRdpSessionCore::desktopResize;
    core->announceDesktopSize(instance->context->gdi);
    return TRUE;
}

// Gives the frame buffer the desktop's size and tells the GUI side.
void TRdpSessionCore::announceDesktopSize(const rdpGdi *gdi)
{
    const QSize size(gdi->width, gdi->height);
    const bool notify = FFrames->resize(size);
    post([size, notify](TRdpSessionEvents *s) {
        s->sessionDesktopResized(size);
        if (notify)
            s->sessionFramesChanged();
    });
}

void TRdpSessionCore::postDisconnect(freerdp *instance) { gdi_free(instance); }

BOOL TRdpSessionCore::authenticate(freerdp *, char **, char **, char **)
{
    // The control asks for no credentials of its own: what it was given is all there is.
    return FALSE;
}

namespace {

TRdpCertificateQuestion certificateQuestion(const char *host, UINT16 port, const char *subject, const char *issuer,
                                            const char *fingerprint)
{
    TRdpCertificateQuestion q;
    q.Host = utf8(host);
    q.Port = port;
    q.Subject = utf8(subject);
    q.Issuer = utf8(issuer);
    q.Fingerprint = fingerprintText(fingerprint);
    return q;
}

} // namespace

DWORD TRdpSessionCore::verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *,
                                         const char *subject, const char *issuer, const char *fingerprint, DWORD flags)
{
    TRdpCertificateQuestion q = certificateQuestion(host, port, subject, issuer, fingerprint);
    q.NameMismatch = (flags & VERIFY_CERT_FLAG_MISMATCH) != 0;
    return of(instance)->ask(q);
}

DWORD TRdpSessionCore::verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port, const char *,
                                                const char *subject, const char *issuer, const char *fingerprint,
                                                const char *, const char *, const char *oldFingerprint, DWORD flags)
{
    TRdpCertificateQuestion q = certificateQuestion(host, port, subject, issuer, fingerprint);
    q.NameMismatch = (flags & VERIFY_CERT_FLAG_MISMATCH) != 0;
    q.Changed = true;
    q.OldFingerprint = fingerprintText(oldFingerprint);
    return of(instance)->ask(q);
}

int TRdpSessionCore::logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type)
{
    const int code = RdpLogonErrorCode(data, type);
    of(instance)->post([code](TRdpSessionEvents *s) { s->sessionLogonError(code); });
    return 1;
}

BOOL TRdpSessionCore::endPaint(rdpContext *context)
{
    rdpGdi *gdi = context->gdi;
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd)
        return TRUE;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (hwnd->invalid->null)
        return TRUE;
    QList<QRect> rects;
    if (hwnd->ninvalid > 0 && hwnd->cinvalid) {
        for (int i = 0; i < hwnd->ninvalid; ++i)
            rects.append(QRect(hwnd->cinvalid[i].x, hwnd->cinvalid[i].y, hwnd->cinvalid[i].w, hwnd->cinvalid[i].h));
    } else {
        rects.append(QRect(hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h));
    }
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;

    TRdpSessionCore *core = of(context);
    if (core->FFrames->update(gdi->primary_buffer, int(gdi->stride), QSize(gdi->width, gdi->height), rects))
        core->post([](TRdpSessionEvents *s) { s->sessionFramesChanged(); });
    return TRUE;
}

BOOL TRdpSessionCore::desktopResize(rdpContext *context)
{
    rdpSettings *settings = context->settings;
    const UINT32 width = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
    if (!gdi_resize(context->gdi, width, height)) {
        of(context)->FOutOfMemory = true;
        return FALSE;
    }
    of(context)->announceDesktopSize(context->gdi);
    return TRUE;
}

void TRdpSessionCore::channelConnected(void *ctx, ChannelConnectedEventArgs *e)
{
    auto *context = static_cast<rdpContext *>(ctx);
    TRdpSessionCore *core = of(context);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        if (context->gdi)
            gdi_graphics_pipeline_init(context->gdi, static_cast<RdpgfxClientContext *>(e->pInterface));
    } else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        std::weak_ptr<TRdpSessionCore> weak = core->weak_from_this();
        core->FClipboard = std::make_unique<TRdpClipboard>(
            static_cast<CliprdrClientContext *>(e->pInterface), [weak](const QString &text) {
                if (const auto c = weak.lock())
                    c->post([text](TRdpSessionEvents *s) { s->sessionRemoteClipboardText(text); });
            });
        core->FClipboard->setLocalText(core->FLocalClipboardText);
    }
}

BOOL TRdpSessionCore::pointerNew(rdpContext *context, rdpPointer *pointer)
{
    auto *p = reinterpret_cast<TRdpPointer *>(pointer);
    p->Image = nullptr;
    const int width = int(pointer->width);
    const int height = int(pointer->height);
    if (width <= 0 || height <= 0 || width > 384 || height > 384 || !context->gdi)
        return TRUE; // nothing to show; Set falls back to the arrow
    auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    if (!freerdp_image_copy_from_pointer_data(image->bits(), PIXEL_FORMAT_BGRA32, UINT32(image->bytesPerLine()), 0, 0,
                                              pointer->width, pointer->height, pointer->xorMaskData,
                                              pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
                                              pointer->xorBpp, &context->gdi->palette))
        return FALSE;
    p->Image = image.release();
    return TRUE;
}

void TRdpSessionCore::pointerFree(rdpContext *, rdpPointer *pointer)
{
    auto *p = reinterpret_cast<TRdpPointer *>(pointer);
    delete p->Image;
    p->Image = nullptr;
}

BOOL TRdpSessionCore::pointerSet(rdpContext *context, const rdpPointer *pointer)
{
    const auto *p = reinterpret_cast<const TRdpPointer *>(pointer);
    if (!p->Image)
        return pointerSetDefault(context);
    const QImage image = *p->Image; // shared, never written again
    const QPoint hotSpot(int(pointer->xPos), int(pointer->yPos));
    of(context)->post([image, hotSpot](TRdpSessionEvents *s) {
        s->sessionRemoteCursorChanged(QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y()));
    });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetNull(rdpContext *context)
{
    of(context)->post([](TRdpSessionEvents *s) { s->sessionRemoteCursorChanged(QCursor(Qt::BlankCursor)); });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetDefault(rdpContext *context)
{
    of(context)->post([](TRdpSessionEvents *s) { s->sessionRemoteCursorChanged(QCursor(Qt::ArrowCursor)); });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetPosition(rdpContext *, UINT32, UINT32)
{
    return TRUE; // the local pointer is the user's: the remote computer does not move it
}

void TRdpSessionCore::connectionStateChanged(void *ctx, ConnectionStateChangeEventArgs *e)
{
    TRdpSessionCore *core = of(static_cast<rdpContext *>(ctx));
    core->FFurthestState = std::max(core->FFurthestState, e->state);
}

void TRdpSessionCore::channelDisconnected(void *ctx, ChannelDisconnectedEventArgs *e)
{
    auto *context = static_cast<rdpContext *>(ctx);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        if (context->gdi)
            gdi_graphics_pipeline_uninit(context->gdi, static_cast<RdpgfxClientContext *>(e->pInterface));
    } else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        of(context)->FClipboard.reset();
    }
}

// ---- GUI thread

// The FreeRDP client is set up on the session thread (run), never on the GUI thread.
bool TRdpSessionCore::start() { return startThread(); }

void TRdpSessionCore::sendKey(quint32 rdpScancode, bool down)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_keyboard_event_ex(FContext->input, down, rdpScancode);
}

void TRdpSessionCore::sendPause()
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_keyboard_pause_event(FContext->input);
}

void TRdpSessionCore::sendMouse(quint16 flags, QPoint desktopPos)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_mouse_event(FContext->input, flags, UINT16(desktopPos.x()), UINT16(desktopPos.y()));
}

void TRdpSessionCore::sendExtendedMouse(quint16 flags, QPoint desktopPos)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_extended_mouse_event(FContext->input, flags, UINT16(desktopPos.x()), UINT16(desktopPos.y()));
}

void TRdpSessionCore::sendFocusIn(quint32 lockKeyFlags)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_focus_in_event(FContext->input, UINT16(lockKeyFlags));
}

std::shared_ptr<TRdpSessionLink> CreateRdpSessionCore(const TRdpConnectionOptions &options,
                                                      std::shared_ptr<TRdpFrameBuffer> frames,
                                                      TRdpSessionEvents *events)
{
    return std::make_shared<TRdpSessionCore>(options, std::move(frames), events);
}

int RdpSessionThreadCount() { return TSessionThreads::instance()->count(); }

bool WaitForRdpSessionThreads(int milliseconds)
{
    return TSessionThreads::instance()->waitForNone(std::chrono::milliseconds(std::max(0, milliseconds)));
}

void SetRdpSessionThreadEndHook(std::function<void()> hook)
{
    TSessionThreads::instance()->setEndHook(std::move(hook));
}
