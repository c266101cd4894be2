// A desktop that follows the view: the size the GUI side asks for goes to the server through the
// Display Control channel, which answers with a desktop resize (TRdpSessionGraphics.cpp). A
// server without the channel never opens it, and the requests stay unsent.

#include "TRdpSessionCore_p.h"

#include <freerdp/channels/disp.h>

// GUI thread.
void TRdpSessionCore::requestDesktopSize(QSize size)
{
    {
        std::lock_guard lock(FDisplayMutex);
        FPendingDesktopSize = size;
    }
    SetEvent(FWakeEvent);
}

// The dynamic channels' thread.
void TRdpSessionCore::displayControlConnected(DispClientContext *channel)
{
    std::lock_guard lock(FDisplayMutex);
    channel->custom = this;
    channel->DisplayControlCaps = &TRdpSessionCore::displayControlCaps;
    FDisplayControl = channel;
    FDisplayControlReady = false;
    // A reconnect starts at the first size again: ask for the one the view wanted last.
    if (!FPendingDesktopSize)
        FPendingDesktopSize = FSentDesktopSize;
}

void TRdpSessionCore::displayControlDisconnected()
{
    std::lock_guard lock(FDisplayMutex);
    FDisplayControl = nullptr;
    FDisplayControlReady = false;
}

// The server may only be asked once it has told its capabilities.
UINT TRdpSessionCore::displayControlCaps(DispClientContext *channel, UINT32, UINT32, UINT32)
{
    auto *core = static_cast<TRdpSessionCore *>(channel->custom);
    {
        std::lock_guard lock(core->FDisplayMutex);
        core->FDisplayControlReady = core->FDisplayControl == channel;
    }
    SetEvent(core->FWakeEvent);
    return CHANNEL_RC_OK;
}

// Session thread. FreeRDP brings each side into the range the channel allows and the width to
// an even number.
void TRdpSessionCore::sendDesktopSize()
{
    std::lock_guard lock(FDisplayMutex);
    if (!FPendingDesktopSize || !FDisplayControl || !FDisplayControlReady)
        return;
    const QSize size = *std::exchange(FPendingDesktopSize, std::nullopt);
    FSentDesktopSize = size;
    DISPLAY_CONTROL_MONITOR_LAYOUT monitor{};
    monitor.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    monitor.Width = UINT32(size.width());
    monitor.Height = UINT32(size.height());
    monitor.Orientation = ORIENTATION_LANDSCAPE;
    monitor.DesktopScaleFactor = 100;
    monitor.DeviceScaleFactor = 100;
    const UINT rc = FDisplayControl->SendMonitorLayout(FDisplayControl, 1, &monitor);
    if (rc != CHANNEL_RC_OK)
        qCWarning(lcRdp) << "asking for a desktop of" << size << "failed:" << rc;
}
