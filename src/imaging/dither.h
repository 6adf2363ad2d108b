#pragma once
// The pixel work of the image optimiser: mapping or dithering a true-colour image onto a palette,
// the 3 x 3 blur, scaling, and the measures of an image.

#include "imaging/imageprogress.h"
#include "imaging/palettes.h"

#include <QImage>
#include <QString>

// Makes destination an 8-bit image of the source's size over the palette's colours, each pixel the
// index of the palette entry nearest to the source pixel. Stops with EAbort when Esc is
// pressed during the pass (the rows done so far stay); a palette without entries raises "An error
// occurred while applying the palette to the bitmap.".
void MapBitmapToPalette(const TPalette &palette, const QImage &source, QImage &destination,
                        const TImageProgressProc &progress = {});

// As MapBitmapToPalette, with serpentine error diffusion: three quarters of each pixel's error
// (what the chosen entry misses of the wanted colour) go to the neighbours, 7/16, 3/16, 5/16, 1/16.
void DitherBitmapToPalette(const QImage &source, const TPalette &palette, QImage &destination,
                           const TImageProgressProc &progress = {});

// A weighted 3 x 3 blur: neighbours weigh 1 (corners) and 2 (sides), the centre centreWeight; the sum
// is divided by centreWeight + 12. Rows and columns beyond the edges repeat the edge.
void BlurBitmap(const QImage &source, QImage &destination, int centreWeight, const TImageProgressProc &progress = {});

// Draws the graphic stretched into destination, whose size becomes the graphic's times the factor
// (rounded, halves to even).
void ScaleGraphicToBitmap(const QImage &graphic, QImage &destination, float factor);

// "<width> by <height> pixels".
QString DescribeImageSize(const QImage &graphic);

// Width divided by height; 0 for an image without height.
float ImageAspectRatio(const QImage &bitmap);
