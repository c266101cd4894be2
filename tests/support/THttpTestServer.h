#pragma once

#include "TPeerProcess.h"

#include <QString>
#include <QUrl>

// Runs scripts/http_test_server.py (Python's http.server) for a test, on 127.0.0.1, serving the
// files of a folder:
//
//   THttpTestServer site;
//   QVERIFY2(site.start(folder), qPrintable(site.errorString()));
//   page.load(site.url("/index.html"));
//
// delaySeconds makes every answer wait that long first (a slow site).
class THttpTestServer
{
public:
    bool start(const QString &root, double delaySeconds = 0);
    bool stop() { return FPeer.stop(); }

    quint16 port() const { return FPort; }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // The paths asked for so far (with their queries), in order.
    QStringList requests();
    QString errorString() const { return FError; }

private:
    TPeerProcess FPeer;
    quint16 FPort = 0;
    QString FError;
};
