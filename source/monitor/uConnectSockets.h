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
// completed handshake or a failure closes the socket at once: nothing is ever sent, and the
// socket lingers 0 s, so the close resets the connection instead of leaving our side in
// TIME_WAIT for a minute (a status watch connects once a second per server).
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
    // Closes the pending connect of aKey, if any.
    void Cancel(quint32 aKey);
    // Appends the connects finished now (their sockets closed); returns how many.
    std::size_t Collect(std::vector<TConnectDone> &aOut);

private:
    TConnectSockets(int aEpoll, std::size_t aLimit);
    void Close(quint32 aKey);

    int FEpoll;
    std::size_t FLimit;
    std::size_t FInFlight = 0;
    std::vector<int> FSocketOf; // by key, -1 when none
};

} // namespace TcpProbe
