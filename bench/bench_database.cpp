// Load and save of a connection database with 10,000 servers in 100 folders.
// Run: build/bench/bench_database   (prints median times; peak RSS as a counter)

#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int kFolders = 100;
constexpr int kServersPerFolder = 100;

std::unique_ptr<TJsonNode> makeDocument()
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
            server->setStringOf("server", QStringLiteral("127.%1.%2.%3").arg(f / 250).arg(f % 250).arg(s + 1));
            server->setIntOf("port", 3389);
            server->setStringOf("domain", QString());
            server->setStringOf("user", "administrator");
            server->setStringOf("password", EncodePassword("Secret123!"));
            server->setIntOf("width", 1024);
            server->setIntOf("height", 768);
            server->setBoolOf("fullscreen", false);
            server->setIntOf("colordeepth", 24);
            server->setStringOf("description", QStringLiteral("说明 %1").arg(s));
            server->setBoolOf("connected", false);
        }
    }
    doc->findPath("PublicParam")->setIntOf("audioredirectionmode", 0);
    doc->findPath("PublicParam")->setIntOf("performanceflags", 0);
    return doc;
}

void setPeakRss(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

struct TFixture
{
    QTemporaryDir dir;
    TFixture(bool encrypted)
    {
        qputenv("VORLA_APPDIR", dir.path().toUtf8());
        auto doc = makeDocument();
        doc->findPath("PublicParam.encryption")->setBool(encrypted);
        TConnectionDatabase db;
        db.SaveDatabase(*doc, true);
    }
};

void BM_Load(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0);
    for (auto _ : state) {
        TConnectionDatabase db;
        const QStringList errors = db.LoadDatabase();
        if (!errors.isEmpty() || db.document().findPath("Connections.data")->count() != kFolders)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.document());
    }
    setPeakRss(state);
}

void BM_Save(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0);
    TConnectionDatabase db;
    db.LoadDatabase();
    for (auto _ : state)
        db.SaveDatabase(db.document(), false);
    setPeakRss(state);
}

} // namespace

BENCHMARK(BM_Load)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Save)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
