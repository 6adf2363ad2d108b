// Korvex Express conversion of large synthetic files: text records of 1 KB holding carriage
// returns, and link records, in files of 10 and 20 MB. The 20 MB row should take twice the time of
// the 10 MB row, not four times. The file rows read the document from disk, as File > Open does.
// The page is appended to in place and never copied whole: what is left beyond the reading of the
// records is the first touch of the page's memory, which a loaded virtual machine makes slow.
//
//   build-bench/bench/bench_kvxread --benchmark_counters_tabular=true

#include "ui/docwindow/kvxreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void appendInt(QByteArray &out, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((quint32(v) >> (8 * i)) & 0xFF));
}

void appendString(QByteArray &out, const QByteArray &s)
{
    appendInt(out, qint32(s.size() - 1));
    out.append(s);
}

QByteArray makeFile(qsizetype megabytes)
{
    QByteArray text(1000, 'x');
    for (int i = 50; i < text.size(); i += 80)
        text[i] = '\r';
    QByteArray records;
    qint32 count = 0;
    while (records.size() < megabytes * 1000000) {
        appendInt(records, 0);
        appendString(records, text);
        appendInt(records, 2);
        records.append('\1');
        appendInt(records, 1);
        appendString(records, "before");
        appendString(records, "http://example.org/page.html");
        appendString(records, "link");
        appendString(records, "after");
        appendInt(records, 0);
        records.append('\0');
        count += 2;
    }
    QByteArray file = "Korvex Express File1.06";
    appendString(file, "header one");
    appendString(file, "header two");
    appendInt(file, count);
    return file + records;
}

void BM_ConvertKVX(benchmark::State &state)
{
    const QByteArray data = makeFile(state.range(0));
    qsizetype produced = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        const QString page = ConvertKVXToHTML(buffer);
        produced = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
    state.counters["input_MB"] = double(data.size()) / 1e6;
    state.counters["output_Mchars"] = double(produced) / 1e6;
}
BENCHMARK(BM_ConvertKVX)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ConvertKVXFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString name = folder.path() + QStringLiteral("/big.kve");
    const QByteArray data = makeFile(state.range(0));
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            state.SkipWithError("can not write the document");
            return;
        }
    }
    for (auto _ : state) {
        const QString page = ConvertKVXFileToHTML(name);
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
BENCHMARK(BM_ConvertKVXFile)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
