/*
 * Paints the session's shared frame buffer scaled into the widget, and turns Qt mouse, wheel and
 * key events into RDP input. setSession connects the session's frame, resize, cursor and state
 * signals. onFramesChanged maps the pending dirty region from desktop to widget coordinates and
 * repaints only that part; paintEvent copies or scales the image under the buffer's lock. Pressed
 * keys are recorded so they can be released on focus loss, hide, reconnect or a session switch.
 * The keyboard grab follows the hook setting, the focus, the visibility and whether the session is
 * live.
 */
#include "TRdpView.h"

#include "TRdpFrameBuffer.h"
#include "TRdpSession.h"
#include "uRdpKeyEvents.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QTransform>
#include <QWheelEvent>

namespace {

constexpr quint32 ScancodePause = 0x46 | RdpExtendedKey;
constexpr quint32 ScancodeNumLockExtended = 0x45 | RdpExtendedKey;
constexpr quint16 PointerMove = 0x0800; // PTR_FLAGS_MOVE

// Ctrl+Pause is Break; depending on the keyboard map it arrives as one or the other.
bool isBreakKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Pause || event->key() == Qt::Key_Cancel
           || RdpScancodeForKeyEvent(*event) == ScancodePause;
}

bool ctrlAlt(const QKeyEvent *event)
{
    // Both Ctrl and Alt must be held; further modifiers such as Shift do not stop the match.
    return (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == (Qt::ControlModifier | Qt::AltModifier);
}

} // namespace

TRdpView::TRdpView(QWidget *parent)
    : QWidget(parent)
{
    // Every paint covers every pixel, black where no desktop is shown, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::StrongFocus);
    // Tracking sends pointer moves without a button held, and lets the top edge be detected at any
    // time.
    setMouseTracking(true);
    FCancelReconnect = new QPushButton(tr("取消"), this);
    FCancelReconnect->setObjectName(QStringLiteral("cancelReconnect"));
    // NoFocus keeps the keyboard focus, and with it the grab, in the view while the button is
    // shown.
    FCancelReconnect->setFocusPolicy(Qt::NoFocus);
    FCancelReconnect->hide();
    connect(FCancelReconnect, &QPushButton::clicked, this, &TRdpView::reconnectCancelRequested);
}

void TRdpView::setReconnecting(int attempt, int attempts)
{
    // A positive attempt shows the overlay and releases the held keys, e.g. (2, 5) shows 2/5; an
    // attempt of 0 or less hides the overlay and the button.
    FReconnectText = attempt > 0 ? tr("正在重新连接… (%1/%2)").arg(attempt).arg(attempts) : QString();
    if (!FReconnectText.isEmpty())
        releaseHeldKeys();
    FCancelReconnect->setVisible(!FReconnectText.isEmpty());
    FCancelReconnect->adjustSize();
    // The button is centred horizontally one text line below the middle, under the text, which
    // ends at mid-height.
    FCancelReconnect->move((width() - FCancelReconnect->width()) / 2, height() / 2 + fontMetrics().height());
    update();
}

void TRdpView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FCancelReconnect->move((width() - FCancelReconnect->width()) / 2, height() / 2 + fontMetrics().height());
    // The size is reported in device pixels, e.g. 800x600 at a ratio of 1.5 gives 1200x900.
    Q_EMIT areaResized((QSizeF(size()) * devicePixelRatioF()).toSize());
}

TRdpView::~TRdpView()
{
    // A grab still held when the view is destroyed is given back.
    if (FGrabbed)
        releaseKeyboard();
}

void TRdpView::setSession(TRdpSession *session)
{
    // Removes every connection from the old session to this view, the lambdas included.
    if (FSession)
        disconnect(FSession, nullptr, this, nullptr);
    // Held keys are released toward the old session before the switch; afterwards they would go to
    // the new one.
    releaseHeldKeys();
    FSession = session;
    if (!session) {
        unsetCursor();
        // With no session live() is false, so updateGrab gives up any grab.
        updateGrab();
        return;
    }
    FFrames = session->frameBuffer();
    // The desktop size starts from the buffer's current size; later changes arrive through
    // desktopResized.
    FDesktopSize = FFrames->size();
    connect(session, &TRdpSession::framesChanged, this, &TRdpView::onFramesChanged);
    connect(session, &TRdpSession::desktopResized, this, &TRdpView::onDesktopResized);
    connect(session, &TRdpSession::remoteCursorChanged, this, [this](const QCursor &cursor) { setCursor(cursor); });
    connect(session, &TRdpSession::stateChanged, this, [this](TRdpSessionState state) {
        if (state == TRdpSessionState::Closed)
            unsetCursor();
        updateGrab();
        update();
    });
    update();
}

void TRdpView::setConnectingText(const QString &text)
{
    FConnectingText = text;
    update();
}

void TRdpView::setWaitingText(const QString &text)
{
    FWaitingText = text;
    update();
}

void TRdpView::setKeyboardHook(bool on)
{
    FKeyboardHook = on;
    updateGrab();
}

QImage TRdpView::frame() const { return FFrames ? FFrames->snapshot() : QImage(); }

QRectF TRdpView::desktopTarget() const { return RdpDesktopTarget(FDesktopSize, QSizeF(size()), devicePixelRatioF()); }

bool TRdpView::live() const { return FSession && FSession->state() == TRdpSessionState::Connected; }

void TRdpView::onDesktopResized(QSize size)
{
    FDesktopSize = size;
    update();
}

void TRdpView::onFramesChanged()
{
    if (!FFrames)
        return;
    // The pending region is taken before any early return, so the buffer's outstanding flag is
    // cleared and later changes notify again.
    const QRegion dirty = FFrames->takePending();
    const QRectF target = desktopTarget();
    if (dirty.isEmpty() || target.isEmpty() || FDesktopSize.isEmpty())
        return;
    // Maps desktop pixels to widget coordinates. A 960x540 target at 0,0 over a 1920x1080 desktop
    // scales by 0.5, so the dirty rectangle 100,100 200x50 repaints 50,50 100x25.
    const QTransform toView =
        QTransform::fromTranslate(target.left(), target.top())
            .scale(target.width() / FDesktopSize.width(), target.height() / FDesktopSize.height());
    QRegion area;
    for (const QRect &r : dirty)
        area += toView.mapRect(QRectF(r)).toAlignedRect();
    update(area);
}

void TRdpView::paintEvent(QPaintEvent *event)
{
    paintDesktop(event);
    if (FReconnectText.isEmpty())
        return;
    // The last picture stays, dimmed, under what is going on.
    QPainter painter(this);
    // An alpha of 160 out of 255 darkens the last picture without hiding it.
    painter.fillRect(rect(), QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, width(), height() / 2), Qt::AlignHCenter | Qt::AlignBottom, FReconnectText);
}

void TRdpView::paintDesktop(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF target = desktopTarget();
    if (!FFrames || target.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        // Without a picture, text is shown only while waiting or connecting, and each state has
        // its own text.
        const TRdpSessionState state = FSession ? FSession->state() : TRdpSessionState::Idle;
        const QString text = state == TRdpSessionState::Waiting      ? FWaitingText
                             : state == TRdpSessionState::Connecting ? FConnectingText
                                                                     : QString();
        if (!text.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, text);
        }
        return;
    }
    // Only the part of the widget outside the desktop target is painted black, so the bars beside
    // a letterboxed desktop stay dark.
    const QRegion outside = QRegion(rect()) - QRegion(target.toAlignedRect());
    for (const QRect &r : outside)
        painter.fillRect(r, Qt::black);

    FFrames->withImage([&](const QImage &image) {
        if (image.size() != FDesktopSize)
            return; // a resize is on its way; its notification repaints everything
        const qreal dpr = devicePixelRatioF();
        // When the widget's device size equals the image size, each exposed rectangle is copied as
        // it is, scaled by the ratio. At a ratio of 2, the widget rectangle 10,10 5x5 takes image
        // pixels 20,20 10x10.
        if (qRound(width() * dpr) == image.width() && qRound(height() * dpr) == image.height()) {
            // One desktop pixel per device pixel: copy the exposed rectangles as they are.
            for (const QRect &r : event->region())
                painter.drawImage(QRectF(r), image,
                                  QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
            return;
        }
        // Otherwise the whole image is scaled smoothly into the target, clipped to the exposed
        // region.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRegion(event->region());
        painter.drawImage(target, image);
    });
}

QPoint TRdpView::desktopPoint(QPointF pos) const { return RdpDesktopPoint(pos, desktopTarget(), FDesktopSize); }

void TRdpView::mouseMoveEvent(QMouseEvent *event)
{
    // A y below 1 counts as touching the top edge, whether or not the session is live.
    if (event->position().y() < 1)
        Q_EMIT topEdgeTouched();
    if (live())
        FSession->sendMouse(PointerMove, desktopPoint(event->position()));
}

void TRdpView::sendButton(QMouseEvent *event, bool down)
{
    if (!live())
        return;
    bool extended = false;
    // RdpButtonFlags sets extended when the button needs the extended mouse message; flags of 0
    // mean the button cannot be sent, and it is dropped.
    const quint16 flags = RdpButtonFlags(event->button(), down, &extended);
    if (flags == 0)
        return;
    const QPoint at = desktopPoint(event->position());
    if (extended)
        FSession->sendExtendedMouse(flags, at);
    else
        FSession->sendMouse(flags, at);
}

void TRdpView::mousePressEvent(QMouseEvent *event)
{
    // The first click after Ctrl+Alt+Home ends the suspension and takes the grab back.
    if (FGrabSuspended) {
        FGrabSuspended = false;
        updateGrab();
    }
    sendButton(event, true);
}

void TRdpView::mouseReleaseEvent(QMouseEvent *event) { sendButton(event, false); }

void TRdpView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // RDP has no double clicks: the remote computer times the second press itself.
    sendButton(event, true);
}

void TRdpView::wheelEvent(QWheelEvent *event)
{
    // The wheel event is accepted even when not live, so it never reaches a parent that might
    // scroll.
    event->accept();
    if (!live())
        return;
    const QPoint at = desktopPoint(event->position());
    // Vertical and horizontal turns go as separate messages, and each is sent only when its flags
    // are non-zero.
    if (const quint16 flags = RdpWheelFlags(event->angleDelta().y(), false))
        FSession->sendMouse(flags, at);
    if (const quint16 flags = RdpWheelFlags(event->angleDelta().x(), true))
        FSession->sendMouse(flags, at);
}

bool TRdpView::event(QEvent *event)
{
    // While a session runs, every key goes to it, application shortcuts included.
    if (event->type() == QEvent::ShortcutOverride && live()) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TRdpView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // The full-screen toggle is checked before live(), so it works in any state; auto-repeat is
    // ignored so that holding the keys toggles once.
    if (ctrlAlt(event) && isBreakKey(event)) {
        if (!event->isAutoRepeat())
            Q_EMIT fullScreenToggleRequested();
        return;
    }
    if (ctrlAlt(event) && event->key() == Qt::Key_Home) {
        // Ctrl+Alt+Home gives up the keyboard grab until the next mouse press in the view, without
        // sending anything to the session.
        FGrabSuspended = true;
        updateGrab();
        return;
    }
    if (!live())
        return;
    quint32 code = RdpScancodeForKeyEvent(*event);
    // The extended NumLock code is sent without its extended bit; keyReleaseEvent does the same,
    // so press and release match.
    if (code == ScancodeNumLockExtended)
        code = 0x45;
    if (code == 0)
        return;
    // With Ctrl held, Pause goes through as an ordinary key. Pause alone is never added to
    // FHeldKeys, so no release is sent for it.
    if (code == ScancodePause && !(event->modifiers() & Qt::ControlModifier)) {
        // Pause is a sequence of its own, sent once on the press.
        if (!event->isAutoRepeat())
            FSession->sendPause();
        return;
    }
    // Recording the key lets keyReleaseEvent and releaseHeldKeys send its release; it is a set, so
    // auto-repeated presses are stored once.
    FHeldKeys.insert(code);
    FSession->sendKey(code, true);
}

void TRdpView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // Auto-repeat releases are skipped, so a held key stays down remotely while its repeated
    // presses are sent as further downs.
    if (event->isAutoRepeat() || !live())
        return;
    quint32 code = RdpScancodeForKeyEvent(*event);
    if (code == ScancodeNumLockExtended)
        code = 0x45;
    // Only keys recorded as pressed are released, so a release whose press was not sent here sends
    // nothing.
    if (code == 0 || !FHeldKeys.remove(code))
        return;
    FSession->sendKey(code, false);
}

void TRdpView::releaseHeldKeys()
{
    // When the session is not live nothing is sent, but the set is cleared all the same.
    if (live())
        for (const quint32 code : std::as_const(FHeldKeys))
            FSession->sendKey(code, false);
    FHeldKeys.clear();
}

void TRdpView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The local lock-key state goes to the session on each focus-in.
    if (live())
        FSession->sendFocusIn(RdpLockKeyFlags());
    updateGrab();
}

void TRdpView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    releaseHeldKeys();
    updateGrab();
}

void TRdpView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    releaseHeldKeys();
    updateGrab();
}

bool TRdpView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the remote computer
}

void TRdpView::updateGrab()
{
    // All five conditions must hold. Each of them calls updateGrab when it changes, and FGrabbed
    // keeps grabKeyboard and releaseKeyboard from being called twice in a row.
    const bool want = FKeyboardHook && !FGrabSuspended && live() && hasFocus() && isVisible();
    if (want == FGrabbed)
        return;
    FGrabbed = want;
    if (want)
        grabKeyboard();
    else
        releaseKeyboard();
}
