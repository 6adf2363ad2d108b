// Find Next and Replace All over a 50 MB page in the document's text buffer, side by side with grep
// and sed doing the same on the same file in the same run.
//
// The page is 1,000,000 lines of 50 characters, each holding "needle" once, and one "haystack-end"
// on its last line. Find Next looks for that last text from the start (the whole text is passed
// over); Replace All replaces the 1,000,000 needles in one undo step.
//
//   build/bench/bench_findreplace --benchmark_counters_tabular=true

#include "benchmain.h"
#include "documents/kvdocument.h"
#include "editing/buffersearch.h"
#include "editing/findreplace.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kLines = 1000000;

struct Page {
    QTemporaryDir dir;
    QString path;
    QString text;
    Page()
    {
        const QByteArray line = "<p>lorem ipsum dolor sit amet needle, consectet</p>\n";
        QByteArray data;
        data.reserve(qsizetype(line.size()) * kLines + 32);
        for (int i = 0; i < kLines; ++i)
            data += line;
        data += "haystack-end\n";
        path = dir.filePath(u"page.htm"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
        text = QString::fromLatin1(data);
    }
};

Page &page()
{
    static Page p;
    return p;
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit;
}

void BM_FindNext(benchmark::State &state)
{
    TKVDocument document;
    document.SetText(page().text);
    for (auto _ : state) {
        const qsizetype at = FindInBuffer(*document.GetTextBuffer(), u"haystack-end"_s, 0, document.GetLength(), {});
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(state.iterations() * page().text.size());
}

void BM_GrepFind(benchmark::State &state)
{
    const QString grep = QStandardPaths::findExecutable(u"grep"_s);
    if (grep.isEmpty()) {
        state.SkipWithError("grep is missing");
        return;
    }
    for (auto _ : state)
        runTool(grep, {u"-i"_s, u"-F"_s, u"-m1"_s, u"-b"_s, u"haystack-end"_s, page().path});
    state.SetBytesProcessed(state.iterations() * page().text.size());
}

void BM_ReplaceAll(benchmark::State &state)
{
    TKVDocument document;
    TDocumentTarget target(&document);
    for (auto _ : state) {
        state.PauseTiming();
        document.SetText(page().text);
        state.ResumeTiming();
        const TReplaceAllResult result =
            ReplaceAllInBuffer(*document.GetTextBuffer(), u"needle"_s, u"thread"_s, {});
        if (result.Count != kLines)
            state.SkipWithError("wrong count");
    }
    state.counters["matches"] = kLines;
}

void BM_SedReplaceAll(benchmark::State &state)
{
    const QString sed = QStandardPaths::findExecutable(u"sed"_s);
    if (sed.isEmpty()) {
        state.SkipWithError("sed is missing");
        return;
    }
    for (auto _ : state)
        runTool(sed, {u"-e"_s, u"s/needle/thread/gI"_s, page().path});
    state.counters["matches"] = kLines;
}

} // namespace

BENCHMARK(BM_FindNext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GrepFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SedReplaceAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
int main(int argc, char **argv)
{
    // Freed blocks are kept for reuse, however large: otherwise every 100 MB buffer comes from fresh
    // pages, whose first touch on some virtual machines costs more than the work measured here.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return kvbench::runBenchmarks(argc, argv);
}
