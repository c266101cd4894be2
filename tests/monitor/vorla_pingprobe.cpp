// Test helper: one check of the probe engine, run in a network namespace set up by tst_icmpping,
// printed as  result|address|round trip ms|kind|elapsed ms|flood replies|echo requests received
// or as  error|<exception text>  when the engine cannot be made.
// Usage: vorla_pingprobe <host> <timeout ms> [<attempts>] [<flood host>]
// With a flood host, four more checks of it go on one after the other while the main check
// waits, so the shared socket sees echo replies that are not the main check's.
#include "TEchoRequests.h"
#include "TReplyCollector.h"
#include "uHostAddress.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

namespace {

QString ResultName(TProbeResult aResult)
{
    switch (aResult) {
    case TProbeResult::Answered:
        return QStringLiteral("answered");
    case TProbeResult::NoAnswer:
        return QStringLiteral("no answer");
    case TProbeResult::NotFound:
        return QStringLiteral("not found");
    }
    return QStringLiteral("?");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <host> <timeout ms> [<attempts>] [<flood host>]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int timeout = QByteArray(argv[2]).toInt();
    const int attempts = argc > 3 ? QByteArray(argv[3]).toInt() : 1;
    const QString floodHost = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    QTextStream out(stdout);
    std::shared_ptr<TProbeEngine> engine;
    try {
        engine = TProbeEngine::Shared();
    } catch (const std::exception &e) {
        out << "error|" << e.what() << '\n';
        return 0;
    }
    const auto collector = std::make_shared<TReplyCollector>();

    std::atomic<bool> probing{true};
    std::atomic<int> floodReplies{0};
    std::vector<std::thread> flood;
    if (!floodHost.isEmpty()) {
        for (int i = 0; i < 4; ++i) {
            flood.emplace_back([&] {
                while (probing.load()) {
                    const auto id = TReplyCollector::Check(*engine, collector, floodHost, 1000);
                    const std::optional<TProbeReply> reply = collector->Wait(id, std::chrono::seconds(10));
                    if (reply && reply->Result == TProbeResult::Answered)
                        floodReplies.fetch_add(1);
                }
            });
        }
    }

    const qint64 requestsBefore = EchoRequestsReceived();
    QElapsedTimer timer;
    timer.start();
    const auto id = TReplyCollector::Check(*engine, collector, host, timeout, attempts);
    const std::optional<TProbeReply> reply = collector->Wait(id, std::chrono::minutes(2));
    const qint64 elapsed = timer.elapsed();
    const qint64 requests = EchoRequestsReceived() - requestsBefore;

    probing = false;
    for (std::thread &t : flood)
        t.join();
    if (!reply) {
        std::fprintf(stderr, "the check brought no reply\n");
        return 1;
    }

    const QString kind =
        engine->SocketKind() == IcmpSocket::TKind::Raw ? QStringLiteral("raw") : QStringLiteral("dgram");
    const QString address = reply->Address != 0 ? IcmpSocket::AddressText(reply->Address) : QStringLiteral("-");
    out << ResultName(reply->Result) << '|' << address << '|' << reply->RoundTripMs << '|' << kind << '|' << elapsed
        << '|' << floodReplies.load() << '|' << requests << '\n';
    return 0;
}
