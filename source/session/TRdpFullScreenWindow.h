#pragma once

#include <QTimer>
#include <QWidget>

class QFrame;
class TRdpView;

// The top-level window a session view moves into for full screen. A small bar at the top
// edge (shown on entering and whenever the pointer touches the edge) offers the way back;
// closing the window also only asks to leave full screen.
class TRdpFullScreenWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TRdpFullScreenWindow(const QString &title, QWidget *parent = nullptr);

    void takeView(TRdpView *view);
    TRdpView *releaseView();
    void showBar();
    bool barVisible() const;

Q_SIGNALS:
    void leaveRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBar();

    TRdpView *FView = nullptr;
    QFrame *FBar = nullptr;
    QTimer FBarTimer;
    bool FWasFullScreen = false;
};
