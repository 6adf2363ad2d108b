#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Qt::Literals::StringLiterals;

float BoxFilter(float x)
{
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TriangleFilter(float x)
{
    const long double t = std::fabs(x);
    return t < 1 ? float(1 - t) : 0.0f;
}

float HermiteFilter(float x)
{
    const long double t = std::fabs(x);
    return t < 1 ? float((2 * t - 3) * t * t + 1) : 0.0f;
}

float BellFilter(float x)
{
    const long double t = std::fabs(x);
    if (t < 0.5L)
        return float(0.75L - t * t);
    if (t < 1.5L) {
        const long double u = t - 1.5L;
        return float(0.5L * u * u);
    }
    return 0.0f;
}

float SplineFilter(float x)
{
    const long double t = std::fabs(x);
    if (t < 1) {
        const float tt = float(t * t);
        return float(0.5L * tt * t - tt + 2.0L / 3.0L);
    }
    if (t < 2) {
        const long double u = 2 - t;
        return float(u * u * u / 6.0L);
    }
    return 0.0f;
}

namespace {

long double sinc(long double x)
{
    if (x == 0)
        return 1;
    const long double px = std::numbers::pi_v<long double> * x;
    return std::sin(px) / px;
}

} // namespace

float Lanczos3Filter(float x)
{
    const long double t = std::fabs(x);
    return t < 3 ? float(sinc(x) * sinc(x / 3.0L)) : 0.0f;
}

float MitchellFilter(float x)
{
    const long double t = std::fabs(x);
    const float tt = float(t * t);
    if (t < 1)
        return float((7.0L * tt * t - 12.0L * tt + 16.0L / 3.0L) / 6.0L);
    if (t < 2)
        return float((-7.0L / 3.0L * tt * t + 12.0L * tt - 20.0L * t + 32.0L / 3.0L) / 6.0L);
    return 0.0f;
}

const std::array<TResizeFilter, 7> ResizeFilterTable{{
    {"Box", BoxFilter, 0.5f},
    {"Triangle", TriangleFilter, 1.0f},
    {"Hermite", HermiteFilter, 1.0f},
    {"Bell", BellFilter, 1.5f},
    {"B-Spline", SplineFilter, 2.0f},
    {"Lanczos3", Lanczos3Filter, 3.0f},
    {"Mitchell", MitchellFilter, 2.0f},
}};

namespace {

using WeightList = std::vector<TResampleWeight>;

// The scale along one direction. A source one pixel long scales by the plain ratio, and so does a
// destination one pixel long, which would otherwise scale by 0.
float scaleFor(int sourceLength, int destLength)
{
    if (sourceLength == 1 || destLength == 1)
        return float(destLength) / float(sourceLength);
    return float(destLength - 1) / float(sourceLength - 1);
}

// The contributions to every destination position along one direction, with source indices
// mirrored at the edges and then kept inside the source.
std::vector<WeightList> buildWeights(int sourceLength, int destLength, float scale, TResampleFilter filter,
                                     float support, const QString &reduceText, const QString &enlargeText,
                                     const TImageProgressProc &progress)
{
    std::vector<WeightList> lists(destLength);
    const bool reducing = scale < 1.0f;
    ReportProgress(progress, reducing ? reduceText : enlargeText, 0, destLength - 1);
    ReportProgress(progress, QString(), 0, 100);
    const float width = reducing ? support / scale : support;
    const float fscale = reducing ? 1.0f / scale : 1.0f;
    for (int i = 0; i < destLength; ++i) {
        WeightList &list = lists[i];
        list.reserve(size_t(std::trunc(2.0f * width + 1.0f)) + 2);
        const float centre = float(i) / scale;
        const int left = int(std::floor(centre - width));
        const int right = int(std::ceil(centre + width));
        for (int j = left; j <= right; ++j) {
            const float weight =
                reducing ? filter((centre - float(j)) / fscale) / fscale : filter(centre - float(j));
            if (weight == 0.0f)
                continue;
            int n = j;
            if (j < 0)
                n = -j;
            else if (j >= sourceLength)
                n = sourceLength - j + sourceLength - 1;
            // A reach wider than a tiny source can mirror outside it again.
            n = std::clamp(n, 0, sourceLength - 1);
            list.push_back(TResampleWeight{n, weight});
        }
        // The weights of a list add up to one: sampling a wide filter at whole pixels gives a sum
        // that swings from column to column (a box over 3 or 4 pixels gives 0.96 or 1.28), which
        // would stripe the image.
        float total = 0;
        for (const TResampleWeight &w : list)
            total += w.Weight;
        if (total != 0.0f && total != 1.0f)
            for (TResampleWeight &w : list)
                w.Weight /= total;
    }
    return lists;
}

inline quint8 toByte(float sum)
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return quint8(std::lrint(sum)); // ties to even
}

inline float clampLevel(float sum) { return std::clamp(sum, 0.0f, 255.0f); }

} // namespace

void ResampleStretch(const QImage &source, QImage &destination, TResampleFilter filter, float support,
                     const TImageProgressProc &progress)
{
    const int sw = source.width();
    const int sh = source.height();
    if (sw < 1 || sh < 1)
        throw Exception(u"Source bitmap too small"_s);
    const int dw = destination.width();
    const int dh = destination.height();
    if (dw < 1 || dh < 1)
        return; // nothing to write

    const QImage src = source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const bool keepFormat = destination.format() == QImage::Format_RGB888;
    QImage out = keepFormat ? destination : QImage(dw, dh, QImage::Format_RGB888);
    if (out.isNull())
        throw Exception(u"Out of memory"_s);

    // The intermediate image: sh rows of dw pixels, three channels each. Its channels keep the first
    // pass's sums clamped to 0..255 but not rounded: rounding them to bytes there adds a second
    // rounding error to every pixel, which the second pass spreads (about 1 dB on a round trip).
    std::vector<float> middle(size_t(dw) * size_t(sh) * 3);

    const float xscale = scaleFor(sw, dw);
    {
        const std::vector<WeightList> columns =
            buildWeights(sw, dw, xscale, filter, support, u"Horizontal sub-sampling"_s,
                         u"Horizontal super-sampling"_s, progress);
        ReportProgress(progress, u"Horizontal Resize"_s, 0, sh - 1);
        for (int k = 0; k < sh; ++k) {
            ReportProgress(progress, QString(), k, -1);
            const uchar *line = src.constScanLine(k);
            float *target = middle.data() + size_t(k) * size_t(dw) * 3;
            for (int i = 0; i < dw; ++i) {
                float r = 0, g = 0, b = 0;
                for (const TResampleWeight &w : columns[i]) {
                    const uchar *p = line + 3 * w.Pixel;
                    r += w.Weight * p[0];
                    g += w.Weight * p[1];
                    b += w.Weight * p[2];
                }
                target[3 * i] = clampLevel(r);
                target[3 * i + 1] = clampLevel(g);
                target[3 * i + 2] = clampLevel(b);
            }
        }
    }

    const float yscale = scaleFor(sh, dh);
    const std::vector<WeightList> rows = buildWeights(sh, dh, yscale, filter, support, u"Vertical sub-sampling"_s,
                                                      u"Vertical super-sampling"_s, progress);
    ReportProgress(progress, u"Vertical Resize"_s, 0, dw - 1);
    const size_t stride = size_t(dw) * 3;
    // Row by row over all columns: the same sums as column by column, in a cache-friendly order.
    std::vector<float> sums(stride);
    for (int i = 0; i < dh; ++i) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (const TResampleWeight &w : rows[i]) {
            const float *line = middle.data() + size_t(w.Pixel) * stride;
            for (size_t c = 0; c < stride; ++c)
                sums[c] += w.Weight * line[c];
        }
        uchar *target = out.scanLine(i);
        for (size_t c = 0; c < stride; ++c)
            target[c] = toByte(sums[c]);
    }

    if (keepFormat)
        destination = out;
    else if (destination.format() == QImage::Format_RGB32 || destination.format() == QImage::Format_ARGB32)
        destination = out.convertToFormat(destination.format());
    else
        destination = out;
}
