#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Every session thread of the process, so that a normal exit can wait for the last ones. The
// threads share it: one still ending when the program's static objects go keeps it alive.
class TRdpSessionThreads
{
public:
    static std::shared_ptr<TRdpSessionThreads> instance();

    void add();
    void remove();
    int count();
    bool waitForNone(std::chrono::milliseconds timeout);
    // Tests: runs on every session thread as its last step; empty for none.
    void setEndHook(std::function<void()> hook);
    void runEndHook();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FCount = 0;
    std::function<void()> FEndHook;
};
