// The file readers built on the linked image libraries (JPEG, PNG, TIFF) and the file information
// reader, on arbitrary bytes written to a scratch file. Input: one byte choosing the reader and the
// depth asked for, then the file's bytes. What a reader accepts must have a sane size.
// Links: korvex_imaging

#include "imaging/codec.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString fileName = QStringLiteral("/tmp/kvfuzz-filecodec-%1.img").arg(::getpid());
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data) + 1, qint64(size - 1));
    }
    static const int depths[] = {0, 1, 4, 8, 24};
    const int bits = depths[(data[0] >> 4) % 5];
    const int dither = (data[0] >> 7) & 1;
    QImage image;
    bool read = false;
    switch (data[0] & 0x0f) {
    case 0: read = DllReadJPG(fileName, bits, dither, image); break;
    case 1: read = DllReadJPGToCover(fileName, QSize(40, 30), bits, dither, image); break;
    case 2: read = DllReadPNG(fileName, bits, dither, image); break;
    case 3: read = DllReadTIF(fileName, bits, dither, 0, image); break;
    case 4: read = DllReadTIF(fileName, bits, dither, 1, image); break;
    case 5: read = DllReadGIF(fileName, bits, dither, image); break;
    case 6: read = DllReadBMP(fileName, bits, dither, image); break;
    case 7: read = DllReadTGA(fileName, bits, dither, image); break;
    case 8: read = DllReadPCX(fileName, bits, dither, image); break;
    case 9: {
        TCodecFileInfo info;
        DllGetFileInfo(fileName, info);
        int width = 0, height = 0, pages = 0, depth = 0;
        QString description;
        DllGetTIFInfo(fileName, 0, width, height, description, pages, depth);
        break;
    }
    default: break;
    }
    if (read && (image.isNull() || image.width() > kCodecMaxSide || image.height() > kCodecMaxSide))
        __builtin_trap();
    return 0;
}
