#pragma once
// The python3-olefile reference the compound-file benchmarks measure us against: opening and
// listing a file (read_all 0), and also reading every stream (read_all 1), timed inside python.

#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

namespace kvbench {

inline const char *const OlefileReadScript = R"(
import sys, time, olefile
t = time.perf_counter()
ole = olefile.OleFileIO(sys.argv[1])
names = ole.listdir()
opened = time.perf_counter()
total = sum(len(ole.openstream(n).read()) for n in names)
done = time.perf_counter()
print(opened - t, done - t, total)
)";

// One benchmark body for a manual-time benchmark with the argument read_all.
inline void RunOlefileReference(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(OlefileReadScript), file});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python3-olefile is not available (Debian package python3-olefile)");
            return;
        }
        const QList<QByteArray> times = python.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(times.value(int(state.range(0))).toDouble());
    }
}

} // namespace kvbench
