#pragma once
// The main function of the benchmarks that need a Qt application object: the offscreen platform
// unless the caller chose another, the application, then Google Benchmark's usual run.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace kvbench {

// Google Benchmark's usual run over the command line's arguments.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

template <typename Application>
int runWithApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    return runBenchmarks(argc, argv);
}

} // namespace kvbench
