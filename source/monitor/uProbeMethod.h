#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

class TJsonNode;
struct TProbeReply;

// How a server's reachability is asked: by ICMP echo (what older files mean: the key is missing
// there), by a TCP connect to its RDP port, or both at once, where either answer counts.
enum class TProbeMethod { Icmp = 0, RdpPort = 1, Either = 2 };

// What a probe asks about: the server text (an address or a host name), how, and the TCP port
// when a connect is part of it. Made from a text alone it is the ICMP echo of that text.
struct TProbeTarget
{
    TProbeTarget() = default;
    TProbeTarget(QString aServer, TProbeMethod aMethod = TProbeMethod::Icmp, quint16 aPort = 3389)
        : Server(std::move(aServer))
        , Method(aMethod)
        , Port(aPort)
    {}

    QString Server;
    TProbeMethod Method = TProbeMethod::Icmp;
    quint16 Port = 3389;
};

// The names the settings dialog lists, in the order of the stored values.
QStringList ProbeMethodNames();
QString ProbeMethodName(TProbeMethod method);

// What a status hint or a check row says of a probe's reply: "远程桌面端口 3 ms" when answered,
// the method asked and "无应答" when not, "找不到地址" when the text names no address.
QString ProbeReplyText(const TProbeReply &reply);

// probemethod of PublicParam: ICMP when missing or not one of the stored values.
TProbeMethod ProbeMethodOf(const TJsonNode &publicParam);
// Writes the method; an ICMP choice leaves a block without the key as it was, so older files stay
// as they were and their programs read the same.
void SetProbeMethod(TJsonNode &publicParam, TProbeMethod method);

// The TCP port a probe of the server item connects to: its own port, 3389 when unset or outside
// 1-65535 (the rule sessions use).
quint16 ProbePortOf(const TJsonNode &server);
