/*
 * Plays through TAudioOut without sound hardware and checks what reaches the output and what is
 * reported back. The factory given to SetWaveSinkFactory decides what Play writes to: a sink that
 * records blocks, a WAV file or the null device. Each test that installs a factory holds a
 * FactoryReset to remove it again. Stops are waited for by running the event loop, and the WAV
 * written in one pass is read back with the UAF functions.
 */
#include "imaging/audioout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A device that records what it is asked to do and reports blocks done when told.
struct FakeSink : IWaveSink {
    // Both point at locals of the test, since the sink itself is handed over in a unique_ptr; they
    // must outlive the TAudioOut.
    QList<QByteArray> *written;
    bool *paused;
    explicit FakeSink(QList<QByteArray> *w, bool *p) : written(w), paused(p) {}
    bool Open(const TWaveFormat &, QString &) override { return true; }
    // Nothing here signals a block as played, so playback stays open until the test halts it.
    bool Write(const QByteArray &block, QString &) override
    {
        written->append(block);
        return true;
    }
    void Reset() override {}
    void Close() override {}
    void SetPaused(bool p) override { *paused = p; }
    qint64 PlayedFrames() const override { return -1; }
};

// Returns silently on a timeout too, so callers must check the condition again themselves.
void spinUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Works on the early return of a failed ASSERT as well, and declared first it is destroyed after
// the TAudioOut.
struct FactoryReset {
    ~FactoryReset() { SetWaveSinkFactory({}); }
};

} // namespace

TEST(AudioOut, setterRules)
{
    TAudioOut audio;
    EXPECT_EQ(audio.NumBuffers(), 4);
    EXPECT_EQ(audio.FrameRate(), 22050);
    EXPECT_EQ(audio.BufferSize(), 8192);
    // Counts outside the range go to the nearest bound: 1 gives 2 and 9 gives 4.
    audio.SetNumBuffers(1);
    EXPECT_EQ(audio.NumBuffers(), 2);
    audio.SetNumBuffers(9);
    EXPECT_EQ(audio.NumBuffers(), 4);
    audio.SetBufferSize(100);
    EXPECT_EQ(audio.BufferSize(), 512);
    audio.SetQuantization(12);
    EXPECT_EQ(audio.Quantization(), 16);
    audio.SetQuantization(4);
    EXPECT_EQ(audio.Quantization(), 8);
    audio.SetQuantization(16);
    audio.SetStereo(true);
    EXPECT_TRUE(audio.Stereo());
    // A 16-bit stereo frame takes 4 bytes, and 8190 is cut to whole frames: 2047 * 4 = 8188.
    audio.SetBufferSize(8190);
    EXPECT_EQ(audio.BufferSize(), 8188);
}

TEST(AudioOut, playErrors)
{
    FactoryReset reset;
    QList<QByteArray> written;
    bool paused = false;
    SetWaveSinkFactory([&](QObject *, quint32) { return std::make_unique<FakeSink>(&written, &paused); });

    TAudioOut audio;
    int stops = 0;
    audio.OnStop = [&](QObject *) { ++stops; };
    audio.OnFillBuffer = [](char *, int &) { return false; };
    EXPECT_FALSE(audio.Play());
    EXPECT_EQ(audio.ErrorText(), u"There must be at least one filled buffer"_s);
    EXPECT_FALSE(audio.DeviceOpen());
    EXPECT_TRUE(written.isEmpty());
    // A Play that failed still reports one stop.
    spinUntil([&] { return stops == 1; }, 500);
    EXPECT_EQ(stops, 1);

    // Only one block of data: the empty ones are not played.
    int calls = 0;
    audio.OnFillBuffer = [&](char *buffer, int &size) {
        // The first request leaves size alone and so gives a full block; the later ones are
        // refused.
        if (calls++ > 0)
            return false;
        std::fill(buffer, buffer + size, 'x');
        return true;
    };
    audio.SetPaused(true);
    ASSERT_TRUE(audio.Play());
    EXPECT_TRUE(paused); // paused before Play starts the device paused
    EXPECT_EQ(written.size(), 1);
    // The first block is still out, so a second Play is refused rather than restarted.
    EXPECT_FALSE(audio.Play());
    EXPECT_EQ(audio.ErrorText(), u"Wave output device is already open"_s);
    audio.HaltNow();
    EXPECT_FALSE(audio.DeviceOpen());
    EXPECT_FALSE(audio.Playing());
}

TEST(AudioOut, playsEveryBlockOnceThenCloses)
{
    // With the null device and the WAV file: one request per buffer of data, then the close.
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"out.wav"_s);
    for (const bool toFile : {true, false}) {
        FactoryReset reset;
        SetWaveSinkFactory([&](QObject *context, quint32) {
            return toFile ? CreateWavFileSink(context, wav) : CreateNullWaveSink(context);
        });
        TAudioOut audio;
        audio.SetBufferSize(2048);
        audio.SetFrameRate(44100);
        const int total = 10000; // bytes: 5000 mono frames, ceil(10000 / 2048) = 5 buffers
        int produced = 0, blocks = 0, stops = 0, starts = 0;
        audio.OnStart = [&](QObject *) { ++starts; };
        audio.OnStop = [&](QObject *) { ++stops; };
        audio.OnFillBuffer = [&](char *buffer, int &size) {
            if (produced >= total)
                return false;
            // Four blocks of 2048 leave 10000 - 8192 = 1808 bytes for the fifth; the sixth request
            // returns false.
            size = std::min(size, total - produced);
            for (int i = 0; i < size; i += 2) {
                // Each sample holds its own frame number, so a lost, doubled or swapped block
                // shows when the file is read.
                const qint16 sample = qint16((produced + i) / 2);
                std::memcpy(buffer + i, &sample, 2);
            }
            produced += size;
            ++blocks;
            return true;
        };
        ASSERT_TRUE(audio.Play()) << audio.ErrorText().toStdString();
        spinUntil([&] { return stops > 0; });
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(blocks, 5);
        EXPECT_EQ(audio.FilledBuffers(), 5);
        EXPECT_FALSE(audio.Playing());

        if (toFile) {
            TUAFFile file;
            ASSERT_TRUE(UAF_open(file, wav));
            EXPECT_EQ(file.Frames, 5000);
            EXPECT_EQ(file.Channels, 1);
            EXPECT_EQ(file.SamplesPerSecond, 44100);
            EXPECT_FALSE(UAF_Identity(file).isEmpty());
            std::vector<qint16> frames(5000);
            EXPECT_EQ(UAF_read(file, frames.data(), 5000, 0), 5000);
            EXPECT_EQ(frames[4321], 4321);
            // Reading past the end gives what is left, 5000 - 4995 = 5 frames, and then 0.
            EXPECT_EQ(UAF_read(file, frames.data(), 10, 4995), 5);
            EXPECT_EQ(UAF_read(file, frames.data(), 10, 5000), 0);
            UAF_close(file);
        }
    }
}

TEST(AudioOut, readerReportsFilesItCannotRead)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath(u"bad.wav"_s));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The tag alone is right, so the reader must look beyond it to refuse the file.
    bad.write("RIFF not really");
    bad.close();
    TUAFFile file;
    EXPECT_FALSE(UAF_open(file, bad.fileName()));
    EXPECT_FALSE(UAF_ErrorMessage().isEmpty());
    EXPECT_FALSE(UAF_open(file, dir.filePath(u"missing.au"_s)));
}
