#pragma once

#include "uIcmpSocketKind.h"

#include <QByteArrayView>

#include <cstddef>
#include <memory>
#include <vector>

namespace IcmpSocket {

// An echo request to send, or a reply read: the remote address (network byte order) and the
// sequence number.
struct TEchoAnswer
{
    quint32 Address = 0;
    quint16 Sequence = 0;
};

// A non-blocking ICMP socket that many probes in flight share: the caller numbers its requests
// and matches the replies by sequence number. The socket takes only echo replies meant for it:
// the kernel sorts them for the unprivileged kind, a socket filter on the identifier does it for
// the raw kind, so other programs' pings never wake its reader.
class TEchoSocket
{
public:
    enum class TSend { Sent, WouldBlock, Failed };

    // nullptr when the kind cannot be opened here.
    static std::unique_ptr<TEchoSocket> Open(TKind aKind, int aTtl);
    ~TEchoSocket();
    TEchoSocket(const TEchoSocket &) = delete;
    TEchoSocket &operator=(const TEchoSocket &) = delete;

    // For waiting until replies are there.
    int Descriptor() const { return FFd; }
    // Sends the requests in order, as many system calls as the batches need; stops at the first
    // that cannot go: aSent tells how many went, the result says why it stopped (Sent: all went).
    TSend SendAll(const std::vector<TEchoAnswer> &aRequests, QByteArrayView aData, std::size_t &aSent);
    // Appends the replies waiting now, at most aMax; returns how many were read.
    std::size_t Receive(std::vector<TEchoAnswer> &aOut, std::size_t aMax);

private:
    TEchoSocket(TKind aKind, int aFd, quint16 aIdentifier);

    TKind FKind;
    int FFd;
    quint16 FIdentifier; // raw kind: ours; the kernel sets it for the unprivileged kind
};

} // namespace IcmpSocket
