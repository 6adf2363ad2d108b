#include "common/testsupport.h"
#include "platform/registrysnapshot.h"
#include "platform/privatefiles.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

using kv::RegKind;
using kv::RegRoot;
using kv::RegValue;
using kv::RegistryStore;

using namespace Qt::Literals::StringLiterals;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    std::shared_ptr<RegistryStore> store = RegistryStore::instance();
    RegistryStore::KeyId hkcu = RegistryStore::rootId(RegRoot::CurrentUser);
};

TEST_F(RegistryStoreTest, KeysAreCaseInsensitiveAndKeepTheirCase)
{
    const auto made = store->createKey(hkcu, u"Software\\Tolvane\\Korvex6"_s);
    ASSERT_TRUE(made);
    EXPECT_EQ(store->findKey(hkcu, u"SOFTWARE\\tolvane\\KORVEX6"_s), made);
    EXPECT_EQ(store->findKey(hkcu, u"\\Software\\Tolvane\\Korvex6\\"_s), made) << "empty components are ignored";
    EXPECT_EQ(store->createKey(hkcu, u"software\\TOLVANE"_s), store->findKey(hkcu, u"Software\\Tolvane"_s));
    EXPECT_EQ(store->keyNames(hkcu), QStringList{u"Software"_s});
    // Full Unicode folding, not only A-Z.
    const auto umlaut = store->createKey(hkcu, u"Ärger"_s);
    EXPECT_EQ(store->findKey(hkcu, u"äRGER"_s), umlaut);
}

TEST_F(RegistryStoreTest, EnumerationKeepsCreationOrderAndOverwritesKeepTheirPlace)
{
    const auto key = *store->createKey(hkcu, u"Order"_s);
    for (const char *name : {"zeta", "Alpha", "mid", "beta"})
        ASSERT_TRUE(store->writeValue(key, QString::fromLatin1(name), RegValue::fromString(u"x"_s)));
    ASSERT_TRUE(store->writeValue(key, u"ALPHA"_s, RegValue::fromInteger(5)));
    EXPECT_EQ(store->valueNames(key), (QStringList{u"zeta"_s, u"Alpha"_s, u"mid"_s, u"beta"_s}));
    EXPECT_EQ(store->readValue(key, u"alpha"_s), RegValue::fromInteger(5));
    for (const char *name : {"k3", "K1", "k2"})
        store->createKey(key, QString::fromLatin1(name));
    EXPECT_EQ(store->keyNames(key), (QStringList{u"k3"_s, u"K1"_s, u"k2"_s}));
}

TEST_F(RegistryStoreTest, ValueKindsRoundTrip)
{
    const auto key = *store->createKey(hkcu, u"Kinds"_s);
    const RegValue values[] = {
        RegValue::fromString(u"text with ünïcode and a \u0000 zero"_s),
        RegValue::fromString(u"%HOME%/x"_s, RegKind::ExpandString),
        RegValue::fromInteger(0xFFFFFFFFu),
        RegValue::fromBinary(QByteArray("\x00\x01\xff", 3)),
        RegValue::fromLines({u"one"_s, u"two, with comma"_s, u"line\nbreak"_s}),
        RegValue::fromString(QString()),
    };
    int i = 0;
    for (const RegValue &v : values) {
        const QString name = QString::number(i++);
        ASSERT_TRUE(store->writeValue(key, name, v));
        EXPECT_EQ(store->readValue(key, name), v) << "value " << name.toStdString();
    }
    EXPECT_FALSE(store->readValue(key, u"missing"_s));
}

TEST_F(RegistryStoreTest, DeleteKeyTakesItsSubtreeAndOnlyIt)
{
    const auto a = *store->createKey(hkcu, u"A\\B\\C"_s);
    store->writeValue(a, u"v"_s, RegValue::fromInteger(1));
    const auto sibling = *store->createKey(hkcu, u"A\\Sibling"_s);
    EXPECT_TRUE(store->deleteKey(hkcu, u"a\\b"_s));
    EXPECT_FALSE(store->findKey(hkcu, u"A\\B"_s));
    EXPECT_FALSE(store->keyExists(a));
    EXPECT_TRUE(store->keyExists(sibling));
    EXPECT_FALSE(store->deleteKey(hkcu, u"A\\B"_s)) << "a missing key is not deleted twice";
    EXPECT_FALSE(store->deleteKey(hkcu, QString())) << "a root is never deleted";
    EXPECT_FALSE(store->writeValue(a, u"v"_s, RegValue::fromInteger(2))) << "a deleted key takes no values";
    // A key made again after a delete is a new, empty key.
    const auto again = *store->createKey(hkcu, u"A\\B\\C"_s);
    EXPECT_TRUE(store->valueNames(again).isEmpty());
}

// Every row of both tables as another connection reads them, in row-id order, ids included.
QStringList rawRows(const QString &file)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const char *sql : {"SELECT 'k', id, parent, name, fold, '' FROM keys ORDER BY id",
                            "SELECT 'v', id, key, name, kind, quote(data) FROM vals ORDER BY id"}) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
            rows << cells.join(u'|');
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

// A key's snapshot puts back its very rows: a subkey deleted and made again, a value changed,
// deleted or added since come back under their old ids, so the subkeys and values enumerate as
// before, and what was written outside the key stays. When a row's id has been taken by another key
// since, nothing is changed.
TEST_F(RegistryStoreTest, ASnapshotPutsBackTheVeryRowsOfAKey)
{
    const auto bars = *store->createKey(hkcu, u"Bars"_s);
    store->writeValue(bars, u"Total"_s, RegValue::fromInteger(3));
    for (const char *name : {"One", "Two", "Three"}) {
        const auto bar = *store->createKey(bars, QString::fromLatin1(name) + u"\\Button0"_s);
        store->writeValue(bar, u"Caption"_s, RegValue::fromString(QString::fromLatin1(name)));
    }
    const auto colours = *store->createKey(bars, u"Colours"_s);
    store->writeValue(colours, u"Visible"_s, RegValue::fromString(u"1"_s));
    const auto outside = *store->createKey(hkcu, u"Outside"_s);
    store->writeValue(outside, u"v"_s, RegValue::fromInteger(1));
    const QStringList before = rawRows(store->fileName());
    const auto taken = kv::snapshotKey(*store, bars);
    ASSERT_TRUE(taken);

    store->deleteKey(bars, u"Two"_s);
    store->writeValue(*store->createKey(bars, u"Two\\Button0"_s), u"Caption"_s, RegValue::fromString(u"Two"_s));
    store->writeValue(bars, u"Total"_s, RegValue::fromInteger(4));
    store->deleteValue(colours, u"Visible"_s);
    store->writeValue(colours, u"Visible"_s, RegValue::fromString(u"1"_s));
    store->createKey(bars, u"Four"_s);
    store->writeValue(outside, u"w"_s, RegValue::fromInteger(2));
    ASSERT_NE(store->keyNames(bars), (QStringList{u"One"_s, u"Two"_s, u"Three"_s, u"Colours"_s}));
    ASSERT_TRUE(kv::restoreKey(*store, *taken));
    QStringList expected = before;
    expected << rawRows(store->fileName()).constLast(); // the value written outside
    EXPECT_EQ(rawRows(store->fileName()), expected);
    EXPECT_EQ(store->keyNames(bars), (QStringList{u"One"_s, u"Two"_s, u"Three"_s, u"Colours"_s}));
    EXPECT_EQ(store->readValue(*store->findKey(bars, u"Two\\Button0"_s), u"Caption"_s), RegValue::fromString(u"Two"_s));
    EXPECT_EQ(store->readValue(bars, u"Total"_s), RegValue::fromInteger(3));

    // The newest key of the snapshot deleted, and its id taken by a key made elsewhere.
    const auto newest = store->createKey(bars, u"Newest"_s);
    const auto again = kv::snapshotKey(*store, bars);
    ASSERT_TRUE(again);
    store->deleteKey(bars, u"Newest"_s);
    store->writeValue(bars, u"Total"_s, RegValue::fromInteger(5));
    ASSERT_EQ(store->createKey(hkcu, u"Elsewhere"_s), newest);
    const QStringList changed = rawRows(store->fileName());
    EXPECT_FALSE(kv::restoreKey(*store, *again));
    EXPECT_EQ(rawRows(store->fileName()), changed);
    EXPECT_FALSE(kv::snapshotKey(*store, 999999)) << "no snapshot of a key that does not exist";
}

TEST_F(RegistryStoreTest, TwoConnectionsSeeEachOthersChanges)
{
    RegistryStore other(home.storeFile());
    const auto mine = *store->createKey(hkcu, u"Shared\\Key"_s);
    store->writeValue(mine, u"v"_s, RegValue::fromString(u"one"_s));
    const auto theirs = other.findKey(hkcu, u"shared\\key"_s);
    ASSERT_EQ(theirs, mine);
    EXPECT_EQ(other.readValue(*theirs, u"v"_s)->text, u"one"_s);

    // The other connection deletes and re-creates the key: this connection's cached id must not
    // survive the change.
    ASSERT_TRUE(other.deleteKey(hkcu, u"Shared"_s));
    const auto remade = *other.createKey(hkcu, u"Shared\\Key"_s);
    other.writeValue(remade, u"v"_s, RegValue::fromString(u"two"_s));
    const auto seen = store->findKey(hkcu, u"Shared\\Key"_s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, remade);
    EXPECT_EQ(store->readValue(*seen, u"v"_s)->text, u"two"_s);
}

TEST_F(RegistryStoreTest, ATransactionsChangesAreSeenTogetherAtItsEnd)
{
    RegistryStore other(home.storeFile());
    const auto list = *store->createKey(hkcu, u"List"_s);
    store->writeValue(list, u"a"_s, RegValue::fromString(u"1"_s));
    {
        RegistryStore::Transaction outer(*store);
        {
            RegistryStore::Transaction inner(*store); // nests: only the outer one commits
            ASSERT_TRUE(store->deleteKey(hkcu, u"List"_s));
            const auto again = store->createKey(hkcu, u"List\\Below"_s);
            ASSERT_TRUE(again);
            store->writeValue(*again, u"b"_s, RegValue::fromString(u"2"_s));
        }
        // This copy sees its own changes; the other sees the list as it was until the end.
        EXPECT_TRUE(store->findKey(hkcu, u"List\\Below"_s));
        const auto seen = other.findKey(hkcu, u"List"_s);
        ASSERT_TRUE(seen);
        EXPECT_EQ(other.readValue(*seen, u"a"_s)->text, u"1"_s);
        EXPECT_FALSE(other.findKey(hkcu, u"List\\Below"_s));
    }
    const auto below = other.findKey(hkcu, u"List\\Below"_s);
    ASSERT_TRUE(below);
    EXPECT_EQ(other.readValue(*below, u"b"_s)->text, u"2"_s);
    EXPECT_FALSE(other.readValue(*other.findKey(hkcu, u"List"_s), u"a"_s));
}

// The settings of a filled store, closed so that everything is in the file itself.
void fillStore(int count)
{
    auto store = RegistryStore::instance();
    const auto key = store->createKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
    ASSERT_TRUE(key);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store->writeValue(*key, u"v%1"_s.arg(i), RegValue::fromString(u"value %1 "_s.arg(i) + QString(40, u'x'))));
    store.reset();
    RegistryStore::resetInstance();
}

QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The values of the filled store that the store of the process reads now.
int valuesRead(RegistryStore &store, int count)
{
    const auto key = store.findKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
    int found = 0;
    for (int i = 0; key && i < count; ++i) {
        const auto v = store.readValue(*key, u"v%1"_s.arg(i));
        if (v) {
            EXPECT_EQ(v->text, u"value %1 "_s.arg(i) + QString(40, u'x'));
            ++found;
        }
    }
    return found;
}

// A damaged page: the file is kept aside as it is, a new one starts with everything still readable,
// and the user is told once where the damaged file went.
TEST(RegistryStoreFaults, ADamagedFileIsKeptAsideAndWhatItHoldsIsKept)
{
    const int count = 400;
    struct Case { const char *name; bool everyValue; };
    for (const Case c : {Case{"the index of values", true}, Case{"a page in the middle", false}}) {
        kvtest::ScopedKorvexHome home;
        fillStore(count);
        const QString file = home.storeFile();
        qint64 page = 0, pageSize = 0, pages = 0;
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            const auto one = [&](const char *sql) {
                sqlite3_stmt *st = nullptr;
                sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
                const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
                sqlite3_finalize(st);
                return v;
            };
            pageSize = one("PRAGMA page_size");
            pages = one("PRAGMA page_count");
            page = c.everyValue ? one("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_vals_1'") : pages / 2;
            sqlite3_close(db);
        }
        ASSERT_GT(page, 1) << c.name;
        QByteArray damaged = readFile(file);
        damaged.replace((page - 1) * pageSize, pageSize, QByteArray(pageSize, '\x5A'));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
        }

        auto store = RegistryStore::instance();
        const QString notice = RegistryStore::takeNotice();
        EXPECT_TRUE(notice.contains(file) && notice.contains(u"damaged"_s)) << c.name << ": " << notice;
        EXPECT_TRUE(RegistryStore::takeNotice().isEmpty()) << "told once";
        QStringList aside = QDir(home.path()).entryList({u"registry.db.damaged-*"_s}, QDir::Files);
        aside.removeIf([](const QString &n) { return n.endsWith(u"-wal"_s) || n.endsWith(u"-shm"_s); });
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_TRUE(notice.contains(aside.first())) << notice;
        EXPECT_EQ(readFile(QDir(home.path()).filePath(aside.first())), damaged) << "the damaged file is never written";

        const int found = valuesRead(*store, count);
        if (c.everyValue)
            EXPECT_EQ(found, count) << c.name;
        else
            EXPECT_GT(found, count / 2) << c.name;
        const auto key = store->createKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
        ASSERT_TRUE(key);
        EXPECT_TRUE(store->writeValue(*key, u"after"_s, RegValue::fromInteger(7)));
        store.reset();
        RegistryStore::resetInstance();
        store = RegistryStore::instance();
        EXPECT_TRUE(RegistryStore::takeNotice().isEmpty()) << "the new file is sound";
        EXPECT_EQ(store->readValue(*key, u"after"_s), RegValue::fromInteger(7));
    }
}

// An index that misses rows of its table (its page as it was a few values ago) reads as a sound
// file page by page, yet a store opened on it writes a value and can not find it again: it is
// damage like any other, kept aside, and the new file holds every value, each under its name, and
// what is written next.
TEST(RegistryStoreFaults, AnIndexThatMissesRowsIsDamageToo)
{
    kvtest::ScopedKorvexHome home;
    const QString file = home.storeFile();
    // Few enough values for the index to be one page.
    fillStore(5);
    const QByteArray before = readFile(file);
    {
        auto store = RegistryStore::instance();
        const auto key = store->findKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
        ASSERT_TRUE(key);
        for (int i = 5; i < 10; ++i)
            ASSERT_TRUE(store->writeValue(*key, u"v%1"_s.arg(i), RegValue::fromString(u"value %1 "_s.arg(i) + QString(40, u'x'))));
        store.reset();
        RegistryStore::resetInstance();
    }
    // And one row whose folded name, by which the store finds it, no longer matches its name.
    qint64 page = 0, pageSize = 0;
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE vals SET fold = 'v' WHERE name = 'v9'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'sqlite_autoindex_vals_1'", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) {
            page = sqlite3_column_int64(st, 0);
            pageSize = sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    ASSERT_GT(page, 1);
    QByteArray damaged = readFile(file);
    ASSERT_GE(before.size(), page * pageSize);
    damaged.replace((page - 1) * pageSize, pageSize, before.mid((page - 1) * pageSize, pageSize));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
    }

    auto store = RegistryStore::instance();
    const QString notice = RegistryStore::takeNotice();
    EXPECT_TRUE(notice.contains(u"damaged"_s) && notice.contains(u"with the 10 values"_s)) << notice;
    QStringList aside = QDir(home.path()).entryList({u"registry.db.damaged-*"_s}, QDir::Files);
    aside.removeIf([](const QString &n) { return n.endsWith(u"-wal"_s) || n.endsWith(u"-shm"_s); });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(home.path()).filePath(aside.first())), damaged) << "the damaged file is never written";
    EXPECT_TRUE(store->isPersistent() && !store->isReadOnly());
    EXPECT_EQ(valuesRead(*store, 10), 10);
    const auto key = store->createKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
    ASSERT_TRUE(key);
    ASSERT_TRUE(store->writeValue(*key, u"after"_s, RegValue::fromInteger(7)));
    EXPECT_EQ(store->readValue(*key, u"after"_s), RegValue::fromInteger(7)) << "a value written reads back";
    store.reset();
    RegistryStore::resetInstance();
    store = RegistryStore::instance();
    EXPECT_TRUE(RegistryStore::takeNotice().isEmpty()) << "the new file is sound";
    EXPECT_EQ(store->readValue(*key, u"after"_s), RegValue::fromInteger(7));
}

// A store file that can not be written, or a folder that can not be written, is read as it is:
// nothing is hidden, nothing is changed, every change is refused, and the user is told. (Tests run as
// root, for whom permissions do not stop writes: the test mounts the file or folder read-only and
// skips where it may not mount.)
TEST(RegistryStoreFaults, AReadOnlyFileOrFolderIsReadAndNeverChanged)
{
    const int count = 50;
    for (const bool folder : {false, true}) {
        kvtest::ScopedKorvexHome home;
        fillStore(count);
        const QString file = home.storeFile();
        const QByteArray before = readFile(file);
        const QByteArray target = QFile::encodeName(folder ? home.path() : file);
        if (::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount to make a read-only path (needs root with CAP_SYS_ADMIN): " << std::strerror(errno);
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{target};
        ASSERT_EQ(::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);

        auto store = RegistryStore::instance();
        const QString notice = RegistryStore::takeNotice();
        EXPECT_TRUE(notice.contains(file) && notice.contains(u"can not be written"_s)) << notice;
        EXPECT_FALSE(notice.contains(u"not an error"_s)) << notice;
        EXPECT_TRUE(store->isReadOnly());
        EXPECT_EQ(valuesRead(*store, count), count) << (folder ? "folder" : "file");
        const auto key = store->findKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s);
        ASSERT_TRUE(key);
        EXPECT_FALSE(store->writeValue(*key, u"v1"_s, RegValue::fromInteger(1)));
        store.reset();
        RegistryStore::resetInstance();
        EXPECT_EQ(readFile(file), before);
    }
}

// The settings store holds passwords: a new store and its log are its user's alone, whatever the
// mask; a store written before (0644 in a 0755 folder, with a log and a damaged copy put aside) is made
// so at the next start, in a folder only its user enters, and nothing else in the folder is changed,
// nor what a link there leads to.
TEST(SettingsStorePrivacy, TheStoreIsTheUsersAloneNewOrWrittenBefore)
{
    QTemporaryDir dir;
    kvtest::ScopedEnv env;
    env.set("KORVEX_HOME", QString());
    env.set("XDG_CONFIG_HOME", dir.filePath(u"config"_s));
    const mode_t mask = ::umask(022);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    auto make = [](const QString &path, mode_t mode) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    };

    const QString fresh = dir.filePath(u"fresh/registry.db"_s);
    {
        RegistryStore store(fresh);
        ASSERT_TRUE(store.createKey(RegistryStore::rootId(RegRoot::CurrentUser), u"Software\\Test"_s));
        for (const QString &file : {fresh, fresh + u"-wal"_s, fresh + u"-shm"_s})
            EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
    }

    const QString folder = dir.filePath(u"config/korvex6"_s), store = folder + u"/registry.db"_s;
    ASSERT_EQ(kv::settingsStorePath(), store);
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString &file : {store, store + u"-wal"_s, store + u".damaged-20240101"_s, folder + u"/notes.txt"_s,
                                dir.filePath(u"elsewhere"_s)})
        make(file, 0644);
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), store + u"-link"_s));
    EXPECT_TRUE(kv::makeSettingsStorePrivate());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    for (const QString &file : {store, store + u"-wal"_s, store + u".damaged-20240101"_s})
        EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
    EXPECT_EQ(modeOf(folder + u"/notes.txt"_s), mode_t(0644)) << "not the store's";
    EXPECT_EQ(modeOf(dir.filePath(u"elsewhere"_s)), mode_t(0644)) << "a link is not followed";
    ::umask(mask);
}

} // namespace
