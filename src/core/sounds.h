#pragma once
// Event sounds: the sound file that the user set for a program event, decoded with libsndfile and
// played through ALSA's default device, both loaded when the first sound is played
// (core/soundlibraries.h). Without a sound device the sound goes to a silent sink: missing settings,
// a missing or undecodable file, a missing device and a missing sound library all give silence,
// never a message.
//
// The settings have the shape of the desktop's sound scheme: below HKEY_CURRENT_USER
// "AppEvents\Schemes\Apps\Korvex", the event's key holds the key ".current" whose unnamed value is
// the sound file.
//
// Sounds play on one worker thread, one at a time: a new sound ends the one playing. The shut-down
// sound plays to its end before PlayEventSound returns.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

// A decoded sound: interleaved 16-bit samples.
struct SoundClip {
    int channels = 0;
    int sampleRate = 0;
    qint64 frames = 0;
    std::vector<std::int16_t> samples; // frames * channels
};

// The longest sound decoded (in frames): a longer file plays its first two minutes (at 48 kHz).
inline constexpr qint64 MaxSoundFrames = qint64(48000) * 120;

// Decodes a sound file (any format libsndfile reads). False when it can not be read.
bool decodeSoundFile(const QString &fileName, SoundClip *clip);

// Where decoded sounds go. play() hands the clip's frames to the output in order and returns when
// they have been played, or early when stop becomes true.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void play(const SoundClip &clip, const std::atomic<bool> &stop) = 0;
};

// ALSA's default playback device; nullptr when there is none.
std::unique_ptr<SoundSink> makeAlsaSink();
// The silent sink, which takes every frame at once.
std::unique_ptr<SoundSink> makeNullSink();

// Tests: the sink that plays each sound (an empty function goes back to ALSA, else the silent sink).
using SoundSinkFactory = std::function<std::unique_ptr<SoundSink>()>;
void setSoundSinkFactory(SoundSinkFactory factory);

// Plays a file on the worker (ending the sound that plays) or, with wait, to its end on the calling
// thread. False when the file could not be decoded.
bool playSoundFile(const QString &fileName, bool wait);
// Waits until the worker's sound has been played.
void waitForSounds();
// Ends the sound that plays and waits for the worker (the program does this before it exits).
void stopSounds();

} // namespace kv

// The registry path of the program's sound events.
QString SoundEventsKey(); // "AppEvents\Schemes\Apps\Korvex"

// Plays the sound set for the event when the option SoundFX is on; "KorvexShutdown" plays to its
// end before the call returns. With SoundFX off the settings of the sounds are not read at all.
void PlayEventSound(const QString &event);
