// Rewriting every page of a folder with the shared write, in one batch (what a site-wide replace or
// an upload to a folder does per page: a new file given the old one's owner, group, attributes and
// mode, renamed over it, the run made durable once at its end), beside `sed -i` rewriting the same
// pages in the same run (a new file renamed over each, never flushed). On disk (the build's folder)
// and on tmpfs (/dev/shm); aim: within 2x sed on tmpfs, 3x on disk.
// Links: korvex_platform

#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList makePages(const QString &root, int count)
{
    QStringList files;
    const QByteArray body = QByteArray("<p>Some text of the page, MARK.</p>\n").repeated(100);
    for (int i = 0; i < count; ++i) {
        const QString folder = root + u"/d"_s + QString::number(i / 500);
        QDir().mkpath(folder);
        const QString path = folder + u"/page"_s + QString::number(i) + u".html"_s;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("<html>\n<body>\n" + body + "</body>\n</html>\n");
        files << path;
    }
    return files;
}

QString baseFolder(bool tmpfs)
{
    return tmpfs ? u"/dev/shm"_s : QDir::currentPath();
}

// state.range(0): the pages; state.range(1): 1 on tmpfs.
void BM_SharedWriteBatch(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir home(baseFolder(false) + u"/kvhome-XXXXXX"_s);
    qputenv("KORVEX_HOME", QFile::encodeName(home.path()));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(baseFolder(state.range(1) != 0) + u"/kvbench-XXXXXX"_s);
        const QStringList files = makePages(dir.path(), count);
        state.ResumeTiming();
        kv::TBatchedWrites batch;
        for (const QString &file : files) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            QByteArray text = f.readAll();
            text.replace("MARK", "DONE");
            if (!kv::writeFileAtomically(file, text))
                state.SkipWithError("a write failed");
        }
        if (!batch.Finish())
            state.SkipWithError("the batch did not end");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PeerSedInPlace(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(baseFolder(state.range(1) != 0) + u"/kvbench-XXXXXX"_s);
        makePages(dir.path(), count);
        state.ResumeTiming();
        QProcess sed;
        sed.setWorkingDirectory(dir.path());
        sed.start(u"sh"_s, {u"-c"_s, u"find . -name '*.html' -print0 | xargs -0 sed -i s/MARK/DONE/g"_s});
        sed.waitForFinished(-1);
        if (sed.exitCode() != 0)
            state.SkipWithError("sed failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_SharedWriteBatch)->Args({1000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerSedInPlace)->Args({1000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
