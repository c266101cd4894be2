// Time from process start to a shown main window whose tree holds 10,000 servers (in 100
// folders, 127.x.y.z addresses), and the peak memory of that process.
//
//   bench_startup [runs=5]
//
// The parent writes the database once, then starts itself `runs` times as a child that builds
// the window, waits until it is exposed and painted, and reports; the parent measures from
// process start to the report and prints the median.

#include "ufrmMain.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"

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

constexpr int kFolders = 100;
constexpr int kServersPerFolder = 100;

void writeDatabase()
{
    auto doc = MakeDefaultDocument();
    TJsonNode *data = doc->findPath("Connections.data");
    for (int f = 0; f < kFolders; ++f) {
        TJsonNode *folder = data->addObject();
        folder->setStringOf("key", NewGuid());
        folder->setIntOf("type", 3);
        folder->setStringOf("title", QStringLiteral("机房 %1").arg(f));
        TJsonNode *servers = folder->addArray("data");
        for (int s = 0; s < kServersPerFolder; ++s) {
            TJsonNode *server = servers->addObject();
            server->setStringOf("key", NewGuid());
            server->setIntOf("type", 2);
            server->setStringOf("title", QStringLiteral("服务器 %1-%2").arg(f).arg(s));
            server->setStringOf("server", QStringLiteral("127.%1.%2.%3").arg(f / 250).arg(f % 250 + 1).arg(s + 1));
            server->setIntOf("port", 3389);
            server->setStringOf("user", "administrator");
            server->setStringOf("password", EncodePassword("Secret123!"));
            server->setIntOf("width", 1024);
            server->setIntOf("height", 768);
            server->setBoolOf("fullscreen", false);
            server->setIntOf("colordeepth", 24);
            server->setStringOf("description", QStringLiteral("说明 %1").arg(s));
        }
    }
    doc->findPath("PublicParam")->setIntOf("audioredirectionmode", 0);
    doc->findPath("PublicParam")->setIntOf("performanceflags", 0);
    TConnectionDatabase().SaveDatabase(*doc, true);
}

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
        std::printf("run %d: %.0f ms, %s tree nodes, peak RSS %.1f MiB\n", i + 1, elapsed,
                    report[1].constData(), rssMiB.last());
    }
    std::sort(millis.begin(), millis.end());
    std::sort(rssMiB.begin(), rssMiB.end());
    std::printf("median: %.0f ms to a shown tree, peak RSS %.1f MiB\n", millis[runs / 2], rssMiB[runs / 2]);
    return 0;
}
