/*
 * Starts the HTTP test server script under the test Python, then learns its port from the "READY
 * <port>" line it prints. requests and waitForStream read the same program's standard output lines
 * through FPeer, so they see only what it wrote since this start.
 */
#include "THttpTestServer.h"

#include <QRegularExpression>

bool THttpTestServer::start(const QString &root, double delaySeconds, const THttpStream &stream)
{
    QStringList arguments{QStringLiteral(VORLA_HTTP_TEST_SERVER), QStringLiteral("--root"), root};
    // Delay and interval are passed only when positive, and stream options only with a non-empty
    // path, so a default THttpStream gives a plain file server.
    if (delaySeconds > 0)
        arguments << QStringLiteral("--delay") << QString::number(delaySeconds);
    if (!stream.Path.isEmpty()) {
        arguments << QStringLiteral("--stream") << stream.Path;
        if (stream.Length >= 0)
            arguments << QStringLiteral("--stream-length") << QString::number(stream.Length);
        if (stream.IntervalSeconds > 0)
            arguments << QStringLiteral("--stream-interval") << QString::number(stream.IntervalSeconds);
    }
    if (!FPeer.start(QStringLiteral(VORLA_TEST_PYTHON), arguments)) {
        FError = FPeer.errorString();
        return false;
    }
    const QRegularExpressionMatch ready =
        FPeer.waitForMatch(QRegularExpression(QStringLiteral("^READY (\\d+)$")), 10000);
    if (!ready.hasMatch()) {
        FError = FPeer.waitFailure(QStringLiteral("READY from the HTTP test server"));
        return false;
    }
    // e.g. "READY 8123" sets FPort to 8123, which url() then uses.
    FPort = quint16(ready.captured(1).toUInt());
    return true;
}

QUrl THttpTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path));
}

QStringList THttpTestServer::requests()
{
    QStringList paths;
    // Each "GET <path>" line yields the text after its four-character prefix; READY, STREAM and
    // other lines are skipped.
    for (const QString &line : FPeer.outputLines()) {
        if (line.startsWith(QLatin1String("GET ")))
            paths << line.mid(4);
    }
    return paths;
}

THttpStreamEvent THttpTestServer::waitForStream(const QStringList &events, int timeoutMs,
                                                TPeerProcess::TEvents threadEvents)
{
    // The events become one alternation, e.g. {"SENT", "END"} gives (SENT|END); the path field
    // takes any text without spaces.
    const QRegularExpression line(QStringLiteral("^STREAM \\S+ (%1) (\\d+)$").arg(events.join(QLatin1Char('|'))));
    const QRegularExpressionMatch match = FPeer.waitForMatch(line, timeoutMs, threadEvents);
    // On a time-out or the server's end the event comes back empty, with Bytes 0.
    if (!match.hasMatch())
        return {};
    return {match.captured(1), match.captured(2).toLongLong()};
}
