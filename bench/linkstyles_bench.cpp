// Linking a style sheet into 10,000 pages, beside `sed -i` inserting the same line before </head>
// in one run over the same pages. Each page is rewritten atomically (a new file renamed over the
// old), as sed -i does, in one batch flushed to disk at its end (sed does not flush at all); aim:
// within three times sed's time.

#include "platform/programfolder.h"
#include "platform/filewrites.h"
#include "ui/styles/linkstyles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int pageCount = 10000;

QStringList makePages(const QString &root)
{
    QStringList files;
    const QByteArray body = QByteArray("<p>Some text of the page.</p>\n").repeated(40);
    for (int i = 0; i < pageCount; ++i) {
        const QString folder = root + u"/d"_s + QString::number(i / 500);
        QDir().mkpath(folder);
        const QString path = folder + u"/page"_s + QString::number(i) + u".html"_s;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("<html>\n<head>\n<title>Page</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n");
        files << path;
    }
    return files;
}

void BM_LinkSheetIntoPages(benchmark::State &state)
{
    double flushMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QStringList files = makePages(dir.path());
        kv::styles::TLinkJob job;
        job.SheetsToAdd = {u"site.css"_s};
        job.SheetFolder = dir.path();
        state.ResumeTiming();
        // As the linking walk does: one batch, flushed before it is done.
        kv::TBatchedWrites batch;
        for (const QString &file : files)
            benchmark::DoNotOptimize(kv::styles::LinkStylesIntoFile(file, job));
        QElapsedTimer flush;
        flush.start();
        batch.Finish();
        flushMs += double(flush.elapsed());
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
    // The part of the time spent flushing the pages to disk at the end.
    state.counters["flush_ms"] = flushMs / double(state.iterations());
}
BENCHMARK(BM_LinkSheetIntoPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SedInsertIntoPages(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QStringList files = makePages(dir.path());
        state.ResumeTiming();
        QProcess sed;
        sed.start(u"xargs"_s, {u"-0"_s, u"sed"_s, u"-i"_s, u"s#</head>#<LINK REL=\"StyleSheet\" HREF=\"site.css\">\\n</head>#"_s});
        sed.waitForStarted();
        sed.write(files.join(QChar(0)).toUtf8());
        sed.closeWriteChannel();
        sed.waitForFinished(-1);
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
}
BENCHMARK(BM_SedInsertIntoPages)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) { return kvbench::runWithApplication<QCoreApplication>(argc, argv); }
