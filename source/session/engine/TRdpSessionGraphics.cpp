// The drawing surface: FreeRDP's GDI draws into its buffer, the frame buffer takes the dirty
// rectangles; the graphics pipeline channel draws through the same GDI.

#include "TRdpSessionCore_p.h"

#include "TRdpFrameBuffer.h"

#include <freerdp/client/rdpgfx.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/settings.h>

// Session thread, from PostConnect.
bool TRdpSessionCore::initGraphics(freerdp *instance)
{
    // The pixel format chosen here is the byte layout of primary_buffer, which endPaint hands to
    // the frame buffer together with the stride.
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32)) {
        FOutOfMemory = true; // the drawing surface or its codecs could not be allocated
        return false;
    }
    rdpUpdate *update = instance->context->update;
    // From here each finished paint goes through endPaint and each server resize through
    // desktopResize; both read context->gdi, which gdi_init has just made.
    update->EndPaint = &TRdpSessionCore::endPaint;
    update->DesktopResize = &TRdpSessionCore::desktopResize;
    // The first size is announced at once, so the frame buffer and GUI side have a desktop before
    // any resize arrives.
    announceDesktopSize(instance->context->gdi);
    return true;
}

// Releases the surface that gdi_init made in initGraphics.
void TRdpSessionCore::postDisconnect(freerdp *instance) { gdi_free(instance); }

// Gives the frame buffer the desktop's size and tells the GUI side.
void TRdpSessionCore::announceDesktopSize(const rdpGdi *gdi)
{
    const QSize size(gdi->width, gdi->height);
    // Whether resize reports a change decides if the GUI also hears that the frames changed.
    const bool notify = FFrames->resize(size);
    post([size, notify](TRdpSessionEvents *s) {
        s->sessionDesktopResized(size);
        if (notify)
            s->sessionFramesChanged();
    });
}

void TRdpSessionCore::graphicsChannelConnected(rdpContext *context, void *pipeline)
{
    // With no drawing surface, the pipeline is left without GDI.
    if (!context->gdi)
        return;
    auto *gfx = static_cast<RdpgfxClientContext *>(pipeline);
    if (!gdi_graphics_pipeline_init(context->gdi, gfx))
        return;
    TRdpSessionCore *core = of(context);
    std::lock_guard lock(core->FStatisticsMutex);
    // GDI's handler, set by gdi_graphics_pipeline_init, is kept so surfaceCommand can count each
    // command and then pass it on; the lock matches surfaceCommand's reads on the channel thread.
    core->FGdiSurfaceCommand = gfx->SurfaceCommand;
    gfx->SurfaceCommand = &TRdpSessionCore::surfaceCommand;
    core->FStatistics.GraphicsPipeline = true;
}

UINT TRdpSessionCore::surfaceCommand(RdpgfxClientContext *pipeline, const RDPGFX_SURFACE_COMMAND *cmd)
{
    // GDI keeps itself in the pipeline's custom pointer.
    TRdpSessionCore *core = of(static_cast<rdpGdi *>(pipeline->custom)->context);
    // The handler is copied under the lock but called outside it, so decoding never holds the
    // statistics mutex; with no handler the command is only counted.
    decltype(FGdiSurfaceCommand) handler = nullptr;
    {
        std::lock_guard lock(core->FStatisticsMutex);
        ++core->FStatistics.SurfaceCommands[int(cmd->codecId)];
        handler = core->FGdiSurfaceCommand;
    }
    return handler ? handler(pipeline, cmd) : CHANNEL_RC_OK;
}

TRdpDrawingStatistics TRdpSessionCore::drawingStatistics() const
{
    std::lock_guard lock(FStatisticsMutex);
    // A copy, so the caller reads it without the lock.
    return FStatistics;
}

void TRdpSessionCore::graphicsChannelDisconnected(rdpContext *context, void *pipeline)
{
    if (context->gdi)
        gdi_graphics_pipeline_uninit(context->gdi, static_cast<RdpgfxClientContext *>(pipeline));
}

BOOL TRdpSessionCore::endPaint(rdpContext *context)
{
    rdpGdi *gdi = context->gdi;
    // With any link of the surface missing there is nothing to copy; TRUE lets FreeRDP go on.
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd)
        return TRUE;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    // No damage since the last paint.
    if (hwnd->invalid->null)
        return TRUE;
    QList<QRect> rects;
    // Separate rectangles are preferred: damage at (0,0,10,10) and (100,100,10,10) stays two small
    // rects instead of one 110x110 bound.
    if (hwnd->ninvalid > 0 && hwnd->cinvalid) {
        for (int i = 0; i < hwnd->ninvalid; ++i)
            rects.append(QRect(hwnd->cinvalid[i].x, hwnd->cinvalid[i].y, hwnd->cinvalid[i].w, hwnd->cinvalid[i].h));
    } else {
        rects.append(QRect(hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h));
    }
    // Cleared so the next paint collects only new damage.
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;

    TRdpSessionCore *core = of(context);
    if (core->FFrames->update(gdi->primary_buffer, int(gdi->stride), QSize(gdi->width, gdi->height), rects))
        core->post([](TRdpSessionEvents *s) { s->sessionFramesChanged(); });
    return TRUE;
}

BOOL TRdpSessionCore::desktopResize(rdpContext *context)
{
    rdpSettings *settings = context->settings;
    const UINT32 width = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
    // On failure FOutOfMemory is set and FALSE goes back to FreeRDP; the size is not announced.
    if (!gdi_resize(context->gdi, width, height)) {
        of(context)->FOutOfMemory = true;
        return FALSE;
    }
    of(context)->announceDesktopSize(context->gdi);
    return TRUE;
}
