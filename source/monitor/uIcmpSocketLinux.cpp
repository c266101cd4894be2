// ICMP echo over Linux sockets: the unprivileged ping socket where net.ipv4.ping_group_range
// admits our group, a raw socket otherwise.
#include "uIcmpSocket.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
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

// Type, code, checksum, identifier and sequence take 1 + 1 + 2 + 2 + 2 bytes before the payload.
constexpr std::size_t IcmpHeaderSize = 8;

// Owns one descriptor and closes it on destruction. It can be neither copied nor moved, so
// OpenSocket hands it out through C++17's guaranteed copy elision, and exactly one close happens.
class TSocketFd
{
public:
    explicit TSocketFd(int aFd)
        : FFd(aFd)
    {}
    ~TSocketFd()
    {
        // A failed socket() leaves -1, which must not be closed.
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
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    return TSocketFd(::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
}

// A random 16-bit starting point, so identifiers and sequence numbers do not begin at the same
// value in every run.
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

    // Scans from FNext at most 65536 times and wraps through quint16 overflow (65535 + 1 gives 0).
    // FNext is left past the id returned, so the next call starts beyond it. nullopt comes only
    // when every identifier is held.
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
    // One bit per identifier, set while a socket holds it.
    std::bitset<65536> FInUse;
    quint16 FNext;
};

// Holds a pool identifier for one scope and gives it back on destruction. Id is nullopt when the
// pool was exhausted, and then nothing is released.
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
    // fetch_add is atomic even when relaxed, so concurrent callers get different values until
    // 65536 calls wrap around to the start.
    static std::atomic<quint16> next{RandomStart()};
    return next.fetch_add(1, std::memory_order_relaxed);
}

quint16 InternetChecksum(const std::vector<unsigned char> &aData)
{
    quint32 sum = 0;
    std::size_t i = 0;
    // Odd lengths pad the last byte as a high byte: 01 02 03 sums to 0x0102 + 0x0300 = 0x0402,
    // whose complement is 0xFBFD. Carries are folded back in, so 0x1FFFE becomes 0xFFFF.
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
    // Bytes 2 and 3 are still zero from the vector's construction, so the sum is taken over a zero
    // checksum field, as it must be. The result then goes in big-endian.
    const quint16 sum = InternetChecksum(packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    return packet;
}

// Kernel-side filter for a raw socket: only echo replies that carry aId (and, when given,
// aSequence) are queued, so the probe sockets of a busy host are not woken by each other's
// replies. The socket sees the packet from its IP header on.
bool AttachReplyFilter(int aFd, quint16 aId, std::optional<quint16> aSequence = std::nullopt)
{
    // With a sequence, the whole 32-bit word at ICMP offset 4 is compared: identifier 0x1234 with
    // sequence 5 gives 0x12340005. Without a sequence, only the 16-bit identifier is compared.
    const quint32 wanted = aSequence ? static_cast<quint32>(aId) << 16 | *aSequence : aId;
    const quint16 size = aSequence ? BPF_W : BPF_H;
    // X gets four times the low nibble of the first byte, and the loads are relative to X, so
    // their offsets fall inside the ICMP message. A mismatch jumps 3 ahead to the return of 0,
    // which drops the packet. A match must still be type echo reply (otherwise skip 1 to the
    // drop), and 0xffffffff keeps the whole packet.
    std::array<sock_filter, 7> code{{
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X = IP header length
        BPF_STMT(BPF_LD | size | BPF_IND, 4),   // identifier (and sequence)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    // false when the kernel refuses the filter. SendAndAwait ignores this and relies on
    // IsOurReply, while Open gives up on the socket.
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
    // A ping socket delivers the ICMP message alone.
    if (aKind == TKind::Datagram)
        return 0;
    if (aSize < 20)
        return std::nullopt;
    // The header length is the low nibble in 4-byte words: 0x45 gives 20. A length below 20 or
    // past the end of the packet marks it as malformed.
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
    // Longer packets are cut at 2048 bytes, which loses nothing, because only the first header
    // bytes are checked.
    std::array<unsigned char, 2048> buffer;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t received =
        ::recvfrom(aFd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromSize);
    // Nothing is true only for an empty queue. Any other error gives neither a reply nor Nothing,
    // so callers keep reading.
    if (received < 0)
        return TReceived{errno == EAGAIN || errno == EWOULDBLOCK, std::nullopt};
    const auto size = static_cast<std::size_t>(received);
    const std::optional<std::size_t> offset = IcmpOffset(aKind, buffer.data(), size);
    // Malformed or foreign packets return the default, which is not Nothing either, so the caller
    // reads on.
    if (!offset || !IsOurReply(buffer.data() + *offset, size - *offset, aId, aSequence))
        return {};
    // The round trip runs until the moment of reading, so any time this thread waited to be
    // scheduled counts in it.
    const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aSent);
    return TReceived{false, TEchoReply{from.sin_addr.s_addr, static_cast<int>(roundTrip.count())}};
}

// Empties the receive queue; a bound keeps a flood from holding us.
void DiscardQueued(TKind aKind, int aFd)
{
    // Identifier 0 and sequence 0 only serve to read; even a packet that matches them is thrown
    // away. After 1024 reads this stops, however much is still queued.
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
        // Rounded up, so 0.3 ms left waits 1 ms instead of polling with 0 and spinning until the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(aDeadline - now);
        pollfd waitFor{aFd, POLLIN, 0};
        if (::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0)
            continue; // timed out (handled above) or interrupted
        // One packet is read per wakeup. A foreign one sends the loop back to poll, which returns
        // at once while more are queued.
        TReceived got = ReceiveOne(aKind, aFd, aId, aSequence, aSent);
        if (got.Reply)
            return got.Reply;
    }
}

std::optional<TEchoReply> SendAndAwait(TKind aKind, int aFd, quint16 aId, quint32 aAddress, QByteArrayView aData,
                                       std::chrono::milliseconds aTimeout)
{
    // Chosen before the filter, because the raw filter matches on it.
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
    // Taken just before sendto, so the round trip includes the send call.
    const Clock::time_point sent = Clock::now();
    if (::sendto(aFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        return std::nullopt;

    // For the raw kind, the leased identifier is the one written into the request.
    quint16 id = aId;
    if (aKind == TKind::Datagram) {
        // The kernel puts the socket's own identifier (its local port) into the request.
        sockaddr_in local{};
        socklen_t localSize = sizeof local;
        // Asked only after sendto. If the query fails, the probe ends without a result.
        if (::getsockname(aFd, reinterpret_cast<sockaddr *>(&local), &localSize) < 0)
            return std::nullopt;
        id = ntohs(local.sin_port);
    }
    // The deadline counts from the send: a 3000 ms timeout ends 3000 ms after the moment taken
    // before sendto.
    return AwaitReply(aKind, aFd, id, sequence, sent, sent + aTimeout);
}

} // namespace

std::optional<TKind> AvailableKind()
{
    for (const TKind kind : {TKind::Datagram, TKind::Raw}) {
        // Each test socket is a temporary, closed at the end of its statement, so nothing stays
        // open.
        if (OpenSocket(kind).IsOpen())
            return kind;
    }
    return std::nullopt;
}

QString NoIcmpSocketText()
{
    QFile rangeFile(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    const QString range = rangeFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(rangeFile.readAll()).simplified()
                                                              : QStringLiteral("?");
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QCoreApplication::translate(
               "IcmpSocket",
               "本程序不能发送 ICMP 回显请求（ping）：它的组 %1 不在系统设置 net.ipv4.ping_group_range 允许的"
               "范围内（现为 %2），它也没有 CAP_NET_RAW 能力。\n"
               "请管理员二选一：执行 sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"（写进 /etc/sysctl.d/ "
               "下的文件可长期有效），或者执行 setcap cap_net_raw+ep %3，然后重新启动本程序。")
        .arg(QString::number(::getegid()), range, program);
}

bool IsNumericIPv4(const QByteArray &aHost)
{
    in_addr numeric{};
    // A NUL inside the array would end the C string that inet_aton reads, so such text is refused
    // instead of being judged by its head.
    return !aHost.contains('\0') && ::inet_aton(aHost.constData(), &numeric) != 0;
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
    // The socket type keeps getaddrinfo from returning one entry per socket type for the same
    // address.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(aHost.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    // Only the first entry is used, and only if it really is IPv4 and long enough. freeaddrinfo
    // runs on every path after a successful lookup.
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
    // One socket per call, closed on every return as it leaves scope.
    const TSocketFd socket = OpenSocket(aKind);
    if (!socket.IsOpen())
        return std::nullopt;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_TTL, &aTtl, sizeof aTtl);

    // The kernel fills in a ping socket's identifier, so 0 is passed here and later replaced by
    // the local port.
    if (aKind == TKind::Datagram)
        return SendAndAwait(aKind, socket.Get(), 0, aAddress, aData, aTimeout);

    // Declared before the call, so the identifier stays held until SendAndAwait returns. With
    // every identifier taken, no probe is made.
    const TIdentifierLease lease;
    if (!lease.Id())
        return std::nullopt;
    return SendAndAwait(aKind, socket.Get(), *lease.Id(), aAddress, aData, aTimeout);
}

QString AddressText(quint32 aAddress)
{
    in_addr address{};
    address.s_addr = aAddress;
    // INET_ADDRSTRLEN has room for the longest dotted text and its terminator. Failure gives an
    // empty QString.
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &address, text.data(), text.size()))
        return QString();
    return QString::fromLatin1(text.data());
}

TEchoSocket::TEchoSocket(TKind aKind, int aFd, quint16 aIdentifier)
    : FKind(aKind)
    , FFd(aFd)
    , FIdentifier(aIdentifier)
{}

TEchoSocket::~TEchoSocket()
{
    ::close(FFd);
    // Only raw sockets took an identifier from the pool; a ping socket's stays 0 and was never
    // leased.
    if (FKind == TKind::Raw)
        TIdentifierPool::Instance().Release(FIdentifier);
}

std::unique_ptr<TEchoSocket> TEchoSocket::Open(TKind aKind, int aTtl)
{
    // Non-blocking, so sends and reads on the shared socket return at once and the reader can wait
    // through TWakeableWait.
    const int type = (aKind == TKind::Datagram ? SOCK_DGRAM : SOCK_RAW) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (fd < 0)
        return nullptr;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &aTtl, sizeof aTtl);
    // Room for a burst of replies between two reads (the system may grant less).
    const int receiveBuffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    quint16 identifier = 0;
    // This filter has no sequence, because each probe in flight on the socket has its own; the
    // identifier alone keeps out other sockets' replies.
    if (aKind == TKind::Raw) {
        const std::optional<quint16> id = TIdentifierPool::Instance().Acquire();
        // On failure the identifier goes back to the pool and the descriptor is closed, so nothing
        // stays held for a socket that is never returned.
        if (!id || !AttachReplyFilter(fd, *id)) {
            if (id)
                TIdentifierPool::Instance().Release(*id);
            ::close(fd);
            return nullptr;
        }
        identifier = *id;
        // What arrived before the filter was in place is someone else's.
        DiscardQueued(aKind, fd);
    }
    // new instead of make_unique, because the constructor is private.
    return std::unique_ptr<TEchoSocket>(new TEchoSocket(aKind, fd, identifier));
}

namespace {

TEchoSocket::TSend SendError()
{
    // Conditions that may pass count as WouldBlock, so the caller can retry later. Every other
    // errno, an unreachable network for one, counts as Failed.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR
               ? TEchoSocket::TSend::WouldBlock
               : TEchoSocket::TSend::Failed;
}

// Messages per sendmmsg or recvmmsg call.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kReplyBytes = 128; // IP and ICMP headers are all we read of a reply

} // namespace

TEchoSocket::TSend TEchoSocket::Send(quint32 aAddress, quint16 aSequence, QByteArrayView aData)
{
    std::size_t sent = 0;
    // A one-element list. The count is not needed, because the result alone says whether the
    // request went.
    return SendAll({{aAddress, aSequence}}, aData, sent);
}

TEchoSocket::TSend TEchoSocket::SendAll(const std::vector<TEchoAnswer> &aRequests, QByteArrayView aData,
                                        std::size_t &aSent)
{
    aSent = 0;
    // The packet vectors stay alive in this array until sendmmsg has read them, because the iovecs
    // point into them.
    std::array<std::vector<unsigned char>, kBatch> packets;
    std::array<sockaddr_in, kBatch> targets{};
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> messages{};
    while (aSent < aRequests.size()) {
        // 150 requests go out as batches of 64, 64 and 22.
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
        // A negative result means nothing of this batch went.
        if (sent < 0)
            return SendError();
        aSent += static_cast<std::size_t>(sent);
        if (static_cast<std::size_t>(sent) < count) {
            // The one after the last sent failed: ask it alone for the reason.
            const TEchoAnswer &next = aRequests[aSent];
            const std::vector<unsigned char> packet = EchoRequest(FIdentifier, next.Sequence, aData);
            // targets[sent] is that request's address within the current batch. If it goes now, it
            // is counted and sending carries on with the next batch.
            if (::sendto(FFd, packet.data(), packet.size(), MSG_DONTWAIT,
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
    // Each buffer holds only kReplyBytes. Longer replies are cut, which still keeps the headers
    // read below.
    std::array<std::array<unsigned char, kReplyBytes>, kBatch> buffers;
    std::array<sockaddr_in, kBatch> senders{};
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> messages{};
    std::size_t count = 0;
    // Replies that are not ours do not count toward aMax, so more packets can be read than are
    // returned.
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
            // msg_len is capped to the buffer, so the offsets below stay inside it.
            const auto size = std::min<std::size_t>(messages[i].msg_len, kReplyBytes);
            const unsigned char *packet = buffers[i].data();
            const std::optional<std::size_t> offset = IcmpOffset(FKind, packet, size);
            if (!offset || size - *offset < IcmpHeaderSize)
                continue;
            const unsigned char *icmp = packet + *offset;
            if (icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0)
                continue;
            // Raw replies are checked for the identifier here as well as in the socket filter; for
            // the ping socket the kernel does this sorting.
            if (FKind == TKind::Raw && static_cast<quint16>(icmp[4] << 8 | icmp[5]) != FIdentifier)
                continue;
            // The address and sequence are what the caller matches its requests by.
            aOut.push_back({senders[i].sin_addr.s_addr, static_cast<quint16>(icmp[6] << 8 | icmp[7])});
            ++count;
        }
        // A short batch means the queue ran dry.
        if (static_cast<std::size_t>(received) < want)
            break;
    }
    return count;
}

// The counter starts at 0. Non-blocking, so the drain in Wait never blocks when no wake came.
TWakeableWait::TWakeableWait()
    : FEventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

TWakeableWait::~TWakeableWait()
{
    if (FEventFd >= 0)
        ::close(FEventFd);
}

bool TWakeableWait::IsValid() const { return FEventFd >= 0; }

void TWakeableWait::Wake()
{
    // Only the first Wake since the last Wait writes; later ones find the flag set and return.
    if (FSignalled.exchange(true))
        return;
    const eventfd_t one = 1;
    ::eventfd_write(FEventFd, one);
}

bool TWakeableWait::Wait(int aFd, int aTimeoutMs)
{
    std::array<pollfd, 2> waitFor{{{FEventFd, POLLIN, 0}, {aFd, POLLIN, 0}}};
    // Either descriptor ends the poll. A result of 0 or less, such as a timeout or an interrupt,
    // reports no data.
    const bool woken = ::poll(waitFor.data(), waitFor.size(), aTimeoutMs) > 0;
    // Drained before the flag is cleared: a wake that comes after the clear writes again, one that
    // came before is for work the caller is about to pick up anyway.
    eventfd_t count = 0;
    ::eventfd_read(FEventFd, &count);
    FSignalled.store(false);
    // POLLERR counts too, so the caller reads the socket and meets the error report.
    return woken && (waitFor[1].revents & (POLLIN | POLLERR)) != 0;
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    // Raised only when the soft limit is below the hard one. Failures are ignored, and the old
    // limit stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace IcmpSocket
