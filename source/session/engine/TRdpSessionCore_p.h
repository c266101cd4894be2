#pragma once

// The library's side of one session, shared by the files of this folder, one concern each:
// TRdpSessionCore.cpp (life cycle, the connect and the session loop), TRdpSessionCertificates.cpp,
// TRdpSessionCredentials.cpp, TRdpSessionReconnect.cpp, TRdpSessionGraphics.cpp (drawing surface and graphics
// pipeline), TRdpSessionPointer.cpp, TRdpSessionChannels.cpp, TRdpSessionDisplayControl.cpp,
// TRdpSessionInput.cpp.

#include "TRdpSessionCore.h"
#include "TRdpSocketCopy.h"
#include "uRdpReasons.h"
#include "uRdpSettingsMap.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <freerdp/client.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/client/disp.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/graphics.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcRdp)

class TRdpClipboard;
class TRdpSessionCore;

struct TRdpContext
{
    rdpClientContext Common;
    TRdpSessionCore *Core;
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
    void answerCredentials(const std::optional<TRdpCredentials> &credentials) override;
    void setLocalClipboardText(const QString &text) override;
    void detachEvents() override;
    void sendKey(quint32 rdpScancode, bool down) override;
    void sendPause() override;
    void sendMouse(quint16 flags, QPoint desktopPos) override;
    void sendExtendedMouse(quint16 flags, QPoint desktopPos) override;
    void sendFocusIn(quint32 lockKeyFlags) override;
    TRdpDrawingStatistics drawingStatistics() const override;
    void requestDesktopSize(QSize size) override;

private:
    static TRdpSessionCore *of(freerdp *instance) { return reinterpret_cast<TRdpContext *>(instance->context)->Core; }
    static TRdpSessionCore *of(rdpContext *context) { return reinterpret_cast<TRdpContext *>(context)->Core; }

    // Runs f(events) on the GUI thread unless the GUI object is gone or detached.
    template<typename F>
    bool post(F &&f);

    bool stopping() const { return FStopCause.load() != TRdpStopCause::None; }

    // Life cycle (TRdpSessionCore.cpp), session thread.
    bool createContext();
    bool applySettings();
    bool setUpClient();
    TRdpEndFacts failedConnectFacts();
    TRdpEndFacts runConnected();
    void freeContext();
    bool startThread();
    void run();
    bool connectToServer();
    void copyTransportSocket();
    bool runLoop();
    void runPendingWork();
    void finish(const TRdpEndFacts &facts);
    static BOOL clientNew(freerdp *instance, rdpContext *context);
    static BOOL preConnect(freerdp *instance);
    static BOOL postConnect(freerdp *instance);
    static void postDisconnect(freerdp *instance);
    static void connectionStateChanged(void *context, ConnectionStateChangeEventArgs *e);

    // Certificates (TRdpSessionCertificates.cpp): questions that block the session thread.
    DWORD ask(TRdpCertificateQuestion question);
    static DWORD verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                   const char *subject, const char *issuer, const char *fingerprint, DWORD flags);
    static DWORD verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                          const char *subject, const char *issuer, const char *fingerprint,
                                          const char *oldSubject, const char *oldIssuer, const char *oldFingerprint,
                                          DWORD flags);

    // Credentials and logon (TRdpSessionCredentials.cpp): questions that block the session thread.
    static constexpr int MaxCredentialAsks = 3;
    bool askCredentials(bool refused);
    TRdpConnectionOptions connectOptions() const;
    bool retryLogon(const TRdpEndFacts &facts);
    void rememberCredentials();
    static BOOL authenticate(freerdp *instance, char **username, char **password, char **domain);
    static int logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type);

    // Connecting again after a dropped connection (TRdpSessionReconnect.cpp).
    static constexpr int ReconnectAttempts = 5;
    bool reconnect();
    bool pauseBeforeReconnect(int milliseconds);

    // The drawing surface and the graphics pipeline (TRdpSessionGraphics.cpp).
    bool initGraphics(freerdp *instance);
    void announceDesktopSize(const rdpGdi *gdi);
    static void graphicsChannelConnected(rdpContext *context, void *pipeline);
    static void graphicsChannelDisconnected(rdpContext *context, void *pipeline);
    static BOOL endPaint(rdpContext *context); // any thread, under FreeRDP's update lock
    static BOOL desktopResize(rdpContext *context);
    // The pipeline's handler of surface commands, counting the codec of each (channel thread).
    static UINT surfaceCommand(RdpgfxClientContext *pipeline, const RDPGFX_SURFACE_COMMAND *cmd);

    // The remote pointer (TRdpSessionPointer.cpp).
    static void registerPointer(rdpContext *context);
    static BOOL pointerNew(rdpContext *context, rdpPointer *pointer);
    static void pointerFree(rdpContext *context, rdpPointer *pointer);
    static BOOL pointerSet(rdpContext *context, const rdpPointer *pointer);
    static BOOL pointerSetNull(rdpContext *context);
    static BOOL pointerSetDefault(rdpContext *context);
    static BOOL pointerSetPosition(rdpContext *context, UINT32 x, UINT32 y);

    // Channels (TRdpSessionChannels.cpp): the clipboard here, the graphics pipeline handed on.
    static void channelConnected(void *context, ChannelConnectedEventArgs *e);
    static void channelDisconnected(void *context, ChannelDisconnectedEventArgs *e);

    // The desktop's size asked for through the Display Control channel
    // (TRdpSessionDisplayControl.cpp). The channel and its capabilities come on the dynamic
    // channels' thread, the request is sent from the session thread.
    void displayControlConnected(DispClientContext *channel);
    void displayControlDisconnected();
    void sendDesktopSize();
    static UINT displayControlCaps(DispClientContext *channel, UINT32 maxMonitors, UINT32 areaFactorA,
                                   UINT32 areaFactorB);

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
    TRdpSocketCopy FSocketCopy;

    std::mutex FQuestionMutex;
    std::condition_variable FQuestionCond;
    std::optional<TRdpCertificateAnswer> FAnswer;
    std::optional<std::optional<TRdpCredentials>> FCredentialAnswer; // guarded by FQuestionMutex
    std::optional<TRdpCredentials> FCredentials;                     // session thread: what the user typed last
    int FCredentialAsks = 0;                                         // session thread
    bool FLogonCancelled = false;                                    // session thread
    bool FCertificateRejected = false;                               // session thread only
    QString FAcceptedFingerprint;                  // session thread only: the certificate accepted in this session
    int FFurthestState = CONNECTION_STATE_INITIAL; // session thread only
    bool FOutOfMemory = false;                     // session thread only: no drawing surface

    mutable std::mutex FStatisticsMutex;
    TRdpDrawingStatistics FStatistics; // guarded by FStatisticsMutex
    // GDI's own handler of surface commands, which surfaceCommand passes them on to.
    UINT (*FGdiSurfaceCommand)(RdpgfxClientContext *, const RDPGFX_SURFACE_COMMAND *) = nullptr;

    HANDLE FWakeEvent = nullptr;
    std::mutex FWorkMutex;
    std::optional<QString> FPendingClipboardText;
    std::mutex FDisplayMutex;
    DispClientContext *FDisplayControl = nullptr; // guarded by FDisplayMutex
    bool FDisplayControlReady = false;            // guarded: the server's capabilities arrived
    std::optional<QSize> FPendingDesktopSize;     // guarded
    std::optional<QSize> FSentDesktopSize;        // guarded: asked for last, again after a reconnect
    QString FLocalClipboardText;               // session thread
    std::unique_ptr<TRdpClipboard> FClipboard; // session thread
};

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
