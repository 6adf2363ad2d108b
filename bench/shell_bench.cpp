// The namespace's heavy paths beside the tools a user would compare them with, in one run:
//   copying a site tree with the file-operation engine and with `cp -r` (then `diff -r` checks it);
//   expanding a folder of 20,000 files in the folder tree and listing it with `ls -f | wc -l`.
// KORVEX_BENCH_COPY_FILES (10000) and KORVEX_BENCH_COPY_KB (10; 100 gives the 1 GB tree) size the tree.

#include "benchmain.h"
#include "shell/fileoperations.h"
#include "shell/shellnamespace.h"
#include "ui/shell/shelltree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QTemporaryDir &workDir()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/kvshellbench-XXXXXX"));
    return dir;
}

// The source tree: files spread over 100 folders in two levels, made once.
QString sourceTree()
{
    static QString root;
    if (!root.isEmpty())
        return root;
    root = workDir().path() + QStringLiteral("/site");
    const int files = envInt("KORVEX_BENCH_COPY_FILES", 10000);
    const int kb = envInt("KORVEX_BENCH_COPY_KB", 10);
    QByteArray block(kb * 1024, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/d%2/e%3").arg(root).arg(i % 10).arg((i / 10) % 10);
        QDir().mkpath(folder);
        QFile f(QStringLiteral("%1/page%2.htm").arg(folder).arg(i));
        f.open(QIODevice::WriteOnly);
        block[0] = static_cast<char>(i);
        f.write(block);
    }
    QProcess::execute(QStringLiteral("sync"), {});
    return root;
}

void removeTree(const QString &path) { QDir(path).removeRecursively(); }

void BM_CopyTree_Korvex(benchmark::State &state)
{
    const QString src = sourceTree();
    const QString dest = workDir().path() + QStringLiteral("/dest-korvex");
    bool identical = true;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dest);
        QDir().mkpath(dest);
        state.ResumeTiming();
        TFileOperation op(TFileOpKind::Copy, {src}, dest);
        op.Start();
        op.Wait();
        if (!op.Succeeded())
            state.SkipWithError("the copy failed");
    }
    // Checked once after the timed rounds, so that reading both trees does not push the source out
    // of the page cache before the next round (cp's rounds do not pay for it either).
    identical = QProcess::execute(QStringLiteral("diff"), {QStringLiteral("-r"), src, dest + QStringLiteral("/site")}) == 0;
    state.counters["identical(diff -r)"] = identical ? 1 : 0;
    state.counters["files"] = envInt("KORVEX_BENCH_COPY_FILES", 10000);
    state.SetBytesProcessed(state.iterations() * qint64(envInt("KORVEX_BENCH_COPY_FILES", 10000)) * envInt("KORVEX_BENCH_COPY_KB", 10) * 1024);
    removeTree(dest);
}

void BM_CopyTree_cp(benchmark::State &state)
{
    const QString src = sourceTree();
    const QString dest = workDir().path() + QStringLiteral("/dest-cp");
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dest);
        QDir().mkpath(dest);
        state.ResumeTiming();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), src, dest});
    }
    state.SetBytesProcessed(state.iterations() * qint64(envInt("KORVEX_BENCH_COPY_FILES", 10000)) * envInt("KORVEX_BENCH_COPY_KB", 10) * 1024);
    removeTree(dest);
}

QString bigFolder()
{
    static QString dir;
    if (!dir.isEmpty())
        return dir;
    dir = workDir().path() + QStringLiteral("/big/files");
    QDir().mkpath(dir);
    for (int i = 0; i < 20000; ++i) {
        QFile f(QStringLiteral("%1/file%2.htm").arg(dir).arg(i));
        f.open(QIODevice::WriteOnly);
    }
    return dir;
}

// Expanding the node of a folder of 20,000 files (reading, sorting and adding the nodes).
void BM_TreeExpand20000(benchmark::State &state)
{
    const QString folder = bigFolder();
    TPTCustomShellTree tree;
    tree.SetOptions((DefaultShellTreeOptions | ptstoIncludeNonFolders) & ~ptstoDynamicRefresh);
    tree.resize(400, 600);
    tree.show();
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree.SetBaseFolder(ShellNamespace::PathToPidl(QFileInfo(folder).absolutePath()));
        QTreeWidgetItem *node = tree.FindPath(folder);
        QApplication::processEvents();
        state.ResumeTiming();
        node->setExpanded(true);
        tree.scrollToItem(node->child(0));
        tree.viewport()->repaint();
        nodes = node->childCount();
    }
    state.counters["nodes"] = nodes;
}

void BM_ls_f(benchmark::State &state)
{
    const QString folder = bigFolder();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ls -f \"$1\" | wc -l"), QStringLiteral("sh"), folder});
        p.waitForFinished();
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

} // namespace

BENCHMARK(BM_CopyTree_Korvex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyTree_cp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TreeExpand20000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ls_f)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
