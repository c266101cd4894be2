#include "uConnectSockets.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace TcpProbe {

namespace {

constexpr quint64 kWakeEntry = ~quint64(0);
constexpr std::size_t kMaxConnects = 16384;
constexpr std::size_t kEventBatch = 256;
// Dissolved sockets kept for later connects; a burst beyond them closes its extra sockets.
constexpr std::size_t kMaxIdle = 1024;

constexpr qint64 kNoKey = -1;

} // namespace

std::size_t ConnectLimitFor(quint64 aOpenFileLimit) { return std::clamp<quint64>(aOpenFileLimit / 2, 1, kMaxConnects); }

std::size_t ConnectLimitNow()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxConnects;
    return ConnectLimitFor(limit.rlim_cur);
}

std::unique_ptr<TConnectSockets> TConnectSockets::Open(std::size_t aLimit, int aAlsoWakeFor)
{
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0)
        return nullptr;
    std::unique_ptr<TConnectSockets> sockets(new TConnectSockets(epoll, std::max<std::size_t>(aLimit, 1)));
    if (aAlsoWakeFor >= 0) {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeEntry;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, aAlsoWakeFor, &wake) != 0)
            return nullptr;
    }
    return sockets;
}

TConnectSockets::TConnectSockets(int aEpoll, std::size_t aLimit)
    : FEpoll(aEpoll)
    , FLimit(aLimit)
{}

TConnectSockets::~TConnectSockets()
{
    for (const int fd : FSocketOf) {
        if (fd >= 0)
            ::close(fd);
    }
    CloseIdle();
    ::close(FEpoll);
}

TConnectSockets::TStart TConnectSockets::Start(quint32 aKey, quint32 aAddress, quint16 aPort)
{
    if (FInFlight >= FLimit)
        return TStart::NoRoom;
    Cancel(aKey);
    const bool kept = !FIdle.empty();
    int fd = -1;
    if (kept) {
        fd = FIdle.back();
        FIdle.pop_back();
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? TStart::NoRoom
                                                                                             : TStart::Failed;
        // Should a connection still be up when the socket is closed, the close resets it.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(aPort);
    to.sin_addr.s_addr = aAddress;
    const int done = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    const int reason = errno;
    if (done == 0 || reason != EINPROGRESS) {
        // Only a kept socket is registered; a new one that never waited is not worth keeping.
        if (kept)
            Keep(fd);
        else
            ::close(fd);
        if (done == 0)
            return TStart::Connected;
        return reason == EADDRNOTAVAIL || reason == EAGAIN ? TStart::NoRoom : TStart::Failed;
    }
    // Registered once, edge-triggered and under its descriptor, so a kept socket's next connect
    // needs no call of its own: each end of a handshake is one event.
    if (!kept) {
        epoll_event wanted{};
        wanted.events = EPOLLOUT | EPOLLET;
        wanted.data.u64 = quint64(fd);
        if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &wanted) != 0) {
            ::close(fd);
            return TStart::NoRoom;
        }
    }
    if (aKey >= FSocketOf.size())
        FSocketOf.resize(std::max<std::size_t>(aKey + 1, FSocketOf.size() * 2), -1);
    if (std::size_t(fd) >= FKeyOf.size())
        FKeyOf.resize(std::max<std::size_t>(std::size_t(fd) + 1, FKeyOf.size() * 2), kNoKey);
    FSocketOf[aKey] = fd;
    FKeyOf[std::size_t(fd)] = aKey;
    ++FInFlight;
    return TStart::Pending;
}

void TConnectSockets::Cancel(quint32 aKey)
{
    if (aKey < FSocketOf.size() && FSocketOf[aKey] >= 0)
        Release(aKey);
}

void TConnectSockets::Release(quint32 aKey)
{
    const int fd = FSocketOf[aKey];
    FKeyOf[std::size_t(fd)] = kNoKey;
    Keep(fd);
    FSocketOf[aKey] = -1;
    --FInFlight;
}

void TConnectSockets::Keep(int aFd)
{
    // A connect to AF_UNSPEC resets an established connection (or drops a handshake under way)
    // and leaves the socket ready for another connect, with a new local port.
    sockaddr dissolve{};
    dissolve.sa_family = AF_UNSPEC;
    if (FIdle.size() >= kMaxIdle || ::connect(aFd, &dissolve, sizeof dissolve) != 0) {
        ::close(aFd);
        return;
    }
    FIdle.push_back(aFd);
}

void TConnectSockets::CloseIdle()
{
    for (const int fd : FIdle)
        ::close(fd);
    FIdle.clear();
}

std::size_t TConnectSockets::Collect(std::vector<TConnectDone> &aOut)
{
    std::array<epoll_event, kEventBatch> events;
    std::size_t found = 0;
    for (;;) {
        const int count = ::epoll_wait(FEpoll, events.data(), int(events.size()), 0);
        int connects = 0;
        for (int i = 0; i < count; ++i) {
            const quint64 entry = events[i].data.u64;
            if (entry == kWakeEntry)
                continue;
            ++connects;
            // A kept socket's dissolving is an event too; its socket then has no key.
            if (entry >= FKeyOf.size() || FKeyOf[entry] == kNoKey)
                continue;
            const auto key = quint32(FKeyOf[entry]);
            // Events report the socket's state when they are read: one still in its handshake
            // is never writable, so writable without an error or a hang-up is a completed
            // handshake; a refused or failed one reports an error.
            const std::uint32_t seen = events[i].events;
            const bool connected = (seen & EPOLLOUT) != 0 && (seen & (EPOLLERR | EPOLLHUP)) == 0;
            Release(key);
            aOut.push_back({key, connected});
            ++found;
        }
        if (count < int(events.size()) || connects == 0)
            return found;
    }
}

} // namespace TcpProbe
