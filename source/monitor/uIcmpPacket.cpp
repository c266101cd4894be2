/*
 * Builds the bytes of an ICMP echo request and reads the identifier and sequence number out of an
 * echo reply. The helpers are a one's-complement checksum and a skip over the IP header that a raw
 * socket delivers. EchoRequest fills in the header and copies the payload before it takes the
 * checksum, because the sum covers the payload as well. EchoReplyIn finds the ICMP message through
 * IcmpOffset, then accepts only type echo reply with code 0.
 */
#include "uIcmpPacket.h"

#include <netinet/ip_icmp.h>

#include <algorithm>

namespace IcmpSocket {
namespace {

// The smallest IPv4 header: five 4-byte words, without options.
constexpr std::size_t kMinIpHeaderSize = 20;

quint16 InternetChecksum(const std::vector<unsigned char> &aData)
{
    quint32 sum = 0;
    std::size_t i = 0;
    // Big-endian 16-bit words. For 08 00 00 00 12 34 00 05 the sum is 0x1A39, and its complement
    // 0xE5C6 is returned.
    for (; i + 1 < aData.size(); i += 2)
        sum += static_cast<quint32>(aData[i] << 8 | aData[i + 1]);
    if (i < aData.size())
        sum += static_cast<quint32>(aData[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
}

// Where the ICMP message of a received packet begins.
std::optional<std::size_t> IcmpOffset(TKind aKind, const unsigned char *aPacket, std::size_t aSize)
{
    if (aKind == TKind::Datagram)
        return 0;
    if (aSize < kMinIpHeaderSize)
        return std::nullopt;
    // The low nibble counts 4-byte words: 0x45 gives 20 and 0x4F gives 60.
    const std::size_t headerSize = static_cast<std::size_t>(aPacket[0] & 0x0f) * 4;
    if (headerSize < kMinIpHeaderSize || headerSize > aSize)
        return std::nullopt;
    return headerSize;
}

} // namespace

std::vector<unsigned char> EchoRequest(quint16 aIdentifier, quint16 aSequence, QByteArrayView aData)
{
    std::vector<unsigned char> packet(kIcmpHeaderSize + static_cast<std::size_t>(aData.size()));
    packet[0] = ICMP_ECHO;
    packet[1] = 0;
    packet[4] = static_cast<unsigned char>(aIdentifier >> 8);
    packet[5] = static_cast<unsigned char>(aIdentifier);
    packet[6] = static_cast<unsigned char>(aSequence >> 8);
    packet[7] = static_cast<unsigned char>(aSequence);
    std::copy(aData.begin(), aData.end(), packet.begin() + kIcmpHeaderSize);
    const quint16 sum = InternetChecksum(packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    return packet;
}

std::optional<TEchoReplyHeader> EchoReplyIn(TKind aKind, const unsigned char *aPacket, std::size_t aSize)
{
    const std::optional<std::size_t> offset = IcmpOffset(aKind, aPacket, aSize);
    // aSize - *offset cannot underflow, because IcmpOffset never returns more than aSize.
    if (!offset || aSize - *offset < kIcmpHeaderSize)
        return std::nullopt;
    const unsigned char *icmp = aPacket + *offset;
    if (icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0)
        return std::nullopt;
    return TEchoReplyHeader{static_cast<quint16>(icmp[4] << 8 | icmp[5]), static_cast<quint16>(icmp[6] << 8 | icmp[7])};
}

} // namespace IcmpSocket
