// Input from the GUI thread: FreeRDP's input API, which queues the events to the session
// thread (AsyncInput), under the lock that keeps the context from going meanwhile.

#include "TRdpSessionCore_p.h"

#include <freerdp/input.h>

void TRdpSessionCore::sendKey(quint32 rdpScancode, bool down)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_keyboard_event_ex(FContext->input, down, rdpScancode);
}

void TRdpSessionCore::sendPause()
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_keyboard_pause_event(FContext->input);
}

void TRdpSessionCore::sendMouse(quint16 flags, QPoint desktopPos)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_mouse_event(FContext->input, flags, UINT16(desktopPos.x()), UINT16(desktopPos.y()));
}

void TRdpSessionCore::sendExtendedMouse(quint16 flags, QPoint desktopPos)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_extended_mouse_event(FContext->input, flags, UINT16(desktopPos.x()), UINT16(desktopPos.y()));
}

void TRdpSessionCore::sendFocusIn(quint32 lockKeyFlags)
{
    std::lock_guard lock(FContextMutex);
    if (FContext)
        freerdp_input_send_focus_in_event(FContext->input, UINT16(lockKeyFlags));
}
