/*
 * Runs the RDP test program as a child process and owns the certificate it presents.
 * makeCertificate writes a self-signed key and certificate into a temporary folder under a
 * numbered name, then asks openssl for the certificate's SHA-256 fingerprint and keeps it in
 * pinned form. start makes a certificate only when no fingerprint is held, hands the current files
 * to the program with port 0, and learns the port from the program's LISTENING line. The remaining
 * methods pass straight through to the peer process.
 */
#include "TRdpTestServer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

TRdpTestServer::TRdpTestServer(QString mode)
    : FMode(std::move(mode))
{}

TRdpTestServer::~TRdpTestServer() { stop(); }

QString TRdpTestServer::programPath() { return QStringLiteral(VORLA_RDP_TESTSERVER); }

QString TRdpTestServer::certificateFile() const
{
    // FCertificateGeneration picks the file name: after two makeCertificate calls these are
    // server2.crt and server2.key, so a renewal writes new files and leaves the ones in use
    // untouched; empty while no folder exists.
    return FDir ? FDir->filePath(QStringLiteral("server%1.crt").arg(FCertificateGeneration)) : QString();
}

QString TRdpTestServer::keyFile() const
{
    return FDir ? FDir->filePath(QStringLiteral("server%1.key").arg(FCertificateGeneration)) : QString();
}

bool TRdpTestServer::makeCertificate()
{
    if (!EnsureTemporaryDir(FDir, &FError))
        return false;
    // Bumped before the paths are built, so the openssl request below and keyFile() and
    // certificateFile() all name the new generation.
    ++FCertificateGeneration;
    // Cleared at once, so if a later step fails start() sees no fingerprint and tries again with a
    // new certificate.
    FFingerprint.clear();
    const QStringList request = {QStringLiteral("req"),
                                 QStringLiteral("-x509"),
                                 QStringLiteral("-newkey"),
                                 QStringLiteral("rsa:2048"),
                                 QStringLiteral("-nodes"),
                                 QStringLiteral("-days"),
                                 QStringLiteral("2"),
                                 QStringLiteral("-subj"),
                                 QStringLiteral("/CN=localhost"),
                                 QStringLiteral("-keyout"),
                                 keyFile(),
                                 QStringLiteral("-out"),
                                 certificateFile()};
    if (!RunTool(QStringLiteral("openssl"), request, nullptr, &FError))
        return false;

    QByteArray output;
    const QStringList fingerprint = {
        QStringLiteral("x509"),   QStringLiteral("-in"),          certificateFile(),
        QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")};
    if (!RunTool(QStringLiteral("openssl"), fingerprint, &output, &FError))
        return false;
    // "sha256 Fingerprint=AB:CD:..." (OpenSSL 1.1 writes "SHA256 Fingerprint=")
    static const QRegularExpression pattern(QStringLiteral("=((?:[0-9A-Fa-f]{2}:){31}[0-9A-Fa-f]{2})\\s*$"));
    // Latin-1 is enough for openssl's hex output; the pattern's trailing anchor wants exactly 32
    // byte pairs after '='.
    const auto match = pattern.match(QString::fromLatin1(output));
    if (!match.hasMatch()) {
        FError = QStringLiteral("unexpected fingerprint output: %1").arg(QString::fromLatin1(output));
        return false;
    }
    // Upper-cased so the pin reads "sha256:AB:CD:..." whatever case openssl printed.
    FFingerprint = QStringLiteral("sha256:") + match.captured(1).toUpper();
    return true;
}

bool TRdpTestServer::renewCertificate() { return makeCertificate(); }

bool TRdpTestServer::start(int timeoutMs)
{
    // Stopping first means a second start replaces the running program instead of running two;
    // FPort is reset so port() reads 0 until the new LISTENING line arrives.
    stop();
    FError.clear();
    FPort = 0;
    // A restart keeps the existing files and fingerprint; only the first start, or one after a
    // failed makeCertificate, makes a certificate.
    if (FFingerprint.isEmpty() && !makeCertificate())
        return false;
    if (!QFileInfo(programPath()).isExecutable()) {
        FError = QStringLiteral("test server not built: %1").arg(programPath());
        return false;
    }

    // Port 0 lets the program bind a free port itself; FExtraArguments come after the fixed
    // arguments.
    QStringList arguments = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), certificateFile(),
                             QStringLiteral("--key"),  keyFile(),           QStringLiteral("--mode"), FMode};
    arguments += FExtraArguments;
    if (!FPeer.start(programPath(), arguments, timeoutMs)) {
        FError = QStringLiteral("cannot start the test server: %1").arg(FPeer.errorString());
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("^LISTENING (\\d+)$"));
    const QRegularExpressionMatch match = FPeer.waitForMatch(listening, timeoutMs);
    if (match.hasMatch()) {
        // For example, "LISTENING 40123" sets FPort to 40123.
        FPort = quint16(match.captured(1).toUInt());
        return true;
    }
    // Reached on a timeout or when the program ends first; the peer describes what it was waiting
    // for, and the process is then stopped so no half-started program is left.
    FError = FPeer.waitFailure(QStringLiteral("the test server's listening"));
    stop();
    return false;
}

bool TRdpTestServer::stop() { return FPeer.stop(); }

void TRdpTestServer::kill() { FPeer.kill(); }

bool TRdpTestServer::isRunning() const { return FPeer.isRunning(); }

QStringList TRdpTestServer::outputLines() { return FPeer.outputLines(); }

bool TRdpTestServer::waitForLine(const QString &line, int timeoutMs) { return FPeer.waitForLine(line, timeoutMs); }

QString TRdpTestServer::errorOutput() { return FPeer.errorOutput(); }
