// The compound-file engine on a WebSite-sized file: 10,000 streams of 1,000 bytes (about 10 MB) in
// one storage. Open, enumerate, read everything, and one value update with its commit; beside them
// python3-olefile opening, listing and reading the same file (timed inside python, without its
// start-up). Aims: a single-value commit under 5 ms, reading faster than olefile. Further down: a
// 50 MB stream read in 512-byte pieces, and opening a file of 1 GiB.

// Links: korvex_platform
#include "benchole.h"
#include "platform/compoundfile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <malloc.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::cfb;

namespace {

constexpr int StreamCount = 10000;

struct Env {
    Env()
    {
        path = dir.filePath(u"site.kws"_s);
        const auto f = CompoundFile::create(path);
        Storage docs = f->root().createStorage(u"Documents"_s, false);
        for (int i = 0; i < StreamCount; ++i)
            docs.createStream(u"doc%1.htm"_s.arg(i), false).write(0, QByteArray(1000, char('a' + i % 26)));
        f->root().createStream(u"Version"_s, false).write(0, "6");
        f->commit();
    }
    QTemporaryDir dir;
    QString path;
};

Env &env()
{
    static Env e;
    return e;
}

void BM_Open(benchmark::State &state)
{
    env(); // the file is made outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(CompoundFile::open(env().path, false));
    state.counters["file_MB"] = double(QFile(env().path).size()) / 1e6;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenAndEnumerate(benchmark::State &state)
{
    for (auto _ : state) {
        const auto f = CompoundFile::open(env().path, false);
        benchmark::DoNotOptimize(f->root().openStorage(u"Documents"_s).elements().size());
    }
}
BENCHMARK(BM_OpenAndEnumerate)->Unit(benchmark::kMillisecond);

void BM_OpenEnumerateAndReadAll(benchmark::State &state)
{
    for (auto _ : state) {
        const auto f = CompoundFile::open(env().path, false);
        const Storage docs = f->root().openStorage(u"Documents"_s);
        qint64 total = 0;
        for (const EntryInfo &e : docs.elements())
            total += docs.openStream(e.name).readAll().size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OpenEnumerateAndReadAll)->Unit(benchmark::kMillisecond);

void BM_CommitOneValue(benchmark::State &state)
{
    const auto f = CompoundFile::open(env().path, true);
    int n = 0;
    for (auto _ : state) {
        Stream s = f->root().openStream(u"Version"_s);
        s.write(0, QByteArray::number(++n % 10));
        s = Stream();
        f->commit();
    }
}
BENCHMARK(BM_CommitOneValue)->Unit(benchmark::kMillisecond);

// The same with the file's structures read again first, as when another program committed.
void BM_OpenUpdateAndCommit(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        const auto f = CompoundFile::open(env().path, true);
        Stream s = f->root().openStorage(u"Documents"_s).openStream(u"doc500.htm"_s);
        s.write(0, QByteArray::number(++n % 10));
        s = Stream();
        f->commit();
    }
}
BENCHMARK(BM_OpenUpdateAndCommit)->Unit(benchmark::kMillisecond);

// python3-olefile on the same file: read_all 0 opens and lists, 1 also reads every stream.
void BM_OlefileReference(benchmark::State &state)
{
    kvbench::RunOlefileReference(state, env().path);
}
BENCHMARK(BM_OlefileReference)->Arg(0)->Arg(1)->ArgNames({"read_all"})->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One 50 MB stream read in 512-byte pieces, as a reader of a large stream does; beside it olefile
// reading the same stream in the same pieces (timed inside python). Aim: faster than olefile.
struct LargeEnv {
    LargeEnv()
    {
        path = dir.filePath(u"large.cfb"_s);
        const auto f = CompoundFile::create(path);
        Stream s = f->root().createStream(u"Large"_s, false);
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 50; ++i)
            s.write(quint64(i) << 20, block);
        f->commit();
    }
    QTemporaryDir dir;
    QString path;
};

LargeEnv &largeEnv()
{
    static LargeEnv e;
    return e;
}

void BM_ReadLargeStreamIn512BytePieces(benchmark::State &state)
{
    largeEnv();
    for (auto _ : state) {
        const auto f = CompoundFile::open(largeEnv().path, false);
        const Stream s = f->root().openStream(u"Large"_s);
        qint64 total = 0;
        for (quint64 pos = 0; pos < s.size(); pos += 512)
            total += s.read(pos, 512).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadLargeStreamIn512BytePieces)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OlefileReadLargeStreamIn512BytePieces(benchmark::State &state)
{
    largeEnv();
    const char *script = R"(
import sys, time, olefile
t = time.perf_counter()
ole = olefile.OleFileIO(sys.argv[1])
s = ole.openstream('Large')
total = 0
while True:
    piece = s.read(512)
    if not piece:
        break
    total += len(piece)
print(time.perf_counter() - t, total)
)";
    for (auto _ : state) {
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(script), largeEnv().path});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python3-olefile is not available (Debian package python3-olefile)");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().split(' ').value(0).toDouble());
    }
}
BENCHMARK(BM_OlefileReadLargeStreamIn512BytePieces)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Opening a valid file of 1 GiB (sixteen 64 MiB streams written by our engine): our open and a
// listing of the root beside olefile's, with the memory each takes for it. Aim: under 50 ms and
// 20 MB. Ours with both sector sizes; olefile with 4096-byte sectors only, as it takes minutes over
// a FAT of two million 512-byte sectors.
struct HugeEnv {
    explicit HugeEnv(int sectorSize)
    {
        path = dir.filePath(u"huge.cfb"_s);
        const QByteArray block(1 << 20, 'h');
        const auto f = CompoundFile::create(path, true, sectorSize);
        for (int i = 0; i < 16; ++i) {
            Stream s = f->root().createStream(u"Part%1"_s.arg(i, 2, 10, QLatin1Char('0')), false);
            for (int k = 0; k < 64; ++k)
                s.write(quint64(k) << 20, block);
            f->commit();
        }
    }
    QTemporaryDir dir;
    QString path;
};

HugeEnv &hugeEnv(int sectorSize = 4096)
{
    static std::map<int, std::unique_ptr<HugeEnv>> files;
    auto &e = files[sectorSize];
    if (!e)
        e = std::make_unique<HugeEnv>(sectorSize);
    return *e;
}

// The memory an open root holds: heap bytes in use while it is open, less those before.
void BM_OpenOneGibibyteFile(benchmark::State &state)
{
    const HugeEnv &env = hugeEnv(int(state.range(0)));
    qint64 peak = 0;
    for (auto _ : state) {
        const qint64 before = qint64(mallinfo2().uordblks);
        const auto f = CompoundFile::open(env.path, false);
        benchmark::DoNotOptimize(f->root().elements().size());
        peak = std::max(peak, qint64(mallinfo2().uordblks) - before);
    }
    state.counters["file_MB"] = double(QFile(env.path).size()) / 1e6;
    state.counters["memory_MB"] = double(peak) / 1e6;
}
BENCHMARK(BM_OpenOneGibibyteFile)->Arg(512)->Arg(4096)->ArgNames({"sector"})->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OlefileOpenOneGibibyteFile(benchmark::State &state)
{
    hugeEnv();
    const char *script = R"(
import sys, time, tracemalloc, olefile
tracemalloc.start()
t = time.perf_counter()
ole = olefile.OleFileIO(sys.argv[1])
names = ole.listdir()
elapsed = time.perf_counter() - t
print(elapsed, tracemalloc.get_traced_memory()[1])
)";
    double memory = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(script), hugeEnv().path});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python3-olefile is not available (Debian package python3-olefile)");
            return;
        }
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(out.value(0).toDouble());
        memory = std::max(memory, out.value(1).toDouble());
    }
    state.counters["memory_MB"] = memory / 1e6; // the peak of what python allocated (tracemalloc)
}
BENCHMARK(BM_OlefileOpenOneGibibyteFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
