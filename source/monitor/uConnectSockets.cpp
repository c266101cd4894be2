#include "uConnectSockets.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace TcpProbe {

namespace {

constexpr quint64 kWakeEntry = ~quint64(0);
constexpr std::size_t kMaxConnects = 16384;
constexpr std::size_t kEventBatch = 256;

quint64 EntryOf(quint32 aKey, int aFd) { return quint64(quint32(aFd)) << 32 | aKey; }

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
    ::close(FEpoll);
}

TConnectSockets::TStart TConnectSockets::Start(quint32 aKey, quint32 aAddress, quint16 aPort)
{
    if (FInFlight >= FLimit)
        return TStart::NoRoom;
    Cancel(aKey);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? TStart::NoRoom
                                                                                         : TStart::Failed;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(aPort);
    to.sin_addr.s_addr = aAddress;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        ::close(fd);
        return TStart::Connected;
    }
    const int reason = errno;
    if (reason != EINPROGRESS) {
        ::close(fd);
        return reason == EADDRNOTAVAIL || reason == EAGAIN ? TStart::NoRoom : TStart::Failed;
    }
    epoll_event wanted{};
    wanted.events = EPOLLOUT;
    wanted.data.u64 = EntryOf(aKey, fd);
    if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &wanted) != 0) {
        ::close(fd);
        return TStart::NoRoom;
    }
    if (aKey >= FSocketOf.size())
        FSocketOf.resize(std::max<std::size_t>(aKey + 1, FSocketOf.size() * 2), -1);
    FSocketOf[aKey] = fd;
    ++FInFlight;
    return TStart::Pending;
}

void TConnectSockets::Cancel(quint32 aKey)
{
    if (aKey < FSocketOf.size() && FSocketOf[aKey] >= 0)
        Close(aKey);
}

void TConnectSockets::Close(quint32 aKey)
{
    // Closing also takes the socket out of the epoll set.
    ::close(FSocketOf[aKey]);
    FSocketOf[aKey] = -1;
    --FInFlight;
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
            const quint32 key = quint32(entry);
            const int fd = int(quint32(entry >> 32));
            if (key >= FSocketOf.size() || FSocketOf[key] != fd)
                continue;
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            Close(key);
            aOut.push_back({key, error == 0});
            ++found;
        }
        if (count < int(events.size()) || connects == 0)
            return found;
    }
}

} // namespace TcpProbe
