/*
 * Turns Qt key events into RDP scan codes and reads the lock-key state for keyboard sync; under
 * xcb with a native code the engine's X11 tables decide, otherwise the Qt key mapping does.
 */
#include "uRdpKeyEvents.h"

#include "uRdpEngine.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <freerdp/input.h>

quint32 RdpScancodeForKeyEvent(const QKeyEvent &event)
{
    // Instance() loads the engine when needed; when it cannot be loaded, the Qt key and modifiers
    // are mapped instead.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && event.nativeScanCode() != 0) {
        if (IRdpEngine *engine = RdpEngine::Instance())
            return engine->scancodeForX11Keycode(event.nativeScanCode());
    }
    return RdpScancodeForQtKey(event.key(), event.modifiers());
}

#if defined(VORLA_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>

quint32 RdpLockKeyFlags()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return 0;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    const unsigned locked = state.locked_mods;
    const auto isLocked = [&](KeySym sym) {
        // A lock key bound to no modifier gives mask 0 and so counts as not locked.
        const unsigned mask = XkbKeysymToModifiers(display, sym);
        return mask != 0 && (locked & mask) != 0;
    };
    quint32 flags = 0;
    if (isLocked(XK_Scroll_Lock))
        flags |= KBD_SYNC_SCROLL_LOCK;
    if (isLocked(XK_Num_Lock))
        flags |= KBD_SYNC_NUM_LOCK;
    // Caps Lock is read from the core LockMask bit instead of through its keysym.
    if (locked & LockMask)
        flags |= KBD_SYNC_CAPS_LOCK;
    if (isLocked(XK_Kana_Lock))
        flags |= KBD_SYNC_KANA_LOCK;
    return flags;
}
#else
quint32 RdpLockKeyFlags() { return 0; }
#endif
