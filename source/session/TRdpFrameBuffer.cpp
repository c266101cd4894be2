/*
 * Shares one image between two threads under one mutex. resize and update write on the session
 * thread; takePending reads on the GUI thread. FOutstanding records that a notification is already
 * posted, so a writer returns true only for the first change since the last takePending. Later
 * changes just accumulate in FPending.
 */
#include "TRdpFrameBuffer.h"

#include <QMutexLocker>

#include <cstring>
#include <utility>

bool TRdpFrameBuffer::resize(QSize size)
{
    QMutexLocker lock(&FMutex);
    if (FImage.size() != size) {
        // An empty size leaves a null image, and update() then copies nothing until a non-empty
        // resize.
        FImage = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
        if (!FImage.isNull())
            FImage.fill(Qt::black);
    }
    // The pending region is replaced rather than extended, because the whole new area covers
    // anything that was dirty before.
    FPending = QRegion(QRect(QPoint(0, 0), size));
    // Returns true only if no notification was outstanding, and marks one outstanding in either
    // case.
    return !std::exchange(FOutstanding, true);
}

bool TRdpFrameBuffer::update(const uchar *source, int stride, QSize sourceSize, const QList<QRect> &rects)
{
    QMutexLocker lock(&FMutex);
    if (FImage.isNull() || !source)
        return false;
    // Clipping to both the source size and the image size keeps every row copy inside both buffers
    // when their sizes differ.
    const QRect bounds = QRect(QPoint(0, 0), sourceSize).intersected(FImage.rect());
    bool changed = false;
    for (const QRect &r : rects) {
        const QRect clipped = r.intersected(bounds);
        if (clipped.isEmpty())
            continue;
        // Four bytes per pixel: a rectangle 10 wide at x=5 copies 40 bytes, starting at byte 20 of
        // each row.
        const qsizetype bytes = qsizetype(clipped.width()) * 4;
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            std::memcpy(FImage.scanLine(y) + clipped.left() * 4, source + qsizetype(y) * stride + clipped.left() * 4,
                        bytes);
        FPending += clipped;
        changed = true;
    }
    // With a notification still outstanding, the change only grows FPending; the coming
    // takePending collects it.
    if (!changed || FOutstanding)
        return false;
    FOutstanding = true;
    return true;
}

QRegion TRdpFrameBuffer::takePending()
{
    QMutexLocker lock(&FMutex);
    // Clearing the flag under the same lock as taking the region means any change after this call
    // posts a fresh notification.
    FOutstanding = false;
    return std::exchange(FPending, QRegion());
}

QSize TRdpFrameBuffer::size() const
{
    QMutexLocker lock(&FMutex);
    return FImage.size();
}

QImage TRdpFrameBuffer::snapshot() const
{
    QMutexLocker lock(&FMutex);
    return FImage.copy();
}

void TRdpFrameBuffer::withImage(const std::function<void(const QImage &)> &paint) const
{
    QMutexLocker lock(&FMutex);
    paint(FImage);
}
