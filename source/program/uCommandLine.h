#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TJsonNode;

// What the program was asked for on its command line:
//   vorla [--help | --version] [FILE.rdp | rdp://[user@]host[:port]] ...
// Every argument is checked here; nothing of it ever reaches a shell.
struct TOpenRequest
{
    enum class Kind { File, Address };
    Kind kind = Kind::File;
    QString value; // an absolute file path, or the address as given

    bool operator==(const TOpenRequest &) const = default;
};

struct TCommandLine
{
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString error; // for Error: what is wrong, for the user
    QList<TOpenRequest> opens;
};

// At most this many sessions are asked for at once (on the command line or handed over).
inline constexpr int kMaxOpenRequests = 32;

// The arguments after the program's name; relative file paths are taken from currentDir. A
// file:// address counts as the file. Qt's own options are expected to be gone already.
TCommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir);

// Whether the arguments ask for --help or --version (looked at before anything else starts).
TCommandLine::Action EarlyAction(int argc, const char *const *argv);

QString HelpText();
QString VersionText();

// An rdp:// address: "rdp://[user@]host[:port][/]"; the user part may be percent-encoded.
struct TRdpAddress
{
    QString userName;
    QString host;
    int port = 0; // 0: not given
};
std::optional<TRdpAddress> ParseRdpAddress(const QString &text);

// A server item (not part of any document) for a request: from the .rdp file it names (its
// base name as the title) or from the address. nullptr with `problem` set when the file
// cannot be read or holds no address; a file with malformed lines still gives a server, and
// `problem` lists them.
std::unique_ptr<TJsonNode> ServerForRequest(const TOpenRequest &request, QString *problem);

// A request as one line of the hand-over to a running instance, and back; nullopt for a line
// that is no request.
QByteArray RequestLine(const TOpenRequest &request);
std::optional<TOpenRequest> RequestFromLine(const QByteArray &line);
