#pragma once

#include <QString>

#include <optional>

namespace IcmpSocket {

enum class TKind {
    Datagram, // unprivileged ping socket; the kernel hands it only the replies meant for it
    Raw,      // raw socket (root or CAP_NET_RAW); replies are picked out by identifier and sequence
};

// The kind of ICMP socket this process may open, the unprivileged one first; nullopt when none.
std::optional<TKind> AvailableKind();

// For the user, when AvailableKind finds none: what keeps this process from sending echo
// requests here and what an administrator can do about it.
QString NoIcmpSocketText();

// A new ICMP socket of aKind with the given flags (SOCK_NONBLOCK, SOCK_CLOEXEC); -1 when the
// system refuses it.
int OpenIcmpSocket(TKind aKind, int aFlags);

} // namespace IcmpSocket
