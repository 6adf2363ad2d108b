#pragma once
// Colour reduction: the octree colour quantiser, the optimised palette made from it, and the palette
// clusters with which mapping and dithering find a palette index for each pixel.

#include "imaging/palettes.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

// One node of the octree: a leaf holds the colour sums of the pixels that reached it.
class TOctreeNode {
public:
    TOctreeNode() = default;
    ~TOctreeNode();
    TOctreeNode(const TOctreeNode &) = delete;
    TOctreeNode &operator=(const TOctreeNode &) = delete;

    bool Leaf = false;
    // The sums are 64-bit: a leaf may hold every pixel of a large image.
    std::int64_t PixelCount = 0;
    std::int64_t RedSum = 0;
    std::int64_t GreenSum = 0;
    std::int64_t BlueSum = 0;
    TOctreeNode *NextReducible = nullptr;
    std::array<TOctreeNode *, 8> Children{};
};

// A colour table entry in the platform's order: blue, green, red, reserved.
struct TRGBQuad {
    quint8 rgbBlue = 0;
    quint8 rgbGreen = 0;
    quint8 rgbRed = 0;
    quint8 rgbReserved = 0;
    friend bool operator==(const TRGBQuad &, const TRGBQuad &) = default;
};

// Reduces the colours of an image to at most ColourLimit representative colours. After every single
// pixel the tree is merged back to the limit, so the order of the pixels decides the result.
class TColorQuantizer {
public:
    // bitsPerChannel (1 to 8) is the level at which nodes are leaves.
    TColorQuantizer(int colourLimit, int bitsPerChannel);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer &) = delete;
    TColorQuantizer &operator=(const TColorQuantizer &) = delete;

    // Adds every pixel, bottom line first, each line from left to right. 24-bit images
    // (Format_RGB888, Format_BGR888) and 1- and 8-bit indexed images add their pixels; images of 16
    // or 32 bits per pixel add nothing: convert them to Format_RGB888 first.
    void ScanBitmap(const QImage &image);
    // Adds one colour.
    void InsertColour(int red, int green, int blue);
    // Writes one entry per leaf, depth first, children in slot order; returns the number written
    // (the leaf count).
    int GetColourTable(std::array<TRGBQuad, 256> &table) const;

    int LeafCount() const { return m_leafCount; }

private:
    void MergeOneNode();
    TOctreeNode *m_root = nullptr;
    int m_leafCount = 0;
    std::array<TOctreeNode *, 8> m_reducible{};
    int m_colourLimit;
    int m_bitsPerChannel;
};

// A palette of exactly entryCount entries (0 to 256) made from the image's colours: the octree's
// colours, exact when the image has no more colours than the octree may keep, and otherwise moved
// by Lloyd passes to the means of the image colours nearest to them. With
// keepSystemColours, entries 0-9 and the last ten are the display's twenty static colours and the
// image gets the rest; that needs at least 20 entries. When the octree had to merge, the entries it
// left over are seeded with the image colours worst served before the passes, so every entry holds a
// colour the image uses; entries beyond the image's own colours are black.
TPalette CreateOptimisedPalette(const QImage &image, int entryCount, int bitsPerChannel, bool keepSystemColours);

// The twenty static colours of the display palette: entries 0-9 and 246-255.
const std::array<TPaletteEntry, 20> &StaticSystemColours();

// One cluster of palette entries around a centre of the colour cube.
struct TClusterMember {
    quint8 Blue = 0;
    quint8 Green = 0;
    quint8 Red = 0;
    int Index = 0;
};

struct TCluster {
    quint8 CentreRed = 0;
    quint8 CentreGreen = 0;
    quint8 CentreBlue = 0;
    int Number = 0; // 16 x blue step + 4 x green step + red step
    std::vector<TClusterMember> Members;
};

// 64 clusters over the colour cube, each holding the palette entries nearest its centre. A lookup
// gives the palette entry nearest to the colour (the least sum of the squares of the red, green and
// blue differences; of equally near entries, the highest index), comparing only the entries that
// can be nearest in the colour's cell of 8 x 8 x 8 colours.
class TPaletteCluster {
public:
    TPaletteCluster() = default;
    void Build(const TPaletteRecord &record);
    // The palette index for the colour, or -1 when the palette had no entries.
    int NearestIndex(int red, int green, int blue) const;

    const std::vector<TCluster> &Clusters() const { return m_clusters; }

private:
    static constexpr int CellShift = 3;
    static constexpr int CellsPerChannel = 256 >> CellShift;
    static constexpr quint32 NoCell = 0xFFFFFFFF;
    void buildCell(size_t cell) const;
    std::vector<TCluster> m_clusters;
    // Every entry, highest palette index first.
    std::vector<TClusterMember> m_entries;
    // Per cell, filled when a colour first falls into it: the entries (positions in m_entries) that
    // can be nearest to a colour of the cell.
    mutable std::vector<quint32> m_cellStart;
    mutable std::vector<quint16> m_cellCount;
    mutable std::vector<quint16> m_candidates;
};
