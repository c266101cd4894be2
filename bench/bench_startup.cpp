// Time from process start to a shown main window whose tree holds 10,000 servers (in 100
// folders, 127.x.y.z addresses), the peak memory of that process at that moment, then how long
// after it every server shows its first status image and the longest the GUI thread was held
// meanwhile (a 1 ms timer's longest gap).
//
//   bench_startup [runs=5] [--web-tab] [--cold] [--default-heap] [--team]
//
// The parent writes the database once, then starts itself `runs` times as a child that builds
// the window, waits until it is exposed and painted, and reports; the parent measures from
// process start to the report and prints the median. With --web-tab the child opens a web tab
// before it shows the window: what the start would cost if the web engine were loaded with it
// (the engine plugin is the one built with the benchmark, or VORLA_WEB_PLUGIN). With --cold the
// parent empties the system's page cache before each child (root only), so that the program,
// its libraries and the database are read from disk again. With --default-heap the child leaves
// the heap as the C library sets it up (no ReserveMainHeap), for comparison. With --team the
// tree comes from a team database on a real PostgreSQL 15 on loopback (the tests' server, the
// same document moved in) instead of the file.

#include "TMainWindowParts.h"
#include "TPgTestServer.h"
#include "uApplicationSetup.h"
#include "uBenchDocument.h"
#include "uBenchPlugins.h"
#include "uDatabase.h"
#include "ufrmMain.h"
#include "uOpenFileLimit.h"
#include "uProcessSetup.h"
#include "uServerTreeView.h"
#include "uStatusMonitor.h"
#include "uTeamStore.h"
#include "uWebEngine.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

void writeDatabase() { TConnectionDatabase().SaveDatabase(*MakeBenchDocument(), true); }

// The bench document moved into a new team database of server; its address, or empty.
QString makeTeamDatabase(TPgTestServer &server)
{
    if (!server.start() || !server.createDatabase(QStringLiteral("bench"))) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(server.errorString()));
        return {};
    }
    const QString address = server.address(QStringLiteral("bench"));
    TTeamStore store;
    QString error;
    if (!store.setAddress(address, &error) || (store.open(), !store.waitForOpen(30000))) {
        std::fprintf(stderr, "team database: %s\n", qPrintable(error.isEmpty() ? store.errorString() : error));
        return {};
    }
    if (const TTeamWriteResult result = store.moveIn(*MakeBenchDocument()); !result.ok()) {
        std::fprintf(stderr, "move-in: %s\n", qPrintable(result.Error));
        return {};
    }
    return address;
}

bool dropPageCache()
{
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2 && control.flush();
}

int child(int argc, char **argv, bool webTab, bool defaultHeap)
{
    // As main() does, or without the heap reserve, for comparison.
    if (defaultHeap)
        RaiseOpenFileLimit();
    else
        ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    ApplicationSetup::PrepareApplication();
    TfrmMain window;
    // Every server's first status image, counted from the start: results may come before the
    // window shows.
    QSet<const TJsonNode *> imaged;
    QObject::connect(&window.monitor(), &TStatusMonitor::resultApplied, &app,
                     [&imaged](TJsonNode *item, TProbeResult) { imaged.insert(item); });
    if (webTab) {
        window.actions().actWeb->trigger();
        if (!WebEngine::isLoaded())
            return 3;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    QApplication::processEvents();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(TreeView(window)); *it; ++it)
        ++nodes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("shown %d %ld\n", nodes, usage.ru_maxrss);
    std::fflush(stdout);

    // Then until every server shows its first status image: how long, and the longest time the
    // GUI thread did not get to a 1 ms timer meanwhile.
    QElapsedTimer sinceShown;
    sinceShown.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = sinceShown.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);
    const int servers = kBenchFolders * kBenchServersPerFolder;
    const bool all = QTest::qWaitFor([&imaged, servers] { return imaged.size() >= servers; }, 30000);
    std::printf("images %lld %lld %d\n", static_cast<long long>(all ? sinceShown.elapsed() : -1),
                static_cast<long long>(longestStall), int(imaged.size()));
    std::fflush(stdout);
    std::_Exit(0); // like closing the window: the process ends at once
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArrayList args(argv + 1, argv + argc);
    const bool webTab = args.contains("--web-tab");
    const bool cold = args.contains("--cold");
    const bool defaultHeap = args.contains("--default-heap");
    const bool team = args.contains("--team");
    if (args.value(0) == "--child")
        return child(argc, argv, webTab, defaultHeap);

    QCoreApplication app(argc, argv);
    UseBuiltPlugins();
    const int runs = args.isEmpty() || args.value(0).startsWith("--") ? 5 : args.value(0).toInt();
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    TPgTestServer server;
    if (team) {
        const QString address = makeTeamDatabase(server);
        if (address.isEmpty())
            return 1;
        qputenv("VORLA_DATABASE", address.toUtf8());
    } else {
        writeDatabase();
    }

    QList<double> millis;
    QList<double> rssMiB;
    QList<double> imagesMs;
    QList<double> stallMs;
    for (int i = 0; i < runs; ++i) {
        if (cold && !dropPageCache()) {
            std::fprintf(stderr, "--cold: the page cache could not be emptied (needs root)\n");
            return 1;
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        QStringList childArgs{QStringLiteral("--child")};
        if (webTab)
            childArgs << QStringLiteral("--web-tab");
        if (defaultHeap)
            childArgs << QStringLiteral("--default-heap");
        process.start(QCoreApplication::applicationFilePath(), childArgs);
        if (!process.waitForReadyRead(120000)) {
            std::fprintf(stderr, "child gave no report\n");
            return 1;
        }
        const double elapsed = timer.nsecsElapsed() / 1e6;
        const QList<QByteArray> report = process.readLine().trimmed().split(' ');
        process.waitForFinished(60000);
        const QList<QByteArray> images = process.readLine().trimmed().split(' ');
        if (report.size() != 3 || report[0] != "shown" || images.size() != 4 || images[0] != "images") {
            std::fprintf(stderr, "unexpected report\n");
            return 1;
        }
        millis << elapsed;
        rssMiB << report[2].toDouble() / 1024.0;
        imagesMs << images[1].toDouble();
        stallMs << images[2].toDouble();
        std::printf("run %d: %.0f ms, %s tree nodes, peak RSS %.1f MiB; every status image %s ms after, "
                    "longest GUI stall meanwhile %s ms\n",
                    i + 1, elapsed, report[1].constData(), rssMiB.last(), images[1].constData(), images[2].constData());
    }
    for (QList<double> *figures : {&millis, &rssMiB, &imagesMs, &stallMs})
        std::sort(figures->begin(), figures->end());
    std::printf("median: %.0f ms to a shown tree, peak RSS %.1f MiB; every status image %.0f ms after, "
                "longest GUI stall %.0f ms\n",
                millis[runs / 2], rssMiB[runs / 2], imagesMs[runs / 2], stallMs[runs / 2]);
    return 0;
}
