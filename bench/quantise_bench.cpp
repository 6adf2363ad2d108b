// Colour reduction and resampling of a 12-megapixel picture, side by side with the tools web
// developers use for the same jobs: pngquant and ImageMagick's convert -colors 256 for the
// quantiser, convert -resize for the resampler. The peers run as processes on the same PNG file,
// so their times include reading and writing it. Aim: quantising faster than ImageMagick.
// The picture is ImageMagick's plasma fractal with a fixed seed; without convert the run stops.

#include "imaging/dither.h"
#include "imaging/quantise.h"
#include "imaging/resample.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// The one test picture, kept twice: as a PNG file for the peer programs and decoded in memory for
// the code under test. The temporary folder also takes the files the peers write.
struct Picture {
    Picture()
    {
        source = dir.filePath(u"photo.png"_s);
        // The fixed seed gives every run the same 4000x3000 picture, 12,000,000 pixels.
        if (!run(u"convert"_s, {u"-size"_s, u"4000x3000"_s, u"-seed"_s, u"7"_s, u"plasma:fractal"_s, source})) {
            std::fprintf(stderr, "convert (Debian package imagemagick) is needed to make the picture\n");
            std::exit(1);
        }
        image = QImage(source).convertToFormat(QImage::Format_RGB888);
    }
    // True only when the program is found, ends normally and returns 0. The wait has no time
    // limit, so a peer that hangs holds up the whole run.
    static bool run(const QString &program, const QStringList &arguments)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QTemporaryDir dir;
    QString source;
    QImage image;
};

Picture &picture()
{
    // Made on the first call and shared from then on, so all rows work on the same pixels.
    static Picture p;
    return p;
}

void BM_OptimisedPalette(benchmark::State &state)
{
    const QImage &image = picture().image;
    for (auto _ : state)
        benchmark::DoNotOptimize(CreateOptimisedPalette(image, 256, 6, false));
    // Items are source pixels. The 64-bit iteration count comes first, which keeps the product
    // 64-bit: 200 iterations of 12,000,000 pixels make 2,400,000,000, too many for a 32-bit int.
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}

void BM_OptimisedPaletteAndDither(benchmark::State &state)
{
    const QImage &image = picture().image;
    for (auto _ : state) {
        QImage out;
        // The palette is made anew in each iteration, so the time covers the whole job, as a
        // peer's does.
        DitherBitmapToPalette(image, CreateOptimisedPalette(image, 256, 6, false), out);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}

void BM_OptimisedPaletteAndMap(benchmark::State &state)
{
    const QImage &image = picture().image;
    for (auto _ : state) {
        QImage out;
        MapBitmapToPalette(CreateOptimisedPalette(image, 256, 6, false), image, out);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}

// A missing peer skips its own row and leaves the others running. The time includes starting the
// process.
void runPeer(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("peer program missing");
        return;
    }
    for (auto _ : state)
        if (!Picture::run(program, arguments))
            state.SkipWithError("peer program failed");
    state.SetItemsProcessed(state.iterations() * picture().image.width() * picture().image.height());
}

void BM_Peer_PngquantNoDither(benchmark::State &state)
{
    Picture &p = picture();
    // --nofs turns dithering off, which makes this the counterpart of BM_OptimisedPaletteAndMap;
    // -f lets later iterations overwrite pq.png.
    runPeer(state, u"pngquant"_s, {u"--nofs"_s, u"-f"_s, u"-o"_s, p.dir.filePath(u"pq.png"_s), u"256"_s, p.source});
}

void BM_Peer_Pngquant(benchmark::State &state)
{
    Picture &p = picture();
    // Dithering stays on here, so compare it with BM_OptimisedPaletteAndDither.
    runPeer(state, u"pngquant"_s, {u"-f"_s, u"-o"_s, p.dir.filePath(u"pq.png"_s), u"256"_s, p.source});
}

void BM_Peer_ConvertColors256(benchmark::State &state)
{
    Picture &p = picture();
    runPeer(state, u"convert"_s, {p.source, u"-colors"_s, u"256"_s, p.dir.filePath(u"im.png"_s)});
}

void BM_Resample(benchmark::State &state)
{
    // The argument is an index into the filter table, so the range registered below must stay
    // within it.
    const TResizeFilter &filter = ResizeFilterTable[state.range(0)];
    state.SetLabel(filter.Name);
    const QImage &image = picture().image;
    for (auto _ : state) {
        // 4000x3000 to 1024x768 keeps the 4:3 shape, a reduction of about 3.9 each way.
        QImage out(1024, 768, QImage::Format_RGB888);
        ResampleStretch(image, out, filter.Filter, filter.Support);
        benchmark::DoNotOptimize(out.constBits());
    }
    // Counts the pixels read, not the 786,432 written, as runPeer does.
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}

void BM_Peer_ConvertResize(benchmark::State &state)
{
    static const char *peers[] = {"Box", "Triangle", "Hermite", "Quadratic", "Cubic", "Lanczos", "Mitchell"};
    const QString filter = QString::fromLatin1(peers[state.range(0)]);
    state.SetLabel(filter.toStdString());
    Picture &p = picture();
    // The "!" forces exactly 1024x768, whatever the picture's proportions.
    runPeer(state, u"convert"_s,
            {p.source, u"-filter"_s, filter, u"-resize"_s, u"1024x768!"_s, p.dir.filePath(u"resized.png"_s)});
}

} // namespace

BENCHMARK(BM_OptimisedPalette)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OptimisedPaletteAndMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OptimisedPaletteAndDither)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time matters for the peers: their work is done in a child process, whose CPU time this
// process's own clock leaves out.
BENCHMARK(BM_Peer_PngquantNoDither)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Peer_Pngquant)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Peer_ConvertColors256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Both ends are included: seven rows, 0 to 6.
BENCHMARK(BM_Resample)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
// Only Box (0) and Lanczos (5) are run.
BENCHMARK(BM_Peer_ConvertResize)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    // Must be set before the application object, which picks its platform plugin when constructed;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Makes the picture before the first benchmark, so that no row's time includes it.
    picture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
