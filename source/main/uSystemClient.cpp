#include "uSystemClient.h"

std::optional<TSystemClientLaunch> ChooseSystemRdpClient(const QString &address,
                                                         const std::function<QString(const QString &)> &findExecutable)
{
    if (const QString remmina = findExecutable(QStringLiteral("remmina")); !remmina.isEmpty())
        return TSystemClientLaunch{remmina, {}};
    if (address.isEmpty())
        return std::nullopt;
    if (const QString xfreerdp = findExecutable(QStringLiteral("xfreerdp")); !xfreerdp.isEmpty())
        return TSystemClientLaunch{xfreerdp, {QStringLiteral("/v:") + address}};
    return std::nullopt;
}

QString SystemClientAddress(const QString &server, qint64 port)
{
    const QString host = server.trimmed();
    if (host.isEmpty())
        return {};
    if (port <= 0 || port == 3389 || port > 65535)
        return host;
    return host + QLatin1Char(':') + QString::number(port);
}
