/*
 * Reads a whole file into bytes or text, or copies it to another name, and reports failure through
 * a false result and an optional message. Every path opens its source with OpenRegularFile, and
 * the text reader builds on the byte reader, so the same checks on opening hold for each of them.
 * The copy hands its data to the atomic writer through a sink instead of collecting it in a byte
 * array.
 */
#include "core/wholefile.h"

#include "core/insidefolder.h"
#include "platform/localname.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "platform/readlimit.h"

#include <new>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

QString kv::NoMemoryToReadText(const QString &path, qint64 size)
{
    return u"There is not enough memory to read %1: it holds %2."_s.arg(kv::ShownLocalName(path), kv::ShownByteSize(size));
}

bool kv::ReadWholeFile(const QString &path, QByteArray &bytes, QString *error)
{
    const TOpenedFile file = OpenRegularFile(path);
    try {
        return file.ReadAll(bytes, error);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = NoMemoryToReadText(path, file.Size());
        return false;
    }
}

bool kv::ReadWholeFileUtf8(const QString &path, QString &text, QString *error)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    const qint64 size = bytes.size();
    // The UTF-16 text takes two bytes per ASCII character while the bytes are still held: 100 MB
    // of ASCII needs another 200 MB.
    try {
        text = QString::fromUtf8(bytes);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = NoMemoryToReadText(path, size);
        return false;
    }
    return true;
}

bool kv::CopyWholeFile(const QString &source, const QString &target, QString *error)
{
    const TOpenedFile file = OpenRegularFile(source);
    if (!file.IsOpen()) {
        if (error)
            *error = file.Error();
        return false;
    }
    // The copy takes its original's permission bits (never a set-id bit) as it is made, not by its
    // name afterwards.
    QString why;
    const bool copied = kv::writeFileAtomically(
        target, [&](const kv::FileChunkSink &sink) { return file.CopyTo(sink, &why); }, error, int(file.Info().st_mode & 0777));
    // A reason given by CopyTo replaces what the writer put in *error.
    if (!copied) {
        if (error && !why.isEmpty())
            *error = why;
        return false;
    }
    return true;
}
