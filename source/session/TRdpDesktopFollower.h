#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

// The desktop size Display Control may ask for to fill an area of this many device pixels:
// each side brought into RdpMinDesktopSize to RdpMaxDesktopSize, the width made even (the
// channel takes no odd widths).
QSize DisplayControlSize(QSize area);

// Keeps a session's desktop at the size of the area it is shown in. The area's sizes come in
// as they change; once the area has kept its size for the settle time (DefaultSettleMs unless
// set), the desktop size for it is wanted, unless it is the size wanted last (or the start
// size). So dragging a window edge asks once, when the drag is over, and not at every step.
class TRdpDesktopFollower : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultSettleMs = 200;

    explicit TRdpDesktopFollower(QSize startSize, QObject *parent = nullptr);

    void setSettleTime(int milliseconds) { FSettle.setInterval(milliseconds); }
    // The area now has this size, in device pixels.
    void areaResized(QSize devicePixels);
    QSize lastWanted() const { return FWanted; }

Q_SIGNALS:
    void desktopSizeWanted(QSize size);

private:
    void settled();

    QTimer FSettle;
    QSize FArea;
    QSize FWanted;
};
