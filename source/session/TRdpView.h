#pragma once

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QPushButton;
class TRdpFrameBuffer;
class TRdpSession;

// The widget that shows a session and feeds it input: it paints the dirty parts of the frame
// buffer (one desktop pixel per device pixel when the sizes match, else scaled to fit),
// maps pointer positions to desktop pixels, turns keys into scan codes, and, with the
// keyboard hook on, grabs the keyboard while it has the focus so that key combinations reach
// the remote computer. Ctrl+Alt+Break asks for full screen to toggle; Ctrl+Alt+Home gives
// the keyboard back to this computer until the view is clicked again.
class TRdpView : public QWidget
{
    Q_OBJECT

public:
    explicit TRdpView(QWidget *parent = nullptr);
    ~TRdpView() override;

    // The session to show and control; nullptr keeps the last picture and sends nothing.
    void setSession(TRdpSession *session);
    void setConnectingText(const QString &text);
    void setWaitingText(const QString &text);
    void setKeyboardHook(bool on);
    // Attempt `attempt` of `attempts` to connect again: the last picture dimmed, the attempt
    // said and a button to give up; 0 for none.
    void setReconnecting(int attempt, int attempts);

    // The picture as it is now (a copy).
    QImage frame() const;
    // Where the desktop is drawn inside the view.
    QRectF desktopTarget() const;

Q_SIGNALS:
    void fullScreenToggleRequested();
    void topEdgeTouched();
    void reconnectCancelRequested();
    // The view has a new size, in device pixels.
    void areaResized(QSize devicePixels);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onFramesChanged();
    void paintDesktop(QPaintEvent *event);
    void onDesktopResized(QSize size);
    void sendButton(QMouseEvent *event, bool down);
    QPoint desktopPoint(QPointF pos) const;
    bool live() const;
    void releaseHeldKeys();
    void updateGrab();

    QPointer<TRdpSession> FSession;
    std::shared_ptr<TRdpFrameBuffer> FFrames;
    QSize FDesktopSize;
    QString FConnectingText;
    QString FWaitingText;
    QSet<quint32> FHeldKeys;
    bool FKeyboardHook = false;
    bool FGrabbed = false;
    bool FGrabSuspended = false;
    QString FReconnectText;
    QPushButton *FCancelReconnect = nullptr;
};
