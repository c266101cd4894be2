// A small RDP server for tests of the session window, on FreeRDP's peer API.
//
//   vorla_rdp_testserver --port N --cert FILE --key FILE --mode MODE
//                        [--delay-ms MS] [--repaint-ms MS] [--clipboard TEXT]
//                        [--display-control on]
//
// MODE is "hold" (activate the session, paint it in solid #2060A0 and keep it open until the
// client leaves or the server is stopped) or "reason:CODE" (activate, wait --delay-ms, default
// 500, then end the session with server error info CODE, decimal or 0x-hex). The wait lets the
// client finish its own connect first: closed right at activation, a client still inside its
// connect sees a failed connection instead of the reason. MODE "broken-frame" activates, waits
// --delay-ms and sends a frame whose pixel data is shorter than its size needs (a protocol error
// for the client), reports "BROKEN_FRAME n" and then holds the session without painting it.
// With --repaint-ms a held session is repainted in a new colour at that interval, each repaint
// reported as "REPAINTED n k" (the k-th repaint of connection n).
//
// With --clipboard the server offers the clipboard channel. When the client's first format
// list arrives, the server announces its own clipboard (text only) and gives TEXT to the
// client's data requests; whenever the client's list offers text, the server asks for it and
// reports "CLIENT_CLIPBOARD <text>" (UTF-8, line ends as the client sent them).
//
// With --display-control the server offers the Display Control channel (over the dynamic channel
// manager) once the session is active and reports "DISPLAY_CONTROL n". Each monitor layout the
// client asks for is reported as "LAYOUT n <width>x<height>" (its primary monitor) and applied by
// a desktop resize (deactivation and reactivation at the new size); once the client is active
// again the desktop is painted at that size and "RESIZED n <width>x<height>" follows. Requests
// that arrive while a resize is under way are applied after it, the last one only.
//
// Listens on 127.0.0.1 only, port 0 picks a free one. TLS security, no authentication: any
// credentials are accepted. Connections are served one after another. Standard output (line
// buffered) reports "LISTENING <port>", then per connection n: "CONNECTION n",
// "ACTIVATED n <width>x<height>", "REASON n <code>" and "DISCONNECTED n". SIGTERM or SIGINT
// ends the open session and exits with 0; bad arguments exit with 2, a failed listen with 1.

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/constants.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/server/cliprdr.h>
#include <freerdp/server/disp.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>
#include <winpr/user.h>
#include <winpr/wtsapi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gStopRequested = 0;

void onStopSignal(int) { gStopRequested = 1; }

enum class TMode { Hold, Reason, BrokenFrame };

struct TOptions
{
    unsigned port = 0;
    std::string certificate;
    std::string key;
    TMode mode = TMode::Hold;
    std::uint32_t reason = 0;
    std::chrono::milliseconds reasonDelay{500};
    std::chrono::milliseconds repaintInterval{0};
    std::optional<std::string> clipboardText;
    bool displayControl = false;
};

bool parseNumber(const std::string &text, unsigned long max, unsigned long &value)
{
    if (text.empty())
        return false;
    try {
        std::size_t used = 0;
        value = std::stoul(text, &used, 0);
        return used == text.size() && value <= max && text[0] != '-';
    } catch (const std::exception &) {
        return false;
    }
}

bool readableFile(const std::string &path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

std::optional<TOptions> parseOptions(int argc, char **argv)
{
    TOptions options;
    bool haveMode = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        unsigned long number = 0;
        if (name == "--port") {
            if (!parseNumber(value, 65535, number))
                return std::nullopt;
            options.port = unsigned(number);
        } else if (name == "--cert") {
            options.certificate = value;
        } else if (name == "--key") {
            options.key = value;
        } else if (name == "--delay-ms") {
            if (!parseNumber(value, 600000, number))
                return std::nullopt;
            options.reasonDelay = std::chrono::milliseconds(number);
        } else if (name == "--repaint-ms") {
            if (!parseNumber(value, 600000, number))
                return std::nullopt;
            options.repaintInterval = std::chrono::milliseconds(number);
        } else if (name == "--clipboard") {
            options.clipboardText = value;
        } else if (name == "--display-control") {
            if (value != "on")
                return std::nullopt;
            options.displayControl = true;
        } else if (name == "--mode") {
            if (value == "hold") {
                options.mode = TMode::Hold;
            } else if (value == "broken-frame") {
                options.mode = TMode::BrokenFrame;
            } else if (value.rfind("reason:", 0) == 0) {
                if (!parseNumber(value.substr(7), 0xFFFFFFFFul, number))
                    return std::nullopt;
                options.mode = TMode::Reason;
                options.reason = std::uint32_t(number);
            } else {
                return std::nullopt;
            }
            haveMode = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveMode || !readableFile(options.certificate) || !readableFile(options.key))
        return std::nullopt;
    return options;
}

std::mutex gOutputMutex;

// Also called from the clipboard channel's own thread.
void say(const char *format, auto... values)
{
    std::lock_guard lock(gOutputMutex);
    std::printf(format, values...);
    std::fflush(stdout);
}

// CF_UNICODETEXT is UTF-16LE up to a NUL; text outside the BMP comes as surrogate pairs.
std::string utf16ToUtf8(const BYTE *data, std::size_t bytes)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint32_t c = data[i] | (data[i + 1] << 8);
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            const std::uint32_t low = data[i + 2] | (data[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 (assumed valid: it comes from our own command line) to UTF-16LE with the closing NUL.
std::vector<BYTE> utf8ToUtf16(const std::string &text)
{
    std::vector<BYTE> out;
    auto unit = [&out](std::uint32_t u) {
        out.push_back(BYTE(u));
        out.push_back(BYTE(u >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += std::size_t(extra) + 1;
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    unit(0);
    return out;
}

// The server side of the clipboard channel of one connection. The channel runs its own thread
// once started; its callbacks come from there.
class TClipboardChannel
{
public:
    TClipboardChannel(HANDLE vcm, std::string text)
        : FContext(cliprdr_server_context_new(vcm))
        , FText(std::move(text))
    {
        if (!FContext)
            return;
        FContext->custom = this;
        FContext->ClientFormatList = &TClipboardChannel::onClientFormatList;
        FContext->ClientFormatListResponse = &TClipboardChannel::onIgnoredResponse;
        FContext->ClientFormatDataRequest = &TClipboardChannel::onClientDataRequest;
        FContext->ClientFormatDataResponse = &TClipboardChannel::onClientDataResponse;
    }
    ~TClipboardChannel()
    {
        if (!FContext)
            return;
        if (FStarted)
            FContext->Stop(FContext);
        cliprdr_server_context_free(FContext);
    }
    TClipboardChannel(const TClipboardChannel &) = delete;
    TClipboardChannel &operator=(const TClipboardChannel &) = delete;

    // Opens the channel (the client must have joined it) and sends capabilities and Monitor Ready.
    bool start(rdpContext *context)
    {
        if (!FContext || FStarted)
            return FStarted;
        FContext->rdpcontext = context;
        FStarted = FContext->Start(FContext) == CHANNEL_RC_OK;
        return FStarted;
    }

private:
    static TClipboardChannel *of(CliprdrServerContext *context)
    {
        return static_cast<TClipboardChannel *>(context->custom);
    }

    static UINT onClientFormatList(CliprdrServerContext *context, const CLIPRDR_FORMAT_LIST *list)
    {
        TClipboardChannel *self = of(context);
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.msgType = CB_FORMAT_LIST_RESPONSE;
        response.msgFlags = CB_RESPONSE_OK;
        UINT rc = context->ServerFormatListResponse(context, &response);
        if (rc != CHANNEL_RC_OK)
            return rc;

        bool hasText = false;
        for (UINT32 i = 0; i < list->numFormats; ++i)
            hasText = hasText || list->formats[i].formatId == CF_UNICODETEXT;
        if (hasText) {
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.msgType = CB_FORMAT_DATA_REQUEST;
            request.dataLen = 4;
            request.requestedFormatId = CF_UNICODETEXT;
            rc = context->ServerFormatDataRequest(context, &request);
            if (rc != CHANNEL_RC_OK)
                return rc;
        }
        if (self->FAnnounced)
            return CHANNEL_RC_OK;
        self->FAnnounced = true;
        CLIPRDR_FORMAT format{};
        format.formatId = CF_UNICODETEXT;
        CLIPRDR_FORMAT_LIST own{};
        own.msgType = CB_FORMAT_LIST;
        own.numFormats = 1;
        own.formats = &format;
        return context->ServerFormatList(context, &own);
    }

    static UINT onIgnoredResponse(CliprdrServerContext *, const CLIPRDR_FORMAT_LIST_RESPONSE *)
    {
        return CHANNEL_RC_OK;
    }

    static UINT onClientDataRequest(CliprdrServerContext *context, const CLIPRDR_FORMAT_DATA_REQUEST *request)
    {
        TClipboardChannel *self = of(context);
        std::vector<BYTE> data;
        if (request->requestedFormatId == CF_UNICODETEXT)
            data = utf8ToUtf16(self->FText);
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        response.msgFlags = data.empty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        response.dataLen = UINT32(data.size());
        response.requestedFormatData = data.empty() ? nullptr : data.data();
        return context->ServerFormatDataResponse(context, &response);
    }

    static UINT onClientDataResponse(CliprdrServerContext *, const CLIPRDR_FORMAT_DATA_RESPONSE *response)
    {
        if ((response->msgFlags & CB_RESPONSE_OK) && response->requestedFormatData)
            say("CLIENT_CLIPBOARD %s\n", utf16ToUtf8(response->requestedFormatData, response->dataLen).c_str());
        return CHANNEL_RC_OK;
    }

    CliprdrServerContext *FContext;
    std::string FText;
    bool FStarted = false;
    bool FAnnounced = false; // only touched on the channel's thread
};

// The server side of the Display Control channel of one connection. The layouts the client asks
// for arrive on the channel's own thread; the connection's loop takes the latest.
class TDisplayControlChannel
{
public:
    TDisplayControlChannel(HANDLE vcm, rdpContext *context, int connection)
        : FContext(disp_server_context_new(vcm))
        , FConnection(connection)
    {
        if (!FContext)
            return;
        FContext->custom = this;
        FContext->rdpcontext = context;
        FContext->MaxNumMonitors = 1;
        FContext->MaxMonitorAreaFactorA = 8192;
        FContext->MaxMonitorAreaFactorB = 8192;
        FContext->DispMonitorLayout = &TDisplayControlChannel::onMonitorLayout;
    }
    ~TDisplayControlChannel()
    {
        if (!FContext)
            return;
        if (FOpen)
            FContext->Close(FContext);
        disp_server_context_free(FContext);
    }
    TDisplayControlChannel(const TDisplayControlChannel &) = delete;
    TDisplayControlChannel &operator=(const TDisplayControlChannel &) = delete;

    // Opens the dynamic channel (the dynamic channel manager must be ready) and sends the
    // capabilities: one monitor of up to 8192 x 8192.
    bool open()
    {
        if (!FContext || FOpen)
            return FOpen;
        FOpen = FContext->Open(FContext) == CHANNEL_RC_OK;
        return FOpen && FContext->DisplayControlCaps(FContext) == CHANNEL_RC_OK;
    }

    // The size of the last layout asked for and not yet taken.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> takeRequest()
    {
        std::lock_guard lock(FMutex);
        return std::exchange(FRequest, std::nullopt);
    }

private:
    static UINT onMonitorLayout(DispServerContext *context, const DISPLAY_CONTROL_MONITOR_LAYOUT_PDU *pdu)
    {
        auto *self = static_cast<TDisplayControlChannel *>(context->custom);
        if (pdu->NumMonitors < 1)
            return CHANNEL_RC_OK;
        const DISPLAY_CONTROL_MONITOR_LAYOUT *monitor = &pdu->Monitors[0];
        for (UINT32 i = 0; i < pdu->NumMonitors; ++i) {
            if (pdu->Monitors[i].Flags & DISPLAY_CONTROL_MONITOR_PRIMARY)
                monitor = &pdu->Monitors[i];
        }
        say("LAYOUT %d %ux%u\n", self->FConnection, unsigned(monitor->Width), unsigned(monitor->Height));
        std::lock_guard lock(self->FMutex);
        self->FRequest = std::make_pair(std::uint32_t(monitor->Width), std::uint32_t(monitor->Height));
        return CHANNEL_RC_OK;
    }

    DispServerContext *FContext;
    const int FConnection;
    bool FOpen = false;
    std::mutex FMutex;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> FRequest; // guarded by FMutex
};

struct TChannelManagerDeleter
{
    void operator()(void *vcm) const { WTSCloseServer(vcm); }
};
using TChannelManagerPtr = std::unique_ptr<void, TChannelManagerDeleter>;

// Peers handed over by the listener, served in arrival order.
std::deque<freerdp_peer *> gWaitingPeers;

BOOL onPeerAccepted(freerdp_listener *, freerdp_peer *peer)
{
    gWaitingPeers.push_back(peer);
    return TRUE;
}

BOOL onPeerPostConnect(freerdp_peer *) { return TRUE; }

BOOL onPeerActivate(freerdp_peer *) { return TRUE; }

// Paints the whole desktop in one colour as uncompressed surface bits, in tiles small enough
// for any client's request size.
bool paintSolid(freerdp_peer *peer, std::uint32_t rgb)
{
    rdpSettings *settings = peer->settings;
    if (!freerdp_settings_get_bool(settings, FreeRDP_SurfaceCommandsEnabled))
        return false;
    const std::uint32_t width = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
    const std::uint32_t height = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
    constexpr std::uint32_t tile = 64;
    std::vector<BYTE> pixels(tile * tile * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = BYTE(rgb);           // blue
        pixels[i + 1] = BYTE(rgb >> 8);  // green
        pixels[i + 2] = BYTE(rgb >> 16); // red
        pixels[i + 3] = 0xFF;
    }
    rdpUpdate *update = peer->update;
    for (std::uint32_t y = 0; y < height; y += tile) {
        for (std::uint32_t x = 0; x < width; x += tile) {
            const std::uint32_t w = std::min(tile, width - x);
            const std::uint32_t h = std::min(tile, height - y);
            SURFACE_BITS_COMMAND cmd{};
            cmd.cmdType = CMDTYPE_SET_SURFACE_BITS;
            cmd.destLeft = x;
            cmd.destTop = y;
            cmd.destRight = x + w;
            cmd.destBottom = y + h;
            cmd.bmp.bpp = 32;
            cmd.bmp.codecID = RDP_CODEC_ID_NONE;
            cmd.bmp.width = UINT16(w);
            cmd.bmp.height = UINT16(h);
            cmd.bmp.bitmapDataLength = w * h * 4;
            cmd.bmp.bitmapData = pixels.data();
            if (!update->SurfaceBits(update->context, &cmd))
                return false;
        }
    }
    return true;
}

// Sends one uncompressed frame of 64 x 64 pixels that carries the data of a single row only.
bool sendBrokenFrame(freerdp_peer *peer)
{
    constexpr std::uint32_t side = 64;
    std::vector<BYTE> row(side * 4, 0x80);
    SURFACE_BITS_COMMAND cmd{};
    cmd.cmdType = CMDTYPE_SET_SURFACE_BITS;
    cmd.destRight = side;
    cmd.destBottom = side;
    cmd.bmp.bpp = 32;
    cmd.bmp.codecID = RDP_CODEC_ID_NONE;
    cmd.bmp.width = UINT16(side);
    cmd.bmp.height = UINT16(side);
    cmd.bmp.bitmapDataLength = UINT32(row.size());
    cmd.bmp.bitmapData = row.data();
    return peer->update->SurfaceBits(peer->update->context, &cmd);
}

struct TPeerDeleter
{
    void operator()(freerdp_peer *peer) const
    {
        if (peer->context)
            freerdp_peer_context_free(peer);
        freerdp_peer_free(peer);
    }
};
using TPeerPtr = std::unique_ptr<freerdp_peer, TPeerDeleter>;

bool configurePeer(freerdp_peer *peer, const TOptions &options, TChannelManagerPtr &vcm)
{
    if (!freerdp_peer_context_new(peer))
        return false;
    if (options.clipboardText || options.displayControl) {
        // Takes the peer's channel data from here on; must come before the connection sequence.
        HANDLE server = WTSOpenServerA(reinterpret_cast<LPSTR>(peer->context));
        if (!server || server == INVALID_HANDLE_VALUE)
            return false;
        vcm.reset(server);
    }
    rdpSettings *settings = peer->settings;
    if (!freerdp_settings_set_string(settings, FreeRDP_CertificateFile, options.certificate.c_str())
        || !freerdp_settings_set_string(settings, FreeRDP_PrivateKeyFile, options.key.c_str())
        || !freerdp_settings_set_string(settings, FreeRDP_RdpKeyFile, options.key.c_str()))
        return false;
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE);
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_bool(settings, FreeRDP_SuppressOutput, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_RefreshRect, FALSE);
    peer->PostConnect = onPeerPostConnect;
    peer->Activate = onPeerActivate;
    return peer->Initialize(peer);
}

// Clearly different colours for repaints, as 0xRRGGBB.
constexpr std::uint32_t kColours[] = {0x2060A0, 0xC04020, 0x30A050, 0xE0C030, 0x8040B0, 0x20B0C0};
constexpr std::size_t kColourCount = sizeof(kColours) / sizeof(kColours[0]);

void servePeer(TPeerPtr peer, const TOptions &options, int number)
{
    say("CONNECTION %d\n", number);
    // Declared before the channel objects: they go first, the peer after them.
    TChannelManagerPtr vcm;
    std::unique_ptr<TClipboardChannel> clipboard;
    std::unique_ptr<TDisplayControlChannel> displayControl;
    if (!configurePeer(peer.get(), options, vcm)) {
        std::fprintf(stderr, "vorla_rdp_testserver: cannot set up connection %d\n", number);
        say("DISCONNECTED %d\n", number);
        return;
    }

    std::optional<Clock::time_point> activatedAt;
    Clock::time_point nextRepaint;
    std::size_t colour = 0;
    int repaints = 0;
    bool sessionEnded = false;
    bool frameBroken = false;
    bool resizing = false;
    while (!gStopRequested) {
        HANDLE handles[32];
        DWORD count = peer->GetEventHandles(peer.get(), handles, 31);
        if (count == 0)
            break;
        if (vcm)
            handles[count++] = WTSVirtualChannelManagerGetEventHandle(vcm.get());
        // A short wait: bytes TLS has already buffered do not signal the socket again.
        if (WaitForMultipleObjects(count, handles, FALSE, 50) == WAIT_FAILED)
            break;
        if (!peer->CheckFileDescriptor(peer.get())) {
            sessionEnded = true; // the client left or broke the protocol
            break;
        }
        if (vcm && !WTSVirtualChannelManagerCheckFileDescriptor(vcm.get())) {
            sessionEnded = true;
            break;
        }
        if (!peer->activated)
            continue;

        const auto now = Clock::now();
        if (!activatedAt) {
            activatedAt = now;
            say("ACTIVATED %d %ux%u\n", number, freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopWidth),
                freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopHeight));
            if (options.clipboardText && WTSVirtualChannelManagerIsChannelJoined(vcm.get(), CLIPRDR_SVC_CHANNEL_NAME)) {
                clipboard = std::make_unique<TClipboardChannel>(vcm.get(), *options.clipboardText);
                if (!clipboard->start(peer->context))
                    std::fprintf(stderr, "vorla_rdp_testserver: cannot open the clipboard channel\n");
            }
            if (options.mode == TMode::Hold) {
                paintSolid(peer.get(), kColours[colour]);
                nextRepaint = now + options.repaintInterval;
            }
        }
        if (options.displayControl && !displayControl
            && WTSVirtualChannelManagerGetDrdynvcState(vcm.get()) == DRDYNVC_STATE_READY) {
            displayControl = std::make_unique<TDisplayControlChannel>(vcm.get(), peer->context, number);
            if (displayControl->open())
                say("DISPLAY_CONTROL %d\n", number);
            else
                std::fprintf(stderr, "vorla_rdp_testserver: cannot open the display control channel\n");
        }
        if (resizing) {
            // Active again after the reactivation at the new size.
            resizing = false;
            paintSolid(peer.get(), kColours[colour]);
            say("RESIZED %d %ux%u\n", number, freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopWidth),
                freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopHeight));
        }
        if (const auto request = displayControl ? displayControl->takeRequest() : std::nullopt) {
            rdpSettings *settings = peer->settings;
            freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, request->first);
            freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, request->second);
            // Deactivates the client and sends the new size; the loop waits until it is back.
            resizing = peer->update->DesktopResize(peer->update->context);
            if (!resizing)
                std::fprintf(stderr, "vorla_rdp_testserver: the desktop resize failed\n");
            continue;
        }
        if (options.mode == TMode::Reason && now - *activatedAt >= options.reasonDelay) {
            freerdp_set_error_info(peer->context->rdp, options.reason);
            peer->Close(peer.get()); // deactivate-all, error info, disconnect ultimatum
            say("REASON %d %u\n", number, unsigned(options.reason));
            sessionEnded = true;
            break;
        }
        if (options.mode == TMode::BrokenFrame && !frameBroken && now - *activatedAt >= options.reasonDelay) {
            frameBroken = true;
            if (sendBrokenFrame(peer.get()))
                say("BROKEN_FRAME %d\n", number);
        }
        if (options.mode == TMode::Hold && options.repaintInterval.count() > 0 && now >= nextRepaint) {
            colour = (colour + 1) % kColourCount;
            if (paintSolid(peer.get(), kColours[colour]))
                say("REPAINTED %d %d\n", number, ++repaints);
            nextRepaint = now + options.repaintInterval;
        }
    }
    clipboard.reset();
    displayControl.reset();
    if (!sessionEnded && peer->connected)
        peer->Close(peer.get());
    peer->Disconnect(peer.get());
    vcm.reset();
    say("DISCONNECTED %d\n", number);
}

struct TListenerDeleter
{
    void operator()(freerdp_listener *listener) const { freerdp_listener_free(listener); }
};

std::optional<unsigned> boundPort(freerdp_listener *listener)
{
    void *fds[8] = {};
    int count = 0;
    if (!listener->GetFileDescriptor(listener, fds, &count) || count < 1)
        return std::nullopt;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int fd = int(reinterpret_cast<intptr_t>(fds[0]));
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return std::nullopt;
    return ntohs(address.sin_port);
}

void installSignalHandlers()
{
    struct sigaction stop
    {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that vanished must not end the server
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s --port N --cert FILE --key FILE --mode hold|reason:CODE|broken-frame"
                     " [--delay-ms MS] [--repaint-ms MS] [--clipboard TEXT] [--display-control on]\n"
                     "(certificate and key must be readable files)\n",
                     argv[0]);
        return 2;
    }
    installSignalHandlers();
    winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
    WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());

    std::unique_ptr<freerdp_listener, TListenerDeleter> listener(freerdp_listener_new());
    if (!listener)
        return 1;
    listener->PeerAccepted = onPeerAccepted;
    if (!listener->Open(listener.get(), "127.0.0.1", UINT16(options->port))) {
        std::fprintf(stderr, "vorla_rdp_testserver: cannot listen on 127.0.0.1:%u\n", options->port);
        return 1;
    }
    const auto port = boundPort(listener.get());
    if (!port) {
        listener->Close(listener.get());
        return 1;
    }
    say("LISTENING %u\n", *port);

    int served = 0;
    while (!gStopRequested) {
        HANDLE handles[32];
        const DWORD count = listener->GetEventHandles(listener.get(), handles, 32);
        if (count == 0)
            break;
        if (WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED)
            break;
        if (!listener->CheckFileDescriptor(listener.get()))
            break;
        while (!gWaitingPeers.empty()) {
            TPeerPtr peer(gWaitingPeers.front());
            gWaitingPeers.pop_front();
            if (gStopRequested)
                continue; // dropped unserved
            servePeer(std::move(peer), *options, ++served);
        }
    }
    for (freerdp_peer *peer : gWaitingPeers)
        TPeerDeleter()(peer);
    gWaitingPeers.clear();
    listener->Close(listener.get());
    return 0;
}
