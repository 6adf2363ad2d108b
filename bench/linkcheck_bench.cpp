// The local link check of a generated 1,000-page WebSite, side by side in one run with
// `linkchecker` (intern links only, its default) checking the same pages from the same start page.
// Each page links to ten others (one of them missing), three pictures (one missing) and a script.
// The aim: our check in under a tenth of linkchecker's time.
//
//   build/bench/bench_linkcheck --benchmark_counters_tabular=true

#include "walkbench.h"

#include "website/linkchecker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPages = 1000;

struct Site {
    QTemporaryDir dir;
    QString docs;
    Site()
    {
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        docs = kvwalk::makeLinkcheckerSite(dir.path());
        QProcess::execute(u"chmod"_s, {u"-R"_s, u"a+rX"_s, dir.path()});
    }
};

Site &site()
{
    static Site s;
    return s;
}

void BM_KorvexLocalCheck(benchmark::State &state)
{
    TLinkChecker checker({site().docs, {u"html"_s}, {}});
    int findings = 0;
    for (auto _ : state) {
        TCheckResults results;
        QList<const TLinkDocList *> errors;
        QList<const TResourceDocList *> resources;
        findings = checker.CheckFolder(site().docs, true, errors, resources, results);
    }
    state.counters["pages"] = kPages + 1;
    state.counters["findings"] = findings;
}

void BM_LinkcheckerLocalCheck(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(u"linkchecker"_s);
    if (program.isEmpty()) {
        state.SkipWithError("linkchecker is missing (Debian package linkchecker)");
        return;
    }
    int broken = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(program, {u"--no-status"_s, u"--no-warnings"_s, u"-o"_s, u"csv"_s,
                          QUrl::fromLocalFile(site().docs + u"/index.html"_s).toString()});
        p.waitForFinished(-1);
        broken = int(p.readAllStandardOutput().count(";False;"));
    }
    state.counters["pages"] = kPages + 1;
    state.counters["findings"] = broken;
}

} // namespace

BENCHMARK(BM_KorvexLocalCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LinkcheckerLocalCheck)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
