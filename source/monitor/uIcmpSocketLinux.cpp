// ICMP echo over Linux sockets: the unprivileged ping socket where net.ipv4.ping_group_range
// admits our group, a raw socket otherwise.
#include "uIcmpSocket.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <mutex>
#include <random>
#include <vector>

namespace IcmpSocket {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t IcmpHeaderSize = 8;

class TSocketFd
{
public:
    explicit TSocketFd(int aFd)
        : FFd(aFd)
    {}
    ~TSocketFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocketFd(const TSocketFd &) = delete;
    TSocketFd &operator=(const TSocketFd &) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }

private:
    int FFd;
};

TSocketFd OpenSocket(TKind aKind)
{
    const int type = aKind == TKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    return TSocketFd(::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
}

quint16 RandomStart()
{
    std::random_device device;
    return static_cast<quint16>(device());
}

// Raw sockets see every echo reply of the host, so each probe socket of this process gets an
// identifier no other open probe socket has. Identifiers rotate, so a late reply to an earlier
// probe rarely meets a socket with the same one; the sequence number tells them apart as well.
class TIdentifierPool
{
public:
    static TIdentifierPool &Instance()
    {
        static TIdentifierPool pool;
        return pool;
    }

    std::optional<quint16> Acquire()
    {
        const std::lock_guard lock(FLock);
        for (std::size_t tried = 0; tried < FInUse.size(); ++tried) {
            const quint16 id = FNext++;
            if (!FInUse.test(id)) {
                FInUse.set(id);
                return id;
            }
        }
        return std::nullopt;
    }

    void Release(quint16 aId)
    {
        const std::lock_guard lock(FLock);
        FInUse.reset(aId);
    }

private:
    TIdentifierPool()
        : FNext(RandomStart())
    {}

    std::mutex FLock;
    std::bitset<65536> FInUse;
    quint16 FNext;
};

class TIdentifierLease
{
public:
    TIdentifierLease()
        : FId(TIdentifierPool::Instance().Acquire())
    {}
    ~TIdentifierLease()
    {
        if (FId)
            TIdentifierPool::Instance().Release(*FId);
    }
    TIdentifierLease(const TIdentifierLease &) = delete;
    TIdentifierLease &operator=(const TIdentifierLease &) = delete;

    const std::optional<quint16> &Id() const { return FId; }

private:
    std::optional<quint16> FId;
};

quint16 NextSequence()
{
    static std::atomic<quint16> next{RandomStart()};
    return next.fetch_add(1, std::memory_order_relaxed);
}

quint16 InternetChecksum(const std::vector<unsigned char> &aData)
{
    quint32 sum = 0;
    std::size_t i = 0;
    for (; i + 1 < aData.size(); i += 2)
        sum += static_cast<quint32>(aData[i] << 8 | aData[i + 1]);
    if (i < aData.size())
        sum += static_cast<quint32>(aData[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
}

std::vector<unsigned char> EchoRequest(quint16 aId, quint16 aSequence, QByteArrayView aData)
{
    std::vector<unsigned char> packet(IcmpHeaderSize + static_cast<std::size_t>(aData.size()));
    packet[0] = ICMP_ECHO;
    packet[1] = 0;
    packet[4] = static_cast<unsigned char>(aId >> 8);
    packet[5] = static_cast<unsigned char>(aId);
    packet[6] = static_cast<unsigned char>(aSequence >> 8);
    packet[7] = static_cast<unsigned char>(aSequence);
    std::copy(aData.begin(), aData.end(), packet.begin() + IcmpHeaderSize);
    const quint16 sum = InternetChecksum(packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    return packet;
}

// Kernel-side filter for a raw probe socket: only the echo reply with our identifier and
// sequence is queued, so the thousands of probe sockets of a busy process are not woken by
// each other's replies. The socket sees the packet from its IP header on.
bool AttachReplyFilter(int aFd, quint16 aId, quint16 aSequence)
{
    const quint32 idAndSequence = static_cast<quint32>(aId) << 16 | aSequence;
    std::array<sock_filter, 7> code{{
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X = IP header length
        BPF_STMT(BPF_LD | BPF_W | BPF_IND, 4),  // identifier and sequence
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, idAndSequence, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return ::setsockopt(aFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// True when aIcmp (an ICMP message without IP header) is the echo reply to our request.
bool IsOurReply(const unsigned char *aIcmp, std::size_t aSize, quint16 aId, quint16 aSequence)
{
    if (aSize < IcmpHeaderSize || aIcmp[0] != ICMP_ECHOREPLY || aIcmp[1] != 0)
        return false;
    const quint16 id = static_cast<quint16>(aIcmp[4] << 8 | aIcmp[5]);
    const quint16 sequence = static_cast<quint16>(aIcmp[6] << 8 | aIcmp[7]);
    return id == aId && sequence == aSequence;
}

// The ICMP part of a received packet: raw sockets deliver the IP header first.
std::optional<std::size_t> IcmpOffset(TKind aKind, const unsigned char *aPacket, std::size_t aSize)
{
    if (aKind == TKind::Datagram)
        return 0;
    if (aSize < 20)
        return std::nullopt;
    const std::size_t headerSize = static_cast<std::size_t>(aPacket[0] & 0x0f) * 4;
    if (headerSize < 20 || headerSize > aSize)
        return std::nullopt;
    return headerSize;
}

// What one non-blocking read found.
struct TReceived
{
    bool Nothing = false; // the queue is empty
    std::optional<TEchoReply> Reply;
};

TReceived ReceiveOne(TKind aKind, int aFd, quint16 aId, quint16 aSequence, Clock::time_point aSent)
{
    std::array<unsigned char, 2048> buffer;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t received =
        ::recvfrom(aFd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromSize);
    if (received < 0)
        return TReceived{errno == EAGAIN || errno == EWOULDBLOCK, std::nullopt};
    const auto size = static_cast<std::size_t>(received);
    const std::optional<std::size_t> offset = IcmpOffset(aKind, buffer.data(), size);
    if (!offset || !IsOurReply(buffer.data() + *offset, size - *offset, aId, aSequence))
        return {};
    const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aSent);
    return TReceived{false, TEchoReply{from.sin_addr.s_addr, static_cast<int>(roundTrip.count())}};
}

// Empties the receive queue; a bound keeps a flood from holding us.
void DiscardQueued(TKind aKind, int aFd)
{
    for (int i = 0; i < 1024; ++i) {
        if (ReceiveOne(aKind, aFd, 0, 0, Clock::now()).Nothing)
            return;
    }
}

std::optional<TEchoReply> AwaitReply(TKind aKind, int aFd, quint16 aId, quint16 aSequence, Clock::time_point aSent,
                                     Clock::time_point aDeadline)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= aDeadline) {
            // A reply that came while this thread was not scheduled still counts.
            for (int i = 0; i < 1024; ++i) {
                TReceived got = ReceiveOne(aKind, aFd, aId, aSequence, aSent);
                if (got.Reply || got.Nothing)
                    return got.Reply;
            }
            return std::nullopt;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(aDeadline - now);
        pollfd waitFor{aFd, POLLIN, 0};
        if (::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0)
            continue; // timed out (handled above) or interrupted
        TReceived got = ReceiveOne(aKind, aFd, aId, aSequence, aSent);
        if (got.Reply)
            return got.Reply;
    }
}

std::optional<TEchoReply> SendAndAwait(TKind aKind, int aFd, quint16 aId, quint32 aAddress, QByteArrayView aData,
                                       std::chrono::milliseconds aTimeout)
{
    const quint16 sequence = NextSequence();
    if (aKind == TKind::Raw) {
        // Until the filter is in place the socket takes every ICMP packet of the host; in a busy
        // moment those could fill its buffer and crowd out our reply, so they are thrown away
        // before the request goes out. Without the filter the check on reading still holds.
        AttachReplyFilter(aFd, aId, sequence);
        DiscardQueued(aKind, aFd);
    }

    const std::vector<unsigned char> packet = EchoRequest(aId, sequence, aData);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = aAddress;
    const Clock::time_point sent = Clock::now();
    if (::sendto(aFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        return std::nullopt;

    quint16 id = aId;
    if (aKind == TKind::Datagram) {
        // The kernel puts the socket's own identifier (its local port) into the request.
        sockaddr_in local{};
        socklen_t localSize = sizeof local;
        if (::getsockname(aFd, reinterpret_cast<sockaddr *>(&local), &localSize) < 0)
            return std::nullopt;
        id = ntohs(local.sin_port);
    }
    return AwaitReply(aKind, aFd, id, sequence, sent, sent + aTimeout);
}

} // namespace

std::optional<TKind> AvailableKind()
{
    for (const TKind kind : {TKind::Datagram, TKind::Raw}) {
        if (OpenSocket(kind).IsOpen())
            return kind;
    }
    return std::nullopt;
}

std::optional<quint32> ResolveIPv4(const QByteArray &aHost)
{
    if (aHost.isEmpty() || aHost.contains('\0'))
        return std::nullopt;

    in_addr numeric{};
    if (::inet_aton(aHost.constData(), &numeric) != 0) {
        if (numeric.s_addr == INADDR_NONE)
            return std::nullopt;
        return numeric.s_addr;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(aHost.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        const quint32 first = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        if (first != INADDR_NONE)
            address = first;
    }
    ::freeaddrinfo(found);
    return address;
}

std::optional<TEchoReply> Echo(TKind aKind, quint32 aAddress, QByteArrayView aData, int aTtl,
                               std::chrono::milliseconds aTimeout)
{
    const TSocketFd socket = OpenSocket(aKind);
    if (!socket.IsOpen())
        return std::nullopt;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_TTL, &aTtl, sizeof aTtl);

    if (aKind == TKind::Datagram)
        return SendAndAwait(aKind, socket.Get(), 0, aAddress, aData, aTimeout);

    const TIdentifierLease lease;
    if (!lease.Id())
        return std::nullopt;
    return SendAndAwait(aKind, socket.Get(), *lease.Id(), aAddress, aData, aTimeout);
}

QString AddressText(quint32 aAddress)
{
    in_addr address{};
    address.s_addr = aAddress;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &address, text.data(), text.size()))
        return QString();
    return QString::fromLatin1(text.data());
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace IcmpSocket
