#pragma once
// Image resampling: scales an RGB image to a new size with one of seven reconstruction filters, in two
// separable passes (rows into an intermediate image, then columns into the destination).

#include "imaging/imageprogress.h"

#include <QImage>
#include <QString>

#include <array>

// A reconstruction filter: the weight for a distance, in single precision.
using TResampleFilter = float (*)(float);

struct TResizeFilter {
    const char *Name;
    TResampleFilter Filter;
    float Support;
};

float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
float SplineFilter(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);

// The seven filters in the order the Resize method list shows them: "Box", "Triangle", "Hermite",
// "Bell", "B-Spline", "Lanczos3", "Mitchell".
extern const std::array<TResizeFilter, 7> ResizeFilterTable;

// One contribution to a destination pixel.
struct TResampleWeight {
    int Pixel = 0;
    float Weight = 0;
};

// Scales source to the size of destination, writing every pixel of destination as 24-bit RGB. The
// destination keeps its format when it is a 24- or 32-bit RGB format, else becomes Format_RGB888.
// Raises "Source bitmap too small" for a source without pixels.
void ResampleStretch(const QImage &source, QImage &destination, TResampleFilter filter, float support,
                     const TImageProgressProc &progress = {});
