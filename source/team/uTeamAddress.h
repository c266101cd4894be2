#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A team database's connection address, checked before anything connects:
//
//   postgresql://user@host:port/database?sslmode=…&connect_timeout=…
//
// (libpq's URI form; `postgres://` too). The address must name a host and a database. A host
// other than loopback (or a Unix socket folder) gets sslmode=verify-full, the server's
// certificate checked against the name, unless the address chooses a mode itself. Addresses
// without a connect_timeout get kTeamConnectTimeoutSeconds. A password may be in the address;
// it is never shown: Display() and every message leave it out.
struct TTeamAddress
{
    // Keywords and values for libpq's PQconnectStartParams, the password among them when given.
    QList<QPair<QByteArray, QByteArray>> Params;
    QStringList Hosts;
    QString Port;
    QString Database;
    QString User;
    QString SslMode;
    int ConnectTimeoutSeconds = 0;
    bool HasPassword = false;

    // user@host:port/database, for messages ("which server").
    QString Display() const;
    QByteArray Value(const QByteArray &keyword) const;
};

inline constexpr int kTeamConnectTimeoutSeconds = 10;

// Whether the Database setting names a team database rather than the database file.
bool IsTeamAddress(const QString &setting);

// Parses and checks an address; false with a message (in the user's words, naming what is wrong
// and never the password) when it is malformed or names no host or no database.
bool ParseTeamAddress(const QString &text, TTeamAddress *address, QString *error);

// The address as it may be shown: a password in it replaced by ***.
QString RedactedTeamAddress(const QString &text);
