/*
 * Computes screen rectangles for session window frames (centred, cascaded or tiled) and reads a
 * window's current frame margins, the only function here that asks the window system.
 */
#include "uWindowPlacement.h"

#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace WindowPlacement {

QRect CentredFrame(const QRect &available, const QSize &frame)
{
    QRect placed(QPoint(0, 0), frame.boundedTo(available.size()));
    placed.moveCenter(available.center());
    return placed;
}

QRect CascadedFrame(const QRect &available, const QSize &frame, int index, int count, int step)
{
    step = std::max(1, step);
    // Deep enough for the windows opened together, yet never more than a third of the screen,
    // so that the windows keep most of their size.
    const int roomSteps = std::min(available.width(), available.height()) / 3 / step;
    // Example: available 1920x1080, step 24, count 10: roomSteps = 1080/3/24 = 15, depth =
    // clamp(8, 1, 16) = 8, so index 9 sits at offset 24 and every frame is bounded to the
    // available size less 168 pixels each way.
    const int depth = std::clamp(std::min(count, CascadeDepth), 1, std::max(1, roomSteps + 1));
    const int offset = (std::max(0, index) % depth) * step;
    const QSize room = available.size() - QSize((depth - 1) * step, (depth - 1) * step);
    return QRect(available.topLeft() + QPoint(offset, offset), frame.boundedTo(room));
}

QList<QRect> TiledFrames(const QRect &area, int n)
{
    QList<QRect> frames;
    if (n <= 0)
        return frames;
    // Example: n = 5 gives k = 3, a 3x3 grid whose last row stays empty; pixels left over by the
    // division stay unused.
    const int k = int(std::ceil(std::sqrt(double(n))));
    const QSize cell(area.width() / k, area.height() / k);
    for (int i = 0; i < n; ++i)
        frames.append(QRect(area.topLeft() + QPoint((i % k) * cell.width(), (i / k) * cell.height()), cell));
    return frames;
}

QMargins FrameMargins(const QWidget &window)
{
    if (const QWindow *handle = window.windowHandle())
        return handle->frameMargins();
    // Without a native window, the margins come from the widget's cached frame geometry.
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

} // namespace WindowPlacement
