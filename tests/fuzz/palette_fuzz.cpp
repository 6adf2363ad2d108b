// The palette file readers on arbitrary input. Input: one byte choosing the reader (JASC or RIFF
// ".pal", ".act", ".gif"), then the file's bytes.
// Links: korvex_imaging

#include "imaging/palettes.h"
#include "imaging/quantise.h"
#include "platform/dialogs.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool hooked = [] {
        kv::setMessageBoxHook([](const MessageBoxRequest &) { return idOK; });
        return true;
    }();
    (void)hooked;
    if (size < 1)
        return 0;
    static const TPaletteFileKind kinds[] = {TPaletteFileKind::Pal, TPaletteFileKind::Act, TPaletteFileKind::Gif,
                                             TPaletteFileKind::Other};
    const TPaletteFileKind kind = kinds[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const TPaletteRecord record = ReadPaletteData(bytes, kind);
        if (record.palNumEntries > MaxPaletteEntries || record.palVersion != PaletteVersion)
            std::abort();
        if (NearestPaletteEntry(record, 1, 2, 3) >= std::max<int>(record.palNumEntries, 1))
            std::abort();
        TPaletteCluster clusters;
        clusters.Build(record);
        const int index = clusters.NearestIndex(data[0], int(size & 0xFF), 77);
        if (index >= int(record.palNumEntries) || (index < 0 && record.palNumEntries > 0))
            std::abort();
    } catch (const Exception &) {
        // a JASC file whose entry lines run short
    }
    return 0;
}
