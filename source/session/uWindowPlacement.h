#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// Where floating session windows go on the screen. These place frames (title bar and borders
// included), never client areas alone: a window whose title bar hangs over the screen's edge
// cannot be grabbed, and windows laid out by their client areas overlap by their frames.
namespace WindowPlacement {

// At most this many windows of a cascade lie one below the other before it starts again at
// the top.
constexpr int CascadeDepth = 8;

// A frame of the size `frame`, shrunk to fit into `available` where it is larger, centred there.
QRect CentredFrame(const QRect &available, const QSize &frame);

// The frame of window `index` (from 0) of `count` opened together: a cascade from the top left
// of `available`, each window `step` pixels right of and below the one before, at most
// CascadeDepth (and a third of the screen) deep before it starts again at the top; the frames
// are shrunk so that the deepest one still fits.
QRect CascadedFrame(const QRect &available, const QSize &frame, int index, int count, int step);

// The frames of n windows in a grid over `area`: k rows and k columns, k the square root of n
// rounded up; the cells divide the area's width and height by k (integer division), filled row
// by row.
QList<QRect> TiledFrames(const QRect &area, int n);

// The margins of a top-level widget's frame around its client area (title bar, borders), as the
// window system has them now; none while no window manager has framed it. (QWidget's own
// frameGeometry() keeps the margins it saw last, until the widget is moved or resized: a window
// framed where it was put would still have none.)
QMargins FrameMargins(const QWidget &window);

} // namespace WindowPlacement
