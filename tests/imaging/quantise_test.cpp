#include "common/testsupport.h"
#include "imaging/quantise.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace {

using Colour = std::tuple<int, int, int>;

QImage imageOf(const QList<QRgb> &pixels, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, pixels[x]);
    return image.convertToFormat(format);
}

std::set<Colour> tableColours(const TColorQuantizer &q, int *count = nullptr)
{
    std::array<TRGBQuad, 256> table{};
    const int n = q.GetColourTable(table);
    if (count)
        *count = n;
    std::set<Colour> colours;
    for (int i = 0; i < n; ++i)
        colours.insert({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
    return colours;
}

TEST(ColorQuantizer, DistinctColoursAtEightAndSixBits)
{
    QList<QRgb> pixels;
    std::set<Colour> expected;
    for (int i = 0; i < 10; ++i) {
        pixels.append(qRgb(20 * i + 3, 255 - 20 * i, 7 * i));
        pixels.append(qRgb(20 * i + 3, 255 - 20 * i, 7 * i));
        expected.insert({20 * i + 3, 255 - 20 * i, 7 * i});
    }
    TColorQuantizer exact(256, 8);
    exact.ScanBitmap(imageOf(pixels));
    int count = 0;
    EXPECT_EQ(tableColours(exact, &count), expected);
    EXPECT_EQ(count, 10);

    // Colours that differ only in their two lowest bits share one averaged entry at 6 bits.
    TColorQuantizer coarse(256, 6);
    coarse.ScanBitmap(imageOf({qRgb(100, 100, 100), qRgb(103, 101, 102), qRgb(200, 0, 0)}));
    EXPECT_EQ(tableColours(coarse), (std::set<Colour>{{101, 100, 101}, {200, 0, 0}}));
}

TEST(ColorQuantizer, MergesAfterEveryPixel)
{
    TColorQuantizer q(2, 6);
    q.ScanBitmap(imageOf({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}));
    EXPECT_EQ(q.LeafCount(), 1) << "single-child merges keep three leaves until the root merges";
    EXPECT_EQ(tableColours(q), (std::set<Colour>{{85, 85, 85}}));

    QImage noise(97, 61, QImage::Format_RGB888);
    QRandomGenerator random(11);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < 3 * noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    for (int limit : {1, 7, 16, 255}) {
        TColorQuantizer bounded(limit, 8);
        bounded.ScanBitmap(noise);
        int count = 0;
        tableColours(bounded, &count);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, limit);
    }
}

TEST(ColorQuantizer, PixelFormatsThatAddNothingOrPassThroughTheTable)
{
    const QList<QRgb> pixels{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    for (QImage::Format format : {QImage::Format_RGB16, QImage::Format_RGB32, QImage::Format_ARGB32}) {
        TColorQuantizer q(256, 8);
        q.ScanBitmap(imageOf(pixels, format));
        EXPECT_TRUE(tableColours(q).empty()) << format;
    }
    TColorQuantizer indexed(256, 8);
    indexed.ScanBitmap(imageOf(pixels, QImage::Format_Indexed8));
    EXPECT_EQ(tableColours(indexed), (std::set<Colour>{{255, 0, 0}, {0, 0, 255}}));
}

TEST(ColorQuantizer, LargeLeavesAverageWithoutOverflow)
{
    // 3000 x 3000 white pixels sum to more than 2^31 in every channel.
    QImage white(3000, 3000, QImage::Format_RGB888);
    white.fill(Qt::white);
    TColorQuantizer q(256, 6);
    q.ScanBitmap(white);
    EXPECT_EQ(tableColours(q), (std::set<Colour>{{255, 255, 255}}));
}

TEST(OptimisedPalette, EntryCountsAndSystemColours)
{
    const QImage image = imageOf({qRgb(1, 2, 3), qRgb(250, 128, 4)});
    const TPalette plain = CreateOptimisedPalette(image, 256, 6, false);
    EXPECT_EQ(plain->palNumEntries, 256);
    EXPECT_EQ(plain->palVersion, 0x0300);
    EXPECT_EQ(plain->palPalEntry[0], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(plain->palPalEntry[1], (TPaletteEntry{250, 128, 4, 0}));
    EXPECT_EQ(plain->palPalEntry[2], (TPaletteEntry{0, 0, 0, 0})) << "unfilled entries are black";

    const TPalette system = CreateOptimisedPalette(image, 64, 6, true);
    EXPECT_EQ(system->palNumEntries, 64);
    EXPECT_EQ(system->palPalEntry[1], StaticSystemColours()[1]);
    EXPECT_EQ(system->palPalEntry[10], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(system->palPalEntry[54], StaticSystemColours()[10]);
    EXPECT_EQ(system->palPalEntry[63], (TPaletteEntry{255, 255, 255, 0}));

    EXPECT_EQ(CreateOptimisedPalette(image, 20, 6, true)->palPalEntry[19], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_THROW(CreateOptimisedPalette(image, 19, 6, true), Exception);
    EXPECT_EQ(CreateOptimisedPalette(image, 0, 6, false)->palNumEntries, 0);
    EXPECT_EQ(CreateOptimisedPalette(image, 999, 6, false)->palNumEntries, 256);
}

TPaletteRecord recordOf(const QList<TPaletteEntry> &entries)
{
    TPaletteRecord r;
    r.palNumEntries = quint16(entries.size());
    std::copy(entries.begin(), entries.end(), r.palPalEntry.begin());
    return r;
}

TEST(PaletteCluster, TieRulesAndEmptyClusters)
{
    TPaletteCluster clusters;
    clusters.Build(recordOf({{64, 0, 0, 0}, {100, 0, 0, 0}}));
    ASSERT_EQ(clusters.Clusters().size(), 2u) << "the empty clusters are removed";
    EXPECT_EQ(clusters.Clusters()[0].Number, 0);
    ASSERT_EQ(clusters.Clusters()[0].Members.size(), 1u);
    EXPECT_EQ(clusters.Clusters()[0].Members[0].Index, 0) << "the build breaks the tie towards cluster 0";
    EXPECT_EQ(clusters.Clusters()[1].Number, 1);
    EXPECT_EQ(clusters.NearestIndex(64, 0, 0), 1) << "the lookup breaks it towards cluster 1";

    TPaletteCluster two;
    two.Build(recordOf({{10, 10, 10, 0}, {250, 250, 250, 0}, {10, 10, 10, 0}}));
    ASSERT_EQ(two.Clusters().size(), 2u);
    EXPECT_EQ(two.NearestIndex(12, 11, 10), 2) << "equal members: the later one";
    EXPECT_EQ(two.NearestIndex(200, 200, 200), 1);

    TPaletteCluster none;
    none.Build(TPaletteRecord{});
    EXPECT_EQ(none.NearestIndex(1, 2, 3), -1);
}

// The lookup as the clusters define it: nearest centre from the last cluster (ties to the higher),
// then nearest member from the last (ties to the later).
int referenceLookup(const TPaletteCluster &clusters, int r, int g, int b)
{
    const std::vector<TCluster> &all = clusters.Clusters();
    int best = INT_MAX;
    const TCluster *chosen = nullptr;
    for (auto c = all.rbegin(); c != all.rend(); ++c) {
        const int d = (g - c->CentreGreen) * (g - c->CentreGreen) * 10 + 3 * (r - c->CentreRed) * (r - c->CentreRed) +
                      (b - c->CentreBlue) * (b - c->CentreBlue);
        if (d < best) {
            best = d;
            chosen = &*c;
        }
    }
    best = INT_MAX;
    int index = -1;
    for (auto m = chosen->Members.rbegin(); m != chosen->Members.rend(); ++m) {
        const int d = 10 * (g - m->Green) * (g - m->Green) + 3 * (r - m->Red) * (r - m->Red) +
                      (b - m->Blue) * (b - m->Blue);
        if (d < best) {
            best = d;
            index = m->Index;
        }
    }
    return index;
}

TEST(PaletteCluster, LookupMatchesTheClusterRulesOnFullAndSparsePalettes)
{
    TPaletteCluster web;
    TPaletteRecord record;
    ReadPaletteEntries(CreateWebSafePalette(), record);
    web.Build(record);
    EXPECT_EQ(web.Clusters().size(), 64u) << "the web-safe palette leaves no cluster empty";

    TPaletteCluster sparse;
    sparse.Build(recordOf({{0, 0, 0, 0}, {255, 0, 0, 0}, {20, 200, 90, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}}));
    EXPECT_LT(sparse.Clusters().size(), 64u);

    QRandomGenerator random(5);
    QList<TPaletteEntry> scattered;
    for (int i = 0; i < 60; ++i)
        scattered.append({quint8(random.bounded(256)), quint8(random.bounded(128)), quint8(random.bounded(256)), 0});
    TPaletteCluster partial;
    partial.Build(recordOf(scattered));

    QList<Colour> colours{{64, 64, 64}, {63, 128, 192}, {0, 0, 0}, {255, 255, 255}, {96, 160, 224}};
    for (int i = 0; i < 20000; ++i)
        colours.append({random.bounded(256), random.bounded(256), random.bounded(256)});
    for (const auto &[r, g, b] : colours) {
        ASSERT_EQ(web.NearestIndex(r, g, b), referenceLookup(web, r, g, b)) << r << ' ' << g << ' ' << b;
        ASSERT_EQ(sparse.NearestIndex(r, g, b), referenceLookup(sparse, r, g, b)) << r << ' ' << g << ' ' << b;
        ASSERT_EQ(partial.NearestIndex(r, g, b), referenceLookup(partial, r, g, b)) << r << ' ' << g << ' ' << b;
    }
}

} // namespace
