// The text buffer on big texts: loading and saving 50 MB, single-character inserts spread over a
// 10 MB buffer, Replace All of 100,000 matches, and line-from-offset look-ups.
//
// The load benchmark also reports the memory the loaded buffer takes, as a multiple of the file size
// ("memory_per_file_byte").

#include "components/textbuffer.h"
#include "documents/textbuffersearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Created on first use and deleted with its contents when the program exits, so the benchmarks
// share the files made in it.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Lines of HTML-like text, about bytes long.
QByteArray generateText(qsizetype bytes)
{
    // The fixed seed gives the same text on each run, so timings can be compared between runs.
    std::mt19937 rng(42);
    const char *pieces[] = {"<p class=\"x\">", "Lorem ipsum ", "dolor sit amet, ", "caf\xC3\xA9 ", "</p>", "<a href=\"y.htm\">", "</a>"};
    QByteArray data;
    // The loop can overshoot by at most 17 bytes: the longest piece is 16 bytes and a line break
    // adds two. The spare 128 therefore avoids a reallocation at the end.
    data.reserve(bytes + 128);
    while (data.size() < bytes) {
        data += pieces[rng() % std::size(pieces)];
        if (rng() % 6 == 0)
            data += "\r\n";
    }
    return data;
}

// The size is part of the name, so benchmarks asking for the same size reuse one file. Call it
// before the timed loop, as the first call generates the text.
QString fileOf(qsizetype bytes)
{
    const QString path = scratch().filePath(u"text-%1.htm"_s.arg(bytes));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(generateText(bytes));
    }
    return path;
}

// Takes the number from a line such as "VmRSS:   1234 kB": stol skips the blanks and stops before
// the unit. Answers 0 where there is no such line.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void BM_Load50MB(benchmark::State &state)
{
    const QString path = fileOf(50 << 20);
    double ratio = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        TTextBuffer buffer;
        buffer.Load(path);
        // Growth in KiB over the file's bytes: 102400 KiB more for this 50 MiB file gives 2.0. The
        // counter keeps the last round's value, which can be lower when the allocator reuses
        // memory freed by an earlier round.
        ratio = double(residentKiB() - before) * 1024.0 / double(50 << 20);
        benchmark::DoNotOptimize(buffer.GetLength());
    }
    state.counters["memory_per_file_byte"] = ratio;
    state.SetBytesProcessed(state.iterations() * (50 << 20));
}
BENCHMARK(BM_Load50MB)->Unit(benchmark::kMillisecond);

void BM_Save50MB(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.Load(fileOf(50 << 20));
    const QString out = scratch().filePath(u"saved.htm"_s);
    for (auto _ : state)
        buffer.Save(out);
    state.SetBytesProcessed(state.iterations() * (50 << 20));
}
BENCHMARK(BM_Save50MB)->Unit(benchmark::kMillisecond);

void BM_SpreadInserts(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.Load(fileOf(10 << 20));
    std::mt19937 rng(1);
    std::vector<qsizetype> offsets(100000);
    // Drawn from the length before any insert. Inserts make the buffer longer, so these offsets
    // stay in range although the buffer is not reloaded between rounds.
    for (auto &o : offsets)
        o = std::uniform_int_distribution<qsizetype>(0, buffer.GetLength())(rng);
    const QString x = u"x"_s;
    for (auto _ : state)
        for (qsizetype o : offsets)
            buffer.InsertText(o, x);
    state.SetItemsProcessed(state.iterations() * qsizetype(offsets.size()));
}
BENCHMARK(BM_SpreadInserts)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll100k(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += u"<b>old</b> some text between\r\n"_s;
    for (auto _ : state) {
        // Replacing uses up the matches, so each round needs a fresh buffer and undo manager;
        // filling them is not timed.
        state.PauseTiming();
        TTextBuffer buffer;
        TGenericUndoManager undo;
        buffer.SetTextSilently(text);
        buffer.SetUndoManager(&undo);
        state.ResumeTiming();
        // One undo group is open around the whole search and is closed after the last match.
        undo.Open(std::make_unique<TUndoGroup>(u"Replace All"_s));
        TTextBufferSearch search;
        search.SetTextBuffer(&buffer);
        search.SetMatchCase(true);
        search.SetFindText(u"old"_s);
        search.SetReplaceText(u"newer"_s);
        TSearchObj match;
        // The body is empty because the search object already holds the replacement text; the loop
        // just runs until no match is left.
        while (search.FindNext(match)) {
        }
        undo.Close(true);
        benchmark::DoNotOptimize(buffer.GetLength());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ReplaceAll100k)->Unit(benchmark::kMillisecond);

void BM_LineFromOffset(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.Load(fileOf(10 << 20));
    std::mt19937 rng(3);
    // Drawn beforehand so that the loop times look-ups and not the random generator; the index
    // wraps from 4095 to 0.
    std::vector<qsizetype> offsets(4096);
    for (auto &o : offsets)
        o = std::uniform_int_distribution<qsizetype>(0, buffer.GetLength())(rng);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.GetLineFromOffset(offsets[i]));
        i = (i + 1) % offsets.size();
    }
}
BENCHMARK(BM_LineFromOffset);

} // namespace

BENCHMARK_MAIN();
