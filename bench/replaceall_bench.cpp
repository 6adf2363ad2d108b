// Replace-all over a large text, side by side with sed doing the same replacement on the same data.
//
// The text is a run of 20-character lines "lorem ipsum NEEDLE.\n": the argument is its size in MB,
// so 20 MB holds 1,000,000 matches. Every replacement holds the pattern, so a helper that searched
// its own output again would never end. Compare the 10 MB and 20 MB rows: the times should double,
// not quadruple.
//
//   build/bench/bench_replaceall --benchmark_counters_tabular=true

#include "benchmain.h"
#include "core/strutils.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kLineLength = 20;
const QString kLine = u"lorem ipsum NEEDLE.\n"_s;

QString makeText(qsizetype megabytes)
{
    const qsizetype lines = megabytes * 1000000 / kLineLength;
    QString text;
    text.reserve(lines * kLineLength);
    for (qsizetype i = 0; i < lines; ++i)
        text += kLine;
    return text;
}

void setCounters(benchmark::State &state, qsizetype size)
{
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["matches"] = double(size / kLineLength);
}

// Case ignored (ASCII), short pattern.
void BM_ReplaceAllNoCase(benchmark::State &state)
{
    const QString text = makeText(state.range(0));
    ReplaceAllNoCase(text, u"needle"_s, u"needles"_s); // warm-up: the result's memory
    for (auto _ : state) {
        QString result = ReplaceAllNoCase(text, u"needle"_s, u"needles"_s);
        benchmark::DoNotOptimize(result.constData());
    }
    setCounters(state, text.size());
}

// Exact case with a pattern of more than 8 characters: the skip-table search.
void BM_ReplaceAllCaseOptExact(benchmark::State &state)
{
    const QString text = makeText(state.range(0));
    ReplaceAllCaseOpt(text, u"ipsum NEEDLE"_s, u"ipsum NEEDLES"_s, true); // warm-up
    for (auto _ : state) {
        QString result = ReplaceAllCaseOpt(text, u"ipsum NEEDLE"_s, u"ipsum NEEDLES"_s, true);
        benchmark::DoNotOptimize(result.constData());
    }
    setCounters(state, text.size());
}

// sed -e 's/needle/needles/gI' on the same text written to a temporary file, its output thrown
// away. Before timing, its output is checked against ours once.
void BM_Sed(benchmark::State &state)
{
    const QString sed = QStandardPaths::findExecutable(u"sed"_s);
    if (sed.isEmpty()) {
        state.SkipWithError("sed is missing: install the Debian package sed");
        return;
    }
    QTemporaryDir dir;
    const QString input = dir.filePath(u"input.txt"_s);
    const QString output = dir.filePath(u"output.txt"_s);
    const QString text = makeText(state.range(0));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toLatin1()) != text.size()) {
            state.SkipWithError("can not write the input file");
            return;
        }
    }
    const QStringList arguments{u"-e"_s, u"s/needle/needles/gI"_s, input};
    const auto run = [&](const QString &outputFile) {
        QProcess process;
        process.setStandardOutputFile(outputFile);
        process.start(sed, arguments);
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    if (!run(output)) {
        state.SkipWithError("sed failed");
        return;
    }
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly) ||
        result.readAll() != ReplaceAllNoCase(text, u"needle"_s, u"needles"_s).toLatin1()) {
        state.SkipWithError("sed and ReplaceAllNoCase disagree");
        return;
    }
    for (auto _ : state) {
        if (!run(QProcess::nullDevice())) {
            state.SkipWithError("sed failed");
            return;
        }
    }
    setCounters(state, text.size());
}

} // namespace

BENCHMARK(BM_ReplaceAllNoCase)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceAllCaseOptExact)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sed)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Keep freed blocks for reuse, however large, and warm up before timing: otherwise every result
    // of 40 MB and more comes from fresh pages, and on some virtual machines their first touch
    // costs more than the work measured here (only the 20 MB rows would pay it).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return kvbench::runBenchmarks(argc, argv);
}
