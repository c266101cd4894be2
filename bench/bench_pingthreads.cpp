// Status watches of N servers probing loopback addresses 127.x.y.z for S seconds, the main
// thread standing in for the GUI thread. Prints the probe cycles of every second while it runs,
// then the totals: cycles, CPU time, peak RSS and how long ending all watches takes.
//
//   bench_pingthreads [seconds=30] [servers=1000] [--silent] [--tcp [--steer]]
//
// --silent: inside a network namespace of the benchmark's own where echo requests go unanswered
// (needs root); a silent server is probed once per time-out plus pause, about every 4 s.
// --tcp: the watches probe by the RDP port, in such a namespace: each server's port accepts (one
// listener on all of its loopback addresses, in a child process whose CPU is not counted), or,
// with --silent, the servers are 10.9.x.y behind a neighbour that never answers.
// --steer (with --tcp): on loopback the kernel does the listener's half of every handshake, and
// the arrival of our own packets, inside our connect calls, so their time counts as ours. With
// --steer the benchmark runs on the first core and loopback's receive work goes to the others
// (receive packet steering), as a network card's interrupts take it off the process on a real
// network: the figure is then the probing's own cost.
#include "uIcmpPing.h"
#include "uOpenFileLimit.h"
#include "uProbeEngine.h"
#include "uSilentNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

const char *const kInsideEnv = "VORLA_BENCH_PING_SILENT_NETWORK";
constexpr quint16 kPort = 3389;

// Where silent servers by port live: 10.9.0.0/16, routed to a neighbour that is never there.
QStringList SilentNeighbourSetup()
{
    return {QStringLiteral("ip link add vorla0 type veth peer name vorla1"),
            QStringLiteral("ip addr add 10.8.0.1/24 dev vorla0"),
            QStringLiteral("ip link set vorla0 up"),
            QStringLiteral("ip link set vorla1 up"),
            QStringLiteral("ip neigh replace 10.8.0.2 lladdr 02:00:00:08:00:02 dev vorla0 nud permanent"),
            QStringLiteral("ip route add 10.9.0.0/16 via 10.8.0.2")};
}

// A child process that accepts on kPort of every local address and closes each connection: the
// probes' peer. Returns its process id, or -1.
pid_t StartAcceptingChild()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kPort);
    at.sin_addr.s_addr = htonl(INADDR_ANY); // the benchmark's own namespace has only loopback
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
        || ::listen(listener, 65535) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0)
                ::close(connection);
        }
    }
    ::close(listener);
    return child;
}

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
    const bool byPort = args.removeAll("--tcp") > 0;
    const bool steer = args.removeAll("--steer") > 0;
    const int cores = int(sysconf(_SC_NPROCESSORS_ONLN));
    if (steer && (!byPort || cores < 2)) {
        std::fprintf(stderr, "--steer needs --tcp and a second core\n");
        return 2;
    }
    if ((silent || byPort) && !qEnvironmentVariableIsSet(kInsideEnv)) {
        QStringList setup;
        if (byPort)
            setup = silent ? SilentNeighbourSetup()
                           : QStringList{QStringLiteral(
                               "sysctl -q -w net.core.somaxconn=65535 net.ipv4.tcp_max_syn_backlog=65535")};
        if (steer)
            setup << QStringLiteral("mount -t sysfs none /sys")
                  << QStringLiteral("printf %1 > /sys/class/net/lo/queues/rx-0/rps_cpus")
                         .arg(((quint64(1) << std::min(cores, 63)) - 1) & ~quint64(1), 0, 16);
        return RunInSilentNetwork(kInsideEnv, argc, argv, setup);
    }
    if (steer) {
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(0, &first);
        if (sched_setaffinity(0, sizeof first, &first) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
    }
    const int seconds = args.value(0, "30").toInt();
    const int servers = args.value(1, "1000").toInt();
    if (seconds <= 0 || servers <= 0 || servers > 250 * 250 * 250) {
        std::fprintf(stderr, "usage: %s [seconds] [servers] [--silent] [--tcp [--steer]]\n", argv[0]);
        return 2;
    }
    RaiseOpenFileLimit();
    const pid_t acceptor = byPort && !silent ? StartAcceptingChild() : 0;
    if (acceptor < 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", kPort);
        return 1;
    }
    const TProbeMethod method = byPort ? TProbeMethod::RdpPort : TProbeMethod::Icmp;

    QObject gui;
    std::vector<TNode> nodes(static_cast<std::size_t>(servers));
    QList<QPointer<TPingThread>> watches;
    QElapsedTimer startTimer;
    startTimer.start();
    for (int i = 0; i < servers; ++i) {
        TNode &node = nodes[static_cast<std::size_t>(i)];
        node.Server = byPort && silent
                          ? QStringLiteral("10.9.%1.%2").arg(i / 250 % 250).arg(i % 250 + 1)
                          : QStringLiteral("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
        auto *watch = new TPingThread(
            &gui, [&node, method]() -> std::optional<TProbeTarget> { return TProbeTarget(node.Server, method, kPort); },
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
    const std::size_t connectLimit = TProbeEngine::Shared()->ConnectLimit();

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
    if (acceptor > 0) {
        ::kill(acceptor, SIGKILL);
        ::waitpid(acceptor, nullptr, 0);
    }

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

    std::printf("servers            %d (%s%s socket%s%s)\n", servers, byPort ? "by port; " : "", kind,
                silent ? ", silent network" : "", steer ? ", receive work on other cores" : "");
    if (byPort)
        std::printf("connects at once   at most %zu\n", connectLimit);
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
