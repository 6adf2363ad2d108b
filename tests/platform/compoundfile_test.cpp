// The compound-file engine: its files against independent readers and writers, transactions of
// several roots and processes, and hostile files.

#include "common/olefiledump.h"
#include "common/testsupport.h"
#include "platform/compoundfile.h"
#include "platform/compoundchanges.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;
using namespace kv::cfb;

namespace {

#define REQUIRE_OLEFILE(python)                                                                   \
    KVTEST_REQUIRE_PYTHON_MODULE("olefile", "python3-olefile");                                   \
    const QString python = kvtest::python3With("olefile")

QString olefileDump(const QString &python, const QString &file)
{
    int rc = -1;
    const QByteArray out = kvtest::olefileDump(python, file, &rc); // the same dump as dumpTree
    EXPECT_EQ(rc, 0) << "olefile could not read " << file.toStdString();
    return QString::fromUtf8(out);
}

using kvtest::allStreams;
using kvtest::pattern;

void putStream(const Storage &s, const QString &name, const QByteArray &data)
{
    Stream stream = s.createStream(name, true);
    stream.write(0, data);
}

QByteArray readStream(const Storage &root, const QString &path)
{
    const QStringList parts = path.split(u'/');
    Storage s = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        s = s.openStorage(parts[i]);
    return s.openStream(parts.last()).readAll();
}

// The result code a call fails with; 0 when it does not fail.
quint32 code(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ECompoundFile &e) {
        return e.code();
    }
    return 0;
}

class CompoundFileTest : public ::testing::Test {
protected:
    QString file(const QString &name = u"test.cfb"_s) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The file every reader must agree on: nested storages, streams at the size edges of the mini
// stream and of sectors, a 1 MiB stream and a storage of 300 elements.
std::map<QString, QByteArray> buildSample(const std::shared_ptr<CompoundFile> &f)
{
    std::map<QString, QByteArray> expected;
    Storage root = f->root();
    const std::pair<const char *, qsizetype> sizes[] = {{"Empty", 0}, {"Small", 4095}, {"Edge", 4096}, {"Big", 1 << 20}};
    int seed = 0;
    for (const auto &[name, size] : sizes) {
        const QByteArray data = pattern(size, ++seed);
        putStream(root, QString::fromLatin1(name), data);
        expected[QString::fromLatin1(name)] = data;
    }
    Storage a = root.createStorage(u"Level1"_s, false);
    Storage b = a.createStorage(u"Level2"_s, false);
    Storage c = b.createStorage(u"Level3"_s, false);
    putStream(c, u"Deep"_s, "deep value");
    expected[u"Level1/Level2/Level3/Deep"_s] = "deep value";
    putStream(a, u"Mid"_s, pattern(70000, 9));
    expected[u"Level1/Mid"_s] = pattern(70000, 9);
    a.createStorage(u"EmptyStorage"_s, false);
    Storage many = root.createStorage(u"Many"_s, false);
    for (int i = 0; i < 300; ++i) {
        const QByteArray data = pattern(i * 37 % 5000, 100 + i);
        putStream(many, u"Element%1"_s.arg(i), data);
        expected[u"Many/Element%1"_s.arg(i)] = data;
    }
    return expected;
}

QString expectedDump(const std::map<QString, QByteArray> &streams, const QStringList &storages)
{
    QStringList lines = storages;
    for (QString &l : lines)
        l = u"D "_s + l;
    for (const auto &[path, data] : streams)
        lines.append(u"F %1 %2 %3"_s.arg(path).arg(data.size()).arg(
            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16))));
    lines.sort();
    return lines.join(u'\n') + u'\n';
}

class SectorSizeTest : public CompoundFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(SectorSizeTest, IndependentReadersReadWhatWeWrite)
{
    REQUIRE_OLEFILE(python);
    KVTEST_REQUIRE_PROGRAM(u"gsf"_s, "libgsf-bin");
    const auto f = CompoundFile::create(file(), true, GetParam());
    const auto expected = buildSample(f);
    f->commit();
    const QString dump = expectedDump(expected, {u"Level1"_s, u"Level1/Level2"_s, u"Level1/Level2/Level3"_s,
                                                 u"Level1/EmptyStorage"_s, u"Many"_s});
    EXPECT_EQ(dumpFile(file()), dump);
    EXPECT_EQ(olefileDump(python, file()), dump);
    EXPECT_EQ(CompoundFile::open(file(), false)->sectorSize(), GetParam());

    // gsf lists every stream with its size and gives back its bytes.
    int rc = -1;
    const QString listing = QString::fromUtf8(kvtest::runProgram(u"gsf"_s, {u"list"_s, file()}, &rc));
    ASSERT_EQ(rc, 0);
    std::map<QString, qint64> listed;
    for (const QString &line : listing.split(u'\n')) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 3 && words[0] == u"f"_s)
            listed[words.last()] = words[words.size() - 2].toLongLong();
    }
    // (gsf lists an empty storage as an empty file.)
    listed.erase(u"Level1/EmptyStorage"_s);
    ASSERT_EQ(listed.size(), expected.size()) << listing.toStdString();
    for (const auto &[path, data] : expected)
        EXPECT_EQ(listed[path], data.size()) << path.toStdString();
    for (const QString &path : {u"Big"_s, u"Small"_s, u"Edge"_s, u"Level1/Level2/Level3/Deep"_s, u"Many/Element299"_s})
        EXPECT_EQ(kvtest::runProgram(u"gsf"_s, {u"cat"_s, file(), path}), expected.at(path)) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sectors, SectorSizeTest, ::testing::Values(512, 4096));

TEST_F(CompoundFileTest, FilesOfAnIndependentWriterOpen)
{
    REQUIRE_OLEFILE(python);
    KVTEST_REQUIRE_PROGRAM(u"gsf"_s, "libgsf-bin");
    const std::pair<const char *, qsizetype> inputs[] = {{"tiny.txt", 1}, {"small.bin", 4095}, {"edge.bin", 4096},
                                                         {"large.bin", 300000}, {"nothing", 0}};
    QStringList args{u"createole"_s, file(u"made.ole"_s)};
    std::map<QString, QByteArray> expected;
    int seed = 0;
    for (const auto &[name, size] : inputs) {
        const QByteArray data = pattern(size, ++seed);
        QFile out(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        args.append(out.fileName());
        expected[QString::fromLatin1(name)] = data;
    }
    int rc = -1;
    kvtest::runProgram(u"gsf"_s, args, &rc);
    ASSERT_EQ(rc, 0);
    const QString dump = dumpFile(file(u"made.ole"_s));
    EXPECT_EQ(dump, olefileDump(python, file(u"made.ole"_s)));
    EXPECT_EQ(dump, expectedDump(expected, {}));

    // And a change of ours keeps the rest of the foreign file readable.
    {
        const auto f = CompoundFile::open(file(u"made.ole"_s), true);
        f->root().openStream(u"tiny.txt"_s).write(1, "more");
        f->commit();
    }
    expected[u"tiny.txt"_s].append("more");
    EXPECT_EQ(olefileDump(python, file(u"made.ole"_s)), expectedDump(expected, {}));
}

TEST_F(CompoundFileTest, ElementsNamesAndOpenHandles)
{
    const auto f = CompoundFile::create(file());
    Storage root = f->root();
    const QString name31(31, u'n');
    EXPECT_NO_THROW(root.createStream(name31, false));
    EXPECT_EQ(code([&] { root.createStream(QString(32, u'n'), false); }), STG_E_INVALIDNAME);
    EXPECT_EQ(code([&] { root.createStorage(u"a/b"_s, false); }), STG_E_INVALIDNAME);
    EXPECT_EQ(code([&] { root.openStream(u"missing"_s); }), STG_E_FILENOTFOUND);
    EXPECT_EQ(code([&] { root.createStream(name31, false); }), STG_E_FILEALREADYEXISTS);

    // Names order by length first, then without case; look-up ignores case.
    for (const QString &n : {u"b"_s, u"AB"_s, u"aa"_s, u"C"_s})
        root.createStream(n, false);
    QStringList order;
    for (const EntryInfo &e : root.elements())
        order.append(e.name);
    EXPECT_EQ(order, (QStringList{u"b"_s, u"C"_s, u"aa"_s, u"AB"_s, name31}));
    EXPECT_TRUE(root.element(u"ab"_s).has_value());

    // Open elements are exclusive, as the platform's storages are.
    {
        Storage s = root.createStorage(u"Section"_s, false);
        EXPECT_EQ(code([&] { root.openStorage(u"section"_s); }), STG_E_ACCESSDENIED);
        Stream st = s.createStream(u"v"_s, false);
        EXPECT_EQ(code([&] { s.openStream(u"v"_s); }), STG_E_ACCESSDENIED);
        EXPECT_EQ(code([&] { root.destroyElement(u"Section"_s); }), STG_E_ACCESSDENIED);
    }
    Storage s = root.openStorage(u"Section"_s);
    Stream st = s.openStream(u"v"_s);
    s = Storage();
    root.destroyElement(u"Section"_s);
    EXPECT_EQ(code([&] { st.size(); }), STG_E_REVERTED) << "a stream of a destroyed storage is gone";
    EXPECT_FALSE(root.element(u"Section"_s));

    // Everything above is one transaction: nothing reached the file before the commit.
    EXPECT_EQ(dumpFile(file()), u"\n"_s);
    f->commit();
    EXPECT_EQ(CompoundFile::open(file(), false)->root().elements().size(), 5);
    EXPECT_EQ(code([&] { CompoundFile::create(file(), false); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(code([&] { CompoundFile::open(file(u"none"_s), false); }), STG_E_FILENOTFOUND);
    EXPECT_TRUE(CompoundFile::isCompoundFile(file()));
    EXPECT_FALSE(CompoundFile::isCompoundFile(file(u"none"_s)));
}

TEST_F(CompoundFileTest, RootsAreSnapshotsAndCommitsMerge)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"X"_s, "old x");
        putStream(f->root(), u"Gone"_s, "to be removed");
        f->root().createStorage(u"Section"_s, false).createStream(u"Kept"_s, false).write(0, "kept");
        f->commit();
    }
    const auto a = CompoundFile::open(file(), true);
    const auto b = CompoundFile::open(file(), true);
    putStream(b->root(), u"X"_s, "new x from b");
    b->root().openStorage(u"Section"_s).createStream(u"FromB"_s, false).write(0, "b");
    b->root().destroyElement(u"Gone"_s);
    b->commit();

    EXPECT_EQ(readStream(a->root(), u"X"_s), "old x") << "a root reads the file as it was opened";
    EXPECT_TRUE(a->root().element(u"Gone"_s));
    putStream(a->root(), u"Y"_s, QByteArray(5000, 'y'));
    a->root().openStorage(u"Section"_s).createStream(u"FromA"_s, false).write(0, "a");
    a->commit();

    const auto c = CompoundFile::open(file(), false);
    EXPECT_EQ(readStream(c->root(), u"X"_s), "new x from b") << "a commit keeps what another one wrote";
    EXPECT_EQ(readStream(c->root(), u"Y"_s), QByteArray(5000, 'y'));
    EXPECT_FALSE(c->root().element(u"Gone"_s)) << "and does not bring back what it destroyed";
    EXPECT_EQ(readStream(c->root(), u"Section/Kept"_s), "kept");
    EXPECT_EQ(readStream(c->root(), u"Section/FromA"_s), "a");
    EXPECT_EQ(readStream(c->root(), u"Section/FromB"_s), "b");

    // A storage that another root destroyed comes back with this root's new value only; a storage
    // that both roots created holds the values of both.
    const auto d = CompoundFile::open(file(), true);
    const auto e = CompoundFile::open(file(), true);
    e->root().destroyElement(u"Section"_s);
    e->root().createStorage(u"Fresh"_s, false).createStream(u"FromE"_s, false).write(0, "e");
    e->commit();
    d->root().openStorage(u"Section"_s).openStream(u"FromA"_s).write(0, "A");
    d->root().createStorage(u"Fresh"_s, true).createStream(u"FromD"_s, false).write(0, "d");
    d->commit();
    const auto g = CompoundFile::open(file(), false);
    QStringList section, fresh;
    for (const EntryInfo &i : g->root().openStorage(u"Section"_s).elements())
        section.append(i.name);
    for (const EntryInfo &i : g->root().openStorage(u"Fresh"_s).elements())
        fresh.append(i.name);
    EXPECT_EQ(section, QStringList{u"FromA"_s});
    EXPECT_EQ(fresh, (QStringList{u"FromD"_s, u"FromE"_s}));
    EXPECT_EQ(readStream(g->root(), u"Section/FromA"_s), "A");
}

TEST_F(CompoundFileTest, SmallCommitsWriteLittleAndReuseSpace)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Large"_s, pattern(3 << 20, 1));
        for (int i = 0; i < 2000; ++i)
            putStream(f->root(), u"v%1"_s.arg(i), pattern(100, i));
        f->commit();
    }
    const QByteArray before = [&] { QFile in(file()); in.open(QIODevice::ReadOnly); return in.readAll(); }();
    const auto f = CompoundFile::open(file(), true);
    f->root().openStream(u"v1000"_s).write(0, "changed");
    f->commit();
    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray after = in.readAll();
    ASSERT_GE(after.size(), before.size());
    qsizetype differing = 0;
    for (qsizetype i = 0; i < before.size(); i += 512)
        differing += before.mid(i, 512) != after.mid(i, 512);
    EXPECT_LE(differing + (after.size() - before.size()) / 512, 16) << "sectors written for one small value";

    // Many commits of one value reuse the sectors earlier commits freed.
    for (int i = 0; i < 200; ++i) {
        Stream s = f->root().openStream(u"v7"_s);
        s.setSize(0);
        s.write(0, pattern(100 + i % 3 * 2000, i));
        f->commit();
    }
    EXPECT_LT(QFileInfo(file()).size(), after.size() + 64 * 1024);
    EXPECT_EQ(readStream(CompoundFile::open(file(), false)->root(), u"v7"_s), pattern(100 + 199 % 3 * 2000, 199));
}


// Roots kept open for long beside roots opened for one change each (as a WebSite is worked on):
// the one-change roots use again what the others freed, so the file stays small, and each root
// reads what it should.
TEST_F(CompoundFileTest, RootsOpenedForOneChangeReuseSpace)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Kept0"_s, pattern(100, 1));
        putStream(f->root(), u"Kept1"_s, pattern(100, 1));
        putStream(f->root(), u"Task"_s, pattern(6000, 2));
        f->commit();
    }
    const std::shared_ptr<CompoundFile> kept[] = {CompoundFile::open(file(), true), CompoundFile::open(file(), true)};
    qint64 sizeAfterWarmUp = 0;
    for (int round = 0; round < 120; ++round) {
        {
            const auto once = CompoundFile::open(file(), true);
            putStream(once->root(), u"Task"_s, pattern(6000, round));
            once->commit();
        }
        const auto &k = kept[round % 2];
        k->root().openStream(u"Kept%1"_s.arg(round % 2)).write(0, pattern(100, round));
        k->commit();
        if (round == 20)
            sizeAfterWarmUp = QFileInfo(file()).size();
    }
    EXPECT_EQ(readStream(kept[1]->root(), u"Task"_s), pattern(6000, 119)) << "a kept root moves on to the newest state";
    EXPECT_EQ(readStream(kept[1]->root(), u"Kept0"_s), pattern(100, 118));
    EXPECT_LE(QFileInfo(file()).size(), sizeAfterWarmUp + 16 * 1024) << "120 rounds of 6 KB each";
    const auto reader = CompoundFile::open(file(), false);
    EXPECT_EQ(readStream(reader->root(), u"Kept1"_s), pattern(100, 119));
    EXPECT_EQ(readStream(reader->root(), u"Task"_s), pattern(6000, 119));
}

// A root whose elements stay open moves on to the newest state at its own commit, the open handles
// with it (an element another root destroyed is gone): it holds no old state in the file, so the
// other roots use again what they free.
TEST_F(CompoundFileTest, ARootWithOpenElementsMovesOnAtItsCommit)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Held"_s, pattern(2000, 1));
        putStream(f->root().createStorage(u"Gone"_s, false), u"x"_s, pattern(10, 2));
        putStream(f->root(), u"Value"_s, pattern(100, 3));
        putStream(f->root(), u"Big"_s, pattern(6000, 4));
        f->commit();
    }
    const auto a = CompoundFile::open(file(), true);
    const Stream held = a->root().openStream(u"Held"_s);
    const Storage gone = a->root().openStorage(u"Gone"_s);
    const auto b = CompoundFile::open(file(), true);
    putStream(b->root(), u"Held"_s, pattern(3000, 5));
    b->root().destroyElement(u"Gone"_s);
    b->commit();
    EXPECT_EQ(held.readAll(), pattern(2000, 1)) << "a snapshot until its own commit";

    a->root().openStream(u"Value"_s).write(0, pattern(100, 6));
    a->commit();
    EXPECT_EQ(held.readAll(), pattern(3000, 5));
    EXPECT_EQ(code([&] { gone.elements(); }), STG_E_REVERTED);

    const qint64 size = QFileInfo(file()).size();
    for (int round = 0; round < 40; ++round) {
        putStream(b->root(), u"Big"_s, pattern(6000, round));
        b->commit();
        a->root().openStream(u"Value"_s).write(0, pattern(100, round));
        a->commit();
    }
    EXPECT_LE(QFileInfo(file()).size(), size + 16 * 1024) << "40 rounds of 6 KB each";
    EXPECT_EQ(held.readAll(), pattern(3000, 5));
    const auto reader = CompoundFile::open(file(), false);
    EXPECT_EQ(readStream(reader->root(), u"Value"_s), pattern(100, 39));
    EXPECT_EQ(readStream(reader->root(), u"Big"_s), pattern(6000, 39));
}

TEST_F(CompoundFileTest, DifatBeyondTheHeader)
{
    // More than 109 FAT sectors (about 7 MB with 512-byte sectors) need DIFAT sectors.
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Huge"_s, pattern(9 << 20, 3));
        f->commit();
    }
    const auto f = CompoundFile::open(file(), true);
    putStream(f->root(), u"After"_s, pattern(5000, 4));
    f->root().openStream(u"Huge"_s).write(8 << 20, "patched");
    f->commit();
    QByteArray huge = pattern(9 << 20, 3);
    huge.replace(8 << 20, 7, "patched");
    const auto g = CompoundFile::open(file(), false);
    EXPECT_EQ(readStream(g->root(), u"Huge"_s), huge);
    EXPECT_EQ(readStream(g->root(), u"After"_s), pattern(5000, 4));
    const QString python = kvtest::python3With("olefile");
    if (!python.isEmpty()) {
        EXPECT_EQ(olefileDump(python, file()), dumpFile(file()));
    }
}

// Hostile files: each mutation of a valid file is refused with an error, never a hang or a crash.
TEST_F(CompoundFileTest, CorruptFilesAreRefused)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Large"_s, pattern(20000, 1));
        putStream(f->root(), u"Small"_s, pattern(300, 2));
        f->commit();
    }
    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    const auto u32 = [](QByteArray &img, qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            img[at + i] = char(v >> (8 * i));
    };
    const auto get32 = [](const QByteArray &img, qsizetype at) {
        return quint32(quint8(img[at])) | quint32(quint8(img[at + 1])) << 8 | quint32(quint8(img[at + 2])) << 16
            | quint32(quint8(img[at + 3])) << 24;
    };
    const qsizetype fat = (get32(good, 0x4C) + 1) * 512;
    const qsizetype dirEntries = (get32(good, 0x30) + 1) * 512;
    // The directory entry of "Large" (names of equal length order as "Large" < "Small").
    qsizetype large = 0;
    for (qsizetype e = dirEntries; e < dirEntries + 512; e += 128)
        if (good.mid(e, 10) == QByteArray("L\0a\0r\0g\0e\0", 10))
            large = e;
    ASSERT_GT(large, 0);
    const quint32 largeStart = get32(good, large + 0x74);

    struct Case { const char *name; std::function<void(QByteArray &)> damage; bool failsOnOpen; };
    const Case cases[] = {
        {"signature", [](QByteArray &b) { b[0] = 'X'; }, true},
        {"truncated header", [](QByteArray &b) { b.truncate(300); }, true},
        {"sector shift", [](QByteArray &b) { b[0x1E] = 20; }, true},
        {"absurd FAT count", [&](QByteArray &b) { u32(b, 0x2C, 0x7FFFFFFF); }, true},
        {"FAT sector outside", [&](QByteArray &b) { u32(b, 0x4C, 0x00FFFFFF); }, true},
        {"directory loop", [&](QByteArray &b) { u32(b, fat + 4 * get32(good, 0x30), get32(good, 0x30)); }, true},
        {"sibling cycle", [&](QByteArray &b) { u32(b, large + 0x44, get32(good, dirEntries + 0x4C)); }, true},
        {"absurd stream size", [&](QByteArray &b) { u32(b, large + 0x78, 0xFFFFFFF0); }, true},
        {"chain loop", [&](QByteArray &b) { u32(b, fat + 4 * largeStart, largeStart); }, false},
        {"chain leaves the file", [&](QByteArray &b) { u32(b, fat + 4 * largeStart, 0x0FFFFFFF); }, false},
        {"chain too short", [&](QByteArray &b) { u32(b, fat + 4 * largeStart, 0xFFFFFFFE); }, false},
    };
    for (const Case &c : cases) {
        QByteArray bad = good;
        c.damage(bad);
        try {
            const auto f = CompoundFile::openImage(bad);
            ASSERT_FALSE(c.failsOnOpen) << c.name << " opened";
            f->root().openStream(u"Large"_s).readAll();
            ADD_FAILURE() << c.name << " read";
        } catch (const ECompoundFile &e) {
            EXPECT_TRUE(e.code() == STG_E_DOCFILECORRUPT || e.code() == STG_E_INVALIDHEADER) << c.name;
        }
    }
}

TEST_F(CompoundFileTest, TwoProcessesCommittingKeepEachOthersValues)
{
    REQUIRE_OLEFILE(python);
    CompoundFile::create(file());
    QProcess one, two;
    one.start(QStringLiteral(KORVEX_COMPOUNDTOOL), {u"values"_s, file(), u"one"_s, u"1000"_s, u"11"_s});
    two.start(QStringLiteral(KORVEX_COMPOUNDTOOL), {u"values"_s, file(), u"two"_s, u"1000"_s, u"22"_s});
    ASSERT_TRUE(one.waitForFinished(120000));
    ASSERT_TRUE(two.waitForFinished(120000));
    ASSERT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();
    ASSERT_EQ(two.exitCode(), 0) << two.readAllStandardError().toStdString();

    QStringList written = QString::fromUtf8(one.readAllStandardOutput() + two.readAllStandardOutput())
                              .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(written.size(), 60);
    QStringList stored;
    for (const QString &line : olefileDump(python, file()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ');
        if (words[0] == u"F"_s)
            stored.append(words[1] + u'=' + words[3]);
    }
    written.sort();
    stored.sort();
    EXPECT_EQ(stored, written) << "every process's last value of every stream, and nothing else";
}

TEST_F(CompoundFileTest, AKilledCommitLeavesTheOldOrTheNewState)
{
    REQUIRE_OLEFILE(python);
    CompoundFile::create(file());
    for (int round = 0; round < 5; ++round) {
        QProcess churn;
        churn.start(QStringLiteral(KORVEX_COMPOUNDTOOL), {u"churn"_s, file()});
        ASSERT_TRUE(churn.waitForStarted());
        while (churn.bytesAvailable() < 3 * (round + 2) && churn.waitForReadyRead(10000)) {
        }
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        ASSERT_EQ(churn.state(), QProcess::Running) << "the writer ended before it was killed";
        churn.kill(); // SIGKILL to the writer alone
        churn.waitForFinished();

        // The five streams of one commit always agree.
        const QString dump = olefileDump(python, file());
        ASSERT_TRUE(dump.startsWith(u"F C0 6000 "_s)) << dump.toStdString();
        const auto f = CompoundFile::open(file(), false);
        const QByteArray first = readStream(f->root(), u"C0"_s).trimmed();
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(readStream(f->root(), u"C%1"_s.arg(i)), first) << "round " << round;
        EXPECT_EQ(readStream(f->root(), u"P"_s).mid(100000, 8).trimmed(), first) << "round " << round;
    }
}

} // namespace

namespace {

// Raw access to a file of ours for making damaged ones: 512-byte sectors, one FAT sector, one mini
// FAT sector and one directory sector (small files only).
struct RawFile {
    QByteArray bytes;
    explicit RawFile(const QString &path)
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly))
            bytes = in.readAll();
    }
    void save(const QString &path) const
    {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }
    quint32 get(qsizetype at) const
    {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
            | quint32(quint8(bytes[at + 3])) << 24;
    }
    void put(qsizetype at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (8 * i));
    }
    static qsizetype sector(quint32 s) { return (qsizetype(s) + 1) * 512; }
    qsizetype fat(quint32 s) const { return sector(get(0x4C)) + 4 * s; }
    qsizetype miniFat(quint32 m) const { return sector(get(0x3C)) + 4 * m; }
    quint32 dirSector() const { return get(0x30); }
    // The directory entry of a stream, by name.
    qsizetype entry(const QString &name) const
    {
        for (quint32 s = dirSector();; s = get(fat(s)))
            for (qsizetype e = sector(s); e < sector(s) + 512; e += 128) {
                const int chars = (quint8(bytes[e + 0x40]) | quint8(bytes[e + 0x41]) << 8) / 2 - 1;
                if (chars == name.size() && QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + e), chars) == name)
                    return e;
            }
    }
    quint32 start(const QString &name) const { return get(entry(name) + 0x74); }
};

QByteArray fileBytes(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

// Some writers leave the mini stream's chain running past what the root's size needs, into the
// sectors of the next stream. Only the size counts: the next stream is never written over, and
// freeing a small stream leaves a file that opens again.
TEST_F(CompoundFileTest, AMiniStreamChainLongerThanItsSizeIsCutAtTheSize)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"A"_s, pattern(300, 1));
        putStream(f->root(), u"Workbook"_s, pattern(9000, 2));
        f->commit();
    }
    RawFile raw(file());
    const qsizetype rootEntry = RawFile::sector(raw.dirSector());
    const quint32 miniStart = raw.get(rootEntry + 0x74);
    ASSERT_EQ(raw.get(raw.fat(miniStart)), 0xFFFFFFFEu) << "the mini stream of this sample is one sector";
    raw.put(raw.fat(miniStart), raw.start(u"Workbook"_s)); // ... that now runs into "Workbook"
    raw.save(file());

    const QByteArray workbook = pattern(9000, 2);
    {
        const auto f = CompoundFile::open(file(), true);
        f->root().openStream(u"A"_s).write(300, pattern(1500, 3)); // the mini stream must grow
        putStream(f->root(), u"B"_s, pattern(2000, 4));
        f->commit();
    }
    EXPECT_EQ(readStream(CompoundFile::open(file(), false)->root(), u"Workbook"_s), workbook);
    {
        const auto f = CompoundFile::open(file(), true);
        f->root().destroyElement(u"A"_s);
        f->commit();
    }
    const auto f = CompoundFile::open(file(), true);
    EXPECT_EQ(readStream(f->root(), u"Workbook"_s), workbook);
    EXPECT_EQ(readStream(f->root(), u"B"_s), pattern(2000, 4));
}

// A file whose chains cross, loop or leave the file is never written: the first change of a
// writable root is refused, naming the file and the damage, the file keeps its bytes, and it still
// opens for reading where its structures allow.
TEST_F(CompoundFileTest, DamagedChainsAreNeverWritten)
{
    {
        const auto f = CompoundFile::create(file(u"good.cfb"_s));
        putStream(f->root(), u"Large"_s, pattern(20000, 1));
        putStream(f->root(), u"Other"_s, pattern(9000, 2));
        putStream(f->root(), u"Small"_s, pattern(300, 3));
        putStream(f->root(), u"Tiny"_s, pattern(100, 4));
        f->commit();
    }
    const RawFile good(file(u"good.cfb"_s));
    struct Case { const char *name; std::function<void(RawFile &)> damage; const char *says; };
    const Case cases[] = {
        {"big chains cross", [](RawFile &r) { r.put(r.fat(r.start(u"Other"_s)), r.start(u"Large"_s) + 1); }, "another chain"},
        {"mini chains cross", [](RawFile &r) { r.put(r.miniFat(r.start(u"Small"_s)), r.start(u"Tiny"_s)); }, "mini sector"},
        {"chain loops", [](RawFile &r) { r.put(r.fat(r.start(u"Large"_s) + 3), r.start(u"Large"_s)); }, "another chain"},
        {"start past the end", [](RawFile &r) { r.put(r.entry(u"Other"_s) + 0x74, 5000); }, "past the end"},
        {"stream over the directory", [](RawFile &r) { r.put(r.entry(u"Other"_s) + 0x74, r.dirSector()); }, "another chain"},
        {"chain shorter than its size", [](RawFile &r) { r.put(r.fat(r.start(u"Other"_s)), 0xFFFFFFFE); }, "shorter"},
        {"file cut short", [](RawFile &r) { r.bytes.truncate(r.bytes.size() - 4096); }, "damaged"},
    };
    for (const Case &c : cases) {
        RawFile bad = good;
        c.damage(bad);
        const QString path = file(u"bad.cfb"_s);
        bad.save(path);
        try {
            const auto f = CompoundFile::open(path, true);
            putStream(f->root(), u"New"_s, "x");
            f->commit();
            ADD_FAILURE() << c.name << ": written";
        } catch (const ECompoundFile &e) {
            EXPECT_EQ(e.code(), STG_E_DOCFILECORRUPT) << c.name;
            EXPECT_TRUE(e.Message().contains(path)) << c.name << ": " << e.Message();
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.says))) << c.name << ": " << e.Message();
        }
        EXPECT_EQ(fileBytes(path), bad.bytes) << c.name;
    }
    // Read-only, a crossed file still gives what it holds.
    RawFile crossed = good;
    crossed.put(crossed.miniFat(crossed.start(u"Small"_s)), crossed.start(u"Tiny"_s));
    crossed.save(file(u"crossed.cfb"_s));
    EXPECT_EQ(readStream(CompoundFile::open(file(u"crossed.cfb"_s), false)->root(), u"Large"_s), pattern(20000, 1));
}

// A commit writes only into the file that is still at the path: after the file was deleted,
// replaced by an atomic save or cut short, it fails and says so; so it does when the file is
// deleted or replaced while the commit writes.
TEST_F(CompoundFileTest, CommitRefusesAFileThatIsNoLongerTheOneAtThePath)
{
    const auto remove = [](const QString &p) { QFile::remove(p); };
    const auto replace = [](const QString &p) {
        QFile::copy(p, p + u".new"_s);
        ::rename(QFile::encodeName(p + u".new"_s).constData(), QFile::encodeName(p).constData());
    };
    struct Case { const char *name; std::function<void(const QString &)> act; quint32 code; const char *says; bool whileWriting; };
    const Case cases[] = {
        {"deleted", remove, STG_E_FILENOTFOUND, "deleted", false},
        {"replaced", replace, STG_E_WRITEFAULT, "Another file", false},
        {"truncated", [](const QString &p) { QFile::resize(p, 1024); }, STG_E_DOCFILECORRUPT, "cut short", false},
        {"deleted while written", remove, STG_E_FILENOTFOUND, "deleted while the changes were written", true},
        {"replaced while written", replace, STG_E_WRITEFAULT, "while the changes were written", true},
    };
    struct HookGuard { ~HookGuard() { setCommitWriteHook({}); } } guard;
    for (const Case &c : cases) {
        const QString path = file(QString::fromLatin1(c.name));
        {
            const auto f = CompoundFile::create(path);
            putStream(f->root(), u"Value"_s, pattern(20000, 1));
            f->commit();
        }
        const auto f = CompoundFile::open(path, true);
        putStream(f->root(), u"Value"_s, "changed");
        QByteArray before;
        const auto act = [&] {
            c.act(path);
            before = fileBytes(path);
        };
        if (c.whileWriting)
            setCommitWriteHook(act);
        else
            act();
        try {
            f->commit();
            ADD_FAILURE() << c.name << ": the commit succeeded";
        } catch (const ECompoundFile &e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
            EXPECT_TRUE(e.Message().contains(path) && e.Message().contains(QString::fromLatin1(c.says)))
                << c.name << ": " << e.Message();
        }
        EXPECT_EQ(fileBytes(path), before) << c.name << ": the file at the path was changed";
        setCommitWriteHook({});
    }
}

namespace {

// The lines of a dump by path.
std::map<QString, QString> dumpLines(const QString &dump)
{
    std::map<QString, QString> out;
    for (const QString &line : dump.split(u'\n', Qt::SkipEmptyParts)) {
        const QString rest = line.mid(2);
        out[line.startsWith(u'F') ? rest.section(u' ', 0, -3) : rest] = line;
    }
    return out;
}

QByteArray msiExport(const QString &file)
{
    QByteArray out;
    const QByteArray tables = kvtest::runProgram(u"msiinfo"_s, {u"tables"_s, file});
    // (Every table but the summary, which is the stream the test changes.)
    for (const QByteArray &table : tables.split('\n'))
        if (!table.trimmed().isEmpty() && table.trimmed() != "_SummaryInformation")
            out += table + ":\n" + kvtest::runProgram(u"msiinfo"_s, {u"export"_s, file, QString::fromUtf8(table.trimmed())});
    return out;
}

} // namespace


namespace {

// Lays out a compound file as some independent writers do, with 512-byte sectors, small streams
// in the mini stream and chains that run on past what the sizes need:
//   Linked    every chain runs on into the next one (the mini stream's into the first large
//             stream's, each small stream's into the next small one's), the FAT marks the rest of
//             its last sector as FAT sectors, and the tree orders names as plain strings ("Stream10"
//             before "Stream2", where the format puts the shorter name first);
//   Padded    every chain runs on through spare sectors of its own, the first stream's through 100,
//             the mini stream's through 2; the last one's run past the end of the file;
//   IntoFree  every large stream's chain runs on into one sector that the FAT marks free, and the
//             root's size says the mini stream is a sector longer than its chain.
enum class Tails { Linked, Padded, IntoFree };

QByteArray layOut(const std::vector<std::pair<QString, QByteArray>> &streams, Tails tails)
{
    constexpr quint32 End = 0xFFFFFFFE, Free = 0xFFFFFFFF, FatMark = 0xFFFFFFFD;
    constexpr int ss = 512, per = ss / 4;
    std::vector<QByteArray> sectors; // after the FAT's
    std::vector<quint32> fat;        // for the same sectors, numbered from 0 after the FAT's
    const auto add = [&](const QByteArray &bytes, int count) {
        const quint32 first = quint32(sectors.size());
        for (int i = 0; i < count; ++i) {
            sectors.push_back(bytes.mid(i * ss, ss).leftJustified(ss, '\0'));
            fat.push_back(i + 1 < count ? first + i + 1 : End);
        }
        return first;
    };
    const auto sectorsFor = [](qsizetype bytes, int unit) { return int((bytes + unit - 1) / unit); };

    // Directory entries: the root, then the streams in their order.
    struct Entry { QString name; quint8 type; quint32 start = End; quint64 size = 0; quint32 left = Free, right = Free, child = Free; };
    std::vector<Entry> entries{{u"Root Entry"_s, 5}};
    QByteArray mini;
    std::vector<quint32> miniFat;
    std::vector<size_t> smallEntries;
    for (const auto &[name, data] : streams) {
        Entry e{name, 2};
        e.size = quint64(data.size());
        if (!data.isEmpty() && data.size() < 4096) {
            e.start = quint32(miniFat.size());
            const int n = sectorsFor(data.size(), 64);
            for (int i = 0; i < n; ++i)
                miniFat.push_back(i + 1 < n ? e.start + i + 1 : End);
            if (tails == Tails::Linked && !smallEntries.empty())
                miniFat[e.start - 1] = e.start; // the previous small stream runs on into this one
            mini += data.leftJustified(n * 64, '\0');
            smallEntries.push_back(entries.size());
        }
        entries.push_back(e);
    }
    const quint32 dir = add(QByteArray(), sectorsFor(qsizetype(entries.size()) * 128, ss));
    const quint32 miniFatStart = miniFat.empty() ? End : add(QByteArray(), sectorsFor(qsizetype(miniFat.size()) * 4, ss));
    entries[0].size = quint64(mini.size()) + (tails == Tails::IntoFree ? ss : 0);
    std::vector<quint32> chainEnds; // the last sector of each chain that has a size, in file order
    if (!mini.isEmpty()) {
        entries[0].start = add(mini, sectorsFor(mini.size(), ss));
        chainEnds.push_back(quint32(sectors.size() - 1));
        if (tails == Tails::Padded) {
            fat.back() = quint32(sectors.size());
            add(QByteArray(ss * 2, '\xEE'), 2);
            chainEnds.back() = Free; // (its tail ends on its own)
        }
    }
    quint32 pastEnd = 0; // sectors the FAT names beyond the file's end
    for (size_t i = 0; i < streams.size(); ++i) {
        const QByteArray &data = streams[i].second;
        if (data.size() < 4096)
            continue;
        Entry &e = entries[i + 1];
        const quint32 previousEnd = chainEnds.empty() ? Free : chainEnds.back();
        e.start = add(data, sectorsFor(data.size(), ss));
        if (tails == Tails::Linked && previousEnd != Free)
            fat[previousEnd] = e.start;
        chainEnds.push_back(quint32(sectors.size() - 1));
        if (tails == Tails::Padded) {
            const int spare = i == 0 ? 100 : 3;
            fat.back() = quint32(sectors.size());
            add(QByteArray(ss * spare, '\xEE'), spare);
            chainEnds.back() = Free;
            pastEnd = quint32(spare);
        } else if (tails == Tails::IntoFree) {
            fat.back() = quint32(sectors.size());
            add(QByteArray(ss, '\xEE'), 1);
            fat.back() = Free;
        }
    }
    if (tails != Tails::Padded)
        pastEnd = 0;

    // The FAT's sectors come first: every sector number above moves up by their count.
    int fatCount = 1;
    while (fatCount * per < int(sectors.size()) + fatCount)
        ++fatCount;
    const auto moved = [&](quint32 s) { return s <= 0xFFFFFFFA ? s + quint32(fatCount) : s; };
    std::vector<quint32> table(size_t(fatCount) * per, tails == Tails::Linked ? FatMark : Free);
    for (int i = 0; i < fatCount; ++i)
        table[size_t(i)] = FatMark;
    for (size_t s = 0; s < fat.size(); ++s)
        table[s + size_t(fatCount)] = moved(fat[s]);
    for (Entry &e : entries)
        if (e.size >= 4096 || &e == &entries[0])
            e.start = moved(e.start);

    // The root's children as a balanced tree in the format's order.
    std::vector<quint32> order;
    for (quint32 i = 1; i < entries.size(); ++i)
        order.push_back(i);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        return tails == Tails::Linked ? entries[a].name < entries[b].name : compareNames(entries[a].name, entries[b].name) < 0;
    });
    std::function<quint32(size_t, size_t)> tree = [&](size_t lo, size_t hi) -> quint32 {
        if (lo >= hi)
            return Free;
        const size_t mid = lo + (hi - lo) / 2;
        entries[order[mid]].left = tree(lo, mid);
        entries[order[mid]].right = tree(mid + 1, hi);
        return order[mid];
    };
    entries[0].child = tree(0, order.size());

    const auto put16 = [](QByteArray &b, qsizetype at, quint16 v) { b[at] = char(v); b[at + 1] = char(v >> 8); };
    const auto put32 = [&](QByteArray &b, qsizetype at, quint32 v) { put16(b, at, quint16(v)); put16(b, at + 2, quint16(v >> 16)); };
    QByteArray dirBytes(qsizetype(sectorsFor(qsizetype(entries.size()) * 128, ss)) * ss, '\0');
    for (qsizetype k = 0; k < dirBytes.size() / 128; ++k) {
        const qsizetype at = k * 128;
        put32(dirBytes, at + 0x44, Free);
        put32(dirBytes, at + 0x48, Free);
        put32(dirBytes, at + 0x4C, Free);
        if (size_t(k) >= entries.size())
            continue;
        const Entry &e = entries[size_t(k)];
        for (qsizetype c = 0; c < e.name.size(); ++c)
            put16(dirBytes, at + 2 * c, e.name[c].unicode());
        put16(dirBytes, at + 0x40, quint16((e.name.size() + 1) * 2));
        dirBytes[at + 0x42] = char(e.type);
        dirBytes[at + 0x43] = 1;
        put32(dirBytes, at + 0x44, e.left);
        put32(dirBytes, at + 0x48, e.right);
        put32(dirBytes, at + 0x4C, e.child);
        put32(dirBytes, at + 0x74, e.start);
        put32(dirBytes, at + 0x78, quint32(e.size));
    }
    for (qsizetype k = 0; k * ss < dirBytes.size(); ++k)
        sectors[dir + size_t(k)] = dirBytes.mid(k * ss, ss);
    QByteArray miniFatBytes;
    for (quint32 v : miniFat) {
        miniFatBytes.append(4, '\0');
        put32(miniFatBytes, miniFatBytes.size() - 4, v);
    }
    for (qsizetype k = 0; k * ss < miniFatBytes.size(); ++k)
        sectors[miniFatStart + size_t(k)] = miniFatBytes.mid(k * ss, ss).leftJustified(ss, '\xFF');

    QByteArray out(ss, '\0');
    out.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
    put16(out, 0x18, 0x3E);
    put16(out, 0x1A, 3);
    put16(out, 0x1C, 0xFFFE);
    put16(out, 0x1E, 9);
    put16(out, 0x20, 6);
    put32(out, 0x2C, quint32(fatCount));
    put32(out, 0x30, moved(dir));
    put32(out, 0x38, 4096);
    put32(out, 0x3C, moved(miniFatStart));
    put32(out, 0x40, miniFat.empty() ? 0 : quint32(sectorsFor(miniFatBytes.size(), ss)));
    put32(out, 0x44, End);
    for (int i = 0; i < 109; ++i)
        put32(out, 0x4C + 4 * i, i < fatCount ? quint32(i) : Free);
    for (int i = 0; i < fatCount; ++i) {
        QByteArray s(ss, '\0');
        for (int k = 0; k < per; ++k)
            put32(s, 4 * k, table[size_t(i * per + k)]);
        out += s;
    }
    for (size_t s = 0; s + pastEnd < sectors.size(); ++s)
        out += sectors[s];
    return out;
}

// Sixty streams, the first of 5000 bytes, the others small and large.
std::vector<std::pair<QString, QByteArray>> sixtyStreams()
{
    std::vector<std::pair<QString, QByteArray>> out;
    for (int i = 0; i < 60; ++i)
        out.emplace_back(u"Stream%1"_s.arg(i), pattern(i == 0 ? 5000 : i * 997 % 9000, i));
    return out;
}

void saveBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

// A file after a commit: no finding of the structural walk, and every stream as expected.
void expectWhole(const QString &path, const std::map<QString, QByteArray> &expected)
{
    EXPECT_EQ(kvtest::compoundFileFindings(path), QStringList());
    EXPECT_EQ(allStreams(CompoundFile::open(path, false)->root()), expected);
}

const std::pair<int, const char *> Changes[] = {
    {kvtest::GrowLargest, "grow the largest"}, {kvtest::GrowSmallest, "grow the smallest"}, {kvtest::Shrink, "shrink"},
    {kvtest::Remove, "remove"}, {kvtest::Add, "add"}, {kvtest::AllChanges, "all together"}};

} // namespace

// Files whose chains run on past their sizes, as independent writers leave them: a commit leaves
// every chain exactly as long as its size needs, gives back what the tails held, never gives a
// sector to two chains, and keeps every stream's bytes; so does the next commit, which grows every
// stream that a tail ran on from. The first commit writes into no sector that a tail named, even
// one the FAT marks free: until it ends those chains, they are the file's word on what is in use.
TEST_F(CompoundFileTest, CommitsLeaveEveryChainExactlyAsLongAsItsSize)
{
    const auto streams = sixtyStreams();
    std::map<QString, QByteArray> original(streams.begin(), streams.end());
    for (const auto &[tails, layout] : {std::pair{Tails::Linked, "linked"}, std::pair{Tails::Padded, "padded"},
                                        std::pair{Tails::IntoFree, "into free"}}) {
        const QByteArray bytes = layOut(streams, tails);
        ASSERT_FALSE(kvtest::compoundFileFindings(bytes).isEmpty()) << layout << ": the chains run on";
        ASSERT_EQ(allStreams(CompoundFile::openImage(bytes)->root()), original) << layout;
        for (const auto &[change, what] : Changes) {
            SCOPED_TRACE(u"%1, %2"_s.arg(QString::fromLatin1(layout), QString::fromLatin1(what)));
            const QString path = file(u"laid-out.cfb"_s);
            saveBytes(path, bytes);
            std::map<QString, QByteArray> expected = original;
            {
                const auto f = CompoundFile::open(path, true);
                kvtest::applyChanges(f, change, expected);
                f->commit();
            }
            expectWhole(path, expected);
            const QByteArray after = fileBytes(path), spare(512, '\xEE');
            for (qsizetype at = 512; at < bytes.size(); at += 512)
                if (bytes.mid(at, 512) == spare) {
                    EXPECT_EQ(after.mid(at, 512), spare) << "sector " << at / 512 - 1 << " of a tail was written";
                }
            {
                const auto f = CompoundFile::open(path, true);
                for (const auto &[name, data] : streams)
                    if (expected.count(name) && expected[name].size() >= 4096) {
                        const QByteArray more = pattern(700, 5);
                        f->root().openStream(name).write(quint64(expected[name].size()), more);
                        expected[name] += more;
                    }
                kvtest::applyChanges(f, kvtest::Add, expected);
                f->commit();
            }
            expectWhole(path, expected);
        }
    }
}

// Files of independent writers (made once per build; the .xls files Debian ships as examples beside
// them): we read every stream as olefile does, and after each kind of change the structural walk
// finds nothing, gsf reads the file without a warning, every stream we did not touch is byte for
// byte the same for olefile and for gsf, and an installer's tables export the same.
TEST_F(CompoundFileTest, FilesOfIndependentWritersKeepEveryUntouchedStream)
{
    REQUIRE_OLEFILE(python);
    KVTEST_REQUIRE_PROGRAM(u"gsf"_s, "libgsf-bin");
    const QString folder = QStringLiteral(KORVEX_BUILD_DIR "/tests/platform/foreign/");
    const std::pair<const char *, const char *> samples[] = {
        {"xlwt-large.xls", "python3-xlwt"}, {"xlwt-small.xls", "python3-xlwt"}, {"gsf.ole", "libgsf-bin"},
        {"wixl.msi", "wixl"}, {"ole-storage-lite.ole", "libole-storage-lite-perl"},
        {"ole-storage-lite-example.xls", "libole-storage-lite-perl"}, {"writeexcel-small.xls", "libspreadsheet-writeexcel-perl"},
        {"writeexcel-large.xls", "libspreadsheet-writeexcel-perl"}, {"writeexcel-example.xls", "libspreadsheet-writeexcel-perl"}};
    QStringList missing;
    for (const auto &[name, package] : samples) {
        const QString original = folder + QString::fromLatin1(name);
        if (!QFileInfo::exists(original)) {
            missing.append(u"%1 (install %2 and build again)"_s.arg(QString::fromLatin1(name), QString::fromLatin1(package)));
            continue;
        }
        SCOPED_TRACE(name);
        const QString dump = dumpFile(original);
        EXPECT_EQ(dump, olefileDump(python, original));
        const auto streams = allStreams(CompoundFile::open(original, false)->root());
        ASSERT_FALSE(streams.empty());
        // An installer's tables stay as they are: only its summary changes.
        const bool msi = original.endsWith(u".msi"_s);
        const QString only = msi ? u"\x05SummaryInformation"_s : QString();
        const QByteArray exported = msi && kvtest::programAvailable(u"msiinfo"_s) ? msiExport(original) : QByteArray();
        const bool tidy = kvtest::compoundFileFindings(original).isEmpty();

        std::vector<std::pair<int, const char *>> changes(std::begin(Changes), std::end(Changes));
        changes.emplace_back(kvtest::Poke, "poke");
        if (msi)
            changes = {{kvtest::Shrink, "shrink"}, {kvtest::Add, "add"}, {kvtest::AllChanges, "all together"}};
        struct Result { const char *what; QString copy; std::set<QString> touched; };
        std::vector<Result> results;
        for (const auto &[change, what] : changes) {
            SCOPED_TRACE(what);
            const QString copy = file(u"%1-%2"_s.arg(change).arg(QString::fromLatin1(name)));
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(original, copy));
            std::map<QString, QByteArray> expected = streams;
            std::set<QString> touched;
            {
                const auto f = CompoundFile::open(copy, true);
                touched = kvtest::applyChanges(f, change, expected, only);
                f->commit();
            }
            results.push_back({what, copy, touched});
            if (change == kvtest::Poke && tidy) {
                // The changed sector, the FAT and directory sectors that lead to it, the header.
                const QByteArray a = fileBytes(original), b = fileBytes(copy);
                EXPECT_LE(b.size() - a.size(), 3 * 4096);
                int differ = 0;
                for (qsizetype i = 0; i < std::max(a.size(), b.size()); i += 512)
                    differ += a.mid(i, 512) != b.mid(i, 512);
                EXPECT_LE(differ, 4 * 8);
            }
            EXPECT_EQ(kvtest::compoundFileFindings(copy), QStringList());
            EXPECT_EQ(allStreams(CompoundFile::open(copy, false)->root()), expected);
            // gsf gives every stream's bytes without a warning (all in one run; then one by one to
            // name the one that differs).
            QStringList arguments{u"cat"_s, copy};
            QByteArray all;
            for (const auto &[path, data] : expected) {
                arguments.append(path);
                all += data;
            }
            QProcess gsf;
            gsf.start(u"gsf"_s, arguments);
            ASSERT_TRUE(gsf.waitForFinished(60000));
            EXPECT_EQ(gsf.readAllStandardError(), QByteArray()) << "gsf";
            if (gsf.readAllStandardOutput() != all) {
                for (const auto &[path, data] : expected)
                    EXPECT_EQ(kvtest::runProgram(u"gsf"_s, {u"cat"_s, copy, path}), data) << "gsf: " << path;
            }
            if (!exported.isEmpty()) {
                EXPECT_EQ(msiExport(copy), exported);
            }
        }
        // olefile reads every stream that was not touched as it was.
        QStringList copies;
        for (const Result &r : results)
            copies.append(r.copy);
        const QStringList dumps = kvtest::olefileDumps(python, copies);
        ASSERT_EQ(dumps.size(), copies.size());
        const auto before = dumpLines(dump);
        for (size_t i = 0; i < results.size(); ++i) {
            const auto after = dumpLines(dumps[qsizetype(i)]);
            for (const auto &[path, line] : before)
                if (!results[i].touched.count(path) && line.startsWith(u'F')) {
                    EXPECT_EQ(after.count(path) ? after.at(path) : QString(), line) << results[i].what << ", olefile: " << path;
                }
        }
    }
    KVTEST_REQUIRE(missing.isEmpty(), "foreign files missing: " << missing.join(u", "_s));
}

// A commit killed at any of its writes (each write of a sector, the cut of the file, each flush)
// leaves a file that reads as the old state or the new one, for our engine and for olefile, and
// takes the next commit; the new state has no structural finding. The files have chains that run on
// past their sizes, so the commits also tidy the tables.
TEST_F(CompoundFileTest, ACommitKilledAtAnyWriteLeavesTheOldOrTheNewState)
{
    REQUIRE_OLEFILE(python);
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    const auto tool = [](const QStringList &strace, const QString &path, int change) {
        QProcess p;
        p.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s} + strace
                                 + QStringList{QStringLiteral(KORVEX_COMPOUNDTOOL), u"change"_s, path, QString::number(change)});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const struct { Tails tails; int change; } cases[] = {
        {Tails::Linked, kvtest::AllChanges}, {Tails::Padded, kvtest::GrowLargest | kvtest::Add},
        {Tails::IntoFree, kvtest::Shrink | kvtest::Remove | kvtest::GrowSmallest}};
    const auto streams = sixtyStreams();
    QStringList killed;
    std::vector<QString> states[2]; // the dumps of the old and the new state, by case
    for (const auto &c : cases) {
        const QString old = file(u"old.cfb"_s), undisturbed = file(u"new.cfb"_s), trace = file(u"trace"_s);
        saveBytes(old, layOut(streams, c.tails));
        QFile::remove(undisturbed);
        ASSERT_TRUE(QFile::copy(old, undisturbed));
        ASSERT_TRUE(tool({u"-o"_s, trace, u"-e"_s, u"trace=pwrite64,ftruncate,fdatasync"_s}, undisturbed, c.change));
        ASSERT_EQ(kvtest::compoundFileFindings(undisturbed), QStringList());
        states[0].push_back(dumpFile(old));
        states[1].push_back(dumpFile(undisturbed));
        ASSERT_NE(states[0].back(), states[1].back());

        // The writes in their order, each as the system call and its count so far.
        std::vector<std::pair<QString, int>> writes;
        std::map<QString, int> counts;
        for (const QString &line : QString::fromUtf8(fileBytes(trace)).split(u'\n')) {
            const QString call = line.section(u' ', 1).section(u'(', 0, 0).trimmed();
            if (call == u"pwrite64"_s || call == u"ftruncate"_s || call == u"fdatasync"_s)
                writes.emplace_back(call, ++counts[call]);
        }
        ASSERT_GE(writes.size(), 17u);
        // Seventeen of them, from the first to the last.
        for (int k = 0; k < 17; ++k) {
            const auto &[call, when] = writes[size_t(k) * (writes.size() - 1) / 16];
            const QString copy = file(u"killed-%1.cfb"_s.arg(killed.size()));
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(old, copy));
            EXPECT_FALSE(tool({u"-o"_s, u"/dev/null"_s, u"-e"_s, u"inject=%1:signal=SIGKILL:when=%2"_s.arg(call).arg(when)}, copy, c.change))
                << call << " " << when << ": not killed";
            killed.append(copy);
        }
    }
    const QStringList dumps = kvtest::olefileDumps(python, killed);
    ASSERT_EQ(dumps.size(), killed.size());
    for (qsizetype i = 0; i < killed.size(); ++i) {
        SCOPED_TRACE(killed[i]);
        const size_t c = size_t(i / 17);
        const QString dump = dumpFile(killed[i]);
        EXPECT_TRUE(dump == states[0][c] || dump == states[1][c]) << dump.left(300);
        EXPECT_EQ(dumps[i], dump) << "olefile";
        if (dump == states[1][c]) {
            EXPECT_EQ(kvtest::compoundFileFindings(killed[i]), QStringList());
        }
        std::map<QString, QByteArray> expected = allStreams(CompoundFile::open(killed[i], false)->root());
        {
            const auto f = CompoundFile::open(killed[i], true);
            kvtest::applyChanges(f, kvtest::Add | kvtest::GrowLargest, expected);
            f->commit();
        }
        expectWhole(killed[i], expected);
    }
}

// A power cut keeps only what was flushed, in no particular order: the sectors a commit writes (and
// the file's new length) must be on the disk before the header that points at them is written, and
// the header before the commit reports success. The order of the writes and flushes of the file, as
// the system saw them, for commits that grow, shrink and only change files of both sector sizes.
TEST_F(CompoundFileTest, ACommitsDataAreDurableBeforeTheHeaderThatPointsAtThem)
{
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    const struct {
        const char *name;
        int change;
        std::optional<Tails> tails; // none: a file of 4096-byte sectors written by us
    } cases[] = {{"everything changes", kvtest::AllChanges, Tails::Linked},
                 {"shrinks into free sectors", kvtest::Shrink | kvtest::Remove | kvtest::GrowSmallest, Tails::IntoFree},
                 {"one byte of a large stream", kvtest::Poke, std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(u"flushed.cfb"_s), trace = file(u"trace"_s);
        QFile::remove(path);
        if (c.tails) {
            saveBytes(path, layOut(sixtyStreams(), *c.tails));
        } else {
            const auto f = CompoundFile::create(path, true, 4096);
            buildSample(f);
            f->commit();
        }
        QProcess p;
        p.start(u"strace"_s, {u"-f"_s, u"-qq"_s, u"-y"_s, u"-s"_s, u"0"_s, u"-o"_s, trace, u"-e"_s,
                              u"trace=pwrite64,write,ftruncate,fdatasync,fsync,sync_file_range"_s,
                              QStringLiteral(KORVEX_COMPOUNDTOOL), u"change"_s, path, QString::number(c.change)});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << p.readAllStandardError().toStdString();

        // The calls on the file, in order: "w" a write (or a change of length), "h" the header's
        // write (the only one at offset 0), "s" a flush.
        const QString name = QFileInfo(path).canonicalFilePath();
        static const QRegularExpression call(u"^(?:\\d+ +)?(\\w+)\\(\\d+<([^>]*)>(.*)\\) += (-?\\d+)"_s);
        QString order;
        for (const QString &line : QString::fromUtf8(fileBytes(trace)).split(u'\n')) {
            const QRegularExpressionMatch m = call.match(line);
            if (!m.hasMatch() || m.captured(2) != name)
                continue;
            const QString what = m.captured(1);
            if (what == u"fdatasync"_s || what == u"fsync"_s)
                order += u's';
            else if (what == u"pwrite64"_s && m.captured(3).endsWith(u", 0"_s))
                order += u'h';
            else if (what != u"sync_file_range"_s)
                order += u'w';
        }
        ASSERT_EQ(order.count(u'h'), 1) << order;
        const qsizetype header = order.indexOf(u'h');
        ASSERT_GE(order.lastIndexOf(u'w', header), 0) << "the commit wrote nothing: " << order;
        EXPECT_GT(order.lastIndexOf(u's', header), order.lastIndexOf(u'w', header))
            << "the header was written before the data it points at were flushed: " << order;
        EXPECT_EQ(order.indexOf(u's', header), header + 1) << "the header is not flushed at once: " << order;
        EXPECT_EQ(order.indexOf(u'w', header), -1) << "a write after the header: " << order;
    }
}

// Reads piece by piece continue where the last one ended in the chain; a read before that point
// starts over, and both give the stream's bytes.
TEST_F(CompoundFileTest, PieceByPieceReadsGiveTheStreamsBytes)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Big"_s, pattern(70000, 1));
        putStream(f->root(), u"Small"_s, pattern(3000, 2));
        f->commit();
    }
    const auto f = CompoundFile::open(file(), false);
    for (const auto &[name, expected] : {std::pair{u"Big"_s, pattern(70000, 1)}, std::pair{u"Small"_s, pattern(3000, 2)}}) {
        const Stream s = f->root().openStream(name);
        QByteArray pieces;
        for (quint64 pos = 0; pos < s.size(); pos += 333)
            pieces += s.read(pos, 333);
        EXPECT_EQ(pieces, expected) << name;
        EXPECT_EQ(s.read(1000, 700), expected.mid(1000, 700)) << name << " after the cursor went past";
        EXPECT_EQ(s.read(1500, 10), expected.mid(1500, 10)) << name;
    }
}

// A large stream changed in place writes only the sectors that changed: the file grows by a few
// sectors, not by the stream, and olefile and gsf read every stream as it should be. Cut inside a
// sector and grown again, what was cut reads as zero bytes; cut below the cut-off, it is small.
TEST_F(CompoundFileTest, LargeStreamsChangeBySector)
{
    REQUIRE_OLEFILE(python);
    KVTEST_REQUIRE_PROGRAM(u"gsf"_s, "libgsf-bin");
    std::map<QString, QByteArray> expected{
        {u"Big"_s, pattern(1 << 20, 1)}, {u"Other"_s, pattern(70000, 2)}, {u"Small"_s, pattern(300, 3)}};
    {
        const auto f = CompoundFile::create(file());
        for (const auto &[name, data] : expected)
            putStream(f->root(), name, data);
        f->commit();
    }
    const auto differ = [](const QByteArray &a, const QByteArray &b) {
        int n = 0;
        for (qsizetype at = 0; at < std::max(a.size(), b.size()); at += 512)
            n += a.mid(at, 512) != b.mid(at, 512);
        return n;
    };
    const auto check = [&](const char *when) {
        EXPECT_EQ(allStreams(CompoundFile::open(file(), false)->root()), expected) << when;
        EXPECT_EQ(olefileDump(python, file()), expectedDump(expected, {})) << when;
        for (const auto &[name, data] : expected)
            EXPECT_EQ(kvtest::runProgram(u"gsf"_s, {u"cat"_s, file(), name}), data) << when << ": " << name;
    };
    QByteArray &big = expected[u"Big"_s];
    const auto f = CompoundFile::open(file(), true);
    Stream stream = f->root().openStream(u"Big"_s);
    for (const qsizetype at : {500000, 10}) {
        SCOPED_TRACE(at);
        const QByteArray before = fileBytes(file());
        big[at] = char(~big[at]);
        stream.write(quint64(at), big.mid(at, 1));
        f->commit();
        const QByteArray after = fileBytes(file());
        // The new sector; the FAT sectors of its entry, of the one before it and of the sector it
        // replaced; the directory sector; the header.
        EXPECT_LE(differ(before, after), 6);
        EXPECT_LE(after.size() - before.size(), 3 * 512);
        check("one byte");
    }

    stream.setSize(300001);
    stream.setSize(600000);
    stream.write(599999, "E");
    big = big.left(300001) + QByteArray(600000 - 300001, '\0');
    big[599999] = 'E';
    EXPECT_EQ(stream.readAll(), big);
    f->commit();
    EXPECT_EQ(stream.readAll(), big);
    check("cut and grown");

    stream.setSize(100);
    big.truncate(100);
    f->commit();
    check("small");
}

// Roots read their snapshot from the file itself. While another root has the file open, commits
// write only past its end, so what that root reads stays as it was; alone, a root uses the space
// they left again.
TEST_F(CompoundFileTest, OpenRootsKeepTheirSnapshotInTheFile)
{
    {
        const auto f = CompoundFile::create(file());
        putStream(f->root(), u"Big"_s, pattern(100000, 1));
        putStream(f->root(), u"Small"_s, pattern(1000, 2));
        f->commit();
    }
    auto reader = CompoundFile::open(file(), false);
    {
        const auto w = CompoundFile::open(file(), true);
        for (int round = 0; round < 3; ++round) {
            putStream(w->root(), u"Big"_s, pattern(100000, 10 + round));
            w->root().openStream(u"Small"_s).write(0, pattern(1000, 20 + round));
            w->commit();
        }
    }
    EXPECT_EQ(readStream(reader->root(), u"Big"_s), pattern(100000, 1));
    EXPECT_EQ(readStream(reader->root(), u"Small"_s), pattern(1000, 2));
    reader.reset();

    const qint64 size = QFileInfo(file()).size();
    {
        const auto w = CompoundFile::open(file(), true);
        putStream(w->root(), u"Big"_s, pattern(100000, 30));
        w->commit();
    }
    EXPECT_LE(QFileInfo(file()).size(), size);
    EXPECT_EQ(readStream(CompoundFile::open(file(), false)->root(), u"Big"_s), pattern(100000, 30));
}

// A file over 1 GiB (sparse: a stream grown by its size) opens without being read whole, reads at
// both ends, takes another commit, and olefile opens it. (4096-byte sectors: olefile takes minutes
// over a FAT of millions of 512-byte sectors.)
TEST_F(CompoundFileTest, FilesOverOneGibibyteOpen)
{
    const quint64 huge = (quint64(1) << 30) + (quint64(1) << 27);
    {
        const auto f = CompoundFile::create(file(), true, 4096);
        putStream(f->root(), u"Huge"_s, pattern(8192, 1));
        putStream(f->root(), u"Small"_s, "small");
        f->commit();
        Stream s = f->root().openStream(u"Huge"_s);
        s.setSize(huge);
        s.write(huge - 4, "end!");
        f->commit();
    }
    ASSERT_GT(QFileInfo(file()).size(), qint64(huge));
    const auto f = CompoundFile::open(file(), true);
    Stream s = f->root().openStream(u"Huge"_s);
    EXPECT_EQ(s.size(), huge);
    EXPECT_EQ(s.read(0, 8192), pattern(8192, 1));
    EXPECT_EQ(s.read(quint64(1) << 30, 16), QByteArray(16, '\0'));
    EXPECT_EQ(s.read(huge - 4, 100), "end!");
    putStream(f->root(), u"Added"_s, "added");
    f->commit();
    EXPECT_EQ(readStream(CompoundFile::open(file(), false)->root(), u"Added"_s), "added");
    if (const QString interpreter = kvtest::python3With("olefile"); !interpreter.isEmpty()) {
        QProcess python;
        python.start(interpreter, {u"-c"_s, u"import sys, olefile; print(olefile.OleFileIO(sys.argv[1]).get_size('Huge'))"_s, file()});
        ASSERT_TRUE(python.waitForFinished(120000));
        EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray::number(huge)) << python.readAllStandardError().toStdString();
    }
}
