// Channels as FreeRDP connects them: the clipboard is handled here, the graphics pipeline is
// handed to the drawing surface (TRdpSessionGraphics.cpp), Display Control to
// TRdpSessionDisplayControl.cpp.

#include "TRdpSessionCore_p.h"

#include "TRdpClipboard.h"

#include <freerdp/channels/disp.h>
#include <freerdp/channels/rdpgfx.h>
#include <freerdp/client/cliprdr.h>

#include <cstring>

// Dispatches by channel name; names other than the three handled here are ignored.
void TRdpSessionCore::channelConnected(void *ctx, ChannelConnectedEventArgs *e)
{
    auto *context = static_cast<rdpContext *>(ctx);
    TRdpSessionCore *core = of(context);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        graphicsChannelConnected(context, e->pInterface);
    } else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        // The sink holds only a weak pointer: once the core is gone, remote text that arrives late
        // is dropped and does not keep the core alive.
        std::weak_ptr<TRdpSessionCore> weak = core->weak_from_this();
        core->FClipboard = std::make_unique<TRdpClipboard>(
            static_cast<CliprdrClientContext *>(e->pInterface), [weak](const QString &text) {
                if (const auto c = weak.lock())
                    c->post([text](TRdpSessionEvents *s) { s->sessionRemoteClipboardText(text); });
            });
        // Hands over text copied locally before this channel existed; it is only stored until
        // Monitor Ready, which then announces it.
        core->FClipboard->setLocalText(core->FLocalClipboardText);
    } else if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) == 0) {
        core->displayControlConnected(static_cast<DispClientContext *>(e->pInterface));
    }
}

// The clipboard object is destroyed here, as its channel stops, which is when TRdpClipboard may
// go.
void TRdpSessionCore::channelDisconnected(void *ctx, ChannelDisconnectedEventArgs *e)
{
    auto *context = static_cast<rdpContext *>(ctx);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
        graphicsChannelDisconnected(context, e->pInterface);
    else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0)
        of(context)->FClipboard.reset();
    else if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) == 0)
        of(context)->displayControlDisconnected();
}
