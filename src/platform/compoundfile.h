#pragma once
// Our engine for the Compound File Binary Format (Microsoft's published [MS-CFB]): a file system of
// storages (folders) and streams (files) inside one file.
//
// A CompoundFile is one open root. It reads version 3 (512-byte sectors) and version 4 (4096-byte
// sectors) files and writes both. Every root is transacted: changes live in this object until
// commit(). The view of a root is a snapshot of the file as it was when it was opened; commits of
// other roots are seen only after opening the file again, or after this root's own commit when
// none of its elements is open then.
//
// Opening reads the header, the directory and the mini FAT; the FAT is read a sector at a time as
// chains reach it and stream content only when it is read, so opening costs the same whatever the
// file's size. The snapshot stays readable in the file itself: every open root holds a shared
// record lock on the byte far past any file's end that stands for the state it reads (its
// transaction signature), and a commit uses a free sector again only when no other root reads a
// state in which that sector may be in use; other new sectors go past the end of the file. The roots
// of one process share what they know of free sectors. After its own commit a root reads the state
// it wrote (also what other roots committed before it), through the handles open on it too: a
// handle whose element another root destroyed counts as reverted. A chain is checked (in the file,
// no loop, as long as its size) when its stream is first read; every chain of the file, and that no sector belongs to two of
// them, before the first change of a writable root and in every commit: a damaged file is read,
// never written.
//
// A commit
//   - takes an exclusive lock on the file (flock), so commits of several processes or several roots
//     of one process never interleave;
//   - re-reads the file's structures when another root committed since (the header's transaction
//     signature tells), and applies only this root's changes onto them: the streams it wrote, the
//     storages and streams it created or destroyed. Another root's values that this one did not
//     touch are kept;
//   - leaves the tables saying exactly what is in use: every chain as long as its size needs (other
//     writers leave chains that run on past it, and mark sectors in use that nothing uses), what
//     shrank given back, no sector in two chains, the mini stream's chain as long as its size. A
//     sector that a chain still names, even one running on past its size, is not used again until
//     a commit has ended that chain;
//   - writes copy-on-write: changed sectors go to sectors that are free in the file or to its end, and
//     the header is written last, so a crash leaves the old or the new state, never a mix. A large
//     stream changed in place keeps its unchanged sectors: a commit writes the sectors that changed;
//     the sectors they replace are free only in the new state;
//   - checks that the file is still the one at the path before it writes and again once the new
//     state is durable, so that a commit into a file deleted or replaced meanwhile fails.
//
// Storages and streams are opened share-exclusive, as the platform's structured storage does: an
// element that is open through a handle can not be opened a second time until that handle is gone.
//
// Errors are ECompoundFile exceptions carrying a structured-storage result code (STG_E_...).

#include "platform/exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv::cfb {

// Result codes of the structured-storage interfaces, as the platform defines them.
enum : quint32 {
    STG_E_INVALIDFUNCTION = 0x80030001,
    STG_E_FILENOTFOUND = 0x80030002,
    STG_E_PATHNOTFOUND = 0x80030003,
    STG_E_ACCESSDENIED = 0x80030005,
    STG_E_INSUFFICIENTMEMORY = 0x80030008,
    STG_E_WRITEFAULT = 0x8003001D,
    STG_E_READFAULT = 0x8003001E,
    STG_E_LOCKVIOLATION = 0x80030021,
    STG_E_FILEALREADYEXISTS = 0x80030050,
    STG_E_INVALIDPARAMETER = 0x80030057,
    STG_E_MEDIUMFULL = 0x80030070,
    STG_E_INVALIDHEADER = 0x800300FB,
    STG_E_INVALIDNAME = 0x800300FC,
    STG_E_REVERTED = 0x80030102,
    STG_E_DOCFILECORRUPT = 0x80030109,
};

// The message of a result code, with "%1" where the element's name goes when the code has one.
QString resultMessage(quint32 code);

class ECompoundFile : public Exception {
public:
    // detail says what exactly is wrong (the damage of a corrupt file); it follows the code's message.
    ECompoundFile(quint32 code, QString name = QString(), QString detail = QString());
    quint32 code() const { return m_code; }
    const QString &name() const { return m_name; }
    const QString &detail() const { return m_detail; }

private:
    quint32 m_code;
    QString m_name;
    QString m_detail;
};

enum class EntryType : quint8 { Unknown = 0, Storage = 1, Stream = 2, Root = 5 };

struct EntryInfo {
    QString name;
    EntryType type = EntryType::Unknown;
    quint64 size = 0; // streams; 0 for storages
    QByteArray clsid; // 16 bytes
    quint32 stateBits = 0;
    quint64 created = 0;  // FILETIME
    quint64 modified = 0; // FILETIME
};

// The longest element name: 31 UTF-16 units (the 32nd is the terminator in the directory entry).
constexpr int MaxNameLength = 31;

// Element names order as the format says: the shorter name first, names of one length by their
// upper-cased UTF-16 units. Answers <0, 0 or >0.
int compareNames(const QString &a, const QString &b);

class CompoundFile;
struct Node;
struct OpenToken;

class Stream {
public:
    Stream() = default;
    quint64 size() const;
    // Up to count bytes from pos (fewer at the end of the stream).
    QByteArray read(quint64 pos, qint64 count) const;
    QByteArray readAll() const { return read(0, qint64(size())); }
    // Writes data at pos, growing the stream (with zero bytes when pos lies past its end).
    void write(quint64 pos, const QByteArray &data);
    void setSize(quint64 size);
    EntryInfo info() const;
    bool isValid() const { return m_node != nullptr; }

private:
    friend class Storage;
    std::shared_ptr<CompoundFile> m_file;
    std::shared_ptr<Node> m_node;
    std::shared_ptr<OpenToken> m_token;
};

class Storage {
public:
    Storage() = default;
    // The direct children in the format's order.
    QList<EntryInfo> elements() const;
    std::optional<EntryInfo> element(const QString &name) const;
    Storage openStorage(const QString &name) const;
    Storage createStorage(const QString &name, bool replace) const;
    Stream openStream(const QString &name) const;
    Stream createStream(const QString &name, bool replace) const;
    // Removes a stream, or a storage with everything in it.
    void destroyElement(const QString &name) const;
    EntryInfo info() const;
    // The root commits the file; a sub-storage is not transacted of its own and has nothing to do.
    void commit() const;
    bool isRoot() const;
    bool isValid() const { return m_node != nullptr; }
    std::shared_ptr<CompoundFile> file() const { return m_file; }

private:
    friend class CompoundFile;
    std::shared_ptr<CompoundFile> m_file;
    std::shared_ptr<Node> m_node;
    std::shared_ptr<OpenToken> m_token;
};

class CompoundFile : public std::enable_shared_from_this<CompoundFile> {
public:
    struct Private;
    ~CompoundFile();

    // Makes a new empty file (sectorSize 512 or 4096) and opens it for writing. An existing file is
    // replaced when replace is set, else STG_E_FILEALREADYEXISTS.
    static std::shared_ptr<CompoundFile> create(const QString &path, bool replace = true, int sectorSize = 512);
    static std::shared_ptr<CompoundFile> open(const QString &path, bool writable);
    // A read-only root over bytes in memory.
    static std::shared_ptr<CompoundFile> openImage(const QByteArray &image);
    // True when the file exists and starts with the format's signature.
    static bool isCompoundFile(const QString &path);

    Storage root();
    void commit();
    QString fileName() const;
    int sectorSize() const;
    bool isWritable() const;
    // True while there are changes that are not committed.
    bool isDirty() const;

    explicit CompoundFile(std::unique_ptr<Private> d);

private:
    friend class Storage;
    friend class Stream;
    std::unique_ptr<Private> d;
};

// For tests: called in every commit after the file at the path was checked and before anything is
// written (an empty function removes it).
void setCommitWriteHook(std::function<void()> hook);

// A text dump of a file's tree for golden and round-trip tests: one line per element, sorted by
// path ("/"-separated): "D path" for a storage, "F path size sha256-prefix" for a stream.
QString dumpTree(Storage root);
QString dumpFile(const QString &path);

} // namespace kv::cfb
