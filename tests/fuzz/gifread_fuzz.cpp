// Feeds arbitrary bytes to the GIF reader; what it accepts is written, read back and rendered.
// Links: korvex_imaging

#include "imaging/gifimage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TGIFImage gif;
    try {
        gif.LoadFromBytes(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const GIFException &) {
        // the frames read before the error stay and are used below
    }
    qint64 pixels = 0;
    for (int i = 0; i < gif.Count(); ++i)
        pixels += qint64(gif.Frames(i)->Width()) * gif.Frames(i)->Height();
    if (gif.Empty() || pixels > (1 << 20))
        return 0;
    try {
        // Our own output is stable: bytes -> tree -> bytes -> tree gives the same bytes and tree.
        const QByteArray written = gif.SaveToBytes();
        TGIFImage back;
        back.LoadFromBytes(written);
        const QByteArray again = back.SaveToBytes();
        TGIFImage back2;
        back2.LoadFromBytes(again);
        if (again != written || back2.Dump() != back.Dump())
            __builtin_trap();
        for (int i = 0; i < gif.Count(); ++i)
            gif.Frames(i)->Bitmap();
        gif.SetPaintFlags(gif.PaintFlags() & ~gpDitherOnPaletteDisplay);
        for (int i = 0; i < gif.Count(); ++i)
            gif.Frames(i)->HasMask();
    } catch (const GIFException &) {
    }
    return 0;
}
