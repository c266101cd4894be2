#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// A real PostgreSQL 15 server for a test, in a temporary folder of its own, listening on a free
// loopback port:
//
//   TPgTestServer server;
//   if (!TPgTestServer::binariesPresent()) QSKIP("...");
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   QVERIFY2(server.createDatabase("desk"), ...);  // then server.address("desk")
//   server.stop(); server.start();  // an outage: same folder, same port
//
// The server refuses to run as root; as root (CI) it runs as the user nobody (runuser). Its
// superuser is "vorla", local and loopback logins are trusted. The destructor stops it.
//
// With TLS (server.enableTls() after start()), a private CA signs the server's certificate for
// localhost and 127.0.0.1; clients check it with sslrootcert=caFile().
class TPgTestServer
{
public:
    TPgTestServer();
    ~TPgTestServer();
    TPgTestServer(const TPgTestServer &) = delete;
    TPgTestServer &operator=(const TPgTestServer &) = delete;

    // Whether Debian's server binaries (postgresql-15) are installed.
    static bool binariesPresent();
    static QString binDir();

    // The first start makes the cluster and picks the port; later starts reuse both. False with
    // errorString() set on failure.
    bool start();
    // A fast shutdown: connected clients lose their connections at once.
    bool stop();
    bool isRunning() const { return FRunning; }

    quint16 port() const { return FPort; }
    QString superUser() const { return QStringLiteral("vorla"); }
    // A connection address for a database of this server (as superuser unless user is given).
    QString address(const QString &database, const QString &user = QString()) const;

    // Runs SQL with psql as the superuser in database; false with errorString() set on an error.
    bool psql(const QString &database, const QString &sql, QString *output = nullptr);
    bool createDatabase(const QString &name);
    // Makes role log in over TCP with its password (SCRAM) rather than trusted; the server
    // reloads its rules at once.
    bool requirePassword(const QString &role);

    // Turns TLS on: a new private CA signs a certificate for DNS:localhost and IP:127.0.0.1 and the
    // server restarts with it (start() first). Clients may still connect without TLS.
    bool enableTls();
    // The CA that signed the server's certificate, and another that signed nothing of this server's.
    QString caFile() const;
    QString otherCaFile() const;
    // Admits role over TCP with TLS only; without it the server refuses the login. Reloads at once.
    bool requireTls(const QString &role);

    QString errorString() const { return FError; }
    // The server's log, for failure messages.
    QString log() const;

private:
    // Runs a server binary, as nobody when this process is root.
    bool runServerTool(const QString &tool, const QStringList &arguments);
    bool makeCluster();
    // Gives path to the user the server runs as (nothing to do unless this process is root).
    bool handToServerUser(const QString &path);
    // Puts lines in front of pg_hba.conf's (the first matching line counts) and reloads.
    bool prependLoginRules(const QByteArray &lines);
    bool newCertificate(const QString &name, const QString &subject, const QStringList &more = {});
    QString dataDir() const;

    std::unique_ptr<QTemporaryDir> FDir;
    quint16 FPort = 0;
    bool FRunning = false;
    QString FError;
};
