// Time from process start to a shown main window whose tree holds 10,000 servers (in 100
// folders, 127.x.y.z addresses), and the peak memory of that process.
//
//   bench_startup [runs=5]
//
// The parent writes the database once, then starts itself `runs` times as a child that builds
// the window, waits until it is exposed and painted, and reports; the parent measures from
// process start to the report and prints the median.

#include "uBenchDocument.h"
#include "uDatabase.h"
#include "ufrmMain.h"
#include "uServerTreeView.h"

#include <QApplication>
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

int child(int argc, char **argv)
{
    QApplication app(argc, argv);
    TfrmMain window;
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
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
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
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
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
