// The image codec layer on a folder of 500 mixed images (JPEG baseline and progressive, PNG, GIF,
// BMP 8/24, TIFF, TGA, PCX 8/24), side by side with ImageMagick run over the same folder: `identify
// -ping` for header-only information and `convert ... rgb:` for full decodes. The peers run as one
// process each over the whole folder; all rows use wall-clock time. The aim is file information at
// least ten times faster than `identify`.

#include "imaging/codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both the number of files made and the item count of each row, so the rates of our codecs and the
// peers compare directly.
constexpr int kFiles = 500;

// Builds one source per kind with ImageMagick, then copies them in turn. Without convert the file
// list stays empty, which the benchmarks test to skip themselves.
struct Folder {
    Folder()
    {
        if (QStandardPaths::findExecutable(u"convert"_s).isEmpty())
            return;
        // The first letter keeps apart kinds that share an extension: "a.bmp" is true colour,
        // "c.bmp" is reduced to 200 colours.
        const struct { const char *name; QStringList args; } kinds[] = {
            {"a.jpg", {}}, {"p.jpg", {u"-interlace"_s, u"Plane"_s}}, {"a.png", {}}, {"a.gif", {}},
            {"a.bmp", {u"-type"_s, u"truecolor"_s}}, {"c.bmp", {u"-colors"_s, u"200"_s}},
            {"a.tif", {u"-compress"_s, u"LZW"_s}}, {"a.tga", {u"-compress"_s, u"RLE"_s}},
            {"a.pcx", {u"-type"_s, u"truecolor"_s}}, {"c.pcx", {u"-colors"_s, u"200"_s}},
        };
        for (const auto &kind : kinds) {
            const QString source = dir.filePath(u"src-"_s + QString::fromLatin1(kind.name));
            // "rose:" is a picture built into ImageMagick, so no input file is needed. The "!"
            // forces exactly 320x240 whatever its proportions.
            QProcess::execute(u"convert"_s, QStringList{u"rose:"_s, u"-resize"_s, u"320x240!"_s} + kind.args + QStringList{source});
            sources << source;
        }
        QDir().mkpath(dir.filePath(u"set"_s));
        for (int i = 0; i < kFiles; ++i) {
            const QString source = sources[i % sources.size()];
            // The part after the last "-" is the kind's name: number 11 takes sources[1],
            // "src-p.jpg", and becomes "set/011-p.jpg". With ten kinds, each gets 50 copies.
            const QString target = dir.filePath(u"set/%1-"_s.arg(i, 3, 10, QChar(u'0')) + source.section(u'-', -1));
            QFile::copy(source, target);
            files << target;
        }
    }
    QTemporaryDir dir;
    QStringList sources, files;
};

// The first call makes the whole set, which is slow. The benchmarks call it in their check before
// the loop, so that work stays out of the timings.
Folder &folder()
{
    static Folder f;
    return f;
}

// Picks the reader by the extension alone, in lower case as the set is named; any other extension
// answers false. A new kind in the set needs a branch here, or the decode benchmark stops with an
// error.
bool readAny(const QString &file, QImage &image)
{
    const QString ext = file.section(u'.', -1);
    if (ext == u"jpg"_s) return DllReadJPG(file, 0, 0, image);
    if (ext == u"png"_s) return DllReadPNG(file, 0, 0, image);
    if (ext == u"gif"_s) return DllReadGIF(file, 0, 0, image);
    if (ext == u"bmp"_s) return DllReadBMP(file, 0, 0, image);
    if (ext == u"tif"_s) return DllReadTIF(file, 0, 0, 0, image);
    if (ext == u"tga"_s) return DllReadTGA(file, 0, 0, image);
    if (ext == u"pcx"_s) return DllReadPCX(file, 0, 0, image);
    return false;
}

void BM_CodecFileInfo(benchmark::State &state)
{
    if (folder().files.isEmpty())
        return state.SkipWithError("convert (imagemagick) is missing");
    for (auto _ : state) {
        for (const QString &file : folder().files) {
            TCodecFileInfo info;
            if (!DllGetFileInfo(file, info))
                return state.SkipWithError("file information failed");
            benchmark::DoNotOptimize(info.Width);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
// Wall-clock time, because the peers work in child processes whose processor time is not counted
// in ours.
BENCHMARK(BM_CodecFileInfo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdentifyPing(benchmark::State &state)
{
    if (folder().files.isEmpty())
        return state.SkipWithError("identify (imagemagick) is missing");
    for (auto _ : state) {
        QProcess process;
        // The doubled backslash passes a backslash and an "n" to identify, which turns them into a
        // line break itself.
        process.start(u"identify"_s, QStringList{u"-ping"_s, u"-format"_s, u"%m %w %h %z\\n"_s} + folder().files);
        // No time limit, and the process start is part of the measured time, shared over the 500
        // files.
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_IdentifyPing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodecDecode(benchmark::State &state)
{
    if (folder().files.isEmpty())
        return state.SkipWithError("convert (imagemagick) is missing");
    for (auto _ : state) {
        for (const QString &file : folder().files) {
            // A new image for each file, so allocating and freeing the pixels counts in the time.
            QImage image;
            if (!readAny(file, image))
                return state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CodecDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertDecode(benchmark::State &state)
{
    if (folder().files.isEmpty())
        return state.SkipWithError("convert (imagemagick) is missing");
    for (auto _ : state) {
        // Raw RGB sent to /dev/null leaves almost no encoding or disk work, so the time is mainly
        // decoding. The exit code is not checked.
        const int code = QProcess::execute(u"convert"_s, folder().files + QStringList{u"-depth"_s, u"8"_s, u"rgb:/dev/null"_s});
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
// Fixed at two rounds, as convert decodes all 500 files in each one.
BENCHMARK(BM_ConvertDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
