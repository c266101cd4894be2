#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The echo requests this network namespace has received so far (IcmpMsg InType8 of
// /proc/net/snmp), answered or not; -1 when unknown. In a namespace of the test's own, these are
// the test's own requests.
inline qint64 EchoRequestsReceived()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("IcmpMsg:") || !lines[i + 1].startsWith("IcmpMsg:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("InType8");
        // The kernel lists only the types it has seen.
        return at < 0 ? 0 : values.value(at).toLongLong();
    }
    return 0;
}
