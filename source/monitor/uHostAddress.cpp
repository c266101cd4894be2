/*
 * Turns server texts into IPv4 addresses in network byte order, trying inet_aton first and falling
 * back to getaddrinfo, and formats addresses back into dotted text.
 */
#include "uHostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace IcmpSocket {

bool IsNumericIPv4(const QByteArray &aHost)
{
    in_addr numeric{};
    // An embedded NUL would let inet_aton read only the text before it, so such a text never
    // counts as numeric.
    return !aHost.contains('\0') && ::inet_aton(aHost.constData(), &numeric) != 0;
}

std::optional<quint32> ResolveIPv4(const QByteArray &aHost)
{
    if (aHost.isEmpty() || aHost.contains('\0'))
        return std::nullopt;

    in_addr numeric{};
    if (::inet_aton(aHost.constData(), &numeric) != 0) {
        if (numeric.s_addr == INADDR_NONE)
            return std::nullopt;
        return numeric.s_addr;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // SOCK_DGRAM keeps getaddrinfo from listing each address once per socket type; only the first
    // entry is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(aHost.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        const quint32 first = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        if (first != INADDR_NONE)
            address = first;
    }
    ::freeaddrinfo(found);
    return address;
}

QString AddressText(quint32 aAddress)
{
    in_addr address{};
    address.s_addr = aAddress;
    std::array<char, INET_ADDRSTRLEN> text{};
    // An empty string when inet_ntop fails.
    if (!::inet_ntop(AF_INET, &address, text.data(), text.size()))
        return QString();
    return QString::fromLatin1(text.data());
}

} // namespace IcmpSocket
