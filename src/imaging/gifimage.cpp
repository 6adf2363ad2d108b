// The GIF object tree: reading with LZW decoding, writing with LZW encoding, colour tables and the
// text dump. Stream layouts follow the GIF89a standard (section numbers below are the standard's).

#include "imaging/gifimage.h"

#include <QScopeGuard>
#include "core/wholefile.h"
#include "imaging/gifpainter.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// The switch has no default, so a value outside the listed codes falls through to the empty string
// at the end.
QString GIFErrorMessage(GIFError code)
{
    switch (code) {
    case GIFError::None: return QString();
    case GIFError::PrematureEnd: return u"Premature end of data"_s;
    case GIFError::InvalidSignature: return u"Invalid GIF signature"_s;
    case GIFError::ScreenColorCount: return u"Invalid number of colors specified in Screen Descriptor"_s;
    case GIFError::ImageColorCount: return u"Invalid number of colors specified in Image Descriptor"_s;
    case GIFError::InvalidIntroducer: return u"Invalid extension introducer"_s;
    case GIFError::UnknownExtension: return u"Unknown extension type"_s;
    case GIFError::ExtensionMismatch: return u"Internal error: Extension Instance does not match Extension Label"_s;
    case GIFError::AppBlockSize: return u"Unsupported Application Extension block size"_s;
    case GIFError::InvalidData: return u"Invalid GIF data"_s;
    case GIFError::CircularEntry: return u"Circular decoder table entry"_s;
    case GIFError::CodeSize: return u"Invalid LZW minimum code size"_s;
    case GIFError::TooLarge: return u"Image is too large"_s;
    case GIFError::TooManyItems: return u"Too many frames or extensions"_s;
    case GIFError::ObjectType: return u"Object type not supported for operation"_s;
    case GIFError::WidthTooSmall: return u"Image width too small for contained frames"_s;
    case GIFError::HeightTooSmall: return u"Image height too small for contained frames"_s;
    case GIFError::NoColorTable: return u"No global or local color table defined"_s;
    case GIFError::UnsupportedVersion: return u"Unsupported GIF version"_s;
    case GIFError::TableOverflow: return u"Color table overflow"_s;
    case GIFError::BitmapInvalid: return u"Bitmap image is not valid"_s;
    case GIFError::PixelFormat: return u"Unsupported PixelFormat"_s;
    }
    return QString();
}

// --- streams ------------------------------------------------------------------------------------

void GIFReadStream::ReadExact(void *buffer, qsizetype n)
{
    // Checked before anything is copied, so a failed read leaves both the buffer and the position
    // as they were.
    if (n > Left())
        throw GIFException(GIFError::PrematureEnd);
    std::memcpy(buffer, m_data + m_pos, size_t(n));
    m_pos += n;
}

// Unlike ReadExact this gives fewer bytes at the end of the data instead of throwing; callers
// compare the returned count with what they asked for.
qsizetype GIFReadStream::Read(void *buffer, qsizetype n)
{
    n = qMin(n, Left());
    std::memcpy(buffer, m_data + m_pos, size_t(n));
    m_pos += n;
    return n;
}

// Reads blocks of one size byte and up to 255 data bytes until a size of 0. Data that end where a
// size byte is due simply end the list, whereas a block cut off in its middle raises PrematureEnd
// through ReadExact.
QList<QByteArray> ReadSubBlockLines(GIFReadStream &stream)
{
    QList<QByteArray> lines;
    uchar size = 0;
    while (stream.GetByte(size) && size != 0) {
        QByteArray line(size, Qt::Uninitialized);
        stream.ReadExact(line.data(), size);
        lines.append(line);
    }
    return lines;
}

// A line longer than 255 bytes is split, because a block's size is one byte: 300 bytes go out as
// 255 and 45 and are read back as two lines. An empty line writes nothing, since a size of 0 would
// end the list early.
void WriteSubBlockLines(GIFWriteStream &stream, const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        for (qsizetype at = 0; at < line.size(); at += 255) {
            const qsizetype n = qMin<qsizetype>(255, line.size() - at);
            stream.append(char(n));
            stream.append(line.constData() + at, n);
        }
    }
    stream.append('\0');
}

// GIF numbers are little-endian: 0x0102 is written as the bytes 02 01, and get16 puts them
// together again.
static void put16(GIFWriteStream &s, quint16 v)
{
    s.append(char(v & 255));
    s.append(char(v >> 8));
}
static quint16 get16(const uchar *p) { return quint16(p[0] | p[1] << 8); }

// --- colour tables ------------------------------------------------------------------------------

void TGIFColorMap::Clear()
{
    // Does not call TableChanged, so palettes and bitmaps made from the old colours stay until the
    // caller deals with them, as RefreshColorTables does with an explicit call.
    m_entries.clear();
    m_count = 0;
    m_capacity = 0;
    m_sortedByUse = false;
}

void TGIFColorMap::Assign(const TGIFColorMap &source)
{
    m_capacity = source.m_capacity;
    m_count = source.m_count;
    m_sortedByUse = source.m_sortedByUse;
    // The full capacity is zeroed and then the used entries are copied, so spare entries hold no
    // colours left from the old table.
    m_entries.assign(size_t(m_capacity) * 3, 0);
    std::copy_n(source.m_entries.begin(), size_t(m_count) * 3, m_entries.begin());
    TableChanged();
}

GIFColor TGIFColorMap::Colors(int index) const
{
    // A bad index, such as a pixel value beyond a short table, is reported as a warning and gives
    // colour 0, so that drawing or dumping can go on.
    if (index < 0 || index >= m_count) {
        Warning(1, QString(GIFWarning::InvalidColorIndex));
        return 0;
    }
    const uchar *e = &m_entries[size_t(index) * 3];
    return GIFRGB(e[0], e[1], e[2]);
}

void TGIFColorMap::SetColor(int index, GIFColor colour)
{
    if (index < 0 || index >= m_count)
        return;
    uchar *e = &m_entries[size_t(index) * 3];
    e[0] = uchar(GIFRed(colour));
    e[1] = uchar(GIFGreen(colour));
    e[2] = uchar(GIFBlue(colour));
    TableChanged();
}

// The direction decides which of several equal entries is found: in a table of red, blue, red the
// search for red gives 0 when sorted by use and 2 otherwise. The sorted search starts at the most
// used entries.
int TGIFColorMap::IndexOfColor(GIFColor colour) const
{
    const auto equal = [&](int i) {
        const uchar *e = &m_entries[size_t(i) * 3];
        return e[0] == GIFRed(colour) && e[1] == GIFGreen(colour) && e[2] == GIFBlue(colour);
    };
    if (m_sortedByUse) {
        for (int i = 0; i < m_count; ++i)
            if (equal(i))
                return i;
    } else {
        for (int i = m_count - 1; i >= 0; --i)
            if (equal(i))
                return i;
    }
    return -1;
}

int TGIFColorMap::AddColor(GIFColor colour)
{
    const int found = IndexOfColor(colour);
    if (found >= 0)
        return found;
    // Tested after the search, so a full table still gives the index of a colour it already holds;
    // only a new colour raises the error.
    if (m_count > 255)
        throw GIFException(GIFError::TableOverflow);
    // Must come before the address of the new entry is taken, since growing the vector can move
    // its contents.
    Reserve(m_count + 1);
    uchar *e = &m_entries[size_t(m_count) * 3];
    e[0] = uchar(GIFRed(colour));
    e[1] = uchar(GIFGreen(colour));
    e[2] = uchar(GIFBlue(colour));
    ++m_count;
    // The new entry is put at the end without regard to its use, so the table can no longer claim
    // to be sorted.
    m_sortedByUse = false;
    TableChanged();
    return m_count - 1;
}

void TGIFColorMap::Reserve(int n)
{
    if (n < m_capacity)
        return;
    // Capacity goes from 16 to multiples of 32, at most 256: 17 entries reserve 32 and 33 reserve
    // 64. The table never shrinks here, because a smaller n returns above.
    m_capacity = n <= 16 ? 16 : qMin(256, (n + 31) / 32 * 32);
    m_entries.resize(size_t(m_capacity) * 3, 0);
}

// Replaces the table with at most the first 256 colours; alpha is dropped, as a GIF table has
// none. An empty list leaves an empty table and returns without calling TableChanged.
void TGIFColorMap::ImportRGBQuads(const QList<QRgb> &entries)
{
    Clear();
    const int n = int(qMin<qsizetype>(entries.size(), 256));
    if (n == 0)
        return;
    Reserve(n);
    for (int i = 0; i < n; ++i) {
        m_entries[size_t(i) * 3] = uchar(qRed(entries[i]));
        m_entries[size_t(i) * 3 + 1] = uchar(qGreen(entries[i]));
        m_entries[size_t(i) * 3 + 2] = uchar(qBlue(entries[i]));
    }
    m_count = n;
    TableChanged();
}

QList<QRgb> TGIFColorMap::ToRgbList() const
{
    QList<QRgb> list(m_count);
    for (int i = 0; i < m_count; ++i)
        list[i] = qRgb(m_entries[size_t(i) * 3], m_entries[size_t(i) * 3 + 1], m_entries[size_t(i) * 3 + 2]);
    return list;
}

// The smallest number of bits whose power of two covers the table: 2 colours give 1, 5 give 3 and
// 256 give 8. An empty table gives 0, which callers use to tell that there is none, and a single
// colour still gives 1.
int TGIFColorMap::BitsPerPixel() const
{
    if (m_count == 0)
        return 0;
    int n = 1;
    while (n < 8 && (1 << n) < m_count)
        ++n;
    return n;
}

void TGIFColorMap::ReadTable(GIFReadStream &stream, int count)
{
    Clear();
    count = qBound(0, count, 256);
    Reserve(count);
    // The count is set only after the read succeeds, so a table cut short throws and leaves the
    // map with no entries.
    stream.ReadExact(m_entries.data(), qsizetype(count) * 3);
    m_count = count;
    TableChanged();
}

void TGIFColorMap::WriteTable(GIFWriteStream &stream) const
{
    if (m_count == 0)
        return;
    stream.append(reinterpret_cast<const char *>(m_entries.data()), qsizetype(m_count) * 3);
    // The format can state only powers of two as table sizes, so the rest is filled with black: 5
    // colours need 3 bits, giving 8 entries and 9 bytes of padding. Read back, such a table has 8
    // entries.
    const int padded = 1 << BitsPerPixel();
    stream.append(QByteArray(qsizetype(padded - m_count) * 3, '\0'));
}

// Sorts the table by how often the given frames use each entry and rewrites their pixels and
// transparent indices to match. Every frame that draws with this table is passed, so that no
// frame's pixels point at the wrong colour afterwards.
bool TGIFColorMap::SortAgainst(const std::vector<TGIFSubImage *> &frames, bool truncate)
{
    // Nothing to reorder in a table of none or one; the sorted flag is left as it was.
    if (m_count <= 1)
        return false;
    m_sortedByUse = true;
    struct Use {
        int index;
        qint64 count;
    };
    // Sized for every byte value, since a pixel may point beyond the end of a short table. Those
    // counts are gathered but not sorted.
    std::array<qint64, 256> counts{};
    for (const TGIFSubImage *frame : frames) {
        const uchar *p = frame->Pixels();
        for (qsizetype i = 0, n = frame->PixelCount(); i < n; ++i)
            ++counts[p[i]];
    }
    std::vector<Use> uses(static_cast<size_t>(m_count));
    for (int i = 0; i < m_count; ++i)
        uses[size_t(i)] = {i, counts[size_t(i)]};

    // Quicksort, largest count first; equal counts keep the order this partitioning gives.
    const std::function<void(int, int)> sort = [&](int low, int high) {
        do {
            int i = low, j = high;
            // The pivot is a count taken from the middle entry, so both inner scans meet a value
            // that stops them and need no bounds test.
            const qint64 pivot = uses[size_t((low + high) >> 1)].count;
            do {
                while (uses[size_t(i)].count > pivot)
                    ++i;
                while (uses[size_t(j)].count < pivot)
                    --j;
                if (i <= j) {
                    std::swap(uses[size_t(i)], uses[size_t(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // The left part is sorted by recursion and the right part by going round the outer
            // loop with a new low.
            if (low < j)
                sort(low, j);
            low = i;
        } while (low < high);
    };
    sort(0, m_count - 1);

    // An order that is already right returns before the rewrite, the truncation and TableChanged.
    bool inOrder = true;
    for (int i = 0; i < m_count && inOrder; ++i)
        inOrder = uses[size_t(i)].index == i;
    if (inOrder)
        return true;

    std::array<uchar, 256> newIndex{}; // values beyond the table map to 0
    // Inverts the sorted list into a map from old to new index. Counts of 2, 9 and 5 sort as
    // entries 1, 2, 0, so old index 1 becomes 0, 2 becomes 1 and 0 becomes 2.
    for (int pos = 0; pos < m_count; ++pos)
        newIndex[size_t(uses[size_t(pos)].index)] = uchar(pos);
    for (TGIFSubImage *frame : frames) {
        uchar *p = frame->Pixels();
        for (qsizetype i = 0, n = frame->PixelCount(); i < n; ++i)
            p[i] = newIndex[p[i]];
        // The transparent index names a table entry just as pixels do and has to move with it, or
        // another colour would turn transparent. This happens before truncation, while
        // SetTransparentIndex still accepts all the old table's positions.
        if (frame->Transparent() && frame->GraphicControl())
            frame->GraphicControl()->SetTransparentIndex(newIndex[size_t(frame->GraphicControl()->TransparentIndex())]);
        // The cached bitmap was made with the old indices and is built again when needed.
        frame->FreeBitmap();
    }
    std::vector<uchar> sorted(m_entries.size(), 0);
    for (int pos = 0; pos < m_count; ++pos)
        std::memcpy(&sorted[size_t(pos) * 3], &m_entries[size_t(uses[size_t(pos)].index) * 3], 3);
    m_entries.swap(sorted);
    // Counts now fall from front to back, so the first zero marks the end of the used entries. The
    // loop starts at 1 so that at least one colour remains even when no pixel was counted.
    if (truncate) {
        for (int pos = 1; pos < m_count; ++pos) {
            if (uses[size_t(pos)].count == 0) {
                m_count = pos;
                break;
            }
        }
    }
    TableChanged();
    return true;
}

// Sorts against the frames that have no local table, since these draw with the global one. Entries
// unused by them are cut off only when the image has a single frame.
bool TGIFGlobalColorMap::SortByUse()
{
    if (m_image->Empty())
        return false;
    std::vector<TGIFSubImage *> users;
    for (int i = 0; i < m_image->Count(); ++i)
        if (m_image->Frames(i)->ColorMap().Count() == 0)
            users.push_back(m_image->Frames(i));
    return SortAgainst(users, m_image->Count() == 1);
}

// Drops what was derived from the global colours: the image's palette and the bitmaps of frames
// without a local table. Frames with their own table do not depend on it and keep theirs.
void TGIFGlobalColorMap::TableChanged()
{
    m_image->DropPalette();
    for (int i = 0; i < m_image->Count(); ++i)
        if (m_image->Frames(i)->ColorMap().Count() == 0)
            m_image->Frames(i)->FreeBitmap();
}

void TGIFGlobalColorMap::Warning(int severity, const QString &message) const
{
    m_image->RaiseWarning(this, severity, message);
}

// Just one frame draws with a local table, so entries it does not use can always be cut off.
bool TGIFLocalColorMap::SortByUse() { return SortAgainst({m_frame}, true); }

void TGIFLocalColorMap::TableChanged()
{
    m_frame->DropPalette();
    m_frame->FreeBitmap();
}

void TGIFLocalColorMap::Warning(int severity, const QString &message) const
{
    m_frame->Image()->RaiseWarning(this, severity, message);
}

// --- items --------------------------------------------------------------------------------------

void TGIFItem::Warning(int severity, const QString &message) const { m_image->RaiseWarning(this, severity, message); }

TGIFHeader::TGIFHeader(TGIFImage *image) : TGIFItem(image), m_colorMap(image) {}

// 1 stands for GIF87a and 2 for GIF89a, as in SaveToBytes. The sort flag and the pixel aspect
// ratio have a meaning only in the later version.
int TGIFHeader::Version() const { return m_colorMap.SortedByUse() || AspectRatio != 0 ? 2 : 1; }

void TGIFHeader::Clear()
{
    Width = Height = 0;
    BackgroundColorIndex = AspectRatio = 0;
    m_colorMap.Clear();
    Prepare();
}

// Builds the packed byte of the screen descriptor: bit 7 for a global table, bits 4 to 6 for the
// colour resolution, bit 3 for sorted and bits 0 to 2 for the table's bits less one. An unsorted
// global table of 200 colours that is the widest gives 0xF7. With no tables at all both numbers
// are -1 before masking, which gives 0x77.
void TGIFHeader::Prepare()
{
    const int largestBits = m_image->WidestTableBits();
    // An empty table counts as -1 for the colour resolution.
    const int resolution = largestBits - 1;
    Packed = uchar((resolution << 4) & 0x70);
    if (m_colorMap.Count() > 0) {
        Packed |= 0x80;
        if (m_colorMap.SortedByUse())
            Packed |= 0x08;
        Packed |= uchar((m_colorMap.BitsPerPixel() - 1) & 7);
    } else {
        Packed |= uchar((largestBits - 1) & 7);
    }
}

// Packed is copied as it stands; it is worked out afresh by Prepare when the target is saved.
void TGIFHeader::AssignTo(TGIFHeader &target) const
{
    target.m_colorMap.Assign(m_colorMap);
    target.Width = Width;
    target.Height = Height;
    target.Packed = Packed;
    target.BackgroundColorIndex = BackgroundColorIndex;
    target.AspectRatio = AspectRatio;
}

void TGIFHeader::LoadFromStream(GIFReadStream &stream)
{
    char signature[6];
    stream.ReadExact(signature, 6);
    // Just the first three letters are compared, in either case; the version digits after them are
    // read but do not affect loading.
    if (QByteArray(signature, 3).toUpper() != "GIF")
        throw GIFException(GIFError::InvalidSignature);
    uchar d[7];
    stream.ReadExact(d, 7); // GIF89a section 18, logical screen descriptor
    Width = get16(d);
    Height = get16(d + 2);
    Packed = d[4];
    BackgroundColorIndex = d[5];
    AspectRatio = d[6];
    if (Packed & 0x80) {
        // The three low bits n stand for 2 to the power n + 1 colours: 0 gives 2 and 7 gives 256.
        const int count = 2 << (Packed & 7);
        if (count < 2 || count > 256)
            throw GIFException(GIFError::ScreenColorCount);
        m_colorMap.ReadTable(stream, count);
        // Has to follow ReadTable, which clears the flag along with the old table.
        m_colorMap.SetSortedByUse(Packed & 0x08);
    } else {
        m_colorMap.Clear();
    }
}

// Expects Prepare to have run since the last change of a table, because Packed decides whether a
// table follows and tells a reader how long it is. The signature before it is written by
// SaveToBytes.
void TGIFHeader::SaveToStream(GIFWriteStream &stream) const
{
    put16(stream, Width);
    put16(stream, Height);
    stream.append(char(Packed));
    stream.append(char(BackgroundColorIndex));
    stream.append(char(AspectRatio));
    if (Packed & 0x80)
        m_colorMap.WriteTable(stream);
}

// --- extensions ---------------------------------------------------------------------------------

namespace {

// An extension class as the readers see it: how to make one and how to pick a more specific class
// from the bytes after the label.
struct GIFExtensionClass {
    uchar label;
    TGIFExtension *(*make)(TGIFSubImage *frame);
    // Returns self to end the search, another class to be asked next, or nullptr when the data can
    // not be read as an extension.
    const GIFExtensionClass *(*resolve)(const GIFExtensionClass *self, GIFReadStream &stream);
};

const GIFExtensionClass *resolveSelf(const GIFExtensionClass *self, GIFReadStream &) { return self; }
const GIFExtensionClass *resolveApplication(const GIFExtensionClass *self, GIFReadStream &stream);

const GIFExtensionClass kTextClass{1, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFTextExtension(f); }, resolveSelf};
const GIFExtensionClass kControlClass{0xF9, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFGraphicControlExtension(f); }, resolveSelf};
const GIFExtensionClass kCommentClass{0xFE, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFCommentExtension(f); }, resolveSelf};
const GIFExtensionClass kUnknownAppClass{0xFF, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFUnknownAppExtension(f); }, resolveApplication};
const GIFExtensionClass kLoopClass{0xFF, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFAppExtNSLoop(f); }, resolveApplication};
// The application class itself is abstract: an application extension that names no known
// identifier is read as an unknown one.
const GIFExtensionClass kApplicationClass{0xFF, [](TGIFSubImage *f) -> TGIFExtension * { return new TGIFUnknownAppExtension(f); }, resolveApplication};

// Built on first use. The search runs from the back, so an entry added later with the same label
// would take precedence.
const std::vector<std::pair<uchar, const GIFExtensionClass *>> &extensionRegistry()
{
    static const std::vector<std::pair<uchar, const GIFExtensionClass *>> list{
        {1, &kTextClass}, {0xF9, &kControlClass}, {0xFE, &kCommentClass}, {0xFF, &kApplicationClass}};
    return list;
}

const std::vector<std::pair<QByteArray, const GIFExtensionClass *>> &applicationRegistry()
{
    static const std::vector<std::pair<QByteArray, const GIFExtensionClass *>> list{
        {"NETSCAPE2.0"_ba, &kLoopClass}, {"ANIMEXTS1.0"_ba, &kLoopClass}};
    return list;
}

// Reads the identifier block after the label to choose a class. A 10-byte identifier is taken as
// unknown without comparing it, and an 11-byte one is looked up among the known names. For another
// size the position is restored and self returned, which ends the search in findExtensionClass.
const GIFExtensionClass *resolveApplication(const GIFExtensionClass *self, GIFReadStream &stream)
{
    const qsizetype start = stream.Position();
    uchar size = 0;
    if (!stream.GetByte(size))
        return nullptr;
    char id[11];
    if (size == 10)
        return stream.Read(id, 10) == 10 ? &kUnknownAppClass : nullptr;
    if (size == 11 && stream.Read(id, 11) == 11) {
        const QByteArrayView identifier(id, 11);
        const auto &apps = applicationRegistry();
        for (auto it = apps.rbegin(); it != apps.rend(); ++it)
            if (it->first == identifier)
                return it->second;
        return &kUnknownAppClass;
    }
    stream.Seek(start);
    return self;
}

// Expects the stream just after the introducer and looks ahead: the position is put back before
// returning, so the chosen class reads the label itself. Null means an unknown label or data too
// short to tell.
const GIFExtensionClass *findExtensionClass(GIFReadStream &stream)
{
    const qsizetype start = stream.Position();
    const GIFExtensionClass *cls = nullptr;
    uchar label = 0;
    if (stream.GetByte(label)) {
        const auto &list = extensionRegistry();
        for (auto it = list.rbegin(); it != list.rend() && !cls; ++it)
            if (it->first == label)
                cls = it->second;
        // Each class found is asked in turn until it names itself. For a loop extension the
        // application class gives the loop class, whose resolver then meets the data block of size
        // 3 and returns itself. The step limit bounds the search whatever the bytes say.
        for (int step = 0; cls && step < kGIFMaxResolveSteps; ++step) {
            const GIFExtensionClass *next = cls->resolve(cls, stream);
            if (next == cls)
                break;
            cls = next;
        }
    }
    stream.Seek(start);
    return cls;
}

QString hexBytes(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

} // namespace

TGIFExtension::TGIFExtension(TGIFSubImage *frame) : TGIFItem(frame->Image()), m_frame(frame) {}

void TGIFExtension::SaveToStream(GIFWriteStream &stream) const
{
    stream.append('!');
    stream.append(char(Label()));
    SaveBody(stream);
}

// Expects the stream at the introducer. The label is compared again, because the class was chosen
// by an earlier look ahead and its body can be read only in its own layout.
void TGIFExtension::LoadFromStream(GIFReadStream &stream)
{
    uchar head[2];
    stream.ReadExact(head, 2);
    if (head[0] != '!')
        throw GIFException(GIFError::InvalidIntroducer);
    if (head[1] != Label())
        throw GIFException(GIFError::ExtensionMismatch);
    LoadBody(stream);
}

// A frame refers to its first control extension; a second one is kept in the list but does not
// replace it.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage *frame) : TGIFExtension(frame)
{
    if (!frame->m_graphicControl)
        frame->m_graphicControl = this;
}

// Undoes what the constructor and the transparency flag left in the frame, so the frame must still
// exist. It also runs when loading an extension throws, which leaves the frame without a dangling
// pointer.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (Transparent())
        m_frame->m_transparent = false;
    if (m_frame->m_graphicControl == this)
        m_frame->m_graphicControl = nullptr;
}

// The flag is held twice, in the frame and in bit 0 of the packed byte; both change here so that
// drawing and saving agree.
void TGIFGraphicControlExtension::SetTransparent(bool value)
{
    m_frame->m_transparent = value;
    m_packed = uchar(value ? m_packed | 1 : m_packed & ~1);
}

void TGIFGraphicControlExtension::SetTransparentIndex(int index)
{
    const TGIFColorMap &table = m_frame->ActiveColorTable();
    // With no table yet there is nothing to check against, so the index is taken as given;
    // otherwise one beyond the table is reported and becomes 0.
    if (table.Count() > 0 && (index < 0 || index >= table.Count())) {
        Warning(1, QString(GIFWarning::InvalidColorIndex));
        index = 0;
    }
    m_transparentIndex = uchar(index);
}

void TGIFGraphicControlExtension::SetTransparentColor(GIFColor colour)
{
    TGIFColorMap &table = m_frame->ActiveColorTable();
    int index = table.IndexOfColor(colour);
    // A missing colour is added to the active table, which may be the global one shared with other
    // frames. A full table falls back on its last entry, since AddColor would throw there.
    if (index < 0)
        index = table.Count() >= 256 ? 255 : table.AddColor(colour);
    m_transparentIndex = uchar(index);
}

void TGIFGraphicControlExtension::SaveBody(GIFWriteStream &stream) const
{
    stream.append(char(m_blockSize));
    stream.append(char(m_packed));
    put16(stream, m_delay);
    stream.append(char(m_transparentIndex));
    stream.append(char(m_terminator));
}

void TGIFGraphicControlExtension::LoadBody(GIFReadStream &stream)
{
    uchar b[6]; // GIF89a section 23
    // The six bytes are size, flags, delay low, delay high, transparent index and terminator. 04
    // 01 0A 00 05 00 means transparent, delay 10, index 5.
    stream.ReadExact(b, 6);
    m_blockSize = b[0];
    m_packed = b[1];
    m_delay = get16(b + 2);
    m_transparentIndex = b[4];
    m_terminator = b[5];
    // The flag is only ever set here, so loading relies on the frame having been cleared first.
    if (Transparent())
        m_frame->m_transparent = true;
}

void TGIFGraphicControlExtension::Dump(QString &out) const
{
    out += u"  control disposal=%1 user-input=%2 transparent=%3 index=%4 delay=%5\n"_s.arg(Disposal())
               .arg(int(UserInput()))
               .arg(int(Transparent()))
               .arg(m_transparentIndex)
               .arg(m_delay);
}

void TGIFTextExtension::SaveBody(GIFWriteStream &stream) const
{
    // The 13 bytes are the size byte and the 12 bytes of grid data after it, kept and written back
    // as one piece.
    stream.append(reinterpret_cast<const char *>(Grid), 13);
    WriteSubBlockLines(stream, Text);
}

void TGIFTextExtension::LoadBody(GIFReadStream &stream)
{
    stream.ReadExact(Grid, 13); // GIF89a section 25
    Text = ReadSubBlockLines(stream);
}

void TGIFTextExtension::Dump(QString &out) const
{
    out += u"  text grid=%1\n"_s.arg(hexBytes(QByteArrayView(Grid, 13)));
    for (const QByteArray &line : Text)
        out += u"    line %1\n"_s.arg(hexBytes(line));
}

void TGIFCommentExtension::SaveBody(GIFWriteStream &stream) const { WriteSubBlockLines(stream, Text); }
void TGIFCommentExtension::LoadBody(GIFReadStream &stream) { Text = ReadSubBlockLines(stream); }

void TGIFCommentExtension::Dump(QString &out) const
{
    out += u"  comment\n"_s;
    for (const QByteArray &line : Text)
        out += u"    line %1\n"_s.arg(hexBytes(line));
}

// A shorter identifier is filled up with zeros and a longer one is cut to 11 bytes.
void TGIFApplicationExtension::SetIdentifier(QByteArrayView id)
{
    std::memset(m_identifier, 0, 11);
    std::memcpy(m_identifier, id.data(), size_t(qMin<qsizetype>(11, id.size())));
}

void TGIFApplicationExtension::SaveBody(GIFWriteStream &stream) const
{
    stream.append(char(11));
    stream.append(reinterpret_cast<const char *>(m_identifier), 11);
    WriteData(stream);
}

void TGIFApplicationExtension::LoadBody(GIFReadStream &stream)
{
    uchar size = 0; // GIF89a section 26
    if (!stream.GetByte(size))
        throw GIFException(GIFError::PrematureEnd);
    // A size of 10 still takes the path that reads 11 bytes; the last of them is the size of the
    // first data block and is given back below. Sizes under 10 can not hold an identifier and are
    // refused.
    if (size == 10)
        std::memset(m_identifier, 0, 11);
    else if (size < 11)
        throw GIFException(GIFError::AppBlockSize);
    stream.ReadExact(m_identifier, 11);
    if (size == 10)
        stream.Back(1);
    else if (size > 11)
        stream.Seek(stream.Position() + (size - 11));
    ReadData(stream);
}

void TGIFUnknownAppExtension::WriteData(GIFWriteStream &stream) const
{
    // Each block needs 1 to 255 bytes, as ReadSubBlockLines delivers them: nothing is split here,
    // and an empty block would be read as the end of the list.
    for (const QByteArray &block : Blocks) {
        stream.append(char(block.size()));
        stream.append(block);
    }
    stream.append('\0');
}

void TGIFUnknownAppExtension::ReadData(GIFReadStream &stream) { Blocks = ReadSubBlockLines(stream); }

void TGIFUnknownAppExtension::Dump(QString &out) const
{
    out += u"  application %1\n"_s.arg(hexBytes(Identifier()));
    for (const QByteArray &block : Blocks)
        out += u"    block %1\n"_s.arg(hexBytes(block));
}

// The name is a default for a new extension. Loading overwrites it, so one read as ANIMEXTS1.0 is
// saved under that name.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage *frame) : TGIFApplicationExtension(frame) { SetIdentifier("NETSCAPE2.0"); }

// One block of three bytes, the number 1 and the count, then the terminator. A LoopCount of 10 is
// written as 03 01 0A 00 00.
void TGIFAppExtNSLoop::WriteData(GIFWriteStream &stream) const
{
    stream.append(char(3));
    stream.append(char(1));
    put16(stream, LoopCount);
    stream.append('\0');
}

void TGIFAppExtNSLoop::ReadData(GIFReadStream &stream)
{
    uchar b[5];
    // Just this exact layout is accepted; another block size, number or terminator raises
    // InvalidData instead of yielding a made-up count.
    if (stream.Read(b, 5) != 5 || b[0] != 3 || b[1] != 1 || b[4] != 0)
        throw GIFException(GIFError::InvalidData);
    LoopCount = get16(b + 2);
}

void TGIFAppExtNSLoop::Dump(QString &out) const
{
    out += u"  loop %1 count=%2\n"_s.arg(QString::fromLatin1(Identifier())).arg(LoopCount);
}

// --- frames -------------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage *image) : TGIFItem(image), m_localColorTable(this) {}

TGIFSubImage::~TGIFSubImage()
{
    // Removed here, in the destructor's body, because the destructor of a control extension writes
    // to members of this frame, which have to be alive at that point.
    while (!m_extensions.empty())
        m_extensions.pop_back();
}

void TGIFSubImage::Clear()
{
    // The extensions go before the fields are reset, since their destructors touch m_transparent
    // and m_graphicControl.
    while (!m_extensions.empty())
        m_extensions.pop_back();
    m_localColorTable.Clear();
    m_pixels.clear();
    m_left = m_top = m_width = m_height = 0;
    m_packed = 0;
    m_transparent = false;
    m_graphicControl = nullptr;
    m_bitmap = QImage();
    m_mask = QImage();
    m_maskPending = true;
    DropPalette();
}

// Extensions came with GIF89a, so one of them, or the sort flag of a local table, is enough to
// need version 2.
int TGIFSubImage::Version() const { return m_localColorTable.SortedByUse() || !m_extensions.empty() ? 2 : 1; }

// The local table wins when it has colours. It is also chosen when neither table has any, so that
// a colour added through the other overload goes to the frame and not to the shared global table.
const TGIFColorMap &TGIFSubImage::ActiveColorTable() const
{
    const TGIFColorMap &global = m_image->GlobalColorTable();
    return m_localColorTable.Count() > 0 || global.Count() == 0 ? static_cast<const TGIFColorMap &>(m_localColorTable) : global;
}

TGIFColorMap &TGIFSubImage::ActiveColorTable()
{
    TGIFColorMap &global = m_image->GlobalColorTable();
    return m_localColorTable.Count() > 0 || global.Count() == 0 ? static_cast<TGIFColorMap &>(m_localColorTable) : global;
}

void TGIFSubImage::NewPixels(bool cleared)
{
    m_pixels.clear();
    // Worked out in 64 bits, because 65535 * 65535 does not fit in an int.
    const qint64 n = qint64(m_width) * m_height;
    if (n > kGIFMaxFramePixels)
        throw GIFException(GIFError::TooLarge);
    // A negative budget means no limit is being counted. While LoadFromBytes runs, each frame
    // takes its pixels from a common amount, so many frames that are each allowed can not add up
    // to an unlimited total.
    if (m_image->m_pixelBudget >= 0) {
        if (n > m_image->m_pixelBudget)
            throw GIFException(GIFError::TooLarge);
        m_image->m_pixelBudget -= n;
    }
    if (n == 0)
        return;
    // Without clearing the bytes are undefined, and the caller has to write every one of them, as
    // Decompress does.
    m_pixels.bytes = cleared ? std::make_unique<uchar[]>(size_t(n)) : std::make_unique_for_overwrite<uchar[]>(size_t(n));
    m_pixels.count = size_t(n);
}

// A frame larger than kGIFFreeFramePixels must come with data that LZW could expand to it (at most
// 4096 pixels from a code of 12 bits); a few bytes stating a huge frame are refused before the
// frame is allocated and filled.
void TGIFSubImage::checkDataCovers(qint64 dataBytes) const
{
    // Decompress passes 0 bytes when the stream ends before any data, which refuses every frame
    // above the free size. The product is taken in double so that it can not overflow.
    const qint64 n = qint64(m_width) * m_height;
    if (n > kGIFFreeFramePixels && double(n) > double(dataBytes) * kGIFMaxPixelsPerDataByte)
        throw GIFException(GIFError::TooLarge);
}

// Each value is clamped to the 16 bits that the image descriptor has for it. The pixels are
// allocated anew, so the frame's former content is lost even when the size stays the same.
void TGIFSubImage::SetBounds(int left, int top, int width, int height)
{
    m_left = quint16(qBound(0, left, 65535));
    m_top = quint16(qBound(0, top, 65535));
    m_width = quint16(qBound(0, width, 65535));
    m_height = quint16(qBound(0, height, 65535));
    NewPixels();
    m_bitmap = QImage();
    m_maskPending = true;
}

// An extension created for another frame is dropped and destroyed, because it would go on pointing
// to that frame.
void TGIFSubImage::AddExtension(std::unique_ptr<TGIFExtension> extension)
{
    if (extension->Frame() == this)
        m_extensions.push_back(std::move(extension));
}

// Deleting the control extension also takes away the frame's transparency, through that
// extension's destructor. An index out of range is ignored.
void TGIFSubImage::DeleteExtension(int index)
{
    if (index >= 0 && size_t(index) < m_extensions.size())
        m_extensions.erase(m_extensions.begin() + index);
}

void TGIFSubImage::LoadFromFile(const QString &fileName)
{
    QByteArray bytes;
    QString error;
    if (!kv::ReadWholeFile(fileName, bytes, &error))
        throw EFileError(error);
    GIFReadStream stream(bytes);
    LoadFromStream(stream);
}

// Reads one frame: the extensions before it, the image descriptor, an optional local table and the
// pixels. Extensions at the end of a file, with no image after them, give a frame without pixels,
// which is kept so that saving writes them again.
void TGIFSubImage::LoadFromStream(GIFReadStream &stream)
{
    Clear();
    // The extensions before the image descriptor.
    uchar b = 0;
    if (stream.GetByte(b)) {
        while (b != ',' && b != ';') {
            // A byte that starts no known block ends the extensions with a warning. Below, a 0
            // ends the frame, and another value is read as the start of an image descriptor.
            if (b != '!') {
                Warning(1, QString(GIFWarning::InvalidIntroducer));
                break;
            }
            if (m_extensions.size() >= size_t(kGIFMaxExtensionsPerFrame))
                throw GIFException(GIFError::TooManyItems);
            const GIFExtensionClass *cls = findExtensionClass(stream);
            if (!cls)
                throw GIFException(GIFError::UnknownExtension);
            // Goes back to the introducer, which the extension's own LoadFromStream reads again.
            stream.Back(1);
            // Owned here until its body has been read, so that an extension that fails to load is
            // destroyed and never enters the list.
            std::unique_ptr<TGIFExtension> extension(cls->make(this));
            extension->LoadFromStream(stream);
            m_extensions.push_back(std::move(extension));
            if (!stream.GetByte(b))
                return;
        }
        // Gives back the byte that ended the loop; it belongs to the image descriptor or to the
        // trailer.
        stream.Back(1);
    }

    if (!stream.GetByte(b))
        return;
    stream.Back(1);
    // The byte stays in the stream: LoadFrames needs the trailer to know that the image ends, and
    // skips zeros itself.
    if (b == ';' || b == 0)
        return;

    uchar d[10]; // GIF89a section 20, image descriptor
    // The first of the ten bytes is the separator, so the fields start at offset 1.
    stream.ReadExact(d, 10);
    m_left = get16(d + 1);
    m_top = get16(d + 3);
    m_width = get16(d + 5);
    m_height = get16(d + 7);
    m_packed = d[9];
    // A frame without an extent takes that of the whole screen, which the header has already
    // supplied.
    if (m_width == 0 || m_height == 0) {
        m_width = quint16(m_image->Width());
        m_height = quint16(m_image->Height());
        Warning(1, QString(GIFWarning::ExceedsScreen));
    }
    if (m_packed & 0x80) {
        const int count = 2 << (m_packed & 7);
        if (count < 2 || count > 256)
            throw GIFException(GIFError::ImageColorCount);
        m_localColorTable.ReadTable(stream, count);
        // Set after ReadTable, which resets the flag. The image descriptor keeps it in bit 5,
        // unlike the screen descriptor, where it is bit 3.
        m_localColorTable.SetSortedByUse(m_packed & 0x20);
    }
    Decompress(stream);
}

// Variable-length-code LZW, GIF89a appendix F. The data sub-blocks are walked first, up to and
// including the terminator, so the stream always ends up just after this frame's data.
void TGIFSubImage::Decompress(GIFReadStream &stream)
{
    uchar minimum = 0;
    if (!stream.GetByte(minimum)) {
        // The data ended right after the descriptor: a frame of moderate size is kept with all
        // pixels 0, and a large one is refused.
        checkDataCovers(0);
        NewPixels(true);
        return;
    }
    // Pixel values are bytes: a code size above 8 would give root codes that no byte can hold.
    if (minimum < 1 || minimum > 8)
        throw GIFException(GIFError::CodeSize);
    // A code size of 1 is read, but no encoder writes it (two values need size 2).
    if (minimum == 1)
        Warning(1, GIFErrorMessage(GIFError::CodeSize));

    // The data sub-blocks: walked once to find where they end; the codes are then read from them
    // where they lie.
    const uchar *const bytes = stream.Data();
    const qsizetype streamSize = stream.Size();
    const qsizetype dataStart = stream.Position();
    qsizetype dataEnd = streamSize;
    bool terminatorMet = false;
    bool shortBlock = false;
    for (qsizetype at = dataStart; at < streamSize;) {
        const int size = bytes[at];
        if (size == 0) {
            terminatorMet = true;
            dataEnd = at + 1;
            break;
        }
        // A block that claims more bytes than are left is clipped to the end of the data and
        // reported after the walk, so what is there still gets decoded.
        shortBlock |= size > streamSize - at - 1;
        at += 1 + qMin<qsizetype>(size, streamSize - at - 1);
    }
    // Moved before any code is read. The decoder takes its bytes through its own position, so
    // invalid codes or an early end can not shift the start of the next frame.
    stream.Seek(dataEnd);
    if (shortBlock)
        Warning(1, QString(GIFWarning::PrematureEnd));
    checkDataCovers(dataEnd - dataStart);
    NewPixels(false);

    if (m_pixels.empty())
        return;

    // Pixels are decoded in stream order into one run; an interlaced frame's rows are put in place
    // afterwards (GIF89a appendix E).
    const bool interlaced = Interlaced();
    std::unique_ptr<uchar[]> streamOrder;
    if (interlaced)
        streamOrder = std::make_unique_for_overwrite<uchar[]>(m_pixels.size());
    // Strings are copied from earlier output, so decoding needs one unbroken run in stream order;
    // for an interlaced frame this is a separate buffer.
    uchar *const dest = interlaced ? streamOrder.get() : m_pixels.data();
    const size_t total = m_pixels.size();
    size_t written = 0;

    // With a minimum of 2 the roots are 0 to 3, clear is 4, end is 5, the first free code is 6,
    // and codes start 3 bits wide.
    const int clear = 1 << minimum;
    const int end = clear + 1;
    int codeWidth = minimum + 1;
    int limit = 1 << codeWidth;
    int avail = clear + 2;
    int previous = -1;
    // Every string of the table has already been written out once: an entry is kept as where
    // that copy starts and how long it is, and decoding a code copies those bytes. An entry is
    // the previous string and the first value of the string after it, which is exactly what
    // follows the previous string's start in the output.
    std::array<quint32, 4096> offset{};
    std::array<quint16, 4096> length{};
    // Roots need a length for the entries built upon them. Their offset is not used, because a
    // root is written directly as its value.
    for (int i = 0; i < clear; ++i)
        length[size_t(i)] = 1;
    size_t previousAt = 0;

    qsizetype bytePos = dataStart;
    qsizetype blockLeft = 0;
    quint64 accumulator = 0;
    int bits = 0;
    bool endMet = false;
    bool invalidCode = false;
    // Codes are packed from the low bits up and may run across bytes and blocks. With 3-bit codes
    // the byte 0x8C gives 4, then 1, and leaves two bits for the next code. Returns false when the
    // data have run out before a whole code was gathered.
    const auto readCode = [&](int &code) {
        while (bits < codeWidth) {
            if (blockLeft == 0) {
                const int size = bytePos < dataEnd ? bytes[bytePos] : 0;
                if (size == 0 || bytePos + 1 >= dataEnd) {
                    // Warned of only when the blocks were properly closed and no bits are left
                    // over, which means that the codes stopped without an end code.
                    if (terminatorMet && bits == 0)
                        Warning(1, QString(GIFWarning::BitUnderrun));
                    return false;
                }
                ++bytePos;
                blockLeft = qMin<qsizetype>(size, dataEnd - bytePos);
            }
            --blockLeft;
            accumulator |= quint64(bytes[bytePos++]) << bits;
            bits += 8;
        }
        code = int(accumulator & ((1u << codeWidth) - 1));
        accumulator >>= codeWidth;
        bits -= codeWidth;
        return true;
    };

    while (written < total) {
        int code = 0;
        if (!readCode(code))
            break;
        // Entries of the old table need no wiping: avail falls back, and a code counts as known
        // only below it.
        if (code == clear) {
            codeWidth = minimum + 1;
            limit = 1 << codeWidth;
            avail = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            endMet = true;
            break;
        }
        if (previous < 0) {
            // The first code after a clear must be a root; anything else stands for 0.
            invalidCode |= code >= clear;
            previous = code < clear ? code : 0;
            previousAt = written;
            dest[written++] = uchar(previous);
            continue;
        }
        // A code not yet in the table (and, beyond it, invalid data read the same way) is the
        // previous string followed by its own first value.
        const bool pending = code >= avail;
        invalidCode |= code > avail; // only the code about to be added may be used before it is
        // Strings are cut to the pixels still wanted, so data that describe more than the frame
        // holds can not write past its end.
        const size_t room = total - written;
        size_t n;
        // With a minimum of 2, the codes 4, 1, 6 use code 6 before it is in the table. The
        // previous string is 1, so 6 stands for 1 1, and the output is 1 1 1.
        if (pending) {
            const size_t known = qMin<size_t>(length[size_t(previous)], room);
            std::memcpy(dest + written, dest + previousAt, known);
            n = known;
            if (n < room)
                dest[written + n++] = dest[previousAt];
        } else if (code < clear) {
            dest[written] = uchar(code);
            n = 1;
        } else {
            // The entry was completed by an earlier code, so its bytes lie wholly before the write
            // position and source and target do not overlap.
            n = qMin<size_t>(length[size_t(code)], room);
            const uchar *from = dest + offset[size_t(code)];
            uchar *to = dest + written;
            if (n <= 16) {
                for (size_t i = 0; i < n; ++i)
                    to[i] = from[i];
            } else {
                std::memcpy(to, from, n);
            }
        }
        if (avail < 4096) {
            // The new entry starts where the previous string was written and is one longer, its
            // last value being the first one just written. Both arrays must be set before
            // previousAt moves on below.
            offset[size_t(avail)] = quint32(previousAt);
            length[size_t(avail)] = quint16(qMin(4096, length[size_t(previous)] + 1));
            previous = pending ? avail : code;
            ++avail;
            // Codes become wider as soon as the next free code no longer fits: with a minimum of
            // 2, adding code 7 makes avail 8 and the next code is read with 4 bits. At 12 bits the
            // width stays until a clear.
            if (avail == limit && limit < 4096) {
                limit <<= 1;
                ++codeWidth;
            }
        } else {
            previous = pending ? previous : code;
        }
        previousAt = written;
        written += n;
    }
    // All pixels are there, and the next code is normally the end code. Its value is not used; the
    // read is for the warning that readCode gives when the data stop without one.
    if (written == total && !endMet) {
        int code = 0;
        readCode(code);
    }
    std::fill(dest + written, dest + total, 0); // pixels after an early end stay 0
    if (invalidCode)
        Warning(1, GIFErrorMessage(GIFError::InvalidData));

    if (interlaced) {
        // Rows come in four passes. For a height of 10 the stream order is 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9. Compress uses the same two tables, and they have to agree.
        static constexpr int passStart[4] = {0, 4, 2, 1};
        static constexpr int passStep[4] = {8, 8, 4, 2};
        const int width = m_width, height = m_height;
        const uchar *from = streamOrder.get();
        for (int pass = 0; pass < 4; ++pass)
            for (int row = passStart[pass]; row < height; row += passStep[pass], from += width)
                std::memcpy(m_pixels.data() + size_t(row) * size_t(width), from, size_t(width));
    }
}

// Greedy LZW: the longest string already in the table is extended pixel by pixel; when it can not
// be extended, its code is written and the extended string gets the next free code. The decoder
// builds the same table from the codes alone, so both sides have to count codes and change widths
// in step.
void TGIFSubImage::Compress(GIFWriteStream &stream) const
{
    // Minimum code size: the table's bits, at least 2, and enough for every pixel value held.
    int bits = m_localColorTable.Count() > 0 ? m_localColorTable.BitsPerPixel() : 0;
    // Without a local table the widest written table gives the size, which SaveToBytes has worked
    // out once for the whole save.
    if (bits == 0)
        bits = m_image->WidestTableBits();
    uchar highest = 0;
    for (uchar p : m_pixels)
        highest = qMax(highest, p);
    // Pixel values are root codes, so one beyond the table still needs enough bits: a highest
    // value of 5 raises 2 bits to 3.
    while (bits < 8 && (1 << bits) <= highest)
        ++bits;
    const int minimum = bits <= 1 ? 2 : bits;
    stream.append(char(minimum));

    const int initialWidth = minimum + 1;
    const int clear = 1 << minimum;
    const int end = clear + 1;
    int codeWidth = initialWidth;
    int maxCode = (1 << codeWidth) - 1;
    int nextFree = clear + 2;
    bool clearPending = false;
    quint32 accumulator = 0;
    int bitCount = 0;
    char block[256];
    int blockLength = 0;

    // The string table: open addressing over 8009 slots, key and code packed in one word.
    static constexpr int kHashSize = 8009;
    // A word holds the 20-bit key above the 12-bit code. The key 0xFFFFF would need prefix 4095,
    // but codes are given out only up to 4094, so no real entry looks like a free slot.
    static constexpr quint32 kFree = 0xFFFFFFFFu;
    std::vector<quint32> table(kHashSize, kFree);
    // Steps to 2h - 8009, wrapped into the table: from slot 5000 to 1991, and from 3000 to 6000.
    const auto nextSlot = [](int h) {
        if (h == 0)
            return kHashSize - 1;
        const int n = h - (kHashSize - h);
        return n < 0 ? n + kHashSize : n;
    };
    // Probes follow the sequence above; should it ever cycle, the search goes on slot by slot.
    const auto findSlot = [&](quint32 key, bool forInsert) -> int {
        // The key is folded onto itself to mix in its upper bits: prefix 1 with pixel 2 is key
        // 258, which gives 258 ^ 16 = 274 as the first slot.
        int h = int((key ^ (key >> 4)) % kHashSize);
        for (int probes = 0; probes < 2 * kHashSize; ++probes) {
            const quint32 e = table[size_t(h)];
            // A free slot ends the search, as an entry with this key would have been put there.
            // This holds because entries are never removed singly; reset wipes the whole table.
            if ((e >> 12) == 0xFFFFF)
                return forInsert ? h : -1;
            if (!forInsert && (e >> 12) == key)
                return h;
            h = probes < kHashSize ? nextSlot(h) : (h + 1) % kHashSize;
        }
        return -1;
    };

    const auto flush = [&] {
        if (blockLength > 0) {
            stream.append(char(blockLength));
            stream.append(block, blockLength);
            blockLength = 0;
        }
    };
    const auto writeCode = [&](int code) {
        // Fewer than 8 bits are left over from the last call, so a 12-bit code always fits beside
        // them.
        accumulator |= quint32(code) << bitCount;
        bitCount += codeWidth;
        while (bitCount >= 8) {
            block[blockLength++] = char(accumulator & 255);
            accumulator >>= 8;
            bitCount -= 8;
            // Blocks are sent at 254 bytes, which leaves room for the last partial byte after the
            // loop and keeps the size within one byte.
            if (blockLength >= 254)
                flush();
        }
        // The width changes after the code has been written, so the clear code itself still goes
        // out in the old width, as the decoder expects. The encoder's next free code runs one
        // ahead of the decoder's: with a minimum of 2, the third code after a clear has 3 bits and
        // the fourth has 4.
        if (nextFree > maxCode || clearPending) {
            if (clearPending) {
                codeWidth = initialWidth;
                maxCode = (1 << codeWidth) - 1;
                clearPending = false;
            } else {
                ++codeWidth;
                // The limit of 4096 is never exceeded by nextFree, so codes do not grow beyond 12
                // bits.
                maxCode = codeWidth == 12 ? 4096 : (1 << codeWidth) - 1;
            }
        }
    };
    const auto reset = [&] {
        std::fill(table.begin(), table.end(), kFree);
        nextFree = clear + 2;
        // Set before the clear code is written, since writeCode looks at it right afterwards to
        // bring the width back.
        clearPending = true;
        writeCode(clear);
    };

    // The data start with a clear code, which also puts the decoder in its initial state.
    reset();
    if (!m_pixels.empty()) {
        static constexpr int passStart[4] = {0, 4, 2, 1};
        static constexpr int passStep[4] = {8, 8, 4, 2};
        const int passes = Interlaced() ? 4 : 1;
        // No string has been started yet. The string carries on over the ends of rows and passes,
        // as the decoder sees one run of pixels.
        int prefix = -1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = Interlaced() ? passStart[pass] : 0;
            const int stepRows = Interlaced() ? passStep[pass] : 1;
            for (int row = start; row < m_height; row += stepRows) {
                const uchar *p = m_pixels.data() + size_t(row) * m_width;
                for (int x = 0; x < m_width; ++x) {
                    const int c = p[x];
                    if (prefix < 0) {
                        prefix = c;
                        continue;
                    }
                    // A string is named by the code of all but its last pixel together with that
                    // pixel, so each lookup extends it by one.
                    const quint32 key = quint32(prefix) << 8 | quint32(c);
                    const int slot = findSlot(key, false);
                    if (slot >= 0) {
                        prefix = int(table[size_t(slot)] & 0xFFF);
                        continue;
                    }
                    writeCode(prefix);
                    // Once code 4094 has been given out, the table is started afresh instead of
                    // taking another entry. The current pixel is kept either way and begins the
                    // next string.
                    if (nextFree < 4095) {
                        const int free = findSlot(key, true);
                        if (free >= 0)
                            table[size_t(free)] = key << 12 | quint32(nextFree & 0xFFF);
                        // Counted even when no slot was found: the decoder adds an entry at this
                        // point regardless, and the two counts must not drift apart. A string that
                        // was not stored is merely not found later.
                        ++nextFree;
                    } else {
                        reset();
                    }
                    prefix = c;
                }
            }
        }
        // The string under way when the pixels end has not been written yet.
        if (prefix >= 0)
            writeCode(prefix);
    }
    writeCode(end);
    // The remaining bits go out as a last byte, with zeros above them.
    if (bitCount > 0)
        block[blockLength++] = char(accumulator & 255);
    flush();
    stream.append('\0');
}

void TGIFSubImage::SaveToStream(GIFWriteStream &stream) const
{
    for (const auto &extension : m_extensions)
        extension->SaveToStream(stream);
    // A frame without pixels writes its extensions only. Its local table is left out, since it
    // would have no descriptor to follow.
    if (Empty())
        return;
    // Keeps the interlace bit and the two reserved bits of what was read; the table bits are
    // worked out from the table as it is now. A sorted local table of 5 colours adds 0x80, 0x20
    // and 2.
    uchar packed = m_packed & 0x58;
    if (m_localColorTable.Count() > 0) {
        packed |= 0x80;
        if (m_localColorTable.SortedByUse())
            packed |= 0x20;
        packed |= uchar((m_localColorTable.BitsPerPixel() - 1) & 7);
    }
    stream.append(',');
    put16(stream, m_left);
    put16(stream, m_top);
    put16(stream, m_width);
    put16(stream, m_height);
    stream.append(char(packed));
    m_localColorTable.WriteTable(stream);
    Compress(stream);
}

// Copies by writing the source and reading it back, so that the extensions are created anew for
// this frame and image. As a result a table whose length is no power of two comes back padded with
// black, and a source without pixels loses its local table.
void TGIFSubImage::Assign(const TGIFSubImage &source)
{
    GIFWriteStream bytes;
    source.SaveToStream(bytes);
    GIFReadStream stream(bytes);
    LoadFromStream(stream);
    if (!source.m_bitmap.isNull())
        m_bitmap = source.m_bitmap.copy();
}

void TGIFSubImage::Assign(const QImage &bitmap)
{
    Clear();
    if (bitmap.isNull())
        return;
    // The descriptor has 16 bits for each side; a larger image would lose its upper bits in the
    // casts below.
    if (bitmap.width() > 65535 || bitmap.height() > 65535)
        throw GIFException(GIFError::TooLarge);
    // Deeper formats are reduced to an 8-bit palette image first; 1-bit images keep their indices.
    const QImage indexed = bitmap.format() == QImage::Format_Indexed8 ? bitmap : bitmap.convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        throw GIFException(GIFError::PixelFormat);
    m_width = quint16(indexed.width());
    m_height = quint16(indexed.height());
    NewPixels();
    m_bitmap = bitmap.copy();
    m_image->Progress(this, GIFProgressStage::Starting, 0, false, u"Converting..."_s);
    QList<QRgb> colours = indexed.colorTable();
    // An 8-bit image without colours is taken as grey, each index being its own level.
    if (colours.isEmpty()) {
        for (int i = 0; i < 256; ++i)
            colours.append(qRgb(i, i, i));
    }
    m_localColorTable.ImportRGBQuads(colours);
    for (int y = 0; y < m_height; ++y) {
        // Copied row by row, because QImage pads its scan lines while the frame's rows follow each
        // other without gaps.
        std::memcpy(m_pixels.data() + size_t(y) * m_width, indexed.constScanLine(y), m_width);
        if (y % 32 == 0)
            m_image->Progress(this, GIFProgressStage::Running, y * 100 / m_height, false, u"Converting..."_s);
    }
    m_image->Progress(this, GIFProgressStage::Ending, 100, false, u"Converting..."_s);
}

// A null bitmap just drops the cached one and leaves the pixels; another replaces the whole frame
// through Assign, including its extensions.
void TGIFSubImage::SetBitmap(const QImage &bitmap)
{
    m_bitmap = QImage();
    if (!bitmap.isNull())
        Assign(bitmap);
}

static void dumpTable(QString &out, const char *name, const TGIFColorMap &table)
{
    out += u"  %1 %2 sorted=%3\n"_s.arg(QLatin1StringView(name)).arg(table.Count()).arg(int(table.SortedByUse()));
    for (int i = 0; i < table.Count(); i += 16) {
        out += u"   "_s;
        for (int j = i; j < qMin(table.Count(), i + 16); ++j) {
            const GIFColor c = table.Colors(j);
            // Puts the channels in the order red, green, blue for six hexadecimal digits,
            // independent of how GIFColor packs them.
            out += u" %1"_s.arg(quint32(GIFRed(c) << 16 | GIFGreen(c) << 8 | GIFBlue(c)), 6, 16, QChar(u'0'));
        }
        out += u'\n';
    }
}

void TGIFSubImage::Dump(QString &out) const
{
    for (const auto &extension : m_extensions)
        extension->Dump(out);
    if (Empty()) {
        out += u"  no image\n"_s;
        if (m_localColorTable.Count() > 0)
            dumpTable(out, "local", m_localColorTable); // kept in memory, never written
        return;
    }
    out += u"  image %1,%2 %3x%4 interlaced=%5 reserved=%6\n"_s.arg(m_left).arg(m_top).arg(m_width).arg(m_height)
               .arg(int(Interlaced()))
               .arg((m_packed >> 3) & 3);
    if (m_localColorTable.Count() > 0)
        dumpTable(out, "local", m_localColorTable);
    // Up to 1024 pixels are printed row by row. Larger frames give a hash, which still shows
    // whether two dumps differ without making the text huge.
    if (m_pixels.size() <= 1024) {
        for (int y = 0; y < m_height; ++y)
            out += u"    %1\n"_s.arg(hexBytes(QByteArrayView(m_pixels.data() + size_t(y) * m_width, m_width)));
    } else {
        quint64 h = 1469598103934665603ull; // FNV-1a
        for (uchar p : m_pixels)
            h = (h ^ p) * 1099511628211ull;
        out += u"    pixels fnv1a=%1\n"_s.arg(h, 16, 16, QChar(u'0'));
    }
}

// --- the image ----------------------------------------------------------------------------------

TGIFImage::TGIFImage(QObject *parent) : QObject(parent), m_header(this) { Clear(); }

TGIFImage::~TGIFImage()
{
    // The painters are stopped first. Those still listed are then detached under the lock, so that
    // none goes on referring to this image, and the frames are destroyed last.
    StopAllPainters();
    {
        QMutexLocker lock(&m_paintersLock);
        for (TGIFPainter *painter : std::as_const(m_painters))
            painter->Detach();
        m_painters.clear();
    }
    m_frames.clear();
}

void TGIFImage::Clear()
{
    StopAllPainters();
    m_cachedBitmap.reset();
    // The frames must go before the header is cleared: its Prepare asks for the widest table over
    // all the frames left.
    m_frames.clear();
    m_header.Clear();
    DropPalette();
}

void TGIFImage::RaiseWarning(const void *sender, int severity, const QString &message)
{
    // Without a handler warnings are ignored; in either case reading carries on unless the handler
    // itself throws.
    if (OnFormatWarning)
        OnFormatWarning(sender, severity, message);
}

void TGIFImage::Progress(const void *sender, GIFProgressStage stage, int percent, bool redraw, const QString &message)
{
    if (OnProgress)
        OnProgress(sender, stage, percent, redraw, message);
}

void TGIFImage::LoadFrames(GIFReadStream &stream)
{
    uchar b = 0;
    // Skips stray zeros between blocks and leaves the first other byte in b; false means that the
    // data have ended.
    const auto skipZeros = [&] {
        while (stream.GetByte(b))
            if (b != 0)
                return true;
        return false;
    };
    if (!skipZeros())
        return;
    while (b != ';') {
        stream.Back(1);
        if (b != '!' && b != ',') {
            // Ends the loading without an error and keeps the frames read so far. The byte was put
            // back, so LoadFromBytes finds it in the trailer's place and warns of that too.
            RaiseWarning(this, 1, QString(GIFWarning::UnknownBlock));
            return;
        }
        if (m_frames.size() >= size_t(kGIFMaxFrames))
            throw GIFException(GIFError::TooManyItems);
        // Added to the list only when it has loaded completely, so an exception leaves just the
        // whole frames before it.
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->LoadFromStream(stream);
        Progress(this, GIFProgressStage::Running, int(stream.Position() * 100 / qMax<qsizetype>(1, stream.Size())), false,
                 u"Loading..."_s);
        m_frames.push_back(std::move(frame));
        if (!skipZeros())
            return;
    }
    // Puts the trailer back for LoadFromBytes to check.
    stream.Back(1);
}

// The old content is cleared before reading, so a failed load does not bring it back: the image
// then holds whatever was read before the error. The error code is kept in m_lastError, and
// Changed is emitted before the exception goes on, so that views show the new state.
void TGIFImage::LoadFromBytes(QByteArrayView bytes)
{
    GIFReadStream stream(bytes);
    Progress(this, GIFProgressStage::Starting, 0, false, u"Loading..."_s);
    Clear();
    m_lastError = GIFError::None;
    // The pixel limit for all the frames together; it is set back to -1 afterwards so that frames
    // made later are not counted against it.
    m_pixelBudget = kGIFMaxImagePixels;
    try {
        m_header.LoadFromStream(stream); // GIF89a sections 17 to 19
        LoadFrames(stream);
        uchar b = 0;
        // A missing trailer at the very end of the data raises no warning; a different byte in its
        // place does.
        if (stream.GetByte(b) && b != ';')
            RaiseWarning(this, 1, QString(GIFWarning::InvalidTrailer));
    } catch (const GIFException &e) {
        m_pixelBudget = -1;
        m_lastError = e.Code();
        Progress(this, GIFProgressStage::Ending, 0, true, u"Loading..."_s);
        Q_EMIT Changed();
        throw;
    }
    m_pixelBudget = -1;
    Progress(this, GIFProgressStage::Ending, 100, true, u"Loading..."_s);
    Q_EMIT Changed();
}

void TGIFImage::LoadFromStream(QIODevice &device)
{
    const QByteArray bytes = device.readAll();
    LoadFromBytes(bytes);
}

void TGIFImage::LoadFromFile(const QString &fileName)
{
    // Opened without blocking, a regular file only, refused when memory can not hold it.
    QByteArray bytes;
    QString error;
    if (!kv::ReadWholeFile(fileName, bytes, &error))
        throw EFileError(error);
    LoadFromBytes(bytes);
}

int TGIFImage::WidestTableBits() const
{
    // While saving, the value is computed once, as each Compress may ask for it and would
    // otherwise walk all the frames again.
    if (m_savingTableBits >= 0)
        return m_savingTableBits;
    // Only the tables that are written count: an empty frame's local table is not.
    int bits = m_header.ColorMap().BitsPerPixel();
    for (const auto &frame : m_frames)
        if (!frame->Empty())
            bits = qMax(bits, frame->ColorMap().BitsPerPixel());
    return bits;
}

QByteArray TGIFImage::SaveToBytes()
{
    Progress(this, GIFProgressStage::Starting, 0, false, u"Saving..."_s);
    GIFWriteStream out;
    try {
        int version = 0;
        for (const auto &frame : m_frames) {
            version = qMax(version, frame->Version());
            if (version == 2)
                break;
        }
        // The version stays 0 only when there are no frames, and such an image is not written.
        if (version == 0)
            throw GIFException(GIFError::UnsupportedVersion);
        out.append(version == 2 ? "GIF89a" : "GIF87a");
        // Made negative first, so that WidestTableBits computes the value instead of returning a
        // stored one. The guard resets it also when saving throws, or later changes of the tables
        // would go unnoticed.
        m_savingTableBits = -1;
        m_savingTableBits = WidestTableBits();
        const auto done = qScopeGuard([this] { m_savingTableBits = -1; });
        // Brings the packed byte up to date with the tables just before it is written.
        m_header.Prepare();
        m_header.SaveToStream(out);
        for (size_t i = 0; i < m_frames.size(); ++i) {
            m_frames[i]->SaveToStream(out);
            Progress(this, GIFProgressStage::Running, int((i + 1) * 100 / m_frames.size()), false, u"Saving..."_s);
        }
        out.append(';');
    } catch (...) {
        Progress(this, GIFProgressStage::Ending, 0, true, u"Saving..."_s);
        throw;
    }
    Progress(this, GIFProgressStage::Ending, 100, true, u"Saving..."_s);
    return out;
}

void TGIFImage::SaveToStream(QIODevice &device)
{
    // The image is encoded completely before the device is touched, so an encoding error writes
    // nothing to it.
    const QByteArray bytes = SaveToBytes();
    if (device.write(bytes) != bytes.size())
        throw EFileError(device.errorString());
}

void TGIFImage::SaveToFile(const QString &fileName)
{
    QString error;
    if (!kv::writeFileAtomically(fileName, SaveToBytes(), &error))
        throw EFileError(error);
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame)
{
    // A frame keeps a pointer to the image it was made for and takes its global table from there,
    // so one made for another image is refused.
    if (!frame || frame->Image() != this)
        throw GIFException(GIFError::ObjectType);
    TGIFSubImage *added = frame.get();
    m_frames.push_back(std::move(frame));
    bool raised = false;
    // The screen grows to hold the frame: one at left 50 with width 100 widens a 120 pixel screen
    // to 150. A width beyond 65535 is capped, being a 16-bit field.
    if (added->Left() + added->Width() > m_header.Width) {
        m_header.Width = quint16(qMin(65535, added->Left() + added->Width()));
        RaiseWarning(this, 1, QString(GIFWarning::WidthTooSmall));
        raised = true;
    }
    if (added->Top() + added->Height() > m_header.Height) {
        m_header.Height = quint16(qMin(65535, added->Top() + added->Height()));
        RaiseWarning(this, 1, QString(GIFWarning::HeightTooSmall));
        raised = true;
    }
    if (raised)
        RaiseWarning(added, 1, QString(GIFWarning::ExceedsScreen));
    FreeCachedBitmap();
    Q_EMIT Changed();
    return int(m_frames.size()) - 1;
}

int TGIFImage::AddFrame(const QImage &bitmap)
{
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(bitmap);
    return AddFrame(std::move(frame));
}

void TGIFImage::DeleteFrame(int index)
{
    if (index < 0 || size_t(index) >= m_frames.size())
        return;
    // Painters may be drawing from the frames, so they stop before one is destroyed.
    StopAllPainters();
    m_frames.erase(m_frames.begin() + index);
    Q_EMIT Changed();
}

void TGIFImage::SetWidth(int value)
{
    // All frames are checked before anything changes, so a refused width leaves the image as it
    // was. A frame at left 10 with width 90 needs at least 100.
    for (const auto &frame : m_frames)
        if (value < frame->Left() + frame->Width())
            throw GIFException(GIFError::WidthTooSmall);
    m_header.Width = quint16(qBound(0, value, 65535));
    FreeCachedBitmap();
    Q_EMIT Changed();
}

void TGIFImage::SetHeight(int value)
{
    for (const auto &frame : m_frames)
        if (value < frame->Top() + frame->Height())
            throw GIFException(GIFError::HeightTooSmall);
    m_header.Height = quint16(qBound(0, value, 65535));
    FreeCachedBitmap();
    Q_EMIT Changed();
}

void TGIFImage::Assign(const TGIFImage &source)
{
    // Assigning an image to itself would otherwise start by clearing the very frames to be copied.
    if (&source == this)
        return;
    Clear();
    // Taken over before the first Progress call, so that the source's handler hears of the whole
    // copy.
    OnProgress = source.OnProgress;
    Progress(this, GIFProgressStage::Starting, 0, false, u"Copying..."_s);
    OnFormatWarning = source.OnFormatWarning;
    // The header comes before the frames: AddFrame compares each frame with the screen size, and
    // frames without a local table look to the global one.
    source.m_header.AssignTo(m_header);
    PainterPriority = source.PainterPriority;
    AnimationBackground = source.AnimationBackground;
    m_paintFlags = source.m_paintFlags;
    try {
        for (int i = 0; i < source.Count(); ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(*source.Frames(i));
            AddFrame(std::move(frame));
            Progress(this, GIFProgressStage::Running, (i + 1) * 100 / source.Count(), false, u"Copying..."_s);
        }
    } catch (...) {
        Progress(this, GIFProgressStage::Ending, 0, true, u"Copying..."_s);
        throw;
    }
    Progress(this, GIFProgressStage::Ending, 100, true, u"Copying..."_s);
}

void TGIFImage::Assign(const QImage &bitmap)
{
    Clear();
    AddFrame(bitmap);
}

void TGIFImage::RefreshColorTables()
{
    FreeCachedBitmap();
    DropPalette();
    for (const auto &frame : m_frames) {
        frame->FreeBitmap();
        frame->DropPalette();
    }
    // The table of a lone frame moves to the global place when that is empty. The pixels keep
    // their indices, because the colours keep their order.
    if (GlobalColorTable().Count() == 0 && m_frames.size() == 1) {
        GlobalColorTable().Assign(m_frames[0]->ColorMap());
        m_frames[0]->ColorMap().Clear();
        // Needed because Clear does not announce the change; this drops the palette and the bitmap
        // the frame had from its local table.
        m_frames[0]->ColorMap().TableChanged();
    }
}

const QString TGIFImage::kClipboardFormat = u"GIF Image"_s;

void TGIFImage::LoadFromClipboardFormat(const QMimeData &data)
{
    // GIF data come first, as they keep frames, delays and extensions; a plain picture gives a
    // single frame.
    if (data.hasFormat(kClipboardFormat))
        LoadFromBytes(data.data(kClipboardFormat));
    else if (data.hasFormat(u"image/gif"_s))
        LoadFromBytes(data.data(u"image/gif"_s));
    else if (data.hasImage())
        Assign(qvariant_cast<QImage>(data.imageData()));
    else
        throw GIFException(GIFError::ObjectType);
}

bool TGIFImage::SaveToClipboardFormat(QMimeData &data)
{
    // An empty image puts nothing on the clipboard and reports success.
    if (Empty())
        return true;
    QImage bitmap;
    const bool withBitmap = AssignTo(bitmap);
    if (withBitmap)
        data.setImageData(bitmap);
    const QByteArray bytes = SaveToBytes();
    data.setData(kClipboardFormat, bytes);
    data.setData(u"image/gif"_s, bytes);
    // Tells whether a plain picture was included; the GIF data are there in both cases.
    return withBitmap;
}

QString TGIFImage::Dump() const
{
    QString out = u"screen %1x%2 background=%3 aspect=%4\n"_s.arg(m_header.Width)
                      .arg(m_header.Height)
                      .arg(m_header.BackgroundColorIndex)
                      .arg(m_header.AspectRatio);
    if (GlobalColorTable().Count() > 0)
        dumpTable(out, "global", GlobalColorTable());
    for (size_t i = 0; i < m_frames.size(); ++i) {
        out += u"frame %1\n"_s.arg(i);
        m_frames[i]->Dump(out);
    }
    return out;
}
