#pragma once

// What the tests of commands that open many sessions share: a database with a folder of servers,
// a port where nothing listens, and a server that takes connections and never answers.

#include "TJsonNode.h"
#include "uDatabase.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include <QSize>
#include <QSocketNotifier>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ManyServers {

inline const QString FolderTitle = QStringLiteral("批量目录");

inline QString ServerTitle(int i) { return QStringLiteral("srv-%1").arg(i, 3, 10, QLatin1Char('0')); }

// Writes the database of VORLA_APPDIR: a folder FolderTitle under the server root with `count`
// servers on 127.0.0.1:port, each with a user and password, sessions of `size`.
inline void WriteFolder(int count, quint16 port, QSize size = QSize(800, 600))
{
    auto doc = MakeDefaultDocument();
    TJsonNode *folder = doc->find(DocKey::Connections)->find(DocKey::Data)->addObject();
    folder->setStringOf(DocKey::Key, NewGuid());
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, FolderTitle);
    TJsonNode *data = folder->addArray(DocKey::Data);
    for (int i = 0; i < count; ++i) {
        TJsonNode *server = data->addObject();
        server->setStringOf(DocKey::Key, NewGuid());
        server->setIntOf(DocKey::Type, int(ItemType::Server));
        server->setStringOf(DocKey::Title, ServerTitle(i));
        server->setStringOf(DocKey::Server, QStringLiteral("127.0.0.1"));
        server->setIntOf(DocKey::Port, port);
        server->setStringOf(DocKey::User, QStringLiteral("tester"));
        server->setStringOf(DocKey::Password, EncodePassword(QStringLiteral("Secret123!")));
        server->setIntOf(DocKey::Width, size.width());
        server->setIntOf(DocKey::Height, size.height());
    }
    doc->find(DocKey::PublicParam)->setIntOf(DocKey::AudioRedirectionMode, 2); // no sound device here
    TConnectionDatabase().SaveDatabase(*doc, true);
}

// A port on 127.0.0.1 where nothing listens: connects are refused at once.
inline quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// Takes connections on 127.0.0.1 and never answers, so that a client stays in its connect until
// it gives up. Counts the connections it took and the most that were open at the same moment.
class TSilentServer
{
public:
    TSilentServer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(FListen, 512) != 0
            || ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
        FNotifier = std::make_unique<QSocketNotifier>(FListen, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { acceptAll(); });
    }
    ~TSilentServer()
    {
        FNotifier.reset();
        for (int fd : FOpen)
            ::close(fd);
        if (FListen >= 0)
            ::close(FListen);
    }
    TSilentServer(const TSilentServer &) = delete;
    TSilentServer &operator=(const TSilentServer &) = delete;

    quint16 port() const { return FPort; } // 0 when it could not listen
    int accepted() const { return FAccepted; }
    int mostOpenAtOnce() const { return FMostOpen; }
    // Connections the client has not closed.
    int openNow()
    {
        dropClosed();
        return int(FOpen.size());
    }

private:
    void acceptAll()
    {
        // A client that ended closed its socket before the next one connected: closed ones are
        // dropped before the new ones count.
        dropClosed();
        for (int fd; (fd = ::accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            FOpen.push_back(fd);
            ++FAccepted;
        }
        FMostOpen = std::max(FMostOpen, int(FOpen.size()));
    }

    void dropClosed()
    {
        FOpen.erase(std::remove_if(FOpen.begin(), FOpen.end(),
                                   [](int fd) {
                                       char buffer[4096];
                                       ssize_t n = 0;
                                       while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                                       }
                                       const bool closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                                       if (closed)
                                           ::close(fd);
                                       return closed;
                                   }),
                    FOpen.end());
    }

    int FListen = -1;
    quint16 FPort = 0;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::vector<int> FOpen;
    int FAccepted = 0;
    int FMostOpen = 0;
};

} // namespace ManyServers
