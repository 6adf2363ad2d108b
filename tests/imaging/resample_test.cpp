#include "common/testsupport.h"
#include "imaging/psnr.h"
#include "imaging/resample.h"
#include "buildpaths.h"

#include <QRandomGenerator>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const TResizeFilter &filterNamed(const char *name)
{
    for (const TResizeFilter &f : ResizeFilterTable)
        if (qstrcmp(f.Name, name) == 0)
            return f;
    throw std::runtime_error(name);
}

// A one-row image of grey levels.
QImage greyRow(const QList<int> &levels, int height = 1)
{
    QImage image(int(levels.size()), height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < levels.size(); ++x)
            image.setPixel(x, y, qRgb(levels[x], levels[x], levels[x]));
    return image;
}

QImage resized(const QImage &source, int width, int height, const char *filter)
{
    QImage out(width, height, QImage::Format_RGB888);
    const TResizeFilter &f = filterNamed(filter);
    ResampleStretch(source, out, f.Filter, f.Support);
    return out;
}

QList<int> greyLevels(const QImage &image, int y = 0)
{
    QList<int> levels;
    for (int x = 0; x < image.width(); ++x)
        levels.append(qRed(image.pixel(x, y)));
    return levels;
}

TEST(ResampleFilters, KeyPointsAndOrder)
{
    const char *names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
    const float supports[] = {0.5f, 1, 1, 1.5f, 2, 3, 2};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(ResizeFilterTable[i].Name, names[i]);
        EXPECT_EQ(ResizeFilterTable[i].Support, supports[i]);
        EXPECT_EQ(ResizeFilterTable[i].Filter(supports[i] + 0.01f), 0.0f) << names[i];
        EXPECT_EQ(ResizeFilterTable[i].Filter(-supports[i] - 0.01f), 0.0f) << names[i];
    }
    struct Point {
        TResampleFilter filter;
        float x;
        float weight;
    };
    const Point points[] = {
        {BoxFilter, 0.5f, 1},        {BoxFilter, -0.5f, 0},          {BoxFilter, 0, 1},
        {TriangleFilter, 0.25f, 0.75f}, {HermiteFilter, 0.5f, 0.5f},  {BellFilter, 0, 0.75f},
        {BellFilter, 1, 0.125f},     {SplineFilter, 0, 2.0f / 3},    {SplineFilter, 1, 1.0f / 6},
        {Lanczos3Filter, 0, 1},      {Lanczos3Filter, 1, 0},         {Lanczos3Filter, -2, 0},
        {Lanczos3Filter, 3, 0},      {MitchellFilter, 0, 16.0f / 18}, {MitchellFilter, 1, 1.0f / 18},
    };
    for (const Point &p : points)
        EXPECT_NEAR(p.filter(p.x), p.weight, 1e-6) << p.x;
}

TEST(ResampleStretch, EqualSizeBoxIsExactAndTooSmallSourcesFail)
{
    QImage noise(13, 9, QImage::Format_RGB888);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < 3 * noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    EXPECT_EQ(resized(noise, 13, 9, "Box"), noise);

    QImage out(4, 4, QImage::Format_RGB888);
    try {
        ResampleStretch(QImage(), out, BoxFilter, 0.5f);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), u"Source bitmap too small"_s);
    }
}

TEST(ResampleStretch, MirroringRoundingAndClamping)
{
    // Reducing 5 -> 3 with Triangle: column 0 takes 1/4 of column -1, mirrored to column 1.
    EXPECT_EQ(greyLevels(resized(greyRow({0, 100, 0, 100, 0}), 3, 1, "Triangle"))[0], 50);
    // Halfway between two pixels the sum is exactly .5 and rounds to even.
    EXPECT_EQ(greyLevels(resized(greyRow({254, 255}), 3, 1, "Triangle")), (QList<int>{254, 254, 255}));
    EXPECT_EQ(greyLevels(resized(greyRow({253, 254}), 3, 1, "Triangle")), (QList<int>{253, 254, 254}));
    // Overshoot at a hard edge is clamped, never wrapped.
    for (const char *filter : {"Lanczos3", "Mitchell", "B-Spline"}) {
        const QList<int> levels = greyLevels(resized(greyRow({0, 0, 0, 255, 255, 255}), 24, 1, filter));
        for (int x = 0; x < 8; ++x)
            EXPECT_LE(levels[x], 40) << filter << " x=" << x;
        for (int x = 16; x < 24; ++x)
            EXPECT_GE(levels[x], 215) << filter << " x=" << x;
    }
}

// Each pixel is rounded once, after both passes: 2 x 2 grey levels {0, 1 / 1, 2} enlarged to 4 x 4
// with Triangle give thirds; rounding them after the first pass already would give 0 and 2 on the
// diagonal where the exact sums are 0.67 and 1.33.
TEST(ResampleStretch, EachPixelIsRoundedOnce)
{
    QImage source = greyRow({0, 1}, 2);
    source.setPixel(0, 1, qRgb(1, 1, 1));
    source.setPixel(1, 1, qRgb(2, 2, 2));
    const QImage out = resized(source, 4, 4, "Triangle");
    EXPECT_EQ(greyLevels(out, 1), (QList<int>{0, 1, 1, 1}));
    EXPECT_EQ(greyLevels(out, 2), (QList<int>{1, 1, 1, 2}));
}

TEST(ResampleStretch, OnePixelSidesAndTinySourcesWithEveryFilter)
{
    // A one-pixel source or destination scales by the plain ratio; wide filters over tiny sources
    // mirror back inside them. A flat image stays flat whatever the sizes.
    const QImage flat = greyRow({90, 90}, 2);
    const QList<QSize> sizes{{1, 1}, {1, 7}, {7, 1}, {9, 5}, {2, 2}};
    for (const TResizeFilter &f : ResizeFilterTable)
        for (const QSize &size : sizes) {
            QImage out(size, QImage::Format_RGB888);
            ResampleStretch(flat, out, f.Filter, f.Support);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), qRgb(90, 90, 90)) << f.Name << ' ' << size.width() << 'x' << size.height();
        }
    EXPECT_EQ(greyLevels(resized(greyRow({40}), 3, 1, "Triangle")), (QList<int>{40, 40, 40}));
    EXPECT_EQ(greyLevels(resized(greyRow({0, 50, 100, 150, 200}), 1, 1, "Box")), (QList<int>{60}))
        << "centre 0 with its mirrored neighbours";
}

TEST(ResampleStretch, ProgressReports)
{
    QStringList calls;
    const TImageProgressProc progress = [&calls](const QString &text, int position, int total) {
        calls.append(u"%1|%2|%3"_s.arg(text).arg(position).arg(total));
    };
    QImage out(3, 2, QImage::Format_RGB888);
    ResampleStretch(greyRow({1, 2, 3, 4}, 2), out, TriangleFilter, 1.0f, progress);
    EXPECT_EQ(calls, (QStringList{u"Horizontal sub-sampling|0|2"_s, u"|0|100"_s, u"Horizontal Resize|0|1"_s,
                                  u"|0|-1"_s, u"|1|-1"_s, u"Vertical super-sampling|0|1"_s, u"|0|100"_s,
                                  u"Vertical Resize|0|2"_s}));
}

TEST(ResampleStretch, EveryFilterAgreesWithImageMagick)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    // A plasma and ImageMagick's 640x480 resizes of it with its names for the same kernels (Box,
    // Triangle, Hermite, Quadratic, Cubic, Lanczos, Mitchell: peer0.png to peer6.png), made by the
    // build (tests/imaging/make-fixtures.sh).
    const QString folder = QStringLiteral(KORVEX_IMAGING_FIXTURES "/resample/");
    const QImage image(folder + u"source.png"_s);
    ASSERT_EQ(image.size(), QSize(2000, 1500)) << folder << "source.png: build the test_imaging target";
    for (int i = 0; i < 7; ++i) {
        const QString peer = folder + u"peer%1.png"_s.arg(i);
        ASSERT_TRUE(QFile::exists(peer)) << peer;
        const double psnr = kvtest::psnr(resized(image, 640, 480, ResizeFilterTable[i].Name), QImage(peer));
        EXPECT_GE(psnr, 35.0) << ResizeFilterTable[i].Name;
        RecordProperty(ResizeFilterTable[i].Name, QString::number(psnr, 'f', 2).toStdString());
    }
}

} // namespace
