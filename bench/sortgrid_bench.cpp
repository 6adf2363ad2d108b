// The sortable grid with 100,000 lines: load, sort by the first column as numbers, save; beside it
// GNU sort doing the same (sort -t';' -k1,1n -s, title line apart) on the same file. Aims: the sort
// under 300 ms, load and save each under 200 ms.

#include "benchmain.h"
#include "ui/widgets/sortgrid.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Data {
    Data()
    {
        file = dir.filePath(QStringLiteral("rows.csv"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray text = "Key;Id;Name\n";
        QRandomGenerator rng(100000);
        for (int i = 0; i < 100000; ++i)
            text += QByteArray::number(int(rng.bounded(200000)) - 100000) + ';' + QByteArray::number(i) + ";name "
                  + QByteArray::number(rng.bounded(1000000)) + '\n';
        f.write(text);
    }
    QTemporaryDir dir;
    QString file;
};

Data &data()
{
    static Data d;
    return d;
}

void BM_Korvex_Load(benchmark::State &state)
{
    const QString file = data().file; // made before the clock runs
    TSortGrid g;
    g.SetFixedCols(0);
    for (auto _ : state)
        g.LoadFromFile(file, u';');
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Korvex_Load)->Unit(benchmark::kMillisecond);

void BM_Korvex_SortNumbers(benchmark::State &state)
{
    TSortGrid g;
    g.SetFixedCols(0);
    g.LoadFromFile(data().file, u';');
    for (auto _ : state) {
        g.SortColumn(0, {2, 0, true});
        state.PauseTiming();
        g.UndoSort();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Korvex_SortNumbers)->Unit(benchmark::kMillisecond);

void BM_Korvex_Save(benchmark::State &state)
{
    TSortGrid g;
    g.SetFixedCols(0);
    g.LoadFromFile(data().file, u';');
    const QString out = data().dir.filePath(QStringLiteral("out.csv"));
    for (auto _ : state)
        g.SaveToFile(out, u';');
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Korvex_Save)->Unit(benchmark::kMillisecond);

// GNU sort: reading, sorting and writing in one run (compare with load + sort + save).
void BM_Peer_GnuSort(benchmark::State &state)
{
    const QString out = data().dir.filePath(QStringLiteral("gnu.csv"));
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QStringLiteral("tail -n +2 \"$1\" | LC_ALL=C sort -t';' -k1,1n -s > \"$2\""),
                                       QStringLiteral("sh"), data().file, out});
        p.waitForFinished(-1);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Peer_GnuSort)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
