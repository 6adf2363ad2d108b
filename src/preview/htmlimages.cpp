/*
 * Turns image names into decoded pictures with optional one-bit transparency masks. GetBitmap
 * drives the work: it looks in the cache, then takes the picture from the request handler if one
 * is set, else from a downloaded temporary file or a local file, and caches what it gets. File
 * loading chooses a decoder by extension, and the mask colour comes from the GIF header or the
 * bottom-left pixel. The kind argument travels in and out, telling the caller which sort of
 * transparency was applied.
 */
#include "preview/htmlimages.h"

#include "imaging/codec.h"

#include "preview/htmlutils.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

using namespace Qt::Literals::StringLiterals;

bool TQtImageCodecs::read(const QString &fileName, const char *format, QImage &image)
{
    QImageReader reader(fileName, format ? QByteArray(format) : QByteArray());
    // With a format given, only that decoder is tried; with none, the file's content decides and a
    // misleading extension does no harm.
    reader.setDecideFormatFromContent(format == nullptr);
    // Decoding into a local leaves the caller's image untouched on failure.
    QImage decoded;
    if (!reader.read(&decoded))
        return false;
    image = std::move(decoded);
    return true;
}

bool TCodecLayerImageCodecs::DllReadBMP(const QString &fileName, QImage &image)
{
    // The leading :: is needed because the member of the same name hides the global decoder.
    return ::DllReadBMP(fileName, 0, 0, image);
}

bool TCodecLayerImageCodecs::DllReadPNG(const QString &fileName, QImage &image)
{
    return ::DllReadPNG(fileName, 0, 0, image);
}

bool TCodecLayerImageCodecs::DllReadJPG(const QString &fileName, QImage &image)
{
    return ::DllReadJPG(fileName, 0, 0, image);
}

bool TCodecLayerImageCodecs::DllReadGIF(const QString &fileName, QImage &image)
{
    return ::DllReadGIF(fileName, 0, 0, image);
}

bool TCodecLayerImageCodecs::ReadPlatformBitmap(const QString &fileName, QImage &image)
{
    return ::DllReadBMP(fileName, 0, 0, image);
}

TImageCodecs &DefaultImageCodecs()
{
    static TCodecLayerImageCodecs codecs;
    return codecs;
}

std::optional<QRgb> GifTransparentColour(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // 789 bytes cover the longest case: a 13-byte header, a 256-colour table of 768 bytes and an
    // 8-byte extension block.
    const QByteArray head = file.read(789);
    const auto at = [&head](qsizetype i) { return uchar(head.at(i)); };
    if (head.size() < 13 || head.at(4) != '9')
        return std::nullopt;
    const uchar flags = at(10);
    if (!(flags & 0x80))
        return std::nullopt; // no global colour table to take the colour from
    // The low three bits give the table size: 7 means 2^8 = 256 colours, so 768 bytes, and the
    // first block then starts at 781.
    const qsizetype tableSize = 3 * (qsizetype(1) << ((flags & 7) + 1));
    const qsizetype block = 13 + tableSize;
    // The graphic control extension counts only when it directly follows the table and its
    // transparency bit is set. The size test comes first, so the reads up to block + 6 stay in
    // range.
    if (head.size() < block + 7 || at(block) != 0x21 || at(block + 1) != 0xF9 || !(at(block + 3) & 1))
        return std::nullopt;
    // An index past the end of the table gives no colour, since its bytes would belong to the
    // following blocks.
    const qsizetype entry = 13 + 3 * qsizetype(at(block + 6));
    if (entry + 3 > block)
        return std::nullopt;
    return qRgb(at(entry), at(entry + 1), at(entry + 2));
}

// In the mask, index 1 marks a transparent pixel and 0 an opaque one; ApplyMask relies on this.
// Alpha is ignored in the comparison.
QImage MakeMask(const QImage &picture, QRgb colour)
{
    if (picture.isNull())
        return QImage();
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage mask(rgb.size(), QImage::Format_Mono);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    mask.fill(0);
    const QRgb want = colour & 0xFFFFFF;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0xFFFFFF) == want)
                mask.setPixel(x, y, 1);
    }
    return mask;
}

// A null mask or one of another size leaves the picture unmasked; otherwise marked pixels become
// fully transparent.
QImage ApplyMask(const QImage &picture, const QImage &mask)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    if (mask.isNull() || mask.size() != out.size())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (mask.pixelIndex(x, y) == 1)
                line[x] = 0;
    }
    return out;
}

// A .bmp that fails or throws gets a second try through ReadPlatformBitmap and never reaches the
// GIF reader. Other extensions, and a PNG or JPEG whose reader returns false, end at DllReadGIF.
// Exceptions become a null image.
QImage LoadImageFile(TImageCodecs &codecs, const QString &fileName)
{
    const QString ext = URLExtension(fileName).toLower();
    QImage image;
    try {
        if (ext == u".bmp"_s) {
            bool ok = false;
            try {
                ok = codecs.DllReadBMP(fileName, image);
            } catch (...) {
                ok = false;
            }
            if (!ok && !codecs.ReadPlatformBitmap(fileName, image))
                return QImage();
            return image;
        }
        if (ext == u".png"_s && codecs.DllReadPNG(fileName, image))
            return image;
        if ((ext == u".jpg"_s || ext == u".jpeg"_s) && codecs.DllReadJPG(fileName, image))
            return image;
        if (codecs.DllReadGIF(fileName, image))
            return image;
    } catch (...) {
    }
    return QImage();
}

QImage LoadLocalImage(TImageCodecs &codecs, const QString &fileName, int &kind, QImage &mask)
{
    mask = QImage();
    if (!QFileInfo(fileName).isFile())
        return QImage();
    std::optional<QRgb> gifColour;
    if (URLExtension(fileName).compare(u".gif"_s, Qt::CaseInsensitive) == 0) {
        gifColour = GifTransparentColour(fileName);
        // A transparent colour in the GIF overrides the kind the caller asked for.
        if (gifColour)
            kind = TranspGif;
    }
    QImage image = LoadImageFile(codecs, fileName);
    if (kind <= TranspNone || image.isNull())
        return image;
    const QRgb colour = kind == TranspGif && gifColour ? *gifColour : image.pixel(0, image.height() - 1);
    mask = MakeMask(image, colour);
    // A picture that needs a mask but cannot get one counts as failed.
    return mask.isNull() ? QImage() : image;
}

TBitmapItem *TStringBitmapList::Find(const QString &fullName)
{
    const auto it = m_items.find(fullName);
    return it == m_items.end() ? nullptr : &it.value();
}

TBitmapItem &TStringBitmapList::Add(const QString &fullName, TBitmapItem item)
{
    return m_items.insert(fullName, std::move(item)).value();
}

void TStringBitmapList::SetLimit(int n)
{
    // Entries already too old for the new limit go at once, without being aged.
    for (auto it = m_items.begin(); it != m_items.end();)
        it = it->Age > n ? m_items.erase(it) : std::next(it);
    m_limit = n;
}

void TStringBitmapList::Age()
{
    for (auto it = m_items.begin(); it != m_items.end();) {
        ++it->Age;
        // With a limit of 2, an unused entry survives two calls and is dropped on the third, when
        // its age reaches 3.
        it = it->Age > m_limit ? m_items.erase(it) : std::next(it);
    }
}

QImage GetBitmap(TStringBitmapList &cache, TImageCodecs &codecs, const TImageHooks &hooks, const QString &source,
                 int &kind, QImage &mask)
{
    mask = QImage();
    if (source.isEmpty())
        return QImage();
    const QString fullName = hooks.ExpandName ? hooks.ExpandName(source) : source;
    if (TBitmapItem *item = cache.Find(fullName)) {
        // A hit restarts the entry's age, so pictures in use stay cached.
        item->Age = 0;
        if (item->Transp == TranspGif) {
            kind = TranspGif;
        } else if (kind == TranspAttribute && item->Mask.isNull() && !item->Bitmap.isNull()) {
            // The picture was first cached without a mask, so build it now and keep it for later
            // hits.
            item->Mask = MakeMask(item->Bitmap, item->Bitmap.pixel(0, item->Bitmap.height() - 1));
            if (!item->Mask.isNull())
                item->Transp = TranspAttribute;
        }
        mask = item->Mask;
        return item->Bitmap;
    }

    QImage bitmap;
    // A set handler is the sole source: if it supplies no bitmap, neither download nor local file
    // is tried.
    if (hooks.OnBitmapRequest) {
        qint64 colour = -1;
        hooks.OnBitmapRequest(source, bitmap, colour);
        if (!bitmap.isNull()) {
            if (colour != -1) {
                mask = MakeMask(bitmap, QRgb(colour));
                kind = TranspGif;
            } else if (kind == TranspAttribute) {
                mask = MakeMask(bitmap, bitmap.pixel(0, bitmap.height() - 1));
            }
        }
    } else if (hooks.Aborted && hooks.Aborted()) {
        return QImage();
    } else if (IsRemoteName(fullName)) {
        // The temporary file keeps the extension because LoadImageFile picks the decoder by it.
        const QString file = NewTempFileName(URLExtension(fullName));
        if (file.isEmpty())
            return QImage();
        bool written = false;
        try {
            written = hooks.Download && hooks.Download(fullName, file);
        } catch (...) {
            written = false;
        }
        if (written && QFile::exists(file))
            bitmap = LoadLocalImage(codecs, file, kind, mask);
        QFile::remove(file);
    } else {
        bitmap = LoadLocalImage(codecs, URLToDosPath(fullName), kind, mask);
    }
    // Failures are not cached, so the next request tries again.
    if (bitmap.isNull()) {
        mask = QImage();
        return QImage();
    }
    TBitmapItem item;
    item.Bitmap = bitmap;
    item.Mask = mask;
    item.Transp = mask.isNull() ? TranspNone : kind;
    cache.Add(fullName, std::move(item));
    return bitmap;
}
