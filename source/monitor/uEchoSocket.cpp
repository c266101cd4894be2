#include "uEchoSocket.h"

#include "uIcmpPacket.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <random>

namespace IcmpSocket {
namespace {

constexpr std::size_t kBatch = 64;
constexpr std::size_t kReplyBytes = 128; // IP and ICMP headers are all we read of a reply
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

// A raw socket sees every echo reply of the host, so each one this process opens takes the next
// identifier, from a random start: sockets open at the same time never share one, and a late
// reply to a closed socket's request rarely meets the next socket's identifier.
quint16 NextIdentifier()
{
    static std::atomic<quint16> next{static_cast<quint16>(std::random_device()())};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Kernel-side filter for a raw socket: only echo replies that carry aIdentifier are queued. The
// socket sees the packet from its IP header on.
bool AttachReplyFilter(int aFd, quint16 aIdentifier)
{
    std::array<sock_filter, 7> code{{
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X = IP header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, aIdentifier, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return ::setsockopt(aFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Empties the receive queue; a bound keeps a flood from holding us.
void DiscardQueued(int aFd)
{
    std::array<unsigned char, kReplyBytes> buffer;
    for (int i = 0; i < 1024; ++i) {
        if (::recv(aFd, buffer.data(), buffer.size(), MSG_DONTWAIT) < 0 && errno != EINTR)
            return;
    }
}

TEchoSocket::TSend SendError()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR
               ? TEchoSocket::TSend::WouldBlock
               : TEchoSocket::TSend::Failed;
}

} // namespace

TEchoSocket::TEchoSocket(TKind aKind, int aFd, quint16 aIdentifier)
    : FKind(aKind)
    , FFd(aFd)
    , FIdentifier(aIdentifier)
{}

TEchoSocket::~TEchoSocket() { ::close(FFd); }

std::unique_ptr<TEchoSocket> TEchoSocket::Open(TKind aKind, int aTtl)
{
    const int fd = OpenIcmpSocket(aKind, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &aTtl, sizeof aTtl);
    // Room for a burst of replies between two reads (the system may grant less).
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    quint16 identifier = 0;
    if (aKind == TKind::Raw) {
        identifier = NextIdentifier();
        if (!AttachReplyFilter(fd, identifier)) {
            ::close(fd);
            return nullptr;
        }
        // What arrived before the filter was in place is someone else's.
        DiscardQueued(fd);
    }
    return std::unique_ptr<TEchoSocket>(new TEchoSocket(aKind, fd, identifier));
}

TEchoSocket::TSend TEchoSocket::SendAll(const std::vector<TEchoAnswer> &aRequests, QByteArrayView aData,
                                        std::size_t &aSent)
{
    aSent = 0;
    std::array<std::vector<unsigned char>, kBatch> packets;
    std::array<sockaddr_in, kBatch> targets{};
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> messages{};
    while (aSent < aRequests.size()) {
        const std::size_t count = std::min(kBatch, aRequests.size() - aSent);
        for (std::size_t i = 0; i < count; ++i) {
            const TEchoAnswer &request = aRequests[aSent + i];
            packets[i] = EchoRequest(FIdentifier, request.Sequence, aData);
            targets[i] = sockaddr_in{};
            targets[i].sin_family = AF_INET;
            targets[i].sin_addr.s_addr = request.Address;
            parts[i] = iovec{packets[i].data(), packets[i].size()};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &targets[i];
            messages[i].msg_hdr.msg_namelen = sizeof targets[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(FFd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
        if (sent < 0)
            return SendError();
        aSent += static_cast<std::size_t>(sent);
        if (static_cast<std::size_t>(sent) < count) {
            // The one after the last sent failed: ask it alone for the reason.
            if (::sendto(FFd, packets[sent].data(), packets[sent].size(), MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr *>(&targets[sent]), sizeof targets[sent])
                < 0)
                return SendError();
            ++aSent;
        }
    }
    return TSend::Sent;
}

std::size_t TEchoSocket::Receive(std::vector<TEchoAnswer> &aOut, std::size_t aMax)
{
    std::array<std::array<unsigned char, kReplyBytes>, kBatch> buffers;
    std::array<sockaddr_in, kBatch> senders{};
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> messages{};
    std::size_t count = 0;
    while (count < aMax) {
        const std::size_t want = std::min(kBatch, aMax - count);
        for (std::size_t i = 0; i < want; ++i) {
            parts[i] = iovec{buffers[i].data(), buffers[i].size()};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = ::recvmmsg(FFd, messages.data(), static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
        if (received <= 0) {
            if (received < 0 && errno == EINTR)
                continue;
            break; // empty, or an error report of the socket: nothing more to read now
        }
        for (int i = 0; i < received; ++i) {
            const auto size = std::min<std::size_t>(messages[i].msg_len, kReplyBytes);
            const std::optional<TEchoReplyHeader> reply = EchoReplyIn(FKind, buffers[i].data(), size);
            if (!reply || (FKind == TKind::Raw && reply->Identifier != FIdentifier))
                continue;
            aOut.push_back({senders[i].sin_addr.s_addr, reply->Sequence});
            ++count;
        }
        if (static_cast<std::size_t>(received) < want)
            break;
    }
    return count;
}

} // namespace IcmpSocket
