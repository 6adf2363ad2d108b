// Loading a file into the text buffer and saving it again, beside vim doing the same, in one run:
// each side runs in a process of its own (this program started again with --load-save, and
// `vim -u NONE -i NONE -N -n -es -c "w! out" -c "qa!" in`) on 50 MB and 200 MB pages, timed from
// the start of the process to its end.
//
// Counters: korvex_s and vim_s (wall time of one load+save), ratio (korvex_s / vim_s; aim <= 1),
// and the peak resident memory of each process less that of the same program on a tiny file, as a
// multiple of the file's size (korvex_peak_per_byte, vim_peak_per_byte).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_loadsave && build-bench/bench/bench_loadsave

#include "benchmain.h"
#include "components/textbuffer.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const char *g_self = nullptr;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Lines of HTML of varied length with a few non-ASCII characters, about bytes long.
QString pageOf(qsizetype bytes)
{
    const QString path = scratch().filePath(u"page-%1.htm"_s.arg(bytes));
    if (QFile::exists(path))
        return path;
    std::mt19937 rng(11);
    const char *pieces[] = {"<p class=\"x\">", "Lorem ipsum ", "dolor sit amet, ", "caf\xC3\xA9 ", "</p>",
                            "<a href=\"y.htm\">", "</a>", "<td>cell</td>", "\t"};
    QByteArray data;
    data.reserve(bytes + 256);
    while (data.size() < bytes) {
        data += pieces[rng() % std::size(pieces)];
        if (rng() % 6 == 0)
            data += "\n";
    }
    data += "\n"; // vim ends a file with a line break
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

struct Run {
    double seconds = 0;
    double peakBytes = 0;
    bool ok = false;
};

// Runs the program to its end: its wall time and peak resident memory.
Run runProcess(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = double(usage.ru_maxrss) * 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run korvex(const QString &in, const QString &out)
{
    return runProcess({g_self, "--load-save", in.toStdString(), out.toStdString()});
}

Run vim(const QString &in, const QString &out)
{
    return runProcess({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-c", "w! " + out.toStdString(), "-c", "qa!",
                       in.toStdString()});
}

bool sameFile(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

void BM_LoadSaveBesideVim(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(u"vim"_s).isEmpty()) {
        state.SkipWithError("vim is not installed");
        return;
    }
    const qsizetype bytes = qsizetype(state.range(0)) << 20;
    const QString in = pageOf(bytes);
    const QString tiny = scratch().filePath(u"tiny.htm"_s);
    {
        QFile f(tiny);
        f.open(QIODevice::WriteOnly);
        f.write("<p>a</p>\n");
    }
    const QString ours = scratch().filePath(u"ours.htm"_s), theirs = scratch().filePath(u"theirs.htm"_s);
    const double korvexBase = korvex(tiny, ours).peakBytes, vimBase = vim(tiny, theirs).peakBytes;
    double k = 0, v = 0, kPeak = 0, vPeak = 0;
    int rounds = 0;
    for (auto _ : state) {
        // In turns, so that both see the same state of the machine and of the page cache.
        const Run a = korvex(in, ours);
        const Run b = vim(in, theirs);
        if (!a.ok || !b.ok) {
            state.SkipWithError("a load and save failed");
            return;
        }
        k += a.seconds;
        v += b.seconds;
        kPeak = std::max(kPeak, a.peakBytes - korvexBase);
        vPeak = std::max(vPeak, b.peakBytes - vimBase);
        ++rounds;
    }
    if (!sameFile(ours, in))
        state.SkipWithError("our saved file differs from the page");
    else if (!sameFile(theirs, in))
        state.SkipWithError("vim's saved file differs from the page");
    state.counters["korvex_s"] = k / rounds;
    state.counters["vim_s"] = v / rounds;
    state.counters["ratio"] = k / v;
    state.counters["korvex_peak_per_byte"] = kPeak / double(bytes);
    state.counters["vim_peak_per_byte"] = vPeak / double(bytes);
}
BENCHMARK(BM_LoadSaveBesideVim)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    g_self = argv[0];
    if (argc == 4 && std::strcmp(argv[1], "--load-save") == 0) {
        TTextBuffer buffer;
        buffer.Load(QString::fromLocal8Bit(argv[2]));
        buffer.Save(QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    return kvbench::runBenchmarks(argc, argv);
}
