#pragma once

#include <cstdio>
#include <exception>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

// Runs body in a forked child and returns its exit code (128 + the signal when one ended it).
// For checks that change the process itself — a memory limit, a mount namespace — and must
// leave the test process as it was. The body reports what went wrong on stderr and returns
// non-zero; it must not use QTest's macros, whose results would stay in the child.
inline int RunInChild(const std::function<int()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 98;
        try {
            code = body();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "child: exception: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(code);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
