#pragma once
// Wrappers over the compound-file engine for WebSite files: opening and creating files, walking
// storage paths, creating, opening, enumerating and deleting elements, and a stream as a QIODevice.
//
// A wrapper (TPTStgStorage) stands for one open storage. Every wrapper handed out by an open or
// create operation owns a private chain of parent wrappers up to the root, so the file stays open as
// long as any wrapper or stream made from it lives. The open storages themselves are shared through
// holders (TInternalStorage) with a reference count: a sub-storage that is already open is reused
// instead of opened again, because open elements are exclusive.
//
// Every failure raises EPTStgException with the result code and a text that starts with "STG: ".

#include "platform/compoundfile.h"
#include "platform/exception.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// Open and create modes (the structured-storage STGM bits that WebSite files use).
enum : quint32 {
    STGM_READ = 0x0,
    STGM_WRITE = 0x1,
    STGM_READWRITE = 0x2,
    STGM_SHARE_EXCLUSIVE = 0x10,
    STGM_SHARE_DENY_NONE = 0x40,
    STGM_CREATE = 0x1000,
    STGM_TRANSACTED = 0x10000,
};

// Element types of TPTStgInfo.
enum : int { STGTY_STORAGE = 1, STGTY_STREAM = 2 };
// Kind filter bits of FindFirst, and the kinds that TPTStgInfo::Kind answers.
enum : int { stgKindStorage = 1, stgKindStream = 2, stgKindOther = 3 };

class EPTStgException : public Exception {
public:
    EPTStgException(const QString &message, quint32 code) : Exception(message), m_code(code) {}
    quint32 ErrorCode() const { return m_code; }

private:
    quint32 m_code;
};

// The element information record of one storage or stream.
class TPTStgInfo {
public:
    QString Name;
    int ElementType = 0; // 1 storage, 2 stream, 5 root
    quint64 Size = 0;
    quint64 ModifiedTime = 0, CreatedTime = 0, AccessedTime = 0;
    quint32 Mode = 0;
    QByteArray ClassId;
    quint32 StateBits = 0;

    // 1 a storage, 2 a stream, 3 anything else.
    int Kind() const;
};

// A last-in-first-out list, used while cloning wrapper chains.
template <typename T>
class TStack : public QList<T> {
public:
    void Push(T item) { this->append(std::move(item)); }
    T Pop() { return this->takeLast(); }
};

// The shared holder of one open storage of the engine.
class TInternalStorage {
public:
    TInternalStorage(TInternalStorage *parent, kv::cfb::Storage storage);
    void AddRef() { ++m_refCount; }
    void Release();
    TInternalStorage *Parent() const { return m_parent; }
    const kv::cfb::Storage &Storage() const { return m_storage; }
    const QList<TInternalStorage *> &Children() const { return m_children; }
    int RefCount() const { return m_refCount; }

private:
    ~TInternalStorage();
    TInternalStorage *m_parent;
    kv::cfb::Storage m_storage;
    QList<TInternalStorage *> m_children;
    int m_refCount = 1;
};

class TPTStgStream;
struct TPTStgSearchRec;

class TPTStgStorage {
public:
    // A wrapper over holder, taking over one reference of it; parent is owned.
    TPTStgStorage(TInternalStorage *holder, std::unique_ptr<TPTStgStorage> parent);
    ~TPTStgStorage();
    TPTStgStorage(const TPTStgStorage &) = delete;
    TPTStgStorage &operator=(const TPTStgStorage &) = delete;

    std::unique_ptr<TPTStgStream> CreateStream(const QString &name, bool replace);
    std::unique_ptr<TPTStgStream> OpenStream(const QString &path);
    std::unique_ptr<TPTStgStorage> CreateStorage(const QString &name, bool replace);
    std::unique_ptr<TPTStgStorage> OpenStorage(const QString &path);
    void DestroyElement(const QString &name);
    void Commit();
    // The information of this storage, made once. A root's name is the file's full path.
    TPTStgInfo *Info();

    bool FindFirst(int kindFilter, TPTStgSearchRec &rec);
    bool FindNext(TPTStgSearchRec &rec);
    void FindClose(TPTStgSearchRec &rec);

    TInternalStorage *Holder() const { return m_holder; }
    TPTStgStorage *Parent() const { return m_parent.get(); }

    // A new chain of wrappers over the same holders, from storage up to the root.
    static std::unique_ptr<TPTStgStorage> CloneChain(const TPTStgStorage &storage);

private:
    std::pair<std::unique_ptr<TPTStgStorage>, QString> WalkPath(const QString &path);
    std::unique_ptr<TPTStgStorage> OpenChild(const QString &name);

    TInternalStorage *m_holder;
    std::unique_ptr<TPTStgStorage> m_parent;
    std::unique_ptr<TPTStgInfo> m_info;
};

// The enumeration record of FindFirst, FindNext and FindClose.
struct TPTStgSearchRec {
    std::unique_ptr<TPTStgInfo> Info;
    int KindFilter = 0;
    QList<kv::cfb::EntryInfo> Elements; // the enumerator's snapshot
    qsizetype Next = 0;
};

// One open stream; keeps its storage chain open until it is destroyed.
class TPTStgStream : public QIODevice {
    Q_OBJECT
public:
    TPTStgStream(std::unique_ptr<TPTStgStorage> storage, kv::cfb::Stream stream);
    ~TPTStgStream() override;

    // The stream operations with 32-bit positions and sizes. Seek origins: 0 from the beginning,
    // 1 from the current position, 2 from the end.
    void SetSize(qint32 size);
    qint32 Read(char *buffer, qint32 count);
    qint32 Write(const char *buffer, qint32 count);
    qint32 Seek(qint32 offset, int origin);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    std::unique_ptr<TPTStgStorage> m_storage;
    kv::cfb::Stream m_stream;
};

std::unique_ptr<TPTStgStorage> CreateStorageFile(const QString &fileName, quint32 mode);
std::unique_ptr<TPTStgStorage> OpenStorageFile(const QString &fileName, quint32 mode);
bool IsStorageFile(const QString &fileName);

// Inserts up to 50 substitution strings (%1 ... %50) into a message text. In a namespace of its own:
// the shell's helper of the same name and shape formats differently, and both link into the program.
namespace kv::stg {
QString FormatStrPos(const QString &format, const QStringList &substitutions);
}
