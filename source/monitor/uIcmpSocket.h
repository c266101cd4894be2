#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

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

// IPv4 address (network byte order) of a numeric address or a host name. nullopt when the text
// is empty, cannot be resolved, or is the limited broadcast address 255.255.255.255.
// Numeric addresses never reach the resolver.
std::optional<quint32> ResolveIPv4(const QByteArray &aHost);

// Sends one echo request to aAddress carrying aData and waits until aTimeout has passed for the
// echo reply that answers it. Anything else that arrives is ignored. nullopt when no reply came
// or the socket could not be used.
std::optional<TEchoReply> Echo(TKind aKind, quint32 aAddress, QByteArrayView aData, int aTtl,
                               std::chrono::milliseconds aTimeout);

// Dotted text of an address in network byte order.
QString AddressText(quint32 aAddress);

// Every probe in flight holds a socket: lets the process open as many files as the system
// allows (the soft limit up to the hard one). Call once at start.
void RaiseOpenFileLimit();

} // namespace IcmpSocket
