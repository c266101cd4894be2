// How quickly a desktop that follows its window follows a resize: from the end of a window
// resize to the first frame painted at the new size, against the project's own RDP server
// (started here) offering Display Control.
//
//   bench_rdpresize [--rounds 10] [--width 1024] [--height 768]
//
// Each round drags the window's edge in ten steps to the other of two sizes (the start size,
// and 256 x 192 more) and waits for the first paint of a frame of that size. The time includes
// the pause that tells the end of a resize (TRdpDesktopFollower::DefaultSettleMs). Output:
//   resize_ms <median> min <ms> max <ms> rounds <n>
//   requests <monitor layouts the server was sent>
// Exit code 0, or 1 when the server or the session failed or a round timed out, 2 for bad
// arguments.

#include "TFollowingTab.h"
#include "TRdpClient.h"
#include "TRdpTestServer.h"
#include "uBenchPlugins.h"
#include "uBenchRdp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Takes the time of the first paint of the session after which its frame has the size awaited.
class TFramePaintWatch : public QObject
{
public:
    TFramePaintWatch(TRdpClient *client, const QElapsedTimer *clock)
        : FClient(client)
        , FClock(clock)
    {}
    void await(QSize size)
    {
        FAwaited = size;
        FPaintedAt.reset();
    }
    std::optional<qint64> paintedAt() const { return FPaintedAt; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !FPaintedAt && FAwaited.isValid()) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (widget && FClient->isAncestorOf(widget) && FClient->FrameImage().size() == FAwaited)
                FPaintedAt = FClock->elapsed();
        }
        return false;
    }

private:
    TRdpClient *FClient;
    const QElapsedTimer *FClock;
    QSize FAwaited;
    std::optional<qint64> FPaintedAt;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UseBuiltPlugins();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Resizes measured."),
                                          QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption widthOption(QStringLiteral("width"), QStringLiteral("Start width of the window."),
                                         QStringLiteral("pixels"), QStringLiteral("1024"));
    const QCommandLineOption heightOption(QStringLiteral("height"), QStringLiteral("Start height of the window."),
                                          QStringLiteral("pixels"), QStringLiteral("768"));
    parser.addOptions({roundsOption, widthOption, heightOption});
    parser.process(app);
    const int rounds = parser.value(roundsOption).toInt();
    const QSize small(parser.value(widthOption).toInt() & ~1, parser.value(heightOption).toInt());
    if (rounds <= 0 || small.width() < 200 || small.height() < 200) {
        std::fprintf(stderr, "bench_rdpresize: needs positive rounds and sizes of at least 200\n");
        return 2;
    }
    const QSize large = small + QSize(256, 192);

    TRdpTestServer server;
    server.setExtraArguments({QStringLiteral("--display-control"), QStringLiteral("on")});
    if (!server.start()) {
        std::fprintf(stderr, "bench_rdpresize: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    AcceptOnlyCertificate(server.fingerprint());

    TFollowingTab tab(server, small);
    QWidget &window = tab.page;
    TRdpClient *client = tab.client;

    QElapsedTimer clock;
    clock.start();
    TFramePaintWatch watch(client, &clock);
    app.installEventFilter(&watch);
    client->Connect();
    watch.await(small);
    if (!QTest::qWaitFor([&] { return watch.paintedAt().has_value(); }, 20000)
        || !server.waitForLine(QStringLiteral("DISPLAY_CONTROL 1"))) {
        std::fprintf(stderr, "bench_rdpresize: no session with Display Control: %s\n",
                     qPrintable(client->DisconnectCause()));
        return 1;
    }

    QList<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        const QSize from = window.size();
        const QSize to = round % 2 == 0 ? large : small;
        for (int step = 1; step <= 10; ++step) {
            window.resize(from + (to - from) * step / 10);
            QCoreApplication::processEvents();
        }
        const qint64 resizedAt = clock.elapsed();
        watch.await(to);
        if (!QTest::qWaitFor([&] { return watch.paintedAt().has_value(); }, 10000)) {
            std::fprintf(stderr, "bench_rdpresize: no frame of %dx%d after round %d\n", to.width(), to.height(),
                         round + 1);
            return 1;
        }
        times << *watch.paintedAt() - resizedAt;
    }
    std::sort(times.begin(), times.end());
    static const QRegularExpression layoutLine(QStringLiteral("^LAYOUT "));
    std::printf("resize_ms %lld min %lld max %lld rounds %d\nrequests %lld\n",
                static_cast<long long>(times.at(times.size() / 2)), static_cast<long long>(times.first()),
                static_cast<long long>(times.last()), rounds,
                static_cast<long long>(server.outputLines().filter(layoutLine).size()));
    client->Disconnect();
    return 0;
}
