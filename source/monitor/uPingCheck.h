#pragma once

#include <QList>
#include <QString>

class TJsonNode;

// One row of the online check window: the texts it shows and carries for one server.
struct TCheckRow
{
    QString Key;
    QString Server;
    QString User;
    QString Description;
    QString TimeOut;     // the server's own "sendmailtimeout", carried along unused
    QString EMail;       // the server's own "email", carried along unused
    quint16 Port = 3389; // the TCP port a probe by port connects to (ProbePortOf)
};

// The rows for a folder's data array: each server, and the items of each folder in it (so the
// server root gives its own servers and every folder's, in document order). Other kinds are
// skipped.
QList<TCheckRow> CheckRowsOf(const TJsonNode &data);

// The status texts of a row after a check.
inline QString OnlineText() { return QStringLiteral("Online"); }
inline QString OfflineText() { return QStringLiteral("Offline"); }

// What one check of one server comes to.
struct TPingRecord
{
    qint64 Index = 0;
    QString Server;
    QString TimeOut;
    QString EMail;
    QString Status; // "Online" or "Offline"
    quint16 Port = 3389;
    QString Reply; // how the check went: ProbeReplyText of the last probe
};

// The check's settings in PublicParam: the range the settings dialog accepts, and what the
// check makes of a stored value outside it. Fewer than one attempt would report every server
// silent without a probe; more than kMaxRetryTimes keeps a silent server's row waiting for
// minutes. Checks run at least every kMinIntervalMinutes (5) and at most a day apart, which
// also keeps the interval in milliseconds within an int.
constexpr int kMinRetryTimes = 1;
constexpr int kMaxRetryTimes = 10;
constexpr int kDefaultRetryTimes = 3;
constexpr int kMinIntervalMinutes = 5;
constexpr int kMaxIntervalMinutes = 24 * 60;
constexpr int kDefaultIntervalMinutes = 5;

// retrytimes and intervaltime of publicParam (defaults when missing) brought into their ranges.
int CheckRetryTimes(const TJsonNode &publicParam);
int CheckIntervalMinutes(const TJsonNode &publicParam);

// How long one attempt waits, from the deployment setting CheckTimeoutMs (DeployNumber: 10 ms
// to 30 s, 1000 ms by default).
int CheckAttemptTimeoutMs();
