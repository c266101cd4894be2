// "连接所有" on a whole folder: how long the window stops answering while the sessions open, how
// much memory they take, and how long until every failing one has said why.
//
//   bench_connectall [refusing=200] [live=20] [runs=3]
//   VORLA_APPDIR=dir bench_connectall --database servers port; then, say under heaptrack,
//   VORLA_APPDIR=dir bench_connectall --child refusing   (or: --child live any, on a shadow server
//   showing the colour 3090D0, whose port the database names)
//
// refusing: a folder of servers on a port of 127.0.0.1 where nothing listens; measured until
//   every server has been named in an error box and no session is left.
// live: a folder of servers on FreeRDP's shadow server (a 1024 x 768 display, no authentication),
//   sessions of 1024 x 768; measured until every session shows the remote desktop.
// Each run is a child process of its own that builds the main window as the program does, so
// that its peak memory is its own. The window's answers are taken by a probe: another thread
// posts an event every 2 ms, as input would arrive, and the GUI thread notes how long each waited
// (the longest wait is the longest stall). Peak memory is the process's high-water mark of
// resident memory from the moment "连接所有" runs (reset through /proc/self/clear_refs).

#include "TJsonNode.h"
#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "TRdpSession.h"
#include "TShadowServer.h"
#include "uBenchDocument.h"
#include "uBenchPlugins.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

const QString kFolderTitle = QStringLiteral("批量目录");
const QColor kDesktopColour(0x30, 0x90, 0xD0);

QString serverTitle(int i) { return QStringLiteral("srv-%1").arg(i, 4, 10, QLatin1Char('0')); }

// A port on 127.0.0.1 where nothing listens.
quint16 refusingPort() { return TShadowServer::freePort(); }

void writeDatabase(int servers, quint16 port)
{
    auto doc = MakeDefaultDocument();
    TJsonNode *data = AddBenchFolder(*doc, kFolderTitle);
    for (int s = 0; s < servers; ++s) {
        TJsonNode *server = AddBenchServer(*data, serverTitle(s), port);
        // The floating paths open only servers with a user and a password.
        server->setStringOf(DocKey::Password, EncodePassword(QStringLiteral("bench")));
        server->setIntOf(DocKey::Width, 1024);
        server->setIntOf(DocKey::Height, 768);
    }
    doc->find(DocKey::PublicParam)->setIntOf(DocKey::AudioRedirectionMode, 2); // no sound device here
    TConnectionDatabase().SaveDatabase(*doc, true);
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Events posted from a thread of its own every 2 ms; the GUI thread notes how long each waited.
class TStallProbe : public QObject
{
public:
    TStallProbe()
    {
        FClock.start();
        FThread = std::thread([this] {
            while (!FStop) {
                QCoreApplication::postEvent(this, new TProbeEvent(FClock.nsecsElapsed()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~TStallProbe() override
    {
        FStop = true;
        FThread.join();
        QCoreApplication::removePostedEvents(this);
    }
    double longestMs() const { return double(FLongestNs) / 1e6; }
    // Stalls over 50 ms: when each began (ms from the probe's start) and how long it was.
    const QList<std::pair<double, double>> &longStalls() const { return FLongStalls; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != TProbeEvent::Type)
            return QObject::event(e);
        const qint64 posted = static_cast<TProbeEvent *>(e)->Posted;
        const qint64 now = FClock.nsecsElapsed();
        FLongestNs = std::max(FLongestNs, now - posted);
        // The probes that waited through one stall are handled together: the first tells it.
        if (now - posted > 50'000'000 && now - FLastHandledNs > 1'000'000)
            FLongStalls.append({double(posted) / 1e6, double(now - posted) / 1e6});
        FLastHandledNs = now;
        return true;
    }

private:
    struct TProbeEvent : QEvent
    {
        static constexpr QEvent::Type Type = QEvent::Type(QEvent::User + 23);
        explicit TProbeEvent(qint64 posted)
            : QEvent(Type)
            , Posted(posted)
        {}
        qint64 Posted;
    };

    QElapsedTimer FClock; // read by both threads; started before the thread
    std::atomic<bool> FStop{false};
    std::thread FThread;
    qint64 FLongestNs = 0;
    qint64 FLastHandledNs = 0;
    QList<std::pair<double, double>> FLongStalls;
};

int child(int argc, char **argv, bool live, const QString &fingerprint)
{
    if (!qEnvironmentVariableIsSet("BENCH_DEFAULT_HEAP"))
        ProcessSetup::PrepareProcess();
    if (qEnvironmentVariableIsSet("BENCH_TOPPAD"))
        mallopt(M_TOP_PAD, qEnvironmentVariableIntValue("BENCH_TOPPAD"));
    if (qEnvironmentVariableIsSet("BENCH_MMAP"))
        mallopt(M_MMAP_THRESHOLD, qEnvironmentVariableIntValue("BENCH_MMAP"));
    QApplication app(argc, argv);
    TRdpClient::SetCertificateAsker([fingerprint](const TRdpCertificateQuestion &question) {
        const bool ours = fingerprint == QLatin1String("any") // a server a profiling run started by hand
                          || question.Fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0;
        return ours ? TRdpCertificateAnswer::AcceptOnce : TRdpCertificateAnswer::Reject;
    });
    QSet<QString> named; // servers some box named
    QStringList boxTexts;
    int boxes = 0;
    TMsgTools::SetHook([&](const TMsgBox &box) {
        if (box.buttons & QMessageBox::Yes)
            return int(QMessageBox::Yes); // "确定连接 N 个服务器?"
        ++boxes;
        boxTexts << box.text;
        for (qsizetype at = box.text.indexOf(QLatin1String("srv-")); at >= 0;
             at = box.text.indexOf(QLatin1String("srv-"), at + 1))
            named.insert(box.text.mid(at, 8));
        return int(QMessageBox::Ok);
    });
    auto window = std::make_unique<TfrmMain>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 2;
    QTreeWidgetItem *folder = window->tree().FindNodeByTitle(kFolderTitle);
    if (!folder || folder->childCount() == 0)
        return 3;
    const int servers = folder->childCount();
    TreeView(*window)->setCurrentItem(folder);
    const qint64 startKiB = statusKiB("VmRSS:");

    TStallProbe probe;
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    window->actions().actConnectAllClient->trigger();
    const qint64 triggerMs = clock.elapsed();

    const QList<TfrmClient *> &clients = window->sessions().openClients();
    bool done = false;
    if (live) {
        // Every session shows the colour the parent painted the shadow server's display in. One
        // picture is copied every 100 ms at most, so that the check itself hardly holds up the
        // window.
        QSet<const TfrmClient *> showing;
        QElapsedTimer sinceCopy;
        sinceCopy.start();
        done = QTest::qWaitFor(
            [&] {
                if (sinceCopy.elapsed() < 100)
                    return false;
                sinceCopy.restart();
                for (const TfrmClient *c : clients) {
                    if (showing.contains(c) || c->client()->Connected() != 1)
                        continue;
                    const QImage frame = c->client()->FrameImage();
                    if (!frame.isNull() && frame.pixelColor(frame.rect().center()) == kDesktopColour)
                        showing.insert(c);
                    break;
                }
                return showing.size() == servers;
            },
            300000);
    } else {
        done = QTest::qWaitFor([&] { return named.size() == servers && clients.isEmpty(); }, 600000);
    }
    const qint64 doneMs = clock.elapsed();
    const double stallMs = probe.longestMs();
    const qint64 peakKiB = statusKiB("VmHWM:");
    for (const auto &[at, length] : probe.longStalls())
        std::fprintf(stderr, "stall of %.0f ms at %.0f ms\n", length, at);
    if (!done) {
        std::fprintf(stderr, "not done after %lld ms: %d sessions, %d servers named\n", static_cast<long long>(doneMs),
                     int(clients.size()), int(named.size()));
        for (const QString &text : std::as_const(boxTexts).mid(0, 3))
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return 4;
    }
    std::printf("result %d %lld %lld %.1f %lld %lld %d\n", servers, static_cast<long long>(triggerMs),
                static_cast<long long>(doneMs), stallMs, static_cast<long long>(startKiB),
                static_cast<long long>(peakKiB), boxes);
    std::fflush(stdout);
    for (TfrmClient *c : QList<TfrmClient *>(clients))
        c->CloseForm();
    window.reset();
    TRdpSession::waitForAllEnded(5000);
    return 0;
}

struct TFigures
{
    int servers = 0;
    double triggerMs = 0;
    double doneMs = 0;
    double stallMs = 0;
    double startMiB = 0;
    double peakMiB = 0;
    int boxes = 0;
};

bool runChild(bool live, const QString &fingerprint, TFigures *figures)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WLOG_LEVEL"), QStringLiteral("OFF"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorla.rdp.info=false"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), live ? QStringLiteral("live") : QStringLiteral("refusing"), fingerprint});
    QList<QByteArray> result;
    while (result.isEmpty() && process.waitForReadyRead(900000)) {
        while (process.canReadLine()) {
            const QList<QByteArray> line = process.readLine().trimmed().split(' ');
            if (line.value(0) == "result")
                result = line;
        }
    }
    process.waitForFinished(60000);
    if (result.size() != 8) {
        std::fprintf(stderr, "the child gave no figures (exit code %d)\n", process.exitCode());
        return false;
    }
    figures->servers = result[1].toInt();
    figures->triggerMs = result[2].toDouble();
    figures->doneMs = result[3].toDouble();
    figures->stallMs = result[4].toDouble();
    figures->startMiB = result[5].toDouble() / 1024;
    figures->peakMiB = result[6].toDouble() / 1024;
    figures->boxes = result[7].toInt();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArrayList args(argv + 1, argv + argc);
    if (args.value(0) == "--child")
        return child(argc, argv, args.value(1) == "live", QString::fromUtf8(args.value(2)));

    QCoreApplication app(argc, argv);
    if (args.value(0) == "--database") {
        // For a profiler: the database of a run in VORLA_APPDIR, then run "--child refusing" there.
        writeDatabase(args.value(1).toInt(), quint16(args.value(2).toUInt()));
        return 0;
    }
    UseBuiltPlugins();
    const int refusing = std::max(0, args.value(0, "200").toInt());
    const int live = std::max(0, args.value(1, "20").toInt());
    const int runs = std::max(1, args.value(2, "3").toInt());
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty()) {
        std::fprintf(stderr, "missing: %s (scripts/install-deps.sh)\n", qPrintable(missing));
        return 2;
    }
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());

    const auto report = [runs](const char *what, QList<TFigures> all, int servers) {
        const auto median = [&all](double TFigures::*field) {
            std::sort(all.begin(), all.end(),
                      [field](const TFigures &a, const TFigures &b) { return a.*field < b.*field; });
            return all[all.size() / 2].*field;
        };
        const double grownMiB = median(&TFigures::peakMiB) - median(&TFigures::startMiB);
        std::printf("median of %d, %s, %d servers: longest stall %.1f ms (the command itself %.0f ms), done after "
                    "%.0f ms, resident %.0f MiB before, peak %.0f MiB (%.2f MiB a session)\n",
                    runs, what, servers, median(&TFigures::stallMs), median(&TFigures::triggerMs),
                    median(&TFigures::doneMs), median(&TFigures::startMiB), median(&TFigures::peakMiB),
                    grownMiB / servers);
    };

    if (refusing > 0) {
        writeDatabase(refusing, refusingPort());
        QList<TFigures> all;
        for (int i = 0; i < runs; ++i) {
            TFigures f;
            if (!runChild(false, QString(), &f))
                return 1;
            std::printf("refusing run %d: stall %.1f ms, command %.0f ms, every server said why after %.0f ms in %d "
                        "boxes, resident %.0f MiB, peak %.0f MiB\n",
                        i + 1, f.stallMs, f.triggerMs, f.doneMs, f.boxes, f.startMiB, f.peakMiB);
            std::fflush(stdout);
            all << f;
        }
        report("refusing", all, refusing);
    }
    if (live > 0) {
        TShadowServer server;
        if (!server.start(TShadowServer::NoAuth)) {
            std::fprintf(stderr, "shadow server: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        if (!server.paint(kDesktopColour)) {
            std::fprintf(stderr, "cannot paint the shadow server's display\n");
            return 1;
        }
        writeDatabase(live, server.port());
        QList<TFigures> all;
        for (int i = 0; i < runs; ++i) {
            TFigures f;
            if (!runChild(true, server.fingerprint(), &f))
                return 1;
            std::printf("live run %d: stall %.1f ms, command %.0f ms, all showing the desktop after %.0f ms, "
                        "resident %.0f MiB, peak %.0f MiB\n",
                        i + 1, f.stallMs, f.triggerMs, f.doneMs, f.startMiB, f.peakMiB);
            std::fflush(stdout);
            all << f;
        }
        report("live", all, live);
    }
    return 0;
}
