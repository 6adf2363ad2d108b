#pragma once
// The road of an image from its SRC to a bitmap: the codec readers behind one small interface, the
// GIF transparent colour, transparency masks and the per-document bitmap cache.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The image-codec readers. Each answers true and fills image when it decoded the file. Progress is not
// reported back to the event loop: a decode never lets other events run in the middle of a layout.
class TImageCodecs {
public:
    virtual ~TImageCodecs() = default;
    virtual bool DllReadBMP(const QString &fileName, QImage &image) = 0;
    virtual bool DllReadPNG(const QString &fileName, QImage &image) = 0;
    virtual bool DllReadJPG(const QString &fileName, QImage &image) = 0;
    virtual bool DllReadGIF(const QString &fileName, QImage &image) = 0;
    // The platform's own bitmap loader, the fallback for BMP files.
    virtual bool ReadPlatformBitmap(const QString &fileName, QImage &image) = 0;
};

// The readers of the image codec layer (JPEG, PNG and GIF through their codecs, BMP through our own
// reader), each as stored in the file. The set a document uses when it is given none.
class TCodecLayerImageCodecs : public TImageCodecs {
public:
    bool DllReadBMP(const QString &fileName, QImage &image) override;
    bool DllReadPNG(const QString &fileName, QImage &image) override;
    bool DllReadJPG(const QString &fileName, QImage &image) override;
    bool DllReadGIF(const QString &fileName, QImage &image) override;
    bool ReadPlatformBitmap(const QString &fileName, QImage &image) override;
};

// The readers over Qt's image plug-ins (tests that count reads build on them).
class TQtImageCodecs : public TImageCodecs {
public:
    bool DllReadBMP(const QString &fileName, QImage &image) override { return read(fileName, "bmp", image); }
    bool DllReadPNG(const QString &fileName, QImage &image) override { return read(fileName, "png", image); }
    bool DllReadJPG(const QString &fileName, QImage &image) override { return read(fileName, "jpeg", image); }
    bool DllReadGIF(const QString &fileName, QImage &image) override { return read(fileName, "gif", image); }
    bool ReadPlatformBitmap(const QString &fileName, QImage &image) override { return read(fileName, nullptr, image); }

private:
    static bool read(const QString &fileName, const char *format, QImage &image);
};

// The reader set used when a document is given none.
TImageCodecs &DefaultImageCodecs();

// Transparency kinds of an image.
inline constexpr int TranspNone = 0, TranspAttribute = 1, TranspGif = 2;

// The transparent colour of a GIF89a file whose first block after the global colour table is a
// graphic-control extension with its transparency flag set; none for any other layout.
std::optional<QRgb> GifTransparentColour(const QString &fileName);

// A mask of the picture's size: 1 (white) where the pixel has that colour, 0 elsewhere.
QImage MakeMask(const QImage &picture, QRgb colour);
// The picture with the masked pixels made fully transparent, for drawing.
QImage ApplyMask(const QImage &picture, const QImage &mask);

// Reads a file by its extension (Algorithms of image loading: BMP, PNG, JPEG, else GIF, with the
// fallbacks). A null image when nothing could be read.
QImage LoadImageFile(TImageCodecs &codecs, const QString &fileName);
// Loads a local file with its transparency: a GIF transparent colour turns kind into TranspGif; with a
// kind above 0 a mask is made (TRANSP: the colour of the bottom-left pixel). With a kind above 0 and
// no mask, nothing is answered.
QImage LoadLocalImage(TImageCodecs &codecs, const QString &fileName, int &kind, QImage &mask);

struct TBitmapItem {
    QImage Bitmap;
    QImage Mask;
    int Age = 0;
    int Transp = TranspNone;
};

// The bitmap cache of one document, by full image name. Entries not used for more than Limit document
// loads are dropped.
class TStringBitmapList {
public:
    TBitmapItem *Find(const QString &fullName);
    TBitmapItem &Add(const QString &fullName, TBitmapItem item);
    void SetLimit(int n);
    int Limit() const { return m_limit; }
    void Age();
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }

private:
    QMap<QString, TBitmapItem> m_items;
    int m_limit = 4;
};

// What the viewer lends the document for loading images.
struct TImageHooks {
    // The full name of an image source (the cache key and the name loaded).
    std::function<QString(const QString &source)> ExpandName;
    // Downloads a remote address into a local file; true when the file was written.
    std::function<bool(const QString &address, const QString &fileName)> Download;
    // True after the viewer's transfer was stopped.
    std::function<bool()> Aborted;
    // The bitmap-request event: (source as written, in/out bitmap, in/out transparent colour, -1 none).
    std::function<void(const QString &source, QImage &bitmap, qint64 &colour)> OnBitmapRequest;
};

// The document's image look-up: cache, request event, local or remote load. kind is in/out; mask is
// the entry's mask (null when none). A null image when there is none.
QImage GetBitmap(TStringBitmapList &cache, TImageCodecs &codecs, const TImageHooks &hooks, const QString &source,
                 int &kind, QImage &mask);
