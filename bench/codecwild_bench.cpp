// Images from outside, in one run:
// - files that lie about their size: time and peak memory of one read each (aim: 1 s, 100 MB);
// - files whose stated size is within the caps but beyond their data, beside ImageMagick;
// - file information of a 60-frame GIF beside `identify -ping` (aim: faster);
// - a DXF drawing of 100k, 1M and 8M lines (ImageMagick reads no DXF; aim: 100k lines under 1 s),
//   with the peak memory of the read, and one polyline past the vertex cap (answered false);
// - an optimised 16-colour palette beside pngquant's, as PSNR of the mapped pictures (aim: within 0.3 dB).
// Peers run as one process each, on wall-clock time.
// Links: korvex_imaging

#include "../tests/imaging/hostilefiles.h"
#include "imaging/codec.h"
#include "imaging/dither.h"
#include "imaging/quantise.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString write(const QString &name, const QByteArray &bytes)
{
    const QString path = folder().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

bool have(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
qint64 statusKb(const char *key)
{
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak resident size, so that VmHWM afterwards is the peak of what follows.
void resetPeak()
{
    QFile file(u"/proc/self/clear_refs"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

bool readAny(const QString &file, QImage &image)
{
    const QString ext = file.section(u'.', -1);
    if (ext == u"jpg"_s) return DllReadJPG(file, 0, 0, image);
    if (ext == u"png"_s) return DllReadPNG(file, 0, 0, image);
    if (ext == u"gif"_s) return DllReadGIF(file, 0, 0, image);
    if (ext == u"bmp"_s) return DllReadBMP(file, 0, 0, image);
    if (ext == u"dxf"_s) return DllReadDXF(file, 0, 0, image);
    return DllReadTIF(file, 0, 0, 0, image);
}

// --- files that lie about their size --------------------------------------------------------------

void BM_HostileFile(benchmark::State &state)
{
    const kvhostile::HostileFile hostile = kvhostile::hostileFiles().value(state.range(0));
    const QString file = write(QString::fromLatin1(hostile.name), hostile.bytes);
    state.SetLabel(hostile.name);
    qint64 peakKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QImage image;
        const bool ok = readAny(file, image);
        peakKb = qMax(peakKb, statusKb("VmHWM:") - before);
        if (ok && image.isNull())
            return state.SkipWithError("true with an empty image");
    }
    state.counters["bytes"] = double(hostile.bytes.size());
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_HostileFile)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- size lies within the caps ------------------------------------------------------------------------

// Files whose header states 8192 x 8192 pixels within the caps, of which the data holds the first
// rows: a JPEG of 32 rows (about 47 KB), deflated TIFFs of 64 rows in one strip, one tile, one
// strip or tile per colour plane, one strip of YCbCr, one strip stored from the bottom and tiles of
// 4096 rows, and a TIFF of JPEG tiles
// of 8192 rows whose data ends after 64. Aim: each read in under 1 s and 100 MB.
struct SizeLie {
    const char *name;
    QString file;
};

SizeLie sizeLie(int index)
{
    using kvhostile::TiffLayout;
    static const QList<SizeLie> lies = [] {
        QList<SizeLie> made;
        QImage rows(8192, 32, QImage::Format_RGB888);
        for (int y = 0; y < rows.height(); ++y)
            for (int x = 0; x < rows.width(); ++x)
                rows.setPixel(x, y, qRgb(x * 255 / 8192, y * 8, (x * y) & 255));
        const QString jpeg = folder().filePath(u"lie.jpg"_s);
        QFile file(jpeg);
        if (DllWriteJPG(jpeg, 75, 0, 24, rows) && file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            const qsizetype sof = bytes.indexOf("\xFF\xC0");
            if (sof > 0)
                qToBigEndian<quint16>(8192, bytes.data() + sof + 5); // the number of rows
            made.append({"jpeg 32 rows", write(u"lie.jpg"_s, bytes)});
        }
        const struct {
            const char *name;
            TiffLayout layout;
            bool tiled;
        } tiffs[] = {{"tiff one strip", TiffLayout::Grey, false},
                     {"tiff one tile", TiffLayout::Grey, true},
                     {"tiff one strip per plane", TiffLayout::Planar, false},
                     {"tiff one tile per plane", TiffLayout::Planar, true},
                     {"tiff one strip of YCbCr", TiffLayout::YCbCr, false}};
        for (const auto &t : tiffs)
            made.append({t.name, write(QString::fromLatin1(t.name).replace(u' ', u'-') + u".tif"_s,
                                       kvhostile::tiffDeflated(t.layout, t.tiled, 8192, 8192, 8192,
                                                               kvhostile::tiffNoise(t.layout, 8192, 64)))});
        made.append({"tiff one strip stored from the bottom",
                     write(u"bottom-strip.tif"_s, kvhostile::tiffDeflated(TiffLayout::Grey, false, 8192, 8192, 8192,
                                                                        kvhostile::tiffNoise(TiffLayout::Grey, 8192, 64), 4))});
        made.append({"tiff tiles of 4096 rows", write(u"tall-tiles.tif"_s,
                                                      kvhostile::tiffDeflated(TiffLayout::Grey, true, 8192, 8192, 4096,
                                                                              kvhostile::tiffNoise(TiffLayout::Grey, 8192, 64)))});
        // JPEG tiles 1024 wide stating 8192 rows, each made from 64 rows and ending there.
        const QList<QByteArray> tiles = kvhostile::jpegTiles(folder().filePath(u"jpeg-tiles-source.tif"_s), rows.copy(0, 0, 8192, 32)
                                                                 .scaled(8192, 64), 1024, 64, true);
        if (!tiles.isEmpty())
            made.append({"tiff JPEG tiles of 8192 rows holding 64",
                         write(u"jpeg-tiles.tif"_s, kvhostile::jpegTiled(8192, 8192, 1024, 8192, true,
                                                                         kvhostile::jpegTilesStretched(tiles, 8192)))});
        return made;
    }();
    return lies.value(index);
}

void BM_SizeLie(benchmark::State &state)
{
    const SizeLie lie = sizeLie(int(state.range(0)));
    if (lie.file.isEmpty())
        return state.SkipWithError("the file was not made");
    state.SetLabel(QString::fromLatin1(lie.name).toStdString());
    qint64 peakKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QImage image;
        if (!readAny(lie.file, image) || image.isNull())
            return state.SkipWithError("the rows held were not read");
        peakKb = qMax(peakKb, statusKb("VmHWM:") - before);
    }
    state.counters["fileKB"] = double(QFileInfo(lie.file).size()) / 1024.0;
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_SizeLie)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick decoding the same files to raw RGB (its exit status aside: it may call them damaged).
void BM_Peer_ConvertSizeLie(benchmark::State &state)
{
    const SizeLie lie = sizeLie(int(state.range(0)));
    if (lie.file.isEmpty() || !have(u"convert"_s))
        return state.SkipWithError("convert (imagemagick) is missing");
    state.SetLabel(QString::fromLatin1(lie.name).toStdString());
    for (auto _ : state) {
        QProcess process;
        process.start(u"convert"_s, {lie.file, u"-depth"_s, u"8"_s, u"rgb:/dev/null"_s});
        process.waitForFinished(600000);
    }
}
BENCHMARK(BM_Peer_ConvertSizeLie)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A TIFF of 8192 x 8192 pixels in 262,144 JPEG tiles of 16 x 16: the first row of tiles is whole, the
// tiles below it are all one tile, stored once, made over 4 KB long by a comment after its frame
// header and cut in its scan. The picture ends after the first row; what the reader looks at of the
// tiles it never decodes is the cost measured (it read the first 4 KB of every one: 1 GB).
QString tinyJpegTiles()
{
    static const QString file = [] {
        QImage rows(8192, 16, QImage::Format_RGB888);
        for (int y = 0; y < rows.height(); ++y)
            for (int x = 0; x < rows.width(); ++x)
                rows.setPixel(x, y, qRgb(x * 255 / 8192, y * 16, (x * y) & 255));
        QList<QByteArray> tiles = kvhostile::jpegTiles(folder().filePath(u"tiny-tiles-source.tif"_s), rows, 16, 16, false);
        if (tiles.size() != 512)
            return QString();
        QByteArray below = tiles[0];
        const qsizetype sof = below.indexOf("\xFF\xC0");
        if (sof < 0)
            return QString();
        below.insert(sof + 2 + qFromBigEndian<quint16>(below.constData() + sof + 2), "\xFF\xFE\x0F\xA2"_ba + QByteArray(4000, 'c'));
        const qsizetype sos = below.indexOf("\xFF\xDA");
        below.truncate(sos + (below.size() - sos) / 2);
        tiles.reserve(512 * 512);
        while (tiles.size() < 512 * 512)
            tiles.append(below);
        return write(u"tiny-tiles.tif"_s, kvhostile::jpegTiled(8192, 8192, 16, 16, false, tiles));
    }();
    return file;
}

void BM_TinyJpegTiles(benchmark::State &state)
{
    const QString file = tinyJpegTiles();
    if (file.isEmpty())
        return state.SkipWithError("the file was not made");
    qint64 peakKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QImage image;
        if (!readAny(file, image) || image.height() != 16)
            return state.SkipWithError("the first row of tiles was not read alone");
        peakKb = qMax(peakKb, statusKb("VmHWM:") - before);
    }
    state.counters["fileKB"] = double(QFileInfo(file).size()) / 1024.0;
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_TinyJpegTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- file information of a large animation ---------------------------------------------------------

QString animation()
{
    static const QString file = [] {
        const QString path = folder().filePath(u"anim60.gif"_s);
        // Sixty 800 x 600 frames of noise: about 30 MB, with almost nothing for LZW to share.
        if (!have(u"convert"_s)
            || !run(u"convert"_s, {u"-size"_s, u"800x600"_s, u"xc:"_s, u"+noise"_s, u"Random"_s, u"-colors"_s, u"256"_s,
                                   u"-duplicate"_s, u"59"_s, path}))
            return QString();
        return path;
    }();
    return file;
}

void BM_GifFileInfo60Frames(benchmark::State &state)
{
    const QString file = animation();
    if (file.isEmpty())
        return state.SkipWithError("convert (imagemagick) is missing");
    for (auto _ : state) {
        TCodecFileInfo info;
        if (!DllGetFileInfo(file, info) || info.Pages != 60)
            return state.SkipWithError("file information failed");
    }
    state.counters["MB"] = double(QFileInfo(file).size()) / 1e6;
}
BENCHMARK(BM_GifFileInfo60Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Peer_IdentifyPing60Frames(benchmark::State &state)
{
    const QString file = animation();
    if (file.isEmpty() || !have(u"identify"_s))
        return state.SkipWithError("identify (imagemagick) is missing");
    for (auto _ : state)
        if (!run(u"identify"_s, {u"-ping"_s, u"-format"_s, u"%m %w %h\\n"_s, file}))
            return state.SkipWithError("identify failed");
}
BENCHMARK(BM_Peer_IdentifyPing60Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- DXF ------------------------------------------------------------------------------------------------

QString drawing(qint64 lines)
{
    const QString path = folder().filePath(u"lines%1.dxf"_s.arg(lines));
    if (QFile::exists(path))
        return path;
    QByteArray dxf = "0\nSECTION\n2\nENTITIES\n"_ba;
    // A LINE of 12 text lines; coordinates spread over a 1000 x 1000 square.
    for (qint64 i = 0; i < (lines - 8) / 12; ++i) {
        const int a = int(i * 7919 % 1000), b = int(i * 104729 % 1000), c = int(i * 1299709 % 1000);
        dxf += "0\nLINE\n8\n0\n10\n"_ba + QByteArray::number(a) + "\n20\n"_ba + QByteArray::number(b) + "\n11\n"_ba
               + QByteArray::number(c) + "\n21\n"_ba + QByteArray::number((a + b) % 1000) + "\n"_ba;
    }
    dxf += "0\nENDSEC\n0\nEOF\n"_ba;
    return write(QFileInfo(path).fileName(), dxf);
}

void BM_Dxf(benchmark::State &state)
{
    const QString file = drawing(state.range(0));
    qint64 peakKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QImage image;
        if (!DllReadDXF(file, 0, 0, image))
            return state.SkipWithError("the drawing was not read");
        benchmark::DoNotOptimize(image.constBits());
        peakKb = qMax(peakKb, statusKb("VmHWM:") - before);
    }
    state.counters["lines"] = double(state.range(0));
    state.counters["fileMB"] = double(QFileInfo(file).size()) / 1e6;
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_Dxf)->Arg(100000)->Arg(1000000)->Arg(8000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One LWPOLYLINE of 5 million vertices, past the reader's vertex cap: the reader answers false; the
// aim is the memory it takes before it does (it held every pair of the entity: 542 MB).
void BM_DxfLongPolylineRefused(benchmark::State &state)
{
    const QString path = folder().filePath(u"polyline.dxf"_s);
    if (!QFile::exists(path)) {
        QByteArray dxf = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n5000000\n"_ba;
        for (int i = 0; i < 5000000; ++i)
            dxf += "10\n"_ba + QByteArray::number(i % 1000) + "\n20\n"_ba + QByteArray::number(i % 997) + "\n"_ba;
        dxf += "0\nENDSEC\n0\nEOF\n"_ba;
        write(QFileInfo(path).fileName(), dxf);
    }
    qint64 peakKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QImage image;
        if (DllReadDXF(path, 0, 0, image))
            return state.SkipWithError("a drawing past the vertex cap was read");
        peakKb = qMax(peakKb, statusKb("VmHWM:") - before);
    }
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_DxfLongPolylineRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- 16 colours beside pngquant -----------------------------------------------------------------------

double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double squares = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i) {
            const double d = double(x.constScanLine(row)[i]) - double(y.constScanLine(row)[i]);
            squares += d * d;
        }
    const double mse = squares / (3.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ImageMagick's built-in pictures, at a photo's size.
const QStringList &photos()
{
    static const QStringList files = [] {
        QStringList list;
        if (!have(u"convert"_s))
            return list;
        const QStringList sources = {u"rose:"_s, u"logo:"_s, u"wizard:"_s, u"netscape:"_s, u"plasma:fractal"_s, u"granite:"_s};
        for (int i = 0; i < sources.size(); ++i) {
            const QString path = folder().filePath(u"photo%1.png"_s.arg(i));
            if (run(u"convert"_s, {u"-seed"_s, u"7"_s, u"-size"_s, u"640x480"_s, sources[i], u"-resize"_s, u"640x480!"_s,
                                   u"-type"_s, u"truecolor"_s, path}))
                list << path;
        }
        return list;
    }();
    return files;
}

void BM_Palette16(benchmark::State &state)
{
    if (photos().isEmpty())
        return state.SkipWithError("convert (imagemagick) is missing");
    QList<double> ours(photos().size());
    for (auto _ : state) {
        for (qsizetype i = 0; i < photos().size(); ++i) {
            QImage source(photos()[i]);
            source.convertTo(QImage::Format_RGB888);
            const TPalette palette = CreateOptimisedPalette(source, 16, 6, false);
            QImage mapped;
            MapBitmapToPalette(palette, source, mapped);
            ours[i] = psnr(mapped, source);
        }
    }
    for (qsizetype i = 0; i < ours.size(); ++i)
        state.counters["psnr" + std::to_string(i)] = ours[i];
}
BENCHMARK(BM_Palette16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Peer_Pngquant16(benchmark::State &state)
{
    if (photos().isEmpty() || !have(u"pngquant"_s))
        return state.SkipWithError("pngquant is missing");
    QList<double> theirs(photos().size());
    for (auto _ : state) {
        for (qsizetype i = 0; i < photos().size(); ++i) {
            const QString out = photos()[i] + u".pq.png"_s;
            if (!run(u"pngquant"_s, {u"--nofs"_s, u"-f"_s, u"-o"_s, out, u"16"_s, photos()[i]}))
                return state.SkipWithError("pngquant failed");
            theirs[i] = psnr(QImage(out), QImage(photos()[i]));
        }
    }
    for (qsizetype i = 0; i < theirs.size(); ++i)
        state.counters["psnr" + std::to_string(i)] = theirs[i];
}
BENCHMARK(BM_Peer_Pngquant16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
