// Exit with 10,000 servers in the tree and 20 open sessions: the time from the user's exit to a
// gone process, both ways out.
//
//   bench_exit [runs=5] [sessions=20]
//
// The parent starts FreeRDP's shadow server on a display of its own (no authentication),
// writes the benchmark document plus one folder of `sessions` servers that point at it, then
// starts itself as a child `runs` times for each way out. The child builds the main window as
// the program does, opens every session of that folder in a tab and waits until all are
// connected, then exits:
//   menu   退出 (the action), then what the program does after its event loop;
//   close  the window's close button, the question answered Yes.
// The child writes the monotonic clock the moment it exits; the parent reads the same clock once
// it has reaped the child, and prints the median of the differences.

#include "TMainWindowParts.h"
#include "TRdpClient.h"
#include "TShadowServer.h"
#include "uBenchDocument.h"
#include "uBenchPlugins.h"
#include "uDatabase.h"
#include "uDocument.h"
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
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString kSessionFolderTitle = QStringLiteral("会话目录");

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void writeDatabase(int sessions, quint16 port)
{
    auto doc = MakeBenchDocument();
    TJsonNode *servers = AddBenchFolder(*doc, kSessionFolderTitle);
    for (int s = 0; s < sessions; ++s) {
        TJsonNode *server = AddBenchServer(*servers, QStringLiteral("会话 %1").arg(s), port);
        server->setIntOf(DocKey::Width, 800);
        server->setIntOf(DocKey::Height, 600);
        server->setIntOf(DocKey::ColorDepth, 32);
    }
    doc->find(DocKey::PublicParam)->setIntOf(DocKey::AudioRedirectionMode, 2); // no sound device here
    TConnectionDatabase().SaveDatabase(*doc, true);
}

int child(int argc, char **argv, bool viaClose, const QString &fingerprint)
{
    ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    TRdpClient::SetCertificateAsker([fingerprint](const TRdpCertificateQuestion &question) {
        return question.Fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0 ? TRdpCertificateAnswer::AcceptOnce
                                                                                   : TRdpCertificateAnswer::Reject;
    });
    auto window = std::make_unique<TfrmMain>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 2;

    QTreeWidgetItem *folder = window->tree().FindNodeByTitle(kSessionFolderTitle);
    if (!folder || folder->childCount() == 0)
        return 3;
    TreeView(*window)->clearSelection();
    for (int i = 0; i < folder->childCount(); ++i)
        folder->child(i)->setSelected(true);
    window->actions().actConnect->trigger();
    const auto connected = [&window, folder] {
        const QList<TfrmClient *> &clients = window->sessions().openClients();
        return clients.size() == folder->childCount()
               && std::all_of(clients.begin(), clients.end(),
                              [](TfrmClient *client) { return client->client()->Connected() == 1; });
    };
    QElapsedTimer connecting;
    connecting.start();
    if (!QTest::qWaitFor(connected, 120000)) {
        std::fprintf(stderr, "only %d sessions opened, not all connected\n",
                     int(window->sessions().openClients().size()));
        return 4;
    }
    std::printf("connected %d %lld\n", folder->childCount(), static_cast<long long>(connecting.elapsed()));
    std::fflush(stdout);

    const auto stamp = [] {
        std::printf("exiting %lld\n", static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
    };
    if (viaClose) {
        TMsgTools::SetHook([&stamp](const TMsgBox &) {
            stamp();
            return int(QMessageBox::Yes);
        });
        window->close();
        return 5; // the close, answered Yes, ends the process before this
    }
    QTimer::singleShot(0, window.get(), [&window, &stamp] {
        stamp();
        window->actions().actExit->trigger();
    });
    const int exitCode = app.exec();
    EndMainWindow(std::move(window));
    return exitCode;
}

struct TRunFigures
{
    double exitMs = 0;
    double connectMs = 0;
};

bool runChild(bool viaClose, const QString &fingerprint, TRunFigures *figures)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The client library's log goes to standard output; twenty sessions' worth of it says nothing here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WLOG_LEVEL"), QStringLiteral("OFF"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorla.rdp.info=false"));
    process.setProcessEnvironment(environment);
    process.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--child"), viaClose ? QStringLiteral("close") : QStringLiteral("menu"), fingerprint});
    QList<QByteArray> connected;
    QList<QByteArray> exiting;
    while (exiting.isEmpty() && process.waitForReadyRead(180000)) {
        while (process.canReadLine()) {
            const QList<QByteArray> line = process.readLine().trimmed().split(' ');
            if (line.value(0) == "connected")
                connected = line;
            else if (line.value(0) == "exiting")
                exiting = line;
        }
    }
    if (exiting.size() != 2 || exiting[0] != "exiting" || connected.size() != 3) {
        process.waitForFinished(10000);
        std::fprintf(stderr, "the child did not get to its exit (exit code %d)\n", process.exitCode());
        return false;
    }
    if (!process.waitForFinished(30000)) {
        std::fprintf(stderr, "the child did not end within 30 s of its exit\n");
        return false;
    }
    const qint64 gone = monotonicNs();
    figures->exitMs = double(gone - exiting[1].toLongLong()) / 1e6;
    figures->connectMs = connected[2].toDouble();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArrayList args(argv + 1, argv + argc);
    if (args.value(0) == "--child")
        return child(argc, argv, args.value(1) == "close", QString::fromUtf8(args.value(2)));

    QCoreApplication app(argc, argv);
    UseBuiltPlugins();
    const int runs = std::max(1, args.value(0, "5").toInt());
    const int sessions = std::max(1, args.value(1, "20").toInt());
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty()) {
        std::fprintf(stderr, "missing: %s (scripts/install-deps.sh)\n", qPrintable(missing));
        return 2;
    }
    TShadowServer server;
    if (!server.start(TShadowServer::NoAuth)) {
        std::fprintf(stderr, "shadow server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    writeDatabase(sessions, server.port());

    for (const bool viaClose : {false, true}) {
        QList<double> exitMs;
        for (int i = 0; i < runs; ++i) {
            TRunFigures figures;
            if (!runChild(viaClose, server.fingerprint(), &figures))
                return 1;
            exitMs << figures.exitMs;
            std::printf("%s run %d: %d sessions connected after %.0f ms; exit to a gone process %.1f ms\n",
                        viaClose ? "close" : "menu", i + 1, sessions, figures.connectMs, figures.exitMs);
            std::fflush(stdout);
        }
        std::sort(exitMs.begin(), exitMs.end());
        std::printf("median %s: %.1f ms from the exit to a gone process (%d servers, %d sessions)\n",
                    viaClose ? "close button" : "退出", exitMs[runs / 2],
                    kBenchFolders * kBenchServersPerFolder + sessions, sessions);
    }
    return 0;
}
