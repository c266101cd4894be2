// One RDP session in our client control for a fixed time, for bench_rdp.sh: connects to a
// loopback server, counts the frames the control paints, and prints them with its CPU time.
//
//   bench_rdpclient --port N --fingerprint sha256:AA:... [--host 127.0.0.1] [--seconds 30]
//                   [--width 1024] [--height 768]
//
// The time runs from Connect, as `timeout` does for the client it is compared with. Output:
//   connected_ms <ms from Connect to OnConnected>
//   frames <paint events of the control and its children since OnConnected>
//   cpu <user seconds> <system seconds>
//   pipeline <0|1> codecs <codec id in hex>:<surface commands> ...
// Exit code 0, or 1 when the session failed or dropped, 2 for bad arguments.

#include "TRdpClient.h"
#include "uBenchPlugins.h"
#include "uBenchRdp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostAddress>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

// Counts paint events of one widget and everything inside it.
class TPaintCounter : public QObject
{
public:
    explicit TPaintCounter(QWidget *watched)
        : FWatched(watched)
    {}
    void start() { FCounting = true; }
    long count() const { return FCount; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (FCounting && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (widget && (widget == FWatched || FWatched->isAncestorOf(widget)))
                ++FCount;
        }
        return false;
    }

private:
    QWidget *FWatched;
    bool FCounting = false;
    long FCount = 0;
};

double seconds(const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UseBuiltPlugins();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Loopback address."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"));
    const QCommandLineOption pinOption(QStringLiteral("fingerprint"),
                                       QStringLiteral("The server certificate's sha256:AA:BB:... fingerprint."),
                                       QStringLiteral("fingerprint"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Run time from Connect."),
                                           QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption widthOption(QStringLiteral("width"), QStringLiteral("Desktop width."),
                                         QStringLiteral("pixels"), QStringLiteral("1024"));
    const QCommandLineOption heightOption(QStringLiteral("height"), QStringLiteral("Desktop height."),
                                          QStringLiteral("pixels"), QStringLiteral("768"));
    parser.addOptions({hostOption, portOption, pinOption, secondsOption, widthOption, heightOption});
    parser.process(app);

    const QString host = parser.value(hostOption);
    const int port = parser.value(portOption).toInt();
    const QString pin = parser.value(pinOption);
    const int runSeconds = parser.value(secondsOption).toInt();
    const int width = parser.value(widthOption).toInt();
    const int height = parser.value(heightOption).toInt();
    if (!QHostAddress(host).isLoopback() || port <= 0 || port > 65535 || pin.isEmpty() || runSeconds <= 0 || width <= 0
        || height <= 0) {
        std::fprintf(stderr, "bench_rdpclient: needs a loopback --host, --port, --fingerprint and positive sizes\n");
        return 2;
    }

    AcceptOnlyCertificate(pin);

    TRdpClient client;
    client.resize(width, height);
    client.Server = host;
    client.AdvancedSettings().RDPPort = port;
    client.UserName = QStringLiteral("bench");
    client.AdvancedSettings().ClearTextPassword = QStringLiteral("bench");
    client.DesktopWidth = width;
    client.DesktopHeight = height;

    TPaintCounter counter(&client);
    app.installEventFilter(&counter);

    QElapsedTimer clock;
    qint64 connectedMs = -1;
    bool finishing = false;
    int exitCode = 0;
    TRdpDrawingStatistics drawing; // taken before the disconnect drops the session

    QObject::connect(&client, &TRdpClient::OnConnected, &app, [&] {
        connectedMs = clock.elapsed();
        counter.start();
    });
    const auto ended = [&](int reason) {
        if (!finishing) {
            std::fprintf(stderr, "bench_rdpclient: session ended early, reason %d: %s\n", reason,
                         qPrintable(client.DisconnectCause()));
            exitCode = 1;
        }
        app.quit();
    };
    QObject::connect(&client, &TRdpClient::OnDisconnected, &app, ended);
    QObject::connect(&client, &TRdpClient::OnFatalError, &app, ended);
    QTimer::singleShot(runSeconds * 1000, &app, [&] {
        finishing = true;
        if (connectedMs < 0) {
            std::fprintf(stderr, "bench_rdpclient: not connected after %d s\n", runSeconds);
            exitCode = 1;
        }
        if (client.Connected() == 0) {
            app.quit();
            return;
        }
        drawing = client.DrawingStatistics();
        client.Disconnect(); // OnDisconnected ends the loop
        QTimer::singleShot(10000, &app, &QApplication::quit);
    });

    client.show();
    clock.start();
    client.Connect();
    app.exec();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("connected_ms %lld\nframes %ld\ncpu %.2f %.2f\n", static_cast<long long>(connectedMs), counter.count(),
                seconds(usage.ru_utime), seconds(usage.ru_stime));
    std::printf("pipeline %d codecs", drawing.GraphicsPipeline ? 1 : 0);
    for (auto it = drawing.SurfaceCommands.cbegin(); it != drawing.SurfaceCommands.cend(); ++it)
        std::printf(" %x:%lld", it.key(), static_cast<long long>(it.value()));
    std::printf("\n");
    return exitCode;
}
