/*
 * Runs a throw-away PostgreSQL cluster for tests. The first start makes a temporary folder and
 * runs initdb there, with trust logins and superUser() as superuser. It then starts the server
 * with pg_ctl on a free loopback port, with its socket and log in that folder. Under root the
 * server tools run as the user nobody, and the folder and key files that user must read are handed
 * to it. psql runs SQL as the superuser over TCP; the login-rule and TLS helpers edit files in the
 * data folder and need a cluster made by start.
 */
#include "TPgTestServer.h"

#include "TPeerProcess.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

// initdb and the server refuse to run as root, so under root the tools run as this account
// instead.
constexpr char kServerUser[] = "nobody";

bool IsRoot() { return ::geteuid() == 0; }

// A loopback port nobody listens on now. Another program may take it before the server does;
// the start then fails with the server's own message.
quint16 FreeLoopbackPort()
{
    // Port 0 lets the system pick an unused port; the probe closes on return, which frees it.
    // Returns 0 when no loopback socket can be opened.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TPgTestServer::TPgTestServer() = default;

TPgTestServer::~TPgTestServer() { stop(); }

// A fixed install path; binariesPresent checks initdb and pg_ctl there, so callers can tell
// whether this server can run on this machine.
QString TPgTestServer::binDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }

bool TPgTestServer::binariesPresent()
{
    return QFile::exists(binDir() + QStringLiteral("/initdb")) && QFile::exists(binDir() + QStringLiteral("/pg_ctl"));
}

// Empty until the temporary folder exists, that is, before the first start.
QString TPgTestServer::dataDir() const { return FDir ? FDir->filePath(QStringLiteral("data")) : QString(); }

QString TPgTestServer::log() const
{
    // An empty path cannot be opened, so the log is empty before the folder exists or while the
    // file is unreadable.
    QFile file(FDir ? FDir->filePath(QStringLiteral("pg.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool TPgTestServer::runServerTool(const QString &tool, const QStringList &arguments)
{
    const QString program = binDir() + u'/' + tool;
    // Not root: the tool runs directly. Root: e.g. "runuser -u nobody -- <binDir>/pg_ctl
    // <arguments>".
    if (!IsRoot())
        return RunTool(program, arguments, nullptr, &FError);
    return RunTool(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QString::fromLatin1(kServerUser), QStringLiteral("--"), program}
                       + arguments,
                   nullptr, &FError);
}

bool TPgTestServer::handToServerUser(const QString &path)
{
    // Without root the current user already owns the files.
    if (!IsRoot())
        return true;
    const passwd *user = ::getpwnam(kServerUser);
    // A missing account and a failing chown give the same error.
    if (!user || ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
        FError = QStringLiteral("cannot hand %1 to the user %2").arg(path, QString::fromLatin1(kServerUser));
        return false;
    }
    return true;
}

bool TPgTestServer::makeCluster()
{
    // The folder is also where the socket, log, certificates and keys go.
    if (!EnsureTemporaryDir(FDir, &FError))
        return false;
    if (!handToServerUser(FDir->path()))
        return false;
    // The folder's parents must let the server's user through (a QTemporaryDir is 0700).
    QFile::setPermissions(FDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The data folder inside it gets trust logins, superUser() as superuser and UTF8 encoding;
    // --no-sync skips flushing to disk.
    return runServerTool(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                          QStringLiteral("-U"), superUser(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                          QStringLiteral("--no-sync")});
}

bool TPgTestServer::start()
{
    FError.clear();
    // A second start while running does nothing and succeeds; after a stop, the cluster and the
    // port of the first start are used again.
    if (FRunning)
        return true;
    if (!FDir && !makeCluster())
        return false;
    // The port is chosen once and kept, so address() stays valid across a stop and a start.
    if (FPort == 0)
        FPort = FreeLoopbackPort();
    const QString options =
        QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off").arg(FPort).arg(FDir->path());
    // -w waits until the server is up, so start returns only once the server runs or has failed.
    if (!runServerTool(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), options, QStringLiteral("-l"),
                        FDir->filePath(QStringLiteral("pg.log")), QStringLiteral("-w"), QStringLiteral("start")})) {
        // The server's own log is appended to the tool's error, so a failed start also shows what
        // the server wrote.
        FError += u'\n' + log();
        return false;
    }
    FRunning = true;
    return true;
}

bool TPgTestServer::stop()
{
    if (!FRunning)
        return true;
    // Cleared before the call, so a stop that fails is not run again by the destructor.
    FRunning = false;
    // Fast mode ends open sessions instead of waiting for them; -w waits until the server is down.
    return runServerTool(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                          QStringLiteral("-w"), QStringLiteral("stop")});
}

QString TPgTestServer::address(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(user.isEmpty() ? superUser() : user)
        .arg(FPort)
        .arg(database);
}

bool TPgTestServer::psql(const QString &database, const QString &sql, QString *output)
{
    QByteArray bytes;
    // -X skips psqlrc files, -q and -At print bare unaligned rows, and ON_ERROR_STOP=1 turns a
    // failing statement into a non-zero exit that RunTool reports.
    const bool ok = RunTool(QStringLiteral("psql"),
                            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("-p"), QString::number(FPort), QStringLiteral("-U"), superUser(),
                             QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
                            &bytes, &FError);
    if (output)
        *output = QString::fromUtf8(bytes).trimmed();
    return ok;
}

bool TPgTestServer::createDatabase(const QString &name)
{
    // Quoted as an identifier, so the name keeps its case.
    return psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
}

bool TPgTestServer::requirePassword(const QString &role)
{
    return prependLoginRules("host all " + role.toUtf8() + " 127.0.0.1/32 scram-sha-256\n");
}

bool TPgTestServer::requireTls(const QString &role)
{
    // The hostssl line trusts the role over TLS; its plain TCP logins fall through to the host
    // line, which rejects them.
    return prependLoginRules("hostssl all " + role.toUtf8() + " 127.0.0.1/32 trust\nhost all " + role.toUtf8()
                             + " 127.0.0.1/32 reject\n");
}

bool TPgTestServer::prependLoginRules(const QByteArray &lines)
{
    // The first matching line counts: the new ones go in front of initdb's trust lines.
    QFile rules(dataDir() + QStringLiteral("/pg_hba.conf"));
    if (!rules.open(QIODevice::ReadOnly)) {
        FError = rules.errorString();
        return false;
    }
    // Read whole, then the file is rewritten as the new lines followed by the old ones.
    const QByteArray old = rules.readAll();
    rules.close();
    if (!rules.open(QIODevice::WriteOnly | QIODevice::Truncate) || rules.write(lines + old) < 0) {
        FError = rules.errorString();
        return false;
    }
    rules.close();
    // pg_reload_conf makes the running server reread pg_hba.conf; it needs the server up, so this
    // fails otherwise.
    return psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"));
}

// Only paths; the files exist once enableTls has run.
QString TPgTestServer::caFile() const { return FDir ? FDir->filePath(QStringLiteral("ca.crt")) : QString(); }

QString TPgTestServer::otherCaFile() const { return FDir ? FDir->filePath(QStringLiteral("other-ca.crt")) : QString(); }

bool TPgTestServer::newCertificate(const QString &name, const QString &subject, const QStringList &more)
{
    // An unencrypted P-256 key and a certificate valid for two days, written as <name>.key and
    // <name>.crt in the folder. Self-signed, unless more passes -CA and -CAkey to sign with that
    // CA instead.
    return RunTool(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                               QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=") + subject, QStringLiteral("-keyout"),
                               FDir->filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                               FDir->filePath(name + QStringLiteral(".crt"))}
                       + more,
                   nullptr, &FError);
}

bool TPgTestServer::enableTls()
{
    FError.clear();
    // The certificates and the edited settings file live in the folder made by the first start.
    if (!FDir) {
        FError = QStringLiteral("start the server before turning TLS on");
        return false;
    }
    const QString certificate = FDir->filePath(QStringLiteral("server.crt"));
    const QString key = FDir->filePath(QStringLiteral("server.key"));
    // ca must come before server, which is signed with ca.key. other-ca is a separate self-signed
    // CA that signed nothing here.
    if (!newCertificate(QStringLiteral("ca"), QStringLiteral("Vorla test CA"))
        || !newCertificate(QStringLiteral("other-ca"), QStringLiteral("Unrelated test CA"))
        || !newCertificate(QStringLiteral("server"), QStringLiteral("Vorla test server"),
                           {QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
                            QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                            FDir->filePath(QStringLiteral("ca.key"))}))
        return false;
    // The server takes a key only from its own user, and only when no one else may read it.
    if (!QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        FError = QStringLiteral("cannot restrict %1").arg(key);
        return false;
    }
    // Under root the server runs as nobody and must own these files to read them.
    if (!handToServerUser(key) || !handToServerUser(certificate))
        return false;
    QFile settings(dataDir() + QStringLiteral("/postgresql.conf"));
    // Appended, so these lines come after any earlier ssl settings, and the server uses the last
    // setting it reads.
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Append)
        || settings.write(
               QStringLiteral("ssl = on\nssl_cert_file = '%1'\nssl_key_file = '%2'\n").arg(certificate, key).toUtf8())
               < 0) {
        FError = settings.errorString();
        return false;
    }
    settings.close();
    // A restart rather than a reload: a server that cannot load its certificate does not start,
    // where a reload would only log it and go on without TLS.
    return !FRunning || (stop() && start());
}
