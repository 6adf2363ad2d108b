#include "imaging/quantise.h"

#include <climits>

using namespace Qt::Literals::StringLiterals;

TOctreeNode::~TOctreeNode()
{
    for (TOctreeNode *child : Children)
        delete child;
}

TColorQuantizer::TColorQuantizer(int colourLimit, int bitsPerChannel)
    : m_colourLimit(colourLimit), m_bitsPerChannel(std::clamp(bitsPerChannel, 1, 8))
{
}

TColorQuantizer::~TColorQuantizer()
{
    delete m_root;
}

void TColorQuantizer::InsertColour(int red, int green, int blue)
{
    TOctreeNode **slot = &m_root;
    for (int level = 0;; ++level) {
        if (!*slot) {
            auto *node = new TOctreeNode;
            if (level == m_bitsPerChannel) {
                node->Leaf = true;
                ++m_leafCount;
            } else {
                node->NextReducible = m_reducible[level];
                m_reducible[level] = node;
            }
            *slot = node;
        }
        TOctreeNode *node = *slot;
        if (node->Leaf) {
            ++node->PixelCount;
            node->RedSum += red;
            node->GreenSum += green;
            node->BlueSum += blue;
            return;
        }
        const int shift = 7 - level;
        const int child = (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        slot = &node->Children[child];
    }
}

void TColorQuantizer::MergeOneNode()
{
    int level = m_bitsPerChannel - 1;
    while (level > 0 && !m_reducible[level])
        --level;
    TOctreeNode *node = m_reducible[level];
    if (!node)
        return; // the root is a leaf already: nothing is left to merge
    m_reducible[level] = node->NextReducible;
    node->NextReducible = nullptr;
    int children = 0;
    for (TOctreeNode *&child : node->Children) {
        if (!child)
            continue;
        node->RedSum += child->RedSum;
        node->GreenSum += child->GreenSum;
        node->BlueSum += child->BlueSum;
        node->PixelCount += child->PixelCount;
        delete child;
        child = nullptr;
        ++children;
    }
    node->Leaf = true;
    m_leafCount -= children - 1;
}

void TColorQuantizer::ScanBitmap(const QImage &image)
{
    const auto add = [this](int r, int g, int b) {
        InsertColour(r, g, b);
        while (m_leafCount > m_colourLimit && m_root && !m_root->Leaf)
            MergeOneNode();
    };
    const int width = image.width();
    switch (image.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_BGR888: {
        const bool bgr = image.format() == QImage::Format_BGR888;
        for (int y = image.height() - 1; y >= 0; --y) {
            const uchar *p = image.constScanLine(y);
            for (int x = 0; x < width; ++x, p += 3)
                bgr ? add(p[2], p[1], p[0]) : add(p[0], p[1], p[2]);
        }
        break;
    }
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        const QList<QRgb> table = image.colorTable();
        for (int y = image.height() - 1; y >= 0; --y) {
            for (int x = 0; x < width; ++x) {
                const int index = image.pixelIndex(x, y);
                const QRgb c = index < table.size() ? table[index] : qRgb(0, 0, 0);
                add(qRed(c), qGreen(c), qBlue(c));
            }
        }
        break;
    }
    default:
        break; // 16 and 32 bits per pixel add nothing
    }
}

namespace {

void writeLeaves(const TOctreeNode *node, std::array<TRGBQuad, 256> &table, int &count)
{
    if (node->Leaf) {
        if (count >= int(table.size()))
            return;
        TRGBQuad &q = table[count++];
        if (node->PixelCount > 0) {
            q.rgbRed = quint8(node->RedSum / node->PixelCount);
            q.rgbGreen = quint8(node->GreenSum / node->PixelCount);
            q.rgbBlue = quint8(node->BlueSum / node->PixelCount);
        } else {
            q = TRGBQuad{};
        }
        q.rgbReserved = 0;
        return;
    }
    for (const TOctreeNode *child : node->Children)
        if (child)
            writeLeaves(child, table, count);
}

} // namespace

int TColorQuantizer::GetColourTable(std::array<TRGBQuad, 256> &table) const
{
    int count = 0;
    if (m_root)
        writeLeaves(m_root, table, count);
    return count;
}

const std::array<TPaletteEntry, 20> &StaticSystemColours()
{
    static const std::array<TPaletteEntry, 20> colours{{
        {0, 0, 0, 0}, {128, 0, 0, 0}, {0, 128, 0, 0}, {128, 128, 0, 0}, {0, 0, 128, 0},
        {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
        {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},
        {255, 255, 0, 0}, {0, 0, 255, 0}, {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
    }};
    return colours;
}

TPalette CreateOptimisedPalette(const QImage &image, int entryCount, int bitsPerChannel, bool keepSystemColours)
{
    const int n = std::clamp(entryCount, 0, MaxPaletteEntries);
    if (keepSystemColours && n < 20)
        throw Exception(u"An optimised palette that keeps the system colours needs at least 20 entries."_s);
    TPaletteRecord record;
    record.palVersion = PaletteVersion;
    record.palNumEntries = quint16(n);
    int limit = n;
    int first = 0;
    if (keepSystemColours) {
        limit = n - 20;
        first = 10;
        const auto &system = StaticSystemColours();
        for (int i = 0; i < 10; ++i) {
            record.palPalEntry[i] = system[i];
            record.palPalEntry[n - 10 + i] = system[10 + i];
        }
    }
    if (limit > 0) {
        TColorQuantizer quantizer(limit, bitsPerChannel);
        quantizer.ScanBitmap(image);
        std::array<TRGBQuad, 256> table{};
        quantizer.GetColourTable(table);
        for (int i = 0; i < limit; ++i)
            record.palPalEntry[first + i] = TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    }
    return CreatePalette(record);
}

void TPaletteCluster::Build(const TPaletteRecord &record)
{
    m_clusters.clear();
    m_clusters.reserve(64);
    for (int b = 0; b < 4; ++b)
        for (int g = 0; g < 4; ++g)
            for (int r = 0; r < 4; ++r)
                m_clusters.push_back(TCluster{quint8(64 * r + 32), quint8(64 * g + 32), quint8(64 * b + 32),
                                              16 * b + 4 * g + r, {}});
    const int count = std::min<int>(record.palNumEntries, MaxPaletteEntries);
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry &e = record.palPalEntry[i];
        int best = INT_MAX;
        TCluster *winner = nullptr;
        for (TCluster &c : m_clusters) {
            const int d = WeightedColourDistance(e.peRed, e.peGreen, e.peBlue, c.CentreRed, c.CentreGreen,
                                                 c.CentreBlue, best);
            if (d < best) {
                best = d;
                winner = &c;
            }
        }
        winner->Members.push_back(TClusterMember{e.peBlue, e.peGreen, e.peRed, i});
    }
    std::erase_if(m_clusters, [](const TCluster &c) { return c.Members.empty(); });
    m_allPresent = m_clusters.size() == 64;
    buildCandidates();
}

namespace {

constexpr int CellShift = 3;
constexpr int CellsPerChannel = 256 >> CellShift;

// The least and the greatest square of the distance from a centre to the values lo..hi.
std::pair<int, int> squareRange(int centre, int lo, int hi)
{
    const int nearest = centre < lo ? lo - centre : centre > hi ? centre - hi : 0;
    const int farthest = std::max(std::abs(centre - lo), std::abs(centre - hi));
    return {nearest * nearest, farthest * farthest};
}

} // namespace

void TPaletteCluster::buildCandidates()
{
    m_cellStart.clear();
    m_candidates.clear();
    if (m_allPresent || m_clusters.empty())
        return;
    const int count = int(m_clusters.size());
    m_cellStart.resize(size_t(CellsPerChannel) * CellsPerChannel * CellsPerChannel + 1);
    std::vector<int> least(count);
    for (int cb = 0; cb < CellsPerChannel; ++cb)
        for (int cg = 0; cg < CellsPerChannel; ++cg)
            for (int cr = 0; cr < CellsPerChannel; ++cr) {
                const int lo[3] = {cr << CellShift, cg << CellShift, cb << CellShift};
                const int span = (1 << CellShift) - 1;
                int bound = INT_MAX;
                for (int i = 0; i < count; ++i) {
                    const TCluster &c = m_clusters[i];
                    const auto [r0, r1] = squareRange(c.CentreRed, lo[0], lo[0] + span);
                    const auto [g0, g1] = squareRange(c.CentreGreen, lo[1], lo[1] + span);
                    const auto [b0, b1] = squareRange(c.CentreBlue, lo[2], lo[2] + span);
                    least[i] = 10 * g0 + 3 * r0 + b0;
                    bound = std::min(bound, 10 * g1 + 3 * r1 + b1);
                }
                m_cellStart[(size_t(cb) * CellsPerChannel + cg) * CellsPerChannel + cr] = quint32(m_candidates.size());
                for (int i = count - 1; i >= 0; --i)
                    if (least[i] <= bound)
                        m_candidates.push_back(quint8(i));
            }
    m_cellStart.back() = quint32(m_candidates.size());
}

int TPaletteCluster::nearestCluster(int red, int green, int blue) const
{
    if (m_allPresent) {
        // With every cluster present the weighted distance splits by channel: the nearest centre of
        // each channel, ties going up, which is the cluster the full scan below would choose.
        return 16 * (blue >> 6) + 4 * (green >> 6) + (red >> 6);
    }
    if (m_clusters.empty())
        return -1;
    // Only the clusters that can win in the colour's cell, in the order of a scan from the last
    // cluster to the first, so that ties go to the higher cluster as they would in a full scan.
    const size_t cell =
        (size_t(blue >> CellShift) * CellsPerChannel + size_t(green >> CellShift)) * CellsPerChannel + size_t(red >> CellShift);
    int best = INT_MAX;
    int result = -1;
    for (quint32 k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
        const int i = m_candidates[k];
        const TCluster &c = m_clusters[i];
        const int d = WeightedColourDistance(red, green, blue, c.CentreRed, c.CentreGreen, c.CentreBlue, best);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

int TPaletteCluster::NearestIndex(int red, int green, int blue) const
{
    const int clusterIndex = nearestCluster(red, green, blue);
    if (clusterIndex < 0)
        return -1;
    const std::vector<TClusterMember> &members = m_clusters[clusterIndex].Members;
    int best = INT_MAX;
    int result = -1;
    for (auto m = members.rbegin(); m != members.rend(); ++m) {
        const int d = WeightedColourDistance(red, green, blue, m->Red, m->Green, m->Blue, best);
        if (d < best) {
            best = d;
            result = m->Index;
            if (d == 0)
                break;
        }
    }
    return result;
}
