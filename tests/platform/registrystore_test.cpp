#include "common/testsupport.h"
#include "platform/registrystore.h"

#include <gtest/gtest.h>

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

} // namespace
