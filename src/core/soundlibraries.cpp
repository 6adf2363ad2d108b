/*
 * Opens libsndfile and ALSA on first use and gives callers one table of functions for each. Each
 * getter keeps its outcome in a local static, nullptr included, so a failed load is not tried
 * again. C++ initializes such a static once even when two threads arrive together.
 */
#include "core/soundlibraries.h"

namespace kv {
namespace {

void silentAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

} // namespace

const SndfileFunctions *sndfileLibrary()
{
    static LazyLibrary library("libsndfile.so.1", {KV_SNDFILE_FUNCTIONS(KV_FUNCTION_NAME)},
                               "sound files are not decoded, and event sounds are silent");
    static const SndfileFunctions *const functions = []() -> const SndfileFunctions * {
        if (!library.available())
            return nullptr;
        static SndfileFunctions table;
        std::size_t index = 0;
        KV_SNDFILE_FUNCTIONS(KV_FUNCTION_TAKE)
        return &table;
    }();
    return functions;
}

const AlsaFunctions *alsaLibrary()
{
    static LazyLibrary library("libasound.so.2", {KV_ALSA_FUNCTIONS(KV_FUNCTION_NAME)},
                               "sounds play in silence");
    static const AlsaFunctions *const functions = []() -> const AlsaFunctions * {
        if (!library.available())
            return nullptr;
        static AlsaFunctions table;
        std::size_t index = 0;
        // The handler is set before the table is returned, so no caller's ALSA call comes ahead of
        // it.
        KV_ALSA_FUNCTIONS(KV_FUNCTION_TAKE)
        table.snd_lib_error_set_handler(silentAlsaErrors);
        return &table;
    }();
    return functions;
}

} // namespace kv
