// Listing a folder of 20,000 files and 2,000 folders in the shell file list beside `ls -l` in one run,
// with the first paint of the list and sorting by size.

#include "benchmain.h"
#include "ui/shell/shelllist.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The folder is filled on the first call and then shared, since the library may run each benchmark
// function several times; the static QTemporaryDir deletes it at exit.
QString bigFolder()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/kvlistbench-XXXXXX"));
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 20000; ++i) {
            QFile f(QStringLiteral("%1/page%2.htm").arg(dir.path()).arg(i));
            f.open(QIODevice::WriteOnly);
            // Sizes run from 0 to 4095 bytes and then repeat: files 0 and 4096 are both empty, so
            // a sort by size meets many ties.
            f.write(QByteArray(i % 4096, 'x'));
        }
        for (int i = 0; i < 2000; ++i)
            QDir(dir.path()).mkdir(QStringLiteral("folder%1").arg(i));
        made = true;
    }
    return dir.path();
}

void BM_List_Korvex(benchmark::State &state)
{
    const QString folder = bigFolder();
    for (auto _ : state) {
        TPTShellListModel model;
        model.SetFolder(folder);
        benchmark::DoNotOptimize(model.rowCount());
        // 20,000 files plus 2,000 folders; the count is read straight after SetFolder, so rows
        // that arrived later would fail the run.
        if (model.rowCount() != 22000)
            state.SkipWithError("incomplete listing");
    }
}
BENCHMARK(BM_List_Korvex)->Unit(benchmark::kMillisecond);

void BM_List_LsL(benchmark::State &state)
{
    const QString folder = bigFolder();
    for (auto _ : state) {
        QProcess ls;
        // Discarding the output keeps QProcess from buffering 22,000 lines within the timed round.
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
        // -1 lifts the default limit of 30 seconds.
        ls.waitForFinished(-1);
    }
}
BENCHMARK(BM_List_LsL)->Unit(benchmark::kMillisecond);

void BM_List_FirstPaint(benchmark::State &state)
{
    const QString folder = bigFolder();
    for (auto _ : state) {
        TPTShellList list;
        list.resize(800, 600);
        list.SetViewStyle(TPTShellList::vsReport);
        list.SetFolder(folder);
        list.show();
        QImage image(list.size(), QImage::Format_ARGB32);
        // Draws the widget at once, without waiting for the event loop to deliver a paint event.
        list.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_List_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_SortBySize(benchmark::State &state)
{
    TPTShellListModel model;
    model.SetFolder(bigFolder());
    int key = 2;
    for (auto _ : state) {
        model.SetSortKey(key);
        // The key goes 2, -2, 2, so no round asks for the order already set.
        key = -key;
    }
}
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
