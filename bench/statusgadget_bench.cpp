// The status-bar gadget runs all day in the status bar: with the pointer still it must idle under 1%
// of a core in its busiest displays (the pointer position and the eyes, 50 ms timers, and a text
// that scrolls every 50 ms). Each case runs the event loop for a few seconds and reports the share
// of a core the process used (cpu_percent). Best run on a real X server:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build-bench/bench/bench_statusgadget
// Beside it, when x11-apps is installed, xeyes is timed the same way (BM_Peer_XEyes) as a yardstick.

#include "benchmain.h"
#include "ui/widgets/statusgadget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <unistd.h>

namespace {

constexpr int kSeconds = 5;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds a child process used so far, from /proc/<pid>/stat (user + system ticks).
double ChildCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void RunLoop(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for kSeconds a round and reports the process's processor time as a share of
// the wall time.
void MeasureIdle(benchmark::State &state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double before = ProcessCpuSeconds();
        RunLoop(kSeconds);
        cpu = ProcessCpuSeconds() - before;
        wall = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}

void BM_GadgetIdle(benchmark::State &state)
{
    const int display = int(state.range(0));
    TCoolEyes gadget;
    gadget.resize(70, 25);
    gadget.show();
    gadget.ChooseDisplay(display);
    if (display == 0)
        gadget.SetCustomText(state.range(1) ? QStringLiteral("Line 12345, Column 67 - a caret report wider than the panel")
                                            : QStringLiteral("1 : 1"));
    RunLoop(1); // settle: first paints, window mapping
    MeasureIdle(state);
    state.counters["repaints"] = gadget.Repaints();
    state.SetLabel(coolEyes::DisplayCaption(display).toStdString() + (gadget.Scrolling() ? ", scrolling" : "") + " ("
                   + QApplication::platformName().toStdString() + ")");
}
BENCHMARK(BM_GadgetIdle)->Args({4, 0})->Args({7, 0})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor: the same event loop with no gadget in it.
void BM_EmptyLoop(benchmark::State &state)
{
    RunLoop(1);
    MeasureIdle(state);
}
BENCHMARK(BM_EmptyLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Peer_XEyes(benchmark::State &state)
{
    const QString xeyes = QStandardPaths::findExecutable(QStringLiteral("xeyes"));
    if (xeyes.isEmpty() || QApplication::platformName() != u"xcb") {
        state.SkipWithError("xeyes (x11-apps) or an X server is missing");
        return;
    }
    QProcess p;
    p.start(xeyes, {QStringLiteral("-geometry"), QStringLiteral("70x25")});
    if (!p.waitForStarted()) {
        state.SkipWithError("xeyes did not start");
        return;
    }
    RunLoop(1);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double before = ChildCpuSeconds(p.processId());
        RunLoop(kSeconds);
        cpu = ChildCpuSeconds(p.processId()) - before;
        wall = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
    }
    p.kill();
    p.waitForFinished();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_Peer_XEyes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("KORVEX_HOME", QFile::encodeName(home.path()));
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
