#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Platform side of the ICMP probe: resolving a host text and one echo exchange.
// Every function may be called from many threads at once; nothing is kept between calls.
namespace IcmpSocket {

enum class TKind {
    Datagram, // unprivileged ping socket; the kernel hands it only the replies meant for it
    Raw,      // raw socket (root or CAP_NET_RAW); replies are picked out by identifier and sequence
};

struct TEchoReply
{
    quint32 Address = 0; // the replying IPv4 address, network byte order
    int RoundTripMs = 0;
};

// The kind of ICMP socket this process may open, the unprivileged one first; nullopt when none.
std::optional<TKind> AvailableKind();

// For the user, when AvailableKind finds none: what keeps this process from sending echo
// requests here and what an administrator can do about it.
QString NoIcmpSocketText();

// IPv4 address (network byte order) of a numeric address or a host name. nullopt when the text
// is empty, cannot be resolved, or is the limited broadcast address 255.255.255.255.
// Numeric addresses never reach the resolver.
std::optional<quint32> ResolveIPv4(const QByteArray &aHost);

// Whether aHost is an IPv4 address in numbers (as inet_aton reads them): ResolveIPv4 then
// answers without the resolver.
bool IsNumericIPv4(const QByteArray &aHost);

// Sends one echo request to aAddress carrying aData and waits until aTimeout has passed for the
// echo reply that answers it. Anything else that arrives is ignored. nullopt when no reply came
// or the socket could not be used.
std::optional<TEchoReply> Echo(TKind aKind, quint32 aAddress, QByteArrayView aData, int aTtl,
                               std::chrono::milliseconds aTimeout);

// An echo reply read from a shared socket, or a request for one: the remote address and the
// sequence number.
struct TEchoAnswer
{
    quint32 Address = 0; // network byte order
    quint16 Sequence = 0;
};

// A non-blocking ICMP socket that many probes in flight share: the caller numbers its requests
// and matches the replies by sequence number and address. The socket takes only echo replies
// meant for it: the kernel sorts them for the unprivileged kind, a socket filter on the
// identifier does it for the raw kind, so other programs' pings never wake its reader.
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
    TSend Send(quint32 aAddress, quint16 aSequence, QByteArrayView aData);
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

// Lets one thread sleep until another wakes it or a descriptor becomes readable.
class TWakeableWait
{
public:
    TWakeableWait();
    ~TWakeableWait();
    TWakeableWait(const TWakeableWait &) = delete;
    TWakeableWait &operator=(const TWakeableWait &) = delete;

    bool IsValid() const;
    // Any thread: ends the current or the next Wait.
    void Wake();
    // Waits until Wake, until aFd has data, or until aTimeoutMs (-1: no limit) has passed.
    // Returns whether aFd has data.
    bool Wait(int aFd, int aTimeoutMs);

private:
    int FEventFd;
    std::atomic<bool> FSignalled{false}; // a wake is on its way: further ones need no system call
};

// Dotted text of an address in network byte order.
QString AddressText(quint32 aAddress);

// Every probe in flight holds a socket: lets the process open as many files as the system
// allows (the soft limit up to the hard one). Call once at start.
void RaiseOpenFileLimit();

} // namespace IcmpSocket
