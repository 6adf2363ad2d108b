// Reading the shared ".chk" file of a WebSite with many check-outs. The time per check-out must stay
// flat from 1,000 to 32,000 (items_per_second about the same for every size): a read is one pass.

#include "website/checkfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void BM_ReadCheckOuts(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"site.chk"_s);
    QByteArray text = "[Processes]\r\n1234=Active\r\n\r\n[CheckOut]\r\n";
    for (int i = 0; i < count; ++i)
        text += "/site/folder/page" + QByteArray::number(i) + ".htm=1234\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    TCheckFile chk(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(chk.ReadSectionValues(u"CheckOut"_s));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadCheckOuts)->RangeMultiplier(2)->Range(1000, 32000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
