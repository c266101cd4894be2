#pragma once

#include "TPeerProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// One message as the test SMTP server received it.
struct TReceivedMail
{
    int Connection = 0; // the server's number of the connection it came on (from 1)
    QString MailFrom;
    QStringList RcptTos;
    bool Tls = false;
    QString Login; // empty: no login
    QByteArray Data;
};

enum class TSmtpPeerTls { None, StartTls, Implicit };

struct TSmtpPeerOptions
{
    TSmtpPeerTls Tls = TSmtpPeerTls::None;
    QString User; // set: AUTH (PLAIN, LOGIN) required before MAIL
    QString Password;
    QStringList CertificateNames = {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")};
    bool Transcript = false; // keep every byte the clients send
};

// Runs scripts/smtp_test_server.py (aiosmtpd, under Debian's python3) for a test, on 127.0.0.1:
//
//   TSmtpTestServer server({TSmtpTestServer::TTls::StartTls, "alert", "pw"});
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   account.Port = server.port(); account.CaFile = server.caFile();
//   ... server.receivedMails() ...
//
// With TLS, a throwaway CA and a server certificate it signed (for the names in
// CertificateNames) are made with openssl on the first start and kept by later ones. The
// destructor stops the server.
class TSmtpTestServer
{
public:
    using TTls = TSmtpPeerTls;
    using TOptions = TSmtpPeerOptions;

    explicit TSmtpTestServer(TOptions options = {});
    ~TSmtpTestServer();
    TSmtpTestServer(const TSmtpTestServer &) = delete;
    TSmtpTestServer &operator=(const TSmtpTestServer &) = delete;

    // Starts the server and waits until it listens. Port 0: the server takes a free one (no
    // other process can take it in between). False with errorString() set on failure.
    bool start(quint16 port = 0, int timeoutMs = 20000);
    bool stop();
    bool isRunning() const { return FPeer.isRunning(); }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    // The CA that signed the server's certificate.
    QString caFile() const;
    // A CA that signed nothing this server presents (made on the first call).
    QString foreignCaFile();

    // Every message received since the server was made (over restarts), in order of arrival.
    QList<TReceivedMail> receivedMails() const;
    // "AUTH <n> <login> accepted|rejected" lines: every login attempt.
    QStringList loginAttempts();
    // Every byte the clients sent, all connections (Transcript only).
    QByteArray transcript() const;

    QStringList outputLines() { return FPeer.outputLines(); }
    // Output and error output, for failure messages.
    QString diagnostics();
    QString errorString() const { return FError; }

    static QString scriptPath();
    static QString pythonPath();

private:
    bool makeCertificates();
    bool makeCa(const QString &name, const QString &key, const QString &certificate);
    QString path(const QString &name) const;
    // Files of the server's output folders (one a start) that match pattern, in order.
    QStringList outputFiles(const QString &pattern) const;

    TOptions FOptions;
    std::unique_ptr<QTemporaryDir> FDir;
    TPeerProcess FPeer;
    QString FError;
    quint16 FPort = 0;
    int FStarts = 0;
    bool FCertificatesMade = false;
};
