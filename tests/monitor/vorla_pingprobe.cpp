// Test helper: one TPing::PingHost call, made on a thread with the status thread's stack size,
// printed as  result|aRev|aIP|aRetTime|kind|elapsed ms|flood replies
// or as  error|<exception text>  when the probe cannot be built.
// Usage: vorla_pingprobe <host> <timeout ms> [<flood host>]
// With a flood host, four more threads keep probing it while the main probe waits, so the main
// probe's socket sees echo replies that are not its own.
#include "uIcmpPing.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <host> <timeout ms> [<flood host>]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int timeout = QByteArray(argv[2]).toInt();
    const QString floodHost = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    QTextStream out(stdout);
    std::unique_ptr<TPing> ping;
    try {
        ping = std::make_unique<TPing>();
    } catch (const std::exception &e) {
        out << "error|" << e.what() << '\n';
        return 0;
    }

    std::atomic<bool> probing{true};
    std::atomic<int> floodReplies{0};
    std::vector<std::thread> flood;
    if (!floodHost.isEmpty()) {
        for (int i = 0; i < 4; ++i) {
            flood.emplace_back([&] {
                while (probing.load()) {
                    QString rev, ip;
                    int time = 0;
                    if (ping->PingHost(floodHost, rev, ip, time, 1000) > 0)
                        floodReplies.fetch_add(1);
                }
            });
        }
    }

    QString rev = QStringLiteral("unset");
    QString ip = QStringLiteral("unset");
    int roundTrip = -7;
    int result = -99;
    qint64 elapsed = 0;
    // QThread::wait orders the results before their use, but inside Qt where ThreadSanitizer
    // cannot see it; the flag says the same in a way it can.
    std::atomic<bool> probed{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        result = ping->PingHost(host, rev, ip, roundTrip, timeout);
        elapsed = timer.elapsed();
        probed.store(true, std::memory_order_release);
    }));
    worker->setStackSize(256 * 1024); // a small stack: the probe must not need more
    worker->start();
    worker->wait();
    if (!probed.load(std::memory_order_acquire)) {
        std::fprintf(stderr, "the probe thread ended without a result\n");
        return 1;
    }

    probing = false;
    for (std::thread &t : flood)
        t.join();

    const QString kind = ping->SocketKind() == IcmpSocket::TKind::Raw ? QStringLiteral("raw") : QStringLiteral("dgram");
    out << result << '|' << rev << '|' << ip << '|' << roundTrip << '|' << kind << '|' << elapsed << '|'
        << floodReplies.load() << '\n';
    return 0;
}
