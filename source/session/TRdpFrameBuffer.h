#pragma once

#include <QImage>
#include <QMutex>
#include <QRegion>

#include <functional>

// The remote desktop as the GUI sees it: an image guarded by a mutex, written by the session
// thread in dirty rectangles and read by the view when it paints. The session thread
// notifies the GUI only when no earlier notification is still waiting (one queued update
// outstanding at a time); the pending region collects everything that changed meanwhile.
class TRdpFrameBuffer
{
public:
    // Session thread. A new size clears the image; the whole of it becomes dirty. Returns
    // true when the caller must post a notification to the GUI thread.
    bool resize(QSize size);

    // Session thread: copies rects of a 32-bit BGRX source (the same bytes as
    // QImage::Format_RGB32) with the given stride into the image. Returns true when the caller
    // must post a notification to the GUI thread.
    bool update(const uchar *source, int stride, QSize sourceSize, const QList<QRect> &rects);

    // GUI thread, on the notification: the region changed since the last call; from here
    // on the session thread posts again.
    QRegion takePending();

    QSize size() const;
    // A copy of the current image (tests, snapshots).
    QImage snapshot() const;
    // Runs paint with the image while the session thread cannot change it.
    void withImage(const std::function<void(const QImage &)> &paint) const;

private:
    mutable QMutex FMutex;
    QImage FImage;
    QRegion FPending;
    bool FOutstanding = false;
};
