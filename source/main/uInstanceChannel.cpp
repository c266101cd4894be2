/*
 * Runs the hand-over between starts over a local socket. Listen binds the per-user, per-folder
 * path only when no instance answers there. accept drops peers of another user. readFrom waits for
 * the closing empty line, parses the request lines, answers kTaken and only then emits
 * openRequested for each request. HandOver is the sending side: it writes one line per request
 * plus the empty line, and it succeeds only on an exact kTaken reply.
 */
#include "uInstanceChannel.h"

#include "uAppDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound for one connection's request. More buffered than this aborts the socket, and peek
// and readLine never take more than this.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
const QByteArray kTaken = QByteArrayLiteral("ok\n");

// Whether the peer of a connected local socket runs as this process's user.
bool peerIsThisUser(const QLocalSocket *socket)
{
    // SO_PEERCRED gives the uid of the connecting process. A failing getsockopt counts as another
    // user, so that peer is dropped.
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::geteuid();
}

} // namespace

TInstanceChannel::TInstanceChannel(QObject *parent)
    : QObject(parent)
{}

TInstanceChannel::~TInstanceChannel() = default;

QString TInstanceChannel::SocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(folder) || !QDir(folder).exists())
        folder = QDir::tempPath();
    // Hashing the program folder gives each folder its own socket. Keeping 16 hex characters of
    // the digest makes names such as vorla-1000-<16 hex characters>.sock.
    const QByteArray appDir = QCryptographicHash::hash(AppDir().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("vorla-%1-%2.sock").arg(::geteuid()).arg(QLatin1String(appDir)));
}

bool TInstanceChannel::Listen()
{
    const QString path = SocketPath();
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000))
        return false; // another instance answers there
    // This is reached only when nobody answered within a second, so any file at the path is a
    // leftover. listen would refuse a path that still exists.
    QLocalServer::removeServer(path);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(path))
        return false;
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceChannel::accept);
    return true;
}

void TInstanceChannel::accept()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Every accepted socket deletes itself once disconnected, whether it is aborted below or
        // closed after its answer.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void TInstanceChannel::readFrom(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // The requests end with an empty line.
    const QByteArray buffered = socket->peek(kMaxRequestBytes);
    // Returns until the terminating empty line is buffered: either the message is only that line,
    // or some request line is followed by it. Partial data is left unread for the next readyRead.
    if (!buffered.startsWith('\n') && !buffered.contains("\n\n"))
        return;
    QList<TOpenRequest> requests;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxRequestBytes);
        if (line == "\n")
            break;
        // Lines that do not parse are skipped, and requests beyond kMaxOpenRequests are dropped.
        // The sender still gets the same answer.
        if (const std::optional<TOpenRequest> request = RequestFromLine(line);
            request && requests.size() < kMaxOpenRequests)
            requests << *request;
    }
    // The sender gets its answer and the connection is closed before any handler of openRequested
    // runs.
    socket->write(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    for (const TOpenRequest &request : std::as_const(requests))
        Q_EMIT openRequested(request);
}

bool TInstanceChannel::HandOver(const QList<TOpenRequest> &requests, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const TOpenRequest &request : requests)
        message += RequestLine(request);
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    // A partial, empty or different answer counts as not taken, for example when the other side
    // closes without replying.
    return answer == kTaken;
}
