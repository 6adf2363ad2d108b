#pragma once
// The changes the compound-file tests make to a file, shared by the tests and their second process
// (compoundtool), so that a commit killed in that process can be checked against the same changes
// made undisturbed.

#include "platform/compoundfile.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kvtest {

// Bytes that differ from sector to sector (xorshift), the same for one size and seed.
inline QByteArray pattern(qsizetype size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

// Every stream of a storage by "/"-separated path, read through our engine.
inline std::map<QString, QByteArray> allStreams(const kv::cfb::Storage &root, const QString &prefix = QString())
{
    std::map<QString, QByteArray> out;
    for (const kv::cfb::EntryInfo &e : root.elements()) {
        if (e.type == kv::cfb::EntryType::Storage)
            out.merge(allStreams(root.openStorage(e.name), prefix + e.name + u'/'));
        else
            out[prefix + e.name] = root.openStream(e.name).readAll();
    }
    return out;
}

inline kv::cfb::Stream streamAt(kv::cfb::Storage s, const QString &path)
{
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        s = s.openStorage(parts[i]);
    return s.openStream(parts.last());
}

// What a commit changes; several may go together.
enum CompoundChange {
    GrowLargest = 1,  // the largest stream grows by 5000 bytes, written at its end
    GrowSmallest = 2, // the smallest stream that is not empty grows by 5000 bytes (past the cut-off)
    Shrink = 4,       // the second largest stream keeps a third of its bytes
    Remove = 8,       // the third largest stream is destroyed
    Add = 16,         // a stream of 3000 bytes and one of 20000 bytes are added at the root
    Poke = 32,        // one byte in the middle of the largest stream changes
    AllChanges = GrowLargest | GrowSmallest | Shrink | Remove | Add,
};

// Makes the changes in the root (uncommitted) and in expected, which holds every stream of the file
// before them; answers the streams they touched. With only set, every change that picks a stream
// picks that one (a file whose other streams must stay as they are) and nothing is removed. A
// change whose stream an earlier one took already is left out.
inline std::set<QString> applyChanges(const std::shared_ptr<kv::cfb::CompoundFile> &file, int changes,
                                      std::map<QString, QByteArray> &expected, const QString &only = QString())
{
    std::vector<QString> bySize;
    for (const auto &[path, data] : expected)
        if (!data.isEmpty())
            bySize.push_back(path);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](const QString &a, const QString &b) { return expected.at(a).size() > expected.at(b).size(); });
    std::set<QString> touched;
    const auto pick = [&](int change, size_t rank, bool fromEnd = false) -> QString {
        if (!(changes & change) || bySize.empty())
            return QString();
        const QString path = !only.isEmpty() ? only
            : rank < bySize.size() ? bySize[fromEnd ? bySize.size() - 1 - rank : rank] : QString();
        if (path.isEmpty() || (touched.count(path) && only.isEmpty()))
            return QString();
        touched.insert(path);
        return path;
    };
    const kv::cfb::Storage root = file->root();
    if (const QString p = pick(Shrink, 1); !p.isEmpty()) {
        expected[p].truncate(expected[p].size() / 3);
        streamAt(root, p).setSize(quint64(expected[p].size()));
    }
    if (const QString p = only.isEmpty() ? pick(Remove, 2) : QString(); !p.isEmpty()) {
        expected.erase(p);
        const qsizetype cut = p.lastIndexOf(u'/');
        kv::cfb::Storage parent = root;
        for (const QString &part : p.left(std::max<qsizetype>(cut, 0)).split(u'/', Qt::SkipEmptyParts))
            parent = parent.openStorage(part);
        parent.destroyElement(p.mid(cut + 1));
    }
    if (const QString p = pick(GrowLargest, 0); !p.isEmpty()) {
        const QByteArray more = pattern(5000, 101);
        streamAt(root, p).write(quint64(expected[p].size()), more);
        expected[p] += more;
    }
    if (const QString p = pick(GrowSmallest, 0, true); !p.isEmpty()) {
        const QByteArray more = pattern(5000, 102);
        streamAt(root, p).write(quint64(expected[p].size()), more);
        expected[p] += more;
    }
    if (changes & Add) {
        for (const auto &[name, size] : {std::pair{QStringLiteral("Added"), 3000}, std::pair{QStringLiteral("Added big"), 20000}}) {
            expected[name] = pattern(size, size);
            root.createStream(name, true).write(0, expected[name]);
            touched.insert(name);
        }
    }
    if (const QString p = pick(Poke, 0); !p.isEmpty()) {
        QByteArray &data = expected[p];
        const qsizetype mid = data.size() / 2;
        data[mid] = char(~data[mid]);
        streamAt(root, p).write(quint64(mid), data.mid(mid, 1));
    }
    return touched;
}

} // namespace kvtest
