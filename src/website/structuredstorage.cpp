/*
 * Wraps the kv::cfb compound file engine in storage, stream and info objects, with guarded turning
 * engine errors into EPTStgException. A storage wrapper points to a reference-counted holder of
 * the engine storage and owns wrappers for the levels above it, up to the root. A child or stream
 * gets its own clone of that chain, so it keeps its parents open after the caller drops them.
 * Holders list their open children, which lets a second opening share the first. Release must run
 * from child to parent, because a holder unregisters from its parent as it goes.
 */
#include "website/structuredstorage.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstring>
#include <functional>

using namespace kv::cfb;
using kv::stg::FormatStrPos;

namespace {

// Upper limit for the list given to FormatStrPos: 50 entries pass, 51 throw.
constexpr int MaxSubstitutions = 50;

// "STG: " and the message of the result code, with the element's name in double quotes.
[[noreturn]] void raise(quint32 code, const QString &name = QString())
{
    const QString message = resultMessage(code);
    // The name is inserted as a substitution and not scanned again, so a percent sign inside it
    // stays as it is.
    if (!name.isEmpty())
        throw EPTStgException(QStringLiteral("STG: ") + FormatStrPos(message, {u'"' + name + u'"'}), code);
    // Without a name the placeholder becomes empty, and simplified() removes the doubled or
    // trailing space this leaves behind.
    throw EPTStgException(QStringLiteral("STG: ") + FormatStrPos(message, {QString()}).simplified(), code);
}

// Throws before the engine is called, so an overlong name gets a message of its own instead of the
// text for a result code.
void checkLength(const QString &name)
{
    if (name.size() > MaxNameLength)
        throw EPTStgException(QStringLiteral("STG: Name greater than 31 characters - \"%1\"").arg(name),
                              STG_E_INVALIDNAME);
}

// Runs an engine call; its error becomes the layer's error, named after the element.
template <typename F>
auto guarded(const QString &name, F &&call) -> decltype(call())
{
    // Only ECompoundFile is translated; other exceptions pass through unchanged. As raise does not
    // return, the catch branch needs no value, whatever type the call gives.
    try {
        return call();
    } catch (const ECompoundFile &e) {
        raise(e.code(), name);
    }
}

} // namespace

int TPTStgInfo::Kind() const
{
    // Turns the engine's element type into one of the kind bits that FindNext tests against its
    // filter.
    return ElementType == STGTY_STORAGE ? stgKindStorage : ElementType == STGTY_STREAM ? stgKindStream : stgKindOther;
}

// ---------------------------------------------------------------------------------------------------

TInternalStorage::TInternalStorage(TInternalStorage *parent, kv::cfb::Storage storage)
    : m_parent(parent), m_storage(std::move(storage))
{
    // The parent is entered as a plain pointer without AddRef. What keeps it alive is the chain of
    // wrappers owned by the users of this child.
    if (m_parent)
        m_parent->m_children.append(this);
}

TInternalStorage::~TInternalStorage()
{
    if (m_parent)
        m_parent->m_children.removeOne(this);
    // Child holders left over have no users any more.
    const QList<TInternalStorage *> children = m_children;
    for (TInternalStorage *c : children) {
        c->m_parent = nullptr;
        delete c;
    }
}

void TInternalStorage::Release()
{
    // The last Release deletes the holder, so a caller must not touch it afterwards.
    if (--m_refCount == 0)
        delete this;
}

// ---------------------------------------------------------------------------------------------------

TPTStgStorage::TPTStgStorage(TInternalStorage *holder, std::unique_ptr<TPTStgStorage> parent)
    : m_holder(holder), m_parent(std::move(parent))
{
}

TPTStgStorage::~TPTStgStorage()
{
    // Each step runs even when the one before failed; none of them throws.
    m_info.reset();
    // The holder goes before the parent chain: its destructor removes it from the parent holder's
    // list, and that holder must still exist then.
    if (m_holder)
        m_holder->Release();
    m_parent.reset();
}

std::unique_ptr<TPTStgStorage> TPTStgStorage::CloneChain(const TPTStgStorage &storage)
{
    // The walk goes from the storage up to the root, but a wrapper needs its parent when it is
    // built, so the stack turns the order round. For root, A, B it pushes B, A, root and then
    // builds root, A, B, adding one reference per level.
    TStack<const TPTStgStorage *> stack;
    for (const TPTStgStorage *w = &storage; w; w = w->m_parent.get())
        stack.Push(w);
    std::unique_ptr<TPTStgStorage> built;
    while (!stack.isEmpty()) {
        const TPTStgStorage *w = stack.Pop();
        w->m_holder->AddRef();
        built = std::make_unique<TPTStgStorage>(w->m_holder, std::move(built));
    }
    return built;
}

std::unique_ptr<TPTStgStorage> TPTStgStorage::OpenChild(const QString &name)
{
    // A sub-storage that is open already is shared: the engine would refuse a second opening.
    for (TInternalStorage *child : m_holder->Children()) {
        QString childName;
        try {
            // The name is asked of the engine on each search instead of being kept in the holder.
            childName = child->Storage().info().name;
        } catch (const ECompoundFile &) {
            continue; // destroyed while open
        }
        if (compareNames(childName, name) == 0) {
            // This reference belongs to the new wrapper. Without it, dropping one of two wrappers
            // would delete the holder under the other.
            child->AddRef();
            return std::make_unique<TPTStgStorage>(child, CloneChain(*this));
        }
    }
    Storage opened = guarded(name, [&] { return m_holder->Storage().openStorage(name); });
    // The new holder enters itself in m_holder's list, where the loop above finds it at the next
    // opening.
    auto *holder = new TInternalStorage(m_holder, std::move(opened));
    return std::make_unique<TPTStgStorage>(holder, CloneChain(*this));
}

std::pair<std::unique_ptr<TPTStgStorage>, QString> TPTStgStorage::WalkPath(const QString &path)
{
    // Every level's name is checked before anything is opened.
    const QStringList parts = path.split(u'\\');
    for (const QString &part : parts)
        checkLength(part);
    std::unique_ptr<TPTStgStorage> current = CloneChain(*this);
    // The old wrapper is dropped by the assignment, which is fine because OpenChild gave the new
    // one its own references to the levels above.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        current = current->OpenChild(parts[i]);
    return {std::move(current), parts.last()};
}

std::unique_ptr<TPTStgStream> TPTStgStorage::CreateStream(const QString &name, bool replace)
{
    // Takes a plain name, not a path: unlike OpenStream, nothing is split here, so the stream is
    // made directly in this storage.
    checkLength(name);
    Stream stream = guarded(name, [&] { return m_holder->Storage().createStream(name, replace); });
    return std::make_unique<TPTStgStream>(CloneChain(*this), std::move(stream));
}

std::unique_ptr<TPTStgStream> TPTStgStorage::OpenStream(const QString &path)
{
    std::pair<std::unique_ptr<TPTStgStorage>, QString> walked = WalkPath(path);
    // A reference into the pair; it stays valid below because only walked.first is moved away, and
    // that only after the stream is open.
    const QString &last = walked.second;
    Stream stream = guarded(last, [&] { return walked.first->m_holder->Storage().openStream(last); });
    return std::make_unique<TPTStgStream>(std::move(walked.first), std::move(stream));
}

std::unique_ptr<TPTStgStorage> TPTStgStorage::CreateStorage(const QString &name, bool replace)
{
    checkLength(name);
    Storage created = guarded(name, [&] { return m_holder->Storage().createStorage(name, replace); });
    auto *holder = new TInternalStorage(m_holder, std::move(created));
    return std::make_unique<TPTStgStorage>(holder, CloneChain(*this));
}

std::unique_ptr<TPTStgStorage> TPTStgStorage::OpenStorage(const QString &path)
{
    std::pair<std::unique_ptr<TPTStgStorage>, QString> walked = WalkPath(path);
    return walked.first->OpenChild(walked.second);
}

void TPTStgStorage::DestroyElement(const QString &name)
{
    checkLength(name);
    // Wrappers of a destroyed storage may still exist. Their holders stay in the children list,
    // and OpenChild steps over those the engine no longer gives a name for.
    guarded(name, [&] { m_holder->Storage().destroyElement(name); });
}

void TPTStgStorage::Commit()
{
    guarded(QString(), [&] { m_holder->Storage().commit(); });
}

namespace {
std::unique_ptr<TPTStgInfo> makeInfo(const EntryInfo &e)
{
    auto info = std::make_unique<TPTStgInfo>();
    info->Name = e.name;
    info->ElementType = int(e.type);
    info->Size = e.size;
    info->CreatedTime = e.created;
    info->ModifiedTime = e.modified;
    info->ClassId = e.clsid;
    info->StateBits = e.stateBits;
    return info;
}
} // namespace

TPTStgInfo *TPTStgStorage::Info()
{
    // Read once and then kept, so later changes to size, times or state bits do not show through
    // the same wrapper. The pointer belongs to this wrapper and ends with it.
    if (!m_info) {
        m_info = makeInfo(guarded(QString(), [&] { return m_holder->Storage().info(); }));
        // The mode is not asked from the engine but derived from the level: a holder with a parent
        // is a sub-storage, one without is the root.
        m_info->Mode = m_holder->Parent() ? STGM_READWRITE | STGM_SHARE_EXCLUSIVE
                                          : STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
    }
    return m_info.get();
}

bool TPTStgStorage::FindFirst(int kindFilter, TPTStgSearchRec &rec)
{
    rec.KindFilter = kindFilter;
    rec.Info.reset();
    // The element list is fetched once here, and FindNext only steps through it.
    rec.Elements = guarded(QString(), [&] { return m_holder->Storage().elements(); });
    rec.Next = 0;
    return FindNext(rec);
}

bool TPTStgStorage::FindNext(TPTStgSearchRec &rec)
{
    while (rec.Next < rec.Elements.size()) {
        // Next moves on before the filter is tested, so a skipped element is not looked at again.
        // The filter is a bit mask and can let several kinds through.
        std::unique_ptr<TPTStgInfo> info = makeInfo(rec.Elements[rec.Next++]);
        if (rec.KindFilter & info->Kind()) {
            rec.Info = std::move(info);
            return true;
        }
    }
    // Info is empty after the last match, so it may be used only while the result is true.
    rec.Info.reset();
    return false;
}

void TPTStgStorage::FindClose(TPTStgSearchRec &rec)
{
    rec.Info.reset();
    rec.Elements.clear();
    rec.Next = 0;
}

// ---------------------------------------------------------------------------------------------------

TPTStgStream::TPTStgStream(std::unique_ptr<TPTStgStorage> storage, kv::cfb::Stream stream)
    : m_storage(std::move(storage)), m_stream(std::move(stream))
{
    // Unbuffered matters because Read and Write go straight to m_stream at pos(); a buffer in
    // QIODevice could hold bytes that no longer match. Opening also puts the position at 0.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TPTStgStream::~TPTStgStream()
{
    // The engine stream is replaced by an empty one first, so it is gone before the storage it
    // lies in may be closed.
    m_stream = kv::cfb::Stream();
    m_storage.reset();
}

qint64 TPTStgStream::size() const
{
    try {
        return qint64(m_stream.size());
    } catch (const ECompoundFile &) {
        // The exception stops here and an unreadable size counts as 0, so Seek from the end then
        // measures from 0.
        return 0;
    }
}

qint64 TPTStgStream::readData(char *data, qint64 maxSize)
{
    try {
        // Called by QIODevice, which moves the position on by the returned count itself; a seek
        // here would count the bytes twice. Errors become -1, the base class's sign of failure,
        // where Read throws.
        const QByteArray bytes = m_stream.read(quint64(pos()), maxSize);
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
        return bytes.size();
    } catch (const ECompoundFile &) {
        return -1;
    }
}

qint64 TPTStgStream::writeData(const char *data, qint64 maxSize)
{
    try {
        // As in readData, the position is left for QIODevice to advance.
        m_stream.write(quint64(pos()), QByteArray(data, qsizetype(maxSize)));
        return maxSize;
    } catch (const ECompoundFile &) {
        return -1;
    }
}

void TPTStgStream::SetSize(qint32 newSize)
{
    // Must be caught before the cast, since -1 as quint64 would ask for an enormous stream.
    if (newSize < 0)
        raise(STG_E_INVALIDPARAMETER);
    guarded(QString(), [&] { m_stream.setSize(quint64(newSize)); });
}

qint32 TPTStgStream::Read(char *buffer, qint32 count)
{
    if (count <= 0)
        return 0;
    const QByteArray bytes = guarded(QString(), [&] { return m_stream.read(quint64(pos()), count); });
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    // Moves on by the bytes delivered, not by count, so a short read at the end leaves the
    // position right behind the last byte.
    QIODevice::seek(pos() + bytes.size());
    return qint32(bytes.size());
}

qint32 TPTStgStream::Write(const char *buffer, qint32 count)
{
    if (count <= 0)
        return 0;
    guarded(QString(), [&] { m_stream.write(quint64(pos()), QByteArray(buffer, count)); });
    // This bypasses QIODevice::write, so the position has to be moved by hand for the next call to
    // continue here.
    QIODevice::seek(pos() + count);
    return count;
}

qint32 TPTStgStream::Seek(qint32 offset, int origin)
{
    // Computed in 64 bits so that the sum can not overflow before the range check. With a size of
    // 100, offset -4 and origin 2 give 96; at position 10, offset -12 and origin 1 give -2 and
    // raise, leaving the position unchanged.
    qint64 target = offset;
    if (origin == 1)
        target += pos();
    else if (origin == 2)
        target += size();
    else if (origin != 0)
        raise(STG_E_INVALIDFUNCTION);
    // The upper bound is the largest qint32, the type of the result. A target behind the end of
    // the stream is not rejected here.
    if (target < 0 || target > 0x7FFFFFFF)
        raise(STG_E_INVALIDFUNCTION);
    QIODevice::seek(target);
    return qint32(target);
}

// ---------------------------------------------------------------------------------------------------

namespace {
std::unique_ptr<TPTStgStorage> wrapRoot(const std::shared_ptr<CompoundFile> &file)
{
    // The null parent marks the root, which Info() uses to choose the mode.
    return std::make_unique<TPTStgStorage>(new TInternalStorage(nullptr, file->root()), nullptr);
}
} // namespace

std::unique_ptr<TPTStgStorage> CreateStorageFile(const QString &fileName, quint32 mode)
{
    QString name = fileName;
    // An empty file name asks for a temporary file, named ~kv, 12 hex digits of a new UUID and
    // .tmp. Id128 gives the digits without braces or dashes, so the first 12 are all hex.
    if (name.isEmpty()) {
        const QString folder = kv::privateTempFolder();
        if (folder.isEmpty())
            raise(STG_E_ACCESSDENIED);
        name = QDir(folder).filePath(QStringLiteral("~kv") + QUuid::createUuid().toString(QUuid::Id128).left(12)
                                     + QStringLiteral(".tmp"));
    }
    // Of mode, only the STGM_CREATE bit is passed on.
    return wrapRoot(guarded(name, [&] { return CompoundFile::create(name, (mode & STGM_CREATE) != 0); }));
}

std::unique_ptr<TPTStgStorage> OpenStorageFile(const QString &fileName, quint32 mode)
{
    // Either write bit makes the file writable; the sharing and transaction bits have no effect
    // here.
    const bool writable = (mode & (STGM_WRITE | STGM_READWRITE)) != 0;
    return wrapRoot(guarded(fileName, [&] { return CompoundFile::open(fileName, writable); }));
}

bool IsStorageFile(const QString &fileName)
{
    return CompoundFile::isCompoundFile(fileName);
}

QString kv::stg::FormatStrPos(const QString &format, const QStringList &substitutions)
{
    if (substitutions.size() > MaxSubstitutions)
        throw EPTStgException(QStringLiteral("FormatStrPos: Too many substitution strings"), STG_E_INVALIDPARAMETER);
    if (format.isEmpty())
        return QStringLiteral("Exception");
    // %1 to %99 insert a substitution (an absent one inserts nothing), "%%" is a percent sign.
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A percent sign at the very end has nothing to combine with and is copied as it is.
        if (c != u'%' || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        const QChar next = format[i + 1];
        if (next == u'%') {
            out.append(u'%');
            ++i;
        } else if (next.isDigit() && next != u'0') {
            int number = next.digitValue();
            ++i;
            // A second digit is always taken as part of the number: %12 means substitution 12, not
            // substitution 1 followed by a 2.
            if (i + 1 < format.size() && format[i + 1].isDigit()) {
                number = number * 10 + format[i + 1].digitValue();
                ++i;
            }
            // Numbers start at 1 and the list at 0. With two substitutions, %2 inserts entry 1 and
            // %3 vanishes from the output.
            if (number <= substitutions.size())
                out.append(substitutions[number - 1]);
        } else {
            // Only the percent sign is copied and i stays on it, so the next round handles the
            // character after it: %x and %0 come out unchanged.
            out.append(c);
        }
    }
    return out;
}
