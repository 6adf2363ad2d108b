/*
 * Reads, writes, deletes and lists named values kept as streams inside the storages of a compound
 * file. Value reads and writes go through openValue, which opens the storage at a path and then
 * the stream in it, and for writes makes what is absent. Numbers, bytes and blobs share
 * writeAtStart and readAtStart, which touch only the leading bytes, while texts use the whole
 * stream and resize it to fit. Storage errors travel up as exceptions until a helper or public
 * call catches them and returns a default or simply stops.
 */
#include "website/structuredfile.h"

#include <QStringDecoder>

#include <cstring>

namespace {

QByteArray encodeText(const QString &text) { return text.toUtf8(); }

QString decodeText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. The result goes into a QString at once because decoding happens in that conversion;
    // hasError asked earlier would have nothing to report. A lone byte 0xE9, for example, is not
    // valid UTF-8 and comes back as U+00E9.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Members are destroyed in reverse order, so the stream goes before the storage it was opened
// from; keep storage declared first.
struct Value {
    std::unique_ptr<TPTStgStorage> storage;
    std::unique_ptr<TPTStgStream> stream;
};

// The value's storage and stream, made when create is set. Throws when they can not be had.
Value openValue(TPTStgStorage *storage, const QString &path, const QString &name, bool create)
{
    Value v;
    v.storage = OpenValueStorage(storage, path, create);
    if (!v.storage)
        throw EPTStgException(QStringLiteral("STG: "), 0);
    try {
        v.stream = v.storage->OpenStream(name);
    } catch (const EPTStgException &) {
        if (!create)
            throw;
        // Any failed opening leads here, not only an absent stream. If creating fails too, that
        // exception reaches the caller.
        v.stream = v.storage->CreateStream(name, false);
    }
    return v;
}

QByteArray readAll(TPTStgStream &stream)
{
    // size() gives 0 when the engine fails and Read may deliver less than asked, so the array is
    // cut to what was really read. Reading starts at the current position, which is 0 for a stream
    // just opened.
    QByteArray bytes(qsizetype(stream.size()), '\0');
    bytes.truncate(stream.Read(bytes.data(), qint32(bytes.size())));
    return bytes;
}

// Writes bytes at position 0 without truncating and commits storage, when the stored bytes differ
// from them (or always, when onlyWhenChanged is false).
void writeAtStart(TPTStgStorage *storage, const QString &path, const QString &name, const QByteArray &bytes,
                  bool onlyWhenChanged)
{
    try {
        Value v = openValue(storage, path, name, true);
        if (onlyWhenChanged) {
            // Only the leading bytes are compared: a stream of 05 00 00 00 followed by more bytes
            // counts as equal to the integer 5.
            QByteArray stored(bytes.size(), '\0');
            if (v.stream->Read(stored.data(), qint32(stored.size())) == bytes.size() && stored == bytes)
                return;
            // The comparison has moved the position, to 4 after a stored integer for example;
            // without this step the new bytes would land behind the old ones.
            v.stream->Seek(0, 0);
        }
        v.stream->Write(bytes.constData(), qint32(bytes.size()));
        // The stream is let go before its storage, and both before the caller's storage is
        // committed.
        v.stream.reset();
        v.storage.reset();
        storage->Commit();
    } catch (const Exception &) {
    }
}

QByteArray readAtStart(TPTStgStorage *storage, const QString &path, const QString &name, qint32 size)
{
    try {
        Value v = openValue(storage, path, name, false);
        QByteArray bytes(size, '\0');
        // A stream shorter than size gives a shorter array, which is how the callers notice a
        // value that is cut off.
        bytes.truncate(v.stream->Read(bytes.data(), size));
        return bytes;
    } catch (const Exception &) {
        return QByteArray();
    }
}

void listElements(TPTStgStorage *storage, const QString &path, QStringList &list, int kind)
{
    // Cleared before the attempt, so a failed call leaves no names from an earlier one.
    list.clear();
    try {
        std::unique_ptr<TPTStgStorage> s = OpenValueStorage(storage, path, false);
        if (!s)
            return;
        TPTStgSearchRec rec;
        for (bool found = s->FindFirst(kind, rec); found; found = s->FindNext(rec))
            list.append(rec.Info->Name);
        s->FindClose(rec);
    } catch (const Exception &) {
    }
}

} // namespace

std::unique_ptr<TPTStgStorage> OpenValueStorage(TPTStgStorage *storage, const QString &path, bool create)
{
    if (!storage || path.isEmpty())
        return nullptr;
    try {
        // Opening splits the path into levels, whereas the creation below passes the whole path on
        // as a single name.
        return storage->OpenStorage(path);
    } catch (const Exception &) {
    }
    if (!create)
        return nullptr;
    try {
        return storage->CreateStorage(path, false);
    } catch (const Exception &) {
        return nullptr;
    }
}

QString ReadStgString(TPTStgStorage *storage, const QString &path, const QString &name)
{
    try {
        Value v = openValue(storage, path, name, false);
        return decodeText(readAll(*v.stream));
    } catch (const Exception &) {
        return QString();
    }
}

void WriteStgString(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text)
{
    // An empty text leaves a stored value as it is; UpdateStgString does not skip it and can
    // shrink a stream to nothing.
    if (text.isEmpty())
        return;
    try {
        const QByteArray bytes = encodeText(text);
        Value v = openValue(storage, path, name, true);
        // Sizing first drops the tail of a longer old text: "abc" over "abcdef" leaves 3 bytes.
        // The stream is freshly opened, so writing starts at 0 without a Seek.
        v.stream->SetSize(qint32(bytes.size()));
        v.stream->Write(bytes.constData(), qint32(bytes.size()));
        v.stream.reset();
        v.storage.reset();
        storage->Commit();
    } catch (const Exception &) {
    }
}

void UpdateStgString(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text)
{
    try {
        const QByteArray bytes = encodeText(text);
        Value v = openValue(storage, path, name, true);
        if (readAll(*v.stream) == bytes)
            return;
        v.stream->SetSize(qint32(bytes.size()));
        // readAll left the position at the end of the old text, so it has to go back before
        // writing.
        v.stream->Seek(0, 0);
        v.stream->Write(bytes.constData(), qint32(bytes.size()));
        v.stream.reset();
        v.storage.reset();
        storage->Commit();
    } catch (const Exception &) {
    }
}

namespace {
QByteArray integerBytes(qint32 value)
{
    QByteArray b(4, '\0');
    // Lowest byte first, whatever the byte order of the machine: 258 becomes 02 01 00 00. The
    // unsigned shift keeps negative values well defined, so -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i)
        b[i] = char(quint32(value) >> (8 * i));
    return b;
}
} // namespace

qint32 ReadStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 defaultValue)
{
    // A stream of fewer than 4 bytes holds no integer: the default.
    const QByteArray b = readAtStart(storage, path, name, 4);
    if (b.size() < 4)
        return defaultValue;
    // The cast to quint8 comes first because char may be signed: a byte FE would otherwise widen
    // to FFFFFFFE and set the bits of the higher bytes.
    return qint32(quint32(quint8(b[0])) | quint32(quint8(b[1])) << 8 | quint32(quint8(b[2])) << 16
                  | quint32(quint8(b[3])) << 24);
}

void WriteStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 value)
{
    writeAtStart(storage, path, name, integerBytes(value), false);
}

void UpdateStgInteger(TPTStgStorage *storage, const QString &path, const QString &name, qint32 value)
{
    writeAtStart(storage, path, name, integerBytes(value), true);
}

quint8 ReadStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 defaultValue)
{
    const QByteArray b = readAtStart(storage, path, name, 1);
    return b.isEmpty() ? defaultValue : quint8(b[0]);
}

void WriteStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 value)
{
    writeAtStart(storage, path, name, QByteArray(1, char(value)), false);
}

void UpdateStgByte(TPTStgStorage *storage, const QString &path, const QString &name, quint8 value)
{
    writeAtStart(storage, path, name, QByteArray(1, char(value)), true);
}

void WriteStgBlob(TPTStgStorage *storage, const QString &path, const QString &name, qint32 size, const void *buffer)
{
    // A negative size must stop here, as QByteArray would take it as a request to measure a
    // null-terminated string. Size 0 is accepted, even with a null buffer.
    if (size < 0 || (size > 0 && !buffer))
        return;
    writeAtStart(storage, path, name, QByteArray(static_cast<const char *>(buffer), size), false);
}

void ReadStgBlob(TPTStgStorage *storage, const QString &path, const QString &name, qint32 size, void *buffer)
{
    if (size <= 0 || !buffer)
        return;
    const QByteArray b = readAtStart(storage, path, name, size);
    // Only the bytes found are copied: a 3-byte stream read with size 8 leaves the last 5 bytes of
    // buffer unchanged, and the caller is not told.
    std::memcpy(buffer, b.constData(), size_t(b.size()));
}

void DeleteStgElement(TPTStgStorage *storage, const QString &name)
{
    if (!storage)
        return;
    try {
        storage->DestroyElement(name);
        storage->Commit();
    } catch (const Exception &) {
    }
}

void ListStgStreams(TPTStgStorage *storage, const QString &path, QStringList &list)
{
    listElements(storage, path, list, stgKindStream);
}

void ListStgStorages(TPTStgStorage *storage, const QString &path, QStringList &list)
{
    listElements(storage, path, list, stgKindStorage);
}
