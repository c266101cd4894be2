// Load and save of a connection database with 10,000 servers in 100 folders, in a process set up
// as the program's (ProcessSetup::PrepareProcess), or as the C library leaves it with --default-heap.
// Run: build/bench/bench_database [--default-heap]   (prints median times; peak RSS as a counter)

#include "uBenchDocument.h"
#include "uDatabase.h"
#include "uDocKeys.h"
#include "uProcessSetup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <string_view>

namespace {

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB; it is the whole process's
// high-water mark so far, not just this benchmark's.
void setPeakRss(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

struct TFixture
{
    QTemporaryDir dir;
    // Points VORLA_APPDIR at this fixture's own temporary directory before saving, so the
    // benchmark's database is written there with the encryption flag already set in the document.
    TFixture(bool encrypted)
    {
        qputenv("VORLA_APPDIR", dir.path().toUtf8());
        auto doc = MakeBenchDocument();
        doc->find(DocKey::PublicParam)->setBoolOf(DocKey::Encryption, encrypted);
        TConnectionDatabase db;
        db.SaveDatabase(*doc, true);
    }
};

// A fresh database object loads the file on every iteration; a load with errors or with a folder
// count other than kBenchFolders marks the run as failed.
void BM_Load(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0);
    for (auto _ : state) {
        TConnectionDatabase db;
        const QStringList errors = db.LoadDatabase();
        if (!errors.isEmpty() || db.document().findPath("Connections.data")->count() != kBenchFolders)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.document());
    }
    setPeakRss(state);
}

void BM_Save(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0);
    TConnectionDatabase db;
    // Loaded once outside the timed loop, so only the saves of that same document are measured.
    db.LoadDatabase();
    for (auto _ : state)
        db.SaveDatabase(db.document(), false);
    setPeakRss(state);
}

} // namespace

// Each benchmark runs unencrypted (0) and encrypted (1), repeated 5 times, with only the
// aggregates across repetitions reported.
BENCHMARK(BM_Load)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Save)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    const auto defaultHeap = std::find(argv + 1, argv + argc, std::string_view("--default-heap"));
    if (defaultHeap == argv + argc)
        ProcessSetup::PrepareProcess();
    else
        argc = int(std::remove(argv + 1, argv + argc, *defaultHeap) - argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
