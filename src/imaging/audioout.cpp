/*
 * Plays sound by keeping a small ring of blocks moving between a producer callback and an output
 * device, and reads sound files as 16-bit samples. TAudioOut fills its blocks through OnFillBuffer
 * and writes them to an IWaveSink; the sink answers with OnBufferDone as each is played, and that
 * notice triggers the next fill, until the producer stops and the last block is done. A sink
 * counts in frames and is driven by a timer, so its notices arrive on the event loop. The UAF
 * functions stand apart: open, read by frame position, close, with one shared error text.
 */
#include "imaging/audioout.h"

#include "core/soundlibraries.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <deque>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// A device that reports a block done once the frames up to its end have been played; what "played"
// means is the device's own.
class TPacedSink : public IWaveSink {
public:
    // The timer is a member, so ticks end with the sink; context as receiver also ends them when
    // that object goes.
    explicit TPacedSink(QObject *context)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, context, [this] { tick(); });
    }
    bool Open(const TWaveFormat &format, QString &) override
    {
        m_format = format;
        m_written = 0;
        m_ends.clear();
        return true;
    }
    // Notes where each block ends, in frames since Open. Three blocks of 4096 bytes at 4 bytes a
    // frame end at 1024, 2048 and 3072; once 2100 frames are played, the first two are done. A
    // failed push leaves the count and the list untouched.
    bool Write(const QByteArray &block, QString &error) override
    {
        if (!push(block, error))
            return false;
        m_written += block.size() / std::max(1, m_format.BlockAlign());
        m_ends.push_back(m_written);
        if (!m_timer.isActive())
            m_timer.start();
        return true;
    }
    void Reset() override
    {
        m_timer.stop();
        drop();
        // The count is taken and the list emptied before the first callback, because a callback
        // may write a block and so add an end of its own. Every block outstanding at the call is
        // reported done once.
        const size_t n = m_ends.size();
        m_ends.clear();
        for (size_t i = 0; i < n; ++i)
            if (OnBufferDone)
                OnBufferDone();
    }
    void Close() override { m_timer.stop(); }

protected:
    // Takes the block over for output; answering false means it will never be reported done.
    virtual bool push(const QByteArray &block, QString &error) = 0;
    virtual void drop() {}
    // Runs at the start of each tick, before played() is read, so a device can move on data it
    // could not take earlier.
    virtual void pump() {}
    // Frames since Open, on the same scale as m_written, since tick() compares it with the block
    // ends.
    virtual qint64 played() const = 0;
    TWaveFormat m_format;
    qint64 m_written = 0;

private:
    void tick()
    {
        pump();
        // Read once, before the loop: a sink that counts everything written as played would
        // otherwise finish each block its own callback had just written, and run the whole sound
        // through in a single tick.
        const qint64 now = played();
        while (!m_ends.empty() && m_ends.front() <= now) {
            m_ends.pop_front();
            if (OnBufferDone)
                OnBufferDone(); // may write the next block or close the device
        }
        // An idle sink needs no ticks; Write starts the timer again.
        if (m_ends.empty())
            m_timer.stop();
    }
    QTimer m_timer;
    std::deque<qint64> m_ends;
};

// Silence at the sound's pace.
class TNullSink final : public TPacedSink {
public:
    using TPacedSink::TPacedSink;
    bool Open(const TWaveFormat &format, QString &error) override
    {
        m_clock.start();
        m_pausedAt = -1;
        m_offset = 0;
        return TPacedSink::Open(format, error);
    }
    void SetPaused(bool paused) override
    {
        if (paused && m_pausedAt < 0)
            m_pausedAt = m_clock.elapsed();
        else if (!paused && m_pausedAt >= 0) {
            // Adds the length of the pause to what is taken off the clock. Paused at 100 ms and
            // resumed at 400 ms, the offset is 300, so a clock of 450 ms means 150 ms played.
            m_offset += m_clock.elapsed() - m_pausedAt;
            m_pausedAt = -1;
        }
    }
    qint64 PlayedFrames() const override { return played(); }

protected:
    bool push(const QByteArray &, QString &) override { return true; }
    qint64 played() const override
    {
        // While paused the clock stands at m_pausedAt. 250 ms at 44100 frames a second give 11025
        // frames, capped at what was written so that silence never runs ahead of the producer.
        const qint64 ms = (m_pausedAt >= 0 ? m_pausedAt : m_clock.elapsed()) - m_offset;
        return std::min(m_written, ms * m_format.SamplesPerSec / 1000);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_pausedAt = -1, m_offset = 0;
};

// A WAV file of everything written; each block counts as played once the event loop turns.
class TWavFileSink final : public TPacedSink {
public:
    TWavFileSink(QObject *context, QString fileName) : TPacedSink(context), m_file(std::move(fileName)) {}
    // Completes the header even if the sink is destroyed without Close; after a Close the file is
    // no longer open and finish() does nothing.
    ~TWavFileSink() override { finish(); }
    bool Open(const TWaveFormat &format, QString &error) override
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = m_file.errorString();
            return false;
        }
        // Holds the place of the header, whose sizes are known only at the end; finish()
        // overwrites these 44 bytes.
        m_file.write(QByteArray(44, '\0'));
        return TPacedSink::Open(format, error);
    }
    void Close() override
    {
        TPacedSink::Close();
        finish();
    }
    void SetPaused(bool paused) override { m_paused = paused; }
    qint64 PlayedFrames() const override { return played(); }

protected:
    bool push(const QByteArray &block, QString &error) override
    {
        if (m_file.write(block) != block.size()) {
            error = m_file.errorString();
            return false;
        }
        return true;
    }
    // Zero while paused keeps every block of at least one frame waiting, so no notice goes out and
    // the producer is not asked for more.
    qint64 played() const override { return m_paused ? 0 : m_written; }

private:
    void finish()
    {
        if (!m_file.isOpen())
            return;
        // Must be read before the header is written back. 1000 bytes of samples make a file of
        // 1044 bytes, a data size of 1000 and a RIFF size of 1036, which leaves out the first 8
        // bytes.
        const quint32 dataSize = quint32(m_file.size() - 44);
        QByteArray header;
        // Appends the raw bytes of the value, so callers convert to little endian first, as WAV
        // requires on any host.
        auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
        auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
        header += "RIFF";
        u32(qToLittleEndian(36 + dataSize));
        header += "WAVEfmt ";
        u32(qToLittleEndian(16u));
        u16(qToLittleEndian(quint16(1)));
        u16(qToLittleEndian(quint16(m_format.Channels)));
        u32(qToLittleEndian(quint32(m_format.SamplesPerSec)));
        u32(qToLittleEndian(quint32(m_format.AvgBytesPerSec())));
        u16(qToLittleEndian(quint16(m_format.BlockAlign())));
        u16(qToLittleEndian(quint16(m_format.BitsPerSample)));
        header += "data";
        u32(qToLittleEndian(dataSize));
        m_file.seek(0);
        m_file.write(header);
        m_file.close();
    }
    QFile m_file;
    bool m_paused = false;
};

// ALSA's default device, written without blocking from the event loop.
class TAlsaSink final : public TPacedSink {
public:
    using TPacedSink::TPacedSink;
    ~TAlsaSink() override { Close(); }
    bool Open(const TWaveFormat &format, QString &error) override
    {
        m_alsa = kv::alsaLibrary();
        if (!m_alsa) {
            error = u"The sound library libasound.so.2 is not available"_s;
            return false;
        }
        // Non-blocking mode makes a full device answer -EAGAIN instead of holding up the event
        // loop.
        int code = m_alsa->snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        // Lets ALSA resample when the device lacks the rate, and asks for a latency of 300,000
        // microseconds, 0.3 s. That buffer has to outlast the gaps between ticks.
        if (code >= 0)
            code = m_alsa->snd_pcm_set_params(m_pcm, format.BitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                                      SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.Channels),
                                      unsigned(format.SamplesPerSec), 1, 300000);
        if (code < 0) {
            error = QString::fromLocal8Bit(m_alsa->snd_strerror(code));
            // The device may have opened and only refused the parameters, in which case it still
            // has to be closed.
            if (m_pcm)
                m_alsa->snd_pcm_close(m_pcm);
            m_pcm = nullptr;
            return false;
        }
        m_pending.clear();
        m_sent = 0;
        return TPacedSink::Open(format, error);
    }
    void Close() override
    {
        TPacedSink::Close();
        if (m_pcm) {
            m_alsa->snd_pcm_drop(m_pcm);
            m_alsa->snd_pcm_close(m_pcm);
            m_pcm = nullptr;
        }
    }
    void SetPaused(bool paused) override
    {
        if (m_pcm && m_alsa->snd_pcm_pause(m_pcm, paused ? 1 : 0) < 0 && paused)
            m_alsa->snd_pcm_drop(m_pcm);
    }
    qint64 PlayedFrames() const override { return played(); }

protected:
    bool push(const QByteArray &block, QString &) override
    {
        // Queues behind whatever the device has not yet taken, which keeps the order, then offers
        // it at once rather than at the next tick.
        m_pending.append(block);
        pump();
        return true;
    }
    void drop() override
    {
        m_pending.clear();
        if (m_pcm)
            m_alsa->snd_pcm_drop(m_pcm);
    }
    // Hands over whole frames until the device is full; the rest stays for the next tick. With
    // 8192 bytes pending at 4 a frame, 2048 frames are offered; if 500 are taken, 2000 bytes leave
    // the queue and m_sent grows by 500.
    void pump() override
    {
        const int align = std::max(1, m_format.BlockAlign());
        while (m_pcm && m_pending.size() >= align) {
            snd_pcm_sframes_t n = m_alsa->snd_pcm_writei(m_pcm, m_pending.constData(), snd_pcm_uframes_t(m_pending.size() / align));
            if (n == -EAGAIN)
                return;
            // A successful recovery, after an underrun for instance, answers 0, so the loop ends
            // below with the data still pending and the next tick tries again.
            if (n < 0)
                n = m_alsa->snd_pcm_recover(m_pcm, int(n), 1);
            if (n <= 0)
                return;
            m_pending.remove(0, qsizetype(n) * align);
            m_sent += n;
        }
    }
    // What the device accepted less what it has still to sound. Frames in m_pending are not in
    // m_sent, so their blocks cannot be done yet. If the delay cannot be had, everything sent
    // counts as played.
    qint64 played() const override
    {
        snd_pcm_sframes_t delay = 0;
        if (!m_pcm || m_alsa->snd_pcm_delay(m_pcm, &delay) < 0)
            delay = 0;
        return std::max<qint64>(0, m_sent - delay);
    }

private:
    const kv::AlsaFunctions *m_alsa = nullptr; // set with m_pcm
    snd_pcm_t *m_pcm = nullptr;
    QByteArray m_pending;
    qint64 m_sent = 0;
};

// Built on first use, so it can be set from anywhere without depending on the order of static
// initialisation.
TWaveSinkFactory &sinkFactory()
{
    static TWaveSinkFactory factory;
    return factory;
}

// An installed factory wins, then the environment variable, then ALSA. Only the factory sees the
// device number. "wav:/tmp/a.wav" writes to /tmp/a.wav; any value of another form leads to ALSA.
std::unique_ptr<IWaveSink> makeSink(QObject *context, quint32 device)
{
    if (sinkFactory())
        return sinkFactory()(context, device);
    const QString chosen = qEnvironmentVariable("KORVEX_WAVE_DEVICE");
    if (chosen == u"null"_s)
        return CreateNullWaveSink(context);
    if (chosen.startsWith(u"wav:"_s))
        return CreateWavFileSink(context, chosen.mid(4));
    return CreateAlsaWaveSink(context);
}

} // namespace

std::unique_ptr<IWaveSink> CreateAlsaWaveSink(QObject *context) { return std::make_unique<TAlsaSink>(context); }
std::unique_ptr<IWaveSink> CreateNullWaveSink(QObject *context) { return std::make_unique<TNullSink>(context); }
std::unique_ptr<IWaveSink> CreateWavFileSink(QObject *context, const QString &fileName)
{
    return std::make_unique<TWavFileSink>(context, fileName);
}
// Takes effect at the next OpenDevice; an empty factory brings back the usual choice.
void SetWaveSinkFactory(TWaveSinkFactory factory) { sinkFactory() = std::move(factory); }

// --- TAudioIO --------------------------------------------------------------------------------------

TAudioIO::TAudioIO(QObject *parent) : QObject(parent)
{
    recompute();
}

TAudioIO::~TAudioIO() = default;

void TAudioIO::recompute()
{
    // Rounds down to whole frames so that no block splits one: 1023 bytes at 4 a frame become
    // 1020.
    m_bufferSize = m_requestedSize - m_requestedSize % m_format.BlockAlign();
    // The blocks always hold a whole buffer of the largest frame, so a change of format needs none.
    for (QByteArray &block : m_blocks)
        if (block.size() < m_requestedSize)
            block = QByteArray(m_requestedSize, '\0');
}

void TAudioIO::SetBufferSize(int size)
{
    m_requestedSize = std::max(size, 512);
    // recompute() only replaces blocks that are too small, so they are emptied here to let a
    // smaller size take effect as well.
    for (QByteArray &block : m_blocks)
        block = QByteArray();
    recompute();
}

// The count indexes m_blocks and m_lengths, so a higher upper limit needs those arrays to be as
// long.
void TAudioIO::SetNumBuffers(int count) { m_numBuffers = std::clamp(count, 2, 4); }

void TAudioIO::SetFrameRate(int rate)
{
    m_format.SamplesPerSec = rate;
    recompute();
}

void TAudioIO::SetStereo(bool stereo)
{
    m_format.Channels = stereo ? 2 : 1;
    recompute();
}

void TAudioIO::SetQuantization(int bits)
{
    // Only 8 and 16 bits come out of this, the two sample formats the ALSA sink chooses between;
    // 12 or 24 become 16.
    m_format.BitsPerSample = bits <= 8 ? 8 : 16;
    recompute();
}

void TAudioIO::HaltNow()
{
    m_playing = false;
    m_filling = false;
}

void TAudioIO::FinishQueued() { m_filling = false; }

// --- TAudioOut -------------------------------------------------------------------------------------

TAudioOut::TAudioOut(QObject *parent) : TAudioIO(parent) {}

// The callback is cleared first so that closing cannot call into an object being destroyed. Unlike
// CloseDevice, this posts no OnStop.
TAudioOut::~TAudioOut()
{
    if (m_sink) {
        m_sink->OnBufferDone = nullptr;
        m_sink->Close();
    }
}

void TAudioOut::SetPaused(bool paused)
{
    // Remembered even when nothing plays: queueAll() applies it before the first write, so a pause
    // set beforehand holds the start.
    m_paused = paused;
    if (m_playing && m_sink)
        m_sink->SetPaused(paused);
}

bool TAudioOut::Play() { return OpenDevice() && queueAll(); }

bool TAudioOut::OpenDevice()
{
    if (m_open) {
        m_errorText = u"Wave output device is already open"_s;
        return false;
    }
    m_nextIndex = 0;
    m_sink = makeSink(this, m_waveDevice);
    QString error;
    if (!m_sink->Open(m_format, error)) {
        // No sound card: the default device falls back to silence at the same pace.
        if (m_waveDevice == 0xFFFFFFFF && !sinkFactory() && qEnvironmentVariableIsEmpty("KORVEX_WAVE_DEVICE")) {
            m_sink = CreateNullWaveSink(this);
            m_sink->Open(m_format, error);
        } else {
            m_errorText = error.left(256);
            m_sink.reset();
            return false;
        }
    }
    // Each opening has its own number, and closing or halting moves it on, so a late notice from
    // an earlier session is ignored.
    const quint64 session = ++m_session;
    m_sink->OnBufferDone = [this, session] {
        if (session == m_session)
            bufferDone();
    };
    m_open = true;
    // Has to precede the first RequestBuffer, which asks the producer only while m_filling is set
    // and adds to m_filled.
    m_lengths.fill(0);
    m_filled = m_queued = m_processed = 0;
    m_filling = true;
    m_playing = true;
    // Posted, so OnStart runs after this call has returned to the event loop, and ahead of the
    // OnStop of a start that fails below.
    QMetaObject::invokeMethod(this, [this, self = QPointer<TAudioOut>(this)] {
        if (self && OnStart)
            OnStart(this);
    }, Qt::QueuedConnection);
    if (!RequestBuffer(0, m_bufferSize)) {
        CloseDevice();
        m_errorText = u"There must be at least one filled buffer"_s;
        return false;
    }
    // Refusals are fine here: a short sound may need just one block.
    for (int i = 1; i < m_numBuffers; ++i)
        RequestBuffer(i, m_bufferSize);
    return true;
}

// The producer gets the room in length and puts back what it used, held to 0..size. A refusal does
// not clear m_filling, so it is asked again when a later block is done.
bool TAudioOut::RequestBuffer(int index, int size)
{
    bool result = false;
    m_lengths[size_t(index)] = 0;
    if (m_filling && OnFillBuffer) {
        int length = size;
        result = OnFillBuffer(m_blocks[size_t(index)].data(), length);
        if (result) {
            m_lengths[size_t(index)] = std::clamp(length, 0, size);
            ++m_filled;
        }
    }
    m_queued = m_filled - m_processed;
    return result;
}

bool TAudioOut::queueAll()
{
    m_playing = true;
    if (m_paused)
        m_sink->SetPaused(true);
    if (!queueNext()) {
        CloseDevice();
        return false;
    }
    // Only the first write decides success. One full round, empty blocks included, brings
    // m_nextIndex back to 0, the block that will be done first.
    for (int i = 1; i < m_numBuffers; ++i)
        queueNext();
    return true;
}

bool TAudioOut::queueNext()
{
    const size_t index = size_t(m_nextIndex);
    // A buffer the producer left empty is not played (nor reported done).
    if (m_lengths[index] > 0) {
        QString error;
        // The sink gets a byte array of its own, so this block can be refilled while the sink
        // still holds the data.
        if (!m_sink->Write(m_blocks[index].left(m_lengths[index]), error)) {
            m_errorText = error.left(256);
            FinishQueued();
            return false;
        }
        m_lengths[index] = 0;
    }
    m_nextIndex = (m_nextIndex + 1) % m_numBuffers;
    return true;
}

// Refills the block that has just come free. With three blocks filled and the producer finished,
// m_queued goes 2, 1, 0, and the third notice closes the device.
void TAudioOut::bufferDone()
{
    if (!m_open)
        return;
    ++m_processed;
    m_queued = m_filled - m_processed;
    m_playing = m_queued > 0;
    const bool stillPlaying = m_playing;
    if (RequestBuffer(m_nextIndex, m_bufferSize))
        queueNext();
    if (!stillPlaying) {
        m_filling = false;
        CloseDevice();
    }
}

// The sink is closed but not destroyed, because this can run inside the sink's own tick(), which
// goes on using its members afterwards. The next OpenDevice replaces it. OnStop is posted for the
// same reason, and only if the device was open.
void TAudioOut::CloseDevice()
{
    m_playing = false;
    m_paused = false;
    if (m_sink) {
        m_sink->OnBufferDone = nullptr;
        m_sink->Close();
    }
    ++m_session;
    const bool wasOpen = m_open;
    m_open = false;
    if (wasOpen)
        QMetaObject::invokeMethod(this, [this, self = QPointer<TAudioOut>(this)] {
            if (self && OnStop)
                OnStop(this);
        }, Qt::QueuedConnection);
}

void TAudioOut::HaltNow()
{
    if (!m_open)
        return;
    m_playing = false;
    m_filling = false;
    // Must come before Reset, which reports every outstanding block and would otherwise lead
    // bufferDone() to refill or close.
    ++m_session; // the device's remaining notices are not ours any more
    if (m_sink)
        m_sink->Reset();
    CloseDevice();
}

// Blocks already written play on; bufferDone() closes the device after the last.
void TAudioOut::FinishQueued()
{
    if (m_open)
        m_filling = false;
}

double TAudioOut::PlayedSeconds() const
{
    if (!m_playing || !m_sink || m_format.SamplesPerSec <= 0)
        return 0;
    const qint64 frames = m_sink->PlayedFrames();
    return frames < 0 ? 0 : double(frames) / m_format.SamplesPerSec;
}

// --- the audio-file reader -------------------------------------------------------------------------

namespace {
// One text for all files, set when an open fails and not cleared by a later success.
QString &uafError()
{
    static QString text;
    return text;
}
} // namespace

bool UAF_open(TUAFFile &file, const QString &fileName, char mode)
{
    // Overwrites the handle without closing it, so a file that is still open must go through
    // UAF_close first.
    file = TUAFFile();
    if (mode != 'r') {
        uafError() = u"Only reading is supported"_s;
        return false;
    }
    const kv::SndfileFunctions *sndfile = kv::sndfileLibrary();
    if (!sndfile) {
        uafError() = u"The sound file library libsndfile.so.1 is not available"_s;
        return false;
    }
    SF_INFO info{};
    SNDFILE *handle = sndfile->sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (!handle) {
        uafError() = QString::fromLocal8Bit(sndfile->sf_strerror(nullptr));
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sndfile->sf_close(handle);
        uafError() = u"The file holds no sound"_s;
        return false;
    }
    file.Handle = handle;
    file.SamplesPerSecond = info.samplerate;
    file.Channels = qint16(info.channels);
    // Frames is 32 bits wide, so longer sounds are cut to its maximum, and UAF_read takes no
    // position beyond it.
    file.Frames = qint32(std::min<sf_count_t>(info.frames, 0x7FFFFFFF));
    file.FormatCode = info.format;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // Describes the samples as stored; encodings not listed, such as compressed ones, count as 16.
    file.BitsPerSample = qint16(subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ? 8
                                : subtype == SF_FORMAT_PCM_24                            ? 24
                                : subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT ? 32
                                : subtype == SF_FORMAT_DOUBLE                            ? 64
                                                                                         : 16);
    // Describes what UAF_read delivers, not the file: 16-bit samples, so 4 bytes for stereo even
    // from a 24-bit file.
    file.BytesPerFrame = qint16(2 * info.channels);
    return true;
}

QString UAF_ErrorMessage() { return uafError(); }

namespace {
QString formatName(int format, int command)
{
    const kv::SndfileFunctions *sndfile = kv::sndfileLibrary();
    SF_FORMAT_INFO info{};
    info.format = format;
    if (!sndfile || sndfile->sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
        return QString();
    return QString::fromLatin1(info.name);
}
} // namespace

QString UAF_Identity(const TUAFFile &file) { return formatName(file.FormatCode & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO); }

QString UAF_Description(const TUAFFile &file) { return formatName(file.FormatCode & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO); }

// The buffer must have room for frames times Channels samples. Answers the frames read, fewer near
// the end; 0 means the end, a bad argument or a failed seek alike.
int UAF_read(TUAFFile &file, qint16 *buffer, int frames, qint64 position)
{
    // An open file means the library is loaded.
    auto *handle = static_cast<SNDFILE *>(file.Handle);
    if (!handle || frames <= 0 || position < 0 || position >= file.Frames)
        return 0;
    const kv::SndfileFunctions *sndfile = kv::sndfileLibrary();
    if (sndfile->sf_seek(handle, position, SEEK_SET) < 0)
        return 0;
    return int(sndfile->sf_readf_short(handle, buffer, frames));
}

void UAF_close(TUAFFile &file)
{
    if (file.Handle)
        kv::sndfileLibrary()->sf_close(static_cast<SNDFILE *>(file.Handle));
    // Makes a second close do nothing and a later read answer 0.
    file.Handle = nullptr;
}
