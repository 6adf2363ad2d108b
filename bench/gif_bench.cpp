// GIF decoding and encoding of a large animation, side by side with giflib. The fair pair is
// BM_GifDecode and BM_Giflib_DGifSlurp: both decode every frame of the same bytes in memory, in
// this process, warm (built when Debian's libgif-dev is installed). The aim is decoding at least as
// fast as giflib. giflib's gif2rgb and gifsicle also run on the same file as processes: their
// "Time" is the CPU time the child process used (user + system, process start included).
// Links: korvex_imaging

#include "imaging/gifimage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef KORVEX_BENCH_GIFLIB
#include <gif_lib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kFrames = 100, kWidth = 800, kHeight = 600;

// A 100-frame 800 × 600 animation with 256 colours: moving bands with some noise, the kind of
// content that compresses to a realistic ratio.
struct Animation {
    Animation()
    {
        TGIFImage gif;
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(i, (i * 7) & 255, 255 - i);
        gif.GlobalColorTable().ImportRGBQuads(table);
        QRandomGenerator rng(42);
        for (int f = 0; f < kFrames; ++f) {
            auto frame = std::make_unique<TGIFSubImage>(&gif);
            frame->SetBounds(0, 0, kWidth, kHeight);
            auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            control->SetDelay(4);
            control->SetDisposal(1);
            frame->AddExtension(std::move(control));
            uchar *p = frame->Pixels();
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    p[y * kWidth + x] = rng.bounded(16) == 0 ? uchar(rng.bounded(256)) : uchar(((x + f * 5) / 6 ^ (y / 4)) & 255);
            gif.AddFrame(std::move(frame));
        }
        bytes = gif.SaveToBytes();
        file = dir.filePath(u"animation.gif"_s);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    QTemporaryDir dir;
    QByteArray bytes;
    QString file;
};

Animation &animation()
{
    static Animation a;
    return a;
}

void BM_GifDecode(benchmark::State &state)
{
    const QByteArray &bytes = animation().bytes;
    for (auto _ : state) {
        TGIFImage gif;
        gif.LoadFromBytes(bytes);
        benchmark::DoNotOptimize(gif.Count());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

void BM_GifDecodeFromFile(benchmark::State &state)
{
    for (auto _ : state) {
        TGIFImage gif;
        gif.LoadFromFile(animation().file);
        benchmark::DoNotOptimize(gif.Count());
    }
}
BENCHMARK(BM_GifDecodeFromFile)->Unit(benchmark::kMillisecond);

void BM_GifEncode(benchmark::State &state)
{
    TGIFImage gif;
    gif.LoadFromBytes(animation().bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(gif.SaveToBytes().size());
}
BENCHMARK(BM_GifEncode)->Unit(benchmark::kMillisecond);

// 65,535 one-pixel frames without tables of their own: saving must stay linear in frames.
void BM_GifSaveManyFrames(benchmark::State &state)
{
    TGIFImage gif;
    gif.GlobalColorTable().ImportRGBQuads({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int f = 0; f < 65535; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(&gif);
        frame->SetBounds(0, 0, 1, 1);
        frame->Pixels()[0] = uchar(f & 1);
        gif.AddFrame(std::move(frame));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(gif.SaveToBytes().size());
    state.counters["frames"] = 65535;
}
BENCHMARK(BM_GifSaveManyFrames)->Unit(benchmark::kMillisecond);

void runPeer(benchmark::State &state, const QString &program, const QString &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError(qPrintable(program + u" is not installed"_s));
        return;
    }
    const QByteArray command = (program + u" "_s + arguments.arg(animation().file) + u" >/dev/null 2>&1"_s).toLocal8Bit();
    const auto childSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    for (auto _ : state) {
        const double before = childSeconds();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
        state.SetIterationTime(childSeconds() - before);
    }
}

#ifdef KORVEX_BENCH_GIFLIB
// giflib in this process, on the same bytes in memory: DGifSlurp decodes every frame into its
// raster of colour indices, as LoadFromBytes does. Both run warm, one after the other.
struct MemoryReader {
    const GifByteType *data;
    int size;
    int at = 0;
};

int readMemory(GifFileType *gif, GifByteType *buffer, int length)
{
    auto *reader = static_cast<MemoryReader *>(gif->UserData);
    const int n = std::min(length, reader->size - reader->at);
    std::memcpy(buffer, reader->data + reader->at, size_t(n));
    reader->at += n;
    return n;
}

int giflibDecode(const QByteArray &bytes)
{
    MemoryReader reader{reinterpret_cast<const GifByteType *>(bytes.constData()), int(bytes.size())};
    int error = 0;
    GifFileType *gif = DGifOpen(&reader, readMemory, &error);
    if (!gif)
        return -1;
    const int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return frames;
}

void BM_Giflib_DGifSlurp(benchmark::State &state)
{
    const QByteArray &bytes = animation().bytes;
    if (giflibDecode(bytes) != kFrames) {
        state.SkipWithError("giflib did not decode the animation");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(giflibDecode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_Giflib_DGifSlurp)->Unit(benchmark::kMillisecond);
#endif

// giflib: decodes every frame and writes the RGB picture.
void BM_Peer_gif2rgb(benchmark::State &state) { runPeer(state, u"gif2rgb"_s, u"-o /dev/null %1"_s); }
BENCHMARK(BM_Peer_gif2rgb)->Unit(benchmark::kMillisecond)->UseManualTime();

// gifsicle: -U decodes every frame and encodes it again.
void BM_Peer_gifsicle_unoptimize(benchmark::State &state) { runPeer(state, u"gifsicle"_s, u"-U %1 -o /dev/null"_s); }
BENCHMARK(BM_Peer_gifsicle_unoptimize)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GifDecodeAndEncode(benchmark::State &state)
{
    for (auto _ : state) {
        TGIFImage gif;
        gif.LoadFromFile(animation().file);
        benchmark::DoNotOptimize(gif.SaveToBytes().size());
    }
}
BENCHMARK(BM_GifDecodeAndEncode)->Unit(benchmark::kMillisecond);

// The same decoding with the allocator told to keep freed memory: the figure without the cost of
// the system handing out fresh pages for 48 MB of pixels on every run (large on virtual machines).
// Runs last, because the setting stays for the rest of the process.
void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_TOP_PAD, 64 << 20);
}

void BM_GifDecodeWarmHeap(benchmark::State &state)
{
    keepFreedMemory();
    const QByteArray &bytes = animation().bytes;
    {
        TGIFImage first; // grows the heap once, outside the timing
        first.LoadFromBytes(bytes);
    }
    for (auto _ : state) {
        TGIFImage gif;
        gif.LoadFromBytes(bytes);
        benchmark::DoNotOptimize(gif.Count());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_GifDecodeWarmHeap)->Unit(benchmark::kMillisecond);

#ifdef KORVEX_BENCH_GIFLIB
// giflib under the same allocator setting, the pair to BM_GifDecodeWarmHeap.
void BM_Giflib_DGifSlurpWarmHeap(benchmark::State &state)
{
    keepFreedMemory();
    const QByteArray &bytes = animation().bytes;
    giflibDecode(bytes); // as above, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(giflibDecode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Giflib_DGifSlurpWarmHeap)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
