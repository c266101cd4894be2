#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the system's own RDP client is started: a client that opens a window of its own.
struct TSystemClientLaunch
{
    QString program;
    QStringList arguments;
};

// remmina when installed (it opens its own window); else xfreerdp, but only with an address to
// connect to (without one it prints its usage and ends). nullopt when neither can be started.
// address: host, with ":port" when the server is not on 3389; findExecutable: the PATH lookup.
std::optional<TSystemClientLaunch> ChooseSystemRdpClient(const QString &address,
                                                         const std::function<QString(const QString &)> &findExecutable);

// The address argument for a server item's host and port.
QString SystemClientAddress(const QString &server, qint64 port);

class TJsonNode;

// Starts the system's own RDP client for a server item (nullptr: none selected), detached; says
// in a box what is missing when no client can be started.
void OpenSystemClient(const TJsonNode *server);
