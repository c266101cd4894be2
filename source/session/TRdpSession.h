#pragma once

#include "uRdpEngine.h"
#include "uRdpSettingsMap.h"
#include "uRdpTypes.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TRdpFrameBuffer;

// The life of one session; a session object goes through it once:
//
//   Idle ──start()──▶ Waiting ──its turn──▶ Connecting ──session active──▶ Connected
//                        │                      │                              │
//                        └─ stop() ─────────────┴─ failure, stop(), time limit ┴─ connection closed ──▶ Closed
//
// Waiting: at most TRdpConnectQueue::Capacity sessions of the process connect at the same
// moment; the others wait their turn in the order they started, holding no client and no
// thread yet. A stop() while waiting closes the session at once (finished() follows from the
// event loop, as our own disconnect). Otherwise stop() only asks the session thread to end
// (abort, its own socket shut down while it connects, a pending certificate question answered
// "reject"); the state stays until the connection is closed, then finished() follows and the
// state is Closed, which is final. The thread may still be ending by then: it ends on its own.
//
// Connecting includes the certificate question and the credential question (the user name or
// password missing, or refused by the server: asked at most three times in a row, each new try
// with a fresh client); the connect time limit does not run while one is open. Connected
// includes connecting again in place after the connection was lost without a server reason
// (reconnecting(): reconnectingStarted per attempt, input dropped), until reconnected(), or
// Closed once every attempt failed or cancelReconnect() gave up.
enum class TRdpSessionState { Idle, Waiting, Connecting, Connected, Closed };

// One RDP connection over FreeRDP (in the engine plugin, loaded by the first start()), run on a
// session thread of its own. No widget here: values in (options, input, local clipboard text,
// certificate answers), signals out (state, dirty frames, questions, remote clipboard text, the
// end). All public functions and all signals
// belong to the GUI thread; the session thread reaches this object only through queued calls.
class TRdpSession : public QObject, private TRdpSessionEvents
{
    Q_OBJECT

public:
    explicit TRdpSession(const TRdpConnectionOptions &options, QObject *parent = nullptr);
    // Asks the session thread to end and returns at once, without waiting for it: the thread
    // finishes on its own, frees what it used and reaches this object no more.
    ~TRdpSession() override;

    // Session threads still running in this process, those of destroyed sessions included.
    static int runningThreadCount();
    // For a normal exit: waits at most this long until no session thread runs; true when none
    // does any more.
    static bool waitForAllEnded(int milliseconds);
    // Tests: runs on every session thread as its last step; empty for none.
    static void setThreadEndHook(std::function<void()> hook);

    TRdpSessionState state() const { return FState; }
    std::shared_ptr<TRdpFrameBuffer> frameBuffer() const;

    // Connecting longer than this (time spent waiting for the turn or on a certificate or
    // credential question excluded) ends the session as timed out; 0 for no limit. Before start().
    void setConnectTimeLimit(int milliseconds) { FConnectTimeLimit = milliseconds; }

    // Waits for the turn to connect (TRdpConnectQueue).
    void start();
    void stop();
    // The turn has come (TRdpConnectQueue only): the client is set up on a session thread of its
    // own, which connects.
    void beginConnecting();

    // Input; dropped unless the state is Connected.
    void sendKey(quint32 rdpScancode, bool down);
    void sendPause();
    void sendMouse(quint16 flags, QPoint desktopPos);
    void sendExtendedMouse(quint16 flags, QPoint desktopPos);
    void sendFocusIn(quint32 lockKeyFlags);

    // How the frames of this session were drawn so far (nothing before its client is set up).
    TRdpDrawingStatistics drawingStatistics() const;
    // Asks the server for a desktop of this size through the Display Control channel, where it
    // offers one (desktopResized follows once the server has resized); only the latest size
    // asked for before the session connects is sent.
    void requestDesktopSize(QSize size);

    // The local clipboard now holds this text ("" when it holds none).
    void setLocalClipboardText(const QString &text);

    // The answer to the last certificateQuestion.
    void answerCertificate(TRdpCertificateAnswer answer);
    // The answer to the last credentialQuestion; no value when the user declined.
    void answerCredentials(const std::optional<TRdpCredentials> &credentials);

    // Connected, but the connection was lost and the session is connecting again in place
    // (input is dropped meanwhile).
    bool reconnecting() const { return FReconnecting; }
    // Gives up connecting again: the session ends as a lost connection.
    void cancelReconnect();

Q_SIGNALS:
    void stateChanged(TRdpSessionState state);
    // Parts of the frame buffer changed; its pending region says which.
    void framesChanged();
    void desktopResized(QSize size);
    // The remote computer's pointer shape (an image, hidden, or the default arrow).
    void remoteCursorChanged(const QCursor &cursor);
    // Answer with answerCertificate; certificateQuestionCancelled when the session ends first.
    void certificateQuestion(const TRdpCertificateQuestion &question);
    void certificateQuestionCancelled();
    // Answer with answerCredentials; certificateQuestionCancelled when the session ends first.
    void credentialQuestion(const TRdpCredentialQuestion &question);
    // The logon with credentials typed with "remember" ticked has succeeded.
    void credentialsAccepted(const TRdpCredentials &credentials);
    void remoteClipboardText(const QString &text);
    void logonError(int code);
    // The connection was lost; attempt `attempt` of `attempts` to connect again is under way.
    void reconnectingStarted(int attempt, int attempts);
    void reconnected();
    // The session thread has ended; state() is Closed.
    void finished(int reason, const QString &cause);

private:
    QObject *eventContext() override;
    void sessionConnected() override;
    void sessionFinished(int reason, const QString &cause) override;
    void sessionQuestion(const TRdpCertificateQuestion &question) override;
    void sessionQuestionCancelled() override;
    void sessionCredentialQuestion(const TRdpCredentialQuestion &question) override;
    void sessionCredentialsAccepted(const TRdpCredentials &credentials) override;
    void sessionReconnecting(int attempt, int attempts) override;
    void sessionReconnected() override;
    void sessionDesktopResized(QSize size) override;
    void sessionFramesChanged() override;
    void sessionLogonError(int code) override;
    void sessionRemoteClipboardText(const QString &text) override;
    void sessionRemoteCursorChanged(const QCursor &cursor) override;

    void setState(TRdpSessionState state);
    void closeNow(int reason, const QString &cause);
    void onQuestion(const TRdpCertificateQuestion &question);
    void pauseConnectClock();
    void resumeConnectClock();
    void onFinished(int reason, const QString &cause);
    void onConnectTimeUp();

    const TRdpConnectionOptions FOptions;
    const std::shared_ptr<TRdpFrameBuffer> FFrames;
    std::shared_ptr<TRdpSessionLink> FLink; // from start() on
    std::optional<QString> FLocalClipboardText;
    std::optional<QSize> FDesktopSizeWanted;
    TRdpSessionState FState = TRdpSessionState::Idle;
    int FConnectTimeLimit = 0;
    int FConnectTimeLeft = 0;
    QElapsedTimer FConnectClock;
    QTimer FConnectTimer;
    bool FQuestionOpen = false;
    bool FReconnecting = false;
};
