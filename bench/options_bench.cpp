// Settings reads and writes through the options object. Every access opens its key anew in the
// store, as the program does; the aim is well over 100,000 reads a second.

#include "benchmain.h"
#include "core/options.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by the benchmarks below, so a value one of them writes stays in the store for those that
// run after it.
struct Env {
    Env()
    {
        // Set before the gateway and the options object are created, so that the store they open
        // can be the temporary folder.
        qputenv("KORVEX_HOME", QFile::encodeName(dir.path()));
        kv::CreateGateway();
        options = std::make_unique<TKorvexOptions>();
        options->SetUndoLevel(25);
        options->SetBackgroundColor(u"FF00FF"_s);
        options->SetEditWordWrap(false);
    }
    // Declared before options, so it is destroyed after it: the folder is removed only once the
    // options object is gone.
    QTemporaryDir dir;
    std::unique_ptr<TKorvexOptions> options;
};

Env &env()
{
    // Built on the first call. Each benchmark calls env() ahead of its loop, which keeps this
    // setup out of the timing.
    static Env e;
    return e;
}

void BM_ReadInteger(benchmark::State &state)
{
    TKorvexOptions &o = *env().options;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.UndoLevel());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadInteger);

void BM_ReadTextWithKeyword(benchmark::State &state)
{
    TKorvexOptions &o = *env().options;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.BackgroundColor());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadTextWithKeyword);

void BM_ReadMissingDefault(benchmark::State &state)
{
    TKorvexOptions &o = *env().options;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.CodeCompletionDelay()); // "Options\Editing" does not exist
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadMissingDefault);

void BM_ReadMixed(benchmark::State &state)
{
    TKorvexOptions &o = *env().options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.EditWordWrap());
        benchmark::DoNotOptimize(o.ViewFontName());
        benchmark::DoNotOptimize(o.ValidColour());
        benchmark::DoNotOptimize(o.HTMLSyntaxFilter());
        benchmark::DoNotOptimize(o.GetToolbarDockPos(3));
    }
    // Five reads per pass, so the rate counts single reads; keep the factor equal to the number of
    // calls in the loop.
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ReadMixed);

void BM_WriteInteger(benchmark::State &state)
{
    TKorvexOptions &o = *env().options;
    int i = 0;
    for (auto _ : state)
        o.SetUndoLevel(i++ & 0xFF);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteInteger);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
