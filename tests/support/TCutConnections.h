#pragma once

#include <QProcess>
#include <QString>

// Resets the client's established connections to the port on 127.0.0.1, as a network drop does
// (ss -K; needs root).
inline bool CutConnections(quint16 port)
{
    return QProcess::execute(QStringLiteral("ss"),
                             {QStringLiteral("-K"), QStringLiteral("dst"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("dport"), QStringLiteral("="), QStringLiteral(":%1").arg(port)})
           == 0;
}
