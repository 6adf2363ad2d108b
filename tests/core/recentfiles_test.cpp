/*
 * Checks the recent files list in memory and across a save and load through the registry gateway.
 * The list runs newest first, and the stored key keeps that order through its value names, so a
 * loaded list must equal the saved one.
 */
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/recentfiles.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both ends are included: names(2, 11) gives ten paths.
QStringList names(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << u"/d/f"_s + QString::number(i);
    return list;
}

TEST(RecentFiles, NewNamesGoToTheFrontAndTheListKeepsTen)
{
    struct Case {
        const char *name;
        QStringList added;
        QStringList expected;
    };
    const Case cases[] = {
        {"newest first", {u"/a"_s, u"/b"_s}, {u"/b"_s, u"/a"_s}},
        {"a name already listed stays where it is", {u"/a"_s, u"/b"_s, u"/a"_s}, {u"/b"_s, u"/a"_s}},
        {"the eleventh pushes the oldest out", names(1, 11), [] {
             // Adding f1 to f11 drops f1, which leaves f11 down to f2.
             QStringList l = names(2, 11);
             std::reverse(l.begin(), l.end());
             return l;
         }()},
        {"an empty name is not a file", {QString()}, {}},
        {"names differing only in case are two files", {u"/s/page.htm"_s, u"/s/PAGE.htm"_s},
         {u"/s/PAGE.htm"_s, u"/s/page.htm"_s}},
    };
    for (const Case &c : cases) {
        TRecentFiles list;
        for (const QString &n : c.added)
            list.AddRecentFile(n);
        EXPECT_EQ(list.Files(), c.expected) << c.name;
    }
    TRecentFiles list;
    for (const QString &n : {u"/a"_s, u"/b"_s, u"/c"_s})
        list.AddRecentFile(n); // c b a
    // Index 2 is "/a", so c b a becomes a c b; RemoveAt(1) then takes out "/c".
    list.MoveToFront(2);
    EXPECT_EQ(list.Files(), (QStringList{u"/a"_s, u"/c"_s, u"/b"_s}));
    list.RemoveAt(1);
    list.RemoveAt(7); // out of range: nothing
    EXPECT_EQ(list.Files(), (QStringList{u"/a"_s, u"/b"_s}));
}

TEST(RecentFiles, TheStoredKeyHoldsOneEmptyValuePerFileInListOrder)
{
    kvtest::ScopedKorvexHome home;
    TKorvexReg &reg = kv::CreateGateway();
    TRecentFiles list;
    // The resulting order, "/m", "/a", "/z", is not alphabetical, so a store that sorted its names
    // would fail here.
    for (const QString &n : {u"/z/last"_s, u"/a/middle, with comma"_s, u"/m/first"_s})
        list.AddRecentFile(n);
    ASSERT_TRUE(list.Save(reg));

    ASSERT_TRUE(OpenProductKey(reg, u"RecentFiles"_s, false));
    QStringList stored;
    reg.GetValueNames(stored);
    EXPECT_EQ(stored, list.Files());
    EXPECT_EQ(reg.ReadString(u"/z/last"_s), QString());
    CloseProductKey(reg);

    TRecentFiles loaded;
    loaded.Load(reg);
    EXPECT_EQ(loaded.Files(), list.Files());

    // A shorter list replaces the key; an empty one leaves it as it was.
    TRecentFiles one;
    one.AddRecentFile(u"/only"_s);
    ASSERT_TRUE(one.Save(reg));
    TRecentFiles empty;
    // Saving an empty list succeeds yet writes nothing, so the load below still finds "/only". It
    // also replaces the three names that loaded held.
    ASSERT_TRUE(empty.Save(reg));
    loaded.Load(reg);
    EXPECT_EQ(loaded.Files(), QStringList{u"/only"_s});
    kv::FreeGateway();
}

TEST(RecentFiles, NoStoredKeyGivesAnEmptyList)
{
    kvtest::ScopedKorvexHome home;
    TRecentFiles list;
    // Put in beforehand to show that loading clears the old contents even when there is no key to
    // read.
    list.AddRecentFile(u"/x"_s);
    list.Load(kv::CreateGateway());
    EXPECT_TRUE(list.IsEmpty());
    kv::FreeGateway();
}

} // namespace
