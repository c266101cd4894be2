/*
 * Runs a Python SMTP test server script as a child process and reads back what it recorded. start
 * makes the temporary folder and, when TLS is wanted and the certificates do not exist yet, writes
 * an openssl config, a CA and a server certificate signed by that CA. Each start passes its own
 * numbered output folder with --out and learns the port from the script's READY line.
 * receivedMails and transcript walk all of those folders in name order, so records made before a
 * restart stay visible. loginAttempts and diagnostics read the peer's captured output instead.
 */
#include "TSmtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr char kOpenSsl[] = "openssl";

// What the certificates are made with: a CA profile and a TLS server profile.
QByteArray OpenSslConfig(const QStringList &names)
{
    return "[req]\n"
           "distinguished_name = dn\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = Vorla test\n"
           "[ca_ext]\n"
           "basicConstraints = critical,CA:TRUE\n"
           "keyUsage = critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[server_ext]\n"
           "basicConstraints = critical,CA:FALSE\n"
           "keyUsage = critical,digitalSignature\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid\n"
           "subjectAltName = "
           + names.join(u',').toLatin1() + "\n";
}

// Appended to each req command: a new P-256 EC key written without a passphrase (-nodes), so the
// server can load server.key without asking for one.
const QStringList kNewEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TSmtpTestServer::TSmtpTestServer(TOptions options)
    : FOptions(std::move(options))
{}

TSmtpTestServer::~TSmtpTestServer() { stop(); }

QString TSmtpTestServer::scriptPath() { return QStringLiteral(VORLA_SMTP_TEST_SERVER); }

QString TSmtpTestServer::pythonPath() { return QStringLiteral(VORLA_TEST_PYTHON); }

// Empty until start has made FDir, so every path built before the first start is empty.
QString TSmtpTestServer::path(const QString &name) const { return FDir ? FDir->filePath(name) : QString(); }

QString TSmtpTestServer::caFile() const { return path(QStringLiteral("ca.crt")); }

bool TSmtpTestServer::makeCa(const QString &name, const QString &key, const QString &certificate)
{
    // A self-signed CA (-x509) whose extensions are read from the ca_ext section of openssl.cnf in
    // the folder.
    const QStringList arguments = QStringList{QStringLiteral("req"),         QStringLiteral("-x509"),
                                              QStringLiteral("-config"),     path(QStringLiteral("openssl.cnf")),
                                              QStringLiteral("-extensions"), QStringLiteral("ca_ext"),
                                              QStringLiteral("-days"),       QStringLiteral("2"),
                                              QStringLiteral("-subj"),       QStringLiteral("/CN=") + name,
                                              QStringLiteral("-keyout"),     key,
                                              QStringLiteral("-out"),        certificate}
                                  + kNewEcKey;
    return RunTool(QString::fromLatin1(kOpenSsl), arguments, nullptr, &FError);
}

QString TSmtpTestServer::foreignCaFile()
{
    const QString certificate = path(QStringLiteral("foreign-ca.crt"));
    // Made once: an existing file is returned as it is, and before start the empty path is
    // returned unchanged. If makeCa fails, the result is empty and FError is set.
    if (certificate.isEmpty() || QFile::exists(certificate))
        return certificate;
    if (!makeCa(QStringLiteral("Vorla foreign test CA"), path(QStringLiteral("foreign-ca.key")), certificate))
        return {};
    return certificate;
}

bool TSmtpTestServer::makeCertificates()
{
    // The config is rewritten on every call, and a failure to open or write it stops before any
    // openssl call.
    QFile config(path(QStringLiteral("openssl.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(OpenSslConfig(FOptions.CertificateNames)) < 0) {
        FError = QStringLiteral("cannot write %1: %2").arg(config.fileName(), config.errorString());
        return false;
    }
    // Closed so that its contents are flushed before openssl reads it.
    config.close();
    if (!makeCa(QStringLiteral("Vorla test CA"), path(QStringLiteral("ca.key")), caFile()))
        return false;
    // First the request, which makes the server key; then the signature, which uses the CA key and
    // takes the server_ext extensions, including the subject names, from the same config through
    // -extfile.
    const QStringList request = QStringList{QStringLiteral("req"),     QStringLiteral("-new"),
                                            QStringLiteral("-config"), config.fileName(),
                                            QStringLiteral("-subj"),   QStringLiteral("/CN=Vorla test SMTP server"),
                                            QStringLiteral("-keyout"), path(QStringLiteral("server.key")),
                                            QStringLiteral("-out"),    path(QStringLiteral("server.csr"))}
                                + kNewEcKey;
    const QStringList sign = {QStringLiteral("x509"),        QStringLiteral("-req"),
                              QStringLiteral("-in"),         path(QStringLiteral("server.csr")),
                              QStringLiteral("-CA"),         caFile(),
                              QStringLiteral("-CAkey"),      path(QStringLiteral("ca.key")),
                              QStringLiteral("-set_serial"), QStringLiteral("2"),
                              QStringLiteral("-days"),       QStringLiteral("2"),
                              QStringLiteral("-extfile"),    config.fileName(),
                              QStringLiteral("-extensions"), QStringLiteral("server_ext"),
                              QStringLiteral("-out"),        path(QStringLiteral("server.crt"))};
    // The || stops at the first failed tool, so a failed request never reaches signing, and FError
    // holds that tool's error.
    if (!RunTool(QString::fromLatin1(kOpenSsl), request, nullptr, &FError)
        || !RunTool(QString::fromLatin1(kOpenSsl), sign, nullptr, &FError))
        return false;
    // Set only after both steps succeed, so the next start retries a failed attempt.
    FCertificatesMade = true;
    return true;
}

bool TSmtpTestServer::start(quint16 port, int timeoutMs)
{
    // As in the RDP server: stopping first keeps only one script running, and FPort reads 0 until
    // READY arrives.
    stop();
    FError.clear();
    FPort = 0;
    if (!EnsureTemporaryDir(FDir, &FError))
        return false;
    // Certificates are made once per object, so restarts present the same server certificate and
    // caFile() stays valid for clients.
    if (FOptions.Tls != TTls::None && !FCertificatesMade && !makeCertificates())
        return false;

    // FStarts numbers the output folder with three zero-padded digits; the second start writes to
    // out002. The padding keeps outputFiles' name order equal to the order of the starts.
    ++FStarts;
    QStringList arguments = {scriptPath(), QStringLiteral("--port"), QString::number(port), QStringLiteral("--out"),
                             path(QStringLiteral("out%1").arg(FStarts, 3, 10, QLatin1Char('0')))};
    // The password goes to the script only together with a non-empty User.
    if (!FOptions.User.isEmpty())
        arguments << QStringLiteral("--user") << FOptions.User << QStringLiteral("--password") << FOptions.Password;
    if (FOptions.Tls != TTls::None)
        arguments << QStringLiteral("--tls-cert") << path(QStringLiteral("server.crt")) << QStringLiteral("--tls-key")
                  << path(QStringLiteral("server.key"));
    // StartTls passes only the certificate and key; Implicit also adds --implicit-tls.
    if (FOptions.Tls == TTls::Implicit)
        arguments << QStringLiteral("--implicit-tls");
    if (FOptions.Transcript)
        arguments << QStringLiteral("--transcript");
    // The interpreter is the program, and the script path is its first argument.
    if (!FPeer.start(pythonPath(), arguments, timeoutMs)) {
        FError = FPeer.errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^READY (\\d+)$"));
    const QRegularExpressionMatch match = FPeer.waitForMatch(ready, timeoutMs);
    if (!match.hasMatch()) {
        FError = FPeer.waitFailure(QStringLiteral("the SMTP test server's READY line"));
        stop();
        return false;
    }
    // For example, "READY 2525" sets FPort to 2525.
    FPort = quint16(match.captured(1).toUInt());
    return true;
}

bool TSmtpTestServer::stop() { return FPeer.stop(); }

QStringList TSmtpTestServer::outputFiles(const QString &pattern) const
{
    QStringList files;
    // Before the first start there is no folder, so nothing is returned.
    if (!FDir)
        return files;
    const QDir root(FDir->path());
    // First the out* folders in name order, then the matching files in each, also by name; a
    // folder with no match adds nothing.
    for (const QString &out : root.entryList({QStringLiteral("out*")}, QDir::Dirs, QDir::Name)) {
        const QDir dir(root.filePath(out));
        for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

QList<TReceivedMail> TSmtpTestServer::receivedMails() const
{
    QList<TReceivedMail> mails;
    for (const QString &path : outputFiles(QStringLiteral("message-*.json"))) {
        QFile file(path);
        // An unreadable file is skipped. A file that is not a JSON object still yields a mail with
        // default fields, because object() of a failed parse is empty.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        TReceivedMail mail;
        mail.Connection = o.value(QStringLiteral("connection")).toInt();
        mail.MailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &to : o.value(QStringLiteral("rcpt_tos")).toArray())
            mail.RcptTos << to.toString();
        mail.Tls = o.value(QStringLiteral("tls")).toBool();
        mail.Login = o.value(QStringLiteral("login")).toString();
        // The body is stored as base64 in the JSON and decoded back to raw bytes here.
        mail.Data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
        mails << mail;
    }
    return mails;
}

QStringList TSmtpTestServer::loginAttempts()
{
    // Keeps only the captured output lines that begin with "AUTH ".
    return FPeer.outputLines().filter(QRegularExpression(QStringLiteral("^AUTH ")));
}

QByteArray TSmtpTestServer::transcript() const
{
    QByteArray bytes;
    // All starts' transcript files joined in name order; the result is empty when no such file
    // exists.
    for (const QString &path : outputFiles(QStringLiteral("transcript-*.bin"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

// Standard output lines joined by newlines, then one newline, then the error output.
QString TSmtpTestServer::diagnostics() { return FPeer.outputLines().join(u'\n') + u'\n' + FPeer.errorOutput(); }
