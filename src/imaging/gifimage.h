#pragma once
// GIF images (GIF87a and GIF89a) as an object tree: the logical screen with the global colour table,
// the frames with their image descriptors, local colour tables, decoded pixel indices and extensions.
// Reading and LZW decoding, writing and LZW encoding, frame rendering and drawing live here; the
// animation painter is in gifpainter.h.
//
// Every count and size taken from a file is checked against the caps below before anything is
// allocated. A bad file raises GIFException with a specific code and text; the image keeps what was
// read up to the error (the failing frame or extension is dropped) and remembers the error.

#include "platform/exception.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QMimeData;
class QPainter;
class TGIFImage;
class TGIFSubImage;
class TGIFPainter;
class TGIFGraphicControlExtension;

// Caps on what a file may ask for.
inline constexpr qint64 kGIFMaxFramePixels = qint64(1) << 26;  // one frame: 64 Mi pixels
inline constexpr qint64 kGIFMaxImagePixels = qint64(1) << 28;  // all frames of one image together
inline constexpr int kGIFMaxFrames = 65535;
inline constexpr qint64 kGIFFreeFramePixels = qint64(1) << 22; // a frame of any data may be this large
inline constexpr double kGIFMaxPixelsPerDataByte = 2731;      // beyond it, LZW's most: 4096 per 1.5 bytes
inline constexpr int kGIFMaxExtensionsPerFrame = 16384;
inline constexpr int kGIFMaxResolveSteps = 8;                  // extension class look-ups per extension
inline constexpr int kGIFMaxLZWBits = 12;

// A colour as red in the low byte, then green, then blue.
using GIFColor = quint32;
constexpr GIFColor GIFRGB(int r, int g, int b) { return GIFColor(r & 255) | GIFColor(g & 255) << 8 | GIFColor(b & 255) << 16; }
constexpr int GIFRed(GIFColor c) { return int(c & 255); }
constexpr int GIFGreen(GIFColor c) { return int(c >> 8 & 255); }
constexpr int GIFBlue(GIFColor c) { return int(c >> 16 & 255); }
inline constexpr GIFColor kGIFColorNone = 0x1FFFFFFF;

enum class GIFError {
    None,
    PrematureEnd,          // "Premature end of data"
    InvalidSignature,      // "Invalid GIF signature"
    ScreenColorCount,      // "Invalid number of colors specified in Screen Descriptor"
    ImageColorCount,       // "Invalid number of colors specified in Image Descriptor"
    InvalidIntroducer,     // "Invalid extension introducer"
    UnknownExtension,      // "Unknown extension type"
    ExtensionMismatch,     // "Internal error: Extension Instance does not match Extension Label"
    AppBlockSize,          // "Unsupported Application Extension block size"
    InvalidData,           // "Invalid GIF data"
    CircularEntry,         // "Circular decoder table entry"
    CodeSize,              // "Invalid LZW minimum code size"
    TooLarge,              // "Image is too large"
    TooManyItems,          // "Too many frames or extensions"
    ObjectType,            // "Object type not supported for operation"
    WidthTooSmall,         // "Image width too small for contained frames"
    HeightTooSmall,        // "Image height too small for contained frames"
    NoColorTable,          // "No global or local color table defined"
    UnsupportedVersion,    // "Unsupported GIF version"
    TableOverflow,         // "Color table overflow"
    BitmapInvalid,         // "Bitmap image is not valid"
    PixelFormat,           // "Unsupported PixelFormat"
};
QString GIFErrorMessage(GIFError code);

class GIFException : public Exception {
public:
    explicit GIFException(GIFError code) : Exception(GIFErrorMessage(code)), m_code(code) {}
    GIFError Code() const noexcept { return m_code; }

private:
    GIFError m_code;
};

// Warning texts (severity 1; reading goes on).
namespace GIFWarning {
inline const QString PrematureEnd = QStringLiteral("Premature end of data");
inline const QString UnknownBlock = QStringLiteral("Unknown GIF block type");
inline const QString InvalidTrailer = QStringLiteral("Invalid Image trailer");
inline const QString ExceedsScreen = QStringLiteral("Image exceeds Logical Screen size");
inline const QString InvalidIntroducer = QStringLiteral("Invalid extension introducer");
inline const QString BitUnderrun = QStringLiteral("Decoder bit buffer under-run");
inline const QString InvalidColorIndex = QStringLiteral("Invalid color index");
inline const QString WidthTooSmall = QStringLiteral("Image width too small for contained frames");
inline const QString HeightTooSmall = QStringLiteral("Image height too small for contained frames");
} // namespace GIFWarning

enum class GIFProgressStage { Starting, Running, Ending };

// Cursor over the bytes of a GIF stream.
class GIFReadStream {
public:
    explicit GIFReadStream(QByteArrayView bytes) : m_data(reinterpret_cast<const uchar *>(bytes.data())), m_size(bytes.size()) {}
    bool GetByte(uchar &b)
    {
        if (m_pos >= m_size)
            return false;
        b = m_data[m_pos++];
        return true;
    }
    void ReadExact(void *buffer, qsizetype n); // fewer bytes raise "Premature end of data"
    qsizetype Read(void *buffer, qsizetype n); // what is there, up to n
    void Back(qsizetype n = 1) { m_pos = m_pos >= n ? m_pos - n : 0; }
    void Seek(qsizetype pos) { m_pos = qBound<qsizetype>(0, pos, m_size); }
    qsizetype Position() const { return m_pos; }
    qsizetype Size() const { return m_size; }
    qsizetype Left() const { return m_size - m_pos; }
    const uchar *Data() const { return m_data; }

private:
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

using GIFWriteStream = QByteArray;

// Reads size-prefixed data sub-blocks up to the terminator, one line per sub-block.
QList<QByteArray> ReadSubBlockLines(GIFReadStream &stream);
void WriteSubBlockLines(GIFWriteStream &stream, const QList<QByteArray> &lines);

// --- colour tables ------------------------------------------------------------------------------

class TGIFColorMap {
public:
    virtual ~TGIFColorMap() = default;
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    bool SortedByUse() const { return m_sortedByUse; }
    void SetSortedByUse(bool value) { m_sortedByUse = value; }

    void Clear();
    void Assign(const TGIFColorMap &source);
    GIFColor Colors(int index) const; // warns "Invalid color index" and gives black outside the table
    void SetColor(int index, GIFColor colour);
    int IndexOfColor(GIFColor colour) const;
    int AddColor(GIFColor colour);
    void Reserve(int n);
    void ImportRGBQuads(const QList<QRgb> &entries); // replaces the table
    QList<QRgb> ToRgbList() const;                   // the entries as opaque QRgb values
    int BitsPerPixel() const;
    void ReadTable(GIFReadStream &stream, int count);
    void WriteTable(GIFWriteStream &stream) const;
    virtual bool SortByUse() = 0;
    virtual void TableChanged() = 0;
    virtual void Warning(int severity, const QString &message) const = 0;

protected:
    bool SortAgainst(const std::vector<TGIFSubImage *> &frames, bool truncate);

private:
    std::vector<uchar> m_entries; // Capacity × 3 bytes: red, green, blue
    int m_count = 0;
    int m_capacity = 0;
    bool m_sortedByUse = false;
};

class TGIFGlobalColorMap final : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFImage *image) : m_image(image) {}
    bool SortByUse() override;
    void TableChanged() override;
    void Warning(int severity, const QString &message) const override;

private:
    TGIFImage *m_image;
};

class TGIFLocalColorMap final : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage *frame) : m_frame(frame) {}
    bool SortByUse() override;
    void TableChanged() override;
    void Warning(int severity, const QString &message) const override;

private:
    TGIFSubImage *m_frame;
};

// --- items --------------------------------------------------------------------------------------

class TGIFItem {
public:
    explicit TGIFItem(TGIFImage *image) : m_image(image) {}
    virtual ~TGIFItem() = default;
    TGIFImage *Image() const { return m_image; }
    virtual int Version() const { return 1; } // 1 = "87a", 2 = "89a"
    void Warning(int severity, const QString &message) const;
    virtual void SaveToStream(GIFWriteStream &stream) const = 0;
    virtual void LoadFromStream(GIFReadStream &stream) = 0;

protected:
    TGIFImage *m_image;
};

class TGIFHeader final : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage *image);
    int Version() const override;
    void SaveToStream(GIFWriteStream &stream) const override; // logical screen descriptor and table
    void LoadFromStream(GIFReadStream &stream) override;       // signature, screen descriptor, table
    void AssignTo(TGIFHeader &target) const;
    void Clear();
    void Prepare(); // computes the packed fields from the tables

    quint16 Width = 0;
    quint16 Height = 0;
    uchar Packed = 0;
    uchar BackgroundColorIndex = 0;
    uchar AspectRatio = 0;
    TGIFGlobalColorMap &ColorMap() { return m_colorMap; }
    const TGIFGlobalColorMap &ColorMap() const { return m_colorMap; }

private:
    TGIFGlobalColorMap m_colorMap;
};

// --- extensions ---------------------------------------------------------------------------------

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage *frame);
    int Version() const override { return 2; }
    virtual uchar Label() const = 0;
    TGIFSubImage *Frame() const { return m_frame; }
    void SaveToStream(GIFWriteStream &stream) const override; // "!" and the label, then the body
    void LoadFromStream(GIFReadStream &stream) override;       // checks "!" and the label, then the body
    virtual void Dump(QString &out) const = 0;

protected:
    virtual void SaveBody(GIFWriteStream &stream) const = 0;
    virtual void LoadBody(GIFReadStream &stream) = 0;
    TGIFSubImage *m_frame;
};

class TGIFGraphicControlExtension final : public TGIFExtension {
public:
    static constexpr uchar kLabel = 0xF9;
    explicit TGIFGraphicControlExtension(TGIFSubImage *frame); // becomes the frame's GraphicControl when it has none
    ~TGIFGraphicControlExtension() override;
    uchar Label() const override { return kLabel; }
    void Dump(QString &out) const override;

    bool Transparent() const { return m_packed & 1; }
    void SetTransparent(bool value);
    int Disposal() const { return m_packed >> 2 & 7; }
    void SetDisposal(int value) { m_packed = uchar((m_packed & ~0x1C) | (value & 7) << 2); }
    bool UserInput() const { return m_packed & 2; }
    quint16 Delay() const { return m_delay; }
    void SetDelay(quint16 value) { m_delay = value; }
    int TransparentIndex() const { return m_transparentIndex; }
    void SetTransparentIndex(int index);
    void SetTransparentColor(GIFColor colour);
    uchar Packed() const { return m_packed; }
    void SetPacked(uchar value) { m_packed = value; }

protected:
    void SaveBody(GIFWriteStream &stream) const override;
    void LoadBody(GIFReadStream &stream) override;

private:
    uchar m_blockSize = 4;
    uchar m_packed = 0;
    quint16 m_delay = 0;
    uchar m_transparentIndex = 0;
    uchar m_terminator = 0;
};

class TGIFTextExtension final : public TGIFExtension {
public:
    static constexpr uchar kLabel = 0x01;
    using TGIFExtension::TGIFExtension;
    uchar Label() const override { return kLabel; }
    void Dump(QString &out) const override;
    uchar Grid[13] = {12}; // block size, grid left/top/width/height, cell width/height, colours
    QList<QByteArray> Text;

protected:
    void SaveBody(GIFWriteStream &stream) const override;
    void LoadBody(GIFReadStream &stream) override;
};

class TGIFCommentExtension final : public TGIFExtension {
public:
    static constexpr uchar kLabel = 0xFE;
    using TGIFExtension::TGIFExtension;
    uchar Label() const override { return kLabel; }
    void Dump(QString &out) const override;
    QList<QByteArray> Text;

protected:
    void SaveBody(GIFWriteStream &stream) const override;
    void LoadBody(GIFReadStream &stream) override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    static constexpr uchar kLabel = 0xFF;
    using TGIFExtension::TGIFExtension;
    uchar Label() const override { return kLabel; }
    QByteArray Identifier() const { return QByteArray(reinterpret_cast<const char *>(m_identifier), 11); }
    void SetIdentifier(QByteArrayView id);

protected:
    void SaveBody(GIFWriteStream &stream) const override;
    void LoadBody(GIFReadStream &stream) override;
    virtual void WriteData(GIFWriteStream &stream) const = 0;
    virtual void ReadData(GIFReadStream &stream) = 0;
    uchar m_identifier[11] = {};
};

class TGIFUnknownAppExtension final : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    void Dump(QString &out) const override;
    QList<QByteArray> Blocks; // each 1 to 255 bytes

protected:
    void WriteData(GIFWriteStream &stream) const override;
    void ReadData(GIFReadStream &stream) override;
};

class TGIFAppExtNSLoop final : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage *frame);
    void Dump(QString &out) const override;
    quint16 LoopCount = 0; // 0 asks for endless repetition

protected:
    void WriteData(GIFWriteStream &stream) const override;
    void ReadData(GIFReadStream &stream) override;
};

// --- frames -------------------------------------------------------------------------------------

class TGIFSubImage final : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage *image);
    ~TGIFSubImage() override;

    void Clear();
    bool Empty() const { return m_pixels.empty() || m_width == 0 || m_height == 0; }
    int Version() const override;
    void SaveToStream(GIFWriteStream &stream) const override;
    void LoadFromStream(GIFReadStream &stream) override;
    void LoadFromFile(const QString &fileName);
    void Assign(const TGIFSubImage &source);       // a full copy through a GIF stream
    void Assign(const QImage &bitmap);              // pixels and local table from a bitmap
    void SetBitmap(const QImage &bitmap);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetBounds(int left, int top, int width, int height); // reallocates the pixels (zero)
    bool Interlaced() const { return m_packed & 0x40; }
    void SetInterlaced(bool value) { m_packed = uchar(value ? m_packed | 0x40 : m_packed & ~0x40); }
    uchar Packed() const { return m_packed; }
    const TGIFColorMap &ActiveColorTable() const;
    TGIFColorMap &ActiveColorTable();
    TGIFLocalColorMap &ColorMap() { return m_localColorTable; }
    const TGIFLocalColorMap &ColorMap() const { return m_localColorTable; }

    uchar *Pixels() { return m_pixels.data(); }
    const uchar *Pixels() const { return m_pixels.data(); }
    qsizetype PixelCount() const { return qsizetype(m_pixels.size()); }
    uchar Pixel(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
    void NewPixels(bool cleared = true);
    void checkDataCovers(qint64 dataBytes) const;

    const std::vector<std::unique_ptr<TGIFExtension>> &Extensions() const { return m_extensions; }
    void AddExtension(std::unique_ptr<TGIFExtension> extension);
    void DeleteExtension(int index);
    bool Transparent() const { return m_transparent; }
    TGIFGraphicControlExtension *GraphicControl() const { return m_graphicControl; }

    // Rendering (cached until the frame, its table or the paint flags change).
    const QImage &Bitmap();
    bool HasMask();
    const QImage &Mask() { HasMask(); return m_mask; } // Mono, a set bit is a transparent pixel
    QList<QRgb> Palette();
    void SetPalette(const QList<QRgb> &palette);
    void DropPalette() { m_palette.clear(); m_paletteSet = false; }
    void FreeBitmap() { m_bitmap = QImage(); }
    QRect FrameRect(const QRect &rect) const;
    void Draw(QPainter &canvas, const QRect &rect, bool transparent);
    // The frame's bitmap; false, with the image's LastError, when it can not be made.
    bool AssignTo(QImage &bitmap);

    void Dump(QString &out) const;

private:
    friend class TGIFGraphicControlExtension;
    friend class TGIFColorMap;
    void Decompress(GIFReadStream &stream);
    void Compress(GIFWriteStream &stream) const;
    void RenderPlain();
    void RenderDithered();

    QImage m_bitmap;
    QImage m_mask;
    bool m_maskPending = true;
    QList<QRgb> m_palette;
    bool m_paletteSet = false;
    // Pixel indices; not cleared on allocation, so that the decoder writes each byte once.
    struct PixelBuffer {
        std::unique_ptr<uchar[]> bytes;
        size_t count = 0;
        uchar *data() { return bytes.get(); }
        const uchar *data() const { return bytes.get(); }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        void clear() { bytes.reset(); count = 0; }
        const uchar *begin() const { return bytes.get(); }
        const uchar *end() const { return bytes.get() + count; }
        uchar operator[](size_t i) const { return bytes[i]; }
    } m_pixels;
    TGIFLocalColorMap m_localColorTable;
    quint16 m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    uchar m_packed = 0;
    std::vector<std::unique_ptr<TGIFExtension>> m_extensions;
    bool m_transparent = false;
    TGIFGraphicControlExtension *m_graphicControl = nullptr;
};

// --- the image ----------------------------------------------------------------------------------

enum TGIFPaintFlag : quint16 {
    gpThreaded = 1 << 0,
    gpTransparent = 1 << 1,
    gpAnimate = 1 << 2,
    gpRepeat = 1 << 3,
    gpRepeatForever = 1 << 4,
    gpCheckCanvas = 1 << 5,
    gpDirect = 1 << 6,
    gpDither = 1 << 7,
    gpDitherOnPaletteDisplay = 1 << 8,
};
using TGIFPaintFlags = quint16;
inline constexpr TGIFPaintFlags kGIFDefaultPaintFlags = 0x018F;

// Bits per pixel of the display; replaceable so that the palette-display paths can be exercised.
void SetGIFDisplayDepthProvider(std::function<int()> provider);
bool GIFDisplayIsPaletted();
// The 216-colour web palette: entry r × 36 + g × 6 + b holds (r, g, b) × 51.
QList<QRgb> GIFWebPalette();

class TGIFImage : public QObject {
    Q_OBJECT
public:
    using WarningHook = std::function<void(const void *sender, int severity, const QString &message)>;
    using ProgressHook = std::function<void(const void *sender, GIFProgressStage stage, int percent, bool redraw,
                                            const QString &message)>;
    using PainterHook = std::function<void(TGIFPainter *sender)>;

    explicit TGIFImage(QObject *parent = nullptr);
    ~TGIFImage() override;

    void Clear();
    void LoadFromStream(QIODevice &device);
    void LoadFromBytes(QByteArrayView bytes);
    void LoadFromFile(const QString &fileName);
    void SaveToStream(QIODevice &device);
    QByteArray SaveToBytes();
    void SaveToFile(const QString &fileName); // written atomically

    int AddFrame(std::unique_ptr<TGIFSubImage> frame);
    int AddFrame(const QImage &bitmap);
    int Count() const { return int(m_frames.size()); }
    TGIFSubImage *Frames(int index) const { return m_frames.at(size_t(index)).get(); }
    void DeleteFrame(int index);

    int Width() const { return m_header.Width; }
    int Height() const { return m_header.Height; }
    void SetWidth(int value);
    void SetHeight(int value);
    bool Empty() const { return m_frames.empty(); }
    TGIFHeader &Header() { return m_header; }
    const TGIFHeader &Header() const { return m_header; }
    TGIFGlobalColorMap &GlobalColorTable() { return m_header.ColorMap(); }
    const TGIFGlobalColorMap &GlobalColorTable() const { return m_header.ColorMap(); }

    void Assign(const TGIFImage &source);
    void Assign(const QImage &bitmap);
    void RefreshColorTables();

    // Clipboard: the GIF bytes under "image/gif" and the private "GIF Image" format, and the
    // image's bitmap for other programs.
    static const QString kClipboardFormat;
    void LoadFromClipboardFormat(const QMimeData &data);
    // The GIF bytes, and the bitmap when it can be made: false, with LastError, when it can not.
    bool SaveToClipboardFormat(QMimeData &data);

    // Rendering and drawing of a still image; animated drawing starts a painter.
    QList<QRgb> GetPalette();
    void SetPalette(const QList<QRgb> &palette);
    // The logical screen with the first frame drawn on it; raises GIFException when no bitmap can
    // be made (a screen larger than kGIFMaxFramePixels).
    QImage AsBitmap();
    // AsBitmap for the program's callers: false, with LastError, where AsBitmap raises, and a null
    // bitmap for an empty image.
    bool AssignTo(QImage &bitmap);
    // Draws nothing, and keeps the error in LastError, when the frames can not be drawn.
    void Draw(QPainter &canvas, const QRect &rect);
    bool UsesWebPalette() const;
    void DropPalette() { m_palette.clear(); m_paletteSet = false; }

    // Animation painters (gifpainter.cpp).
    TGIFPaintFlags PaintFlags() const { return m_paintFlags; }
    void SetPaintFlags(TGIFPaintFlags flags);
    TGIFPainter *StartPainter(TGIFPainter **slot, QImage *canvas, TGIFPaintFlags flags, const QRect &rect);
    void StopPainter();
    void StopAllPainters();
    TGIFPainter *DefaultPainter() const { return m_defaultPainter; }
    QImage *CachedBitmap() { return m_cachedBitmap.get(); }
    void FreeCachedBitmap();
    QThread::Priority PainterPriority = QThread::NormalPriority;
    GIFColor AnimationBackground = kGIFColorNone;
    PainterHook OnRunStart, OnFrameStart, OnRepeat, OnRunEnd;

    WarningHook OnFormatWarning;
    ProgressHook OnProgress;
    virtual void RaiseWarning(const void *sender, int severity, const QString &message);
    void Progress(const void *sender, GIFProgressStage stage, int percent, bool redraw, const QString &message);

    GIFError LastError() const { return m_lastError; }
    QString LastErrorMessage() const { return GIFErrorMessage(m_lastError); }
    bool PaletteModified = false;

    // A text form of the object tree, for comparisons.
    QString Dump() const;

Q_SIGNALS:
    void Changed();

private:
    friend class TGIFPainter;
    friend class TGIFSubImage;
    friend class TGIFHeader;
    void NewCachedBitmap();
    void DrawAnimated(QPainter &canvas, const QRect &rect);
    void LoadFrames(GIFReadStream &stream);
    qint64 m_pixelBudget = -1; // pixels still allowed while loading; -1 outside loading
    // The bits of the widest table written (the global one and every written frame's), taken once
    // while saving; -1 outside saving.
    int WidestTableBits() const;
    int m_savingTableBits = -1;

    bool m_drawing = false;
    bool m_paletteBusy = false;
    std::vector<std::unique_ptr<TGIFSubImage>> m_frames;
    TGIFHeader m_header;
    QList<QRgb> m_palette;
    bool m_paletteSet = false;
    QMutex m_paintersLock;
    QList<TGIFPainter *> m_painters;
    TGIFPaintFlags m_paintFlags = kGIFDefaultPaintFlags;
    std::unique_ptr<QImage> m_cachedBitmap;
    TGIFPainter *m_defaultPainter = nullptr;
    GIFError m_lastError = GIFError::None;
};
