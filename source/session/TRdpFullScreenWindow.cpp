/*
 * Holds a session view in its own top-level window, with a bar overlaid at the top that hides
 * itself. takeView reparents the view into the layout and shows the bar whenever the view reports
 * its top edge. releaseView undoes that connection and removes the view from the layout, but
 * leaves the view's parent to the caller. The leave button, closing the window and the window
 * manager dropping full screen all emit leaveRequested; none of them changes the window itself.
 */
#include "TRdpFullScreenWindow.h"

#include "TRdpView.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

TRdpFullScreenWindow::TRdpFullScreenWindow(const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    FBar = new QFrame(this);
    FBar->setObjectName(QStringLiteral("fullScreenBar"));
    FBar->setFrameShape(QFrame::StyledPanel);
    FBar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(FBar);
    barLayout->setContentsMargins(8, 2, 2, 2);
    // The title label takes the stretch, which pushes the leave button to the right end of the
    // bar.
    barLayout->addWidget(new QLabel(title, FBar), 1);
    auto *leave = new QToolButton(FBar);
    leave->setObjectName(QStringLiteral("leaveFullScreen"));
    leave->setText(tr("退出全屏"));
    leave->setToolTip(tr("退出全屏 (Ctrl+Alt+Break)"));
    leave->setAutoRaise(true);
    barLayout->addWidget(leave);
    connect(leave, &QToolButton::clicked, this, &TRdpFullScreenWindow::leaveRequested);
    // The filter sees the pointer leave the bar and restarts the hide timer then.
    FBar->installEventFilter(this);
    FBar->hide();

    FBarTimer.setSingleShot(true);
    FBarTimer.setInterval(2500);
    // After 2.5 s the bar hides unless the pointer is over it. In that case the timer runs again,
    // so the bar stays up while it is in use.
    connect(&FBarTimer, &QTimer::timeout, this, [this] {
        if (FBar->underMouse())
            FBarTimer.start();
        else
            FBar->hide();
    });
}

void TRdpFullScreenWindow::takeView(TRdpView *view)
{
    FView = view;
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
    connect(view, &TRdpView::topEdgeTouched, this, &TRdpFullScreenWindow::showBar);
    // Raising after the view was added keeps the hand-placed bar above the view, which lives in
    // the layout.
    FBar->raise();
}

TRdpView *TRdpFullScreenWindow::releaseView()
{
    TRdpView *view = FView;
    FView = nullptr;
    if (view) {
        disconnect(view, &TRdpView::topEdgeTouched, this, &TRdpFullScreenWindow::showBar);
        layout()->removeWidget(view);
    }
    return view;
}

void TRdpFullScreenWindow::showBar()
{
    placeBar();
    FBar->show();
    FBar->raise();
    FBarTimer.start();
}

bool TRdpFullScreenWindow::barVisible() const { return FBar->isVisible(); }

void TRdpFullScreenWindow::placeBar()
{
    FBar->adjustSize();
    // The width is a third of the window, capped at 480, but never less than the bar's preferred
    // width. For example, 1920 wide gives 480, and 900 wide gives 300 when the hint is smaller.
    const int w = std::max(FBar->sizeHint().width(), std::min(width() / 3, 480));
    FBar->setGeometry((width() - w) / 2, 0, w, FBar->sizeHint().height());
}

void TRdpFullScreenWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open; the owner decides how full screen ends.
    event->ignore();
    Q_EMIT leaveRequested();
}

void TRdpFullScreenWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The window manager (or the user through it) took full screen away: leave it properly.
    const bool fullScreen = windowState().testFlag(Qt::WindowFullScreen);
    // Only a change from full screen to not full screen while visible counts, so states set while
    // hidden or before full screen emit nothing.
    if (FWasFullScreen && !fullScreen && isVisible())
        Q_EMIT leaveRequested();
    FWasFullScreen = fullScreen;
}

void TRdpFullScreenWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-centres the bar for the new width.
    placeBar();
}

bool TRdpFullScreenWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FBar && event->type() == QEvent::Leave)
        FBarTimer.start();
    return QWidget::eventFilter(watched, event);
}
