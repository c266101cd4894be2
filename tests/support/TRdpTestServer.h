#pragma once

#include "TPeerProcess.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// Runs vorla_rdp_testserver for a test: a fresh self-signed certificate, a free port on
// 127.0.0.1 (chosen by the server itself, so no other process can take it in between), and
// the certificate's fingerprint in the form FreeRDP pins ("sha256:AA:BB:...").
//
//   TRdpTestServer server(TRdpTestServer::reasonMode(3));
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   client.Server = server.host(); client.AdvancedSettings().RDPPort = server.port();
//   ... pin server.fingerprint() ...
//   QVERIFY(server.waitForLine(QStringLiteral("REASON 1 3")));
//
// The certificate is made on the first start and kept by later starts, so a restarted server
// presents the same certificate; renewCertificate() makes a different one. The destructor
// stops the server.
class TRdpTestServer
{
public:
    explicit TRdpTestServer(QString mode = holdMode());
    ~TRdpTestServer();
    TRdpTestServer(const TRdpTestServer &) = delete;
    TRdpTestServer &operator=(const TRdpTestServer &) = delete;

    static QString holdMode() { return QStringLiteral("hold"); }
    static QString reasonMode(quint32 code) { return QStringLiteral("reason:%1").arg(code); }
    // Activates, then sends a frame the client cannot process (a protocol error) and holds.
    static QString brokenFrameMode() { return QStringLiteral("broken-frame"); }

    // Extra arguments for the program, e.g. {"--delay-ms", "1000"} or {"--repaint-ms", "100"}.
    void setExtraArguments(const QStringList &arguments) { FExtraArguments = arguments; }
    void setMode(const QString &mode) { FMode = mode; }

    // Starts the server and waits until it listens (at most timeoutMs). False with
    // errorString() set when the certificate, the program or the listening failed.
    bool start(int timeoutMs = 10000);
    // SIGTERM, then a kill if it has not ended within 5 s. True when it exited cleanly.
    bool stop();
    // Kills the server: its sessions see the connection drop, as when a server goes away.
    void kill();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    QString fingerprint() const { return FFingerprint; }
    QString certificateFile() const;
    QString keyFile() const;
    // Replaces the certificate by a new one; takes effect at the next start.
    bool renewCertificate();

    // Lines the server wrote to standard output so far ("LISTENING 40123", "ACTIVATED 1 ...").
    QStringList outputLines();
    // Waits until a line equal to `line` has been written (also one written earlier).
    bool waitForLine(const QString &line, int timeoutMs = 10000);
    // What the server wrote to standard error, for failure messages.
    QString errorOutput();
    QString errorString() const { return FError; }

    static QString programPath();

private:
    bool makeCertificate();

    QString FMode;
    QStringList FExtraArguments;
    std::unique_ptr<QTemporaryDir> FDir;
    TPeerProcess FPeer;
    QString FFingerprint;
    QString FError;
    quint16 FPort = 0;
    int FCertificateGeneration = 0;
};
