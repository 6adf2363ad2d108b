#include "imaging/quantise.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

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

namespace {

// The refinement of an optimised palette works on the image's colours gathered into cells of
// 6 bits per channel: each cell keeps its pixel count and channel sums, so its mean colour stands
// for its pixels at a fraction of the cost.
constexpr int HistogramBits = 6;
constexpr int RefinementPasses = 24;
constexpr int RelocationInterval = 3;

struct WeightedColour {
    float Red = 0;
    float Green = 0;
    float Blue = 0;
    float Weight = 0;
};

std::vector<WeightedColour> colourHistogram(const QImage &rgb)
{
    struct Cell {
        quint32 Count = 0;
        quint64 Red = 0, Green = 0, Blue = 0;
    };
    constexpr int shift = 8 - HistogramBits;
    std::vector<Cell> cells(size_t(1) << (3 * HistogramBits));
    const int width = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *p = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            Cell &cell = cells[(size_t(p[0] >> shift) << (2 * HistogramBits)) | (size_t(p[1] >> shift) << HistogramBits) |
                               size_t(p[2] >> shift)];
            ++cell.Count;
            cell.Red += p[0];
            cell.Green += p[1];
            cell.Blue += p[2];
        }
    }
    std::vector<WeightedColour> colours;
    for (const Cell &cell : cells)
        if (cell.Count) {
            const double n = cell.Count;
            colours.push_back({float(cell.Red / n), float(cell.Green / n), float(cell.Blue / n), float(n)});
        }
    return colours;
}

// Whether the image has no more than limit colours at bitsPerChannel bits per channel: the octree
// then never merges and holds each of them exactly.
bool fitsWithoutMerging(const QImage &rgb, int bitsPerChannel, int limit)
{
    const int bits = std::clamp(bitsPerChannel, 1, 8);
    const int shift = 8 - bits;
    std::vector<bool> seen(size_t(1) << (3 * bits));
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const size_t key = (size_t(p[0] >> shift) << (2 * bits)) | (size_t(p[1] >> shift) << bits) | size_t(p[2] >> shift);
            if (!seen[key]) {
                seen[key] = true;
                if (++count > limit)
                    return false;
            }
        }
    }
    return true;
}

inline float squareDistance(const WeightedColour &a, const WeightedColour &b)
{
    const float r = a.Red - b.Red, g = a.Green - b.Green, b2 = a.Blue - b.Blue;
    return r * r + g * g + b2 * b2;
}

// Moves the entries that serve least to the colours that are served worst. An entry's use is what
// the image would lose without it: its weight times the square distance to the nearest other entry.
// A colour's cost is its weight times its square distance to its entry. A colour that its entry
// matches exactly draws no entry. Returns whether any entry moved.
bool relocateEntries(std::vector<WeightedColour> &entries, const std::vector<bool> &movable,
                     const std::vector<double> &weights, const std::vector<WeightedColour> &colours,
                     const std::vector<float> &costs)
{
    const int count = int(entries.size());
    std::vector<std::pair<double, int>> uses;
    for (int i = 0; i < count; ++i) {
        if (!movable[i])
            continue;
        float nearest = std::numeric_limits<float>::max();
        for (int j = 0; j < count; ++j)
            if (j != i)
                nearest = std::min(nearest, squareDistance(entries[i], entries[j]));
        uses.push_back({weights[i] * nearest, i});
    }
    const size_t moves = std::min(uses.size(), std::max<size_t>(1, uses.size() / 16));
    if (moves == 0 || colours.size() < moves)
        return false;
    std::partial_sort(uses.begin(), uses.begin() + ptrdiff_t(moves), uses.end());
    std::vector<std::pair<float, int>> worst;
    worst.reserve(colours.size());
    for (size_t k = 0; k < colours.size(); ++k)
        worst.push_back({costs[k], int(k)});
    std::partial_sort(worst.begin(), worst.begin() + ptrdiff_t(moves), worst.end(), std::greater<>());
    bool moved = false;
    for (size_t m = 0; m < moves && worst[m].first > 0; ++m) {
        const WeightedColour &c = colours[size_t(worst[m].second)];
        entries[size_t(uses[m].second)] = {c.Red, c.Green, c.Blue, 0};
        moved = true;
    }
    return moved;
}

// Lloyd passes: every colour of the histogram goes to its nearest entry, then every movable entry
// moves to the mean of its colours. Entries that win no colour, and fixed entries, stay where they
// are. Every few passes, and when the entries have settled, the entries that serve least move to
// the colours served worst, which lifts the passes out of the octree's local arrangement.
void refineEntries(std::vector<WeightedColour> &entries, const std::vector<bool> &movable,
                   const std::vector<WeightedColour> &colours)
{
    const int count = int(entries.size());
    if (count == 0 || colours.empty())
        return;
    std::vector<int> assigned(colours.size(), -1);
    std::vector<float> costs(colours.size());
    std::vector<int> order(count);
    std::vector<float> keys(count);
    std::vector<double> sums(size_t(count) * 4);
    std::vector<double> weights(count);
    for (int pass = 0; pass < RefinementPasses; ++pass) {
        // Entries sorted by red + green + blue: the difference of two sums, squared and divided by
        // 3, is never more than the square distance, so the search stops once it passes the best.
        for (int i = 0; i < count; ++i)
            order[i] = i;
        const auto key = [](const WeightedColour &c) { return c.Red + c.Green + c.Blue; };
        std::sort(order.begin(), order.end(), [&](int a, int b) { return key(entries[a]) < key(entries[b]); });
        for (int i = 0; i < count; ++i)
            keys[i] = key(entries[order[i]]);
        std::fill(sums.begin(), sums.end(), 0.0);
        bool changed = false;
        for (size_t k = 0; k < colours.size(); ++k) {
            const WeightedColour &c = colours[k];
            const float ck = key(c);
            int best = assigned[k] >= 0 ? assigned[k] : order[0];
            float bestDistance = squareDistance(c, entries[best]);
            const int start = int(std::lower_bound(keys.begin(), keys.end(), ck) - keys.begin());
            for (int i = start; i < count; ++i) {
                const float dk = keys[i] - ck;
                if (dk * dk >= 3 * bestDistance)
                    break;
                const float d = squareDistance(c, entries[order[i]]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = order[i];
                }
            }
            for (int i = start - 1; i >= 0; --i) {
                const float dk = ck - keys[i];
                if (dk * dk >= 3 * bestDistance)
                    break;
                const float d = squareDistance(c, entries[order[i]]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = order[i];
                }
            }
            if (best != assigned[k]) {
                assigned[k] = best;
                changed = true;
            }
            costs[k] = bestDistance * c.Weight;
            double *sum = &sums[size_t(best) * 4];
            sum[0] += double(c.Red) * c.Weight;
            sum[1] += double(c.Green) * c.Weight;
            sum[2] += double(c.Blue) * c.Weight;
            sum[3] += c.Weight;
        }
        for (int i = 0; i < count; ++i) {
            const double *sum = &sums[size_t(i) * 4];
            weights[i] = sum[3];
            if (movable[i] && sum[3] > 0)
                entries[i] = {float(sum[0] / sum[3]), float(sum[1] / sum[3]), float(sum[2] / sum[3]), 0};
        }
        const bool last = pass + RelocationInterval >= RefinementPasses;
        if (!changed || (pass % RelocationInterval == RelocationInterval - 1 && !last)) {
            if (last || !relocateEntries(entries, movable, weights, colours, costs)) {
                if (!changed)
                    break;
            }
        }
    }
}

quint8 channelOf(float value)
{
    return quint8(std::clamp(int(std::lround(value)), 0, 255));
}

} // namespace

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
        int filled = std::min(quantizer.GetColourTable(table), limit);
        for (int i = 0; i < limit; ++i)
            record.palPalEntry[first + i] = TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        const QImage rgb = filled > 0 && image.format() != QImage::Format_RGB888
                               ? image.convertToFormat(QImage::Format_RGB888)
                               : image;
        if (filled > 0 && !fitsWithoutMerging(rgb, bitsPerChannel, limit)) {
            // When the octree had to merge, its colours are the starting point; Lloyd passes over
            // the image's colours then move each of them to the mean of the pixels nearest to it.
            // The system colours take part as fixed entries, so pixels near them are left to them.
            std::vector<WeightedColour> entries;
            std::vector<bool> movable;
            std::vector<int> slots;
            const std::vector<WeightedColour> colours = colourHistogram(rgb);
            // A merge in the octree folds up to eight colours into one, so it often keeps fewer
            // colours than asked: every entry left over gets the image colour that the entries so
            // far serve worst (its pixels times its squared distance), before the passes.
            std::vector<float> worst(colours.size(), std::numeric_limits<float>::max());
            auto serve = [&](const TPaletteEntry &e) {
                for (size_t c = 0; c < colours.size(); ++c) {
                    const float dr = colours[c].Red - e.peRed, dg = colours[c].Green - e.peGreen, db = colours[c].Blue - e.peBlue;
                    worst[c] = std::min(worst[c], dr * dr + dg * dg + db * db);
                }
            };
            for (int i = 0; i < n; ++i)
                if ((i >= first && i < first + filled) || (keepSystemColours && (i < 10 || i >= n - 10)))
                    serve(record.palPalEntry[i]);
            while (filled < limit) {
                size_t pick = colours.size();
                float cost = 0;
                for (size_t c = 0; c < colours.size(); ++c)
                    if (worst[c] * colours[c].Weight > cost) {
                        cost = worst[c] * colours[c].Weight;
                        pick = c;
                    }
                if (pick == colours.size())
                    break; // every colour of the image has an entry of its own
                TPaletteEntry &e = record.palPalEntry[first + filled++];
                e = TPaletteEntry{channelOf(colours[pick].Red), channelOf(colours[pick].Green), channelOf(colours[pick].Blue), 0};
                serve(e);
            }
            for (int i = 0; i < n; ++i) {
                const bool own = i >= first && i < first + filled;
                const bool system = keepSystemColours && (i < 10 || i >= n - 10);
                if (!own && !system)
                    continue; // unfilled entries stay black and take no pixels
                const TPaletteEntry &e = record.palPalEntry[i];
                entries.push_back({float(e.peRed), float(e.peGreen), float(e.peBlue), 0});
                movable.push_back(own);
                slots.push_back(i);
            }
            refineEntries(entries, movable, colours);
            for (size_t k = 0; k < entries.size(); ++k)
                if (movable[k])
                    record.palPalEntry[slots[k]] = TPaletteEntry{channelOf(entries[k].Red), channelOf(entries[k].Green),
                                                                 channelOf(entries[k].Blue), 0};
        }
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
    // The lookup takes the entries through the clusters, highest palette index first, and finds
    // the candidates of each cell of the colour cube when a colour first falls into it.
    m_entries.clear();
    for (const TCluster &c : m_clusters)
        for (const TClusterMember &m : c.Members)
            m_entries.push_back(m);
    std::sort(m_entries.begin(), m_entries.end(),
              [](const TClusterMember &a, const TClusterMember &b) { return a.Index > b.Index; });
    m_cellStart.assign(m_entries.empty() ? 0 : size_t(CellsPerChannel) * CellsPerChannel * CellsPerChannel, NoCell);
    m_cellCount.assign(m_cellStart.size(), 0);
    m_candidates.clear();
}

namespace {

// The least and the greatest square of the distance from a value to the values lo..hi.
std::pair<int, int> squareRange(int value, int lo, int hi)
{
    const int nearest = value < lo ? lo - value : value > hi ? value - hi : 0;
    const int farthest = std::max(std::abs(value - lo), std::abs(value - hi));
    return {nearest * nearest, farthest * farthest};
}

} // namespace

void TPaletteCluster::buildCell(size_t cell) const
{
    // An entry can be the nearest to some colour of the cell only when its least distance to the
    // cell is no more than the greatest distance of the entry that is farthest at worst.
    const int span = (1 << CellShift) - 1;
    const int red = int(cell % CellsPerChannel) << CellShift;
    const int green = int(cell / CellsPerChannel % CellsPerChannel) << CellShift;
    const int blue = int(cell / (CellsPerChannel * CellsPerChannel)) << CellShift;
    const int count = int(m_entries.size());
    std::vector<int> least(count);
    int bound = INT_MAX;
    for (int i = 0; i < count; ++i) {
        const TClusterMember &e = m_entries[i];
        const auto [r0, r1] = squareRange(e.Red, red, red + span);
        const auto [g0, g1] = squareRange(e.Green, green, green + span);
        const auto [b0, b1] = squareRange(e.Blue, blue, blue + span);
        least[i] = r0 + g0 + b0;
        bound = std::min(bound, r1 + g1 + b1);
    }
    m_cellStart[cell] = quint32(m_candidates.size());
    for (int i = 0; i < count; ++i)
        if (least[i] <= bound)
            m_candidates.push_back(quint16(i));
    m_cellCount[cell] = quint16(m_candidates.size() - m_cellStart[cell]);
}

int TPaletteCluster::NearestIndex(int red, int green, int blue) const
{
    if (m_entries.empty())
        return -1;
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    const size_t cell = (size_t(blue >> CellShift) * CellsPerChannel + size_t(green >> CellShift)) * CellsPerChannel +
                        size_t(red >> CellShift);
    if (m_cellStart[cell] == NoCell)
        buildCell(cell);
    // Candidates run from the highest palette index down and only a strictly nearer entry wins,
    // so of equally near entries the highest index is the result.
    const quint16 *candidate = m_candidates.data() + m_cellStart[cell];
    const quint16 *end = candidate + m_cellCount[cell];
    int best = INT_MAX;
    int result = -1;
    for (; candidate != end; ++candidate) {
        const TClusterMember &e = m_entries[*candidate];
        const int dr = red - e.Red, dg = green - e.Green, db = blue - e.Blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            result = e.Index;
            if (d == 0)
                break;
        }
    }
    return result;
}
