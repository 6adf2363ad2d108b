// The image lab's runs beside the tools web developers use, on the same photographs in one run:
// - 64- and 256-colour GIF (optimised palette, dithered) beside pngquant and ImageMagick's
//   convert -colors, as the PSNR of each result against the photograph (aim: within 0.5 dB of each);
// - resizing with Lanczos3 beside convert -filter Lanczos -resize, as the PSNR of a half-size round
//   trip against the photograph (aim: within 0.5 dB), and the time of each (aim: not slower).
//   Both sides work on the same 8-bit picture with an 8-bit half: convert is given the picture as
//   the lab reads it, and its half is rounded to 8 bits before the way back, as the lab's is. Fed
//   a 16-bit file and left to keep a 16-bit half, convert gains about 0.5 dB from the depth alone
//   (52.74 against 52.17 dB on the stand-ins). Its results are written with 16 bits and rounded
//   here, because its own 8-bit writes after a resize cut instead of rounding (-1 level on
//   average over the round trip).
// The photographs are the JPEG and PNG files of KORVEX_PHOTO_DIR; without it, two plasma pictures
// made by ImageMagick stand in. The peers run as processes on the same files, so their times include
// reading and writing them.

#include "../tests/imaging/psnr.h"
#include "benchmain.h"
#include "imaging/imagelab.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct Photos {
    Photos()
    {
        const QString folder = qEnvironmentVariable("KORVEX_PHOTO_DIR");
        if (!folder.isEmpty()) {
            for (const QFileInfo &f : QDir(folder).entryInfoList({u"*.jpg"_s, u"*.jpeg"_s, u"*.png"_s}, QDir::Files))
                files << f.absoluteFilePath();
        } else {
            std::fprintf(stderr, "KORVEX_PHOTO_DIR is not set: plasma pictures stand in for photographs\n");
            for (int seed : {3, 11}) {
                const QString file = dir.filePath(u"plasma%1.png"_s.arg(seed));
                if (run(u"convert"_s, {u"-size"_s, u"1600x1200"_s, u"-seed"_s, QString::number(seed), u"plasma:fractal"_s,
                                        u"-blur"_s, u"0x1"_s, file}))
                    files << file;
            }
        }
        for (const QString &file : std::as_const(files)) {
            images << QImage(file).convertToFormat(QImage::Format_RGB888);
            // The peers get the picture as the lab reads it, as a PNG: pngquant reads nothing else.
            sources << dir.filePath(u"source%1.png"_s.arg(sources.size()));
            images.last().save(sources.last());
        }
    }
    QTemporaryDir dir;
    QStringList files, sources;
    QList<QImage> images;
};

Photos &photos()
{
    static Photos p;
    return p;
}

// The mean over the photographs of PSNR(result, photograph), with the result made by `make`.
template <typename Make>
double meanPsnr(Make make)
{
    double sum = 0;
    const Photos &p = photos();
    for (qsizetype i = 0; i < p.images.size(); ++i)
        sum += kvtest::psnr(make(i), p.images[i]);
    return p.images.isEmpty() ? 0 : sum / double(p.images.size());
}

void BM_GifColours(benchmark::State &state)
{
    const int colours = int(state.range(0));
    kv::imagelab::TGifRunOptions options;
    options.ReducePalette = true;
    options.MaxColours = colours;
    options.Dither = true;
    Photos &p = photos();
    if (p.images.isEmpty()) {
        state.SkipWithError("no photographs");
        return;
    }
    double lab = 0;
    for (auto _ : state)
        lab = meanPsnr([&](qsizetype i) { return kv::imagelab::ConvertToGif(p.images[i], options); });
    const QString n = QString::number(colours);
    const double pngquant = meanPsnr([&](qsizetype i) {
        const QString out = p.dir.filePath(u"pq%1.png"_s.arg(i));
        return run(u"pngquant"_s, {u"-f"_s, u"-o"_s, out, n, p.sources[i]}) ? QImage(out) : QImage();
    });
    QElapsedTimer clock;
    clock.start();
    const double magick = meanPsnr([&](qsizetype i) {
        const QString out = p.dir.filePath(u"im%1.png"_s.arg(i));
        return run(u"convert"_s, {p.sources[i], u"-colors"_s, n, out}) ? QImage(out) : QImage();
    });
    state.counters["lab_dB"] = lab;
    state.counters["pngquant_dB"] = pngquant;
    state.counters["convert_dB"] = magick;
    state.counters["convert_ms"] = double(clock.elapsed());
}

void BM_ResizeLanczos(benchmark::State &state)
{
    Photos &p = photos();
    if (p.images.isEmpty()) {
        state.SkipWithError("no photographs");
        return;
    }
    double lab = 0;
    for (auto _ : state) {
        lab = meanPsnr([&](qsizetype i) {
            QImage half = p.images[i];
            kv::imagelab::ResizeImage(half, {true, half.width() / 2, half.height() / 2, 5});
            kv::imagelab::ResizeImage(half, {true, p.images[i].width(), p.images[i].height(), 5});
            return half;
        });
    }
    qint64 convertTime = 0;
    const double magick = meanPsnr([&](qsizetype i) {
        const QString &source = p.sources[i];
        const QString half = p.dir.filePath(u"half%1.png"_s.arg(i)), half8 = p.dir.filePath(u"half8_%1.png"_s.arg(i));
        const QString back = p.dir.filePath(u"back%1.png"_s.arg(i));
        const QString size = u"%1x%2!"_s.arg(p.images[i].width()).arg(p.images[i].height());
        const QString halfSize = u"%1x%2!"_s.arg(p.images[i].width() / 2).arg(p.images[i].height() / 2);
        QElapsedTimer clock;
        clock.start();
        const bool halved =
            run(u"convert"_s, {source, u"-filter"_s, u"Lanczos"_s, u"-resize"_s, halfSize, u"-depth"_s, u"16"_s, half});
        convertTime += clock.elapsed();
        if (!halved || !QImage(half).convertToFormat(QImage::Format_RGB888).save(half8))
            return QImage();
        clock.restart();
        const bool back16 =
            run(u"convert"_s, {half8, u"-filter"_s, u"Lanczos"_s, u"-resize"_s, size, u"-depth"_s, u"16"_s, back});
        convertTime += clock.elapsed();
        return back16 ? QImage(back) : QImage();
    });
    state.counters["lab_dB"] = lab;
    state.counters["convert_dB"] = magick;
    state.counters["convert_ms"] = double(convertTime);
}

} // namespace

BENCHMARK(BM_GifColours)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ResizeLanczos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QGuiApplication>(argc, argv);
}
