/*
 * Keeps a close-on-exec duplicate of a FreeRDP transport socket, owned by the TRdpSocketCopy alone
 * and closed by reset or the destructor; a move hands the descriptor over and leaves -1 behind.
 * copies compares device and inode, and shutdown acts on the connection shared with FreeRDP.
 * RdpTransportSocket picks the connected stream socket among FreeRDP's read descriptors.
 */
#include "TRdpSocketCopy.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

TRdpSocketCopy::TRdpSocketCopy(int socket)
    : FFd(socket >= 0 ? fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1)
{}

TRdpSocketCopy &TRdpSocketCopy::operator=(TRdpSocketCopy &&other) noexcept
{
    if (this != &other) {
        reset();
        // Our old copy is closed first; other is left at -1 so its destructor closes nothing.
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

bool TRdpSocketCopy::copies(int socket) const
{
    struct stat mine
    {};
    struct stat theirs
    {};
    // Descriptor numbers differ between copies, so the open file is compared by device and inode
    // instead.
    return FFd >= 0 && socket >= 0 && fstat(FFd, &mine) == 0 && fstat(socket, &theirs) == 0
           && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void TRdpSocketCopy::shutdown() const
{
    if (FFd >= 0)
        ::shutdown(FFd, SHUT_RDWR);
}

void TRdpSocketCopy::reset()
{
    if (FFd >= 0)
        ::close(std::exchange(FFd, -1));
}

int RdpTransportSocket(freerdp *instance)
{
    // The transport reports at most 65 descriptors.
    constexpr int Capacity = 80;
    void *readFds[Capacity] = {};
    void *writeFds[Capacity] = {};
    int readCount = 0;
    int writeCount = 0;
    if (!freerdp_get_fds(instance, readFds, &readCount, writeFds, &writeCount))
        return -1;
    // The min keeps the loop inside the arrays even if the reported count were larger.
    for (int i = 0; i < std::min(readCount, Capacity); ++i) {
        const int fd = int(reinterpret_cast<intptr_t>(readFds[i]));
        int type = 0;
        socklen_t typeLength = sizeof(type);
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        // Only a stream socket with a peer passes: listening or unconnected sockets and non-socket
        // descriptors such as events fail one of the calls.
        if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM
            && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
            return fd;
    }
    return -1;
}
