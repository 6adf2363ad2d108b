/*
 * THash maps non-empty text keys to pointers or texts, and a null value stands for "no pair":
 * putting one removes the key. A key's hash picks a bucket, keys that share a bucket form a chain,
 * and the bucket count comes from a table of primes that SetSize and automatic growth draw on. The
 * tests pin the sizes, growth, chains, refused input and hash arithmetic with fixed numbers, then
 * compare long random runs with a std::map. The iterate helper turns a table into such a map, so
 * that comparisons do not depend on bucket order.
 */
#include "common/testsupport.h"
#include "core/hash.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

using ObjectHash = THash<int *>;

// Every pair of an iteration, in the order given; fails on a pair seen twice.
template <typename T> std::map<QString, T> iterate(THash<T> &table)
{
    std::map<QString, T> seen;
    THashItem<T> item;
    // First and Next fill item and return false at the end, where they also reset it to an empty
    // key and a null value; the checks after the loop rely on that.
    for (bool more = table.First(item); more; more = table.Next(item)) {
        EXPECT_FALSE(item.Key.isEmpty());
        EXPECT_TRUE(seen.emplace(item.Key, item.Value).second) << "visited twice: " << item.Key;
    }
    EXPECT_TRUE(item.Key.isEmpty());
    EXPECT_TRUE(THashValueTraits<T>::IsNull(item.Value));
    return seen;
}

bool isPrime(int n)
{
    if (n < 2)
        return false;
    // Trial division up to the square root is enough: for 51503 the last divisor tried is 226, as
    // 227 * 227 is 51529.
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

TEST(HashTest, BucketSizeTable)
{
    const int head[] = {17, 31, 127, 233, 353, 467, 607, 739, 877, 1019, 1153, 1297};
    for (std::size_t i = 0; i < std::size(head); ++i)
        EXPECT_EQ(HashBucketSizes[i], head[i]) << "entry " << i;
    EXPECT_EQ(HashBucketSizes[286], 51341);
    EXPECT_EQ(HashBucketSizes[287], 51503);
    // Entries not pinned above are still held to two rules: each is prime and larger than the one
    // before, which a search for the next larger size depends on.
    for (std::size_t i = 0; i < HashBucketSizes.size(); ++i) {
        EXPECT_TRUE(isPrime(HashBucketSizes[i])) << HashBucketSizes[i];
        if (i > 0) {
            EXPECT_LT(HashBucketSizes[i - 1], HashBucketSizes[i]) << "entry " << i;
        }
    }
}

TEST(HashTest, SetSizeRaisesToThePrimeTableAndIgnoresOutOfRange)
{
    struct Case {
        std::int32_t request;
        std::int32_t buckets;
    };
    // A request between two entries takes the larger one (18 gives 31). Past 51503 the number is
    // used as it is, prime or not. Zero, negative and huge requests leave the 17 buckets a new
    // table starts with.
    const Case cases[] = {
        {14, 17},        {17, 17},       {18, 31},       {100, 127},      {1298, 1481},
        {51503, 51503},  {51504, 51504}, {60000, 60000}, {0, 17},         {-5, 17},
        {INT_MIN, 17},   {0x8000000, 17},
    };
    for (const Case &c : cases) {
        ObjectHash table;
        EXPECT_EQ(table.BucketCount(), 17);
        table.SetSize(c.request);
        EXPECT_EQ(table.BucketCount(), c.buckets) << "SetSize(" << c.request << ")";
        EXPECT_EQ(table.ItemCount(), 0);
    }
}

TEST(HashTest, GrowsByDoublingToAPrimeAndKeepsEveryPair)
{
    // The ints are never read; their addresses serve as 200 distinct values.
    int values[200];
    ObjectHash table;
    for (int i = 0; i < 34; ++i)
        table.Put(u"key%1"_s.arg(i), &values[i]);
    EXPECT_EQ(table.BucketCount(), 17) << "34 pairs fit twice 17 buckets";
    table.Put(u"key34"_s, &values[34]);
    EXPECT_EQ(table.BucketCount(), 127) << "the 35th pair grows the table to 34, raised to 127";
    for (int i = 35; i < 200; ++i)
        table.Put(u"key%1"_s.arg(i), &values[i]);
    // 127 buckets hold up to 254 pairs before the next growth, so 200 do not trigger one.
    EXPECT_EQ(table.BucketCount(), 127);
    EXPECT_EQ(table.ItemCount(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(table.Get(u"key%1"_s.arg(i)), &values[i]);
    EXPECT_EQ(iterate(table).size(), 200u);

    ObjectHash fixed;
    // Without automatic growth the 200 pairs crowd into 17 buckets, nearly 12 to a bucket on
    // average, and must all still be found. An explicit SetSize works regardless: 1000 is raised
    // to 1019.
    fixed.SetAutoGrow(false);
    for (int i = 0; i < 200; ++i)
        fixed.Put(u"key%1"_s.arg(i), &values[i]);
    EXPECT_EQ(fixed.BucketCount(), 17);
    fixed.SetSize(1000);
    EXPECT_EQ(fixed.BucketCount(), 1019);
    EXPECT_EQ(iterate(fixed).size(), 200u);
    EXPECT_EQ(fixed.Get(u"key199"_s), &values[199]);
    // Shrinking on request re-adds the pairs, and auto-grow enlarges the table again on the way.
    fixed.SetAutoGrow(true);
    // The pairs go back into 17 buckets, the 35th makes the table grow to 127, and the rest fit
    // there.
    fixed.SetSize(17);
    EXPECT_EQ(fixed.BucketCount(), 127);
    EXPECT_EQ(fixed.ItemCount(), 200);
    EXPECT_EQ(iterate(fixed).size(), 200u);
}

// Keys in one bucket form a chain; each is found, iterated and removed on its own, and the emptied
// chain leaves an empty bucket. Keys are compared exactly, in a chain as in a single bucket.
TEST(HashTest, ChainsAndExactKeys)
{
    int a = 0, b = 0, c = 0;
    ObjectHash table;
    // A constant hash sends every key to bucket 5, so collisions are certain and the bucket to
    // inspect is known.
    table.SetHashFunction([](const ObjectHash &, const QString &) { return 5; });
    table.Put(u"key"_s, &a);
    EXPECT_FALSE(table.IsChainBucket(5));
    EXPECT_EQ(table.Get(u"Key"_s), nullptr) << "a single bucket compares exactly";
    table.Put(u"other"_s, &b);
    ASSERT_TRUE(table.IsChainBucket(5));
    EXPECT_EQ(table.GetChain(5)->size(), 2);
    EXPECT_EQ(table.ChainCount(), 1);
    EXPECT_EQ(table.UsedBuckets(), 1);
    EXPECT_EQ(table.Get(u"key"_s), &a);
    EXPECT_EQ(table.Get(u"other"_s), &b);
    EXPECT_EQ(table.Get(u"KEY"_s), nullptr) << "a chain compares exactly too";
    table.Put(u"Key"_s, &c);
    EXPECT_EQ(table.ItemCount(), 3) << "\"Key\" is a key of its own";
    EXPECT_EQ(table.Get(u"key"_s), &a);
    EXPECT_FALSE(table.Remove(u"KEY"_s));
    table.Put(u"key"_s, &c);
    EXPECT_EQ(table.Get(u"key"_s), &c) << "replaced in the chain";
    EXPECT_EQ(table.ItemCount(), 3);
    EXPECT_EQ(iterate(table), (std::map<QString, int *>{{u"key"_s, &c}, {u"other"_s, &b}, {u"Key"_s, &c}}));

    EXPECT_TRUE(table.Remove(u"key"_s));
    // Putting null removes "other" from the chain, which leaves "Key" as its one pair.
    table.Put(u"other"_s, nullptr);
    EXPECT_TRUE(table.IsChainBucket(5)) << "a chain of one pair stays a chain";
    EXPECT_TRUE(table.Remove(u"Key"_s));
    EXPECT_FALSE(table.IsChainBucket(5));
    EXPECT_EQ(table.GetChain(5), nullptr);
    EXPECT_EQ(table.ChainCount(), 0);
    EXPECT_EQ(table.UsedBuckets(), 0);
    EXPECT_EQ(table.ItemCount(), 0);
    THashItem<int *> item;
    EXPECT_FALSE(table.First(item));

    // Two keys that the built-in hash puts into one bucket behave alike.
    ObjectHash plain;
    QString first, second;
    // k0 matches its own bucket and becomes first; the next key with the same index becomes second
    // and ends the loop. Two pairs do not make the table grow, so the indexes found here still
    // hold after the puts.
    for (int i = 0; second.isEmpty(); ++i) {
        const QString key = u"k%1"_s.arg(i);
        if (plain.HashIndex(key) != plain.HashIndex(u"k0"_s))
            continue;
        (first.isEmpty() ? first : second) = key;
    }
    plain.Put(first, &a);
    plain.Put(second, &b);
    EXPECT_TRUE(plain.IsChainBucket(plain.HashIndex(first)));
    EXPECT_EQ(iterate(plain), (std::map<QString, int *>{{first, &a}, {second, &b}}));
    EXPECT_TRUE(plain.Remove(second));
    EXPECT_TRUE(plain.Remove(first));
    EXPECT_FALSE(plain.IsChainBucket(plain.HashIndex(first)));
    EXPECT_EQ(plain.UsedBuckets(), 0);
}

TEST(HashTest, RefusedKeysAndValues)
{
    int a = 0, b = 0;
    ObjectHash table;
    table.Put(u""_s, &a);
    EXPECT_EQ(table.ItemCount(), 0);
    // Add reports a refusal through its result, while Put ignores an empty key silently.
    EXPECT_FALSE(table.Add(u""_s, &a));
    EXPECT_FALSE(table.Add(u"x"_s, nullptr));
    EXPECT_FALSE(table.Remove(u""_s));
    EXPECT_EQ(table.Get(u""_s), nullptr);
    table.Put(u"x"_s, nullptr);
    EXPECT_EQ(table.ItemCount(), 0);
    table.Put(u"x"_s, &a);
    table.Put(u"x"_s, &b);
    EXPECT_EQ(table.Get(u"x"_s), &b);
    EXPECT_EQ(table.ItemCount(), 1);
    // For a key that is present, a null value means removal, so the Remove that follows finds
    // nothing.
    table.Put(u"x"_s, nullptr);
    EXPECT_EQ(table.Get(u"x"_s), nullptr);
    EXPECT_EQ(table.ItemCount(), 0);
    EXPECT_FALSE(table.Remove(u"x"_s));

    // A table emptied by Clear takes pairs again.
    table.Put(u"y"_s, &a);
    table.Clear();
    // Clear leaves no buckets at all, so HashIndex has none to name and gives -1, and Get and
    // Remove have to cope with that. The next Put brings back the 17 buckets.
    EXPECT_EQ(table.BucketCount(), 0);
    EXPECT_EQ(table.Get(u"y"_s), nullptr);
    EXPECT_FALSE(table.Remove(u"y"_s));
    EXPECT_EQ(table.HashIndex(u"y"_s), -1);
    table.Put(u"y"_s, &b);
    EXPECT_EQ(table.BucketCount(), 17);
    EXPECT_EQ(table.Get(u"y"_s), &b);
}

TEST(HashTest, HashIndexAndItsEdges)
{
    // The built-in hash: the length, then per code unit a rotation left by 5 and an XOR.
    EXPECT_EQ(DefaultKeyHash(u"a"_s), (1 << 5) ^ 'a');
    EXPECT_EQ(DefaultKeyHash(u"ab"_s), (((2 << 5) ^ 'a') << 5) ^ 'b');
    // Seven characters carry the first bits round past bit 31.
    const QString longKey = u"abcdefghij"_s;
    // The expected value is worked out unsigned, so that >> 27 brings the top five bits down
    // without copies of a sign bit. The result may be negative once it is cast.
    std::uint32_t h = std::uint32_t(longKey.size());
    for (QChar c : longKey)
        h = ((h << 5) | (h >> 27)) ^ c.unicode();
    EXPECT_EQ(DefaultKeyHash(longKey), std::int32_t(h));

    struct Case {
        std::int32_t hash;
        std::int32_t index; // in 17 buckets
    };
    // The index is the hash without its sign, modulo 17: -5 gives 5, and -INT_MAX the same 8 as
    // INT_MAX. INT_MIN has no positive counterpart in 32 bits, so its expected index, 9, is
    // computed unsigned.
    const Case cases[] = {{0, 0}, {16, 16}, {17, 0}, {-5, 5}, {INT_MAX, 2147483647 % 17},
                          {INT_MIN, int(2147483648u % 17u)}, {-INT_MAX, 2147483647 % 17}};
    for (const Case &c : cases) {
        int value = 0;
        ObjectHash table;
        table.SetHashFunction([&](const ObjectHash &, const QString &) { return c.hash; });
        EXPECT_EQ(table.HashIndex(u"k"_s), c.index) << "hash " << c.hash;
        table.Put(u"k"_s, &value);
        EXPECT_EQ(table.Get(u"k"_s), &value);
        // The only pair, wherever it lies (the last bucket too), is what the iteration gives.
        THashItem<int *> item;
        ASSERT_TRUE(table.First(item));
        EXPECT_EQ(item.Key, u"k"_s);
        EXPECT_FALSE(table.Next(item));
        EXPECT_TRUE(item.Key.isEmpty());
        EXPECT_FALSE(table.Next(item)) << "the end stays the end";
    }
}

// Random puts, replaces and removes over a small key set, checked against std::map after each step:
// look-ups, the counters, and an iteration that visits every pair once.
TEST(HashTest, AgreesWithAMapUnderRandomChanges)
{
    for (const bool narrowHash : {false, true}) {
        SCOPED_TRACE(narrowHash ? "hash into 3 values" : "built-in hash");
        // The fixed seed gives both hash variants the same run of keys and actions, and lets a
        // failing step be reached again.
        std::mt19937 random(1119);
        int values[8];
        THash<int *> table;
        // The remainder can be negative, from -2 to 2, but the index drops the sign, so the keys
        // share buckets 0 to 2 and the chains grow long.
        if (narrowHash)
            table.SetHashFunction([](const ObjectHash &, const QString &key) { return DefaultKeyHash(key) % 3; });
        std::map<QString, int *> model;
        for (int step = 0; step < 4000; ++step) {
            // There are 151 possible keys: few enough for frequent replaces and removes, yet more
            // than the 34 pairs that 17 buckets take, so growth can happen along the way.
            const QString key = u"k%1"_s.arg(std::uniform_int_distribution<int>(0, 150)(random));
            // Of ten actions, 0 to 5 put a value (and pick which one), 6 and 7 remove the key, and
            // 8 and 9 remove it by putting null.
            const int action = std::uniform_int_distribution<int>(0, 9)(random);
            if (action < 6) {
                int *value = &values[action];
                table.Put(key, value);
                model[key] = value;
            } else if (action < 8) {
                // Both containers change inside this one check: Remove must return true exactly
                // when the map had the key.
                EXPECT_EQ(table.Remove(key), model.erase(key) == 1);
            } else {
                table.Put(key, nullptr);
                model.erase(key);
            }
            const auto found = model.find(key);
            ASSERT_EQ(table.Get(key), found == model.end() ? nullptr : found->second) << "step " << step;
            ASSERT_EQ(table.ItemCount(), std::int32_t(model.size()));
            if (step % 97 != 0)
                continue;
            ASSERT_EQ(iterate(table), model) << "step " << step;
            // The counters are kept up step by step inside the table, so they are recounted here
            // from outside. The indexes must be taken afresh each time, because growth moves keys
            // to other buckets.
            std::set<std::int32_t> used;
            for (const auto &pair : model)
                used.insert(table.HashIndex(pair.first));
            int chains = 0;
            for (std::int32_t i = 0; i < table.BucketCount(); ++i)
                chains += table.IsChainBucket(i) ? 1 : 0;
            EXPECT_EQ(table.ChainCount(), chains);
            EXPECT_EQ(table.UsedBuckets(), std::int32_t(used.size()));
        }
    }
}

// The same table holds texts, with a null text as "no value".
TEST(HashTest, TextValues)
{
    THash<QString> table;
    table.Put(u"glideTop"_s, u"Glide in from top of page"_s);
    table.Put(u"swirlLeft"_s, u"Swirl in counter-clockwise"_s);
    EXPECT_EQ(table.Get(u"glideTop"_s), u"Glide in from top of page"_s);
    // A missing key gives a null text, which is how a caller tells that there is no pair; the
    // differing case makes this another key.
    EXPECT_TRUE(table.Get(u"glidetop"_s).isNull());
    table.Put(u"glideTop"_s, QString());
    EXPECT_TRUE(table.Get(u"glideTop"_s).isNull());
    EXPECT_EQ(iterate(table), (std::map<QString, QString>{{u"swirlLeft"_s, u"Swirl in counter-clockwise"_s}}));
}

} // namespace
