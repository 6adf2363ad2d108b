// A window region from a picture: our row-run builder beside Qt's own QRegion(QBitmap), on the
// splash window's picture and on a 4000 × 4000 noise picture (the worst case: about eight million
// one-pixel runs). The fair pair per picture is BM_RegionFromImage and BM_QtBitmapRegion: both
// start from the same image in memory; Qt's is given the mask bitmap ready made.

#include "benchmain.h"
#include "ui/widgets/formregion.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include "buildpaths.h"

namespace {

QImage Picture(int which)
{
    if (which == 0)
        return QImage(QStringLiteral(KORVEX_SOURCE_DATA_DIR "/pictures/splashback.png")).convertToFormat(QImage::Format_RGB32);
    QImage noise(4000, 4000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.bounded(2) ? qRgb(0, 0, 255) : qRgb(200, 100, 0);
    }
    return noise;
}

const QImage &Cached(int which)
{
    static const QImage pictures[2] = {Picture(0), Picture(1)};
    return pictures[which];
}

void BM_RegionFromImage(benchmark::State &state)
{
    const QImage &image = Cached(int(state.range(0)));
    for (auto _ : state) {
        const QRegion region = RegionFromImage(image, QColor(0, 0, 255));
        benchmark::DoNotOptimize(region.rectCount());
    }
    state.SetLabel(state.range(0) ? "noise 4000x4000" : "splash 484x308");
}

void BM_QtBitmapRegion(benchmark::State &state)
{
    const QImage &image = Cached(int(state.range(0)));
    const QBitmap mask = QBitmap::fromImage(image.createMaskFromColor(qRgb(0, 0, 255), Qt::MaskOutColor));
    for (auto _ : state) {
        const QRegion region(mask);
        benchmark::DoNotOptimize(region.rectCount());
    }
    state.SetLabel(state.range(0) ? "noise 4000x4000" : "splash 484x308");
}

BENCHMARK(BM_RegionFromImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtBitmapRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QGuiApplication>(argc, argv);
}
