#pragma once

#include "uRdpInput.h"

class QKeyEvent;

// The local keyboard as the RDP view meets it: key events and the state of the lock keys, as
// the platform reports them.

// The RDP scan code of a key event; 0 when the key has none. Under xcb the X keycode is
// translated by FreeRDP's keyboard tables; elsewhere RdpScancodeForQtKey is used.
quint32 RdpScancodeForKeyEvent(const QKeyEvent &event);

// The state of Scroll, Num, Caps and Kana lock as KBD_SYNC_* flags, where the platform
// tells it (X11); 0 elsewhere.
quint32 RdpLockKeyFlags();
