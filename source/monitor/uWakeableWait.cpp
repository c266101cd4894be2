#include "uWakeableWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>

TWakeableWait::TWakeableWait()
    : FEventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

TWakeableWait::~TWakeableWait()
{
    if (FEventFd >= 0)
        ::close(FEventFd);
}

bool TWakeableWait::IsValid() const { return FEventFd >= 0; }

void TWakeableWait::Wake()
{
    if (FSignalled.exchange(true))
        return;
    const eventfd_t one = 1;
    ::eventfd_write(FEventFd, one);
}

bool TWakeableWait::Wait(int aFd, int aTimeoutMs)
{
    std::array<pollfd, 2> waitFor{{{FEventFd, POLLIN, 0}, {aFd, POLLIN, 0}}};
    const bool woken = ::poll(waitFor.data(), waitFor.size(), aTimeoutMs) > 0;
    // Drained before the flag is cleared: a wake that comes after the clear writes again, one that
    // came before is for work the caller is about to pick up anyway.
    eventfd_t count = 0;
    ::eventfd_read(FEventFd, &count);
    FSignalled.store(false);
    return woken && (waitFor[1].revents & (POLLIN | POLLERR)) != 0;
}
