/*
 * Starts the system's own RDP client for a server item. SystemClientAddress builds the host[:port]
 * text, and ChooseSystemRdpClient picks remmina or xfreerdp through an injected PATH lookup.
 * OpenSystemClient launches the chosen client detached, or shows a box saying what is missing.
 */
#include "uSystemClient.h"

#include "TJsonNode.h"
#include "uDocument.h"
#include "uMsgTools.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(SystemClient)
};

} // namespace

std::optional<TSystemClientLaunch> ChooseSystemRdpClient(const QString &address,
                                                         const std::function<QString(const QString &)> &findExecutable)
{
    // remmina gets no arguments, so it is chosen even when an address exists, and even when the
    // address is empty.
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
    // Unset, default or out-of-range ports give the bare host. For example, " srv " with 3390
    // gives "srv:3390", and with 3389 or 0 it gives "srv".
    if (port <= 0 || port == 3389 || port > 65535)
        return host;
    return host + QLatin1Char(':') + QString::number(port);
}

void OpenSystemClient(const TJsonNode *server)
{
    const QString address =
        server ? SystemClientAddress(server->stringOf(DocKey::Server), server->intOf(DocKey::Port)) : QString();
    const auto launch =
        ChooseSystemRdpClient(address, [](const QString &name) { return QStandardPaths::findExecutable(name); });
    // A failed detached start falls through to the same message as a missing client.
    if (launch && QProcess::startDetached(launch->program, launch->arguments))
        return;
    // The first text is for the case where only the missing selection kept xfreerdp from being
    // used.
    TMsgTools::ShowINfo(address.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty()
                            ? Tr::tr("未找到 remmina；用 xfreerdp 打开时，请先在左侧选择一个服务器。")
                            : Tr::tr("未找到系统的远程桌面客户端（remmina 或 xfreerdp）。"));
}
