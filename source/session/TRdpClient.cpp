/*
 * Implements the RDP client widget. Connect defers building the session until the desktop size can
 * be read. startSession creates a TRdpSession and wires its signals to the private handlers. Those
 * handlers turn session states into the control's signals, ask certificate and credential
 * questions in nested dialogs, mirror the clipboard and move the view in and out of a full-screen
 * window. TPrivate holds all mutable state. StartPending and StartQueued coordinate the deferred
 * start. QuestionDepth tells dropSession whether a question's nested event loop is on the stack,
 * so it can choose between immediate and deferred deletion.
 */
#include "TRdpClient.h"

#include "TRdpCertificateDialog.h"
#include "TRdpCredentialDialog.h"
#include "TRdpDesktopFollower.h"
#include "TRdpFullScreenWindow.h"
#include "TRdpSession.h"
#include "TRdpView.h"
#include "uAppDir.h"
#include "uCertificateStore.h"
#include "uLocalDrives.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace {

// Shared by every control in the process. An empty function means the built-in dialog asks.
TRdpClient::TCertificateAsker &certificateAsker()
{
    static TRdpClient::TCertificateAsker asker;
    return asker;
}

TRdpClient::TCredentialAsker &credentialAsker()
{
    static TRdpClient::TCredentialAsker asker;
    return asker;
}

// Replaces the measured size when either dimension is below RdpMinDesktopSize, e.g. for a widget
// not yet laid out.
constexpr int FallbackWidth = 1024;
constexpr int FallbackHeight = 768;

} // namespace

class TRdpClient::TPrivate
{
public:
    explicit TPrivate(TRdpClient *q)
        : q(q)
    {}

    void startSession();
    TRdpConnectionOptions options() const;
    QSize desktopSize() const;
    void onStateChanged(TRdpSessionState state);
    void onFinished(int reason, const QString &cause);
    void onCertificateQuestion(const TRdpCertificateQuestion &question);
    void onCredentialQuestion(const TRdpCredentialQuestion &question);
    void closeQuestions();
    void onRemoteClipboardText(const QString &text);
    void onLocalClipboardChanged();
    void enterFullScreen();
    void leaveFullScreen();
    void dropSession(bool now);

    TRdpClient *const q;
    QVBoxLayout *Layout = nullptr;
    TRdpView *View = nullptr;
    std::unique_ptr<TRdpSession> Session;
    QPointer<TRdpDesktopFollower> Follower; // with DesktopFollowsView: one per session, a child of q
    QPointer<TRdpFullScreenWindow> FullScreenWindow;
    QPointer<TRdpCertificateDialog> Dialog;
    QPointer<TRdpCredentialDialog> CredentialDialog;
    QMetaObject::Connection ClipboardConnection;
    // The text last copied from the remote side, so its echo through the local clipboard is not
    // sent back.
    QString LastRemoteClipboardText;
    QString Cause;
    bool WantFullScreen = false;
    // StartPending means Connect was called but no session is built yet. It makes Connected()
    // report 2 meanwhile.
    bool StartPending = false;
    // A startSession call is already posted, so at most one is outstanding.
    bool StartQueued = false;
    // Set while the session waits its turn, so waitingFinished is emitted once on the next state
    // change.
    bool WasWaiting = false;
    // How many question handlers are inside their nested event loops right now.
    int QuestionDepth = 0;
};

TRdpClient::TRdpClient(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<TPrivate>(this))
{
    d->Layout = new QVBoxLayout(this);
    d->Layout->setContentsMargins(0, 0, 0, 0);
    d->View = new TRdpView(this);
    d->Layout->addWidget(d->View);
    setFocusProxy(d->View);
    connect(d->View, &TRdpView::reconnectCancelRequested, this, &TRdpClient::CancelReconnect);
    // The view's toggle leaves full screen when in it. It enters full screen only while a start is
    // pending or a session exists.
    connect(d->View, &TRdpView::fullScreenToggleRequested, this, [this] {
        if (d->FullScreenWindow)
            d->leaveFullScreen();
        else if (Connected() != 0)
            d->enterFullScreen();
    });

    // Fills the drive collection once, at construction; options() copies it into each new session.
    for (const TLocalDrive &drive : LocalDrives())
        FDrives.drives().append({drive.Name, drive.Path, true});
}

TRdpClient::~TRdpClient()
{
    // Stops clipboard notifications before anything else of the control is torn down.
    QObject::disconnect(d->ClipboardConnection);
    // The view lets go of the session before the session is dropped below.
    d->View->setSession(nullptr);
    if (d->FullScreenWindow) {
        // It holds the view; both go now, while the private part they call into still exists.
        d->FullScreenWindow->disconnect(this);
        delete d->FullScreenWindow.data();
        d->View = nullptr;
    }
    // Immediate deletion, unless a question handler is still on the stack, in which case it is
    // deferred.
    d->dropSession(true);
}

void TRdpClient::TPrivate::dropSession(bool now)
{
    if (!Session)
        return;
    // Cuts every connection from the session to q, so a session being torn down reports nothing
    // more to this control.
    Session->disconnect(q);
    if (now && QuestionDepth == 0) {
        Session.reset();
        return;
    }
    // One of its signals may still be on the stack (a certificate dialog's nested event loop,
    // or a Connect() from an OnDisconnected handler): end it now, free it once that unwound.
    Session->stop();
    // release() hands ownership to deleteLater, so Session is empty at once and a new one can be
    // built.
    Session.release()->deleteLater();
}

int TRdpClient::Connected() const
{
    // A pending start counts as connecting, even before any session exists.
    if (d->StartPending)
        return 2;
    if (!d->Session)
        return 0;
    switch (d->Session->state()) {
    // Idle, Waiting and Connecting give 2, Connected gives 1, and Closed or no session gives 0.
    case TRdpSessionState::Idle:
    case TRdpSessionState::Waiting:
    case TRdpSessionState::Connecting:
        return 2;
    case TRdpSessionState::Connected:
        return 1;
    case TRdpSessionState::Closed:
        break;
    }
    return 0;
}

bool TRdpClient::Waiting() const { return d->Session && d->Session->state() == TRdpSessionState::Waiting; }

bool TRdpClient::Reconnecting() const { return d->Session && d->Session->reconnecting(); }

void TRdpClient::CancelReconnect()
{
    if (d->Session)
        d->Session->cancelReconnect();
}

// Before Connect and after the end, this reports the requested mode. While a start is pending or a
// session exists, it reports whether a full-screen window is open.
bool TRdpClient::FullScreen() const { return Connected() != 0 ? !d->FullScreenWindow.isNull() : d->WantFullScreen; }

void TRdpClient::setFullScreen(bool on)
{
    d->WantFullScreen = on;
    // While nothing runs or the start is still pending, only the wish is stored, and startSession
    // applies it.
    if (Connected() == 0 || d->StartPending)
        return;
    if (on)
        d->enterFullScreen();
    else
        d->leaveFullScreen();
}

QString TRdpClient::DisconnectCause() const { return d->Cause; }

QImage TRdpClient::FrameImage() const { return d->View->frame(); }

TRdpDrawingStatistics TRdpClient::DrawingStatistics() const
{
    return d->Session ? d->Session->drawingStatistics() : TRdpDrawingStatistics();
}

void TRdpClient::SetCertificateAsker(TCertificateAsker asker) { certificateAsker() = std::move(asker); }

void TRdpClient::SetCredentialAsker(TCredentialAsker asker) { credentialAsker() = std::move(asker); }

void TRdpClient::Connect()
{
    // Ignored while a start is pending or a session is live, so repeated calls start one session.
    if (Connected() != 0)
        return;
    d->Cause.clear();
    // A blank server builds no session. The failure is posted through the event loop, so the
    // caller sees OnDisconnected only after Connect returns, as for any other outcome.
    if (Server.trimmed().isEmpty()) {
        d->Cause = QStringLiteral("No server name was given.");
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT OnDisconnected(RdpClientReason::ConnectFailed); }, Qt::QueuedConnection);
        return;
    }
    // A closed session may still exist. Its deletion is deferred because Connect can be called
    // from inside its own OnDisconnected handler.
    d->dropSession(false);
    d->StartPending = true;
    // The desktop takes the widget's size when none is given: wait until the widget is
    // shown and laid out before the size is read.
    const bool sizeKnown =
        (DesktopWidth > 0 && DesktopHeight > 0 && !DesktopFollowsView) || d->WantFullScreen || isVisible();
    // Connect and showEvent may both run before the event loop turns; StartQueued keeps them from
    // posting two starts.
    if (sizeKnown && !d->StartQueued) {
        d->StartQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { d->startSession(); }, Qt::QueuedConnection);
    }
}

void TRdpClient::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a start still waiting for the widget to be shown is posted here.
    if (d->StartPending && !d->StartQueued) {
        d->StartQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { d->startSession(); }, Qt::QueuedConnection);
    }
}

void TRdpClient::Disconnect()
{
    // Clearing the flag cancels a start not yet run: the posted startSession then returns at once,
    // and OnDisconnected(1) is posted as for a stopped session.
    if (d->StartPending) {
        d->StartPending = false;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT OnDisconnected(1); }, Qt::QueuedConnection);
        return;
    }
    if (d->Session)
        d->Session->stop();
}

void TRdpClient::TPrivate::startSession()
{
    // Cleared first so a later Connect or showEvent can post again, even when this call does
    // nothing.
    StartQueued = false;
    if (!StartPending)
        return;
    StartPending = false;
    // Entered before options(), so desktopSize measures the screen rather than the embedded view.
    if (WantFullScreen)
        enterFullScreen();

    const TRdpConnectionOptions connection = options();
    // The certificate store is prepared for the same configuration folder the session is given.
    PrepareCertificateStore(connection.ConfigPath);
    Session = std::make_unique<TRdpSession>(connection);
    TRdpSession *session = Session.get();
    // With q as context, these connections end when q is destroyed. dropSession cuts them earlier.
    QObject::connect(session, &TRdpSession::stateChanged, q, [this](TRdpSessionState s) { onStateChanged(s); });
    QObject::connect(session, &TRdpSession::finished, q,
                     [this](int reason, const QString &cause) { onFinished(reason, cause); });
    QObject::connect(session, &TRdpSession::certificateQuestion, q,
                     [this](const TRdpCertificateQuestion &question) { onCertificateQuestion(question); });
    QObject::connect(session, &TRdpSession::certificateQuestionCancelled, q, [this] { closeQuestions(); });
    QObject::connect(session, &TRdpSession::credentialQuestion, q,
                     [this](const TRdpCredentialQuestion &question) { onCredentialQuestion(question); });
    QObject::connect(session, &TRdpSession::credentialsAccepted, q, &TRdpClient::credentialsAccepted);
    QObject::connect(session, &TRdpSession::remoteClipboardText, q,
                     [this](const QString &text) { onRemoteClipboardText(text); });
    QObject::connect(session, &TRdpSession::logonError, q, &TRdpClient::OnLogonError);
    QObject::connect(session, &TRdpSession::reconnectingStarted, q, [this](int attempt, int attempts) {
        View->setReconnecting(attempt, attempts);
        Q_EMIT q->reconnectingStarted(attempt, attempts);
    });
    QObject::connect(session, &TRdpSession::reconnected, q, [this] {
        View->setReconnecting(0, 0);
        Q_EMIT q->reconnected();
    });
    View->setConnectingText(q->ConnectingText);
    View->setWaitingText(q->WaitingText);
    View->setKeyboardHook(q->FSettings.KeyboardHookMode == 1);
    View->setSession(session);
    session->setConnectTimeLimit(q->ConnectTimeLimit);
    // Any follower from an earlier session goes. A new one is made only with DesktopFollowsView,
    // starting from the size just sent.
    delete Follower.data();
    if (q->DesktopFollowsView) {
        Follower = new TRdpDesktopFollower(QSize(connection.DesktopWidth, connection.DesktopHeight), q);
        QObject::connect(View, &TRdpView::areaResized, Follower, &TRdpDesktopFollower::areaResized);
        QObject::connect(Follower, &TRdpDesktopFollower::desktopSizeWanted, session, &TRdpSession::requestDesktopSize);
    }
    // Started only after every connection is in place, so no early signal is missed.
    session->start();
}

QSize TRdpClient::TPrivate::desktopSize() const
{
    // The fixed size is used only when both values are positive and the desktop does not follow
    // the view.
    if (q->DesktopWidth > 0 && q->DesktopHeight > 0 && !q->DesktopFollowsView)
        return {q->DesktopWidth, q->DesktopHeight};
    QSize size;
    if (FullScreenWindow) {
        const QScreen *screen = q->screen();
        // Physical pixels: the logical geometry times the pixel ratio. For example, 1920x1080 at
        // 1.5 gives 2880x1620.
        size = screen ? screen->geometry().size() * screen->devicePixelRatio() : QSize();
    } else {
        size = View->size() * View->devicePixelRatioF();
    }
    // One dimension below the minimum replaces both, giving 1024x768.
    if (size.width() < RdpMinDesktopSize || size.height() < RdpMinDesktopSize)
        size = QSize(FallbackWidth, FallbackHeight);
    return size;
}

TRdpConnectionOptions TRdpClient::TPrivate::options() const
{
    TRdpConnectionOptions o;
    o.Server = q->Server;
    o.Domain = q->Domain;
    o.UserName = q->UserName;
    const QSize size = desktopSize();
    o.DesktopWidth = size.width();
    o.DesktopHeight = size.height();
    o.ColorDepth = q->ColorDepth;
    o.DesktopFollowsView = q->DesktopFollowsView;
    o.Advanced = q->FSettings;
    o.Drives = q->FDrives.drives();
    o.RedirectDynamicDrives = q->RedirectDynamicDrives;
    // Serial ports are listed only when port redirection is on.
    if (q->FSettings.RedirectPorts)
        o.SerialPorts = LocalSerialPorts();
    o.ConfigPath = AppFile(QStringLiteral("freerdp"));
    o.ReconnectFirstPauseMs = q->ReconnectFirstPauseMs;
    // The keyboard layout comes from the engine, once it is loaded (TRdpSession).
    return o;
}

void TRdpClient::TPrivate::onStateChanged(TRdpSessionState state)
{
    // Waiting emits only waitingStarted. std::exchange then makes the first later state emit
    // waitingFinished exactly once.
    if (state == TRdpSessionState::Waiting) {
        WasWaiting = true;
        Q_EMIT q->waitingStarted();
        return;
    }
    if (std::exchange(WasWaiting, false))
        Q_EMIT q->waitingFinished();
    if (state != TRdpSessionState::Connected)
        return;
    // The clipboard is watched from Connected on. The immediate call sends the current local text
    // to the server.
    if (q->FSettings.RedirectClipboard && QGuiApplication::clipboard()) {
        ClipboardConnection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, q,
                                               [this] { onLocalClipboardChanged(); });
        onLocalClipboardChanged();
    }
    Q_EMIT q->OnConnected();
}

void TRdpClient::TPrivate::onFinished(int reason, const QString &cause)
{
    // On the end, clipboard watching stops, the reconnect display is cleared and any open question
    // is rejected.
    QObject::disconnect(ClipboardConnection);
    if (View)
        View->setReconnecting(0, 0);
    Cause = cause;
    closeQuestions();
    // leaveFullScreen clears WantFullScreen. Restoring it keeps the wish, so the next Connect
    // starts in full screen again.
    if (FullScreenWindow) {
        const bool want = WantFullScreen;
        leaveFullScreen();
        WantFullScreen = want;
    }
    // Each finished session emits exactly one of the two signals.
    if (RdpClientReason::IsFatal(reason))
        Q_EMIT q->OnFatalError(reason);
    else
        Q_EMIT q->OnDisconnected(reason);
}

void TRdpClient::TPrivate::onCertificateQuestion(const TRdpCertificateQuestion &question)
{
    // alive turns null if the control is destroyed inside the asker or the dialog's nested loop.
    // session remembers which session asked.
    QPointer<TRdpClient> alive(q);
    TRdpSession *session = Session.get();
    ++QuestionDepth;
    Q_EMIT q->certificateQuestionStarted();
    TRdpCertificateAnswer answer = TRdpCertificateAnswer::Reject;
    if (alive) {
        if (const TCertificateAsker &asker = certificateAsker()) {
            answer = asker(question);
        } else {
            Dialog = new TRdpCertificateDialog(question, q);
            Dialog->exec();
            // Dialog is a QPointer and reads null if the dialog was destroyed during exec(), so
            // the answer stays Reject.
            if (alive && Dialog) {
                answer = Dialog->answer();
                delete Dialog;
            }
        }
    }
    if (!alive)
        return; // the control went away meanwhile; its session has answered "reject"
    --QuestionDepth;
    // The answer goes only to the session that asked. If a Connect replaced it meanwhile, the
    // answer is dropped, and a null session never gets one.
    if (Session.get() == session && Session)
        Session->answerCertificate(answer);
    Q_EMIT q->certificateQuestionFinished();
}

void TRdpClient::TPrivate::closeQuestions()
{
    // Rejecting ends the exec() loops. The handlers then read Reject or no credentials and pass
    // that on.
    if (Dialog)
        Dialog->reject();
    if (CredentialDialog)
        CredentialDialog->reject();
}

void TRdpClient::TPrivate::onCredentialQuestion(const TRdpCredentialQuestion &question)
{
    QPointer<TRdpClient> alive(q);
    TRdpSession *session = Session.get();
    ++QuestionDepth;
    Q_EMIT q->credentialQuestionStarted();
    std::optional<TRdpCredentials> answer;
    if (alive) {
        if (const TCredentialAsker &asker = credentialAsker()) {
            answer = asker(question);
        } else {
            // ServerCaption names the server in the dialog, beside its address.
            CredentialDialog = new TRdpCredentialDialog(question, q->ServerCaption, q);
            CredentialDialog->exec();
            if (alive && CredentialDialog) {
                answer = CredentialDialog->credentials();
                delete CredentialDialog;
            }
        }
    }
    if (!alive)
        return; // the control went away meanwhile; its session has answered "cancel"
    --QuestionDepth;
    if (Session.get() == session && Session)
        Session->answerCredentials(answer);
    Q_EMIT q->credentialQuestionFinished();
}

void TRdpClient::TPrivate::onRemoteClipboardText(const QString &text)
{
    // Only while connected with clipboard redirection on. The text is remembered so the
    // dataChanged this triggers is not sent back.
    if (!q->FSettings.RedirectClipboard || q->Connected() != 1)
        return;
    LastRemoteClipboardText = text;
    QGuiApplication::clipboard()->setText(text);
}

void TRdpClient::TPrivate::onLocalClipboardChanged()
{
    if (!Session)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // What the remote computer just put there needs no announcing back.
    if (!text.isEmpty() && text == LastRemoteClipboardText)
        return;
    LastRemoteClipboardText.clear();
    Session->setLocalClipboardText(text);
}

void TRdpClient::TPrivate::enterFullScreen()
{
    if (FullScreenWindow)
        return;
    WantFullScreen = true;
    // Without FullScreenTitle, the top-level window's title is used.
    const QString title = q->FullScreenTitle.isEmpty() ? q->window()->windowTitle() : q->FullScreenTitle;
    FullScreenWindow = new TRdpFullScreenWindow(title, q);
    QObject::connect(FullScreenWindow, &TRdpFullScreenWindow::leaveRequested, q, [this] { leaveFullScreen(); });
    // The view moves into the full-screen window; leaveFullScreen puts it back into Layout.
    Layout->removeWidget(View);
    FullScreenWindow->takeView(View);
    if (const QScreen *screen = q->screen())
        FullScreenWindow->setGeometry(screen->geometry());
    FullScreenWindow->showFullScreen();
    FullScreenWindow->activateWindow();
    View->setFocus();
    FullScreenWindow->showBar();
    Q_EMIT q->OnEnterFullScreenMode();
}

void TRdpClient::TPrivate::leaveFullScreen()
{
    if (!FullScreenWindow)
        return;
    WantFullScreen = false;
    TRdpFullScreenWindow *window = FullScreenWindow;
    // Cleared before the view is released, so FullScreen() and the toggle already see the windowed
    // state.
    FullScreenWindow = nullptr;
    TRdpView *view = window->releaseView();
    view->setParent(q);
    Layout->addWidget(view);
    view->show();
    window->hide();
    // Deferred deletion, since this can run from the window's own leaveRequested signal.
    window->deleteLater();
    view->setFocus();
    Q_EMIT q->OnLeaveFullScreenMode();
}
