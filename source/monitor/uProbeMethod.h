#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TJsonNode;

// How a server's reachability is asked: by ICMP echo (what older files mean: the key is missing
// there), by a TCP connect to its RDP port, or both at once, where either answer counts.
enum class TProbeMethod { Icmp = 0, RdpPort = 1, Either = 2 };

// The names the settings dialog lists, in the order of the stored values.
QStringList ProbeMethodNames();
QString ProbeMethodName(TProbeMethod method);

// probemethod of PublicParam: ICMP when missing or not one of the stored values.
TProbeMethod ProbeMethodOf(const TJsonNode &publicParam);
// Writes the method; an ICMP choice leaves a block without the key as it was, so older files stay
// as they were and their programs read the same.
void SetProbeMethod(TJsonNode &publicParam, TProbeMethod method);

// The TCP port a probe of the server item connects to: its own port, 3389 when unset or outside
// 1-65535 (the rule sessions use).
quint16 ProbePortOf(const TJsonNode &server);
