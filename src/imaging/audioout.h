#pragma once
// Wave output: TAudioOut plays PCM sound while its owner produces the samples on demand. It keeps two
// to four buffers queued on a wave device and, each time the device hands one back, asks the owner
// through OnFillBuffer for the next block. The device's notices (opened, one buffer played, closed)
// arrive as queued calls on the owner's thread, so every refill runs inside the event loop.
//
// The devices: ALSA's default device, a null device that plays in silence at the sound's pace (used
// when there is no sound card), and a WAV-file device that writes what it is given to a file (tests).
// KORVEX_WAVE_DEVICE=null or KORVEX_WAVE_DEVICE=wav:<file> chooses one of the last two for the
// whole program.
//
// The audio-file reader (UAF_...) decodes sound files into 16-bit frames through libsndfile. Both
// libraries are opened on first use (core/soundlibraries.h): without ALSA the default device is the
// null device, and without libsndfile UAF_open fails with a message that names the library.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

struct TWaveFormat {
    int Channels = 1;
    int SamplesPerSec = 22050;
    int BitsPerSample = 16;
    int BlockAlign() const { return Channels * (BitsPerSample / 8); }
    int AvgBytesPerSec() const { return BlockAlign() * SamplesPerSec; }
};

// One wave device. Write queues a block; OnBufferDone is called (later, from the event loop) once for
// every block written, in order, after it has played.
class IWaveSink {
public:
    virtual ~IWaveSink() = default;
    virtual bool Open(const TWaveFormat &format, QString &error) = 0;
    virtual bool Write(const QByteArray &block, QString &error) = 0;
    // Drops every queued block (each still reported done) and stops.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    virtual void SetPaused(bool paused) = 0;
    // Frames played so far, or -1 when unknown.
    virtual qint64 PlayedFrames() const = 0;
    std::function<void()> OnBufferDone;
};

// The devices.
std::unique_ptr<IWaveSink> CreateAlsaWaveSink(QObject *context);
std::unique_ptr<IWaveSink> CreateNullWaveSink(QObject *context);
std::unique_ptr<IWaveSink> CreateWavFileSink(QObject *context, const QString &fileName);
// The device for a wave-device number (-1: the default): as KORVEX_WAVE_DEVICE says, else ALSA when
// it opens, else the null device.
using TWaveSinkFactory = std::function<std::unique_ptr<IWaveSink>(QObject *context, quint32 device)>;
// Replaces how devices are made (tests); an empty function puts the default back.
void SetWaveSinkFactory(TWaveSinkFactory factory);

class TAudioIO : public QObject {
    Q_OBJECT
public:
    explicit TAudioIO(QObject *parent = nullptr);
    ~TAudioIO() override;

    int BufferSize() const { return m_bufferSize; }
    void SetBufferSize(int size);
    int NumBuffers() const { return m_numBuffers; }
    void SetNumBuffers(int count);
    int FrameRate() const { return m_format.SamplesPerSec; }
    void SetFrameRate(int rate);
    bool Stereo() const { return m_format.Channels == 2; }
    void SetStereo(bool stereo);
    int Quantization() const { return m_format.BitsPerSample; }
    void SetQuantization(int bits);
    quint32 WaveDevice() const { return m_waveDevice; }
    void SetWaveDevice(quint32 device) { m_waveDevice = device; }
    const TWaveFormat &WaveFormat() const { return m_format; }

    QString ErrorText() const { return m_errorText; }
    bool Playing() const { return m_playing; }
    int FilledBuffers() const { return m_filled; }
    int QueuedBuffers() const { return m_queued; }
    int ProcessedBuffers() const { return m_processed; }

    virtual void HaltNow();
    virtual void FinishQueued();

    std::function<void(QObject *sender)> OnStart;
    std::function<void(QObject *sender)> OnStop;

protected:
    void recompute();
    TWaveFormat m_format;
    int m_requestedSize = 8192;
    int m_bufferSize = 8192;
    int m_numBuffers = 4;
    quint32 m_waveDevice = 0xFFFFFFFF;
    bool m_paused = false;
    bool m_filling = false;
    bool m_playing = false;
    QString m_errorText;
    int m_filled = 0, m_queued = 0, m_processed = 0;
    std::array<QByteArray, 4> m_blocks;
    std::array<int, 4> m_lengths{};
    int m_nextIndex = 0;
};

class TAudioOut : public TAudioIO {
    Q_OBJECT
public:
    // The owner's producer: fill up to size bytes of buffer, set size to what was written, true; false
    // when there is no more data.
    using TBufferEvent = std::function<bool(char *buffer, int &size)>;

    explicit TAudioOut(QObject *parent = nullptr);
    ~TAudioOut() override;

    bool Paused() const { return m_paused; }
    void SetPaused(bool paused);

    bool Play();
    void HaltNow() override;
    void FinishQueued() override;
    // Seconds played, or 0 when not playing.
    double PlayedSeconds() const;
    bool DeviceOpen() const { return m_open; }

    TBufferEvent OnFillBuffer;

protected:
    virtual bool RequestBuffer(int index, int size);
    virtual void CloseDevice();
    virtual bool OpenDevice();

private:
    bool queueAll();
    bool queueNext();
    void bufferDone();
    std::unique_ptr<IWaveSink> m_sink;
    bool m_open = false;
    quint64 m_session = 0;
};

// --- the audio-file reader -------------------------------------------------------------------------

struct TUAFFile {
    double SamplesPerSecond = 0;
    qint16 Channels = 0;
    qint16 BitsPerSample = 0;
    qint32 Frames = 0;
    qint16 BytesPerFrame = 0; // of the decoded 16-bit frames
    void *Handle = nullptr;
    int FormatCode = 0;
};

bool UAF_open(TUAFFile &file, const QString &fileName, char mode = 'r');
QString UAF_ErrorMessage();
QString UAF_Identity(const TUAFFile &file);
QString UAF_Description(const TUAFFile &file);
// Frames delivered into buffer (16-bit interleaved), read from the position; 0 at the end.
int UAF_read(TUAFFile &file, qint16 *buffer, int frames, qint64 position);
void UAF_close(TUAFFile &file);
