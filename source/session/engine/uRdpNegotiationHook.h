#pragma once

#include <functional>

// FreeRDP 2 calls nothing of ours between its TCP connect and the first blocking read of the
// connect sequence (the server's answer to the negotiation request), and it has no public way
// to hand us the socket or to abort such a read: freerdp_abort_connect is only looked at
// between steps, TcpConnectTimeout bounds the TCP connect alone, and transport IO callbacks
// arrived with FreeRDP 3. Its negotiation logger, though, writes right then, on the connecting
// thread, after every TCP connect (fallbacks and redirections included), from the function
// named below. We listen there and pass on whatever it would have printed anyway.
//
// tst_rdpnegotiationhook pins this on the installed FreeRDP: it fails when an update stops
// logging from there.

// The function of FreeRDP's whose log line marks a fresh TCP connection.
inline constexpr char RdpNegotiationRequestFunction[] = "nego_send_negotiation_request";

// Follows FreeRDP's negotiation log from now on (once per process; later calls only report).
// False when the logger could not be redirected: a stop may then not end a silent connect.
bool ListenToRdpNegotiationLog();

// While it lives, `transportConnected` runs on the thread that made it right after each TCP
// connect of a FreeRDP connect sequence that thread runs. Watches nest: the innermost is told.
class TRdpNegotiationWatch
{
public:
    explicit TRdpNegotiationWatch(std::function<void()> transportConnected);
    ~TRdpNegotiationWatch();
    TRdpNegotiationWatch(const TRdpNegotiationWatch &) = delete;
    TRdpNegotiationWatch &operator=(const TRdpNegotiationWatch &) = delete;

private:
    friend struct TRdpNegotiationLog;
    std::function<void()> FTransportConnected;
    TRdpNegotiationWatch *FOuter = nullptr;
};
