#pragma once
// The sound libraries, opened the first time a sound is decoded or played instead of at start-up:
// libsndfile (with its FLAC, Vorbis, Opus and MP3 codecs) decodes, ALSA plays. Each is a table of
// the functions the program calls, or nullptr when the library can not be loaded, in which case
// sounds are not decoded or play in silence (logged once, never a message box).
//
// The headers give the functions' types only; the program does not link either library.

#include "platform/lazylibrary.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

namespace kv {

#define KV_SNDFILE_FUNCTIONS(X) X(sf_open) X(sf_close) X(sf_readf_short) X(sf_seek) X(sf_strerror) X(sf_command)

#define KV_ALSA_FUNCTIONS(X)                                                                                      \
    X(snd_lib_error_set_handler) X(snd_strerror) X(snd_pcm_open) X(snd_pcm_close) X(snd_pcm_set_params)            \
    X(snd_pcm_nonblock) X(snd_pcm_writei) X(snd_pcm_recover) X(snd_pcm_drop) X(snd_pcm_drain) X(snd_pcm_pause)     \
    X(snd_pcm_delay)

struct SndfileFunctions {
    KV_SNDFILE_FUNCTIONS(KV_FUNCTION_POINTER)
};

struct AlsaFunctions {
    KV_ALSA_FUNCTIONS(KV_FUNCTION_POINTER)
};

// libsndfile.so.1, loaded on the first call; nullptr when it is missing.
const SndfileFunctions *sndfileLibrary();
// libasound.so.2, loaded on the first call; nullptr when it is missing. Its error printer is
// silenced on loading: a machine without a sound device is not worth a line on stderr.
const AlsaFunctions *alsaLibrary();

} // namespace kv
