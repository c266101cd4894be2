// The remote pointer: FreeRDP's pointer shapes turned into cursors for the view.

#include "TRdpSessionCore_p.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <freerdp/codec/color.h>
#include <freerdp/gdi/gdi.h>

#include <memory>

namespace {

// A remote pointer shape; FreeRDP allocates and copies it as plain memory.
struct TRdpPointer
{
    // Pointer has to stay the first member: FreeRDP hands back an rdpPointer* that is cast to
    // TRdpPointer*, so the base struct must sit at offset zero.
    rdpPointer Pointer;
    // Owned here, made by pointerNew and deleted by pointerFree; null when the shape was empty,
    // oversized or had no GDI to convert it.
    QImage *Image;
};

} // namespace

// Session thread, from PostConnect.
void TRdpSessionCore::registerPointer(rdpContext *context)
{
    rdpPointer pointer{};
    // The size covers the whole TRdpPointer, so every pointer FreeRDP allocates has room for Image
    // after the base struct.
    pointer.size = sizeof(TRdpPointer);
    pointer.New = &TRdpSessionCore::pointerNew;
    pointer.Free = &TRdpSessionCore::pointerFree;
    pointer.Set = &TRdpSessionCore::pointerSet;
    pointer.SetNull = &TRdpSessionCore::pointerSetNull;
    pointer.SetDefault = &TRdpSessionCore::pointerSetDefault;
    pointer.SetPosition = &TRdpSessionCore::pointerSetPosition;
    graphics_register_pointer(context->graphics, &pointer);
}

BOOL TRdpSessionCore::pointerNew(rdpContext *context, rdpPointer *pointer)
{
    auto *p = reinterpret_cast<TRdpPointer *>(pointer);
    // Cleared before any early return, so Set and Free always see either a real image or null.
    p->Image = nullptr;
    const int width = int(pointer->width);
    const int height = int(pointer->height);
    // Example: a 32x32 shape goes on; a 0-wide or 400-wide one gets no image and later shows the
    // arrow; the GDI is needed for its palette.
    if (width <= 0 || height <= 0 || width > 384 || height > 384 || !context->gdi)
        return TRUE; // nothing to show; Set falls back to the arrow
    // Held by unique_ptr so a failed copy below frees the image when FALSE is returned.
    auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    // Decodes the XOR and AND masks at xorBpp straight into the image rows, using the image's own
    // stride; BGRA32 bytes in memory match what QImage's ARGB32 stores on little-endian hosts.
    if (!freerdp_image_copy_from_pointer_data(image->bits(), PIXEL_FORMAT_BGRA32, UINT32(image->bytesPerLine()), 0, 0,
                                              pointer->width, pointer->height, pointer->xorMaskData,
                                              pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
                                              pointer->xorBpp, &context->gdi->palette))
        return FALSE;
    // Ownership passes to the TRdpPointer only after a successful copy.
    p->Image = image.release();
    return TRUE;
}

void TRdpSessionCore::pointerFree(rdpContext *, rdpPointer *pointer)
{
    auto *p = reinterpret_cast<TRdpPointer *>(pointer);
    // Deleting null does nothing, so shapes that never got an image free without a check.
    delete p->Image;
    p->Image = nullptr;
}

BOOL TRdpSessionCore::pointerSet(rdpContext *context, const rdpPointer *pointer)
{
    const auto *p = reinterpret_cast<const TRdpPointer *>(pointer);
    // A shape without an image shows the standard arrow instead.
    if (!p->Image)
        return pointerSetDefault(context);
    const QImage image = *p->Image; // shared, never written again
    const QPoint hotSpot(int(pointer->xPos), int(pointer->yPos));
    // The lambda captures the image by value, not p, so it does not depend on the rdpPointer that
    // FreeRDP may free; the pixmap and cursor are built only when the posted call runs.
    of(context)->post([image, hotSpot](TRdpSessionEvents *s) {
        s->sessionRemoteCursorChanged(QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y()));
    });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetNull(rdpContext *context)
{
    of(context)->post([](TRdpSessionEvents *s) { s->sessionRemoteCursorChanged(QCursor(Qt::BlankCursor)); });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetDefault(rdpContext *context)
{
    of(context)->post([](TRdpSessionEvents *s) { s->sessionRemoteCursorChanged(QCursor(Qt::ArrowCursor)); });
    return TRUE;
}

BOOL TRdpSessionCore::pointerSetPosition(rdpContext *, UINT32, UINT32)
{
    return TRUE; // the local pointer is the user's: the remote computer does not move it
}
