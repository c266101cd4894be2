/*
 * Converts Qt input values into RDP ones with no state: Qt keys to set-1 scan codes through two
 * linear tables, the rectangle where the desktop is drawn and the desktop pixel under a widget
 * position, and mouse buttons and wheel deltas to pointer flag words. Each result depends only on
 * the arguments.
 */
#include "uRdpInput.h"

#include <freerdp/input.h>

#include <algorithm>
#include <cmath>

namespace {

// One table row; several rows may share a code, never the other way round.
struct TKeyCode
{
    int Key;
    quint32 Code;
};

// Sets bit 8; e.g. ext(0x48) gives 0x148 for the Up arrow.
constexpr quint32 ext(quint32 code) { return code | RdpExtendedKey; }

// Set-1 scan codes of a US keyboard. Shifted symbols share the code of their key.
// clang-format off
constexpr TKeyCode MainKeys[] = {
    {Qt::Key_Escape, 0x01},
    {Qt::Key_1, 0x02}, {Qt::Key_Exclam, 0x02},
    {Qt::Key_2, 0x03}, {Qt::Key_At, 0x03},
    {Qt::Key_3, 0x04}, {Qt::Key_NumberSign, 0x04},
    {Qt::Key_4, 0x05}, {Qt::Key_Dollar, 0x05},
    {Qt::Key_5, 0x06}, {Qt::Key_Percent, 0x06},
    {Qt::Key_6, 0x07}, {Qt::Key_AsciiCircum, 0x07},
    {Qt::Key_7, 0x08}, {Qt::Key_Ampersand, 0x08},
    {Qt::Key_8, 0x09}, {Qt::Key_Asterisk, 0x09},
    {Qt::Key_9, 0x0A}, {Qt::Key_ParenLeft, 0x0A},
    {Qt::Key_0, 0x0B}, {Qt::Key_ParenRight, 0x0B},
    {Qt::Key_Minus, 0x0C}, {Qt::Key_Underscore, 0x0C},
    {Qt::Key_Equal, 0x0D}, {Qt::Key_Plus, 0x0D},
    {Qt::Key_Backspace, 0x0E},
    {Qt::Key_Tab, 0x0F}, {Qt::Key_Backtab, 0x0F},
    {Qt::Key_Q, 0x10}, {Qt::Key_W, 0x11}, {Qt::Key_E, 0x12}, {Qt::Key_R, 0x13},
    {Qt::Key_T, 0x14}, {Qt::Key_Y, 0x15}, {Qt::Key_U, 0x16}, {Qt::Key_I, 0x17},
    {Qt::Key_O, 0x18}, {Qt::Key_P, 0x19},
    {Qt::Key_BracketLeft, 0x1A}, {Qt::Key_BraceLeft, 0x1A},
    {Qt::Key_BracketRight, 0x1B}, {Qt::Key_BraceRight, 0x1B},
    {Qt::Key_Return, 0x1C},
    {Qt::Key_Control, 0x1D},
    {Qt::Key_A, 0x1E}, {Qt::Key_S, 0x1F}, {Qt::Key_D, 0x20}, {Qt::Key_F, 0x21},
    {Qt::Key_G, 0x22}, {Qt::Key_H, 0x23}, {Qt::Key_J, 0x24}, {Qt::Key_K, 0x25},
    {Qt::Key_L, 0x26},
    {Qt::Key_Semicolon, 0x27}, {Qt::Key_Colon, 0x27},
    {Qt::Key_Apostrophe, 0x28}, {Qt::Key_QuoteDbl, 0x28},
    {Qt::Key_QuoteLeft, 0x29}, {Qt::Key_AsciiTilde, 0x29},
    {Qt::Key_Shift, 0x2A},
    {Qt::Key_Backslash, 0x2B}, {Qt::Key_Bar, 0x2B},
    {Qt::Key_Z, 0x2C}, {Qt::Key_X, 0x2D}, {Qt::Key_C, 0x2E}, {Qt::Key_V, 0x2F},
    {Qt::Key_B, 0x30}, {Qt::Key_N, 0x31}, {Qt::Key_M, 0x32},
    {Qt::Key_Comma, 0x33}, {Qt::Key_Less, 0x33},
    {Qt::Key_Period, 0x34}, {Qt::Key_Greater, 0x34},
    {Qt::Key_Slash, 0x35}, {Qt::Key_Question, 0x35},
    {Qt::Key_Alt, 0x38},
    {Qt::Key_Space, 0x39},
    {Qt::Key_CapsLock, 0x3A},
    {Qt::Key_F1, 0x3B}, {Qt::Key_F2, 0x3C}, {Qt::Key_F3, 0x3D}, {Qt::Key_F4, 0x3E},
    {Qt::Key_F5, 0x3F}, {Qt::Key_F6, 0x40}, {Qt::Key_F7, 0x41}, {Qt::Key_F8, 0x42},
    {Qt::Key_F9, 0x43}, {Qt::Key_F10, 0x44},
    {Qt::Key_NumLock, 0x45},
    {Qt::Key_ScrollLock, 0x46},
    {Qt::Key_F11, 0x57}, {Qt::Key_F12, 0x58},
    {Qt::Key_Enter, ext(0x1C)},
    {Qt::Key_Print, ext(0x37)},
    {Qt::Key_AltGr, ext(0x38)},
    {Qt::Key_Pause, ext(0x46)},
    {Qt::Key_Home, ext(0x47)}, {Qt::Key_Up, ext(0x48)}, {Qt::Key_PageUp, ext(0x49)},
    {Qt::Key_Left, ext(0x4B)}, {Qt::Key_Right, ext(0x4D)},
    {Qt::Key_End, ext(0x4F)}, {Qt::Key_Down, ext(0x50)}, {Qt::Key_PageDown, ext(0x51)},
    {Qt::Key_Insert, ext(0x52)}, {Qt::Key_Delete, ext(0x53)},
    {Qt::Key_Meta, ext(0x5B)}, {Qt::Key_Super_L, ext(0x5B)}, {Qt::Key_Super_R, ext(0x5C)},
    {Qt::Key_Menu, ext(0x5D)},
};

// Keypad codes, used only with Qt::KeypadModifier; a digit and its navigation name (7 and Home)
// share one code, so NumLock state does not matter, while keypad Enter and slash are extended.
constexpr TKeyCode KeypadKeys[] = {
    {Qt::Key_7, 0x47}, {Qt::Key_Home, 0x47},
    {Qt::Key_8, 0x48}, {Qt::Key_Up, 0x48},
    {Qt::Key_9, 0x49}, {Qt::Key_PageUp, 0x49},
    {Qt::Key_Minus, 0x4A},
    {Qt::Key_4, 0x4B}, {Qt::Key_Left, 0x4B},
    {Qt::Key_5, 0x4C}, {Qt::Key_Clear, 0x4C},
    {Qt::Key_6, 0x4D}, {Qt::Key_Right, 0x4D},
    {Qt::Key_Plus, 0x4E},
    {Qt::Key_1, 0x4F}, {Qt::Key_End, 0x4F},
    {Qt::Key_2, 0x50}, {Qt::Key_Down, 0x50},
    {Qt::Key_3, 0x51}, {Qt::Key_PageDown, 0x51},
    {Qt::Key_0, 0x52}, {Qt::Key_Insert, 0x52},
    {Qt::Key_Period, 0x53}, {Qt::Key_Comma, 0x53}, {Qt::Key_Delete, 0x53},
    {Qt::Key_Asterisk, 0x37},
    {Qt::Key_Slash, ext(0x35)},
    {Qt::Key_Enter, ext(0x1C)},
};
// clang-format on

template<std::size_t N>
quint32 lookUp(const TKeyCode (&table)[N], int key)
{
    // Linear search where the first row with the key wins, so a later row repeating a key would
    // never be reached.
    const auto it = std::find_if(std::begin(table), std::end(table), [key](const TKeyCode &k) { return k.Key == key; });
    // 0 means the key has no code here.
    return it != std::end(table) ? it->Code : 0;
}

} // namespace

quint32 RdpScancodeForQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad table is tried first; a key it lacks falls through to the main table even with
    // the keypad modifier.
    if (modifiers.testFlag(Qt::KeypadModifier))
        if (const quint32 code = lookUp(KeypadKeys, key))
            return code;
    return lookUp(MainKeys, key);
}

QRectF RdpDesktopTarget(QSize desktop, QSizeF widget, qreal devicePixelRatio)
{
    if (desktop.isEmpty() || widget.isEmpty())
        return {};
    // A zero or negative ratio is treated as 1.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSizeF deviceSize = widget * dpr;
    // Example: an 800x600 widget at ratio 1.25 is 1000x750 device pixels; a 1000x750 desktop then
    // fills the widget unscaled, and qRound absorbs fractional device sizes.
    if (qRound(deviceSize.width()) == desktop.width() && qRound(deviceSize.height()) == desktop.height())
        return QRectF(QPointF(0, 0), widget);
    // Example: a 1920x1080 desktop in a 1000x1000 widget fits to 1000x562.5 and is placed at y
    // 218.75.
    const QSizeF fitted = QSizeF(desktop).scaled(widget, Qt::KeepAspectRatio);
    return QRectF(QPointF((widget.width() - fitted.width()) / 2, (widget.height() - fitted.height()) / 2), fitted);
}

QPoint RdpDesktopPoint(QPointF widgetPos, const QRectF &target, QSize desktop)
{
    if (target.isEmpty() || desktop.isEmpty())
        return {};
    // Maps linearly from the target rectangle to desktop pixels.
    const qreal x = (widgetPos.x() - target.left()) * desktop.width() / target.width();
    const qreal y = (widgetPos.y() - target.top()) * desktop.height() / target.height();
    // floor then clamp: positions in the bars beside the desktop or past its edges give the
    // nearest edge pixel, e.g. x -5 gives 0.
    return {std::clamp(int(std::floor(x)), 0, desktop.width() - 1),
            std::clamp(int(std::floor(y)), 0, desktop.height() - 1)};
}

quint16 RdpButtonFlags(Qt::MouseButton button, bool down, bool *extended)
{
    *extended = false;
    quint16 flags = 0;
    switch (button) {
    case Qt::LeftButton:
        flags = PTR_FLAGS_BUTTON1;
        break;
    case Qt::RightButton:
        flags = PTR_FLAGS_BUTTON2;
        break;
    case Qt::MiddleButton:
        flags = PTR_FLAGS_BUTTON3;
        break;
    case Qt::XButton1:
        *extended = true;
        // X buttons return here because their down bit is PTR_XFLAGS_DOWN, not PTR_FLAGS_DOWN.
        return PTR_XFLAGS_BUTTON1 | (down ? PTR_XFLAGS_DOWN : 0);
    case Qt::XButton2:
        *extended = true;
        return PTR_XFLAGS_BUTTON2 | (down ? PTR_XFLAGS_DOWN : 0);
    default:
        return 0;
    }
    // A release sends the button flag alone.
    return flags | (down ? PTR_FLAGS_DOWN : 0);
}

quint16 RdpWheelFlags(int angleDelta, bool horizontal)
{
    // Qt counts a turn to the left as positive, RDP a turn to the right.
    const int rotation = std::clamp(horizontal ? -angleDelta : angleDelta, -255, 255);
    if (rotation == 0)
        return 0;
    quint16 flags = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
    if (rotation < 0)
        flags |= PTR_FLAGS_WHEEL_NEGATIVE | quint16((0x100 + rotation) & 0xFF);
    else
        flags |= quint16(rotation);
    return flags;
}
