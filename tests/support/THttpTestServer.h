#pragma once

#include "TPeerProcess.h"

#include <QString>
#include <QUrl>

// A body the test server sends instead of a file (see THttpTestServer::start).
struct THttpStream
{
    QString Path;               // empty: no stream
    qint64 Length = -1;         // -1: endless, no Content-Length
    double IntervalSeconds = 0; // > 0: one byte at a time, this far apart
};

// "STREAM <path> <Event> <Bytes>" as the server said it; Event empty when nothing came.
struct THttpStreamEvent
{
    QString Event; // SENT (another 64 MiB went out), STALLED (the client took nothing for a
                   // second), END (the client went away, or all was sent)
    qint64 Bytes = 0;
};

// Runs scripts/http_test_server.py (Python's http.server) for a test, on 127.0.0.1, serving the
// files of a folder:
//
//   THttpTestServer site;
//   QVERIFY2(site.start(folder), qPrintable(site.errorString()));
//   page.load(site.url("/index.html"));
//
// delaySeconds makes every answer wait that long first (a slow site). A stream answers one path
// with a body of its own instead of a file: endless or of a length (announced), as fast as the
// client takes it or dripped a byte at a time; waitForStream follows how much went out.
class THttpTestServer
{
public:
    bool start(const QString &root, double delaySeconds = 0, const THttpStream &stream = {});
    bool stop() { return FPeer.stop(); }

    quint16 port() const { return FPort; }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // The paths asked for so far (with their queries), in order.
    QStringList requests();
    // The first line about the stream with one of these events (also one said earlier).
    THttpStreamEvent waitForStream(const QStringList &events, int timeoutMs,
                                   TPeerProcess::TEvents threadEvents = TPeerProcess::TEvents::Flow);
    QString errorString() const { return FError; }

private:
    TPeerProcess FPeer;
    quint16 FPort = 0;
    QString FError;
};
