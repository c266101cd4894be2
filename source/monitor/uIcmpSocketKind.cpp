// Which ICMP socket Linux lets this process open: the unprivileged ping socket where
// net.ipv4.ping_group_range admits our group, a raw socket with CAP_NET_RAW.
#include "uIcmpSocketKind.h"

#include <QCoreApplication>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IcmpSocket {

int OpenIcmpSocket(TKind aKind, int aFlags)
{
    // A ping socket is a datagram socket for protocol ICMP; the other kind is raw.
    const int type = aKind == TKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    return ::socket(AF_INET, type | aFlags, IPPROTO_ICMP);
}

std::optional<TKind> AvailableKind()
{
    // The ping socket is tried first, so the raw kind is reported only when the ping socket is
    // refused.
    for (const TKind kind : {TKind::Datagram, TKind::Raw}) {
        const int fd = OpenIcmpSocket(kind, SOCK_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return kind;
        }
    }
    return std::nullopt;
}

QString NoIcmpSocketText()
{
    QFile rangeFile(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    // Shown as "?" when the setting cannot be read.
    const QString range = rangeFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(rangeFile.readAll()).simplified()
                                                              : QStringLiteral("?");
    // The program's own path, which an administrator can give to setcap.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The text takes the effective group id, the current range and that path, in this order.
    return QCoreApplication::translate(
               "IcmpSocket",
               "本程序不能发送 ICMP 回显请求（ping）：它的组 %1 不在系统设置 net.ipv4.ping_group_range 允许的"
               "范围内（现为 %2），它也没有 CAP_NET_RAW 能力。\n"
               "请管理员二选一：执行 sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"（写进 /etc/sysctl.d/ "
               "下的文件可长期有效），或者执行 setcap cap_net_raw+ep %3，然后重新启动本程序。")
        .arg(QString::number(::getegid()), range, program);
}

} // namespace IcmpSocket
