// 1,000 server status threads probing loopback addresses 127.x.y.z for N seconds, the main
// thread standing in for the GUI thread. Prints the cycles done, CPU time and peak RSS.
// Run: build/bench/bench_pingthreads [seconds, default 30]
#include "uIcmpPing.h"
#include "uIcmpSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int ThreadCount = 1000;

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    IcmpSocket::RaiseOpenFileLimit();

    QObject gui;
    std::vector<TNode> nodes(ThreadCount);
    QList<QPointer<TPingThread>> threads;
    for (int i = 0; i < ThreadCount; ++i) {
        TNode &node = nodes[static_cast<std::size_t>(i)];
        node.Server = QStringLiteral("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
        auto *thread = new TPingThread(
            &gui, [&node]() -> std::optional<QString> { return node.Server; },
            [&node](int iRet) {
                ++node.Cycles;
                node.Answered += iRet > 0 ? 1 : 0;
                node.Image = NextStatusImage(node.Image, iRet);
            });
        threads << thread;
        thread->Resume();
    }
    const char *kind = TPing().SocketKind() == IcmpSocket::TKind::Raw ? "raw" : "datagram";

    QElapsedTimer exitTimer;
    bool allEnded = false;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        QList<TPingThread *> live;
        for (const QPointer<TPingThread> &thread : threads) {
            if (thread)
                live << thread;
        }
        exitTimer.start();
        allEnded = TPingThread::TerminateAndWait(live, 10000);
        app.quit();
    });
    app.exec();
    const qint64 exitMs = exitTimer.elapsed();

    long cycles = 0;
    long answered = 0;
    int showing36 = 0;
    for (const TNode &node : nodes) {
        cycles += node.Cycles;
        answered += node.Answered;
        showing36 += node.Image == 36 ? 1 : 0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double user = Seconds(usage.ru_utime);
    const double system = Seconds(usage.ru_stime);

    std::printf("threads            %d (%s sockets)\n", ThreadCount, kind);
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
