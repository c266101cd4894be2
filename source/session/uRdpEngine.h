#pragma once

#include "uRdpSettingsMap.h"
#include "uRdpTypes.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <optional>

class QCursor;
class QObject;
class TRdpFrameBuffer;

// The RDP client library (FreeRDP and the hundred libraries it pulls in) lives in a plugin next
// to the executable, loaded at the first connect, so that a start without sessions pays nothing
// for it. The GUI side (TRdpSession, the control, the windows) talks to it through the
// interfaces below only.

enum class TRdpStopCause { None, User, TimeLimit, ReconnectCancelled };

// What the library's side of one session reports to the GUI side. Every call comes on the GUI
// thread, queued to eventContext(), and only while that object lives and the link has not been
// told to detach.
class TRdpSessionEvents
{
public:
    virtual QObject *eventContext() = 0;
    virtual void sessionConnected() = 0;
    virtual void sessionFinished(int reason, const QString &cause) = 0;
    // Answer with TRdpSessionLink::answer; sessionQuestionCancelled when the session ends first.
    virtual void sessionQuestion(const TRdpCertificateQuestion &question) = 0;
    virtual void sessionQuestionCancelled() = 0;
    // Answer with TRdpSessionLink::answerCredentials; sessionQuestionCancelled when the session
    // ends first.
    virtual void sessionCredentialQuestion(const TRdpCredentialQuestion &question) = 0;
    // The logon with credentials the user typed and asked to remember has succeeded.
    virtual void sessionCredentialsAccepted(const TRdpCredentials &credentials) = 0;
    // The connection was lost: attempt `attempt` of `attempts` to connect again is under way
    // (input is not sent meanwhile); sessionReconnected once one succeeded.
    virtual void sessionReconnecting(int attempt, int attempts) = 0;
    virtual void sessionReconnected() = 0;
    virtual void sessionDesktopResized(QSize size) = 0;
    virtual void sessionFramesChanged() = 0;
    virtual void sessionLogonError(int code) = 0;
    virtual void sessionRemoteClipboardText(const QString &text) = 0;
    virtual void sessionRemoteCursorChanged(const QCursor &cursor) = 0;

protected:
    ~TRdpSessionEvents() = default;
};

// The library's side of one session, as the GUI thread drives it. Its session thread keeps a
// share of it until it has ended.
class TRdpSessionLink
{
public:
    virtual ~TRdpSessionLink() = default;
    // Sets up the client and starts the session thread; false when that failed.
    virtual bool start() = 0;
    virtual void requestStop(TRdpStopCause cause) = 0;
    virtual void answer(TRdpCertificateAnswer answer) = 0;
    // No value: the user declined to give credentials.
    virtual void answerCredentials(const std::optional<TRdpCredentials> &credentials) = 0;
    virtual void setLocalClipboardText(const QString &text) = 0;
    // From here on nothing more reaches the events object.
    virtual void detachEvents() = 0;
    // Input while connected.
    virtual void sendKey(quint32 rdpScancode, bool down) = 0;
    virtual void sendPause() = 0;
    virtual void sendMouse(quint16 flags, QPoint desktopPos) = 0;
    virtual void sendExtendedMouse(quint16 flags, QPoint desktopPos) = 0;
    virtual void sendFocusIn(quint32 lockKeyFlags) = 0;
    // Any thread.
    virtual TRdpDrawingStatistics drawingStatistics() const = 0;
    // Asks the server for a desktop of this size through the Display Control channel, once the
    // channel is open (only the latest size is kept meanwhile); nothing happens on a server
    // without it. The server's answer arrives as sessionDesktopResized.
    virtual void requestDesktopSize(QSize size) = 0;
};

class IRdpEngine
{
public:
    virtual ~IRdpEngine() = default;
    virtual std::shared_ptr<TRdpSessionLink> createSession(const TRdpConnectionOptions &options,
                                                           std::shared_ptr<TRdpFrameBuffer> frames,
                                                           TRdpSessionEvents *events) = 0;
    // The local keyboard layout (once per process) and the RDP scan code of an X11 key code.
    virtual quint32 keyboardLayout() = 0;
    virtual quint32 scancodeForX11Keycode(quint32 keycode) = 0;
    // Session threads still running, those of ended sessions included.
    virtual int runningThreadCount() = 0;
    virtual bool waitForAllEnded(int milliseconds) = 0;
    virtual void setThreadEndHook(std::function<void()> hook) = 0;
};

#define IRdpEngine_iid "org.vorla.IRdpEngine/3"
Q_DECLARE_INTERFACE(IRdpEngine, IRdpEngine_iid)

namespace RdpEngine {

// The engine, loaded at the first call; nullptr when the plugin cannot be loaded, with error
// (when given) naming the file and what failed. A failed load is not tried again.
IRdpEngine *Instance(QString *error = nullptr);
// The engine if it has been loaded, without loading it.
IRdpEngine *IfLoaded();
// Maps the plugin's libraries (FreeRDP and the ninety it pulls in, some 60 ms) on a thread of
// its own, once; then `ready` runs on the thread of `context` (unless it is gone), where
// Instance() is quick from then on. Runs `ready` from the event loop at once when the engine
// is loaded already or cannot be loaded. GUI thread.
void LoadInBackground(QObject *context, std::function<void()> ready);
// Where the plugin is looked for: VORLA_RDP_PLUGIN when set, else next to the executable.
QString PluginPath();

} // namespace RdpEngine
