#pragma once

#include "uIcmpSocketKind.h"

#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <vector>

// ICMP echo messages as bytes: building a request, reading a reply. Pure functions.
namespace IcmpSocket {

constexpr std::size_t kIcmpHeaderSize = 8;

// An echo request (type 8) carrying aData, with its checksum.
std::vector<unsigned char> EchoRequest(quint16 aIdentifier, quint16 aSequence, QByteArrayView aData);

// The identifier and sequence number of an echo reply.
struct TEchoReplyHeader
{
    quint16 Identifier = 0;
    quint16 Sequence = 0;
};

// The echo reply (type 0, code 0) in a packet read from a socket of aKind; nullopt for anything
// else or a packet cut short. A raw socket hands over the IP header first, a datagram one not.
std::optional<TEchoReplyHeader> EchoReplyIn(TKind aKind, const unsigned char *aPacket, std::size_t aSize);

} // namespace IcmpSocket
