#include "platform/compoundfile.h"

#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::cfb {

namespace {

// [MS-CFB] 2.1: special sector numbers.
constexpr quint32 MAXREGSECT = 0xFFFFFFFA;
constexpr quint32 DIFSECT = 0xFFFFFFFC;
constexpr quint32 FATSECT = 0xFFFFFFFD;
constexpr quint32 ENDOFCHAIN = 0xFFFFFFFE;
constexpr quint32 FREESECT = 0xFFFFFFFF;
constexpr quint32 NOSTREAM = 0xFFFFFFFF;

constexpr int HeaderSize = 512;
constexpr int DirEntrySize = 128;
constexpr int MiniSectorSize = 64;
constexpr int HeaderDifatCount = 109;
// Caps on what a file may make us hold: an image or one stream in memory, and storages nested this deep.
constexpr qint64 MaxImageSize = qint64(1) << 30;
constexpr int MaxDepth = 256;

const unsigned char Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

quint16 getU16(const char *p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }
quint32 getU32(const char *p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
        | quint32(quint8(p[3])) << 24;
}
quint64 getU64(const char *p) { return quint64(getU32(p)) | quint64(getU32(p + 4)) << 32; }
void putU16(char *p, quint16 v) { p[0] = char(v); p[1] = char(v >> 8); }
void putU32(char *p, quint32 v)
{
    p[0] = char(v); p[1] = char(v >> 8); p[2] = char(v >> 16); p[3] = char(v >> 24);
}
void putU64(char *p, quint64 v) { putU32(p, quint32(v)); putU32(p + 4, quint32(v >> 32)); }

// A damaged file: what tells it goes into the error; the file's name is added where it is known.
[[noreturn]] void corrupt(const QString &what)
{
    throw ECompoundFile(STG_E_DOCFILECORRUPT, QString(), QStringLiteral("It is damaged: %1.").arg(what));
}
[[noreturn]] void corrupt(const char *what) { corrupt(QString::fromLatin1(what)); }

// The same error, naming the file when it did not yet.
[[noreturn]] void rethrowNamed(const ECompoundFile &e, const QString &path)
{
    if (!e.name().isEmpty() || path.isEmpty())
        throw e;
    throw ECompoundFile(e.code(), path, e.detail());
}

struct DirEntry {
    QString name;
    quint8 type = 0;
    quint8 color = 1;
    quint32 left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
    QByteArray clsid = QByteArray(16, '\0');
    quint32 state = 0;
    quint64 created = 0, modified = 0;
    quint32 start = ENDOFCHAIN;
    quint64 size = 0;

    bool operator==(const DirEntry &) const = default;
};

DirEntry parseEntry(const char *p, int version)
{
    DirEntry e;
    e.type = quint8(p[0x42]);
    if (e.type != 0 && e.type != 1 && e.type != 2 && e.type != 5)
        corrupt("a directory entry has an unknown type");
    if (e.type == 0)
        return DirEntry{};
    const int nameBytes = getU16(p + 0x40);
    if (nameBytes > 64 || nameBytes % 2)
        corrupt("a directory entry has a name of a wrong length");
    const int chars = std::max(0, nameBytes / 2 - 1);
    e.name.resize(chars);
    for (int i = 0; i < chars; ++i)
        e.name[i] = QChar(getU16(p + 2 * i));
    e.color = quint8(p[0x43]);
    e.left = getU32(p + 0x44);
    e.right = getU32(p + 0x48);
    e.child = getU32(p + 0x4C);
    e.clsid = QByteArray(p + 0x50, 16);
    e.state = getU32(p + 0x60);
    e.created = getU64(p + 0x64);
    e.modified = getU64(p + 0x6C);
    e.start = getU32(p + 0x74);
    // Version 3 files may carry anything in the size's high half ([MS-CFB] 2.6.3).
    e.size = version == 3 ? getU32(p + 0x78) : getU64(p + 0x78);
    return e;
}

void writeEntry(char *p, const DirEntry &e)
{
    std::memset(p, 0, DirEntrySize);
    putU32(p + 0x44, e.type ? e.left : NOSTREAM);
    putU32(p + 0x48, e.type ? e.right : NOSTREAM);
    putU32(p + 0x4C, e.type ? e.child : NOSTREAM);
    if (!e.type)
        return;
    const int chars = std::min<int>(int(e.name.size()), MaxNameLength);
    for (int i = 0; i < chars; ++i)
        putU16(p + 2 * i, e.name[i].unicode());
    putU16(p + 0x40, quint16((chars + 1) * 2));
    p[0x42] = char(e.type);
    p[0x43] = char(e.color);
    std::memcpy(p + 0x50, e.clsid.constData(), std::min<qsizetype>(16, e.clsid.size()));
    putU32(p + 0x60, e.state);
    putU64(p + 0x64, e.created);
    putU64(p + 0x6C, e.modified);
    putU32(p + 0x74, e.start);
    putU64(p + 0x78, e.size);
}

// Where a root's bytes come from: the open file, or an image in memory.
struct Source {
    int fd = -1;
    QByteArray image;

    Source() = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Up to len bytes at off; answers how many there were (fewer at the end of the file).
    qint64 readAt(qint64 off, char *dst, qint64 len) const
    {
        if (fd < 0) {
            const qint64 n = off < image.size() ? std::min<qint64>(image.size() - off, len) : 0;
            if (n > 0)
                std::memcpy(dst, image.constData() + off, size_t(n));
            return n;
        }
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pread(fd, dst + done, size_t(len - done), off + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ECompoundFile(STG_E_READFAULT);
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }
    qint64 size() const
    {
        if (fd < 0)
            return image.size();
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            throw ECompoundFile(STG_E_READFAULT);
        return st.st_size;
    }
};

// The FAT, read one sector at a time as chains reach it, so that opening a file costs the same
// whatever its size. Copies of a table share the sectors they read and copy one before changing it.
class FatTable {
public:
    void init(std::shared_ptr<const Source> src, qint64 base, int ss, std::vector<quint32> locs)
    {
        m_src = std::move(src);
        m_base = base;
        m_ss = ss;
        m_per = quint32(ss / 4);
        m_locs = std::move(locs);
        m_blocks.assign(m_locs.size(), nullptr);
    }
    size_t size() const { return m_blocks.size() * m_per; }
    quint32 get(quint32 i) const
    {
        const size_t b = i / m_per;
        if (b >= m_blocks.size())
            return FREESECT;
        if (!m_blocks[b])
            load(b);
        return (*m_blocks[b])[i % m_per];
    }
    void set(quint32 i, quint32 v)
    {
        const size_t b = i / m_per;
        if (b >= m_blocks.size())
            resize((b + 1) * m_per);
        if (!m_blocks[b])
            load(b);
        if (m_blocks[b].use_count() > 1)
            m_blocks[b] = std::make_shared<std::vector<quint32>>(*m_blocks[b]);
        (*m_blocks[b])[i % m_per] = v;
    }
    // Grows the table to hold at least n entries; new entries are free.
    void resize(size_t n)
    {
        while (size() < n)
            m_blocks.push_back(std::make_shared<std::vector<quint32>>(m_per, FREESECT));
    }
    void loadAll() const
    {
        for (size_t b = 0; b < m_blocks.size(); ++b)
            if (!m_blocks[b])
                load(b);
    }

private:
    void load(size_t b) const
    {
        auto block = std::make_shared<std::vector<quint32>>(m_per, FREESECT);
        QByteArray bytes(m_ss, '\0');
        m_src->readAt(m_base + qint64(m_locs[b] + 1) * m_ss, bytes.data(), m_ss);
        for (quint32 k = 0; k < m_per; ++k)
            (*block)[k] = getU32(bytes.constData() + 4 * k);
        m_blocks[b] = std::move(block);
    }

    std::shared_ptr<const Source> m_src;
    qint64 m_base = 0;
    int m_ss = 512;
    quint32 m_per = 128;
    std::vector<quint32> m_locs; // where each FAT sector was read from
    mutable std::vector<std::shared_ptr<std::vector<quint32>>> m_blocks;
};

// The parsed structures of one state of a file. Its header, directory and mini FAT are read when
// it is parsed, its FAT as chains are followed, and stream content only when it is read.
struct Layout {
    std::shared_ptr<const Source> src;
    int ss = 512;
    int version = 3;
    quint32 cutoff = 4096;
    quint32 signature = 0;
    quint32 numSectors = 0; // sectors after the header
    qint64 fileSize = 0;
    QByteArray header; // the first 512 bytes as read or written
    FatTable fat;
    std::vector<quint32> fatLocs;   // where each FAT sector lives
    std::vector<quint32> difatLocs; // the DIFAT sector chain
    std::vector<quint32> dirChain;
    std::vector<DirEntry> entries;
    std::vector<quint32> miniFatChain;
    std::vector<quint32> miniFat; // as many entries as the mini stream holds mini sectors
    std::vector<quint32> miniChain; // the sectors of the mini stream, as many as the root's size needs
    // Which sectors and mini sectors a structure or a stream uses (the FAT may call some of them
    // free), and what is wrong when two chains share one or a chain leaves the file: a file with
    // damage is read, never written. Empty until every chain was checked.
    std::vector<bool> owned, miniOwned;
    QString damage;
    // Found by the same check: the last sector (mini sector) of each chain that a size bounds, where
    // its end of chain belongs, the directory entries in use that no storage's tree holds, and the
    // storages whose tree does not hold its elements in the format's order of names.
    std::vector<quint32> chainEnds, miniChainEnds;
    std::vector<quint32> strayEntries, unorderedStorages;
    // The DIFAT lists more than the FAT's sectors, or does not end where they do.
    bool difatUntidy = false;

    quint32 perSector() const { return quint32(ss / 4); }
    qint64 offset(quint32 sector) const { return qint64(sector + 1) * ss; }
    // The end of the last sector (the file may hold only a part of it).
    qint64 paddedSize() const { return offset(numSectors); }
    bool verified() const { return !owned.empty() || numSectors == 0; }

    // len bytes at off inside the file's sectors; a last sector that the file holds only in part
    // reads as if padded with zero bytes.
    void read(qint64 off, char *dst, qint64 len) const
    {
        if (off < 0 || off + len > paddedSize())
            corrupt("a sector lies past the end of the file");
        const qint64 n = src->readAt(off, dst, len);
        if (n < len)
            std::memset(dst + n, 0, size_t(len - n));
    }
    QByteArray sector(quint32 s) const
    {
        if (s >= numSectors)
            corrupt(QStringLiteral("a sector lies past the end of the file (sector %1)").arg(s));
        QByteArray out(ss, Qt::Uninitialized);
        read(offset(s), out.data(), ss);
        return out;
    }
    // The sectors of a chain one after another, sectors that follow each other in the file read at once.
    QByteArray sectors(const std::vector<quint32> &chain) const
    {
        QByteArray out(qsizetype(chain.size()) * ss, Qt::Uninitialized);
        for (size_t i = 0; i < chain.size();) {
            size_t j = i + 1;
            while (j < chain.size() && chain[j] == chain[j - 1] + 1)
                ++j;
            if (chain[j - 1] >= numSectors)
                corrupt(QStringLiteral("a sector lies past the end of the file (sector %1)").arg(chain[j - 1]));
            read(offset(chain[i]), out.data() + qsizetype(i) * ss, qint64(j - i) * ss);
            i = j;
        }
        return out;
    }
};

// True when a list of sectors names one twice.
bool hasRepeat(std::vector<quint32> list, quint32 limit)
{
    if (list.size() > 4096 && limit > 0) {
        std::vector<bool> seen(limit, false);
        for (quint32 s : list) {
            if (seen[s])
                return true;
            seen[s] = true;
        }
        return false;
    }
    std::sort(list.begin(), list.end());
    return std::adjacent_find(list.begin(), list.end()) != list.end();
}

// Follows a chain of the FAT from start. A chain leaves the file or runs longer than the file has
// sectors (a loop) only in a corrupt file.
std::vector<quint32> followChain(const Layout &l, quint32 start, quint64 limit = ~quint64(0))
{
    std::vector<quint32> out;
    quint32 s = start;
    while (s != ENDOFCHAIN && out.size() < limit) {
        if (s >= l.numSectors || out.size() >= l.numSectors)
            corrupt(QStringLiteral("a chain leaves the file or loops (sector %1)").arg(s));
        out.push_back(s);
        s = l.fat.get(s);
    }
    if (hasRepeat(out, l.numSectors))
        corrupt(QStringLiteral("a chain loops (sector %1)").arg(start));
    return out;
}

// [MS-CFB] 2.2 to 2.6: the header, the DIFAT, the directory, the mini FAT; the FAT is read as it
// is needed.
Layout parseLayout(std::shared_ptr<const Source> src)
{
    Layout l;
    l.src = src;
    l.fileSize = src->size();
    l.header = QByteArray(HeaderSize, '\0');
    if (l.fileSize < HeaderSize || src->readAt(0, l.header.data(), HeaderSize) < HeaderSize
        || std::memcmp(l.header.constData(), Signature, 8) != 0)
        throw ECompoundFile(STG_E_INVALIDHEADER);
    const char *h = l.header.constData();
    l.version = getU16(h + 0x1A);
    const int shift = getU16(h + 0x1E);
    if (getU16(h + 0x1C) != 0xFFFE || getU16(h + 0x20) != 6 || !((l.version == 3 && shift == 9) || (l.version == 4 && shift == 12)))
        throw ECompoundFile(STG_E_INVALIDHEADER);
    l.ss = 1 << shift;
    l.cutoff = getU32(h + 0x38);
    if (l.cutoff == 0 || l.cutoff > (1u << 20))
        throw ECompoundFile(STG_E_INVALIDHEADER);
    l.signature = getU32(h + 0x34);
    if (l.fileSize < l.ss)
        corrupt("the file is shorter than one sector");
    l.numSectors = quint32(std::min<qint64>((l.fileSize + l.ss - 1) / l.ss - 1, MAXREGSECT));

    // FAT sector locations: 109 in the header, the rest in the DIFAT chain.
    const quint32 numFat = getU32(h + 0x2C);
    if (numFat > l.numSectors)
        corrupt("the header counts more FAT sectors than the file has");
    for (quint32 i = 0; i < numFat && i < HeaderDifatCount; ++i)
        l.fatLocs.push_back(getU32(h + 0x4C + 4 * i));
    quint32 dif = getU32(h + 0x44);
    const quint32 numDif = getU32(h + 0x48);
    if (numDif > l.numSectors)
        corrupt("the header counts more DIFAT sectors than the file has");
    for (quint32 i = 0; l.fatLocs.size() < numFat && i < numDif; ++i) {
        const QByteArray p = l.sector(dif);
        l.difatLocs.push_back(dif);
        for (quint32 k = 0; k + 1 < l.perSector(); ++k) {
            const quint32 loc = getU32(p.constData() + 4 * k);
            if (l.fatLocs.size() < numFat)
                l.fatLocs.push_back(loc);
            else if (loc != FREESECT)
                l.difatUntidy = true;
        }
        dif = getU32(p.constData() + 4 * (l.perSector() - 1));
    }
    if (l.fatLocs.size() < numFat)
        corrupt("the DIFAT lists fewer FAT sectors than the header counts");
    if (l.difatLocs.size() != numDif || (dif != ENDOFCHAIN && dif != FREESECT))
        l.difatUntidy = true;
    for (quint32 loc : l.fatLocs)
        if (loc >= l.numSectors)
            corrupt(QStringLiteral("a sector lies past the end of the file (sector %1)").arg(loc));
    l.fat.init(src, 0, l.ss, l.fatLocs);

    l.dirChain = followChain(l, getU32(h + 0x30));
    if (l.dirChain.empty())
        corrupt("the directory is empty");
    const int perDirSector = l.ss / DirEntrySize;
    l.entries.reserve(l.dirChain.size() * perDirSector);
    {
        const QByteArray dir = l.sectors(l.dirChain);
        for (qsizetype at = 0; at < dir.size(); at += DirEntrySize)
            l.entries.push_back(parseEntry(dir.constData() + at, l.version));
    }
    if (l.entries[0].type != 5)
        corrupt("the first directory entry is not the root");

    const quint32 firstMiniFat = getU32(h + 0x3C);
    const DirEntry &root = l.entries[0];
    // The mini stream is as long as the root's size says: writers may leave its chain running on.
    if (root.size > 0 && root.start != ENDOFCHAIN)
        l.miniChain = followChain(l, root.start, (root.size + l.ss - 1) / l.ss);
    const quint64 capacity = quint64(l.miniChain.size()) * (l.ss / MiniSectorSize);
    const quint64 miniCount = std::min<quint64>((root.size + MiniSectorSize - 1) / MiniSectorSize, capacity);
    // Only as much of the mini FAT as the mini stream has mini sectors.
    if (firstMiniFat != FREESECT && firstMiniFat != ENDOFCHAIN)
        l.miniFatChain = followChain(l, firstMiniFat);
    l.miniFat.reserve(miniCount);
    {
        const size_t needed = std::min<size_t>(l.miniFatChain.size(), (miniCount + l.perSector() - 1) / l.perSector());
        const QByteArray table = l.sectors(std::vector<quint32>(l.miniFatChain.begin(), l.miniFatChain.begin() + qsizetype(needed)));
        for (qsizetype at = 0; at + 4 <= table.size() && l.miniFat.size() < miniCount; at += 4)
            l.miniFat.push_back(getU32(table.constData() + at));
    }
    l.miniFat.resize(miniCount, FREESECT);
    return l;
}

// The children of a storage entry in the order of its sibling tree, each visited once.
std::vector<quint32> treeChildren(const Layout &l, quint32 storage, std::vector<bool> &seen)
{
    std::vector<quint32> out, stack;
    quint32 cur = l.entries[storage].child;
    while (cur != NOSTREAM || !stack.empty()) {
        while (cur != NOSTREAM) {
            if (cur >= l.entries.size() || seen[cur] || l.entries[cur].type == 0 || l.entries[cur].type == 5)
                corrupt(QStringLiteral("the directory tree of siblings is broken (entry %1)").arg(cur));
            seen[cur] = true;
            stack.push_back(cur);
            cur = l.entries[cur].left;
        }
        cur = stack.back();
        stack.pop_back();
        out.push_back(cur);
        cur = l.entries[cur].right;
    }
    return out;
}

// Marks every sector that the file's structures and the streams of its tree use, each by the length
// its size needs, and names the first sector that two of them share or that lies outside the file.
// It reads the whole FAT.
void verifyOwnership(Layout &l)
{
    l.fat.loadAll();
    l.owned.assign(l.numSectors, false);
    l.miniOwned.assign(l.miniFat.size(), false);
    l.damage.clear();
    l.chainEnds.clear();
    l.miniChainEnds.clear();
    l.strayEntries.clear();
    l.unorderedStorages.clear();
    // (what names the chain; it is made only for the message of a damaged file.)
    const auto claim = [&](quint32 s, const auto &what) {
        if (s >= l.numSectors)
            l.damage = QStringLiteral("%1 lies past the end of the file (sector %2)").arg(what()).arg(s);
        else if (l.owned[s])
            l.damage = QStringLiteral("%1 uses sector %2, which another chain uses too").arg(what()).arg(s);
        else
            l.owned[s] = true;
        return l.damage.isEmpty();
    };
    const std::pair<const std::vector<quint32> *, const char *> tables[] = {
        {&l.fatLocs, "the FAT"}, {&l.difatLocs, "the DIFAT"}, {&l.dirChain, "the directory"},
        {&l.miniFatChain, "the mini FAT"}, {&l.miniChain, "the mini stream"}};
    for (const auto &[chain, what] : tables)
        for (quint32 s : *chain)
            if (!claim(s, [what = what] { return QString::fromLatin1(what); }))
                return;
    for (const std::vector<quint32> *chain : {&l.dirChain, &l.miniFatChain, &l.miniChain})
        if (!chain->empty())
            l.chainEnds.push_back(chain->back());

    std::vector<bool> seen(l.entries.size(), false);
    seen[0] = true;
    std::vector<quint32> work{0};
    while (!work.empty()) {
        const quint32 storage = work.back();
        work.pop_back();
        const std::vector<quint32> children = treeChildren(l, storage, seen);
        const auto before = [&](quint32 a, quint32 b) { return compareNames(l.entries[a].name, l.entries[b].name) < 0; };
        if (std::adjacent_find(children.begin(), children.end(), [&](quint32 a, quint32 b) { return !before(a, b); })
            != children.end()) {
            l.unorderedStorages.push_back(storage);
            std::vector<quint32> byName = children;
            std::sort(byName.begin(), byName.end(), before);
            for (size_t i = 1; i < byName.size(); ++i)
                if (!before(byName[i - 1], byName[i])) {
                    l.damage = QStringLiteral("two elements of one storage are named \"%1\"").arg(l.entries[byName[i]].name);
                    return;
                }
        }
        for (quint32 c : children) {
            const DirEntry &e = l.entries[c];
            if (e.type == 1) {
                work.push_back(c);
                continue;
            }
            if (e.size == 0)
                continue;
            const auto what = [&e] { return QStringLiteral("the stream \"%1\"").arg(e.name); };
            const bool mini = e.size < l.cutoff;
            const quint64 unit = mini ? MiniSectorSize : quint64(l.ss);
            quint32 cur = e.start;
            quint32 last = cur;
            for (quint64 n = (e.size + unit - 1) / unit; n > 0; --n) {
                last = cur;
                if (cur > MAXREGSECT) {
                    l.damage = QStringLiteral("%1 is shorter than its size").arg(what());
                    return;
                }
                if (mini) {
                    if (cur >= l.miniFat.size()) {
                        l.damage = QStringLiteral("%1 lies past the end of the mini stream (mini sector %2)").arg(what()).arg(cur);
                        return;
                    }
                    if (l.miniOwned[cur]) {
                        l.damage = QStringLiteral("%1 uses mini sector %2, which another chain uses too").arg(what()).arg(cur);
                        return;
                    }
                    l.miniOwned[cur] = true;
                    cur = l.miniFat[cur];
                } else {
                    if (!claim(cur, what))
                        return;
                    cur = l.fat.get(cur);
                }
            }
            (mini ? l.miniChainEnds : l.chainEnds).push_back(last);
        }
    }
    for (quint32 e = 1; e < l.entries.size(); ++e)
        if (!seen[e] && l.entries[e].type != 0)
            l.strayEntries.push_back(e);
    if (l.owned.empty())
        l.owned.assign(1, false); // (a file of no sectors: checked all the same)
}

// Checks the chain of one stream, as far as its size needs, before it is first read: it stays in
// the file (or the mini stream), does not loop and is not shorter than the size.
void checkChain(const Layout &l, quint32 start, quint64 size)
{
    if (size == 0 || (l.verified() && l.damage.isEmpty()))
        return;
    if (size > quint64(l.paddedSize()))
        corrupt("a stream is larger than the file");
    const bool mini = size < l.cutoff;
    const quint64 unit = mini ? MiniSectorSize : quint64(l.ss);
    const quint64 limit = mini ? l.miniFat.size() : l.numSectors;
    const quint32 perContainer = quint32(l.ss / MiniSectorSize);
    std::vector<quint32> chain;
    quint32 cur = start;
    for (quint64 n = (size + unit - 1) / unit; n > 0; --n) {
        if (cur >= limit || chain.size() >= limit || (mini && cur / perContainer >= l.miniChain.size()))
            corrupt(QStringLiteral("the chain of a stream loops, leaves the file or is shorter than its size (sector %1)").arg(cur));
        chain.push_back(cur);
        cur = mini ? l.miniFat[cur] : l.fat.get(cur);
    }
    if (hasRepeat(std::move(chain), quint32(limit)))
        corrupt(QStringLiteral("the chain of a stream loops (sector %1)").arg(start));
}

// Where a reader of a stream last was in its chain: the unit's index and its sector. A read at or
// after it starts there, so that reading a stream piece by piece walks its chain once.
struct ChainCursor {
    quint64 index = 0;
    quint32 sector = ENDOFCHAIN;
};

// Bytes [pos, pos + count) of a stream of the given size whose chain was checked, following it only
// as far as needed; pieces that follow each other in the file are read at once.
QByteArray readContent(const Layout &l, quint32 start, quint64 size, quint64 pos = 0,
                       quint64 count = ~quint64(0), ChainCursor *cursor = nullptr)
{
    if (pos >= size)
        return QByteArray();
    count = std::min(count, size - pos);
    QByteArray out(qsizetype(count), Qt::Uninitialized);
    char *dst = out.data();
    const bool mini = size < l.cutoff;
    const quint64 unit = mini ? MiniSectorSize : quint64(l.ss);
    const quint32 perContainer = quint32(l.ss / MiniSectorSize);
    const quint64 limit = mini ? l.miniFat.size() : l.numSectors;
    quint32 cur = start;
    quint64 at = 0;
    if (cursor && cursor->sector != ENDOFCHAIN && cursor->index * unit <= pos) {
        at = cursor->index * unit;
        cur = cursor->sector;
    }
    qint64 runOff = -1, runLen = 0;
    char *runDst = nullptr;
    const auto flush = [&] {
        if (runLen > 0)
            l.read(runOff, runDst, runLen);
        runLen = 0;
    };
    for (; at < pos + count; at += unit) {
        if (cur >= limit)
            corrupt(QStringLiteral("the chain of a stream leaves the file or is shorter than its size (sector %1)").arg(cur));
        if (cursor)
            *cursor = ChainCursor{at / unit, cur};
        if (at + unit > pos) {
            qint64 off;
            if (mini) {
                if (cur / perContainer >= l.miniChain.size())
                    corrupt("a small stream lies past the end of the mini stream");
                off = l.offset(l.miniChain[cur / perContainer]) + qint64(cur % perContainer) * MiniSectorSize;
            } else {
                off = l.offset(cur);
            }
            const quint64 from = at < pos ? pos - at : 0;
            const quint64 to = std::min(unit, pos + count - at);
            char *d = dst + (at + from - pos);
            if (runLen > 0 && runOff + runLen == off + qint64(from) && runDst + runLen == d) {
                runLen += qint64(to - from);
            } else {
                flush();
                runOff = off + qint64(from);
                runDst = d;
                runLen = qint64(to - from);
            }
        }
        if (at + unit >= pos + count)
            break;
        cur = mini ? l.miniFat[cur] : l.fat.get(cur);
    }
    flush();
    return out;
}

QByteArray emptyImage(int ss)
{
    // Header, one FAT sector (sector 0) and one directory sector (sector 1) with the root entry.
    QByteArray img(ss * 3, '\0');
    char *h = img.data();
    std::memcpy(h, Signature, 8);
    putU16(h + 0x18, 0x3E);
    putU16(h + 0x1A, ss == 512 ? 3 : 4);
    putU16(h + 0x1C, 0xFFFE);
    putU16(h + 0x1E, ss == 512 ? 9 : 12);
    putU16(h + 0x20, 6);
    putU32(h + 0x28, ss == 512 ? 0 : 1);
    putU32(h + 0x2C, 1);
    putU32(h + 0x30, 1);
    putU32(h + 0x38, 4096);
    putU32(h + 0x3C, ENDOFCHAIN);
    putU32(h + 0x44, ENDOFCHAIN);
    for (int i = 0; i < HeaderDifatCount; ++i)
        putU32(h + 0x4C + 4 * i, i == 0 ? 0 : FREESECT);
    char *fat = img.data() + ss;
    for (int k = 0; k < ss / 4; ++k)
        putU32(fat + 4 * k, k == 0 ? FATSECT : k == 1 ? ENDOFCHAIN : FREESECT);
    char *dir = img.data() + 2 * ss;
    DirEntry root;
    root.name = QStringLiteral("Root Entry");
    root.type = 5;
    for (int k = 0; k < ss / DirEntrySize; ++k)
        writeEntry(dir + k * DirEntrySize, k == 0 ? root : DirEntry{});
    return img;
}

void checkName(const QString &name)
{
    if (name.isEmpty() || name.size() > MaxNameLength)
        throw ECompoundFile(STG_E_INVALIDNAME, name);
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            throw ECompoundFile(STG_E_INVALIDNAME, name);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

QString resultMessage(quint32 code)
{
    switch (code) {
    case STG_E_INVALIDFUNCTION: return QStringLiteral("Unable to perform requested operation.");
    case STG_E_FILENOTFOUND: return QStringLiteral("%1 could not be found.");
    case STG_E_PATHNOTFOUND: return QStringLiteral("The path %1 could not be found.");
    case STG_E_ACCESSDENIED: return QStringLiteral("Access Denied.");
    case STG_E_INSUFFICIENTMEMORY: return QStringLiteral("There is insufficient memory available to complete operation.");
    case STG_E_WRITEFAULT: return QStringLiteral("A disk error occurred during a write operation.");
    case STG_E_READFAULT: return QStringLiteral("A disk error occurred during a read operation.");
    case STG_E_LOCKVIOLATION: return QStringLiteral("A lock violation has occurred.");
    case STG_E_FILEALREADYEXISTS: return QStringLiteral("%1 already exists.");
    case STG_E_INVALIDPARAMETER: return QStringLiteral("Invalid parameter error.");
    case STG_E_MEDIUMFULL: return QStringLiteral("There is insufficient disk space to complete operation.");
    case STG_E_INVALIDHEADER: return QStringLiteral("The name %1 does not indicate a valid compound file.");
    case STG_E_INVALIDNAME: return QStringLiteral("The name %1 is not valid.");
    case STG_E_REVERTED: return QStringLiteral("The object has been invalidated by a revert operation above it in the transaction tree.");
    case STG_E_DOCFILECORRUPT: return QStringLiteral("The compound file %1 was produced with an incompatible version of storage.");
    }
    return QStringLiteral("Unknown error 0x%1.").arg(code, 8, 16, QLatin1Char('0'));
}

ECompoundFile::ECompoundFile(quint32 code, QString name, QString detail)
    : Exception((resultMessage(code).replace(QStringLiteral("%1"), name.isEmpty() ? QString() : u'"' + name + u'"')
                 + u' ' + detail).simplified()),
      m_code(code), m_name(std::move(name)), m_detail(std::move(detail))
{
}

int compareNames(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t x = a[i].toUpper().unicode(), y = b[i].toUpper().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------

struct Node {
    QString name;
    EntryType type = EntryType::Stream;
    Node *parent = nullptr;
    std::vector<std::shared_ptr<Node>> children; // in the format's order
    // A stream's content: a clean stream reads from the snapshot (start, baseSize); a changed one
    // holds all its bytes (loaded) or, when it is large in the snapshot, only the sectors that
    // changed over the snapshot's (patched), so that a commit writes just those.
    bool loaded = false;
    QByteArray data;
    quint32 start = ENDOFCHAIN;
    quint64 size = 0;      // the size now, when not loaded
    quint64 baseSize = 0;  // the size in the snapshot
    bool patched = false;
    quint64 validBase = 0; // bytes of the snapshot's content still in force; later ones read zero
    std::map<quint64, QByteArray> patches; // sector index -> the whole sector
    bool chainChecked = false;
    bool dirty = false;
    bool removed = false;
    int openCount = 0;
    ChainCursor cursor; // of reads from the snapshot
    QByteArray ahead;   // what the last small read of a large stream read beyond it
    quint64 aheadPos = 0;
    QByteArray clsid = QByteArray(16, '\0');
    quint32 state = 0;
    quint64 created = 0, modified = 0;

    quint64 currentSize() const { return loaded ? quint64(data.size()) : size; }
    EntryInfo info() const
    {
        return EntryInfo{name, type, type == EntryType::Stream ? currentSize() : 0, clsid, state, created, modified};
    }
    QStringList path() const
    {
        QStringList out;
        for (const Node *n = this; n && n->parent; n = n->parent)
            out.prepend(n->name);
        return out;
    }
    auto find(const QString &n) const
    {
        auto it = std::lower_bound(children.begin(), children.end(), n,
                                   [](const std::shared_ptr<Node> &c, const QString &k) { return compareNames(c->name, k) < 0; });
        return (it != children.end() && compareNames((*it)->name, n) == 0) ? it : children.end();
    }
    void insert(std::shared_ptr<Node> c)
    {
        c->parent = this;
        auto it = std::lower_bound(children.begin(), children.end(), c->name,
                                   [](const std::shared_ptr<Node> &x, const QString &k) { return compareNames(x->name, k) < 0; });
        children.insert(it, std::move(c));
    }
};

struct OpenToken {
    std::shared_ptr<Node> node;
    explicit OpenToken(std::shared_ptr<Node> n) : node(std::move(n)) { ++node->openCount; }
    ~OpenToken() { --node->openCount; }
};

struct Op {
    enum Kind { CreateStorage, Destroy } kind;
    QStringList path;
};

// What one process knows of the free sectors of one file, from the states its roots read and wrote.
struct FreeSectorHistory {
    // For each sector (mini sector) free in the state knownFree describes: the state since which it
    // has been free without a break, as far as this process can tell (its roots wrote every state
    // since); NotFree for the others. A root on a state at or after that one does not use the sector.
    std::optional<quint32> knownFree;
    std::vector<quint32> freeSince, miniFreeSince;
    // The states other processes wrote since this one last knew the file, as open intervals (known,
    // next known): a sector may have been used and freed again in them, unseen.
    std::vector<std::pair<quint32, quint32>> unseen;

    void forget()
    {
        knownFree.reset();
        unseen.clear();
    }
};

// The history of each file that a writable root of this process has open, by device and inode.
std::shared_ptr<FreeSectorHistory> sharedHistory(dev_t device, ino_t inode)
{
    static std::mutex guard;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<FreeSectorHistory>> histories;
    const std::lock_guard<std::mutex> lock(guard);
    std::erase_if(histories, [](const auto &entry) { return entry.second.expired(); });
    std::weak_ptr<FreeSectorHistory> &slot = histories[{device, inode}];
    std::shared_ptr<FreeSectorHistory> history = slot.lock();
    if (!history) {
        history = std::make_shared<FreeSectorHistory>();
        slot = history;
    }
    return history;
}

struct CompoundFile::Private {
    QString path;
    bool writable = false;
    std::shared_ptr<Source> src;
    Layout view; // the snapshot this root reads from
    std::shared_ptr<Node> root;
    std::vector<Op> journal;
    std::vector<std::weak_ptr<Node>> dirtyStreams;
    bool dirty = false;
    std::optional<Layout> disk; // the file's structures as this root last saw or wrote them
    // True while no other root's commit came between the snapshot and this root's commits: then
    // the snapshot follows this root's own commits.
    bool viewIsDisk = true;

    int fd() const { return src->fd; }
    void build();
    // Builds the element tree from view. Nodes of the old tree keep their objects, so that their
    // handles stay valid: they read the new state's content at their path, or count as removed.
    void buildNodes();
    static void takeOver(Node &node, Node &&fresh);
    // The byte past the file's end whose shared lock says which state this root reads from.
    std::optional<quint32> lockedState;
    // What the roots of this process know of the file's free sectors (shared by every writable root
    // of one file, so that a root opened for one change uses again what the others freed).
    std::shared_ptr<FreeSectorHistory> history = std::make_shared<FreeSectorHistory>();
    void noteFreeSectors(Layout &l, bool continued);
    bool lockState(quint32 signature);

    // Every chain of the snapshot checked, once, before its first change: a damaged file is only read.
    void ensureVerified()
    {
        if (!view.verified()) {
            try {
                verifyOwnership(view);
            } catch (const ECompoundFile &e) {
                view.owned.clear();
                rethrowNamed(e, path);
            }
        }
        if (writable && !view.damage.isEmpty())
            throw ECompoundFile(STG_E_DOCFILECORRUPT, path,
                                QStringLiteral("It is damaged: %1. It can be opened only for reading.").arg(view.damage));
    }

    // Bytes of the snapshot's content of a stream; its chain is checked when it is first read.
    QByteArray readBase(Node &n, quint64 pos, quint64 count)
    {
        try {
            if (!n.chainChecked) {
                checkChain(view, n.start, n.baseSize);
                n.chainChecked = true;
            }
            // Small reads of a large stream read ahead, so that reading it piece by piece costs few
            // reads of the file.
            constexpr quint64 ReadAhead = 64 * 1024;
            if (n.baseSize < view.cutoff || count >= ReadAhead)
                return readContent(view, n.start, n.baseSize, pos, count, &n.cursor);
            if (pos < n.aheadPos || pos + count > n.aheadPos + quint64(n.ahead.size())) {
                n.ahead = readContent(view, n.start, n.baseSize, pos, ReadAhead, &n.cursor);
                n.aheadPos = pos;
            }
            return n.ahead.mid(qsizetype(pos - n.aheadPos), qsizetype(count));
        } catch (const ECompoundFile &e) {
            rethrowNamed(e, path);
        }
    }

    QByteArray read(Node &n, quint64 pos, quint64 count)
    {
        const quint64 size = n.currentSize();
        if (pos >= size || count == 0)
            return QByteArray();
        count = std::min(count, size - pos);
        if (n.loaded)
            return n.data.mid(qsizetype(pos), qsizetype(count));
        if (!n.patched)
            return readBase(n, pos, count);
        // Changed sectors from the patches, the others from the snapshot as far as it is in force.
        QByteArray out(qsizetype(count), '\0');
        const quint64 ss = quint64(view.ss), end = pos + count;
        for (quint64 at = pos; at < end;) {
            const quint64 idx = at / ss;
            auto it = n.patches.lower_bound(idx);
            if (it != n.patches.end() && it->first == idx) {
                const quint64 to = std::min(end, (idx + 1) * ss);
                std::memcpy(out.data() + (at - pos), it->second.constData() + (at - idx * ss), size_t(to - at));
                at = to;
                continue;
            }
            const quint64 runEnd = it == n.patches.end() ? end : std::min(end, it->first * ss);
            const quint64 baseEnd = std::min(runEnd, n.validBase);
            if (at < baseEnd) {
                const QByteArray base = readBase(n, at, baseEnd - at);
                std::memcpy(out.data() + (at - pos), base.constData(), size_t(base.size()));
            }
            at = runEnd;
        }
        return out;
    }

    void load(Node &n)
    {
        if (n.loaded)
            return;
        if (n.currentSize() > quint64(MaxImageSize))
            throw ECompoundFile(STG_E_INSUFFICIENTMEMORY, n.name);
        n.data = read(n, 0, n.currentSize());
        n.data.resize(qsizetype(n.currentSize()), '\0');
        n.patches.clear();
        n.patched = false;
        n.loaded = true;
    }

    // Changes of a stream that is large in the snapshot stay sectors over it; others load the stream.
    bool startPatching(Node &n)
    {
        if (n.loaded)
            return false;
        if (!n.patched) {
            if (n.baseSize < view.cutoff) {
                load(n);
                return false;
            }
            n.patched = true;
            n.validBase = n.baseSize;
        }
        return true;
    }
    QByteArray &patch(Node &n, quint64 idx)
    {
        auto it = n.patches.find(idx);
        if (it != n.patches.end())
            return it->second;
        const quint64 ss = quint64(view.ss);
        QByteArray bytes = read(n, idx * ss, ss);
        bytes.resize(qsizetype(ss), '\0');
        return n.patches.emplace(idx, std::move(bytes)).first->second;
    }
    void write(Node &n, quint64 pos, const QByteArray &bytes)
    {
        const quint64 end = pos + quint64(bytes.size());
        if (end < pos)
            throw ECompoundFile(STG_E_INVALIDPARAMETER, n.name);
        if (!startPatching(n)) {
            if (end > quint64(MaxImageSize))
                throw ECompoundFile(STG_E_MEDIUMFULL, n.name);
            if (end > quint64(n.data.size()))
                n.data.resize(qsizetype(end), '\0');
            std::memcpy(n.data.data() + pos, bytes.constData(), size_t(bytes.size()));
            return;
        }
        const quint64 ss = quint64(view.ss);
        if ((end + ss - 1) / ss > MAXREGSECT)
            throw ECompoundFile(STG_E_MEDIUMFULL, n.name);
        for (quint64 at = pos; at < end;) {
            const quint64 idx = at / ss;
            const quint64 to = std::min(end, (idx + 1) * ss);
            std::memcpy(patch(n, idx).data() + (at - idx * ss), bytes.constData() + (at - pos), size_t(to - at));
            at = to;
        }
        n.size = std::max(n.size, end);
    }
    void setSize(Node &n, quint64 newSize)
    {
        if (!startPatching(n)) {
            if (newSize > quint64(MaxImageSize))
                throw ECompoundFile(STG_E_MEDIUMFULL, n.name);
            n.data.resize(qsizetype(newSize), '\0');
            return;
        }
        const quint64 ss = quint64(view.ss);
        if ((newSize + ss - 1) / ss > MAXREGSECT)
            throw ECompoundFile(STG_E_MEDIUMFULL, n.name);
        if (newSize < n.size) {
            n.patches.erase(n.patches.lower_bound((newSize + ss - 1) / ss), n.patches.end());
            auto it = n.patches.find(newSize / ss);
            if (it != n.patches.end() && newSize % ss)
                std::memset(it->second.data() + newSize % ss, 0, size_t(ss - newSize % ss));
            n.validBase = std::min(n.validBase, newSize);
        }
        n.size = newSize;
    }

    void markDirty(const std::shared_ptr<Node> &n)
    {
        if (!n->dirty) {
            n->dirty = true;
            dirtyStreams.push_back(n);
        }
        dirty = true;
    }
    void commit();
};

namespace {

void writeAllFd(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ECompoundFile(errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
        data += n;
        size -= n;
        offset += n;
    }
}

struct FileLock {
    int fd;
    FileLock(int f, int how) : fd(f)
    {
        while (::flock(fd, how) != 0)
            if (errno != EINTR)
                throw ECompoundFile(STG_E_LOCKVIOLATION);
    }
    ~FileLock() { ::flock(fd, LOCK_UN); }
};

// Every open root holds a shared lock on one byte far past any file's end: the byte of the state it
// reads from, ReaderLockAt + that state's transaction signature (a lock of its own open file, so
// roots of one process count apart). A commit that finds a root on an older state writes only past
// the end of the file, so that no sector such a root may still read is written over; when every
// other root reads the file's current state, the sectors free in it are no one's and are used again.
constexpr off_t ReaderLockAt = off_t(1) << 62;
constexpr off_t StateCount = off_t(1) << 32;
constexpr quint32 NotFree = 0xFFFFFFFF;

bool setStateLock(int fd, quint32 signature, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = ReaderLockAt + off_t(signature);
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another root holds the lock of a state in [from, to).
bool statesHeld(int fd, quint32 from, quint32 to)
{
    if (to <= from)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ReaderLockAt + off_t(from);
    fl.l_len = off_t(to) - off_t(from);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

// The oldest state that another root (of any process) holds the lock of, if any.
std::optional<quint32> oldestOtherState(int fd)
{
    const auto held = [fd](off_t start, off_t length) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = ReaderLockAt + start;
        fl.l_len = length;
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
            return true;
        return fl.l_type != F_UNLCK;
    };
    if (!held(0, StateCount))
        return std::nullopt;
    // The lowest locked byte, by halves.
    off_t low = 0, high = StateCount;
    while (high - low > 1) {
        const off_t middle = low + (high - low) / 2;
        if (held(low, middle - low))
            high = middle;
        else
            low = middle;
    }
    // A failed query counts as a reader of the oldest state: nothing is used again.
    return held(low, 1) ? quint32(low) : quint32(0);
}

std::function<void()> commitWriteHook;

} // namespace

void setCommitWriteHook(std::function<void()> hook) { commitWriteHook = std::move(hook); }

void CompoundFile::Private::noteFreeSectors(Layout &l, bool continued)
{
    const quint32 now = l.signature;
    // Across states this root did not write, what was free before and is free now keeps its age;
    // the states between are remembered, and a root reading one of them holds those sectors.
    const bool first = !history->knownFree;
    if (!continued && history->knownFree && *history->knownFree < now)
        history->unseen.emplace_back(*history->knownFree, now);
    const auto note = [&](std::vector<quint32> &since, size_t count, const auto &isFree) {
        if (first || (!continued && history->knownFree && *history->knownFree > now))
            since.clear();
        since.resize(count, NotFree);
        for (size_t i = 0; i < count; ++i) {
            if (!isFree(quint32(i)))
                since[i] = NotFree;
            else if (since[i] == NotFree)
                since[i] = now;
        }
    };
    l.fat.loadAll();
    note(history->freeSince, l.numSectors, [&](quint32 s) { return l.fat.get(s) == FREESECT && !(s < l.owned.size() && l.owned[s]); });
    note(history->miniFreeSince, l.miniFat.size(),
         [&](quint32 m) { return l.miniFat[m] == FREESECT && !(m < l.miniOwned.size() && l.miniOwned[m]); });
    history->knownFree = now;
}

bool CompoundFile::Private::lockState(quint32 signature)
{
    if (fd() < 0)
        return true;
    if (lockedState == signature)
        return true;
    if (!setStateLock(fd(), signature, F_RDLCK))
        return false;
    if (lockedState)
        setStateLock(fd(), *lockedState, F_UNLCK);
    lockedState = signature;
    return true;
}

namespace {
void markRemoved(Node &n)
{
    n.removed = true;
    for (auto &c : n.children)
        markRemoved(*c);
}
} // namespace

void CompoundFile::Private::build()
{
    view = parseLayout(src);
    buildNodes();
}

void CompoundFile::Private::buildNodes()
{
    const DirEntry &re = view.entries[0];
    const std::shared_ptr<Node> kept = root;
    root = std::make_shared<Node>();
    root->name = re.name;
    root->type = EntryType::Root;
    root->clsid = re.clsid;
    root->state = re.state;
    root->created = re.created;
    root->modified = re.modified;

    std::vector<bool> seen(view.entries.size(), false);
    seen[0] = true;
    struct Item { Node *node; quint32 id; int depth; };
    std::vector<Item> work{{root.get(), 0, 0}};
    while (!work.empty()) {
        const Item it = work.back();
        work.pop_back();
        if (it.depth > MaxDepth)
            corrupt("storages are nested too deep");
        for (quint32 c : treeChildren(view, it.id, seen)) {
            const DirEntry &e = view.entries[c];
            auto n = std::make_shared<Node>();
            n->name = e.name;
            n->type = e.type == 1 ? EntryType::Storage : EntryType::Stream;
            n->clsid = e.clsid;
            n->state = e.state;
            n->created = e.created;
            n->modified = e.modified;
            if (n->type == EntryType::Stream) {
                n->start = e.start;
                n->size = n->baseSize = e.size;
                if (e.size > quint64(view.paddedSize()))
                    corrupt("a stream is larger than the file");
            }
            n->parent = it.node;
            it.node->children.push_back(n);
            if (n->type == EntryType::Storage)
                work.push_back({n.get(), c, it.depth + 1});
        }
        std::stable_sort(it.node->children.begin(), it.node->children.end(),
                         [](const auto &a, const auto &b) { return compareNames(a->name, b->name) < 0; });
    }
    if (kept) {
        // Handles hold nodes of the old tree: each node at a path the new tree has too takes the new
        // content in place, and the others count as removed.
        takeOver(*kept, std::move(*root));
        root = kept;
    }
}

void CompoundFile::Private::takeOver(Node &node, Node &&fresh)
{
    std::vector<std::shared_ptr<Node>> children;
    children.reserve(fresh.children.size());
    for (auto &child : fresh.children) {
        const auto old = node.find(child->name);
        if (old != node.children.end() && (*old)->type == child->type) {
            std::shared_ptr<Node> kept = *old;
            node.children.erase(old);
            takeOver(*kept, std::move(*child));
            children.push_back(std::move(kept));
        } else {
            children.push_back(std::move(child));
        }
    }
    for (const auto &gone : node.children)
        markRemoved(*gone);
    Node *const parent = node.parent;
    const int openCount = node.openCount;
    node = std::move(fresh);
    node.parent = parent;
    node.openCount = openCount;
    node.children = std::move(children);
    for (const auto &c : node.children)
        c->parent = &node;
}

// ---------------------------------------------------------------------------------------------------
// Commit: this root's changes applied onto the file's current structures, written copy-on-write.

namespace {

class Writer {
public:
    // Free sectors are used again only where mayReuse (mayReuseMini) allows: another root may still
    // read an older state that uses them. Others go past the end of the file. keep is an older
    // state this root still reads from: its sectors are not used again either.
    Writer(Layout &l, const std::function<bool(quint32)> &mayReuse, const std::function<bool(quint32)> &mayReuseMini,
           const Layout *keep)
        : L(l), per(l.perSector()), oldEnd(l.numSectors)
    {
        L.fat.loadAll();
        L.fat.resize(L.numSectors);
        // Free means free in the FAT and used by no chain: a writer may have marked the last sector
        // of a chain, or a FAT sector, free. Nor does this commit use a sector that the FAT still
        // names as the next of another: a chain that runs on past its size into it (tidy() ends it,
        // so the next commit may).
        std::vector<bool> named(L.numSectors, false), namedMini(L.miniFat.size(), false);
        for (quint32 s = 0; s < L.fat.size(); ++s)
            if (const quint32 next = L.fat.get(s); next < named.size())
                named[next] = true;
        for (const quint32 next : L.miniFat)
            if (next < namedMini.size())
                namedMini[next] = true;
        for (quint32 s = 0; s < L.numSectors; ++s)
            if (isFree(L, s) && !named[s] && !(keep && owns(keep->owned, s)) && mayReuse(s))
                baseFree.push_back(s);
        for (quint32 m = 0; m < L.miniFat.size(); ++m)
            if (isFreeMini(L, m) && !namedMini[m] && !(keep && owns(keep->miniOwned, m)) && mayReuseMini(m))
                baseMiniFree.push_back(m);
        tidy();
    }
    static bool owns(const std::vector<bool> &owned, quint32 i) { return i < owned.size() && owned[i]; }
    static bool isFree(Layout &l, quint32 s) { return l.fat.get(s) == FREESECT && !owns(l.owned, s); }
    static bool isFreeMini(const Layout &l, quint32 m) { return l.miniFat[m] == FREESECT && !owns(l.miniOwned, m); }

    void destroy(const QStringList &path)
    {
        quint32 parent = 0;
        for (qsizetype i = 0; i + 1 < path.size(); ++i) {
            parent = findChild(parent, path[i]);
            if (parent == NOSTREAM || L.entries[parent].type != 1)
                return;
        }
        const quint32 c = findChild(parent, path.last());
        if (c != NOSTREAM)
            destroyEntry(parent, c);
    }

    quint32 ensureStorage(const QStringList &path, qsizetype count)
    {
        quint32 cur = 0;
        for (qsizetype i = 0; i < count; ++i) {
            quint32 c = findChild(cur, path[i]);
            if (c != NOSTREAM && L.entries[c].type != 1) {
                destroyEntry(cur, c);
                c = NOSTREAM;
            }
            if (c == NOSTREAM)
                c = newEntry(cur, path[i], 1);
            cur = c;
        }
        return cur;
    }

    // Writes a stream's content; answers its entry. read gives the node's bytes.
    quint32 setContent(const QStringList &path, const Node &n, const std::function<QByteArray(quint64, quint64)> &read)
    {
        const quint32 parent = ensureStorage(path, path.size() - 1);
        quint32 c = findChild(parent, path.last());
        if (c != NOSTREAM && L.entries[c].type != 2) {
            destroyEntry(parent, c);
            c = NOSTREAM;
        }
        if (c == NOSTREAM)
            c = newEntry(parent, path.last(), 2);
        if (n.patched && n.size >= L.cutoff && n.baseSize >= L.cutoff && L.entries[c].start == n.start
            && L.entries[c].size == n.baseSize) {
            patchContent(c, n, read);
            return c;
        }
        const QByteArray data = n.loaded ? n.data : read(0, n.currentSize());
        releaseContent(L.entries[c]);
        DirEntry &e = L.entries[c];
        e.size = quint64(data.size());
        e.start = ENDOFCHAIN;
        e.clsid = n.clsid;
        e.state = n.state;
        if (data.isEmpty()) {
        } else if (quint64(data.size()) < L.cutoff) {
            quint32 prev = NOSTREAM;
            for (qsizetype done = 0; done < data.size(); done += MiniSectorSize) {
                const quint32 m = allocMini();
                QByteArray piece = data.mid(done, MiniSectorSize);
                piece.resize(MiniSectorSize, '\0');
                writeMini(m, piece);
                if (prev == NOSTREAM)
                    L.entries[c].start = m;
                else
                    setMiniFat(prev, m);
                setMiniFat(m, ENDOFCHAIN);
                prev = m;
            }
        } else {
            quint32 prev = NOSTREAM;
            for (qsizetype done = 0; done < data.size(); done += L.ss) {
                const quint32 s = alloc();
                QByteArray piece = data.mid(done, L.ss);
                piece.resize(L.ss, '\0');
                sectors[s] = piece;
                if (prev == NOSTREAM)
                    L.entries[c].start = s;
                else
                    setFat(prev, s);
                setFat(s, ENDOFCHAIN);
                prev = s;
            }
        }
        changedEntries.insert(c);
        return c;
    }

    // A large stream changed by sectors: its unchanged sectors stay where they are, each changed
    // one goes to a new sector, and the ones it left are free in the new state only.
    void patchContent(quint32 c, const Node &n, const std::function<QByteArray(quint64, quint64)> &read)
    {
        const quint64 ss = quint64(L.ss);
        const std::vector<quint32> old = followChain(L, L.entries[c].start, (n.baseSize + ss - 1) / ss);
        const size_t count = size_t((n.size + ss - 1) / ss);
        std::vector<quint32> chain(count);
        for (size_t i = 0; i < count; ++i) {
            const auto patch = n.patches.find(i);
            if (i < old.size() && patch == n.patches.end() && std::min<quint64>(n.size, (i + 1) * ss) <= n.validBase) {
                chain[i] = old[i];
                continue;
            }
            chain[i] = alloc();
            // Sectors past the file's end that hold only zero bytes are left to the file's growth.
            if (patch == n.patches.end() && i * ss >= n.validBase && chain[i] >= oldEnd)
                continue;
            QByteArray bytes = patch != n.patches.end() ? patch->second : read(i * ss, ss);
            bytes.resize(qsizetype(ss), '\0');
            sectors[chain[i]] = std::move(bytes);
        }
        for (size_t i = 0; i < old.size(); ++i)
            if (i >= count || chain[i] != old[i])
                setFat(old[i], FREESECT);
        for (size_t i = 0; i < count; ++i)
            setFat(chain[i], i + 1 < count ? chain[i + 1] : ENDOFCHAIN);
        DirEntry e = L.entries[c];
        e.start = chain.front();
        e.size = n.size;
        e.clsid = n.clsid;
        e.state = n.state;
        if (!(e == L.entries[c])) {
            L.entries[c] = e;
            changedEntries.insert(c);
        }
    }

    // Lays out the tables and writes everything but the header; returns the new header.
    QByteArray finish(int fd)
    {
        rebuildTrees();
        std::set<quint32> dirChanged;
        const quint32 perDir = quint32(L.ss / DirEntrySize);
        while (L.entries.size() % perDir)
            L.entries.push_back(DirEntry{});
        compactTail(fd, dirChanged);
        relocateTable(L.miniFatChain, miniFatChanged, quint32((L.miniFat.size() + per - 1) / per));
        for (quint32 e : changedEntries)
            dirChanged.insert(e / perDir);
        relocateTable(L.dirChain, dirChanged, quint32(L.entries.size() / perDir));
        layoutFat();

        // Table contents.
        for (size_t i = 0; i < L.miniFatChain.size(); ++i)
            if (isNew(L.miniFatChain[i]))
                sectors[L.miniFatChain[i]] = tableSector([&](size_t k) { return L.miniFat[k]; }, L.miniFat.size(), i);
        for (size_t i = 0; i < L.dirChain.size(); ++i)
            if (isNew(L.dirChain[i])) {
                QByteArray s(L.ss, '\0');
                for (quint32 k = 0; k < perDir; ++k)
                    writeEntry(s.data() + k * DirEntrySize, L.entries[i * perDir + k]);
                sectors[L.dirChain[i]] = s;
            }
        for (size_t i = 0; i < L.fatLocs.size(); ++i)
            if (isNew(L.fatLocs[i]))
                sectors[L.fatLocs[i]] = tableSector([&](size_t k) { return L.fat.get(quint32(k)); }, L.fat.size(), i);
        for (size_t j = 0; j < L.difatLocs.size(); ++j) {
            QByteArray s(L.ss, '\0');
            for (quint32 k = 0; k + 1 < per; ++k) {
                const size_t idx = HeaderDifatCount + j * (per - 1) + k;
                putU32(s.data() + 4 * k, idx < L.fatLocs.size() ? L.fatLocs[idx] : FREESECT);
            }
            putU32(s.data() + 4 * (per - 1), j + 1 < L.difatLocs.size() ? L.difatLocs[j + 1] : ENDOFCHAIN);
            sectors[L.difatLocs[j]] = s;
        }

        for (const auto &[s, bytes] : sectors)
            writeAllFd(fd, bytes.constData(), bytes.size(), L.offset(s));
        for (const auto &[off, bytes] : pieces)
            writeAllFd(fd, bytes.constData(), bytes.size(), off);
        // Free sectors at the end that no root reads (those this commit was allowed to use and did
        // not) are given back: a copy that could use nothing again for a while (another root read an
        // older state) wrote past the end, and without this the file would keep that size for good.
        std::vector<bool> spare(L.numSectors, false);
        for (size_t i = freePos; i < baseFree.size(); ++i)
            if (baseFree[i] < L.numSectors)
                spare[baseFree[i]] = true;
        quint32 end = L.numSectors;
        while (end > 1 && spare[end - 1] && L.fat.get(end - 1) == FREESECT)
            --end;
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            throw ECompoundFile(STG_E_WRITEFAULT);
        if (st.st_size != L.offset(end) && ::ftruncate(fd, L.offset(end)) != 0)
            throw ECompoundFile(errno == ENOSPC || errno == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
        L.numSectors = end;
        L.fileSize = L.offset(end);

        QByteArray h = L.header;
        h.resize(HeaderSize, '\0');
        char *p = h.data();
        putU32(p + 0x28, L.version == 4 ? quint32(L.dirChain.size()) : 0);
        putU32(p + 0x2C, quint32(L.fatLocs.size()));
        putU32(p + 0x30, L.dirChain.front());
        L.signature += 1;
        putU32(p + 0x34, L.signature);
        putU32(p + 0x3C, L.miniFatChain.empty() ? ENDOFCHAIN : L.miniFatChain.front());
        putU32(p + 0x40, quint32(L.miniFatChain.size()));
        putU32(p + 0x44, L.difatLocs.empty() ? ENDOFCHAIN : L.difatLocs.front());
        putU32(p + 0x48, quint32(L.difatLocs.size()));
        for (int i = 0; i < HeaderDifatCount; ++i)
            putU32(p + 0x4C + 4 * i, size_t(i) < L.fatLocs.size() ? L.fatLocs[i] : FREESECT);
        L.header = h;
        return h;
    }

private:
    bool isNew(quint32 s) const { return s >= oldEnd || newSectors.count(s) != 0; }

    // Makes the tables say what the chains use, as the file's sizes bound them. Other writers leave
    // chains that run on past what the size needs (into spare sectors, into the next stream's
    // chain, past the end of the file) and mark sectors in use that nothing uses; left so, a sector
    // given to a new chain would be in two, and a stream that grows along its chain would write
    // over another. Every chain now ends where its size does, what the tables mark in use beyond
    // that is free in the new state (only: roots of older states may hold it until they move on),
    // a directory entry that no tree holds is cleared and a tree out of the order of names is
    // built again.
    void tidy()
    {
        for (quint32 s = 0; s < L.fat.size(); ++s)
            if (!owns(L.owned, s))
                setFat(s, FREESECT);
        for (quint32 s : L.fatLocs)
            setFat(s, FATSECT);
        for (quint32 s : L.difatLocs)
            setFat(s, DIFSECT);
        for (quint32 s : L.chainEnds)
            setFat(s, ENDOFCHAIN);
        for (quint32 m = 0; m < L.miniFat.size(); ++m)
            if (!owns(L.miniOwned, m))
                setMiniFat(m, FREESECT);
        for (quint32 m : L.miniChainEnds)
            setMiniFat(m, ENDOFCHAIN);
        // Entries of the mini FAT past the mini stream's end are not held: a sector of it that has
        // any that is not free is written again (with free ones).
        for (size_t i = L.miniFat.size() / per; i < L.miniFatChain.size(); ++i) {
            const QByteArray bytes = L.sector(L.miniFatChain[i]);
            for (size_t k = 0; k < per; ++k)
                if (i * per + k >= L.miniFat.size() && getU32(bytes.constData() + 4 * k) != FREESECT) {
                    miniFatChanged.insert(quint32(i));
                    break;
                }
        }
        for (quint32 e : L.strayEntries) {
            L.entries[e] = DirEntry{};
            changedEntries.insert(e);
        }
        treeDirty.insert(L.unorderedStorages.begin(), L.unorderedStorages.end());
        // The mini stream is as long as its chain, which holds every mini sector the mini FAT has.
        DirEntry &root = L.entries[0];
        const quint64 miniSize = L.miniChain.empty() ? 0 : quint64(L.miniFat.size()) * MiniSectorSize;
        const quint32 miniStart = L.miniChain.empty() ? ENDOFCHAIN : L.miniChain.front();
        if ((root.size + L.ss - 1) / L.ss != L.miniChain.size() || root.start != miniStart) {
            root.size = miniSize;
            root.start = miniStart;
            changedEntries.insert(0);
        }
        difatChanged = L.difatUntidy;
    }

    // Sectors in use near the end move down into free sectors that may be used again, a few each
    // commit, so that the end of the file comes free and is given back (see finish). Content that
    // this commit did not write is copied from the file: the old sector stays as it is for roots
    // that read it. Table sectors are marked changed and move with the tables.
    void compactTail(int fd, std::set<quint32> &dirChanged)
    {
        // Only where the free sectors that may be used again outnumber half of those in use: a file
        // close to its content is left as it is, and a small commit stays small. Half of them at most
        // are taken, so that the tables this commit still moves find free sectors too.
        const size_t spare = baseFree.size() - std::min(freePos, baseFree.size());
        size_t inUse = 0;
        for (quint32 s = 0; s < L.numSectors; ++s)
            inUse += L.fat.get(s) != FREESECT;
        if (spare < inUse / 2 + 8)
            return;
        const int MaxMoves = int(std::min<size_t>(16, spare / 2));
        struct Owner { int kind; quint32 index; quint32 pred; };
        enum { Dir, MiniFat, Fat, Container, Stream };
        std::unordered_map<quint32, Owner> owner;
        for (size_t i = 0; i < L.dirChain.size(); ++i)
            owner[L.dirChain[i]] = {Dir, quint32(i), 0};
        for (size_t i = 0; i < L.miniFatChain.size(); ++i)
            owner[L.miniFatChain[i]] = {MiniFat, quint32(i), 0};
        for (size_t i = 0; i < L.fatLocs.size(); ++i)
            owner[L.fatLocs[i]] = {Fat, quint32(i), 0};
        for (size_t i = 0; i < L.miniChain.size(); ++i)
            owner[L.miniChain[i]] = {Container, quint32(i), i ? L.miniChain[i - 1] : NOSTREAM};
        for (quint32 e = 1; e < L.entries.size(); ++e) {
            const DirEntry &d = L.entries[e];
            if (d.type != 2 || d.size < L.cutoff || d.start == ENDOFCHAIN)
                continue;
            quint32 pred = NOSTREAM;
            for (quint32 c : followChain(L, d.start, (d.size + L.ss - 1) / L.ss)) {
                owner[c] = {Stream, e, pred};
                pred = c;
            }
        }
        std::set<quint32> written;
        for (const auto &[off, bytes] : pieces)
            written.insert(quint32((off - HeaderSize) / L.ss));
        int moves = 0;
        for (quint32 s = L.numSectors; s-- > 0 && moves < MaxMoves;) {
            if (freePos >= baseFree.size() || baseFree[freePos] >= s)
                break;
            if (L.fat.get(s) == FREESECT || isNew(s) || written.count(s))
                continue;
            const auto it = owner.find(s);
            if (it == owner.end())
                continue; // DIFAT sectors stay
            const Owner o = it->second;
            if (o.kind == Dir) {
                dirChanged.insert(o.index);
            } else if (o.kind == MiniFat) {
                miniFatChanged.insert(o.index);
            } else if (o.kind == Fat) {
                fatChanged.insert(o.index);
            } else {
                QByteArray bytes(L.ss, '\0');
                if (::pread(fd, bytes.data(), size_t(L.ss), L.offset(s)) != L.ss)
                    throw ECompoundFile(STG_E_READFAULT);
                const quint32 next = L.fat.get(s);
                const quint32 t = alloc();
                sectors[t] = bytes;
                setFat(t, next);
                setFat(s, FREESECT);
                if (o.pred != NOSTREAM) {
                    setFat(o.pred, t);
                } else {
                    const quint32 entry = o.kind == Container ? 0 : o.index;
                    L.entries[entry].start = t;
                    changedEntries.insert(entry);
                }
                if (o.kind == Container)
                    L.miniChain[o.index] = t;
                // A later sector of the same chain names this one as its predecessor.
                for (auto &[sector, other] : owner)
                    if (other.pred == s)
                        other.pred = t;
            }
            ++moves;
        }
    }

    template<typename Get>
    QByteArray tableSector(Get get, size_t size, size_t index) const
    {
        QByteArray s(L.ss, '\0');
        for (quint32 k = 0; k < per; ++k) {
            const size_t i = index * per + k;
            putU32(s.data() + 4 * k, i < size ? get(i) : FREESECT);
        }
        return s;
    }

    void setFat(quint32 i, quint32 v)
    {
        if (L.fat.get(i) == v && i < L.fat.size())
            return;
        L.fat.set(i, v);
        fatChanged.insert(i / per);
    }
    void setMiniFat(quint32 i, quint32 v)
    {
        if (L.miniFat[i] == v)
            return;
        L.miniFat[i] = v;
        miniFatChanged.insert(i / per);
    }

    // A sector that the file's current state does not use: a free one, else a new one at the end.
    quint32 alloc()
    {
        quint32 s;
        if (freePos < baseFree.size()) {
            s = baseFree[freePos++];
        } else {
            if (L.numSectors >= MAXREGSECT)
                throw ECompoundFile(STG_E_MEDIUMFULL);
            s = L.numSectors++;
        }
        if (s < oldEnd)
            newSectors.insert(s);
        setFat(s, ENDOFCHAIN);
        return s;
    }

    quint32 allocMini()
    {
        if (miniFreePos < baseMiniFree.size())
            return baseMiniFree[miniFreePos++];
        const quint32 m = quint32(L.miniFat.size());
        L.miniFat.push_back(FREESECT);
        miniFatChanged.insert(m / per);
        const size_t needed = (size_t(m) + 1) * MiniSectorSize / L.ss + (((size_t(m) + 1) * MiniSectorSize) % L.ss ? 1 : 0);
        while (L.miniChain.size() < needed) {
            const quint32 s = alloc();
            sectors[s] = QByteArray(L.ss, '\0');
            if (L.miniChain.empty())
                L.entries[0].start = s;
            else
                setFat(L.miniChain.back(), s);
            L.miniChain.push_back(s);
        }
        L.entries[0].size = quint64(L.miniFat.size()) * MiniSectorSize;
        changedEntries.insert(0);
        return m;
    }

    void writeMini(quint32 m, const QByteArray &bytes)
    {
        const quint32 perContainer = quint32(L.ss / MiniSectorSize);
        const quint32 s = L.miniChain[m / perContainer];
        const int off = int(m % perContainer) * MiniSectorSize;
        auto it = sectors.find(s);
        if (it != sectors.end())
            std::memcpy(it->second.data() + off, bytes.constData(), MiniSectorSize);
        else
            pieces.emplace_back(L.offset(s) + off, bytes);
    }

    void releaseContent(const DirEntry &e)
    {
        if (e.size == 0 || e.start == ENDOFCHAIN)
            return;
        if (e.size < L.cutoff) {
            quint32 m = e.start;
            for (quint64 n = (e.size + MiniSectorSize - 1) / MiniSectorSize; n > 0; --n) {
                if (m >= L.miniFat.size())
                    corrupt("a small stream lies past the end of the mini FAT");
                const quint32 next = L.miniFat[m];
                setMiniFat(m, FREESECT);
                m = next;
            }
        } else {
            for (quint32 s : followChain(L, e.start, (e.size + L.ss - 1) / L.ss))
                setFat(s, FREESECT);
        }
    }

    std::vector<quint32> &children(quint32 storage)
    {
        auto it = childCache.find(storage);
        if (it != childCache.end())
            return it->second;
        std::vector<bool> seen(L.entries.size(), false);
        std::vector<quint32> kids = treeChildren(L, storage, seen);
        std::stable_sort(kids.begin(), kids.end(),
                         [&](quint32 a, quint32 b) { return compareNames(L.entries[a].name, L.entries[b].name) < 0; });
        return childCache[storage] = std::move(kids);
    }

    quint32 findChild(quint32 storage, const QString &name)
    {
        const auto &kids = children(storage);
        auto it = std::lower_bound(kids.begin(), kids.end(), name,
                                   [&](quint32 a, const QString &k) { return compareNames(L.entries[a].name, k) < 0; });
        return (it != kids.end() && compareNames(L.entries[*it].name, name) == 0) ? *it : NOSTREAM;
    }

    quint32 newEntry(quint32 parent, const QString &name, quint8 type)
    {
        auto &kids = children(parent);
        quint32 id = NOSTREAM;
        while (freeEntryPos < L.entries.size()) {
            if (L.entries[freeEntryPos].type == 0) {
                id = quint32(freeEntryPos++);
                break;
            }
            ++freeEntryPos;
        }
        if (id == NOSTREAM) {
            id = quint32(L.entries.size());
            L.entries.push_back(DirEntry{});
        }
        DirEntry &e = L.entries[id];
        e = DirEntry{};
        e.name = name;
        e.type = type;
        changedEntries.insert(id);
        auto it = std::lower_bound(kids.begin(), kids.end(), name,
                                   [&](quint32 a, const QString &k) { return compareNames(L.entries[a].name, k) < 0; });
        kids.insert(it, id);
        treeDirty.insert(parent);
        if (type == 1)
            childCache[id] = {};
        return id;
    }

    void destroyEntry(quint32 parent, quint32 id)
    {
        auto &kids = children(parent);
        kids.erase(std::remove(kids.begin(), kids.end(), id), kids.end());
        treeDirty.insert(parent);
        std::vector<quint32> work{id};
        while (!work.empty()) {
            const quint32 e = work.back();
            work.pop_back();
            if (L.entries[e].type == 1) {
                for (quint32 c : children(e))
                    work.push_back(c);
                childCache.erase(e);
                treeDirty.erase(e);
            } else {
                releaseContent(L.entries[e]);
            }
            L.entries[e] = DirEntry{};
            changedEntries.insert(e);
            freeEntryPos = std::min<size_t>(freeEntryPos, e);
        }
    }

    // Sibling trees of the storages whose children changed: balanced, the deepest level red when it
    // is not full, so that every path holds the same number of black nodes ([MS-CFB] 2.6.4).
    void rebuildTrees()
    {
        for (quint32 storage : treeDirty) {
            const std::vector<quint32> &kids = children(storage);
            const size_t n = kids.size();
            int full = 0;
            while ((size_t(1) << (full + 1)) - 1 <= n)
                ++full; // levels that are complete
            const bool partial = (size_t(1) << full) - 1 != n;
            std::function<quint32(size_t, size_t, int)> build = [&](size_t lo, size_t hi, int depth) -> quint32 {
                if (lo >= hi)
                    return NOSTREAM;
                const size_t mid = lo + (hi - lo) / 2;
                const quint32 id = kids[mid];
                DirEntry e = L.entries[id];
                e.left = build(lo, mid, depth + 1);
                e.right = build(mid + 1, hi, depth + 1);
                e.color = (partial && depth == full) ? 0 : 1;
                if (!(e == L.entries[id])) {
                    L.entries[id] = e;
                    changedEntries.insert(id);
                }
                return id;
            };
            const quint32 top = build(0, n, 0);
            if (L.entries[storage].child != top) {
                L.entries[storage].child = top;
                changedEntries.insert(storage);
            }
        }
    }

    // Moves every changed sector of a table (directory, mini FAT) to a new sector and links the
    // chain again; the sectors it left are freed.
    void relocateTable(std::vector<quint32> &chain, const std::set<quint32> &changed, quint32 count)
    {
        bool any = chain.size() != count;
        for (quint32 i : changed) {
            if (i >= chain.size() || isNew(chain[i]))
                continue;
            const quint32 s = alloc();
            setFat(chain[i], FREESECT);
            chain[i] = s;
            any = true;
        }
        while (chain.size() < count) {
            chain.push_back(alloc());
            any = true;
        }
        if (!any)
            return;
        for (size_t i = 0; i < chain.size(); ++i)
            setFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : ENDOFCHAIN);
    }

    // The FAT and DIFAT sectors: every FAT sector whose entries changed moves to a new sector,
    // which changes the FAT again, until nothing more changes.
    void layoutFat()
    {
        std::set<quint32> moved;
        for (;;) {
            bool changed = false;
            const auto fatNeeded = [&] { return (size_t(L.numSectors) + per - 1) / per; };
            while (L.fatLocs.size() < fatNeeded()) {
                const quint32 s = alloc();
                setFat(s, FATSECT);
                moved.insert(quint32(L.fatLocs.size()));
                L.fatLocs.push_back(s);
                difatChanged = changed = true;
            }
            // (Moving one changes others; those before the one at hand are seen in the next pass.)
            for (bool again = true; again;) {
                again = false;
                for (const quint32 i : fatChanged) {
                    if (i >= L.fatLocs.size() || moved.count(i))
                        continue;
                    const quint32 s = alloc();
                    setFat(s, FATSECT);
                    setFat(L.fatLocs[i], FREESECT);
                    L.fatLocs[i] = s;
                    moved.insert(i);
                    if (i >= HeaderDifatCount)
                        difatChanged = true;
                    again = changed = true;
                }
            }
            const size_t difNeeded = L.fatLocs.size() <= HeaderDifatCount
                ? 0 : (L.fatLocs.size() - HeaderDifatCount + per - 2) / (per - 1);
            if (difatChanged || L.difatLocs.size() < difNeeded) {
                for (quint32 &d : L.difatLocs)
                    if (!isNew(d)) {
                        const quint32 s = alloc();
                        setFat(d, FREESECT);
                        setFat(s, DIFSECT);
                        d = s;
                        changed = true;
                    }
                while (L.difatLocs.size() < difNeeded) {
                    const quint32 s = alloc();
                    setFat(s, DIFSECT);
                    L.difatLocs.push_back(s);
                    changed = true;
                }
                difatChanged = false;
            }
            if (!changed)
                break;
        }
        L.fat.resize(L.fatLocs.size() * per);
    }

    Layout &L;
    const quint32 per;
    const quint32 oldEnd; // the sectors the file had
    std::vector<quint32> baseFree, baseMiniFree;
    size_t freePos = 0, miniFreePos = 0, freeEntryPos = 0;
    std::map<quint32, QByteArray> sectors;
    std::vector<std::pair<qint64, QByteArray>> pieces;
    std::set<quint32> fatChanged, miniFatChanged, changedEntries, treeDirty;
    std::unordered_set<quint32> newSectors;
    std::map<quint32, std::vector<quint32>> childCache;
    bool difatChanged = false;
};

} // namespace

void CompoundFile::Private::commit()
{
    if (!writable)
        throw ECompoundFile(STG_E_ACCESSDENIED);
    if (!dirty)
        return;
    ensureVerified();
    FileLock lock(fd(), LOCK_EX);

    // The file at the path must still be the one this root opened: a program that saves by writing
    // a new file and renaming it over the path, or that deleted the file, leaves this root on a file
    // nobody will read again. It is checked before anything is written and again once the new
    // state is durable, so that a commit that succeeds was in the file at the path.
    struct stat st {};
    if (::fstat(fd(), &st) != 0)
        throw ECompoundFile(STG_E_READFAULT, path);
    const auto checkPath = [&](bool written) {
        struct stat named {};
        const bool atPath = ::stat(QFile::encodeName(path).constData(), &named) == 0;
        const QString when = written ? QStringLiteral("while the changes were written; they are not in it")
                                     : QStringLiteral("since it was opened; the changes were not written");
        if (atPath && (named.st_dev != st.st_dev || named.st_ino != st.st_ino))
            throw ECompoundFile(STG_E_WRITEFAULT, path,
                                QStringLiteral("Another file was put in place of \"%1\" %2.").arg(path, when));
        struct stat now {};
        if (!atPath || ::fstat(fd(), &now) != 0 || now.st_nlink == 0)
            throw ECompoundFile(STG_E_FILENOTFOUND, path, QStringLiteral("It was deleted %1.").arg(when));
    };
    checkPath(false);

    // Another root may have committed since: its header (the transaction signature) tells.
    QByteArray header(HeaderSize, '\0');
    if (::pread(fd(), header.data(), HeaderSize, 0) != HeaderSize)
        throw ECompoundFile(STG_E_DOCFILECORRUPT, path, QStringLiteral("It is damaged: the header is cut short."));
    // A commit gives back only free sectors at the end, and writes a new header: a file shorter than
    // the state this root knows, with that state's header, was cut by something else.
    const Layout &knownState = disk ? *disk : view;
    if (st.st_size < knownState.fileSize && header == knownState.header.left(HeaderSize))
        throw ECompoundFile(STG_E_DOCFILECORRUPT, path,
                            QStringLiteral("It was cut short since it was opened (%1 bytes, %2 before); the changes were not written.")
                                .arg(st.st_size).arg(knownState.fileSize));
    if (!disk || disk->header != header || disk->fileSize != st.st_size) {
        if (viewIsDisk && view.header == header && view.fileSize == st.st_size) {
            disk = view;
        } else {
            viewIsDisk = false;
            try {
                disk = parseLayout(src);
                verifyOwnership(*disk);
            } catch (const ECompoundFile &e) {
                disk.reset();
                rethrowNamed(e, path);
            }
        }
    }
    if (!disk->damage.isEmpty())
        throw ECompoundFile(STG_E_DOCFILECORRUPT, path,
                            QStringLiteral("It is damaged: %1; the changes were not written.").arg(disk->damage));

    std::vector<std::pair<std::shared_ptr<Node>, quint32>> written;
    try {
        if (commitWriteHook)
            commitWriteHook();
        // What this process knows of free sectors holds only when the file is still in the state one
        // of its roots last read or wrote; otherwise every sector free now counts as free since now.
        noteFreeSectors(*disk, history->knownFree == disk->signature);
        const std::optional<quint32> oldest = oldestOtherState(fd());
        // States unseen by this process that no other root reads are no longer of interest; the
        // lowest unseen state that one does read bounds the sectors that may be used again.
        std::erase_if(history->unseen, [&](const auto &gap) { return !oldest || !statesHeld(fd(), gap.first + 1, gap.second); });
        const auto mayReuse = [&](const std::vector<quint32> &since, quint32 i) {
            if (!oldest)
                return true;
            if (i >= since.size() || since[i] == NotFree || since[i] > *oldest)
                return false;
            for (const auto &gap : history->unseen)
                if (gap.first >= since[i])
                    return false;
            return true;
        };
        Writer w(*disk, [&](quint32 sector) { return mayReuse(history->freeSince, sector); },
                 [&](quint32 mini) { return mayReuse(history->miniFreeSince, mini); }, viewIsDisk ? nullptr : &view);
        for (const Op &op : journal) {
            if (op.kind == Op::Destroy)
                w.destroy(op.path);
            else
                w.ensureStorage(op.path, op.path.size());
        }
        for (const auto &weak : dirtyStreams) {
            const auto n = weak.lock();
            if (n && !n->removed && n->dirty)
                written.emplace_back(n, w.setContent(n->path(), *n, [&](quint64 pos, quint64 count) { return read(*n, pos, count); }));
        }
        const QByteArray newHeader = w.finish(fd());
        if (::fdatasync(fd()) != 0)
            throw ECompoundFile(STG_E_WRITEFAULT);
        writeAllFd(fd(), newHeader.constData(), HeaderSize, 0);
        if (::fdatasync(fd()) != 0)
            throw ECompoundFile(STG_E_WRITEFAULT);
        checkPath(true);
        verifyOwnership(*disk);
        noteFreeSectors(*disk, true);
    } catch (const ECompoundFile &e) {
        history->forget();
        disk.reset(); // half-applied: read the file again next time
        rethrowNamed(e, path);
    } catch (...) {
        history->forget();
        disk.reset();
        throw;
    }
    // A root whose snapshot another root's commit made old moves on to the state it has just
    // written: it then reads what every commit so far wrote, its open elements included, and holds
    // no older state in the file (a root that held one for as long as an element stayed open would
    // keep every other root from using again what was freed since, and the file would only grow).
    if (!viewIsDisk) {
        written.clear(); // the tree is built again from the new state
        view = *disk;
        buildNodes();
        viewIsDisk = true;
    }
    // With no other root's commit in between, this root now reads the state it wrote: the streams
    // it wrote read from the file again instead of from memory.
    if (viewIsDisk) {
        view = *disk;
        lockState(view.signature);
        for (const auto &[n, entry] : written) {
            const DirEntry &e = view.entries[entry];
            n->start = e.start;
            n->size = n->baseSize = e.size;
            n->loaded = n->patched = false;
            n->data = QByteArray();
            n->patches.clear();
            n->chainChecked = true;
            n->cursor = ChainCursor{};
            n->ahead = QByteArray();
        }
    }
    journal.clear();
    for (const auto &weak : dirtyStreams)
        if (const auto n = weak.lock())
            n->dirty = false;
    dirtyStreams.clear();
    dirty = false;
}

// ---------------------------------------------------------------------------------------------------

CompoundFile::CompoundFile(std::unique_ptr<Private> p) : d(std::move(p)) {}
CompoundFile::~CompoundFile() = default;

std::shared_ptr<CompoundFile> CompoundFile::create(const QString &path, bool replace, int sectorSize)
{
    if (sectorSize != 512 && sectorSize != 4096)
        throw ECompoundFile(STG_E_INVALIDPARAMETER);
    if (path.isEmpty())
        throw ECompoundFile(STG_E_INVALIDNAME, path);
    if (!replace && QFileInfo::exists(path))
        throw ECompoundFile(STG_E_FILEALREADYEXISTS, path);
    QString why;
    if (!kv::writeFileAtomically(path, emptyImage(sectorSize), &why))
        throw ECompoundFile(QFileInfo(path).absoluteDir().exists() ? STG_E_ACCESSDENIED : STG_E_PATHNOTFOUND, path);
    return open(path, true);
}

std::shared_ptr<CompoundFile> CompoundFile::open(const QString &path, bool writable)
{
    auto p = std::make_unique<Private>();
    p->path = QFileInfo(path).absoluteFilePath();
    p->writable = writable;
    p->src = std::make_shared<Source>();
    p->src->fd = ::open(QFile::encodeName(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (p->fd() < 0)
        throw ECompoundFile(errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED, path);
    struct stat st {};
    if (::fstat(p->fd(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ECompoundFile(STG_E_ACCESSDENIED, path);
    if (writable)
        p->history = sharedHistory(st.st_dev, st.st_ino);
    try {
        // Commits write under the exclusive lock: a shared one gives a whole state. The snapshot is
        // read from the file as it is needed: once its state's lock is held, no commit writes over it.
        FileLock lock(p->fd(), LOCK_SH);
        p->build();
        if (!p->lockState(p->view.signature))
            throw ECompoundFile(STG_E_LOCKVIOLATION, path);
    } catch (const ECompoundFile &e) {
        rethrowNamed(e, p->path);
    }
    return std::make_shared<CompoundFile>(std::move(p));
}

std::shared_ptr<CompoundFile> CompoundFile::openImage(const QByteArray &image)
{
    if (image.size() > MaxImageSize)
        throw ECompoundFile(STG_E_INSUFFICIENTMEMORY);
    auto p = std::make_unique<Private>();
    p->src = std::make_shared<Source>();
    p->src->image = image;
    p->build();
    return std::make_shared<CompoundFile>(std::move(p));
}

bool CompoundFile::isCompoundFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(8);
    return head.size() == 8 && std::memcmp(head.constData(), Signature, 8) == 0;
}

Storage CompoundFile::root()
{
    Storage s;
    s.m_file = shared_from_this();
    s.m_node = d->root;
    return s;
}

void CompoundFile::commit() { d->commit(); }
QString CompoundFile::fileName() const { return d->path; }
int CompoundFile::sectorSize() const { return d->view.ss; }
bool CompoundFile::isWritable() const { return d->writable; }
bool CompoundFile::isDirty() const { return d->dirty; }

// ---------------------------------------------------------------------------------------------------

namespace {
void checkAlive(const std::shared_ptr<Node> &n)
{
    if (!n)
        throw ECompoundFile(STG_E_INVALIDFUNCTION);
    if (n->removed)
        throw ECompoundFile(STG_E_REVERTED);
}
} // namespace

QList<EntryInfo> Storage::elements() const
{
    checkAlive(m_node);
    QList<EntryInfo> out;
    out.reserve(qsizetype(m_node->children.size()));
    for (const auto &c : m_node->children)
        out.append(c->info());
    return out;
}

std::optional<EntryInfo> Storage::element(const QString &name) const
{
    checkAlive(m_node);
    auto it = m_node->find(name);
    if (it == m_node->children.end())
        return std::nullopt;
    return (*it)->info();
}

Storage Storage::openStorage(const QString &name) const
{
    checkAlive(m_node);
    checkName(name);
    auto it = m_node->find(name);
    if (it == m_node->children.end() || (*it)->type != EntryType::Storage)
        throw ECompoundFile(STG_E_FILENOTFOUND, name);
    if ((*it)->openCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    Storage s;
    s.m_file = m_file;
    s.m_node = *it;
    s.m_token = std::make_shared<OpenToken>(*it);
    return s;
}

Stream Storage::openStream(const QString &name) const
{
    checkAlive(m_node);
    checkName(name);
    auto it = m_node->find(name);
    if (it == m_node->children.end() || (*it)->type != EntryType::Stream)
        throw ECompoundFile(STG_E_FILENOTFOUND, name);
    if ((*it)->openCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    Stream s;
    s.m_file = m_file;
    s.m_node = *it;
    s.m_token = std::make_shared<OpenToken>(*it);
    return s;
}

namespace {
// Makes room for a new element name: refused when it exists and replace is not set.
void prepareCreate(CompoundFile::Private &d, Node &parent, const QString &name, bool replace)
{
    if (!d.writable)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    checkName(name);
    d.ensureVerified();
    auto it = parent.find(name);
    if (it == parent.children.end())
        return;
    if (!replace)
        throw ECompoundFile(STG_E_FILEALREADYEXISTS, name);
    if ((*it)->openCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    QStringList path = parent.path();
    path.append((*it)->name);
    d.journal.push_back({Op::Destroy, path});
    markRemoved(**it);
    parent.children.erase(it);
    d.dirty = true;
}
} // namespace

Storage Storage::createStorage(const QString &name, bool replace) const
{
    checkAlive(m_node);
    prepareCreate(*m_file->d, *m_node, name, replace);
    auto n = std::make_shared<Node>();
    n->name = name;
    n->type = EntryType::Storage;
    n->loaded = true;
    m_node->insert(n);
    m_file->d->journal.push_back({Op::CreateStorage, n->path()});
    m_file->d->dirty = true;
    Storage s;
    s.m_file = m_file;
    s.m_node = n;
    s.m_token = std::make_shared<OpenToken>(n);
    return s;
}

Stream Storage::createStream(const QString &name, bool replace) const
{
    checkAlive(m_node);
    prepareCreate(*m_file->d, *m_node, name, replace);
    auto n = std::make_shared<Node>();
    n->name = name;
    n->type = EntryType::Stream;
    n->loaded = true;
    m_node->insert(n);
    m_file->d->markDirty(n);
    Stream s;
    s.m_file = m_file;
    s.m_node = n;
    s.m_token = std::make_shared<OpenToken>(n);
    return s;
}

void Storage::destroyElement(const QString &name) const
{
    checkAlive(m_node);
    checkName(name);
    if (!m_file->d->writable)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    m_file->d->ensureVerified();
    auto it = m_node->find(name);
    if (it == m_node->children.end())
        throw ECompoundFile(STG_E_FILENOTFOUND, name);
    if ((*it)->openCount > 0)
        throw ECompoundFile(STG_E_ACCESSDENIED, name);
    QStringList path = m_node->path();
    path.append((*it)->name);
    m_file->d->journal.push_back({Op::Destroy, path});
    markRemoved(**it);
    m_node->children.erase(it);
    m_file->d->dirty = true;
}

EntryInfo Storage::info() const
{
    checkAlive(m_node);
    EntryInfo i = m_node->info();
    if (m_node->type == EntryType::Root && !m_file->d->path.isEmpty())
        i.name = m_file->d->path;
    return i;
}

void Storage::commit() const
{
    checkAlive(m_node);
    if (m_node->type == EntryType::Root)
        m_file->commit();
}

bool Storage::isRoot() const { return m_node && m_node->type == EntryType::Root; }

quint64 Stream::size() const
{
    checkAlive(m_node);
    return m_node->currentSize();
}

QByteArray Stream::read(quint64 pos, qint64 count) const
{
    checkAlive(m_node);
    if (count <= 0)
        return QByteArray();
    // Clean streams are read from the snapshot each time: nothing is kept but what was written.
    return m_file->d->read(*m_node, pos, quint64(count));
}

void Stream::write(quint64 pos, const QByteArray &bytes)
{
    checkAlive(m_node);
    if (!m_file->d->writable)
        throw ECompoundFile(STG_E_ACCESSDENIED, m_node->name);
    m_file->d->ensureVerified();
    m_file->d->write(*m_node, pos, bytes);
    m_file->d->markDirty(m_node);
}

void Stream::setSize(quint64 newSize)
{
    checkAlive(m_node);
    if (!m_file->d->writable)
        throw ECompoundFile(STG_E_ACCESSDENIED, m_node->name);
    m_file->d->ensureVerified();
    if (m_node->currentSize() == newSize)
        return;
    m_file->d->setSize(*m_node, newSize);
    m_file->d->markDirty(m_node);
}

EntryInfo Stream::info() const
{
    checkAlive(m_node);
    EntryInfo i = m_node->info();
    i.size = size();
    return i;
}

// ---------------------------------------------------------------------------------------------------

QString dumpTree(Storage root)
{
    QStringList lines;
    struct Item { Storage storage; QString prefix; };
    std::vector<Item> work{{std::move(root), QString()}};
    while (!work.empty()) {
        Item it = std::move(work.back());
        work.pop_back();
        for (const EntryInfo &e : it.storage.elements()) {
            const QString path = it.prefix + e.name;
            if (e.type == EntryType::Storage) {
                lines.append(QStringLiteral("D ") + path);
                work.push_back({it.storage.openStorage(e.name), path + u'/'});
            } else {
                const QByteArray data = it.storage.openStream(e.name).readAll();
                lines.append(QStringLiteral("F %1 %2 %3").arg(path).arg(data.size()).arg(
                    QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16))));
            }
        }
    }
    lines.sort();
    return lines.join(u'\n') + u'\n';
}

QString dumpFile(const QString &path) { return dumpTree(CompoundFile::open(path, false)->root()); }

} // namespace kv::cfb
