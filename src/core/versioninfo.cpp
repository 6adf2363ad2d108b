/*
 * Finds the version resource inside a Windows executable by reading the file's bytes directly, and
 * answers queries about its strings, fixed numbers and flags. Data flows in two stages: the
 * executable's headers, section table and resource tree lead to one block of bytes, and that block
 * is then parsed into a tree of keyed nodes searched by a backslash path. The constructor of
 * TVerInfoRes keeps the block and throws when a part is missing, while the free functions at the
 * end start from a file name and fall back to a default structure. Offsets read from the file are
 * untrusted numbers, so reads go through a bounds-checked reader.
 */
#include "core/versioninfo.h"

#include <QFile>

#include <vector>

using namespace Qt::Literals::StringLiterals;

QString VerInfoStringName(int kind)
{
    // The position in this table is the kind, so the order is part of the interface: 0 gives
    // CompanyName, 2 gives FileVersion, 9 gives Comments. The texts are also the keys
    // GetVersionString looks up in the block, so they can't be reworded.
    static const char *const names[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                                        "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                                        "ProductName", "ProductVersion", "Comments"};
    if (kind < 0 || kind >= int(std::size(names)))
        return QString();
    return QString::fromLatin1(names[kind]);
}

namespace kv {
namespace {

// Little-endian reads that answer nothing past the end of the bytes.
class Bytes {
public:
    // Keeps only a pointer into the array, so the array must outlive this object and stay
    // unmodified.
    explicit Bytes(const QByteArray &b) : m_data(reinterpret_cast<const unsigned char *>(b.constData())), m_size(quint64(b.size())) {}
    quint64 size() const { return m_size; }
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 10 bytes, offset 8 and length 4 fail because only 2 remain.
    bool has(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    std::optional<std::uint16_t> u16(quint64 offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        return std::uint16_t(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::optional<std::uint32_t> u32(quint64 offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        return std::uint32_t(m_data[offset]) | (std::uint32_t(m_data[offset + 1]) << 8)
            | (std::uint32_t(m_data[offset + 2]) << 16) | (std::uint32_t(m_data[offset + 3]) << 24);
    }

private:
    const unsigned char *m_data;
    quint64 m_size;
};

// Addresses and sizes from one section header, enough to turn an address in the loaded image into
// a place in the file.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawPointer;
};

// The file offset of `length` bytes at the relative virtual address, when a section holds all of
// them in the file.
std::optional<quint64> fileOffsetOf(const Bytes &file, const std::vector<Section> &sections, std::uint32_t rva,
                                    std::uint32_t length)
{
    for (const Section &s : sections) {
        if (rva < s.virtualAddress)
            continue;
        const quint64 delta = quint64(rva) - s.virtualAddress;
        // Either size may be the larger one, so the greater decides whether the address belongs to
        // this section. For a section at 0x1000 with its data at file offset 0x400, address 0x1010
        // gives delta 0x10 and file offset 0x410.
        const quint64 extent = std::max(s.virtualSize, s.rawSize);
        if (delta >= extent)
            continue;
        if (delta > s.rawSize || length > s.rawSize - delta)
            return std::nullopt; // in the section's memory image but not in the file
        const quint64 offset = quint64(s.rawPointer) + delta;
        if (!file.has(offset, length))
            return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

constexpr std::uint32_t RT_VERSION = 16;
// The top bit has two uses in a directory entry: in the target it marks a subdirectory, in the
// name it marks an entry named by a string instead of a number.
constexpr std::uint32_t SubdirectoryBit = 0x80000000u;

// One entry of a resource directory (offsets relative to the resource section's start): the first
// entry whose id is `id` (any entry when id is negative) and whose kind (subdirectory or data) is
// the one asked for.
std::optional<std::uint32_t> findResourceEntry(const Bytes &file, quint64 base, std::uint32_t directory,
                                               qint64 id, bool wantSubdirectory)
{
    const quint64 dir = base + directory;
    // A directory has a 16-byte header that ends with two counts, named entries and then numbered
    // ones. Entries of 8 bytes follow, so entry 2 starts at dir + 32.
    const auto named = file.u16(dir + 12);
    const auto ids = file.u16(dir + 14);
    if (!named || !ids)
        return std::nullopt;
    // The counts come from the file, so the cap bounds the work; entries past it are not looked
    // at.
    const int count = std::min(int(*named) + int(*ids), MaxResourceEntries);
    for (int i = 0; i < count; ++i) {
        const quint64 entry = dir + 16 + quint64(i) * 8;
        const auto name = file.u32(entry);
        const auto target = file.u32(entry + 4);
        if (!name || !target)
            return std::nullopt;
        if (id >= 0 && ((*name & SubdirectoryBit) || *name != std::uint32_t(id)))
            continue;
        if (bool(*target & SubdirectoryBit) != wantSubdirectory)
            continue;
        // Without the marker bit, the target is an offset from the resource section's start, ready
        // to be passed back in as the next directory.
        return *target & ~SubdirectoryBit;
    }
    return std::nullopt;
}

// A parsed version block: nodes in a flat list, each with its children's indexes.
struct Node {
    QString key;
    // Counted from the start of the whole block, not of the node, so verQueryValue can cut the
    // value straight out of the block.
    quint64 valueOffset = 0;
    quint64 valueLength = 0;
    std::vector<int> children;
};

// Parses recursively and appends each node before its children, so the root has index 0. Children
// are held as indexes because the vector may move its nodes while it grows.
class BlockParser {
public:
    explicit BlockParser(const QByteArray &block) : m_bytes(block) {}

    // The root node's index, or -1 when the block does not begin with a well-formed node.
    int parse() { return parseNode(0, m_bytes.size(), 0); }
    const std::vector<Node> &nodes() const { return m_nodes; }

private:
    // Rounds up to a multiple of 4, counted from the start of the block: 38 becomes 40, and 40
    // stays 40.
    static quint64 align4(quint64 offset) { return (offset + 3) & ~quint64(3); }

    int parseNode(quint64 pos, quint64 limit, int depth)
    {
        if (depth >= MaxVersionDepth || int(m_nodes.size()) >= MaxVersionNodes)
            return -1;
        const auto length = m_bytes.u16(pos);
        const auto valueLength = m_bytes.u16(pos + 2);
        const auto type = m_bytes.u16(pos + 4);
        // Three 16-bit fields make up the 6-byte header. The limit is the parent's end, so a child
        // can't reach beyond its parent.
        if (!length || !valueLength || !type || *length < 6 || pos + *length > limit)
            return -1;
        const quint64 end = pos + *length;
        Node node;
        quint64 p = pos + 6;
        for (;;) {
            const auto c = p + 2 <= end ? m_bytes.u16(p) : std::nullopt;
            if (!c)
                return -1; // the key has no terminating zero inside the node
            p += 2;
            if (*c == 0)
                break;
            node.key.append(QChar(char16_t(*c)));
        }
        // Cutting at the end keeps the later end - p from wrapping. For a root whose key is
        // VS_VERSION_INFO, the header takes 6 bytes and the key with its zero 32; 38 is aligned,
        // so the value starts at 40.
        p = std::min(align4(p), end);
        // Text values count characters, binary values bytes.
        const quint64 bytes = *type == 1 ? quint64(*valueLength) * 2 : quint64(*valueLength);
        node.valueOffset = p;
        node.valueLength = std::min(bytes, end - p);
        p = std::min(align4(p + node.valueLength), end);
        const int index = int(m_nodes.size());
        m_nodes.push_back(std::move(node));
        while (p + 6 <= end) {
            const auto childLength = m_bytes.u16(p);
            if (!childLength || *childLength == 0)
                break; // padding up to the end of the node
            const int child = parseNode(p, end, depth + 1);
            // A malformed child, or one past the depth or node limit, ends the list, but the
            // siblings already parsed are kept and this node still counts as valid.
            if (child < 0)
                break;
            // The node is looked up again by index because the recursive call may have reallocated
            // the vector, which would leave an earlier reference dangling.
            m_nodes[std::size_t(index)].children.push_back(child);
            // A successfully parsed child is at least 6 bytes long, so this step always moves
            // forward and the loop ends.
            p = align4(p + *childLength);
        }
        return index;
    }

    Bytes m_bytes;
    std::vector<Node> m_nodes;
};

} // namespace

// Writes to block only when it returns Found. None covers both a file that isn't a suitable
// executable and one without a version resource; Unreadable means the resource is listed but its
// bytes can't be located in the file.
VersionBlockStatus versionBlockOf(const QByteArray &contents, QByteArray *block)
{
    const Bytes file(contents);
    if (contents.size() < 64 || contents[0] != 'M' || contents[1] != 'Z')
        return VersionBlockStatus::None;
    const auto peOffset = file.u32(0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte file header after it. The explicit length
    // 4 is needed because the signature contains zero bytes.
    if (!peOffset || !file.has(*peOffset, 24) || contents.mid(qsizetype(*peOffset), 4) != QByteArray("PE\0\0", 4))
        return VersionBlockStatus::None;
    const quint64 coff = quint64(*peOffset) + 4;
    const auto sectionCount = file.u16(coff + 2);
    const auto optionalSize = file.u16(coff + 16);
    const quint64 optional = coff + 20;
    const auto magic = file.u16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return VersionBlockStatus::None;
    quint64 directoryCount = 0, directories = 0;
    // The two magic values are the 32-bit and 64-bit header layouts; in the latter the directory
    // table starts 16 bytes later.
    if (*magic == 0x10b) {
        directoryCount = optional + 92;
        directories = optional + 96;
    } else if (*magic == 0x20b) {
        directoryCount = optional + 108;
        directories = optional + 112;
    } else {
        return VersionBlockStatus::None;
    }
    const auto count = file.u32(directoryCount);
    // The resource directory is the third 8-byte entry, at bytes 16 to 23, so at least three
    // entries must be declared and all 24 bytes must lie inside the optional header.
    if (!count || *count < 3 || directories + 24 > optional + *optionalSize)
        return VersionBlockStatus::None;
    const auto resourceRva = file.u32(directories + 16);
    if (!resourceRva || *resourceRva == 0)
        return VersionBlockStatus::None;

    std::vector<Section> sections;
    const quint64 table = optional + *optionalSize;
    for (int i = 0; i < std::min(int(*sectionCount), MaxPeSections); ++i) {
        const quint64 s = table + quint64(i) * 40;
        const auto vsize = file.u32(s + 8), va = file.u32(s + 12), raw = file.u32(s + 16), ptr = file.u32(s + 20);
        // A table cut short by the end of the file leaves the sections read so far in use.
        if (!vsize || !va || !raw || !ptr)
            break;
        sections.push_back(Section{*va, *vsize, *raw, *ptr});
    }
    const auto base = fileOffsetOf(file, sections, *resourceRva, 16);
    if (!base)
        return VersionBlockStatus::None;
    // Type VERSION, then its first name, then its first language.
    const auto names = findResourceEntry(file, *base, 0, RT_VERSION, true);
    const auto languages = names ? findResourceEntry(file, *base, *names, -1, true) : std::nullopt;
    const auto data = languages ? findResourceEntry(file, *base, *languages, -1, false) : std::nullopt;
    if (!data)
        return VersionBlockStatus::None;
    // Unlike the directory offsets, the data entry holds an image address, so it has to go through
    // the section table again.
    const auto dataRva = file.u32(*base + *data);
    const auto dataSize = file.u32(*base + *data + 4);
    if (!dataRva || !dataSize || *dataSize == 0)
        return VersionBlockStatus::None;
    const auto offset = fileOffsetOf(file, sections, *dataRva, *dataSize);
    if (!offset)
        return VersionBlockStatus::Unreadable;
    *block = contents.mid(qsizetype(*offset), qsizetype(*dataSize));
    return VersionBlockStatus::Found;
}

VersionBlockStatus versionBlockOfFile(const QString &fileName, QByteArray *block)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
        return VersionBlockStatus::None;
    // Mapped rather than read: only the headers and the resource are touched.
    uchar *mapped = file.map(0, file.size());
    // When mapping fails the whole file is read into memory instead, which is why a size limit
    // applies only on this path.
    if (!mapped) {
        if (file.size() > MaxVersionFileSize)
            return VersionBlockStatus::None;
        return versionBlockOf(file.readAll(), block);
    }
    // fromRawData wraps the mapped bytes without copying them, so the view is valid only while the
    // mapping exists.
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    const VersionBlockStatus status = versionBlockOf(view, block);
    block->detach(); // a copy of the mapped bytes, which go with the file
    return status;
}

// Parses the block anew on each call and returns a copy of the value. A missing key gives no
// value, whereas a node that exists without data gives an empty array.
std::optional<QByteArray> verQueryValue(const QByteArray &block, const QString &path)
{
    BlockParser parser(block);
    int node = parser.parse();
    if (node < 0)
        return std::nullopt;
    const auto &nodes = parser.nodes();
    // Skipping empty parts lets the leading backslash vanish, and a path of one backslash has no
    // parts at all, so it yields the root's own value: the fixed file info.
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        int found = -1;
        for (int child : nodes[std::size_t(node)].children) {
            if (nodes[std::size_t(child)].key.compare(part, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
        if (found < 0)
            return std::nullopt;
        node = found;
    }
    const Node &n = nodes[std::size_t(node)];
    return block.mid(qsizetype(n.valueOffset), qsizetype(n.valueLength));
}

TVSFixedFileInfo fixedInfoFrom(const QByteArray &bytes)
{
    TVSFixedFileInfo f;
    const Bytes b(bytes);
    // Listed in the order of the stored 32-bit values, so field i is read at byte i * 4;
    // reordering the list would mix up the fields. A field past the end of the bytes becomes 0.
    std::uint32_t *fields[] = {&f.dwSignature, &f.dwStrucVersion, &f.dwFileVersionMS, &f.dwFileVersionLS,
                               &f.dwProductVersionMS, &f.dwProductVersionLS, &f.dwFileFlagsMask, &f.dwFileFlags,
                               &f.dwFileOS, &f.dwFileType, &f.dwFileSubtype, &f.dwFileDateMS, &f.dwFileDateLS};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = b.u32(i * 4).value_or(0);
    return f;
}

} // namespace kv

TVerInfoRes::TVerInfoRes(const QString &fileName) : m_fileName(fileName)
{
    // The order matters: the first call fills m_data, the second reads m_fixed from it, and the
    // third derives the flag names from m_fixed.
    ReadVersionBlock();
    ReadFixedInfo();
    ReadFileFlags();
}

void TVerInfoRes::ReadVersionBlock()
{
    switch (kv::versionBlockOfFile(m_fileName, &m_data)) {
    case kv::VersionBlockStatus::None:
        throw ENoVerInfoError(u"No Version Info Available."_s);
    case kv::VersionBlockStatus::Unreadable:
        throw EVerInfoError(u"Cannot obtain version info."_s);
    case kv::VersionBlockStatus::Found:
        break;
    }
    const auto translation = kv::verQueryValue(m_data, u"\\VarFileInfo\\Translation"_s);
    if (!translation || translation->size() < 4)
        throw EVerInfoError(u"No language info."_s);
    const auto *t = reinterpret_cast<const unsigned char *>(translation->constData());
    // Only the first language and code page pair is used, low byte first: the bytes 09 04 B0 04
    // give language 0x0409 and code page 0x04B0.
    m_language = std::uint16_t(t[0] | (t[1] << 8));
    m_codePage = std::uint16_t(t[2] | (t[3] << 8));
}

void TVerInfoRes::ReadFixedInfo()
{
    const auto fixed = kv::verQueryValue(m_data, u"\\"_s);
    if (!fixed || fixed->size() < FixedFileInfoSize)
        throw eNoFixeVerInfo(u"No fixed file info"_s);
    m_fixed = kv::fixedInfoFrom(*fixed);
}

void TVerInfoRes::ReadFileFlags()
{
    // The mask says which flag bits are meaningful, so a bit set outside it is ignored.
    const std::uint32_t flags = m_fixed.dwFileFlags & m_fixed.dwFileFlagsMask;
    if (flags & VS_FF_PRERELEASE)
        m_flags << u"Pre-release"_s;
    if (flags & VS_FF_PRIVATEBUILD)
        m_flags << u"Private build"_s;
    if (flags & VS_FF_SPECIALBUILD)
        m_flags << u"Special build"_s;
    if (flags & VS_FF_DEBUG)
        m_flags << u"Debug"_s;
}

QString TVerInfoRes::GetVersionString(int kind) const
{
    const QString name = VerInfoStringName(kind);
    if (name.isEmpty())
        return QString();
    // The string table's key is the language and code page as four hexadecimal digits each, such
    // as 040904b0. The digits come out in lower case, which is harmless because verQueryValue
    // compares keys ignoring case.
    const QString query = u"\\StringFileInfo\\%1%2\\%3"_s.arg(uint(m_language), 4, 16, QChar(u'0'))
                              .arg(uint(m_codePage), 4, 16, QChar(u'0'))
                              .arg(name);
    const auto value = kv::verQueryValue(m_data, query);
    if (!value)
        return QString();
    // The size is in bytes and the text is UTF-16, hence the halving. The text is then cut at its
    // first zero, which drops the terminator and whatever follows it.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(value->constData()), value->size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

// Does not throw for a missing or short block as TVerInfoRes does; the caller gets a
// default-constructed structure.
TVSFixedFileInfo GetFixedFileInfo(const QString &fileName)
{
    QByteArray block;
    if (kv::versionBlockOfFile(fileName, &block) != kv::VersionBlockStatus::Found)
        return TVSFixedFileInfo();
    const auto fixed = kv::verQueryValue(block, u"\\"_s);
    if (!fixed || fixed->size() < FixedFileInfoSize)
        return TVSFixedFileInfo();
    return kv::fixedInfoFrom(*fixed);
}

QString GetFileVersionText(const QString &fileName)
{
    const TVSFixedFileInfo f = GetFixedFileInfo(fileName);
    // Each 32-bit half packs two 16-bit numbers, high one first: 0x00020005 and 0x0001000A give
    // 2.5.1.10.
    return u"%1.%2.%3.%4"_s.arg(f.dwFileVersionMS >> 16)
        .arg(f.dwFileVersionMS & 0xFFFF)
        .arg(f.dwFileVersionLS >> 16)
        .arg(f.dwFileVersionLS & 0xFFFF);
}
