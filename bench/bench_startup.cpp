// Time from process start to a shown main window whose tree holds 10,000 servers (in 100
// folders, 127.x.y.z addresses), and the peak memory of that process.
//
//   bench_startup [runs=5] [--web-tab]
//
// The parent writes the database once, then starts itself `runs` times as a child that builds
// the window, waits until it is exposed and painted, and reports; the parent measures from
// process start to the report and prints the median. With --web-tab the child opens a web tab
// before it shows the window: what the start would cost if the web engine were loaded with it
// (the engine plugin is looked for next to the program, or at VORLA_WEB_PLUGIN).

#include "uBenchDocument.h"
#include "uDatabase.h"
#include "ufrmMain.h"
#include "uServerTreeView.h"
#include "uWebEngine.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

void writeDatabase() { TConnectionDatabase().SaveDatabase(*MakeBenchDocument(), true); }

int child(int argc, char **argv, bool webTab)
{
    QApplication app(argc, argv);
    TfrmMain window;
    if (webTab) {
        window.actWeb->trigger();
        if (!WebEngine::isLoaded())
            return 3;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    QApplication::processEvents();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(window.tvSvr); *it; ++it)
        ++nodes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("shown %d %ld\n", nodes, usage.ru_maxrss);
    std::fflush(stdout);
    std::_Exit(0); // like closing the window: the process ends at once
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArrayList args(argv + 1, argv + argc);
    const bool webTab = args.contains("--web-tab");
    if (args.value(0) == "--child")
        return child(argc, argv, webTab);

    QCoreApplication app(argc, argv);
    const int runs = args.isEmpty() || args.value(0).startsWith("--") ? 5 : args.value(0).toInt();
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    writeDatabase();

    QList<double> millis;
    QList<double> rssMiB;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        QStringList childArgs{QStringLiteral("--child")};
        if (webTab) {
            childArgs << QStringLiteral("--web-tab");
            if (qEnvironmentVariableIsEmpty("VORLA_WEB_PLUGIN"))
                qputenv("VORLA_WEB_PLUGIN", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                                                .filePath(QStringLiteral(VORLA_WEB_PLUGIN_FILE))
                                                .toUtf8());
        }
        process.start(QCoreApplication::applicationFilePath(), childArgs);
        if (!process.waitForReadyRead(120000)) {
            std::fprintf(stderr, "child gave no report\n");
            return 1;
        }
        const double elapsed = timer.nsecsElapsed() / 1e6;
        const QList<QByteArray> report = process.readLine().trimmed().split(' ');
        process.waitForFinished(30000);
        if (report.size() != 3 || report[0] != "shown") {
            std::fprintf(stderr, "unexpected report\n");
            return 1;
        }
        millis << elapsed;
        rssMiB << report[2].toDouble() / 1024.0;
        std::printf("run %d: %.0f ms, %s tree nodes, peak RSS %.1f MiB\n", i + 1, elapsed, report[1].constData(),
                    rssMiB.last());
    }
    std::sort(millis.begin(), millis.end());
    std::sort(rssMiB.begin(), rssMiB.end());
    std::printf("median: %.0f ms to a shown tree, peak RSS %.1f MiB\n", millis[runs / 2], rssMiB[runs / 2]);
    return 0;
}
