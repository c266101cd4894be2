/*
 * Turns probe methods and replies into display text, and reads and writes the probe method and
 * port kept in document nodes. Names are looked up by the enum's integer value, so ProbeMethodName
 * and ProbeReplyText depend on ProbeMethodNames listing its entries in the order Icmp, RdpPort,
 * Either.
 */
#include "uProbeMethod.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uProbeResult.h"

#include <QCoreApplication>

QStringList ProbeMethodNames()
{
    return {QStringLiteral("ICMP"), QCoreApplication::translate("TProbeMethod", "远程桌面端口"),
            QCoreApplication::translate("TProbeMethod", "两者")};
}

// QStringList::value gives an empty string for an index outside the list, so a value beyond Either
// yields an empty name instead of failing.
QString ProbeMethodName(TProbeMethod method) { return ProbeMethodNames().value(int(method)); }

QString ProbeReplyText(const TProbeReply &reply)
{
    switch (reply.Result) {
    case TProbeResult::Answered:
        return QCoreApplication::translate("TProbeReply", "%1 %2 ms")
            .arg(ProbeMethodName(reply.Method))
            .arg(reply.RoundTripMs);
    case TProbeResult::NoAnswer:
        return QCoreApplication::translate("TProbeReply", "%1 无应答").arg(ProbeMethodName(reply.Method));
    case TProbeResult::NotFound:
        break;
    }
    // NotFound breaks out of the switch to reach this text, and so does any Result value outside
    // the three cases.
    return QCoreApplication::translate("TProbeReply", "找不到地址");
}

TProbeMethod ProbeMethodOf(const TJsonNode &publicParam)
{
    const qint64 value = publicParam.intOf(DocKey::ProbeMethod);
    // Only the two non-zero stored values are taken as they are: 2 gives Either, while 0, 7 or -1
    // all give Icmp.
    return value == int(TProbeMethod::RdpPort) || value == int(TProbeMethod::Either) ? TProbeMethod(value)
                                                                                     : TProbeMethod::Icmp;
}

void SetProbeMethod(TJsonNode &publicParam, TProbeMethod method)
{
    if (method == TProbeMethod::Icmp && !publicParam.find(DocKey::ProbeMethod))
        return;
    publicParam.setIntOf(DocKey::ProbeMethod, int(method));
}

quint16 ProbePortOf(const TJsonNode &server)
{
    const qint64 port = server.intOf(DocKey::Port);
    return port > 0 && port <= 65535 ? quint16(port) : quint16(3389);
}
