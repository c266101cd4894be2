// The team database against a real PostgreSQL 15 (the tests' TPgTestServer, on loopback):
//   1. load of a 10,000-server team tree (bench document moved in): whole document and a desk's
//      mirror, median of 5, connection excluded; goal <= 1 s;
//   2. an edit at one desk until the other desk has the row (NOTIFY, fetch): median and p99
//      over 200 edits; goal <= 1 s;
//   2b. the same through the program's own save: an edit of its 10,000-server document saved
//      (the document compared with what the server had, the changed item written), until the
//      other desk has it; the save's own time beside it;
//   3. 50 desks each making one change a second (edits, adds, moves, deletions of random servers,
//      conflicts settled by writing their own over theirs) for S seconds: every desk ends with
//      the server's tree, every item holds its last successful write, nothing applied twice.
//
//   bench_teamstore [seconds=60] [desks=50]
#include "TPgTestServer.h"
#include "uBenchDocument.h"
#include "uDatabase.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uTeamDesk.h"
#include "uTeamMirror.h"
#include "uTeamStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Sorts its own copy and takes the nearest rank, rounding p·(n−1) to the nearest index and
// clamping it to the last one. With 200 values, p = 0.99 gives 197.01 + 0.5, so index 197, and p =
// 0.5 gives index 100. With 5 values, p = 0.5 gives index 2, the true median.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Returns null after printing why the store could not be opened. The message from setAddress is
// preferred, and the store's own errorString is used when that message is empty.
std::unique_ptr<TTeamStore> OpenDesk(const QString &address)
{
    auto store = std::make_unique<TTeamStore>();
    QString error;
    if (!store->setAddress(address, &error) || !store->waitForOpen(30000)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(address),
                     qPrintable(error.isEmpty() ? store->errorString() : error));
        return nullptr;
    }
    return store;
}

// Waits, handling events, until done() or ms ran out.
template<class F>
bool WaitFor(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // done() is checked before the clock, so a condition that is met exactly at the deadline still
    // counts as success.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // Events have to be handled here because the stores' itemsChanged notifications are
        // delivered through the event loop. The 10 ms cap keeps the deadline checked even when no
        // events come.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Each of the five rounds times three stages separately, restarting the timer between them: the
// raw rows, the rows built into a whole document, and a desk's mirror. A document whose folder
// count is not kBenchFolders fails the measurement.
bool MeasureLoad(TTeamStore &store)
{
    std::vector<double> whole;
    std::vector<double> mirrored;
    std::vector<double> fetched;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        QList<TTeamItemRow> rows;
        if (!store.loadRows(&rows))
            return false;
        fetched.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const std::unique_ptr<TJsonNode> document = store.loadDocument();
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!document || document->findPath(QStringLiteral("Connections.data"))->count() != kBenchFolders)
            return false;
        timer.restart();
        TTeamMirror mirror;
        QString error;
        if (!mirror.load(store, &error))
            return false;
        mirrored.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("load of %d servers: document median %.1f ms (rows alone %.1f ms), mirror median %.1f ms\n",
                kBenchFolders * kBenchServersPerFolder, Percentile(whole, 0.5), Percentile(fetched, 0.5),
                Percentile(mirrored, 0.5));
    return true;
}

bool MeasureLatency(TTeamStore &a, TTeamStore &b)
{
    TTeamMirror atA;
    QString error;
    if (!atA.load(a, &error))
        return false;
    // The edited server is the first server of the first folder in A's mirror. All 200 edits go to
    // this one item.
    const QString server = atA.document()
                               ->findPath(QStringLiteral("Connections.data"))
                               ->child(0)
                               ->find(DocKey::Data)
                               ->child(0)
                               ->stringOf(DocKey::Key);
    // Holds the latest revision of that server that B has announced. Waiting for seen >= revision
    // also covers B announcing a later revision in the same batch.
    qint64 seen = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&b, &TTeamStore::itemsChanged, &b, [&](const QList<TTeamItemRow> &rows, const QStringList &) {
            for (const TTeamItemRow &row : rows)
                if (row.Id == server)
                    seen = row.Revision;
        });
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
        TJsonNode edited(TJsonNode::Type::Object);
        edited.assign(*atA.item(server));
        edited.setStringOf(DocKey::Description, QStringLiteral("edit %1").arg(i));
        // The update carries the revision that A's mirror believes the server holds. applyWritten
        // below moves that revision forward, otherwise the next edit would name a stale revision.
        const QList<TTeamOp> ops = {TTeamOp::update(edited, atA.revision(server))};
        QElapsedTimer timer;
        timer.start();
        const TTeamWriteResult result = a.write(ops);
        if (!result.ok())
            return false;
        const qint64 revision = result.Revisions.value(server);
        // The latency runs from the start of the write until B's notification has arrived, so it
        // includes the write itself.
        if (!WaitFor([&] { return seen >= revision; }, 10000))
            return false;
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        atA.applyWritten(ops, result);
    }
    // The lambda refers to locals of this function by reference, so it must not outlive them.
    QObject::disconnect(watch);
    std::printf("edit at one desk until the other has it, 200 edits: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    return true;
}

// Drives the program's own save path. A TTeamDesk bound to a TConnectionDatabase edits one random
// server's description and saves, and B's notifications show when that row arrived. The timer is
// not restarted, so each latency includes its save.
bool MeasureProgramSaves(const QString &address, TTeamStore &b)
{
    TConnectionDatabase database;
    TTeamDesk desk(database);
    if (const QStringList messages = desk.Start(address); !messages.isEmpty()) {
        std::fprintf(stderr, "desk: %s\n", qPrintable(messages.join(QLatin1Char(' '))));
        return false;
    }
    QList<TJsonNode *> servers;
    // Pointers straight into the database's document, so an edit through them is what SaveDatabase
    // compares against the server.
    for (const auto &folder : *database.document().findPath(QStringLiteral("Connections.data")))
        for (const auto &server : *folder->find(DocKey::Data))
            servers << server.get();
    QString awaited;
    QString awaitedId;
    bool seen = false;
    const QMetaObject::Connection watch =
        QObject::connect(&b, &TTeamStore::itemsChanged, &b, [&](const QList<TTeamItemRow> &rows, const QStringList &) {
            for (const TTeamItemRow &row : rows)
                if (row.Id == awaitedId && row.Body.contains(awaited.toUtf8()))
                    seen = true;
        });
    std::vector<double> saves;
    std::vector<double> latencies;
    // A fixed seed, so every run edits the same sequence of servers.
    QRandomGenerator random(7);
    for (int i = 0; i < 200; ++i) {
        TJsonNode *server = servers[random.bounded(int(servers.size()))];
        awaited = QStringLiteral("program edit %1").arg(i);
        awaitedId = server->stringOf(DocKey::Key);
        // Cleared before the save so that only a notification caused by this save can set it.
        seen = false;
        server->setStringOf(DocKey::Description, awaited);
        QElapsedTimer timer;
        timer.start();
        database.SaveDatabase(database.document(), false);
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!WaitFor([&] { return seen; }, 10000))
            return false;
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QObject::disconnect(watch);
    std::printf("edit saved by the program (%lld servers compared) until the other desk has it, 200 edits: median "
                "%.2f ms, p99 %.2f ms; the save alone: median %.2f ms, p99 %.2f ms\n",
                static_cast<long long>(servers.size()), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(saves, 0.5), Percentile(saves, 0.99));
    return true;
}

// One simulated desk: its own connection, a mirror of the tree kept current from that connection's
// notifications, and a one-second timer that makes its changes. Desks are held through unique_ptr
// so that the raw pointers captured by the lambdas below stay valid as the vector grows.
struct TDesk
{
    std::unique_ptr<TTeamStore> Store;
    TTeamMirror Mirror;
    QTimer Clock;
};

bool RunDesks(const QString &address, int deskCount, int seconds)
{
    std::vector<std::unique_ptr<TDesk>> desks;
    for (int i = 0; i < deskCount; ++i) {
        auto desk = std::make_unique<TDesk>();
        desk->Store = OpenDesk(address);
        QString error;
        if (!desk->Store || !desk->Mirror.load(*desk->Store, &error))
            return false;
        TTeamMirror *mirror = &desk->Mirror;
        QObject::connect(
            desk->Store.get(), &TTeamStore::itemsChanged, desk->Store.get(),
            [mirror](const QList<TTeamItemRow> &rows, const QStringList &deleted) { mirror->apply(rows, deleted); });
        desks.push_back(std::move(desk));
    }
    // Desk 0 watches how soon the other desks' changes reach it, under the whole load.
    QElapsedTimer clock;
    clock.start();
    // Filled only for writes by desks other than desk 0 (see below). The key includes the
    // revision, so an arrival is matched to exactly the revision that was written.
    QHash<QPair<QString, qint64>, qint64> writtenAt; // (id, revision) -> ns
    std::vector<double> arrivals;
    QObject::connect(desks.front()->Store.get(), &TTeamStore::itemsChanged, desks.front()->Store.get(),
                     [&](const QList<TTeamItemRow> &rows, const QStringList &) {
                         for (const TTeamItemRow &row : rows)
                             if (const auto it = writtenAt.constFind({row.Id, row.Revision}); it != writtenAt.cend())
                                 arrivals.push_back(double(clock.nsecsElapsed() - *it) / 1e6);
                     });
    QRandomGenerator random(4711);
    // The last successful write of every item: revision and description (empty: deleted).
    QHash<QString, QPair<qint64, QString>> lastWrites;
    int writes = 0;
    int conflicts = 0;
    int failures = 0;
    auto change = [&](TDesk &desk) {
        TTeamMirror &mirror = desk.Mirror;
        const TJsonNode *folders = mirror.document()->findPath(QStringLiteral("Connections.data"));
        const QString folder = folders->child(random.bounded(folders->count()))->stringOf(DocKey::Key);
        const TJsonNode *data = mirror.item(folder)->find(DocKey::Data);
        QList<TTeamOp> ops;
        // Out of 0–9: 1 inserts, 2 moves, 3 deletes, and the other seven edit the description. A
        // folder without servers always gets an insert, because there is nothing to pick.
        const int what = data->count() == 0 ? 1 : random.bounded(10);
        const QString text = QStringLiteral("%1").arg(random.generate64());
        QString id;
        if (what == 1) {
            TJsonNode server(TJsonNode::Type::Object);
            id = NewGuid();
            server.setStringOf(DocKey::Key, id);
            server.setIntOf(DocKey::Type, int(ItemType::Server));
            server.setStringOf(DocKey::Description, text);
            // The new server's place is given by mirror.idAt at a random index from 0 to the
            // folder's count inclusive.
            ops.append(TTeamOp::insert(server, folder, mirror.idAt(folder, random.bounded(data->count() + 1))));
        } else {
            const TJsonNode *item = data->child(random.bounded(data->count()));
            id = item->stringOf(DocKey::Key);
            if (what == 2) {
                const QString target = folders->child(random.bounded(folders->count()))->stringOf(DocKey::Key);
                // The moved server goes to a random folder, at one of the first three indices
                // given to idAt.
                ops.append(TTeamOp::move(id, mirror.revision(id), target, mirror.idAt(target, random.bounded(3))));
            } else if (what == 3) {
                ops.append(TTeamOp::remove(id, mirror.revision(id)));
            } else {
                TJsonNode edited(TJsonNode::Type::Object);
                edited.assign(*item);
                edited.setStringOf(DocKey::Description, text);
                ops.append(TTeamOp::update(edited, mirror.revision(id)));
            }
        }
        TTeamWriteResult result = desk.Store->write(ops);
        // On a conflict, an item the other side deleted is left alone. Otherwise the write is
        // retried once, expecting their revision, so that this desk's change overwrites theirs. A
        // second conflict ends up counted as a failure.
        if (result.Status == TTeamWriteResult::TStatus::Conflict) {
            ++conflicts;
            if (result.Conflicts.first().Deleted())
                return;
            ops.first().ExpectedRevision = result.Conflicts.first().TheirRevision;
            result = desk.Store->write(ops);
        }
        if (!result.ok()) {
            ++failures;
            return;
        }
        ++writes;
        // Desk 0's own writes are skipped, since its arrivals would measure nothing.
        if (&desk != desks.front().get() && result.Revisions.contains(id))
            writtenAt.insert({id, result.Revisions.value(id)}, clock.nsecsElapsed());
        if (ops.first().Kind == TTeamOp::TKind::Delete)
            lastWrites.insert(id, {std::numeric_limits<qint64>::max(), QString()});
        else if (ops.first().Kind != TTeamOp::TKind::Move)
            lastWrites.insert(id, {result.Revisions.value(id), text});
        // Brings this desk's mirror up to its own write, so that its next operation on the item
        // expects the new revision.
        desk.Mirror.applyWritten(ops, result);
    };
    for (int i = 0; i < deskCount; ++i) {
        TDesk *desk = desks[size_t(i)].get();
        desk->Clock.setInterval(1000);
        // Each clock fires every second. Starts are staggered by 1000·i/deskCount ms, so with 50
        // desks desk 10 starts at 200 ms.
        QObject::connect(&desk->Clock, &QTimer::timeout, &desk->Clock, [&change, desk] { change(*desk); });
        // Spread over the second, as desks are.
        QTimer::singleShot(1000 * i / deskCount, &desk->Clock, [desk] { desk->Clock.start(); });
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // Only runs the event loop for the given seconds. The extra second on the deadline keeps the
    // timeout from ending it first.
    WaitFor([&] { return elapsed.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
    for (auto &desk : desks)
        desk->Clock.stop();

    // The reference tree is read from the server after every clock has stopped, so no write from
    // this run comes after it.
    const std::unique_ptr<TJsonNode> truth = desks.front()->Store->loadDocument();
    const QByteArray expected = FormatJson(*truth);
    // The desks take in what is still announced; then their trees are compared.
    QElapsedTimer settle;
    settle.start();
    // Starts at the desk count so the loop runs at least once. Each pass handles events for a
    // quiet second, then recounts, for at most about 30 s.
    qsizetype differing = desks.size();
    while (differing > 0 && settle.elapsed() < 30000) {
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        differing = std::count_if(desks.begin(), desks.end(),
                                  [&](const auto &desk) { return FormatJson(*desk->Mirror.document()) != expected; });
    }
    const bool same = differing == 0;
    // When desks differ, the server's tree and the first differing desk's tree are written to two
    // files in the working directory.
    if (!same) {
        // For a look at what differs: the server's tree and the first desk that has another.
        for (const auto &desk : desks) {
            const QByteArray tree = FormatJson(*desk->Mirror.document());
            if (tree != expected) {
                QFile server(QStringLiteral("bench_teamstore-server.json"));
                QFile other(QStringLiteral("bench_teamstore-desk.json"));
                if (server.open(QIODevice::WriteOnly) && other.open(QIODevice::WriteOnly)) {
                    server.write(expected);
                    other.write(tree);
                }
                break;
            }
        }
    }
    if (!arrivals.empty())
        std::printf("other desks' changes reaching desk 0 under this load, %zu changes: median %.2f ms, p99 %.2f ms, "
                    "max %.2f ms\n",
                    arrivals.size(), Percentile(arrivals, 0.5), Percentile(arrivals, 0.99), Percentile(arrivals, 1.0));
    // A fresh mirror loaded from the server. A deleted item must be absent, and any other item
    // must hold the description of its last successful write.
    int lost = 0;
    TTeamMirror check;
    QString error;
    check.load(*desks.front()->Store, &error);
    for (auto it = lastWrites.cbegin(); it != lastWrites.cend(); ++it) {
        const TJsonNode *item = check.item(it.key());
        const bool deleted = it.value().second.isEmpty();
        if (deleted ? item != nullptr : (!item || item->stringOf(DocKey::Description) != it.value().second))
            ++lost;
    }
    std::printf(
        "%d desks for %d s: %d changes written, %d conflicts settled, %d failed; every desk the same tree: "
        "%s (%lld desks differ, checked %lld ms after the last change); items not holding their last write: %d\n",
        deskCount, seconds, writes, conflicts, failures, same ? "yes" : "NO", qint64(differing),
        qint64(settle.elapsed()), lost);
    // Success needs identical trees, no lost writes and no failed writes. Settled conflicts are
    // allowed.
    return same && lost == 0 && failures == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 seconds through atoi. With 0 seconds only the move-in and the
    // load are measured.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int deskCount = argc > 2 ? std::atoi(argv[2]) : 50;
    if (!TPgTestServer::binariesPresent()) {
        std::fprintf(stderr, "PostgreSQL 15 is not installed (scripts/install-deps.sh)\n");
        return 2;
    }
    TPgTestServer server;
    if (!server.start() || !server.createDatabase(QStringLiteral("bench"))) {
        std::fprintf(stderr, "cannot start PostgreSQL: %s\n", qPrintable(server.errorString()));
        return 2;
    }
    const QString address = server.address(QStringLiteral("bench"));
    // Two separate connections, so that the latency measurement crosses from one desk to another.
    const std::unique_ptr<TTeamStore> a = OpenDesk(address);
    const std::unique_ptr<TTeamStore> b = OpenDesk(address);
    if (!a || !b)
        return 2;
    QElapsedTimer timer;
    timer.start();
    const TTeamWriteResult movedIn = a->moveIn(*MakeBenchDocument());
    if (!movedIn.ok()) {
        std::fprintf(stderr, "move-in failed: %s\n", qPrintable(movedIn.Error));
        return 2;
    }
    std::printf("move-in of %d servers: %lld ms\n", kBenchFolders * kBenchServersPerFolder, qint64(timer.elapsed()));
    // Short-circuits in order: the load first, then the desk-to-desk latency, then the program's
    // saves. A failure at any stage skips the rest.
    if (!MeasureLoad(*a) || (seconds > 0 && (!MeasureLatency(*a, *b) || !MeasureProgramSaves(address, *b)))) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(a->errorString()), qPrintable(b->errorString()));
        return 1;
    }
    return seconds == 0 || RunDesks(address, deskCount, seconds) ? 0 : 1;
}
