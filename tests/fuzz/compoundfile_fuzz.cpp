// Opening and reading a compound file from hostile bytes: every stream is read, every storage
// walked, and a text dump made. Errors are expected; crashes, hangs and unbounded memory are not.

// Links: korvex_platform
#include "platform/compoundfile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const auto file = kv::cfb::CompoundFile::openImage(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        (void)kv::cfb::dumpTree(file->root());
    } catch (const kv::cfb::ECompoundFile &) {
    }
    return 0;
}
