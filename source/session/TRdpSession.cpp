/*
 * Drives one connection through the states of TRdpSessionState. start() queues the session with
 * TRdpConnectQueue, which later calls beginConnecting. That creates the engine link with the
 * options, the shared frame buffer and this object as the event target, then starts its thread.
 * Reports from the session thread arrive through the TRdpSessionEvents overrides and are
 * re-emitted as signals; a question pauses the connect timer until it is answered. Clipboard text
 * and the wanted desktop size are kept so that a link created later gets them too.
 */
#include "TRdpSession.h"

#include "TRdpConnectQueue.h"
#include "TRdpFrameBuffer.h"

#include <QCursor>
#include <QMetaObject>

#include <algorithm>
#include <utility>

TRdpSession::TRdpSession(const TRdpConnectionOptions &options, QObject *parent)
    : QObject(parent)
    , FOptions(options)
    , FFrames(std::make_shared<TRdpFrameBuffer>())
{
    FConnectTimer.setSingleShot(true);
    connect(&FConnectTimer, &QTimer::timeout, this, &TRdpSession::onConnectTimeUp);
}

TRdpSession::~TRdpSession()
{
    // Leaving the queue first means it cannot call beginConnecting on this object once it is
    // destroyed.
    TRdpConnectQueue::instance().leave(this);
    if (!FLink)
        return;
    // Detached first: from here on the session thread posts nothing to this object.
    FLink->detachEvents();
    // Only Connecting and Connected may still have a running thread to stop; after Closed the link
    // is left as it is.
    if (FState == TRdpSessionState::Connecting || FState == TRdpSessionState::Connected)
        FLink->requestStop(TRdpStopCause::User);
}

int TRdpSession::runningThreadCount()
{
    IRdpEngine *engine = RdpEngine::IfLoaded();
    return engine ? engine->runningThreadCount() : 0;
}

bool TRdpSession::waitForAllEnded(int milliseconds)
{
    IRdpEngine *engine = RdpEngine::IfLoaded();
    return engine ? engine->waitForAllEnded(milliseconds) : true;
}

void TRdpSession::setThreadEndHook(std::function<void()> hook)
{
    if (IRdpEngine *engine = RdpEngine::Instance())
        engine->setThreadEndHook(std::move(hook));
}

std::shared_ptr<TRdpFrameBuffer> TRdpSession::frameBuffer() const { return FFrames; }

void TRdpSession::start()
{
    // A second start(), or a start() after Closed, does nothing: a session goes through its states
    // once.
    if (FState != TRdpSessionState::Idle)
        return;
    setState(TRdpSessionState::Waiting);
    TRdpConnectQueue::instance().enqueue(this);
}

void TRdpSession::beginConnecting()
{
    if (FState != TRdpSessionState::Waiting)
        return;
    setState(TRdpSessionState::Connecting);
    QString cause;
    if (IRdpEngine *engine = RdpEngine::Instance(&cause)) {
        // Only the link is made here: the FreeRDP client is set up on the session thread.
        TRdpConnectionOptions options = FOptions;
        // A keyboard layout of 0 in the options is replaced by the engine's keyboardLayout();
        // FOptions itself stays unchanged.
        if (options.KeyboardLayout == 0)
            options.KeyboardLayout = engine->keyboardLayout();
        FLink = engine->createSession(options, FFrames, this);
        // Values set before the link existed are handed over before start(), so the first
        // connection already has them.
        if (FLocalClipboardText)
            FLink->setLocalClipboardText(*FLocalClipboardText);
        if (FDesktopSizeWanted)
            FLink->requestDesktopSize(*FDesktopSizeWanted);
        // When the thread cannot start, the link is detached before it is dropped so it posts
        // nothing here. The session then closes as a connect failure with this cause.
        if (!FLink->start()) {
            FLink->detachEvents();
            FLink.reset();
            cause = tr("No thread could be started for the session.");
        }
    }
    if (!FLink) {
        closeNow(RdpClientReason::ConnectFailed, cause);
        return;
    }
    // The timer starts only after the link is running, so the time spent waiting for the turn is
    // not counted. FConnectTimeLeft holds the whole budget for pauseConnectClock to reduce.
    if (FConnectTimeLimit > 0) {
        FConnectTimeLeft = FConnectTimeLimit;
        FConnectClock.start();
        FConnectTimer.start(FConnectTimeLimit);
    }
}

// Closed without a session thread; the signals follow from the event loop, as a thread's would.
void TRdpSession::closeNow(int reason, const QString &cause)
{
    // The state is set directly rather than through setState, so no signal fires during the call.
    // stateChanged and then finished follow from the event loop.
    TRdpConnectQueue::instance().leave(this);
    FState = TRdpSessionState::Closed;
    QMetaObject::invokeMethod(
        this,
        [this, reason, cause] {
            Q_EMIT stateChanged(TRdpSessionState::Closed);
            Q_EMIT finished(reason, cause);
        },
        Qt::QueuedConnection);
}

void TRdpSession::stop()
{
    if (FState == TRdpSessionState::Waiting) {
        closeNow(1, QString()); // our own disconnect, as the session thread would report it
        return;
    }
    // Idle and Closed ignore stop(); in Connecting and Connected only a request is sent, and the
    // state changes when the thread reports the end.
    if (FState != TRdpSessionState::Connecting && FState != TRdpSessionState::Connected)
        return;
    FLink->requestStop(TRdpStopCause::User);
}

void TRdpSession::cancelReconnect()
{
    // Does nothing unless a reconnect is under way on a Connected session.
    if (FReconnecting && FState == TRdpSessionState::Connected)
        FLink->requestStop(TRdpStopCause::ReconnectCancelled);
}

void TRdpSession::onConnectTimeUp()
{
    // A timeout that arrives after connecting ended, or while a question is open, is ignored.
    if (FState != TRdpSessionState::Connecting || FQuestionOpen)
        return;
    FLink->requestStop(TRdpStopCause::TimeLimit);
}

void TRdpSession::setState(TRdpSessionState state)
{
    // Closed is final: no later state takes effect, and setting the current state again emits
    // nothing.
    if (FState == state || FState == TRdpSessionState::Closed)
        return;
    const TRdpSessionState before = std::exchange(FState, state);
    // Leaving Connecting by any route stops the connect timer.
    if (state != TRdpSessionState::Connecting)
        FConnectTimer.stop();
    if (before == TRdpSessionState::Connecting)
        TRdpConnectQueue::instance().leave(this); // the next one's turn
    Q_EMIT stateChanged(state);
}

// The time the user takes to answer a question does not count against the connect time limit.
void TRdpSession::pauseConnectClock()
{
    if (FConnectTimer.isActive()) {
        // The remaining time shrinks by the time elapsed, never below 0. For example, with 10000
        // ms left and 3000 ms elapsed, 7000 ms remain.
        FConnectTimeLeft = std::max(0, FConnectTimeLeft - int(FConnectClock.elapsed()));
        FConnectTimer.stop();
    }
    // The flag is set even when no timer runs, so onConnectTimeUp and resumeConnectClock know a
    // question is open.
    FQuestionOpen = true;
}

void TRdpSession::resumeConnectClock()
{
    if (!FQuestionOpen)
        return;
    FQuestionOpen = false;
    if (FConnectTimeLimit > 0 && FState == TRdpSessionState::Connecting) {
        FConnectClock.start();
        // A budget used up while the question was open still gets a 1 ms timer, so the time-up
        // check runs right after the answer.
        FConnectTimer.start(std::max(1, FConnectTimeLeft));
    }
}

void TRdpSession::onQuestion(const TRdpCertificateQuestion &question)
{
    pauseConnectClock();
    Q_EMIT certificateQuestion(question);
}

void TRdpSession::answerCertificate(TRdpCertificateAnswer answer)
{
    if (FLink)
        FLink->answer(answer);
    resumeConnectClock();
}

void TRdpSession::answerCredentials(const std::optional<TRdpCredentials> &credentials)
{
    if (FLink)
        FLink->answerCredentials(credentials);
    resumeConnectClock();
}

void TRdpSession::onFinished(int reason, const QString &cause)
{
    // Clearing these flags makes reconnecting() and the input checks agree with the Closed state
    // that follows.
    FConnectTimer.stop();
    FQuestionOpen = false;
    FReconnecting = false;
    setState(TRdpSessionState::Closed);
    Q_EMIT finished(reason, cause);
}

void TRdpSession::sendKey(quint32 rdpScancode, bool down)
{
    // Input is dropped while reconnecting as well as in any state other than Connected; the same
    // rule holds for every send function below.
    if (FState == TRdpSessionState::Connected && !FReconnecting)
        FLink->sendKey(rdpScancode, down);
}

void TRdpSession::sendPause()
{
    if (FState == TRdpSessionState::Connected && !FReconnecting)
        FLink->sendPause();
}

void TRdpSession::sendMouse(quint16 flags, QPoint desktopPos)
{
    if (FState == TRdpSessionState::Connected && !FReconnecting)
        FLink->sendMouse(flags, desktopPos);
}

void TRdpSession::sendExtendedMouse(quint16 flags, QPoint desktopPos)
{
    if (FState == TRdpSessionState::Connected && !FReconnecting)
        FLink->sendExtendedMouse(flags, desktopPos);
}

void TRdpSession::sendFocusIn(quint32 lockKeyFlags)
{
    if (FState == TRdpSessionState::Connected && !FReconnecting)
        FLink->sendFocusIn(lockKeyFlags);
}

TRdpDrawingStatistics TRdpSession::drawingStatistics() const
{
    return FLink ? FLink->drawingStatistics() : TRdpDrawingStatistics();
}

void TRdpSession::requestDesktopSize(QSize size)
{
    if (FState == TRdpSessionState::Closed)
        return;
    // Kept even with a link, so each call overwrites the size that beginConnecting would hand to a
    // link made later.
    FDesktopSizeWanted = size;
    if (FLink)
        FLink->requestDesktopSize(size);
}

void TRdpSession::setLocalClipboardText(const QString &text)
{
    // Stored for a link made later; a link that already exists gets the text at once.
    FLocalClipboardText = text;
    if (FLink)
        FLink->setLocalClipboardText(text);
}

// ---- what the session thread reports, queued to this object

QObject *TRdpSession::eventContext() { return this; }
// Moving from Connecting to Connected also makes the session leave the connect queue, in setState.
void TRdpSession::sessionConnected() { setState(TRdpSessionState::Connected); }
void TRdpSession::sessionFinished(int reason, const QString &cause) { onFinished(reason, cause); }
void TRdpSession::sessionQuestion(const TRdpCertificateQuestion &question) { onQuestion(question); }
void TRdpSession::sessionQuestionCancelled() { Q_EMIT certificateQuestionCancelled(); }
void TRdpSession::sessionCredentialQuestion(const TRdpCredentialQuestion &question)
{
    // A credential question pauses the connect clock the same way a certificate question does.
    pauseConnectClock();
    Q_EMIT credentialQuestion(question);
}
void TRdpSession::sessionCredentialsAccepted(const TRdpCredentials &credentials)
{
    Q_EMIT credentialsAccepted(credentials);
}
void TRdpSession::sessionReconnecting(int attempt, int attempts)
{
    // The flag is set before the signal, so input sent by receivers of reconnectingStarted is
    // already dropped.
    FReconnecting = true;
    Q_EMIT reconnectingStarted(attempt, attempts);
}
void TRdpSession::sessionReconnected()
{
    FReconnecting = false;
    Q_EMIT reconnected();
}
void TRdpSession::sessionDesktopResized(QSize size) { Q_EMIT desktopResized(size); }
void TRdpSession::sessionFramesChanged() { Q_EMIT framesChanged(); }
void TRdpSession::sessionLogonError(int code) { Q_EMIT logonError(code); }
void TRdpSession::sessionRemoteClipboardText(const QString &text) { Q_EMIT remoteClipboardText(text); }
void TRdpSession::sessionRemoteCursorChanged(const QCursor &cursor) { Q_EMIT remoteCursorChanged(cursor); }
