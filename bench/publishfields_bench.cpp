// Publishing pages whose fields include each other, into a temporary copy as an upload does: a page
// that includes itself K times ("x" and K fields {{PUBLISH FILE[[page.htm]][[]]}}), and a fan of
// distinct files each including the next twice, 15 levels deep (32,767 inclusions unbounded), which
// stops at the budget of fields. Each must take well under a second; the evaluations made are
// counted beside the time.
//
//   build-bench/bench/bench_publishfields --benchmark_counters_tabular=true

// Links: korvex_website

#include "benchmain.h"
#include "website/publishfields.h"
#include "website/publishing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void publish(benchmark::State &state, const QString &folder, const QString &page)
{
    TPublishSettings settings;
    settings.OutsideFiles = TOutsideFileRule(folder + u"/site.kws"_s, folder);
    for (auto _ : state) {
        const QString copy = PublishToTempCopy(settings, page);
        if (copy.isEmpty()) {
            state.SkipWithError("the published copy was not made");
            return;
        }
        state.PauseTiming();
        QFile::remove(copy);
        state.ResumeTiming();
    }
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return;
    TPublishFieldRun run;
    run.Document = page;
    QString result;
    int count = 0;
    ExpandPublishFields(QString::fromUtf8(f.readAll()), u"PUBLISH"_s, page, result, count, run);
    state.counters["evaluations"] = double(run.Evaluations);
    state.counters["characters"] = double(result.size());
}

void BM_PageIncludingItself(benchmark::State &state)
{
    QTemporaryDir dir;
    QByteArray text = "x";
    for (int i = 0; i < state.range(0); ++i)
        text += "{{PUBLISH FILE[[page.htm]][[]]}}";
    writeFile(dir.filePath(u"page.htm"_s), text);
    publish(state, dir.path(), dir.filePath(u"page.htm"_s));
}

void BM_FanOfDistinctFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 14; ++i) {
        const QByteArray next = "{{PUBLISH FILE[[f" + QByteArray::number(i + 1) + ".inc]][[]]}}";
        writeFile(dir.filePath(u"f%1.inc"_s.arg(i)), "." + next + next);
    }
    writeFile(dir.filePath(u"f14.inc"_s), "!");
    writeFile(dir.filePath(u"page.htm"_s), "{{PUBLISH FILE[[f0.inc]][[]]}}");
    publish(state, dir.path(), dir.filePath(u"page.htm"_s));
}

} // namespace

BENCHMARK(BM_PageIncludingItself)->Arg(2)->Arg(3)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FanOfDistinctFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
