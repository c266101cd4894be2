// One check of 1,000 silent servers in the online check window: 3 attempts of 1,000 ms each,
// timed from the check's start until every row shows its result (wanted: within 2 × 3 × 1 s).
// The servers are loopback addresses inside a network namespace of the benchmark's own, where
// echo requests go unanswered; the program re-runs itself there.
//
//   bench_check [servers=1000] [attempts=3] [timeout ms=1000]

#include "TJsonNode.h"
#include "uDocument.h"
#include "ufrmPing.h"
#include "uSilentNetwork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

const char *const kInsideEnv = "VORLA_BENCH_SILENT_NETWORK";

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet(kInsideEnv))
        return RunInSilentNetwork(kInsideEnv, argc, argv);
    const int servers = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int attempts = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const int timeoutMs = argc > 3 ? QByteArray(argv[3]).toInt() : 1000;

    auto data = std::make_unique<TJsonNode>(TJsonNode::Type::Array);
    for (int i = 0; i < servers; ++i) {
        TJsonNode *server = data->addObject();
        server->setStringOf(DocKey::Key, QStringLiteral("{%1}").arg(i));
        server->setIntOf(DocKey::Type, int(ItemType::Server));
        server->setStringOf(DocKey::Server, QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1));
    }
    TJsonNode publicParam(TJsonNode::Type::Object);
    publicParam.setIntOf(DocKey::RetryTimes, attempts);

    TfrmPing form(nullptr);
    form.setAttemptTimeoutMs(timeoutMs);
    form.ReadSettings(publicParam);
    form.FillRows(CheckRowsOf(*data));
    int done = 0;
    QObject::connect(form.lstSvr->model(), &QAbstractItemModel::dataChanged, &form,
                     [&](const QModelIndex &from, const QModelIndex &to) { done += to.row() - from.row() + 1; });
    QElapsedTimer timer;
    timer.start();
    form.CheckAll();
    while (done < servers)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = timer.nsecsElapsed() / 1e9;
    int offline = 0;
    for (int i = 0; i < servers; ++i)
        offline += form.lstSvr->topLevelItem(i)->text(3) == QLatin1String("Offline");
    std::printf("check of %d silent servers, %d attempts of %d ms: %.2f s (bound %.1f s), %d offline\n", servers,
                attempts, timeoutMs, seconds, 2.0 * attempts * timeoutMs / 1000, offline);
    return 0;
}
