// Committing changes into a compound file made of hostile bytes: a file whose structures are
// damaged is refused and keeps its bytes; a commit that succeeds leaves a file whose structure the
// sector-by-sector walk finds nothing wrong with, that opens again with every stream it did not
// touch as it was. Errors are expected; a broken promise aborts.

// Links: korvex_platform
#include "common/olefiledump.h"
#include "platform/compoundfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <unistd.h>

namespace {

using namespace kv::cfb;

void streams(const Storage &s, const QString &prefix, std::map<QString, QByteArray> &out)
{
    for (const EntryInfo &e : s.elements()) {
        if (e.type == EntryType::Storage)
            streams(s.openStorage(e.name), prefix + e.name + u'/', out);
        else
            out[prefix + e.name] = s.openStream(e.name).readAll();
    }
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/compoundcommit-fuzz-%1.cfb").arg(::getpid());
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size())
            std::abort();
    }
    std::map<QString, QByteArray> before;
    try {
        streams(CompoundFile::open(path, false)->root(), QString(), before);
    } catch (const ECompoundFile &) {
        before.clear(); // not all of it readable: only the refusal is checked
    }
    QString changed;
    bool committed = false;
    try {
        const auto f = CompoundFile::open(path, true);
        Storage root = f->root();
        for (const EntryInfo &e : root.elements())
            if (e.type == EntryType::Stream) {
                changed = e.name;
                Stream s = root.openStream(e.name);
                s.write(e.size / 2, QByteArray("changed"));
                break;
            }
        root.createStream(QStringLiteral("FuzzAdded"), true).write(0, QByteArray(5000, 'a'));
        f->commit();
        committed = true;
    } catch (const ECompoundFile &) {
    }
    if (!committed) {
        if (bytesOf(path) != image)
            std::abort(); // a refused commit changed the file
        return 0;
    }
    if (!kvtest::compoundFileFindings(path).isEmpty())
        std::abort(); // the commit left tables that disagree with the chains
    if (before.empty())
        return 0;
    std::map<QString, QByteArray> after;
    streams(CompoundFile::open(path, false)->root(), QString(), after); // throws (aborts) if damaged
    for (const auto &[name, bytes] : before)
        if (name != changed && name != QStringLiteral("FuzzAdded") && after[name] != bytes)
            std::abort();
    if (after[QStringLiteral("FuzzAdded")] != QByteArray(5000, 'a'))
        std::abort();
    return 0;
}
