#pragma once
// Compound files seen from outside our engine:
//   - as python3-olefile reads them: one line per storage ("D path") and per stream ("F path size
//     first-16-hex-digits-of-sha256"), sorted, ending in a line break. Tests compare it with the
//     same dump made from our own engine;
//   - sector by sector: what is wrong with the structure (compoundFileFindings).

#include "common/testsupport.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <vector>

namespace kvtest {

// (Several files give their dumps one after another, each ending in a line "=".)
inline const char *const OlefileDumpScript = R"(
import sys, hashlib, olefile
for name in sys.argv[1:]:
    ole = olefile.OleFileIO(name)
    lines = []
    for p in ole.listdir(streams=True, storages=True):
        path = '/'.join(p)
        if ole.get_type(p) == olefile.STGTY_STORAGE:
            lines.append('D ' + path)
        else:
            d = ole.openstream(p).read()
            lines.append('F %s %d %s' % (path, len(d), hashlib.sha256(d).hexdigest()[:16]))
    lines.sort()
    sys.stdout.write('\n'.join(lines) + '\n' + ('=\n' if len(sys.argv) > 2 else ''))
)";

// Runs the dump with the given python; rc receives its exit code.
inline QByteArray olefileDump(const QString &python, const QString &file, int *rc)
{
    return runProgram(python, {QStringLiteral("-c"), QString::fromUtf8(OlefileDumpScript), file}, rc);
}

// The dumps of several files in one run of python (which takes a while to start); fewer than the
// files when one could not be read.
inline QStringList olefileDumps(const QString &python, const QStringList &files)
{
    if (files.size() == 1)
        return {QString::fromUtf8(olefileDump(python, files.first(), nullptr))};
    const QByteArray all = runProgram(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(OlefileDumpScript)} + files);
    QStringList out;
    QByteArray dump;
    for (const QByteArray &line : all.split('\n')) {
        if (line == "=") {
            out.append(QString::fromUtf8(dump));
            dump.clear();
        } else {
            dump += line + '\n';
        }
    }
    return out;
}


// A sector-by-sector walk of a compound file's structure, written apart from the engine so that it
// can judge the engine's files: answers what is wrong, one line each, empty when nothing is.
// It checks that
//   - the header's counts, the DIFAT and the FAT agree: every FAT sector is where the DIFAT says and
//     marked as a FAT sector, every DIFAT sector is marked as one, nothing else is marked either way;
//   - every chain (directory, mini FAT, mini stream, each stream) stays in the file, is exactly as
//     long as its size needs and ends there, and no sector is in two chains;
//   - every sector the FAT marks in use belongs to a chain, and the FAT marks nothing past the file's
//     end; the same for mini sectors and the mini FAT, within the mini stream;
//   - the directory's sibling trees hold each element once, in the format's order of names, and
//     every entry that is in use is in the tree.
inline QStringList compoundFileFindings(const QByteArray &file)
{
    constexpr quint32 DifSect = 0xFFFFFFFC, FatSect = 0xFFFFFFFD, EndOfChain = 0xFFFFFFFE, FreeSect = 0xFFFFFFFF;
    QStringList out;
    const auto u16 = [&](qint64 at) { return at + 2 <= file.size() ? quint16(quint8(file[at]) | quint8(file[at + 1]) << 8) : quint16(0); };
    const auto u32 = [&](qint64 at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    if (file.size() < 512 || !file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return {QStringLiteral("no compound-file header")};
    const int version = u16(0x1A), shift = u16(0x1E);
    if (!((version == 3 && shift == 9) || (version == 4 && shift == 12)) || u16(0x20) != 6 || u16(0x1C) != 0xFFFE)
        return {QStringLiteral("a header of an unknown version")};
    const qint64 ss = qint64(1) << shift;
    const quint32 per = quint32(ss / 4);
    const quint32 cutoff = u32(0x38);
    const quint32 count = quint32(std::max<qint64>(0, (file.size() + ss - 1) / ss - 1));
    const auto at = [&](quint32 s) { return (qint64(s) + 1) * ss; };

    // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
    const quint32 numFat = u32(0x2C), numDif = u32(0x48);
    std::vector<quint32> fatLocs, difLocs;
    for (quint32 i = 0; i < 109; ++i) {
        const quint32 loc = u32(0x4C + 4 * i);
        if (i < numFat)
            fatLocs.push_back(loc);
        else if (loc != FreeSect)
            out << QStringLiteral("the header lists FAT sector %1 beyond its count").arg(i);
    }
    quint32 dif = u32(0x44);
    for (quint32 j = 0; j < numDif; ++j) {
        if (dif >= count) {
            out << QStringLiteral("the DIFAT chain ends early or leaves the file (%1 of %2)").arg(j).arg(numDif);
            break;
        }
        difLocs.push_back(dif);
        for (quint32 k = 0; k + 1 < per; ++k) {
            const quint32 loc = u32(at(dif) + 4 * k);
            if (fatLocs.size() < numFat)
                fatLocs.push_back(loc);
            else if (loc != FreeSect)
                out << QStringLiteral("a DIFAT sector lists a FAT sector beyond the header's count");
        }
        dif = u32(at(dif) + ss - 4);
    }
    if (difLocs.size() == numDif && dif != EndOfChain && dif != FreeSect)
        out << QStringLiteral("the DIFAT chain runs on past its count");
    if (fatLocs.size() != numFat)
        return out << QStringLiteral("the DIFAT lists %1 FAT sectors, the header counts %2").arg(fatLocs.size()).arg(numFat);
    std::vector<quint32> fat;
    for (quint32 loc : fatLocs) {
        if (loc >= count)
            return out << QStringLiteral("a FAT sector lies past the end of the file (%1)").arg(loc);
        for (quint32 k = 0; k < per; ++k)
            fat.push_back(u32(at(loc) + 4 * k));
    }
    if (fat.size() < count)
        out << QStringLiteral("the FAT covers %1 sectors, the file has %2").arg(fat.size()).arg(count);
    fat.resize(std::max<size_t>(fat.size(), count), FreeSect);

    // Gives a sector (or mini sector) to what; one past the end, or given already, is a finding.
    const auto claimUnit = [&](std::vector<QString> &owners, quint64 end, const char *unit, const char *ends,
                               quint32 s, const QString &what) {
        if (s >= end) {
            out << QStringLiteral("%1 uses %2 %3, past the end of %4").arg(what, QLatin1String(unit)).arg(s).arg(QLatin1String(ends));
            return false;
        }
        if (!owners[s].isEmpty()) {
            out << QStringLiteral("%1 uses %2 %3, which %4 uses too").arg(what, QLatin1String(unit)).arg(s).arg(owners[s]);
            return false;
        }
        owners[s] = what;
        return true;
    };
    std::vector<QString> owner(count);
    const auto claim = [&](quint32 s, const QString &what) { return claimUnit(owner, count, "sector", "the file", s, what); };
    for (quint32 s : fatLocs)
        if (claim(s, QStringLiteral("the FAT")) && fat[s] != FatSect)
            out << QStringLiteral("FAT sector %1 is not marked as one").arg(s);
    for (quint32 s : difLocs)
        if (claim(s, QStringLiteral("the DIFAT")) && fat[s] != DifSect)
            out << QStringLiteral("DIFAT sector %1 is not marked as one").arg(s);
    // A chain of the FAT (or of the mini FAT), which must be exactly `needed` long; answers it.
    const auto follow = [&](const std::vector<quint32> &table, quint32 start, quint64 needed, const QString &what,
                            const std::function<bool(quint32)> &take) {
        std::vector<quint32> chain;
        quint32 s = start;
        while (s != EndOfChain && chain.size() < needed && s < table.size()) {
            if (!take(s))
                return chain;
            chain.push_back(s);
            s = table[s];
        }
        if (chain.size() < needed)
            out << QStringLiteral("%1 ends after %2 sectors, its size needs %3 (0x%4)").arg(what).arg(chain.size()).arg(needed).arg(s, 0, 16);
        else if (s != EndOfChain)
            out << QStringLiteral("%1 runs on past the %2 sectors its size needs").arg(what).arg(needed);
        return chain;
    };
    const auto fatChain = [&](quint32 start, quint64 needed, const QString &what) {
        return follow(fat, start, needed, what, [&](quint32 s) { return claim(s, what); });
    };

    // The directory, the mini FAT, the root and its mini stream.
    std::vector<quint32> dirChain;
    {
        // The directory has no size of its own: it runs to its end of chain (version 4 counts it).
        quint32 s = u32(0x30);
        while (s != EndOfChain && s < count && claim(s, QStringLiteral("the directory"))) {
            dirChain.push_back(s);
            s = fat[s];
        }
        if (s != EndOfChain)
            out << QStringLiteral("the directory chain is broken (0x%1)").arg(s, 0, 16);
        if (version == 4 && u32(0x28) != dirChain.size())
            out << QStringLiteral("the header counts %1 directory sectors, the chain has %2").arg(u32(0x28)).arg(dirChain.size());
    }
    struct Entry { QString name; quint8 type; quint32 left, right, child, start; quint64 size; };
    std::vector<Entry> entries;
    for (quint32 s : dirChain)
        for (qint64 e = at(s); e < at(s) + ss; e += 128) {
            const int chars = std::clamp(u16(e + 0x40) / 2 - 1, 0, 31);
            QString name(chars, Qt::Uninitialized);
            for (int i = 0; i < chars; ++i)
                name[i] = QChar(u16(e + 2 * i));
            const quint64 size = version == 3 ? u32(e + 0x78) : quint64(u32(e + 0x78)) | quint64(u32(e + 0x7C)) << 32;
            const quint8 type = quint8(u16(e + 0x42));
            entries.push_back({name, type, u32(e + 0x44), u32(e + 0x48), u32(e + 0x4C), u32(e + 0x74), size});
        }
    if (entries.empty() || entries[0].type != 5)
        return out << QStringLiteral("the first directory entry is not the root");
    const quint32 numMiniFat = u32(0x40);
    const std::vector<quint32> miniFatChain = fatChain(u32(0x3C), numMiniFat, QStringLiteral("the mini FAT"));
    std::vector<quint32> miniFat;
    for (quint32 s : miniFatChain)
        for (quint32 k = 0; k < per; ++k)
            miniFat.push_back(u32(at(s) + 4 * k));
    const Entry &root = entries[0];
    const std::vector<quint32> miniChain = fatChain(root.start, (root.size + ss - 1) / ss, QStringLiteral("the mini stream"));
    const quint64 miniCount = std::min<quint64>((root.size + 63) / 64, quint64(miniChain.size()) * quint64(ss / 64));
    std::vector<QString> miniOwner(miniFat.size());

    // The tree of each storage, in order, and the chain of each stream.
    const auto compareNames = [](const QString &a, const QString &b) {
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].toUpper() != b[i].toUpper())
                return a[i].toUpper().unicode() < b[i].toUpper().unicode() ? -1 : 1;
        return 0;
    };
    std::vector<bool> seen(entries.size(), false);
    seen[0] = true;
    std::vector<std::pair<quint32, QString>> storages{{0, QString()}};
    while (!storages.empty()) {
        const auto [storage, prefix] = storages.back();
        storages.pop_back();
        std::vector<quint32> order, stack;
        quint32 cur = entries[storage].child;
        while (cur != FreeSect || !stack.empty()) {
            while (cur != FreeSect) {
                if (cur >= entries.size() || seen[cur] || entries[cur].type == 0 || entries[cur].type == 5) {
                    out << QStringLiteral("the tree of \"%1\" is broken at entry %2").arg(prefix).arg(cur);
                    cur = FreeSect;
                    break;
                }
                seen[cur] = true;
                stack.push_back(cur);
                cur = entries[cur].left;
            }
            if (stack.empty())
                break;
            cur = stack.back();
            stack.pop_back();
            order.push_back(cur);
            cur = entries[cur].right;
        }
        for (size_t i = 1; i < order.size(); ++i)
            if (compareNames(entries[order[i - 1]].name, entries[order[i]].name) >= 0)
                out << QStringLiteral("\"%1\" comes before \"%2\" in the tree of \"%3\"")
                           .arg(entries[order[i - 1]].name, entries[order[i]].name, prefix);
        for (quint32 c : order) {
            const Entry &e = entries[c];
            const QString path = prefix + e.name;
            if (e.type == 1) {
                storages.push_back({c, path + u'/'});
                continue;
            }
            if (e.type != 2 || e.size == 0)
                continue;
            const QString what = QStringLiteral("the stream \"%1\"").arg(path);
            if (e.size >= cutoff) {
                fatChain(e.start, (e.size + ss - 1) / ss, what);
                continue;
            }
            follow(miniFat, e.start, (e.size + 63) / 64, what,
                   [&](quint32 m) { return claimUnit(miniOwner, miniCount, "mini sector", "the mini stream", m, what); });
        }
    }
    for (size_t i = 1; i < entries.size(); ++i)
        if (!seen[i] && entries[i].type != 0)
            out << QStringLiteral("directory entry %1 (\"%2\") is in use but in no tree").arg(i).arg(entries[i].name);

    // What the tables mark in use and no chain uses (one line for each kind, with the first few).
    const auto summary = [&](const std::vector<quint32> &list, const char *what) {
        if (list.empty())
            return;
        QStringList first;
        for (size_t i = 0; i < list.size() && i < 5; ++i)
            first << QString::number(list[i]);
        out << QStringLiteral("%1 %2 (%3%4)").arg(list.size()).arg(QLatin1String(what), first.join(u", "),
                                                                 list.size() > 5 ? QStringLiteral(", ...") : QString());
    };
    std::vector<quint32> unused, beyond, unusedMini;
    for (quint32 s = 0; s < fat.size(); ++s)
        if (fat[s] != FreeSect && (s >= count || owner[s].isEmpty()))
            (s < count ? unused : beyond).push_back(s);
    for (quint32 m = 0; m < miniFat.size(); ++m)
        if (miniFat[m] != FreeSect && miniOwner[m].isEmpty())
            unusedMini.push_back(m);
    summary(unused, "sectors are marked in use but no chain uses them");
    summary(beyond, "sectors past the end of the file are marked in use");
    summary(unusedMini, "mini sectors are marked in use but no chain uses them");
    return out;
}

inline QStringList compoundFileFindings(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {QStringLiteral("can not read %1").arg(path)};
    return compoundFileFindings(in.readAll());
}

} // namespace kvtest
