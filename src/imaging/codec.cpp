// The wrappers of the image codec layer and the codecs that stand over outside libraries: libjpeg
// (JPEG), libpng (PNG), libtiff (TIFF, opened when first used), our GIF component, and the
// Ghostscript program (EPS).

#include "imaging/codec.h"
#include "core/insidefolder.h"
#include "imaging/gifimage.h"
#include "platform/lazylibrary.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "platform/readlimit.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

namespace {

// The last error and warning are each thread's own, as a thread reads the error of the call it made.
thread_local qint16 g_lastErrorCode = 0;
thread_local QString g_lastErrorText;
thread_local QString g_lastWarningText;
QString g_progressText;
std::function<int()> g_displayBits;

// Files larger than this are refused before they are read into memory.
constexpr qint64 kCodecMaxFileBytes = qint64(1) << 30;

const QHash<quint16, QString> &errorTexts()
{
    static const QHash<quint16, QString> texts = {
        {quint16(ceCannotOpen), QStringLiteral("Cannot open the image file")},
        {quint16(ceNotThisFormat), QStringLiteral("The file is not of the expected image format")},
        {quint16(ceCorrupt), QStringLiteral("The image file is damaged")},
        {quint16(ceTooLarge), QStringLiteral("The image is too large")},
        {quint16(ceUnsupported), QStringLiteral("This kind of image file is not supported")},
        {quint16(ceCancelled), QStringLiteral("Cancelled by the user")},
        {quint16(ceCannotWrite), QStringLiteral("Cannot write the image file")},
        {quint16(ceBadArgument), QStringLiteral("Invalid image parameter")},
        {quint16(ceInternal), QStringLiteral("The image codec failed")},
    };
    return texts;
}

// Runs one codec call: sets the progress text, turns a codec error into the last error and false.
template <typename F>
bool guarded(const QString &progressText, F &&body)
{
    SetImageProgressText(progressText);
    try {
        body();
        return true;
    } catch (const ECodecError &error) {
        LoadImageDllErrorText(error.Code());
    } catch (const ErrorInvalid &) {
        throw;
    } catch (const EAbort &) {
        LoadImageDllErrorText(ceCancelled);
    } catch (const std::bad_alloc &) {
        LoadImageDllErrorText(ceTooLarge);
    } catch (const std::exception &) {
        // A failure inside a codec is reported as a failure, never as success.
        LoadImageDllErrorText(ceInternal);
    }
    return false;
}

// The image file's bytes: opened without blocking, a regular file only, and never more than the
// codecs take or memory holds.
QByteArray readWhole(const QString &fileName)
{
    const TOpenedFile file = OpenRegularFile(fileName);
    if (!file.IsOpen())
        throw ECodecError(ceCannotOpen);
    if (file.Size() > kCodecMaxFileBytes || !kv::FileFitsInMemory(fileName, file.Size()))
        throw ECodecError(ceTooLarge);
    QByteArray bytes;
    if (!file.ReadAll(bytes))
        throw ECodecError(ceCannotOpen);
    return bytes;
}

void askToGoOn(const TImageProgressCallback &callback, QObject *owner, int percent)
{
    if (callback && callback(qint16(percent), owner) == 0)
        throw ECodecError(ceCancelled);
}

void checkDimensions(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        throw ECodecError(ceCorrupt);
    if (width > kCodecMaxSide || height > kCodecMaxSide || width * height > kCodecMaxPixels)
        throw ECodecError(ceTooLarge);
}

// Checks a stated size against the caps and against the data that is to fill it: `expansion` is
// the most bytes of pixel data one byte of the file can give in this format's coding, and
// bitsPerPixel the depth of that pixel data.
void checkClaim(qint64 width, qint64 height, qint64 dataBytes, double expansion, int bitsPerPixel)
{
    checkDimensions(width, height);
    const qint64 pixels = width * height;
    const double reachable = double(dataBytes) * expansion * 8.0 / qMax(1, bitsPerPixel);
    if (pixels > kCodecFreePixels && double(pixels) > reachable)
        throw ECodecError(ceCorrupt, QStringLiteral("the file is too short for the size it states"));
}

void noteIncomplete() { g_lastWarningText = QString::fromLatin1(kCodecIncompleteWarning); }

// --- JPEG -----------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
    bool dataEnded; // the data ran out: what follows is filler
};

void jpegErrorExit(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Level -1 is a warning about the data (a file cut short, a damaged stretch); the rest is tracing.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        auto *error = reinterpret_cast<JpegError *>(info->err);
        ++error->warnings;
        // The data ran out, or its scan met a marker (the end of the image) before its last row.
        if (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)
            error->dataEnded = true;
    }
}

struct JpegProgress {
    jpeg_progress_mgr mgr;
    const TImageProgressCallback *callback;
    QObject *owner;
    bool cancelled;
};

void jpegProgress(j_common_ptr info)
{
    auto *progress = reinterpret_cast<JpegProgress *>(info->progress);
    if (!progress->callback || !*progress->callback || progress->mgr.pass_limit <= 0)
        return;
    const long total = progress->mgr.pass_limit * qMax(1, progress->mgr.total_passes);
    const long done = progress->mgr.pass_counter + progress->mgr.pass_limit * progress->mgr.completed_passes;
    if ((*progress->callback)(qint16(qBound(0L, done * 100 / qMax(1L, total), 100L)), progress->owner) == 0) {
        progress->cancelled = true;
        (*info->err->error_exit)(info); // leaves through the error jump
    }
}

void initJpegError(jpeg_decompress_struct &info, JpegError &error)
{
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    error.mgr.emit_message = jpegMessage;
    error.warnings = 0;
    error.dataEnded = false;
}

// CMYK and YCCK files are decoded to CMYK and turned into RGB here, as browsers show them. Adobe's
// files store the inks inverted (0 is full ink).
void cmykRowToRgb(const uchar *cmyk, uchar *rgb, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int c = inverted ? cmyk[0] : 255 - cmyk[0], m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2], k = inverted ? cmyk[3] : 255 - cmyk[3];
        rgb[0] = uchar((c * k + 127) / 255);
        rgb[1] = uchar((m * k + 127) / 255);
        rgb[2] = uchar((y * k + 127) / 255);
    }
}

struct JpegHeader {
    int width = 0, height = 0, components = 0;
    bool progressive = false;
    bool cmyk = false;
};

// The rows of a decoded JPEG, in memory of malloc (handed to the QImage). The rows grow with the data
// that is decoded, so that a file claiming a size its data does not fill costs memory only for the
// rows it holds.
struct JpegRows {
    uchar *bits = nullptr;
    size_t capacity = 0;
    qsizetype bytesPerLine = 0;
    int rows = 0;
};

// Past this size a file whose data ends early is cut at the last row its data reached; a smaller
// one is decoded whole, the rest of it as the decoder fills it in.
constexpr size_t kJpegWholeBytes = 32u << 20;

// A progressive file may keep this many bytes of coefficients whatever its size, and this many more
// for each byte of its data (a photograph holds a byte of data for every 10 to 20 bytes of them).
constexpr size_t kJpegProgressiveFreeBytes = 32u << 20;
constexpr qint64 kJpegCoefficientBytesPerByte = 512;

// Decodes `header.width` pixels a row (grey: one byte a pixel, else RGB); `row` holds one CMYK row
// when the file is CMYK. Returns 0 on success, else the error code; only plain data lives between
// setjmp and longjmp.
int decodeJpeg(const QByteArray &data, int width, int height, bool greyImage, JpegRows &out, uchar *row,
               JpegProgress &progress, int *warnings, int scaleDenom)
{
    jpeg_decompress_struct info;
    JpegError error;
    initJpegError(info, error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return progress.cancelled ? ceCancelled : ceCorrupt;
    }
    jpeg_create_decompress(&info);
    progress.mgr.progress_monitor = jpegProgress;
    info.progress = &progress.mgr;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    if (scaleDenom > 1) {
        // The DCT gives the picture at 1/2, 1/4 or 1/8 of its size at a fraction of the work.
        info.scale_num = 1;
        info.scale_denom = unsigned(scaleDenom);
    }
    // A progressive file keeps the coefficients of the whole picture while its scans come in, and
    // libjpeg clears them first: their memory is bounded by the data there is to fill them, so that
    // a few kilobytes stating a huge picture are refused (libjpeg has no backing store to go to).
    if (jpeg_has_multiple_scans(&info))
        info.mem->max_memory_to_use = long(std::min<qint64>(qint64(kJpegProgressiveFreeBytes) + qint64(data.size()) * kJpegCoefficientBytesPerByte,
                                                            std::numeric_limits<long>::max()));
    jpeg_start_decompress(&info);
    if (width != int(info.output_width) || height != int(info.output_height) || grey != greyImage
        || int(info.output_components) != (grey ? 1 : cmyk ? 4 : 3) || (cmyk && !row)) {
        jpeg_destroy_decompress(&info);
        return ceCorrupt;
    }
    out.bytesPerLine = (qsizetype(width) * (grey ? 1 : 3) + 3) & ~qsizetype(3);
    const size_t line = size_t(out.bytesPerLine), whole = line * size_t(height);
    const bool inverted = info.saw_Adobe_marker;
    // A progressive file is read whole before its first row comes out: only a single scan is cut.
    const bool mayCut = whole > kJpegWholeBytes && !jpeg_has_multiple_scans(&info);
    bool cut = false;
    while (info.output_scanline < info.output_height) {
        const size_t needed = line * (size_t(info.output_scanline) + 1);
        if (needed > out.capacity) {
            // Doubling, from what a few rows of the data give: the copies stay linear in the rows.
            const size_t grown = std::min(whole, std::max(needed, std::max(out.capacity * 2, size_t(1) << 20)));
            auto *bits = static_cast<uchar *>(std::realloc(out.bits, grown));
            if (!bits) {
                jpeg_destroy_decompress(&info);
                return ceTooLarge;
            }
            out.bits = bits;
            out.capacity = grown;
        }
        uchar *target = out.bits + line * info.output_scanline;
        JSAMPROW sample = cmyk ? row : target;
        if (jpeg_read_scanlines(&info, &sample, 1) != 1)
            break; // no more data: libjpeg-turbo's source fills in, so this does not happen
        if (cmyk)
            cmykRowToRgb(row, target, width, inverted);
        if (error.dataEnded && mayCut) {
            cut = true;
            break;
        }
    }
    out.rows = int(info.output_scanline);
    if (cut)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    *warnings = error.warnings + int(info.output_scanline < info.output_height);
    jpeg_destroy_decompress(&info);
    return 0;
}

// The output size of a picture of `length` pixels decoded at 1/denom, as libjpeg rounds it.
int scaledJpegLength(int length, int denom) { return (length + denom - 1) / denom; }

JpegHeader readJpegHeader(const QByteArray &data)
{
    JpegHeader header;
    jpeg_decompress_struct info;
    JpegError error;
    initJpegError(info, error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        header.width = -1;
        return header;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    header.width = int(info.image_width);
    header.height = int(info.image_height);
    header.components = info.num_components;
    header.progressive = jpeg_has_multiple_scans(&info);
    header.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    jpeg_destroy_decompress(&info);
    return header;
}

// A JPEG decoded whole, or, given a size it is to cover, at the smallest of 1/1, 1/2, 1/4 and 1/8 of
// its size that still covers it in both directions.
QImage readJpeg(const QByteArray &data, const TImageProgressCallback &callback, QObject *owner, QSize cover = QSize())
{
    JpegHeader header = readJpegHeader(data);
    if (header.width < 0)
        throw ECodecError(data.startsWith("\xFF\xD8") ? ceCorrupt : ceNotThisFormat);
    checkClaim(header.width, header.height, data.size(), kCodecMaxPixelsPerByte, 8);
    int denom = 1;
    if (cover.width() > 0 && cover.height() > 0)
        while (denom < 8 && scaledJpegLength(header.width, denom * 2) >= cover.width()
               && scaledJpegLength(header.height, denom * 2) >= cover.height())
            denom *= 2;
    header.width = scaledJpegLength(header.width, denom);
    header.height = scaledJpegLength(header.height, denom);
    std::vector<uchar> cmykRow(header.cmyk ? size_t(header.width) * 4 : 0);
    JpegProgress progress{};
    progress.callback = &callback;
    progress.owner = owner;
    int warnings = 0;
    JpegRows rows;
    const int code = decodeJpeg(data, header.width, header.height, header.components == 1, rows, header.cmyk ? cmykRow.data() : nullptr,
                                progress, &warnings, denom);
    if (code != 0 || rows.rows == 0) {
        std::free(rows.bits);
        throw ECodecError(TCodecErrorCode(code != 0 ? code : ceCorrupt));
    }
    // A cut file keeps only the rows its data reached; the memory beyond them is given back.
    if (size_t(rows.bytesPerLine) * size_t(rows.rows) < rows.capacity) {
        if (auto *bits = static_cast<uchar *>(std::realloc(rows.bits, size_t(rows.bytesPerLine) * size_t(rows.rows))))
            rows.bits = bits;
    }
    QImage image(rows.bits, header.width, rows.rows, rows.bytesPerLine,
                 header.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888, std::free, rows.bits);
    if (image.isNull()) {
        std::free(rows.bits);
        throw ECodecError(ceTooLarge);
    }
    if (warnings > 0)
        noteIncomplete();
    return image;
}

int encodeJpeg(const QImage &source, int quality, int smoothing, bool grey, unsigned char **buffer, unsigned long *size,
               bool progressive = false)
{
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    error.mgr.emit_message = jpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return ceCannotWrite;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(source.width());
    info.image_height = JDIMENSION(source.height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.smoothing_factor = smoothing;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar *>(source.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return 0;
}

// --- PNG ------------------------------------------------------------------------------------------

QImage readPng(const QByteArray &data)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size()))) {
        png_image_free(&png);
        throw ECodecError(data.startsWith("\x89PNG") ? ceCorrupt : ceNotThisFormat);
    }
    // The pixel data is deflated, which gives at most 1032 bytes from one.
    const int bitDepth = uchar(data[24]), colourType = uchar(data[25]); // the header was read: IHDR is there
    const int storedBits = bitDepth * (colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1);
    try {
        checkClaim(png.width, png.height, data.size(), 1032, storedBits);
    } catch (...) {
        png_image_free(&png);
        throw;
    }
    // Sixteen-bit samples with no colour information are sRGB, as browsers take them, not linear.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_RGB; // BGRA in memory is QImage's ARGB32 on little-endian
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian && alpha)
        png.format = PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    if (image.isNull()) {
        png_image_free(&png);
        throw ECodecError(ceTooLarge);
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        throw ECodecError(ceCorrupt);
    }
    return image;
}

struct PngHeader {
    int width = 0, height = 0, bits = 0;
    bool interlaced = false;
};

PngHeader readPngHeader(const QByteArray &data)
{
    PngHeader header;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 33 || !data.startsWith("\x89PNG\r\n\x1a\n") || data.mid(12, 4) != "IHDR")
        throw ECodecError(ceNotThisFormat);
    header.width = int(qFromBigEndian<quint32>(d + 16));
    header.height = int(qFromBigEndian<quint32>(d + 20));
    const int depth = d[24], colourType = d[25];
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    header.bits = depth * channels;
    header.interlaced = d[28] == 1;
    return header;
}

// --- TIFF -----------------------------------------------------------------------------------------

// libtiff, with the codecs it brings (WebP, JBIG, LERC, deflate), is opened by the first TIFF file
// read, not at start-up.
#define KV_TIFF_FUNCTIONS(X) X(TIFFClose) X(TIFFComputeTile) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled) X(TIFFNumberOfDirectories) X(TIFFNumberOfStrips) X(TIFFNumberOfTiles) X(TIFFOpen) X(TIFFRGBAImageBegin) X(TIFFRGBAImageEnd) X(TIFFRGBAImageGet) X(TIFFRGBAImageOK) X(TIFFReadEncodedTile) X(TIFFReadRawStrip) X(TIFFReadRawTile) X(TIFFSetDirectory) X(TIFFSetErrorHandler) X(TIFFSetField) X(TIFFSetWarningHandler) X(TIFFTileRowSize)

struct TiffFunctions {
    KV_TIFF_FUNCTIONS(KV_FUNCTION_POINTER)
};

const char kTiffSoname[] = "libtiff.so.6";

// nullptr when libtiff can not be loaded.
const TiffFunctions *tiffLibrary()
{
    static kv::LazyLibrary library(kTiffSoname, {KV_TIFF_FUNCTIONS(KV_FUNCTION_NAME)}, "TIFF files are not read");
    static const TiffFunctions *const functions = []() -> const TiffFunctions * {
        if (!library.available())
            return nullptr;
        static TiffFunctions table;
        std::size_t index = 0;
        KV_TIFF_FUNCTIONS(KV_FUNCTION_TAKE)
        return &table;
    }();
    return functions;
}

// Only where a TIFF file is open, which means the library is there.
const TiffFunctions &libtiff() { return *tiffLibrary(); }

// Errors libtiff reports while it goes on reading (a strip cut short, damaged data).
thread_local int g_tiffErrors = 0;
void tiffCountError(const char *, const char *, va_list) { ++g_tiffErrors; }
// libtiff's own warnings are about tags and are dropped; libjpeg's, which it passes on, are about the
// data: a JPEG strip or tile cut short, whose missing rows libjpeg makes up, or damaged.
void tiffWarning(const char *module, const char *, va_list)
{
    if (module && std::strcmp(module, "JPEGLib") == 0)
        ++g_tiffErrors;
}

struct TiffFile {
    TIFF *tif = nullptr;
    explicit TiffFile(const QString &fileName)
    {
        if (!tiffLibrary())
            throw ECodecError(ceUnsupported, QString::fromLatin1(kTiffSoname));
        static const bool quiet = [] {
            libtiff().TIFFSetErrorHandler(tiffCountError);
            libtiff().TIFFSetWarningHandler(tiffWarning);
            return true;
        }();
        Q_UNUSED(quiet);
        tif = libtiff().TIFFOpen(QFile::encodeName(fileName).constData(), "r");
        if (!tif)
            throw ECodecError(ceNotThisFormat);
    }
    ~TiffFile() { libtiff().TIFFClose(tif); }
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;
    int pages() const
    {
        // Directory chains are bounded by libtiff's own loop detection; cap the count too.
        const tdir_t count = libtiff().TIFFNumberOfDirectories(tif);
        return int(qMin<tdir_t>(count, 65535));
    }
    void select(int page)
    {
        if (page < 0 || page >= pages() || !libtiff().TIFFSetDirectory(tif, tdir_t(page)))
            throw ECodecError(ceBadArgument, QStringLiteral("page %1").arg(page));
    }
};

// libtiff premultiplies unassociated alpha while it converts; 8-bit interleaved samples are taken
// as stored instead, so that the colours of partly transparent pixels keep their full precision.
void putStraightRgba8(TIFFRGBAImage *img, uint32_t *cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                      int32_t toskew, unsigned char *pp)
{
    const int samples = img->samplesperpixel;
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x, pp += samples)
            *cp++ = uint32_t(pp[0]) | uint32_t(pp[1]) << 8 | uint32_t(pp[2]) << 16 | uint32_t(pp[3]) << 24;
        cp += toskew;
        pp += fromskew * samples;
    }
}

// Past this size (of the decoded picture) a file is read in bands and cut where its data ends; a
// smaller one is read whole, what its data does not reach left as libtiff fills it.
constexpr size_t kTiffWholeBytes = 32u << 20;

// The most bytes of pixel data one byte of a strip gives under a compression scheme.
double tiffExpansion(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW: return 1 << 20; // a blank fax line takes a bit or two
    default: return double(kCodecMaxPixelsPerByte);
    }
}

// The rows the frame header of a strip's or tile's JPEG data states, or -1 when none comes before its
// first scan or within its first kilobytes. Only the bytes up to the frame header are read: a few at
// first (a tile whose tables are kept in the directory starts with it), more as the lengths of the
// markers before it lead.
int jpegFrameRows(TIFF *tif, uint32_t block, bool tile)
{
    uchar head[4096];
    tmsize_t got = 0, asked = 0;
    // Makes `head` hold the block's bytes up to `end`; false when the block or the buffer is shorter.
    const auto have = [&](tmsize_t end) {
        while (got < end) {
            if (asked >= tmsize_t(sizeof head) || got < asked) // the buffer is full, or the block ended
                return false;
            asked = std::min<tmsize_t>(tmsize_t(sizeof head), std::max<tmsize_t>(asked == 0 ? 64 : asked * 8, end));
            got = tile ? libtiff().TIFFReadRawTile(tif, block, head, asked) : libtiff().TIFFReadRawStrip(tif, block, head, asked);
            if (got < 0)
                return false;
        }
        return true;
    };
    if (!have(4) || head[0] != 0xFF || head[1] != 0xD8)
        return -1;
    for (tmsize_t at = 2; have(at + 7);) {
        if (head[at] != 0xFF)
            return -1;
        const uchar marker = head[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return head[at + 5] << 8 | head[at + 6];
        const int length = head[at + 2] << 8 | head[at + 3];
        if (marker == 0xDA || length < 2) // a scan before any frame header
            return -1;
        at += 2 + length;
    }
    return -1;
}

// The colour planes stored apart (each in its own strips or tiles), 1 when they are interleaved.
int tiffPlanes(TIFF *tif)
{
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return planar == PLANARCONFIG_SEPARATE ? std::max<int>(1, samples) : 1;
}

// The rows of the row of JPEG tiles at `top` that every one of its tiles (of every plane) holds, up
// to `needed`: the fewest any of their frame headers states.
uint32_t jpegTileRowHeld(TIFF *tif, uint32_t top, uint32_t needed)
{
    uint32_t tileWidth = 0, width = 0;
    libtiff().TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    libtiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    if (tileWidth == 0)
        return needed;
    const int planes = tiffPlanes(tif);
    uint32_t held = needed;
    for (uint32_t column = 0; column < width; column += tileWidth)
        for (int plane = 0; plane < planes; ++plane) {
            const int rows = jpegFrameRows(tif, libtiff().TIFFComputeTile(tif, column, top, 0, uint16_t(plane)), true);
            if (rows >= 0 && uint32_t(rows) < held)
                held = uint32_t(rows);
        }
    return held;
}

// The rows of a JPEG-compressed picture up to the first strip or tile (of any plane) whose frame
// header states fewer rows than it must give: libtiff leaves the rest of such a block blank,
// unannounced. `height` when every block holds its rows. The blocks past the first short one are
// not looked at.
uint32_t jpegRowsHeld(TIFF *tif, uint32_t height)
{
    if (libtiff().TIFFIsTiled(tif)) {
        uint32_t tileLength = 0;
        libtiff().TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        if (tileLength == 0)
            return height;
        for (uint32_t top = 0; top < height; top += tileLength) {
            const uint32_t needed = std::min(tileLength, height - top);
            const uint32_t held = jpegTileRowHeld(tif, top, needed);
            if (held < needed)
                return top + held;
        }
        return height;
    }
    uint32_t rowsPerStrip = height;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, height));
    const int planes = tiffPlanes(tif);
    const uint32_t perPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (uint64_t(perPlane) * uint32_t(planes) > libtiff().TIFFNumberOfStrips(tif))
        return height; // libtiff refuses such a directory before this
    for (uint32_t strip = 0; strip < perPlane; ++strip) {
        const uint32_t top = strip * rowsPerStrip, stated = std::min(rowsPerStrip, height - top);
        for (int plane = 0; plane < planes; ++plane) {
            const int held = jpegFrameRows(tif, uint32_t(plane) * perPlane + strip, false);
            if (held >= 0 && uint32_t(held) < stated)
                return top + uint32_t(held);
        }
    }
    return height;
}

// Rows `first` to `first + count` of a tiled picture, all in one row of tiles, put into `raster` (RGBA
// words, `width` to a row). Each tile (of each plane) is decoded from its top down to the last row
// asked for into a buffer of just those rows: libtiff's own reading takes and clears a buffer of the
// whole stated tile, decodes all of it for every band, and holds its decoded size to that.
bool readTileBand(TIFFRGBAImage &reader, uint32_t *raster, uint32_t width, uint32_t first, uint32_t count)
{
    TIFF *tif = reader.tif;
    uint32_t tileWidth = 0, tileLength = 0;
    libtiff().TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    libtiff().TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t rowBytes = libtiff().TIFFTileRowSize(tif);
    if (tileWidth == 0 || tileLength == 0 || rowBytes <= 0)
        return false;
    const uint32_t top = first / tileLength * tileLength, within = first - top;
    if (within + count > tileLength)
        return false;
    const tmsize_t wanted = rowBytes * tmsize_t(within + count);
    // Separate planes: grey or palette samples in one (it serves as red, green and blue) or three
    // colour planes, and alpha in the last.
    const bool grey = reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE
                      || reader.photometric == PHOTOMETRIC_PALETTE;
    const int colours = reader.isContig ? 1 : grey ? 1 : 3;
    const int planes = colours + (!reader.isContig && reader.alpha ? 1 : 0);
    std::vector<std::vector<uchar>> buffers{size_t(planes), std::vector<uchar>(size_t(wanted))};
    for (uint32_t column = 0; column < width; column += tileWidth) {
        const uint32_t shown = std::min(tileWidth, width - column);
        for (int plane = 0; plane < planes; ++plane) {
            const uint32_t tile = libtiff().TIFFComputeTile(tif, column, top, 0, uint16_t(plane));
            if (libtiff().TIFFReadEncodedTile(tif, tile, buffers[size_t(plane)].data(), wanted) != wanted)
                return false;
        }
        const tmsize_t from = rowBytes * tmsize_t(within);
        const int32_t fromSkew = int32_t(tileWidth - shown), toSkew = int32_t(width - shown);
        uint32_t *to = raster + column;
        if (reader.isContig) {
            reader.put.contig(&reader, to, column, 0, shown, count, fromSkew, toSkew, buffers[0].data() + from);
        } else {
            uchar *p0 = buffers[0].data() + from;
            uchar *p1 = colours == 3 ? buffers[1].data() + from : p0;
            uchar *p2 = colours == 3 ? buffers[2].data() + from : p0;
            uchar *pa = planes > colours ? buffers[size_t(colours)].data() + from : nullptr;
            reader.put.separate(&reader, to, column, 0, shown, count, fromSkew, toSkew, p0, p1, p2, pa);
        }
    }
    return true;
}

QImage readTiff(const QString &fileName, int page, const TImageProgressCallback &callback, QObject *owner)
{
    TiffFile file(fileName);
    file.select(page);
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samples = 1, compression = COMPRESSION_NONE;
    libtiff().TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    libtiff().TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_COMPRESSION, &compression);
    checkClaim(width, height, QFileInfo(fileName).size(), tiffExpansion(compression), bitsPerSample * samples);
    char message[1024] = {};
    if (!libtiff().TIFFRGBAImageOK(file.tif, message))
        throw ECodecError(ceUnsupported, QString::fromLatin1(message));
    g_tiffErrors = 0;
    TIFFRGBAImage reader{};
    if (!libtiff().TIFFRGBAImageBegin(&reader, file.tif, 0, message))
        throw ECodecError(ceCorrupt, QString::fromLatin1(message));
    struct End {
        TIFFRGBAImage &reader;
        ~End() { libtiff().TIFFRGBAImageEnd(&reader); }
    } end{reader};
    const bool alpha = reader.alpha != 0;
    const bool straight = reader.alpha == EXTRASAMPLE_UNASSALPHA && reader.isContig && reader.bitspersample == 8
                          && reader.samplesperpixel >= 4 && reader.photometric == PHOTOMETRIC_RGB;
    if (straight)
        reader.put.contig = putStraightRgba8;
    // libtiff's packed pixels are R, G, B, A from the lowest byte up: RGBA8888 in memory on a
    // little-endian machine.
    const QImage::Format format = !alpha ? QImage::Format_RGBX8888
                                         : straight ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied;
    const size_t line = size_t(width) * 4;
    const bool banded = line * height > kTiffWholeBytes;
    // A big picture is read in bands of rows into memory that grows with them, and ends at the band
    // where its data ends: a file that states more rows than its data holds costs memory for the rows
    // it holds. libtiff's strips and tiles come in the order they are stored; a picture stored from
    // another corner is turned once all its rows are in. A small one is read whole, turned by libtiff.
    const bool tiled = libtiff().TIFFIsTiled(file.tif);
    uint32_t rowsPerStrip = height, tileWidth = 0;
    if (tiled) {
        libtiff().TIFFGetField(file.tif, TIFFTAG_TILELENGTH, &rowsPerStrip);
        libtiff().TIFFGetField(file.tif, TIFFTAG_TILEWIDTH, &tileWidth);
    } else {
        libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    }
    // libtiff takes and clears a buffer of a whole strip or tile (of every colour plane) on every
    // read. When one strip holds the whole picture, a band costs only the rows up to its end: the
    // picture is stated to end where the band does (the strips keep their numbers, one per plane).
    // Tiles are decoded, a row of tiles at a time, into buffers of the rows down to the band's end, so
    // that a tall tile whose data ends early costs only the rows it holds. Schemes that decode a strip
    // only as a whole (JPEG) are read as stated; a JPEG tile is decoded row by row.
    const bool partialDecode = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW
                               || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE
                               || compression == COMPRESSION_PACKBITS;
    const bool oneBlockRow = !tiled && partialDecode && rowsPerStrip >= height;
    // Subsampled YCbCr tiles are left to libtiff, which sizes their rows in blocks (a JPEG tile's are
    // made RGB as libjpeg decodes them), as are tiles far wider than the picture.
    const bool tileBands = banded && tiled && rowsPerStrip > 0 && (partialDecode || compression == COMPRESSION_JPEG)
                           && reader.photometric != PHOTOMETRIC_YCBCR && uint64_t(tileWidth) <= uint64_t(width) + 64;
    // A JPEG strip or tile holds the rows its own frame header states; libtiff leaves the rest of a
    // block stated longer blank, unannounced, in memory of the stated size. The picture ends instead
    // with the first block that falls short, and is reported as incomplete. Tiles read in bands are
    // looked at a row of tiles at a time, as the bands reach them.
    const bool jpeg = compression == COMPRESSION_JPEG;
    bool shortStrip = false;
    const auto endAt = [&](uint32_t rows) {
        height = rows;
        shortStrip = true;
        reader.height = rows;
        libtiff().TIFFSetField(file.tif, TIFFTAG_IMAGELENGTH, rows);
    };
    if (jpeg && !tileBands) {
        const uint32_t held = jpegRowsHeld(file.tif, height);
        if (held == 0)
            throw ECodecError(ceCorrupt);
        if (held < height)
            endAt(held);
    }
    askToGoOn(callback, owner, 10);
    QImage image;
    if (!banded) {
        reader.req_orientation = ORIENTATION_TOPLEFT;
        image = QImage(int(width), int(height), format);
        if (image.isNull())
            throw ECodecError(ceTooLarge);
        if (!libtiff().TIFFRGBAImageGet(&reader, reinterpret_cast<uint32_t *>(image.bits()), width, height))
            throw ECodecError(ceCorrupt);
    } else {
        // Rows as stored: libtiff turns nothing (the tile bands never do).
        reader.req_orientation = reader.orientation;
        const uint32_t firstBand = std::max<uint32_t>(1, std::min<uint32_t>(height, rowsPerStrip > 0 && rowsPerStrip <= 1024 ? rowsPerStrip : 256));
        uint32_t band = firstBand;
        uchar *bits = nullptr;
        size_t capacity = 0;
        uint32_t rows = 0;
        bool cut = false;
        try {
            while (rows < height) {
                if (tileBands && jpeg && rows % rowsPerStrip == 0) {
                    const uint32_t needed = std::min(rowsPerStrip, height - rows);
                    const uint32_t held = jpegTileRowHeld(file.tif, rows, needed);
                    if (held < needed) {
                        endAt(rows + held);
                        if (held == 0)
                            break;
                    }
                }
                uint32_t n = std::min(band, height - rows);
                if (tileBands) // a band stays within its row of tiles
                    n = uint32_t(std::min<uint64_t>(n, uint64_t(rows / rowsPerStrip) * rowsPerStrip + rowsPerStrip - rows));
                const size_t needed = line * (size_t(rows) + n);
                if (needed > capacity) {
                    const size_t grown = std::min(line * height, std::max(needed, std::max(capacity * 2, size_t(1) << 20)));
                    auto *more = static_cast<uchar *>(std::realloc(bits, grown));
                    if (!more)
                        throw ECodecError(ceTooLarge);
                    bits = more;
                    capacity = grown;
                }
                const int errorsBefore = g_tiffErrors;
                reader.row_offset = int(rows);
                if (oneBlockRow) {
                    libtiff().TIFFSetField(file.tif, TIFFTAG_IMAGELENGTH, rows + n);
                    libtiff().TIFFSetField(file.tif, TIFFTAG_ROWSPERSTRIP, rows + n);
                }
                std::memset(bits + line * rows, 0, line * n);
                auto *raster = reinterpret_cast<uint32_t *>(bits + line * rows);
                const bool read = tileBands ? readTileBand(reader, raster, width, rows, n)
                                            : libtiff().TIFFRGBAImageGet(&reader, raster, width, n);
                // Asked for the last row of a JPEG frame that states fewer rows than its block should
                // hold, libjpeg reads on through the data left and warns of it: that band is whole.
                const bool frameEnd = shortStrip && rows + n == height;
                if (!read || (g_tiffErrors > errorsBefore && !frameEnd)) {
                    // The band's data is missing or damaged: a smaller band is tried, down to
                    // eight rows, and then the picture ends before it.
                    if (n > 8) {
                        band = n / 2;
                        continue;
                    }
                    cut = true;
                    break;
                }
                rows += n;
                // Inside a strip longer than a band each band decodes the strip again from its
                // start: bands that double keep that work within twice the strip's.
                if (band == n && (rowsPerStrip == 0 || rowsPerStrip > 1024))
                    band = std::min<uint32_t>(band * 2, 1u << 20);
                // The next row of tiles starts again small: its data may end anywhere.
                if (tileBands && rows % rowsPerStrip == 0)
                    band = firstBand;
                askToGoOn(callback, owner, 10 + int(qint64(rows) * 80 / height));
            }
        } catch (...) {
            std::free(bits);
            throw;
        }
        if (rows == 0) {
            std::free(bits);
            throw ECodecError(ceCorrupt);
        }
        if (line * rows < capacity)
            if (auto *fitted = static_cast<uchar *>(std::realloc(bits, line * rows)))
                bits = fitted;
        image = QImage(bits, int(width), int(rows), qsizetype(line), format, std::free, bits);
        if (image.isNull()) {
            std::free(bits);
            throw ECodecError(ceTooLarge);
        }
        if (cut)
            ++g_tiffErrors; // noted below
        // Turned as libtiff turns a picture read whole: rows from the right or the bottom are
        // mirrored; the transposed orientations are taken as their unturned twins.
        const int o = reader.orientation;
        const bool fromRight = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTTOP
                               || o == ORIENTATION_RIGHTBOT;
        const bool fromBottom = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT
                                || o == ORIENTATION_LEFTBOT;
        if (fromRight || fromBottom)
            image.mirror(fromRight, fromBottom);
    }
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qbswap(line[x]);
        }
    }
    if (g_tiffErrors > 0 || shortStrip)
        noteIncomplete();
    askToGoOn(callback, owner, 90);
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    return image;
}

struct TiffPageInfo {
    int width = 0, height = 0, bits = 0, compression = 0, pages = 0;
};

TiffPageInfo tiffPageInfo(const QString &fileName, int page)
{
    TiffFile file(fileName);
    TiffPageInfo info;
    info.pages = file.pages();
    file.select(page);
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samples = 1, compression = COMPRESSION_NONE;
    libtiff().TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    libtiff().TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    libtiff().TIFFGetFieldDefaulted(file.tif, TIFFTAG_COMPRESSION, &compression);
    info.width = int(qMin<uint32_t>(width, INT_MAX));
    info.height = int(qMin<uint32_t>(height, INT_MAX));
    info.bits = bitsPerSample * samples;
    info.compression = compression;
    return info;
}

// --- EPS through Ghostscript ----------------------------------------------------------------------

QString ghostscript() { return QStandardPaths::findExecutable(QStringLiteral("gs")); }

QImage readEps(const QString &fileName)
{
    const QString gs = ghostscript();
    if (gs.isEmpty())
        throw ECodecError(ceUnsupported);
    QTemporaryDir folder(kv::privateTempFolder() + QStringLiteral("/~kveps-XXXXXX"));
    if (!folder.isValid())
        throw ECodecError(ceInternal);
    const QString out = folder.filePath(QStringLiteral("page.png"));
    // The file as an absolute path: Ghostscript never takes it for an option, nor for a device
    // ("%pipe%...", "|...").
    QProcess process;
    process.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                       QStringLiteral("-dEPSCrop"), QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-r72"),
                       QStringLiteral("-dFirstPage=1"), QStringLiteral("-dLastPage=1"), u"-sOutputFile="_qs + out,
                       QStringLiteral("--"), QFileInfo(fileName).absoluteFilePath()});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        throw ECodecError(ceInternal);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo::exists(out))
        throw ECodecError(ceCorrupt);
    return readPng(readWhole(out));
}

using namespace Qt::Literals::StringLiterals;

// --- the reader frame -----------------------------------------------------------------------------

template <typename Decode>
bool readFrame(const QString &library, const QString &entry, const QString &fileName, int bits, int dither,
               QImage &bitmap, QObject *owner, const TImageProgressCallback &callback, Decode &&decode)
{
    if (!LoadImageDll(library, entry))
        return false;
    if (!IsImageFileLongEnough(fileName))
        return false;
    QImage result;
    g_lastWarningText.clear();
    const bool ok = guarded(u"Reading "_s + fileName, [&] {
        if (bits != 0 && bits != 1 && bits != 4 && bits != 8 && bits != 24)
            throw ECodecError(ceBadArgument);
        askToGoOn(callback, owner, 0);
        QImage image = decode();
        if (image.isNull()) // a picture that could not be made is never a success
            throw ECodecError(ceTooLarge);
        askToGoOn(callback, owner, 100);
        result = ConvertToBitsPerPixel(image, bits, dither != 0);
    });
    if (ok)
        bitmap = result;
    return ok;
}

const QString kCodecLibrary = u"CRDE96V3.DLL"_s;
const QString kTiffLibrary = u"I3TIF32.DLL"_s;
const QString kDxfLibrary = u"I3DXF32.DLL"_s;

// The block structure of a GIF file, walked without decoding any pixel data.
struct GifLayout {
    int width = 0, height = 0;  // the logical screen
    int frames = 0;             // image descriptors
    int colours = 0;            // the largest colour table
    QRect firstFrame;
    qint64 firstFrameData = 0;  // bytes of compressed pixel data of the first frame
    qint64 firstFrameEnd = 0;   // just after the first frame's data
    bool firstFrameComplete = false;
};

// Bytes of a file or of memory read forwards; a file is read in chunks, never whole.
class ForwardBytes {
public:
    explicit ForwardBytes(QByteArrayView data) : m_data(data), m_size(data.size()) {}
    explicit ForwardBytes(QFile &file) : m_file(&file), m_size(file.size()) {}
    qint64 size() const { return m_size; }
    // The byte at `at` (below size()); positions asked for never go back by more than a chunk.
    uchar at(qint64 at)
    {
        if (!m_file)
            return uchar(m_data[at]);
        if (at < m_base || at >= m_base + m_chunk.size()) {
            m_base = at;
            m_file->seek(at);
            m_chunk.resize(qsizetype(qMin<qint64>(kChunk, m_size - at)));
            if (m_file->read(m_chunk.data(), m_chunk.size()) != m_chunk.size())
                throw ECodecError(ceCannotOpen);
        }
        return uchar(m_chunk[qsizetype(at - m_base)]);
    }
    quint16 le16(qint64 at) { return quint16(this->at(at) | this->at(at + 1) << 8); }

private:
    static constexpr qint64 kChunk = 1 << 16;
    QByteArrayView m_data;
    QFile *m_file = nullptr;
    qint64 m_size;
    QByteArray m_chunk;
    qint64 m_base = 0;
};

GifLayout scanGif(ForwardBytes d)
{
    const qint64 size = d.size();
    if (size < 13 || d.at(0) != 'G' || d.at(1) != 'I' || d.at(2) != 'F')
        throw ECodecError(ceNotThisFormat);
    GifLayout layout;
    layout.width = d.le16(6);
    layout.height = d.le16(8);
    qint64 at = 13;
    if (d.at(10) & 0x80) {
        layout.colours = 2 << (d.at(10) & 7);
        at += 3 * layout.colours;
    }
    // Skips data sub-blocks; answers the bytes they hold, and whether the terminator was met.
    auto skipBlocks = [&](qint64 &bytes) {
        bytes = 0;
        while (at < size) {
            const int n = d.at(at++);
            if (n == 0)
                return true;
            bytes += n;
            at += n;
        }
        return false;
    };
    while (at < size) {
        const uchar b = d.at(at++);
        if (b == ';')
            break;
        if (b == 0)
            continue; // stray zero bytes between blocks are skipped
        qint64 bytes = 0;
        if (b == '!') {
            ++at; // the label
            if (!skipBlocks(bytes))
                break;
        } else if (b == ',') {
            if (at + 9 > size)
                break;
            const QRect rect(d.le16(at), d.le16(at + 2), d.le16(at + 4), d.le16(at + 6));
            const uchar packed = d.at(at + 8);
            at += 9;
            if (packed & 0x80) {
                layout.colours = qMax(layout.colours, 2 << (packed & 7));
                at += 3 * (2 << (packed & 7));
            }
            ++at; // the minimum code size
            const bool complete = at <= size && skipBlocks(bytes);
            if (++layout.frames == 1) {
                layout.firstFrame = rect;
                layout.firstFrameData = bytes;
                layout.firstFrameEnd = qMin(at, size);
                layout.firstFrameComplete = complete;
            }
            if (layout.frames > kGIFMaxFrames)
                throw ECodecError(ceTooLarge);
            if (!complete)
                break;
        } else {
            break; // an unknown block ends what can be read
        }
    }
    return layout;
}

// The first frame drawn on the logical screen, the GIF decoding only that frame.
QImage firstGifFrame(const QByteArray &data)
{
    const GifLayout layout = scanGif(ForwardBytes(QByteArrayView(data)));
    if (layout.frames == 0)
        throw ECodecError(ceCorrupt, QStringLiteral("no image in the file"));
    // A frame larger than the screen is shown whole, as browsers do, on a screen made as large.
    const QRect frame = layout.firstFrame;
    const qint64 width = qMax<qint64>(layout.width, frame.width() > 0 ? frame.width() : layout.width);
    const qint64 height = qMax<qint64>(layout.height, frame.height() > 0 ? frame.height() : layout.height);
    // The frame is filled from its data, where LZW gives at most 4096 bytes from one and a half; a
    // screen larger than its frame belongs to a file that holds more (an animation), so it is
    // held to the whole file.
    checkClaim(width, height, data.size(), 2731, 8);
    checkClaim(qMax(1, frame.width()), qMax(1, frame.height()), layout.firstFrameData + 16, 2731, 8);
    TGIFImage gif;
    bool incomplete = !layout.firstFrameComplete;
    gif.OnFormatWarning = [&](const void *, int, const QString &message) {
        incomplete |= message == GIFWarning::PrematureEnd || message == GIFWarning::BitUnderrun
                      || message == GIFErrorMessage(GIFError::InvalidData) || message == GIFErrorMessage(GIFError::CodeSize);
    };
    try {
        gif.LoadFromBytes(QByteArrayView(data).first(qsizetype(layout.firstFrameEnd)));
    } catch (const Exception &error) {
        throw ECodecError(ceCorrupt, error.Message());
    }
    if (gif.Empty())
        throw ECodecError(ceCorrupt);
    if (incomplete)
        noteIncomplete();
    TGIFSubImage &first = *gif.Frames(0);
    if (first.Left() == 0 && first.Top() == 0 && first.Width() == gif.Width() && first.Height() == gif.Height()
        && !first.Transparent())
        return first.Bitmap();
    QImage screen;
    try {
        screen = gif.AsBitmap();
    } catch (const Exception &error) {
        throw ECodecError(ceTooLarge, error.Message());
    }
    if (screen.isNull())
        throw ECodecError(ceTooLarge);
    screen.convertTo(QImage::Format_ARGB32);
    return screen;
}

} // namespace

// --- unit state -----------------------------------------------------------------------------------

ErrorInvalid::~ErrorInvalid() { g_progressText.clear(); }

ECodecError::ECodecError(TCodecErrorCode code, const QString &detail)
    : Exception(detail.isEmpty() ? ImageDllErrorText(quint16(code)) : ImageDllErrorText(quint16(code)) + u": "_s + detail)
    , m_code(code)
{
}

qint16 LastImageDllErrorCode() { return g_lastErrorCode; }
QString LastImageDllErrorText() { return g_lastErrorText; }
QString LastImageDllWarningText() { return g_lastWarningText; }
void SetLastImageDllWarningText(const QString &text) { g_lastWarningText = text; }
QString ImageProgressText() { return g_progressText; }
void SetImageProgressText(const QString &text) { g_progressText = text; }

bool LoadImageDll(const QString &libraryName, const QString &entryName)
{
    if (libraryName == kCodecLibrary && entryName == u"readepsfile"_s && ghostscript().isEmpty())
        throw ErrorInvalid(u"Can't load gs. Make sure its located in the application's searchpath."_s);
    // The TIFF entries stand over libtiff, loaded here the first time one is called.
    if (libraryName == kTiffLibrary && !tiffLibrary())
        throw ErrorInvalid(u"Can't load "_s + QString::fromLatin1(kTiffSoname)
                           + u". Make sure its located in the application's searchpath."_s);
    return true;
}

bool IsImageFileLongEnough(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.size() >= 30;
}

QString ImageDllErrorText(quint16 code) { return errorTexts().value(code); }

void LoadImageDllErrorText(qint16 code)
{
    g_lastErrorCode = code;
    g_lastErrorText = ImageDllErrorText(quint16(code));
}

QString TiffCompressionName(int code)
{
    switch (code) {
    case 1: return u"NONE"_s;
    case 2: return u"CCITT3"_s;
    case 3: return u"FAXCCITT3"_s;
    case 4: return u"FAXCCITT4"_s;
    case 5: return u"LZW"_s;
    case 32773:
    case -32763:
    case 32763: return u"PACKBITS"_s;
    default: return u"UNKNOWN"_s;
    }
}

int GetDisplayColorDepth(int deviceBitsPerPixel)
{
    if (deviceBitsPerPixel <= 4)
        return 4;
    if (deviceBitsPerPixel < 16)
        return 8;
    return 24;
}

void SetDisplayBitsPerPixelProvider(std::function<int()> provider) { g_displayBits = std::move(provider); }

int DisplayBitsPerPixel() { return g_displayBits ? g_displayBits() : 24; }

int GetSaveBitsPerPixel(const QString &formatText, TImageWriteRes writeRes, int displayBitsPerPixel)
{
    const int display = GetDisplayColorDepth(displayBitsPerPixel);
    const QString format = formatText.toLower();
    if (format == u"jpg"_s)
        return writeRes == sMonoChrome || writeRes == sJpegGray ? 1 : 24;
    if (format == u"tga"_s) {
        if (writeRes == sColorTrue)
            return 24;
        return writeRes == sAutoMatic ? qMax(display, 8) : 8;
    }
    if (format == u"dic"_s)
        return writeRes == sAutoMatic ? qMax(display, 8) : 8;
    static constexpr int others[] = {0, 1, 4, 8, 24, 8};
    if (writeRes == sAutoMatic)
        return format == u"gif"_s ? qMin(display, 8) : display;
    if (format == u"gif"_s && writeRes == sColorTrue)
        return 8;
    return others[writeRes];
}

// --- readers --------------------------------------------------------------------------------------

bool DllReadJPG(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readjpgfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return readJpeg(readWhole(fileName), callback, owner); });
}

bool DllReadJPGToCover(const QString &fileName, const QSize &cover, int bits, int dither, QImage &bitmap,
                       QObject *owner, const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readjpgfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return readJpeg(readWhole(fileName), callback, owner, cover); });
}

bool DllReadGIF(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readgiffile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return firstGifFrame(readWhole(fileName)); });
}

bool DllReadBMP(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readbmpfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return DecodeBMP(readWhole(fileName)); });
}

bool DllReadPNG(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readpngfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return readPng(readWhole(fileName)); });
}

bool DllReadPCX(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readpcxfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return DecodePCX(readWhole(fileName)); });
}

bool DllReadTGA(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readtgafile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return DecodeTGA(readWhole(fileName)); });
}

bool DllReadEPS(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readepsfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return readEps(fileName); });
}

bool DllReadPCD(const QString &fileName, int bits, int dither, int resolution, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kCodecLibrary, u"readpcdfile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return DecodePCD(readWhole(fileName), resolution); });
}

bool DllReadDXF(const QString &fileName, int bits, int dither, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kDxfLibrary, u"readdxftoddb"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] {
                         QFile file(fileName);
                         if (!file.open(QIODevice::ReadOnly))
                             throw ECodecError(ceCannotOpen);
                         return DecodeDXF(file, callback, owner);
                     });
}

bool DllReadTIF(const QString &fileName, int bits, int dither, int page, QImage &bitmap, QObject *owner,
                const TImageProgressCallback &callback)
{
    return readFrame(kTiffLibrary, u"readtiffile"_s, fileName, bits, dither, bitmap, owner, callback,
                     [&] { return readTiff(fileName, page, callback, owner); });
}

// --- writers --------------------------------------------------------------------------------------

bool DllWriteJPG(const QString &fileName, int quality, int smoothing, int bits, const QImage &bitmap, QObject *owner,
                 const TImageProgressCallback &callback)
{
    if (!LoadImageDll(kCodecLibrary, u"writejpgfile"_s))
        return false;
    return guarded(u"Writing "_s + fileName, [&] {
        if (bitmap.isNull() || quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100)
            throw ECodecError(ceBadArgument);
        askToGoOn(callback, owner, 0);
        const bool grey = bits == 1;
        const QImage source = bitmap.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        unsigned char *buffer = nullptr;
        unsigned long size = 0;
        const int code = encodeJpeg(source, quality, smoothing, grey, &buffer, &size);
        const QByteArray bytes = code == 0 ? QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size)) : QByteArray();
        std::free(buffer);
        if (code != 0)
            throw ECodecError(TCodecErrorCode(code));
        if (!kv::writeFileAtomically(fileName, bytes))
            throw ECodecError(ceCannotWrite);
        askToGoOn(callback, owner, 100);
    });
}

QByteArray EncodeJPEG(const QImage &image, int quality, bool progressive, bool greyscale)
{
    if (image.isNull() || quality < 1 || quality > 100)
        throw ECodecError(ceBadArgument);
    const QImage source = image.convertToFormat(greyscale ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const int code = encodeJpeg(source, quality, 0, greyscale, &buffer, &size, progressive);
    const QByteArray bytes = code == 0 ? QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size)) : QByteArray();
    std::free(buffer);
    if (code != 0)
        throw ECodecError(TCodecErrorCode(code));
    return bytes;
}

bool DllWriteGIF(const QString &fileName, int bits, const QImage &bitmap, QObject *owner,
                 const TImageProgressCallback &callback)
{
    if (!LoadImageDll(kCodecLibrary, u"writegiffile"_s))
        return false;
    return guarded(u"Writing "_s + fileName, [&] {
        if (bitmap.isNull())
            throw ECodecError(ceBadArgument);
        askToGoOn(callback, owner, 0);
        const int depth = bits == 1 || bits == 4 ? bits : 8;
        QImage indexed = ConvertToBitsPerPixel(bitmap, depth, true);
        if (indexed.format() != QImage::Format_Indexed8)
            indexed = indexed.convertToFormat(QImage::Format_Indexed8);
        TGIFImage gif;
        try {
            gif.Assign(indexed);
            gif.SaveToFile(fileName);
        } catch (const Exception &error) {
            throw ECodecError(ceCannotWrite, error.Message());
        }
        askToGoOn(callback, owner, 100);
    });
}

// --- file information -----------------------------------------------------------------------------

namespace {

TCodecFileInfo sniffInfo(const QString &fileName)
{
    // Opened without blocking, a regular file only (a pipe is never waited on).
    const TOpenedFile opened = OpenRegularFile(fileName);
    QFile file;
    if (!opened.IsOpen() || !file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw ECodecError(ceCannotOpen);
    const QByteArray head = file.read(0x808);
    const auto *d = reinterpret_cast<const uchar *>(head.constData());
    TCodecFileInfo info;
    auto le16 = [&](int at) { return int(qFromLittleEndian<quint16>(d + at)); };
    auto le32 = [&](int at) { return qint32(qFromLittleEndian<quint32>(d + at)); };
    if (head.startsWith("\xFF\xD8")) {
        // The frame header comes early: read the start of the file, and the whole only when it is not there.
        file.seek(0);
        JpegHeader header = readJpegHeader(file.read(65536));
        if (header.width < 0 && file.size() > 65536 && file.size() <= kCodecMaxFileBytes
            && kv::FileFitsInMemory(fileName, file.size())) {
            file.seek(0);
            header = readJpegHeader(file.readAll());
        }
        if (header.width < 0)
            throw ECodecError(ceCorrupt);
        info = {u"JPEG"_s, header.width, header.height, header.components * 8, 1, 0,
                header.progressive ? u"Progressive JPEG"_s : u"Baseline JPEG"_s};
    } else if (head.startsWith("\x89PNG")) {
        const PngHeader header = readPngHeader(head);
        info = {u"PNG"_s, header.width, header.height, header.bits, 1, 0,
                header.interlaced ? u"Interlaced PNG"_s : u"Portable Network Graphics"_s};
    } else if (head.startsWith("GIF8") && head.size() >= 13) {
        const GifLayout layout = scanGif(ForwardBytes(file));
        int bits = 1;
        while ((1 << bits) < layout.colours && bits < 8)
            ++bits;
        info = {u"GIF"_s, layout.width, layout.height, bits, layout.frames, 0, QString::fromLatin1(head.left(6)) + u" image"_s};
    } else if (head.startsWith("BM") && head.size() >= 30) {
        const int headerSize = le32(14);
        if (headerSize == 12)
            info = {u"BMP"_s, le16(18), qAbs(qint16(le16(20))), le16(24), 1, 0, u"OS/2 bitmap"_s};
        else {
            static const char *const names[] = {"Windows bitmap", "Windows bitmap RLE8", "Windows bitmap RLE4",
                                                "Windows bitmap"};
            const int compression = le32(30);
            info = {u"BMP"_s, le32(18), qAbs(le32(22)), le16(28), 1, compression,
                    QString::fromLatin1(compression >= 0 && compression < 4 ? names[compression] : "Windows bitmap")};
        }
    } else if (head.size() >= 128 && d[0] == 0x0A && d[2] <= 1 && d[1] <= 5) {
        info = {u"PCX"_s, le16(8) - le16(4) + 1, le16(10) - le16(6) + 1, d[3] * d[65], 1, d[2],
                d[2] ? u"PCX RLE"_s : u"PCX"_s};
    } else if (head.startsWith("II*") || head.startsWith("MM\0*")) {
        file.close();
        const TiffPageInfo page = tiffPageInfo(fileName, 0);
        info = {u"TIFF"_s, page.width, page.height, page.bits, page.pages, page.compression,
                u"TIFF "_s + TiffCompressionName(page.compression)};
    } else if (head.size() >= 0x807 && head.mid(0x800, 7) == "PCD_IPI") {
        info = {u"PCD"_s, 768, 512, 24, 1, 0, u"Photo CD image"_s};
    } else if (head.startsWith("%!PS") || head.startsWith("\xC5\xD0\xD3\xC6")) {
        const int at = head.indexOf("%%BoundingBox:");
        int width = 0, height = 0;
        if (at >= 0) {
            const QList<QByteArray> numbers = head.mid(at + 14, 80).split('\n').value(0).simplified().split(' ');
            if (numbers.size() >= 4) {
                width = numbers[2].toInt() - numbers[0].toInt();
                height = numbers[3].toInt() - numbers[1].toInt();
            }
        }
        info = {u"EPS"_s, width, height, 24, 1, 0, u"Encapsulated PostScript"_s};
    } else if (head.size() >= 18 && (d[2] & ~8) >= 1 && (d[2] & ~8) <= 3 && !(d[2] & ~11) && d[1] <= 1) {
        info = {u"TGA"_s, le16(12), le16(14), d[16], 1, d[2] & 8 ? 1 : 0,
                d[2] & 8 ? u"Targa RLE"_s : u"Targa"_s};
    } else {
        throw ECodecError(ceNotThisFormat);
    }
    return info;
}

} // namespace

bool DllGetFileInfo(const QString &fileName, TCodecFileInfo &info)
{
    if (!LoadImageDll(kCodecLibrary, u"fileinfo"_s))
        return false;
    if (!IsImageFileLongEnough(fileName))
        return false;
    TCodecFileInfo result;
    const bool ok = guarded(u"Reading "_s + fileName, [&] { result = sniffInfo(fileName); });
    result.Format.truncate(5);
    result.Description.truncate(25);
    info = result; // copied out in any case
    return ok;
}

bool DllGetTIFInfo(const QString &fileName, int page, int &width, int &height, QString &description, int &pageCount,
                   int &bits)
{
    if (!LoadImageDll(kTiffLibrary, u"getinfo"_s))
        return false;
    if (!IsImageFileLongEnough(fileName))
        return false;
    TiffPageInfo info;
    const bool ok = guarded(u"Reading "_s + fileName, [&] { info = tiffPageInfo(fileName, page); });
    if (!ok)
        return false;
    width = info.width;
    height = info.height;
    description = TiffCompressionName(info.compression);
    pageCount = info.pages;
    bits = info.bits;
    return true;
}

bool DllGetDXFInfo(const QString &fileName, int &width, int &height, int &bits)
{
    if (!LoadImageDll(kDxfLibrary, u"getdxfinfo"_s))
        return false;
    if (!IsImageFileLongEnough(fileName))
        return false;
    QSize size;
    if (!guarded(u"Reading "_s + fileName, [&] {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw ECodecError(ceCannotOpen);
            size = DXFBitmapSize(file);
        }))
        return false;
    width = size.width();
    height = size.height();
    bits = 24;
    return true;
}
