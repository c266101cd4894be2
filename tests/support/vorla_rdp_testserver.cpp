// A small RDP server for tests of the session window, on FreeRDP's peer API.
//
//   vorla_rdp_testserver --port N --cert FILE --key FILE --mode MODE
//                        [--delay-ms MS] [--repaint-ms MS]
//
// MODE is "hold" (activate the session, paint it in solid #2060A0 and keep it open until the
// client leaves or the server is stopped) or "reason:CODE" (activate, wait --delay-ms, default
// 500, then end the session with server error info CODE, decimal or 0x-hex). The wait lets the
// client finish its own connect first: closed right at activation, a client still inside its
// connect sees a failed connection instead of the reason. With --repaint-ms a held session is
// repainted in a new colour at that interval.
//
// Listens on 127.0.0.1 only, port 0 picks a free one. TLS security, no authentication: any
// credentials are accepted. Connections are served one after another. Standard output (line
// buffered) reports "LISTENING <port>", then per connection n: "CONNECTION n",
// "ACTIVATED n <width>x<height>", "REASON n <code>" and "DISCONNECTED n". SIGTERM or SIGINT
// ends the open session and exits with 0; bad arguments exit with 2, a failed listen with 1.

#include <freerdp/constants.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>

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
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gStopRequested = 0;

void onStopSignal(int)
{
    gStopRequested = 1;
}

enum class TMode { Hold, Reason };

struct TOptions
{
    unsigned port = 0;
    std::string certificate;
    std::string key;
    TMode mode = TMode::Hold;
    std::uint32_t reason = 0;
    std::chrono::milliseconds reasonDelay{500};
    std::chrono::milliseconds repaintInterval{0};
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

bool readableFile(const std::string &path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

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
        } else if (name == "--mode") {
            if (value == "hold") {
                options.mode = TMode::Hold;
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

void say(const char *format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

// Peers handed over by the listener, served in arrival order.
std::deque<freerdp_peer *> gWaitingPeers;

BOOL onPeerAccepted(freerdp_listener *, freerdp_peer *peer)
{
    gWaitingPeers.push_back(peer);
    return TRUE;
}

BOOL onPeerPostConnect(freerdp_peer *)
{
    return TRUE;
}

BOOL onPeerActivate(freerdp_peer *)
{
    return TRUE;
}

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
        pixels[i] = BYTE(rgb);             // blue
        pixels[i + 1] = BYTE(rgb >> 8);    // green
        pixels[i + 2] = BYTE(rgb >> 16);   // red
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

bool configurePeer(freerdp_peer *peer, const TOptions &options)
{
    if (!freerdp_peer_context_new(peer))
        return false;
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
    if (!configurePeer(peer.get(), options)) {
        std::fprintf(stderr, "vorla_rdp_testserver: cannot set up connection %d\n", number);
        say("DISCONNECTED %d\n", number);
        return;
    }

    std::optional<Clock::time_point> activatedAt;
    Clock::time_point nextRepaint;
    std::size_t colour = 0;
    bool sessionEnded = false;
    while (!gStopRequested) {
        HANDLE handles[32];
        const DWORD count = peer->GetEventHandles(peer.get(), handles, 32);
        if (count == 0)
            break;
        // A short wait: bytes TLS has already buffered do not signal the socket again.
        if (WaitForMultipleObjects(count, handles, FALSE, 50) == WAIT_FAILED)
            break;
        if (!peer->CheckFileDescriptor(peer.get())) {
            sessionEnded = true; // the client left or broke the protocol
            break;
        }
        if (!peer->activated)
            continue;

        const auto now = Clock::now();
        if (!activatedAt) {
            activatedAt = now;
            say("ACTIVATED %d %ux%u\n", number,
                freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopWidth),
                freerdp_settings_get_uint32(peer->settings, FreeRDP_DesktopHeight));
            if (options.mode == TMode::Hold) {
                paintSolid(peer.get(), kColours[colour]);
                nextRepaint = now + options.repaintInterval;
            }
        }
        if (options.mode == TMode::Reason && now - *activatedAt >= options.reasonDelay) {
            freerdp_set_error_info(peer->context->rdp, options.reason);
            peer->Close(peer.get()); // deactivate-all, error info, disconnect ultimatum
            say("REASON %d %u\n", number, unsigned(options.reason));
            sessionEnded = true;
            break;
        }
        if (options.mode == TMode::Hold && options.repaintInterval.count() > 0 && now >= nextRepaint) {
            colour = (colour + 1) % kColourCount;
            paintSolid(peer.get(), kColours[colour]);
            nextRepaint = now + options.repaintInterval;
        }
    }
    if (!sessionEnded && peer->connected)
        peer->Close(peer.get());
    peer->Disconnect(peer.get());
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
    struct sigaction stop{};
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
                     "usage: %s --port N --cert FILE --key FILE --mode hold|reason:CODE"
                     " [--delay-ms MS] [--repaint-ms MS]\n"
                     "(certificate and key must be readable files)\n",
                     argv[0]);
        return 2;
    }
    installSignalHandlers();
    winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);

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
