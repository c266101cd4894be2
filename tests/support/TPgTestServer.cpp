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

constexpr char kServerUser[] = "nobody";

bool IsRoot() { return ::geteuid() == 0; }

// A loopback port nobody listens on now. Another program may take it before the server does;
// the start then fails with the server's own message.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TPgTestServer::TPgTestServer() = default;

TPgTestServer::~TPgTestServer() { stop(); }

QString TPgTestServer::binDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }

bool TPgTestServer::binariesPresent()
{
    return QFile::exists(binDir() + QStringLiteral("/initdb")) && QFile::exists(binDir() + QStringLiteral("/pg_ctl"));
}

QString TPgTestServer::dataDir() const { return FDir ? FDir->filePath(QStringLiteral("data")) : QString(); }

QString TPgTestServer::log() const
{
    QFile file(FDir ? FDir->filePath(QStringLiteral("pg.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool TPgTestServer::runServerTool(const QString &tool, const QStringList &arguments)
{
    const QString program = binDir() + u'/' + tool;
    if (!IsRoot())
        return RunTool(program, arguments, nullptr, &FError);
    return RunTool(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QString::fromLatin1(kServerUser), QStringLiteral("--"), program}
                       + arguments,
                   nullptr, &FError);
}

bool TPgTestServer::makeCluster()
{
    if (!EnsureTemporaryDir(FDir, &FError))
        return false;
    if (IsRoot()) {
        const passwd *user = ::getpwnam(kServerUser);
        if (!user || ::chown(QFile::encodeName(FDir->path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            FError =
                QStringLiteral("cannot hand %1 to the user %2").arg(FDir->path(), QString::fromLatin1(kServerUser));
            return false;
        }
    }
    // The folder's parents must let the server's user through (a QTemporaryDir is 0700).
    QFile::setPermissions(FDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return runServerTool(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                          QStringLiteral("-U"), superUser(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                          QStringLiteral("--no-sync")});
}

bool TPgTestServer::start()
{
    FError.clear();
    if (FRunning)
        return true;
    if (!FDir && !makeCluster())
        return false;
    if (FPort == 0)
        FPort = FreeLoopbackPort();
    const QString options =
        QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off").arg(FPort).arg(FDir->path());
    if (!runServerTool(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), options, QStringLiteral("-l"),
                        FDir->filePath(QStringLiteral("pg.log")), QStringLiteral("-w"), QStringLiteral("start")})) {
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
    FRunning = false;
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
    return psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
}

bool TPgTestServer::requirePassword(const QString &role)
{
    // The first matching line counts: the new one goes in front of initdb's trust lines.
    QFile rules(dataDir() + QStringLiteral("/pg_hba.conf"));
    if (!rules.open(QIODevice::ReadOnly)) {
        FError = rules.errorString();
        return false;
    }
    const QByteArray old = rules.readAll();
    rules.close();
    if (!rules.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || rules.write("host all " + role.toUtf8() + " 127.0.0.1/32 scram-sha-256\n" + old) < 0) {
        FError = rules.errorString();
        return false;
    }
    rules.close();
    return psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"));
}
