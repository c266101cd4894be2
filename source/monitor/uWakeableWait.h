#pragma once

#include <atomic>

// Lets one thread sleep until another wakes it or a descriptor becomes readable.
class TWakeableWait
{
public:
    TWakeableWait();
    ~TWakeableWait();
    TWakeableWait(const TWakeableWait &) = delete;
    TWakeableWait &operator=(const TWakeableWait &) = delete;

    bool IsValid() const;
    // Any thread: ends the current or the next Wait.
    void Wake();
    // Waits until Wake, until aFd has data, or until aTimeoutMs (-1: no limit) has passed.
    // Returns whether aFd has data.
    bool Wait(int aFd, int aTimeoutMs);

private:
    int FEventFd;
    std::atomic<bool> FSignalled{false}; // a wake is on its way: further ones need no system call
};
