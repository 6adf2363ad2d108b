#pragma once
// The image lab's work without its window: where its source comes from, the crop frame and its eight
// handles, the zoom steps, the download-time table, the keep-ratio arithmetic, and the two runs that
// turn a picture into a GIF or a JPEG for the web.

#include "imaging/imageprogress.h"
#include "imaging/palettes.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>

namespace kv::imagelab {

// A rectangle in source pixels as the lab keeps it: two corners, right and bottom not included in
// the copy. All -1 is "no rectangle".
struct TLabRect {
    int Left = -1, Top = -1, Right = -1, Bottom = -1;
    bool IsNone() const { return Left == -1 && Top == -1 && Right == -1 && Bottom == -1; }
    friend bool operator==(const TLabRect &, const TLabRect &) = default;
};

// Corners swapped so that left <= right and top <= bottom.
TLabRect NormaliseRect(const TLabRect &r);
// Normalised, then limited to an image of that size (left and top at least 0, right at most
// width - 1, bottom at most height - 1).
TLabRect LimitToImage(const TLabRect &r, int width, int height);

// The drag modes: 0 draws a new frame, 1-8 are the handles (top-left clockwise to left-middle), 9
// moves the frame.
enum TCropMode { cmNew = 0, cmTopLeft, cmTop, cmTopRight, cmRight, cmBottomRight, cmBottom, cmBottomLeft, cmLeft, cmMove };
// The handle's square as drawn (corners as given, not normalised).
TLabRect CropHandleRect(int mode, const TLabRect &crop);
// The mode for the pointer over the crop frame: 9 inside it, or the first handle whose normalised
// square holds the pointer (handles first at the edges), 0 outside.
int HitTestCrop(const TLabRect &crop, QPoint pointer);
// The band while dragging: the pointer (already limited to the image) in the mode, from the crop
// frame, the first corner of a new band (mode 0) and the press position (mode 9).
TLabRect DragBand(int mode, const TLabRect &crop, QPoint firstCorner, QPoint pressPos, QPoint pointer);
// The crop area of the source: the normalised frame's width (right - left) by height (bottom - top).
QImage CopyCropArea(const QImage &source, const TLabRect &crop);

// The next zoom factor: 1, 2, 3, ... upward and 1, 1/2, 1/3, ... downward.
float NextZoomFactor(float factor, bool zoomIn);

// The line speeds of the download times, in their order.
struct TLineSpeed {
    const char *Name;
    int BytesPerSecond;
};
extern const std::array<TLineSpeed, 7> LineSpeeds;
// The rows of the download-time list: "Speed|Current[|New]", then one row per line speed, the
// current time in brackets. The New column is there when showNew and newSize >= 0.
QStringList DownloadTimeRows(int currentSize, int newSize, bool showNew);

// The " New File: " caption: the size in K and as a share of the current size (no share when the
// current size is 0).
QString NewFileCaption(const QString &info, qint64 size, qint64 currentSize);

// Keep ratio: the other box's value for a changed box (width from height: Round(height x ratio);
// height from width: Round(width / ratio)), halves to even. A ratio of 0 (an image or crop frame
// without height or width) leaves the other box as it is: -1.
int KeepRatioPartner(int value, double ratio, bool widthFromHeight);

// The file a source text names: an existing file as it is; else the SRC attribute of a tag text (a
// file URL made a path) resolved against the base document. Empty stays empty.
QString ResolveLabSource(const QString &source, const QString &baseDocument);

// --- the runs ------------------------------------------------------------------------------------

struct TResizeOptions {
    bool Enabled = false;
    int Width = 0, Height = 0;
    int FilterIndex = 5; // the row of ResizeFilterTable: "Lanczos3"
};

// Scales the picture to the size with the filter; a width or height of 0 raises "Resize width must be
// above zero." or "Resize height must be above zero." and leaves the picture as it was.
void ResizeImage(QImage &bitmap, const TResizeOptions &options, const TImageProgressProc &progress = {});

// The palette name that stands for the computed web-safe palette.
inline const QString WebsafePaletteName = QStringLiteral("[Websafe]");

struct TGifRunOptions {
    TResizeOptions Resize;
    bool LoadPalette = false;
    QString PaletteName = WebsafePaletteName; // "[Websafe]" or a palette file
    bool ReducePalette = false;
    int MaxColours = 256; // 2 to 256
    bool Dither = false;  // error diffusion, else nearest colour
};

// The GIF run over a (cropped) source: resize, map onto the fixed palette, find the optimised
// palette (restricted to the fixed one), map or dither onto it. An 8-bit indexed picture.
QImage ConvertToGif(const QImage &source, const TGifRunOptions &options, const TImageProgressProc &progress = {});

// The GIF file of a result: its colour table sorted by use, one colour made transparent when asked
// (transparentColour is $00BBGGRR), the lone frame's table made the global one. False, with the GIF
// component's message, when the result makes no GIF (a side longer than 65535 pixels).
bool BuildLabGif(const QImage &result, bool transparent, qint32 transparentColour, QByteArray &gif, QString &error);

struct TJpegRunOptions {
    TResizeOptions Resize;
    bool Blur = false;
    int BlurValue = 0; // 0 to 20: the centre weighs 20 - value
    int Quality = 80;  // 1 to 100
    bool Progressive = false;
    bool Greyscale = false;
};

// The JPEG run over a (cropped) source: blur, resize, encode. The JPEG file's bytes.
QByteArray ConvertToJpeg(const QImage &source, const TJpegRunOptions &options, const TImageProgressProc &progress = {});

} // namespace kv::imagelab
