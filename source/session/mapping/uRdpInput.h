#pragma once

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <Qt>

// Keyboard and pointer input of the RDP view turned into RDP input values (no widget, no
// platform; the key events and lock keys of the platform are in uRdpKeyEvents.h).

// RDP scan codes carry the extended-key flag in bit 8 (0x100), like FreeRDP's rdp_scancode.
constexpr quint32 RdpExtendedKey = 0x100;

// Fallback for platforms without X keycodes: a small table of the keys of a US keyboard,
// by Qt key (shifted symbols map to their key); keypad keys need Qt::KeypadModifier.
// Keys of other layouts that have no US counterpart give 0.
quint32 RdpScancodeForQtKey(int key, Qt::KeyboardModifiers modifiers);

// Where the remote desktop is drawn inside a widget of the given (logical) size: exactly
// (one desktop pixel per device pixel) when the desktop has the widget's device size,
// otherwise scaled to fit, aspect kept, centred.
QRectF RdpDesktopTarget(QSize desktop, QSizeF widget, qreal devicePixelRatio);

// The desktop pixel under a widget position, clamped to the desktop.
QPoint RdpDesktopPoint(QPointF widgetPos, const QRectF &target, QSize desktop);

// PTR_FLAGS_* for a button going down or up; *extended is set for the X1/X2 buttons,
// whose flags are PTR_XFLAGS_*. 0 for buttons RDP does not know.
quint16 RdpButtonFlags(Qt::MouseButton button, bool down, bool *extended);

// PTR_FLAGS_WHEEL (or HWHEEL) with the rotation for an angle delta in eighths of a degree
// (120 per notch), clamped to one notch's range of 255; 0 for no rotation.
quint16 RdpWheelFlags(int angleDelta, bool horizontal);
