#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

namespace TcpProbe {

// How many connects may be in flight at once when the process may open aOpenFileLimit
// descriptors: at most half of them, keeping room for the rest of the program, never more
// than 16,384.
std::size_t ConnectLimitFor(quint64 aOpenFileLimit);
// The same for the process's soft limit now.
std::size_t ConnectLimitNow();

// A finished connect: its key and whether the handshake completed.
struct TConnectDone
{
    quint32 Key = 0;
    bool Connected = false;
};

// Non-blocking TCP connects waited for with one epoll set, each under a key of the caller's. A
// completed handshake or a failure ends the connection at once and nothing is ever sent: the
// socket is dissolved by a connect to AF_UNSPEC, which resets an established connection instead
// of leaving our side in TIME_WAIT for a minute (a status watch connects once a second per
// server), and is kept for a later connect. Reusing sockets saves the socket's making, its
// options, its registration and its close: half the system calls of a probe.
class TConnectSockets
{
public:
    enum class TStart { Pending, Connected, Failed, NoRoom };

    // aAlsoWakeFor: another descriptor whose readiness ends a wait on Descriptor() (-1: none).
    // nullptr when no epoll set can be made.
    static std::unique_ptr<TConnectSockets> Open(std::size_t aLimit, int aAlsoWakeFor);
    ~TConnectSockets();
    TConnectSockets(const TConnectSockets &) = delete;
    TConnectSockets &operator=(const TConnectSockets &) = delete;

    // Readable when a connect has finished or aAlsoWakeFor is ready.
    int Descriptor() const { return FEpoll; }
    std::size_t InFlight() const { return FInFlight; }
    std::size_t Limit() const { return FLimit; }

    // Begins a connect to aAddress (network byte order), aPort. Pending: wait for Collect;
    // Connected / Failed: done at once, nothing open; NoRoom: the limit is reached or the
    // system has no descriptor or local port to spare now (try again later).
    TStart Start(quint32 aKey, quint32 aAddress, quint16 aPort);
    // Ends the pending connect of aKey, if any.
    void Cancel(quint32 aKey);
    // Appends the connects finished now (their connections ended); returns how many.
    std::size_t Collect(std::vector<TConnectDone> &aOut);
    // Sockets kept for later connects; never more than the most connects in flight at once.
    std::size_t IdleSockets() const { return FIdle.size(); }
    void CloseIdle();

private:
    TConnectSockets(int aEpoll, std::size_t aLimit);
    // Ends aKey's connection and keeps its socket for another connect.
    void Release(quint32 aKey);
    // Dissolves a registered socket's connection and keeps it, or closes it when the pool is full.
    void Keep(int aFd);

    int FEpoll;
    std::size_t FLimit;
    std::size_t FInFlight = 0;
    std::vector<int> FSocketOf; // by key, -1 when none
    std::vector<qint64> FKeyOf; // by descriptor, -1 when none
    std::vector<int> FIdle;     // dissolved sockets, still registered
};

} // namespace TcpProbe
