#pragma once

#include <freerdp/freerdp.h>

// A descriptor of our own for a socket FreeRDP owns: shutting it down ends FreeRDP's blocking
// reads on the same socket, closing it leaves FreeRDP's descriptor alone.
class TRdpSocketCopy
{
public:
    TRdpSocketCopy() = default;
    explicit TRdpSocketCopy(int socket);
    ~TRdpSocketCopy() { reset(); }
    TRdpSocketCopy(const TRdpSocketCopy &) = delete;
    TRdpSocketCopy &operator=(const TRdpSocketCopy &) = delete;
    TRdpSocketCopy &operator=(TRdpSocketCopy &&other) noexcept;

    // Whether this is a copy of that very socket (same open file).
    bool copies(int socket) const;
    void shutdown() const;
    void reset();

private:
    int FFd = -1;
};

// The connected stream socket among the transport descriptors of a FreeRDP instance, or -1.
// Only on the thread that runs the instance's connect or session loop.
int RdpTransportSocket(freerdp *instance);
