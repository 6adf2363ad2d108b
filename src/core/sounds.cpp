/*
 * Turns an event name into sound: PlayEventSound reads the file name from the registry,
 * playSoundFile checks that the file exists, decodeSoundFile fills a SoundClip with 16-bit
 * samples, and the sink from makeSink plays it. The single Player runs the last two steps on its
 * worker thread; with wait they run on the calling thread instead, after the worker has been
 * stopped. The worker and the sink factory are shared by all callers, so starting a sound or
 * changing the factory first joins the worker.
 */
#include "core/sounds.h"

#include "core/korvexreg.h"
#include "core/options.h"
#include "core/soundlibraries.h"
#include "platform/exception.h"

#include <QFileInfo>

#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace kv {
namespace {

constexpr int MaxChannels = 8;
constexpr int MaxSampleRate = 384000;
constexpr sf_count_t ChunkFrames = 4096;

class NullSink : public SoundSink {
public:
    void play(const SoundClip &, const std::atomic<bool> &) override {}
};

class AlsaSink : public SoundSink {
public:
    AlsaSink(const AlsaFunctions &alsa, snd_pcm_t *pcm) : m_alsa(alsa), m_pcm(pcm) {}
    ~AlsaSink() override { m_alsa.snd_pcm_close(m_pcm); }

    void play(const SoundClip &clip, const std::atomic<bool> &stop) override
    {
        if (m_alsa.snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                      unsigned(clip.channels), unsigned(clip.sampleRate), 1, 200000) < 0)
            return;
        qint64 done = 0;
        while (done < clip.frames && !stop.load()) {
            // Writing at most 1024 frames at a time lets the stop flag be seen between writes, at
            // 48 kHz about every 21 ms.
            const snd_pcm_uframes_t n = snd_pcm_uframes_t(std::min<qint64>(clip.frames - done, 1024));
            snd_pcm_sframes_t written = m_alsa.snd_pcm_writei(m_pcm, clip.samples.data() + done * clip.channels, n);
            // A successful recovery returns 0, so done stays as it is and the same frames are
            // written again; a failed one ends the sound.
            if (written < 0)
                written = m_alsa.snd_pcm_recover(m_pcm, int(written), 1);
            if (written < 0)
                return;
            done += written;
        }
        // Drop throws away what is still buffered, while drain waits until it has been played.
        if (stop.load())
            m_alsa.snd_pcm_drop(m_pcm);
        else
            m_alsa.snd_pcm_drain(m_pcm);
    }

private:
    const AlsaFunctions &m_alsa;
    snd_pcm_t *m_pcm;
};

SoundSinkFactory &sinkFactory()
{
    static SoundSinkFactory factory;
    return factory;
}

std::unique_ptr<SoundSink> makeSink()
{
    if (sinkFactory())
        return sinkFactory()();
    if (auto alsa = makeAlsaSink())
        return alsa;
    return makeNullSink();
}

// The one worker that plays the asynchronous sounds.
class Player {
public:
    // Destroying a std::thread that is still joinable ends the program, so the worker is joined
    // first.
    ~Player() { stop(); }

    void start(const QString &fileName)
    {
        std::lock_guard lock(m_mutex);
        stopLocked();
        // The flag may be cleared only after the old worker has been joined; cleared earlier, that
        // worker could miss the stop and the join would last for its whole sound.
        m_stop = false;
        m_thread = std::thread([this, fileName] {
            SoundClip clip;
            if (decodeSoundFile(fileName, &clip))
                makeSink()->play(clip, m_stop);
        });
    }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        stopLocked();
    }
    void wait()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void stopLocked()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

Player &player()
{
    static Player p;
    return p;
}

} // namespace

bool decodeSoundFile(const QString &fileName, SoundClip *clip)
{
    const SndfileFunctions *sndfile = sndfileLibrary();
    if (!sndfile)
        return false;
    SF_INFO info{};
    SNDFILE *file = sndfile->sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (!file)
        return false;
    const bool usable = info.channels > 0 && info.channels <= MaxChannels && info.samplerate > 0
        && info.samplerate <= MaxSampleRate;
    if (!usable) {
        sndfile->sf_close(file);
        return false;
    }
    clip->channels = info.channels;
    clip->sampleRate = info.samplerate;
    clip->frames = 0;
    clip->samples.clear();
    // The header's frame count is only a hint: read until the data ends or the cap is reached.
    if (info.frames > 0)
        clip->samples.reserve(std::size_t(std::min<sf_count_t>(info.frames, MaxSoundFrames)) * std::size_t(info.channels));
    std::vector<std::int16_t> chunk(std::size_t(ChunkFrames) * std::size_t(info.channels));
    while (clip->frames < MaxSoundFrames) {
        // The last read is cut to the cap: when every read is full, 5760000 frames are 1406 chunks
        // of 4096 and one of 1024.
        const sf_count_t want = std::min<sf_count_t>(ChunkFrames, MaxSoundFrames - clip->frames);
        const sf_count_t got = sndfile->sf_readf_short(file, chunk.data(), want);
        if (got <= 0)
            break;
        // got counts frames, so a stereo chunk of 4096 frames adds 8192 samples.
        clip->samples.insert(clip->samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
        clip->frames += got;
    }
    sndfile->sf_close(file);
    return clip->frames > 0;
}

std::unique_ptr<SoundSink> makeAlsaSink()
{
    const AlsaFunctions *alsa = alsaLibrary();
    if (!alsa)
        return nullptr;
    snd_pcm_t *pcm = nullptr;
    // Opened without blocking, so that a device another program holds does not hold us.
    if (alsa->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    // Back to blocking mode, so that snd_pcm_writei waits for room in the buffer instead of
    // failing.
    alsa->snd_pcm_nonblock(pcm, 0);
    return std::make_unique<AlsaSink>(*alsa, pcm);
}

std::unique_ptr<SoundSink> makeNullSink()
{
    return std::make_unique<NullSink>();
}

void setSoundSinkFactory(SoundSinkFactory factory)
{
    // The worker reads the factory in makeSink, so it must have ended before the factory is
    // replaced.
    player().stop();
    sinkFactory() = std::move(factory);
}

// Without wait, true means only that the file exists and the worker was started; a file that can
// not be decoded is then simply silent.
bool playSoundFile(const QString &fileName, bool wait)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    if (!wait) {
        player().start(fileName);
        return true;
    }
    player().stop();
    SoundClip clip;
    if (!decodeSoundFile(fileName, &clip))
        return false;
    const std::atomic<bool> never{false};
    makeSink()->play(clip, never);
    return true;
}

void waitForSounds()
{
    player().wait();
}

void stopSounds()
{
    player().stop();
}

} // namespace kv

QString SoundEventsKey()
{
    return u"AppEvents\\Schemes\\Apps\\Korvex"_s;
}

void PlayEventSound(const QString &event)
{
    std::unique_ptr<TKorvexOptions> own;
    if (!CurrentOptions(own).SoundFX())
        return;
    TKorvexReg &reg = kv::CreateGateway();
    QString fileName;
    try {
        reg.CloseKey();
        reg.SetRootKey(HKEY_CURRENT_USER);
        // The keys are opened one after another, and the first one missing ends the call in
        // silence.
        if (!reg.OpenKey(u"\\"_s + SoundEventsKey(), false) || !reg.OpenKey(event, false)
            || !reg.OpenKey(u".current"_s, false))
            return;
        fileName = reg.ReadString(QString());
    } catch (const Exception &) {
        return; // a value of another kind: no sound
    }
    if (!fileName.isEmpty())
        kv::playSoundFile(fileName, event == u"KorvexShutdown"_s);
}
