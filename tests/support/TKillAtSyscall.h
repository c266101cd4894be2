#pragma once

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// How a child run by RunKilledAtSyscall ended.
struct TChildEnd
{
    bool Killed = false; // by us, as it entered the system call asked for
    int Code = -1;       // its exit code otherwise (128 + the signal when another one ended it)
    int Syscalls = 0;    // system calls it entered after it said start
};

// Runs body in a forked child traced by this process. body prepares what it needs, calls start()
// and does the work to be interrupted: the child is killed with SIGKILL (kill -9, nothing of it
// runs any more) as it enters its n-th system call after start() (n from 1), or runs to its end
// when it makes fewer. Counting the calls of a whole run (n = 0: never killed) gives every place
// at which a kill can interrupt the work. body must not use QTest's macros.
inline TChildEnd RunKilledAtSyscall(int n, const std::function<int(const std::function<void()> &start)> &body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 98;
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(97);
        try {
            code = body([] { raise(SIGSTOP); });
        } catch (const std::exception &e) {
            std::fprintf(stderr, "child: exception: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(code);
    }
    TChildEnd end;
    if (pid < 0)
        return end;
    bool started = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, 0) < 0)
            return end;
        if (WIFEXITED(status)) {
            end.Code = WEXITSTATUS(status);
            return end;
        }
        if (WIFSIGNALED(status)) {
            end.Code = 128 + WTERMSIG(status);
            return end;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int signal = WSTOPSIG(status);
        if (!started && signal == SIGSTOP) {
            started = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
            ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
            continue;
        }
        if (signal == (SIGTRAP | 0x80)) {
            // struct ptrace_syscall_info begins with its kind: 1 for the entry to a call.
            unsigned char info[128] = {};
            constexpr unsigned char kEntry = 1;
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), info);
            if (info[0] == kEntry && ++end.Syscalls == n) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                end.Killed = true;
                return end;
            }
            ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
            continue;
        }
        // Another signal: delivered as it would be without us.
        ptrace(started ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(long(signal)));
    }
}
