/*
 * Checks the octree colour quantiser, the palettes built from it and the clustered nearest-entry
 * lookup, with inputs small enough to work out by hand and noise from fixed seeds that repeats on
 * each run. Pixels become a QImage, go through ScanBitmap or CreateOptimisedPalette, and come back
 * as sets of colours where table order doesn't matter, or as indexed entries where it does. A
 * palette record must go through Build before NearestIndex is asked. A plain scan of the record
 * then serves as the reference for the lookup.
 */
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

// Draws in RGB32 and converts afterwards, because setPixel takes a colour there, while on an
// Indexed8 image it would take an index into a colour table that does not exist yet. The result is
// one row, with pixels in list order.
QImage imageOf(const QList<QRgb> &pixels, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, pixels[x]);
    return image.convertToFormat(format);
}

// The set drops both order and repeats, so a table that lists one colour twice looks the same as
// one that lists it once. The optional count returns the raw number of entries for tests that must
// notice the difference.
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
    // Each colour goes in twice, so the 20 pixels must give 10 entries, and averaging two equal
    // pixels must return the colour unchanged.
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
    // 100 to 103 all give 25 when shifted right by two, so the first two pixels share a leaf.
    // Their sums 203, 201 and 202 halve to 101, 100 and 101 with the fraction dropped. The third
    // pixel is alone and stays exact.
    coarse.ScanBitmap(imageOf({qRgb(100, 100, 100), qRgb(103, 101, 102), qRgb(200, 0, 0)}));
    EXPECT_EQ(tableColours(coarse), (std::set<Colour>{{101, 100, 101}, {200, 0, 0}}));
}

TEST(ColorQuantizer, MergesAfterEveryPixel)
{
    // Three leaves exceed the limit of 2. Merging a node with a single child swaps one leaf for
    // another, so the count stays at three until the root itself merges and takes all of them at
    // once. That leaves one leaf instead of two, with the average 255 / 3 = 85 in each channel.
    TColorQuantizer q(2, 6);
    q.ScanBitmap(imageOf({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}));
    EXPECT_EQ(q.LeafCount(), 1) << "single-child merges keep three leaves until the root merges";
    EXPECT_EQ(tableColours(q), (std::set<Colour>{{85, 85, 85}}));

    QImage noise(97, 61, QImage::Format_RGB888);
    QRandomGenerator random(11);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < 3 * noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    // Only an upper bound is checked, since one merge can remove several leaves and land below the
    // limit. At least one entry must remain even with a limit of 1.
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
    // Scanning these 16-bit and 32-bit formats is no error: it adds no colours, and the table
    // stays empty.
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
    // 9,000,000 pixels times 255 is 2,295,000,000, above the signed 32-bit maximum of
    // 2,147,483,647. A sum held in a signed 32-bit integer could not give the average 255.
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

    // With system colours, the first ten go to entries 0 to 9 and the last ten to the end, here 54
    // to 63. The image's own colours start at 10, so (1, 2, 3) moves there from entry 0.
    const TPalette system = CreateOptimisedPalette(image, 64, 6, true);
    EXPECT_EQ(system->palNumEntries, 64);
    EXPECT_EQ(system->palPalEntry[1], StaticSystemColours()[1]);
    EXPECT_EQ(system->palPalEntry[10], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(system->palPalEntry[54], StaticSystemColours()[10]);
    EXPECT_EQ(system->palPalEntry[63], (TPaletteEntry{255, 255, 255, 0}));

    // Twenty entries just hold the system colours and leave the image no share; the last one is
    // still white. With 19 they no longer fit, and the call throws. Without system colours, 0
    // gives a valid palette with no entries and 999 is cut to 256.
    EXPECT_EQ(CreateOptimisedPalette(image, 20, 6, true)->palPalEntry[19], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_THROW(CreateOptimisedPalette(image, 19, 6, true), Exception);
    EXPECT_EQ(CreateOptimisedPalette(image, 0, 6, false)->palNumEntries, 0);
    EXPECT_EQ(CreateOptimisedPalette(image, 999, 6, false)->palNumEntries, 256);
}

TEST(OptimisedPalette, RefinementKeepsTheSystemColoursAndExactColours)
{
    // Far more colours than entries: the octree merges and the palette is refined around the fixed
    // system colours, which stay as they are.
    QImage noise(120, 90, QImage::Format_RGB888);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < 3 * noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    const TPalette system = CreateOptimisedPalette(noise, 64, 6, true);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(system->palPalEntry[i], StaticSystemColours()[i]) << i;
        EXPECT_EQ(system->palPalEntry[54 + i], StaticSystemColours()[10 + i]) << 54 + i;
    }
    std::set<Colour> own;
    for (int i = 10; i < 54; ++i)
        own.insert({system->palPalEntry[i].peRed, system->palPalEntry[i].peGreen, system->palPalEntry[i].peBlue});
    // The share is entries 10 to 53, which makes 44. The set merges repeats, so this size also
    // proves that no two of them are equal.
    EXPECT_EQ(own.size(), 44u) << "every entry of the image's share is in use";

    // Colours that differ in their lowest bits stay apart at 8 bits per channel when they fit.
    const QImage near = imageOf({qRgb(100, 100, 100), qRgb(101, 100, 100), qRgb(100, 101, 103), qRgb(7, 200, 9)});
    // At 6 bits the first three colours would fall into one leaf, as 100 to 103 differ only in the
    // two lowest bits. Four entries for four colours leave no reason to merge at 8 bits.
    const TPalette exact = CreateOptimisedPalette(near, 4, 8, false);
    std::set<Colour> entries;
    for (int i = 0; i < 4; ++i)
        entries.insert({exact->palPalEntry[i].peRed, exact->palPalEntry[i].peGreen, exact->palPalEntry[i].peBlue});
    EXPECT_EQ(entries, (std::set<Colour>{{100, 100, 100}, {101, 100, 100}, {100, 101, 103}, {7, 200, 9}}));
}

// A smooth picture with far more colours than entries: the octree's merges keep fewer colours than
// asked at small sizes, and the left-over entries must still each serve some pixels.
TEST(OptimisedPalette, EveryEntryServesPixelsAtSmallSizes)
{
    // The gradients stay inside a byte without clamping: red runs from 40 to 199, green from 20 to
    // 178 and blue from 81 to 200.
    QImage photo(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(40 + x, 20 + y + x / 4, 200 - y));
    for (const int size : {4, 8, 16, 32}) {
        SCOPED_TRACE(size);
        const TPalette palette = CreateOptimisedPalette(photo, size, 6, false);
        std::vector<int> served(size_t(size), 0);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const QRgb c = photo.pixel(x, y);
                int best = INT_MAX, index = 0;
                for (int i = 0; i < size; ++i) {
                    const TPaletteEntry &e = palette->palPalEntry[size_t(i)];
                    const int d = (qRed(c) - e.peRed) * (qRed(c) - e.peRed) + (qGreen(c) - e.peGreen) * (qGreen(c) - e.peGreen)
                                  + (qBlue(c) - e.peBlue) * (qBlue(c) - e.peBlue);
                    // The strict comparison gives ties to the lower index, so the second of two
                    // equal entries serves no pixel and the zero count below fails the test.
                    if (d < best) {
                        best = d;
                        index = i;
                    }
                }
                ++served[size_t(index)];
            }
        EXPECT_EQ(std::count(served.begin(), served.end(), 0), 0);
    }
}

// std::copy does not grow its destination, so the list may hold no more entries than palPalEntry;
// the longest one used here has 256.
TPaletteRecord recordOf(const QList<TPaletteEntry> &entries)
{
    TPaletteRecord r;
    r.palNumEntries = quint16(entries.size());
    std::copy(entries.begin(), entries.end(), r.palPalEntry.begin());
    return r;
}

TEST(PaletteCluster, BuildKeepsTheClusterRulesAndTheLookupFindsTheNearestEntry)
{
    TPaletteCluster clusters;
    // Red 64 lies 32 away from both neighbouring cluster centres, 32 and 96, which makes entry 0 a
    // tie. Entry 1, with red 100, clearly belongs to the second cluster.
    clusters.Build(recordOf({{64, 0, 0, 0}, {100, 0, 0, 0}}));
    ASSERT_EQ(clusters.Clusters().size(), 2u) << "the empty clusters are removed";
    EXPECT_EQ(clusters.Clusters()[0].Number, 0);
    ASSERT_EQ(clusters.Clusters()[0].Members.size(), 1u);
    EXPECT_EQ(clusters.Clusters()[0].Members[0].Index, 0) << "the build breaks the tie towards cluster 0";
    EXPECT_EQ(clusters.Clusters()[1].Number, 1);
    // The colour is entry 0 itself, though it lies on the border of cluster 1's centre.
    EXPECT_EQ(clusters.NearestIndex(64, 0, 0), 0);
    // 83 is 19 away from entry 0 and 17 away from entry 1.
    EXPECT_EQ(clusters.NearestIndex(83, 0, 0), 1);

    TPaletteCluster two;
    two.Build(recordOf({{10, 10, 10, 0}, {250, 250, 250, 0}, {10, 10, 10, 0}}));
    ASSERT_EQ(two.Clusters().size(), 2u);
    EXPECT_EQ(two.NearestIndex(12, 11, 10), 2) << "equal entries: the higher index";
    EXPECT_EQ(two.NearestIndex(200, 200, 200), 1);

    // Entries in different clusters: (70, 70, 70) belongs to the cluster centred on (96, 96, 96), yet
    // it is the nearest entry to (60, 60, 60), whose own cluster holds only black.
    TPaletteCluster apart;
    apart.Build(recordOf({{0, 0, 0, 0}, {70, 70, 70, 0}}));
    // The squared distance is 300 to (70, 70, 70) but 10800 to black, so a search limited to the
    // colour's own cluster would answer 0.
    EXPECT_EQ(apart.NearestIndex(60, 60, 60), 1);

    TPaletteCluster none;
    none.Build(TPaletteRecord{});
    EXPECT_EQ(none.NearestIndex(1, 2, 3), -1);
}

// The nearest entry by a scan of the whole palette: least sum of squares, ties to the higher index.
int referenceLookup(const TPaletteRecord &record, int r, int g, int b)
{
    int best = INT_MAX;
    // Stays -1 for a record without entries, the same answer the cluster lookup gives.
    int index = -1;
    for (int i = 0; i < record.palNumEntries; ++i) {
        const TPaletteEntry &e = record.palPalEntry[i];
        const int d = (r - e.peRed) * (r - e.peRed) + (g - e.peGreen) * (g - e.peGreen) + (b - e.peBlue) * (b - e.peBlue);
        // Accepting an equal distance lets a later entry replace an earlier one, which is the tie
        // rule NearestIndex must follow.
        if (d <= best) {
            best = d;
            index = i;
        }
    }
    return index;
}

TEST(PaletteCluster, LookupEqualsAScanOfTheWholePalette)
{
    TPaletteRecord web;
    ReadPaletteEntries(CreateWebSafePalette(), web);
    const TPaletteRecord sparse =
        recordOf({{0, 0, 0, 0}, {255, 0, 0, 0}, {20, 200, 90, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}});
    QRandomGenerator random(5);
    // Green stays below 128, so the clusters in the upper half of that channel get no entries and
    // colours there must find theirs elsewhere.
    QList<TPaletteEntry> scattered;
    for (int i = 0; i < 60; ++i)
        scattered.append({quint8(random.bounded(256)), quint8(random.bounded(128)), quint8(random.bounded(256)), 0});
    QList<TPaletteEntry> full; // 256 entries close together, with repeats
    for (int i = 0; i < 256; ++i)
        full.append({quint8(100 + random.bounded(40)), quint8(90 + random.bounded(40)), quint8(random.bounded(256)), 0});
    const TPaletteRecord records[] = {web, sparse, recordOf(scattered), recordOf(full)};

    // The fixed colours put channel values on cluster borders (64, 128, 192), on centres (96, 160,
    // 224) and at both ends of the range, which random draws might miss.
    QList<Colour> colours{{64, 64, 64}, {63, 128, 192}, {0, 0, 0}, {255, 255, 255}, {96, 160, 224}, {7, 8, 8}};
    for (int i = 0; i < 20000; ++i)
        colours.append({random.bounded(256), random.bounded(256), random.bounded(256)});
    for (const TPaletteRecord &record : records) {
        TPaletteCluster clusters;
        clusters.Build(record);
        // The count singles out the web-safe record, as the others have 5, 60 and 256 entries. Its
        // six levels per channel, 0, 51, 102, 153, 204 and 255, put at least one in each of the
        // four 64-wide ranges, so all 4 x 4 x 4 clusters are filled.
        if (record.palNumEntries == 216) {
            EXPECT_EQ(clusters.Clusters().size(), 64u) << "the web-safe palette leaves no cluster empty";
        }
        for (const auto &[r, g, b] : colours)
            ASSERT_EQ(clusters.NearestIndex(r, g, b), referenceLookup(record, r, g, b))
                << record.palNumEntries << " entries: " << r << ' ' << g << ' ' << b;
    }
}

} // namespace
