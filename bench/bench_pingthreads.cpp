// Status watches of N servers probing loopback addresses 127.x.y.z for S seconds, the main
// thread standing in for the GUI thread. Prints the probe cycles of every second while it runs,
// then the totals: cycles, CPU time, peak RSS and how long ending all watches takes.
//
//   bench_pingthreads [seconds=30] [servers=1000] [--silent]
//
// --silent: inside a network namespace of the benchmark's own where echo requests go unanswered
// (needs root); a silent server is probed once per time-out plus pause, about every 4 s.
#include "uIcmpPing.h"
#include "uOpenFileLimit.h"
#include "uProbeEngine.h"
#include "uSilentNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

const char *const kInsideEnv = "VORLA_BENCH_PING_SILENT_NETWORK";

struct TNode
{
    QString Server;
    int Image = 21;
    long Cycles = 0;
    long Answered = 0;
};

double Seconds(const timeval &aTime)
{
    return static_cast<double>(aTime.tv_sec) + static_cast<double>(aTime.tv_usec) / 1e6;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QByteArrayList args(argv + 1, argv + argc);
    const bool silent = args.removeAll("--silent") > 0;
    if (silent && !qEnvironmentVariableIsSet(kInsideEnv))
        return RunInSilentNetwork(kInsideEnv, argc, argv);
    const int seconds = args.value(0, "30").toInt();
    const int servers = args.value(1, "1000").toInt();
    if (seconds <= 0 || servers <= 0 || servers > 250 * 250 * 250) {
        std::fprintf(stderr, "usage: %s [seconds] [servers] [--silent]\n", argv[0]);
        return 2;
    }
    RaiseOpenFileLimit();

    QObject gui;
    std::vector<TNode> nodes(static_cast<std::size_t>(servers));
    QList<QPointer<TPingThread>> watches;
    QElapsedTimer startTimer;
    startTimer.start();
    for (int i = 0; i < servers; ++i) {
        TNode &node = nodes[static_cast<std::size_t>(i)];
        node.Server = QStringLiteral("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
        auto *watch = new TPingThread(
            &gui, [&node]() -> std::optional<QString> { return node.Server; },
            [&node](TProbeResult result) {
                ++node.Cycles;
                node.Answered += result == TProbeResult::Answered ? 1 : 0;
                node.Image = NextStatusImage(node.Image, result);
            });
        watches << watch;
        watch->Resume();
    }
    const qint64 startMs = startTimer.elapsed();
    const char *kind = TProbeEngine::Shared()->SocketKind() == IcmpSocket::TKind::Raw ? "raw" : "datagram";

    const auto totalCycles = [&nodes] {
        long cycles = 0;
        for (const TNode &node : nodes)
            cycles += node.Cycles;
        return cycles;
    };
    long lastCycles = 0;
    double lastCpu = CpuSeconds();
    int second = 0;
    QTimer everySecond;
    QObject::connect(&everySecond, &QTimer::timeout, &app, [&] {
        const long cycles = totalCycles();
        const double cpu = CpuSeconds();
        std::printf("second %3d: %6ld cycles, CPU %5.1f%% of one core\n", ++second, cycles - lastCycles,
                    100.0 * (cpu - lastCpu));
        std::fflush(stdout);
        lastCycles = cycles;
        lastCpu = cpu;
    });
    everySecond.start(1000);

    QElapsedTimer exitTimer;
    bool allEnded = false;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        everySecond.stop();
        QList<TPingThread *> live;
        for (const QPointer<TPingThread> &watch : watches) {
            if (watch)
                live << watch;
        }
        exitTimer.start();
        allEnded = TPingThread::TerminateAndWait(live, 10000);
        app.quit();
    });
    app.exec();
    const qint64 exitMs = exitTimer.elapsed();

    long answered = 0;
    int showing36 = 0;
    for (const TNode &node : nodes) {
        answered += node.Answered;
        showing36 += node.Image == 36 ? 1 : 0;
    }
    const long cycles = totalCycles();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double user = Seconds(usage.ru_utime);
    const double system = Seconds(usage.ru_stime);

    std::printf("servers            %d (%s socket%s)\n", servers, kind, silent ? ", silent network" : "");
    std::printf("watches made in    %lld ms\n", static_cast<long long>(startMs));
    std::printf("run time           %d s\n", seconds);
    std::printf("cycles             %ld (%.1f per second), answered %ld\n", cycles,
                static_cast<double>(cycles) / seconds, answered);
    std::printf("nodes showing 36   %d\n", showing36);
    std::printf("CPU                %.2f s user + %.2f s system = %.2f s (%.1f%% of one core)\n", user, system,
                user + system, 100.0 * (user + system) / seconds);
    std::printf("peak RSS           %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("terminate + wait   %lld ms, all ended: %s\n", static_cast<long long>(exitMs), allEnded ? "yes" : "no");
    return allEnded ? 0 : 1;
}
