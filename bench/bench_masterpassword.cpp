// The master password with 10,000 servers in 100 folders: the unlock at the start (the key
// derived from the password with the program's limits, the container opened, the document
// parsed) and a save with and without the password, in the same run, in a process set up as the
// program's (ProcessSetup::PrepareProcess).
// Run: build/bench/bench_masterpassword   (prints median times)

#include "uBenchDocument.h"
#include "uDatabase.h"
#include "uDocKeys.h"
#include "uProcessSetup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

const QByteArray kPassword("bench master password");

// A database file of the bench document, protected with kPassword (limits: the program's) or not.
struct TFixture
{
    QTemporaryDir dir;
    TFixture(bool encrypted, bool protectedFile)
    {
        qputenv("VORLA_APPDIR", dir.path().toUtf8());
        auto doc = MakeBenchDocument();
        doc->find(DocKey::PublicParam)->setBoolOf(DocKey::Encryption, encrypted);
        TConnectionDatabase db;
        db.SaveDatabase(*doc, true);
        db.LoadDatabase();
        if (protectedFile) {
            const TSecretBytes password = TSecretBytes::Of(kPassword);
            db.ChangeMasterPassword(nullptr, &password);
        }
    }
};

TPasswordPrompt answer()
{
    return [](const TPasswordQuestion &) -> std::optional<TSecretBytes> { return TSecretBytes::Of(kPassword); };
}

void BM_Unlock(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0, true);
    for (auto _ : state) {
        TConnectionDatabase db;
        db.askMasterPassword = answer();
        const QStringList errors = db.LoadDatabase();
        if (!errors.isEmpty() || !db.isProtected()
            || db.document().findPath("Connections.data")->count() != kBenchFolders)
            state.SkipWithError("unlock failed");
        benchmark::DoNotOptimize(db.document());
    }
}

void BM_Save(benchmark::State &state)
{
    TFixture fixture(state.range(0) != 0, state.range(1) != 0);
    TConnectionDatabase db;
    db.askMasterPassword = answer();
    db.LoadDatabase();
    for (auto _ : state)
        db.SaveDatabase(db.document(), false);
}

} // namespace

BENCHMARK(BM_Unlock)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// Plain and protected saves one after the other, in turn, so that neither gets a quieter machine.
BENCHMARK(BM_Save)
    ->ArgNames({"encrypted", "protected"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    ProcessSetup::PrepareProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
