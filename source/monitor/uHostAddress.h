#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// IPv4 addresses of server texts, in network byte order. Thread-safe.
namespace IcmpSocket {

// IPv4 address of a numeric address or a host name. nullopt when the text is empty, cannot be
// resolved, or is the limited broadcast address 255.255.255.255. Numeric addresses never reach
// the resolver; a name may wait for it.
std::optional<quint32> ResolveIPv4(const QByteArray &aHost);

// Whether aHost is an IPv4 address in numbers (as inet_aton reads them): ResolveIPv4 then
// answers without the resolver.
bool IsNumericIPv4(const QByteArray &aHost);

// Dotted text of an address.
QString AddressText(quint32 aAddress);

} // namespace IcmpSocket
