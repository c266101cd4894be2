#include "ufrmClient.h"

#include "TJsonNode.h"
#include "TRdpClient.h"
#include "uDocKeys.h"
#include "uEncrypt.h"
#include "uRdpTypes.h"
#include "uSessionOptions.h"
#include "uWindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kCaption = QStringLiteral("Remote Desktop");
const QString kErrorTitle = QStringLiteral("RD");

QSize screenSize(const QWidget *w)
{
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace

TfrmClient::TfrmClient(QWidget *AOwner, TSessionRegistry *registry, TJsonNode *pvJson, const TJsonNode *pvParam,
                       QWidget *pvControl, int timeoutMs)
    : QWidget(AOwner, Qt::Window | Qt::FramelessWindowHint)
    , FRegistry(registry)
    , FQJson(pvJson)
    , FTimeOutLeft(timeoutMs)
    , FTimeOutMs(timeoutMs)
{
    Q_UNUSED(pvControl);
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(710, 480);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    tmrTimeOut.setSingleShot(true);
    connect(&tmrTimeOut, &QTimer::timeout, this, &TfrmClient::tmrTimeOutTimer);
    tmrTimeOut.start(timeoutMs);

    rdpClient = new TRdpClient(this);
    rdpClient->setObjectName(QStringLiteral("rdpClient"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rdpClient);

    connect(rdpClient, &TRdpClient::OnConnected, this, &TfrmClient::rdpClientConnected);
    connect(rdpClient, &TRdpClient::OnDisconnected, this, &TfrmClient::rdpClientDisconnected);
    connect(rdpClient, &TRdpClient::OnFatalError, this, &TfrmClient::rdpClientFatalError);
    connect(rdpClient, &TRdpClient::OnEnterFullScreenMode, this, [this] { FFullSCreen = true; });
    connect(rdpClient, &TRdpClient::OnLeaveFullScreenMode, this, [this] {
        resize(FWidth_Old, height());
        resize(width(), FHeight_Old);
        move(10, 10);
        FFullSCreen = false;
    });
    // While the session waits for its turn to connect, or the user answers a certificate or
    // credential question, the time-out waits.
    connect(rdpClient, &TRdpClient::waitingStarted, this, &TfrmClient::pauseTimeOut);
    connect(rdpClient, &TRdpClient::waitingFinished, this, &TfrmClient::resumeTimeOut);
    connect(rdpClient, &TRdpClient::certificateQuestionStarted, this, &TfrmClient::pauseTimeOut);
    connect(rdpClient, &TRdpClient::certificateQuestionFinished, this, &TfrmClient::resumeTimeOut);
    connect(rdpClient, &TRdpClient::credentialQuestionStarted, this, &TfrmClient::pauseTimeOut);
    connect(rdpClient, &TRdpClient::credentialQuestionFinished, this, &TfrmClient::resumeTimeOut);
    connect(rdpClient, &TRdpClient::credentialsAccepted, this, &TfrmClient::storeCredentials);

    try {
        configure(pvParam);
    } catch (const std::exception &e) {
        // Nobody listens yet: the host hears it once the window is registered.
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromUtf8(e.what())] { Q_EMIT errorRaised(kErrorTitle, text); },
            Qt::QueuedConnection);
    }
}

TfrmClient::~TfrmClient() = default;

void TfrmClient::configure(const TJsonNode *pvParam)
{
    static const TJsonNode emptyParam(TJsonNode::Type::Object);
    rdpClient->ConnectingText = tr("正在连接.....");
    rdpClient->WaitingText = tr("排队等待连接.....");
    const TSessionOptions options = MapSessionOptions(*FQJson, pvParam ? *pvParam : emptyParam, screenSize(this));

    rdpClient->Server = options.server;
    rdpClient->Domain = options.domain;
    rdpClient->UserName = options.userName;
    const QString title = FQJson->stringOf(DocKey::Title).trimmed();
    rdpClient->ServerCaption = title.isEmpty() ? options.server : title;
    rdpClient->AdvancedSettings() = options.settings;
    if (options.colorDepth != 0)
        rdpClient->ColorDepth = options.colorDepth;
    if (rdpClient->AdvancedSettings().RedirectDrives) {
        ApplyDriveChoice(rdpClient->DriveCollection(), options.keptDrivePositions);
        rdpClient->RedirectDynamicDrives = true;
    }

    FWidth_Old = frameGeometry().width();
    FHeight_Old = frameGeometry().height();

    const TSessionLayout &layout = options.layout;
    if (!layout.fullScreenTitle.isEmpty())
        rdpClient->FullScreenTitle = layout.fullScreenTitle;
    if (layout.clientSize.isValid()) {
        resize(layout.clientSize);
        rdpClient->DesktopWidth = layout.desktopSize.width();
        rdpClient->DesktopHeight = layout.desktopSize.height();
    }
    rdpClient->DesktopFollowsView = layout.followsWindow;
    switch (layout.frame) {
    case TSessionLayout::Frame::Maximized:
        setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
        setWindowState(windowState() | Qt::WindowMaximized);
        break;
    case TSessionLayout::Frame::ControlFullScreen:
        rdpClient->setFullScreen(true);
        break;
    case TSessionLayout::Frame::Fixed:
        break;
    }

    rdpClient->setCursor(Qt::WaitCursor);
    rdpClient->Connect();
}

void TfrmClient::rdpClientConnected()
{
    if (LDisconnected)
        return; // a report that crossed our own close: the item may be gone already
    rdpClient->unsetCursor();
    FQJson->setBoolOf(DocKey::Connected, true);
}

bool TfrmClient::Reconnect()
{
    if (LDisconnected || rdpClient->Connected() != 1)
        return false;
    FReconnectRequested = true;
    rdpClient->Disconnect();
    return true;
}

void TfrmClient::rdpClientDisconnected(int discReason)
{
    if (LDisconnected)
        return;
    if (std::exchange(FReconnectRequested, false) && discReason == 1) {
        rdpClient->setCursor(Qt::WaitCursor);
        tmrTimeOut.start(FTimeOutMs);
        rdpClient->Connect();
        return;
    }
    LDisconnected = true;
    tmrTimeOut.stop();
    if (shown()) {
        const QString message = DisconnectMessage(discReason, rdpClient->DisconnectCause());
        if (!message.isEmpty())
            Q_EMIT errorRaised(kErrorTitle, message);
    }
    CloseForm();
}

void TfrmClient::rdpClientFatalError(int errorCode)
{
    Q_UNUSED(errorCode); // the cause says more
    if (LDisconnected)
        return;
    LDisconnected = true;
    tmrTimeOut.stop();
    Q_EMIT errorRaised(kErrorTitle, FatalErrorMessage(rdpClient->DisconnectCause()));
    CloseForm();
}

void TfrmClient::storeCredentials(const TRdpCredentials &credentials)
{
    if (LDisconnected)
        return; // the item may be gone already
    FQJson->setStringOf(DocKey::User, credentials.UserName);
    FQJson->setStringOf(DocKey::Domain, credentials.Domain);
    FQJson->setStringOf(DocKey::Password, EncodePassword(credentials.Password));
    Q_EMIT credentialsStored();
}

void TfrmClient::tmrTimeOutTimer()
{
    tmrTimeOut.stop();
    if (LDisconnected || rdpClient->Connected() == 1)
        return;
    LDisconnected = true;
    // The attempt ends with the window: a floating window is only hidden, and a session that
    // connected while the box is open would contradict it.
    rdpClient->Disconnect();
    if (shown())
        Q_EMIT errorRaised(kErrorTitle, TimeOutMessage());
    CloseForm();
}

bool TfrmClient::shown() const
{
    // The window's own flag: a window docked in a tab that is not the current one counts as
    // shown (isVisible() would say no); only one never shown, or hidden, does not.
    return !isHidden();
}

void TfrmClient::pauseTimeOut()
{
    if (!tmrTimeOut.isActive())
        return;
    FTimeOutLeft = qMax(0, tmrTimeOut.remainingTime());
    tmrTimeOut.stop();
    FTimeOutPaused = true;
}

void TfrmClient::resumeTimeOut()
{
    if (!FTimeOutPaused)
        return;
    FTimeOutPaused = false;
    if (!LDisconnected)
        tmrTimeOut.start(FTimeOutLeft);
}

void TfrmClient::CloseForm()
{
    tmrTimeOut.stop();
    QApplication::restoreOverrideCursor();
    rdpClient->unsetCursor();
    close();
}

void TfrmClient::closeEvent(QCloseEvent *event)
{
    try {
        if (!LDisconnected && rdpClient->Connected() > 0) {
            LDisconnected = true;
            rdpClient->Disconnect();
        }
        FQJson->setBoolOf(DocKey::Connected, false);
        if (FRegistry)
            FRegistry->RemoveOpenClnt(this);
    } catch (...) {
        // The window closes whatever went wrong on the way.
    }
    event->accept();
}

QMargins TfrmClient::FrameMargins() const { return WindowPlacement::FrameMargins(*this); }

void TfrmClient::PlaceFrame(const QRect &frame, const QMargins &expectedMargins)
{
    const QMargins known = FrameMargins();
    FAssumedMargins = known.isNull() ? expectedMargins : known;
    FPlacedFrame = known.isNull() ? frame : QRect();
    setGeometry(frame.marginsRemoved(FAssumedMargins));
}

bool TfrmClient::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::WindowActivate:
        placeByKnownMargins();
        break;
    default:
        break;
    }
    return handled;
}

// Once the window manager has framed the window, its margins are known: the frame goes where it
// was meant to be, if the margins expected were not the real ones.
void TfrmClient::placeByKnownMargins()
{
    if (FPlacedFrame.isNull() || !isWindow())
        return;
    const QMargins known = FrameMargins();
    if (known.isNull())
        return;
    const QRect frame = std::exchange(FPlacedFrame, QRect());
    if (known != FAssumedMargins)
        PlaceFrame(frame, known);
}

namespace {

// Where a floating window goes: the size it asked for, with its frame, inside the available
// geometry of the owner's screen.
void placeFloating(TfrmClient &form, const QWidget *owner, TFloatingPlace place)
{
    if (form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QWidget *ownerWindow = owner ? owner->window() : nullptr;
    const QScreen *screen =
        ownerWindow && ownerWindow->screen() ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The owner's window has the frame this one will get from the window manager.
    const QMargins margins = ownerWindow ? WindowPlacement::FrameMargins(*ownerWindow) : QMargins();
    const QRect available = screen->availableGeometry();
    const QSize frame = form.size().grownBy(margins);
    constexpr int fallbackStep = 24; // a title bar, where no window manager tells its height
    const QRect placed = place.count > 1
                             ? WindowPlacement::CascadedFrame(available, frame, place.index, place.count,
                                                              margins.top() > 0 ? margins.top() : fallbackStep)
                             : WindowPlacement::CentredFrame(available, frame);
    form.PlaceFrame(placed, margins);
}

} // namespace

TfrmClient *OpenClientForm(QWidget *owner, TSessionRegistry *registry, QWidget *page, TJsonNode *server,
                           const TJsonNode *publicParam, int timeoutMs, TFloatingPlace place)
{
    TfrmClient *form = nullptr;
    try {
        form = new TfrmClient(owner, registry, server, publicParam, page, timeoutMs);
        form->setWindowTitle(SessionWindowCaption(*server));
        if (page) {
            form->setParent(page, Qt::Widget);
            auto *layout = page->layout() ? page->layout() : new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(form);
        } else {
            // A top-level window of its own, with its own taskbar entry; the owner keeps
            // track of it and frees it.
            form->setParent(nullptr, (form->windowFlags() | Qt::Window) & ~Qt::FramelessWindowHint);
            placeFloating(*form, owner, place);
        }
        form->show();
        if (registry)
            registry->AddOpenClnt(form);
        return form;
    } catch (...) {
        delete form;
        return nullptr;
    }
}
