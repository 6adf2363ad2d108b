// Opening a WebSite of 5,000 documents in the WebSites panel (tree, documents list, tasks) beside
// listing the same folder with `find`; argument 0: the pages in 50 folders, 1: all in the Documents
// folder, which the documents list then shows. The panel must show the WebSite in well under a second.

#include "benchmain.h"
#include "ui/shell/shelllist.h"
#include "ui/website/websitespanel.h"
#include "website/project.h"
#include "website/websitefixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// 5,000 pages in 50 folders (flat: all in the Documents folder, so the documents list shows them all).
struct TBigSite {
    explicit TBigSite(bool flat = false)
    {
        qputenv("KORVEX_HOME", home.path().toLocal8Bit());
        for (int f = 0; f < 50 && flat; ++f)
            for (int i = 0; i < 100; ++i) {
                QFile page(docs + u"/page"_s + QString::number(f * 100 + i) + u".htm"_s);
                QDir().mkpath(docs);
                page.open(QIODevice::WriteOnly);
                page.write("<html><body><a href=\"index.htm\">home</a></body></html>");
            }
        for (int f = 0; f < 50 && !flat; ++f) {
            const QString folder = docs + u"/folder"_s + QString::number(f);
            QDir().mkpath(folder);
            for (int i = 0; i < 100; ++i) {
                QFile page(folder + u"/page"_s + QString::number(i) + u".htm"_s);
                page.open(QIODevice::WriteOnly);
                page.write("<html><body><a href=\"../index.htm\">home</a></body></html>");
            }
        }
        QFile index(docs + u"/index.htm"_s);
        index.open(QIODevice::WriteOnly);
        index.write("<p>home</p>");
        index.close();
        kvtest::writeSmallWebSite(file, docs)->Commit();
    }
    QTemporaryDir home, dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
};

TBigSite &bigSite(bool flat)
{
    static TBigSite folders(false), pages(true);
    return flat ? pages : folders;
}

void BM_OpenInWebSitesPanel(benchmark::State &state)
{
    TBigSite &site = bigSite(state.range(0) != 0);
    for (auto _ : state) {
        TKorvexProject model;
        kv::website::TWebSitesPanel panel(&model);
        panel.resize(300, 600);
        panel.show();
        model.OpenWebSite(site.file);
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["listed"] = panel.Files()->Model()->rowCount();
        model.CloseWebSite(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenInWebSitesPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindListing(benchmark::State &state)
{
    TBigSite &site = bigSite(state.range(0) != 0);
    const QString find = QStandardPaths::findExecutable(u"find"_s);
    if (find.isEmpty()) {
        state.SkipWithError("find is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.start(find, {site.docs});
        process.waitForFinished();
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}
BENCHMARK(BM_FindListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return kvbench::runWithApplication<QApplication>(argc, argv); }
