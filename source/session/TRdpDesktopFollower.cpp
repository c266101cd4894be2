/*
 * Turns a stream of area sizes into occasional desktop size requests. areaResized keeps the latest
 * size and restarts a single-shot timer. When the timer fires, settled converts that size with
 * DisplayControlSize and emits only if the result differs from the size asked for last.
 */
#include "TRdpDesktopFollower.h"

#include "uRdpSettingsMap.h"

#include <algorithm>

QSize DisplayControlSize(QSize area)
{
    const int width = std::clamp(area.width(), RdpMinDesktopSize, RdpMaxDesktopSize);
    const int height = std::clamp(area.height(), RdpMinDesktopSize, RdpMaxDesktopSize);
    // Clamping comes first, then an odd width loses one pixel, e.g. 1367x768 becomes 1366x768.
    return {width - width % 2, height};
}

TRdpDesktopFollower::TRdpDesktopFollower(QSize startSize, QObject *parent)
    : QObject(parent)
    , FArea(startSize)
    , FWanted(DisplayControlSize(startSize))
{
    FSettle.setSingleShot(true);
    FSettle.setInterval(DefaultSettleMs);
    connect(&FSettle, &QTimer::timeout, this, &TRdpDesktopFollower::settled);
}

void TRdpDesktopFollower::areaResized(QSize devicePixels)
{
    if (devicePixels.isEmpty())
        return; // a hidden or collapsed area says nothing about the size wanted
    FArea = devicePixels;
    // Each new size restarts the timer, so the request waits until sizes stop arriving.
    FSettle.start();
}

void TRdpDesktopFollower::settled()
{
    const QSize size = DisplayControlSize(FArea);
    if (size == FWanted)
        return;
    FWanted = size;
    Q_EMIT desktopSizeWanted(size);
}
