// Save of a 200 MB page beside vim's `:w` of the same file, in one run: by a new file renamed over the
// page (the user's own page of one name) and in place (the page has a second hard link, so both
// write into the page after a flushed copy of its old text: vim's backup copy, our journal's copy).
// Korvex is timed around TTextBuffer::Save of the loaded page with one character inserted; vim around
// the `:w` alone, inside vim (reltime), started as `vim -u NONE -i NONE -N -n -es` on the page with
// one character inserted. Both flush what they write (vim's 'fsync' is on by default). On disk: the
// folder the benchmark runs in.
//
// Counters: korvex_s and vim_s (one save), ratio (korvex_s / vim_s; aim <= 1.2).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_pagesave && build-bench/bench/bench_pagesave
// Links: korvex_components korvex_platform

#include "benchmain.h"
#include "components/textbuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kPageBytes = qsizetype(200) << 20;

// Lines of HTML of varied length, kPageBytes long.
QByteArray pageText()
{
    std::mt19937 rng(7);
    const char *pieces[] = {"<p class=\"x\">", "Lorem ipsum ", "dolor sit amet, ", "</p>", "<a href=\"y.htm\">", "</a>",
                            "<td>cell</td>"};
    QByteArray data;
    data.reserve(kPageBytes + 256);
    while (data.size() < kPageBytes) {
        data += pieces[rng() % std::size(pieces)];
        if (rng() % 6 == 0)
            data += "\n";
    }
    data.truncate(kPageBytes);
    return data;
}

// A fresh page in dir (with a second name when inPlace), as the benchmark's folder's disk holds it.
QString makePage(const QTemporaryDir &dir, const QByteArray &text, bool inPlace)
{
    const QString page = dir.filePath(u"page.htm"_s), other = dir.filePath(u"other.htm"_s);
    QFile::remove(page);
    QFile::remove(other);
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    f.close();
    if (inPlace && ::link(QFile::encodeName(page).constData(), QFile::encodeName(other).constData()) != 0)
        return {};
    return page;
}

// vim's `:w` of the page with a character inserted, timed inside vim; seconds, or -1.
double vimWrite(const QString &page, const QTemporaryDir &dir)
{
    const QString timing = dir.filePath(u"vim-time.txt"_s);
    QFile::remove(timing);
    QProcess vim;
    vim.start(u"vim"_s, {u"-u"_s, u"NONE"_s, u"-i"_s, u"NONE"_s, u"-N"_s, u"-n"_s, u"-es"_s, u"-c"_s, u"normal! ix"_s,
                         u"-c"_s, u"let g:t = reltime()"_s, u"-c"_s, u"w"_s, u"-c"_s,
                         u"call writefile([reltimestr(reltime(g:t))], '%1')"_s.arg(timing), u"-c"_s, u"qa!"_s, page});
    if (!vim.waitForFinished(600000))
        return -1;
    QFile f(timing);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double seconds = f.readAll().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// state.range(0): 1 in place (a page with a second name), 0 by a new file.
void BM_PageSaveBesideVim(benchmark::State &state)
{
    const bool inPlace = state.range(0) != 0;
    if (QStandardPaths::findExecutable(u"vim"_s).isEmpty()) {
        state.SkipWithError("vim is missing: scripts/setup.sh --bench installs it");
        return;
    }
    QTemporaryDir home(QDir::currentPath() + u"/kvhome-XXXXXX"_s);
    qputenv("KORVEX_HOME", QFile::encodeName(home.path()));
    QTemporaryDir dir(QDir::currentPath() + u"/kvbench-XXXXXX"_s);
    const QByteArray text = pageText();
    double korvexTotal = 0, vimTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString page = makePage(dir, text, inPlace);
        if (page.isEmpty()) {
            state.SkipWithError("cannot make the page");
            return;
        }
        ::sync();
        const double vim = vimWrite(page, dir);
        if (vim < 0) {
            state.SkipWithError("vim did not write the page");
            return;
        }
        page = makePage(dir, text, inPlace);
        TTextBuffer buffer;
        buffer.Load(page);
        buffer.InsertText(0, u"x"_s);
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        try {
            buffer.Save(page);
        } catch (const Exception &e) {
            state.SkipWithError(e.Message().toStdString().c_str());
            return;
        }
        const double korvex = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        korvexTotal += korvex;
        vimTotal += vim;
    }
    const double runs = double(state.iterations());
    state.counters["korvex_s"] = korvexTotal / runs;
    state.counters["vim_s"] = vimTotal / runs;
    state.counters["ratio"] = vimTotal > 0 ? korvexTotal / vimTotal : 0;
}

BENCHMARK(BM_PageSaveBesideVim)->Arg(0)->Arg(1)->ArgName("in_place")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
