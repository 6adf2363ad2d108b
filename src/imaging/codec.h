#pragma once
// The image codec layer: the one place where the program reads and writes image files. JPEG goes
// through libjpeg, PNG through libpng, TIFF through libtiff, GIF through our own GIF component, EPS
// through the Ghostscript program, and BMP, PCX, TGA, PCD and DXF through our own readers. Every
// wrapper returns true on success; on a failure of the codec it returns false and leaves the error's
// code and text in LastImageDllErrorCode/Text.

#include "platform/exception.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

// Raised when a codec module (library or outside program) is not available.
class ErrorInvalid : public Exception {
public:
    using Exception::Exception;
    ~ErrorInvalid() override; // clears the progress text
};

// Progress callback handed to every reader and writer with the owning control: returns 1 to go on,
// 0 to cancel. Without a callback the operation runs to its end.
using TImageProgressCallback = std::function<qint16(qint16 progress, QObject *owner)>;

// The error codes of the codec layer (0 or below is a failure).
enum TCodecErrorCode : qint16 {
    ceCannotOpen = -1,
    ceNotThisFormat = -2,
    ceCorrupt = -3,
    ceTooLarge = -4,
    ceUnsupported = -5,
    ceCancelled = -6,
    ceCannotWrite = -7,
    ceBadArgument = -8,
    ceInternal = -9,
};

// Raised inside the codecs; the wrappers turn it into a false result and the error text.
class ECodecError : public Exception {
public:
    ECodecError(TCodecErrorCode code, const QString &detail = {});
    TCodecErrorCode Code() const { return m_code; }

private:
    TCodecErrorCode m_code;
};

// Unit state.
qint16 LastImageDllErrorCode();
QString LastImageDllErrorText();
// Set by a reader that answered true with a picture it could read only in part (a file cut short, a
// damaged stretch of data): the caller may show it. Cleared when a reader starts.
QString LastImageDllWarningText();
void SetLastImageDllWarningText(const QString &text);
// "Reading <file>" while a reader runs, "Writing <file>" while a writer runs.
QString ImageProgressText();
void SetImageProgressText(const QString &text);

// Checks that the codec module serving the entry is available. Linked libraries always are; the EPS
// reader needs the Ghostscript program ("gs") on the search path. Raises ErrorInvalid "Can't load " +
// name + ". Make sure its located in the application's searchpath." when it is not.
bool LoadImageDll(const QString &libraryName, const QString &entryName);
// False when the file fails to open or is shorter than 30 bytes.
bool IsImageFileLongEnough(const QString &fileName);
// Looks up the text of a code (taken as an unsigned 16-bit number) and makes it the last error.
void LoadImageDllErrorText(qint16 code);
// The text of a code, empty for an unknown one.
QString ImageDllErrorText(quint16 code);

// TIFF compression tag value to name ("NONE", "LZW", "PACKBITS", ..., "UNKNOWN").
QString TiffCompressionName(int code);

// Display depth (bits per pixel) to the depth the codecs use: up to 4 → 4, 5 to 15 → 8, 16 and more → 24.
int GetDisplayColorDepth(int deviceBitsPerPixel);
// The depth of the screen, replaceable for tests.
void SetDisplayBitsPerPixelProvider(std::function<int()> provider);
int DisplayBitsPerPixel();

enum TImageWriteRes { sColorVga, sMonoChrome, sColor16, sColor256, sColorTrue, sJpegGray, sAutoMatic };
// The bits to write for a format ("jpg", "gif", "tga", "dic", other) and write resolution; "display"
// is GetDisplayColorDepth(displayBitsPerPixel).
int GetSaveBitsPerPixel(const QString &formatText, TImageWriteRes writeRes, int displayBitsPerPixel);

// --- readers: bits 0 (as stored), 1, 4, 8 or 24; dither 0 or 1 -------------------------------------
bool DllReadJPG(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
// As DllReadJPG, decoding at 1/2, 1/4 or 1/8 of the picture's size when that still covers `cover`
// in both directions (for a picture shown smaller than it is): the smallest such size is taken.
bool DllReadJPGToCover(const QString &fileName, const QSize &cover, int bits, int dither, QImage &bitmap,
                       QObject *owner = nullptr, const TImageProgressCallback &callback = {});
bool DllReadGIF(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
bool DllReadBMP(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
bool DllReadPNG(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
bool DllReadPCX(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
bool DllReadTGA(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
bool DllReadEPS(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
// resolution 0, 1 or 2: 192 x 128, 384 x 256 or 768 x 512 pixels.
bool DllReadPCD(const QString &fileName, int bits, int dither, int resolution, QImage &bitmap,
                QObject *owner = nullptr, const TImageProgressCallback &callback = {});
bool DllReadDXF(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner = nullptr,
                const TImageProgressCallback &callback = {});
// page is 0-based.
bool DllReadTIF(const QString &fileName, int bits, int dither, int page, QImage &bitmap,
                QObject *owner = nullptr, const TImageProgressCallback &callback = {});

// --- writers ------------------------------------------------------------------------------------
// quality and smoothing 1 to 100; bits 1 writes a greyscale JPEG, anything else colour.
bool DllWriteJPG(const QString &fileName, int quality, int smoothing, int bits, const QImage &bitmap,
                 QObject *owner = nullptr, const TImageProgressCallback &callback = {});
// The JPEG file of the image in memory: quality 1 to 100, progressive or sequential scans, colour or
// greyscale. Raises ECodecError.
QByteArray EncodeJPEG(const QImage &image, int quality, bool progressive, bool greyscale);
// bits 1, 4 or 8 (0 and 24 write 8).
bool DllWriteGIF(const QString &fileName, int bits, const QImage &bitmap, QObject *owner = nullptr,
                 const TImageProgressCallback &callback = {});

// --- file information ---------------------------------------------------------------------------
struct TCodecFileInfo {
    QString Format;      // up to 5 characters: "JPEG", "GIF", "BMP", "PNG", "PCX", "TGA", "TIFF", "EPS", "PCD"
    int Width = 0;
    int Height = 0;
    int Bits = 0;        // bits per pixel as stored
    int Pages = 1;       // first further value: the number of pages (frames of a GIF, pages of a TIFF)
    int Compression = 0; // second further value: the format's compression code (TIFF tag value)
    QString Description; // up to 25 characters
};
bool DllGetFileInfo(const QString &fileName, TCodecFileInfo &info);
// The size of the bitmap DllReadDXF makes, and 24 bits.
bool DllGetDXFInfo(const QString &fileName, int &width, int &height, int &bits);
// page is 0-based; description is TiffCompressionName of the page's compression.
bool DllGetTIFInfo(const QString &fileName, int page, int &width, int &height, QString &description,
                   int &pageCount, int &bits);

// --- the codecs themselves, on bytes (shared by the wrappers and the fuzz target) ----------------
// Each returns the image as stored (Indexed8, RGB888, ARGB32 or Grayscale8) or raises ECodecError.
// A reader that could decode only part of the data sets the warning (LastImageDllWarningText).
QImage DecodeBMP(const QByteArray &data);
QImage DecodePCX(const QByteArray &data);
QImage DecodeTGA(const QByteArray &data);
// The drawing fitted into 640 pixels on its longer side, drawn on white (RGB32). The callback is
// asked to go on while the drawing is read and drawn.
QImage DecodeDXF(const QByteArray &data, const TImageProgressCallback &callback = {}, QObject *owner = nullptr);
QImage DecodeDXF(QIODevice &device, const TImageProgressCallback &callback = {}, QObject *owner = nullptr);
QSize DXFBitmapSize(const QByteArray &data);
QSize DXFBitmapSize(QIODevice &device);
// resolution 0 (192 x 128), 1 (384 x 256) or 2 (768 x 512).
QImage DecodePCD(const QByteArray &data, int resolution);
// Converts an image to the asked depth: 0 keeps it, 1 → Mono, 4 → Indexed8 of at most 16 colours,
// 8 → Indexed8, 24 → RGB888 (ARGB32 when the image has alpha). dither diffuses the error.
QImage ConvertToBitsPerPixel(const QImage &image, int bits, bool dither);

// Named caps on what a file may ask for.
inline constexpr qint64 kCodecMaxPixels = qint64(1) << 26; // 64 Mi pixels
inline constexpr int kCodecMaxSide = 65535;
// Any file may state a picture of up to kCodecFreePixels; a larger one must hold enough data for it
// at the most its format's coding can expand (kCodecMaxPixelsPerByte bytes of 8-bit pixel data
// from one byte where the coding has no tighter bound: above what LZW, deflate and JPEG give), so
// that a few bytes cannot make a reader allocate and fill a picture of the largest size.
inline constexpr qint64 kCodecFreePixels = qint64(1) << 22;
inline constexpr qint64 kCodecMaxPixelsPerByte = 4096;

// The warning a reader leaves when it gives a picture it could read only in part.
inline constexpr const char *kCodecIncompleteWarning = "The image file is incomplete or damaged: part of the picture may be missing";
