// Feeds arbitrary bytes to our own image readers (BMP, PCX, TGA, PCD, DXF); what a reader accepts
// must have a sane size and a colour for every index.
// Links: korvex_imaging

#include "imaging/codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    auto pcd0 = [](const QByteArray &b) { return DecodePCD(b, 0); };
    auto pcd2 = [](const QByteArray &b) { return DecodePCD(b, 2); };
    auto dxf = [](const QByteArray &b) { return DecodeDXF(b); };
    for (QImage (*decode)(const QByteArray &) : {+DecodeBMP, +DecodePCX, +DecodeTGA, +pcd0, +pcd2, +dxf}) {
        QImage image;
        try {
            image = decode(bytes);
        } catch (const ECodecError &) {
            continue;
        }
        if (image.isNull() || image.width() > kCodecMaxSide || image.height() > kCodecMaxSide)
            __builtin_trap();
        // Every index of an indexed image has a colour.
        if (image.format() == QImage::Format_Indexed8 && qint64(image.width()) * image.height() <= 65536)
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.constScanLine(y)[x] >= image.colorCount())
                        __builtin_trap();
    }
    return 0;
}
