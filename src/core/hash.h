#pragma once
// THash: a table from non-empty text keys to values, with separate chaining, bucket counts taken
// from a table of primes, growth by doubling and an iterator.
//
// A bucket is empty, single (one key and its value) or a chain (a list of pairs, made when a second
// key falls into a single bucket; it stays a chain, even with one pair, until it is empty). Keys are
// compared exactly (case-sensitive) everywhere. The values belong to the caller; the table only
// keeps them. A "null" value (nullptr for pointers, a null QString for texts) stands for "absent":
// Get answers it for a missing key and Put with it removes the key.
//
// The table grows when it holds more than twice as many pairs as buckets, to the first prime of the
// size table not below twice the bucket count; it never shrinks by itself. Changing the pairs during
// an iteration gives an unspecified order, never a fault.

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What "no value" is for a value type of THash.
template <typename T> struct THashValueTraits;

template <typename T> struct THashValueTraits<T *> {
    static T *Null() { return nullptr; }
    static bool IsNull(T *value) { return value == nullptr; }
};

template <> struct THashValueTraits<QString> {
    static QString Null() { return QString(); }
    static bool IsNull(const QString &value) { return value.isNull(); }
};

// One pair of an iteration; an empty key and a null value mean that there are no more pairs.
template <typename T> struct THashItem {
    QString Key;
    T Value = THashValueTraits<T>::Null();
};

// The bucket counts a table takes: 288 primes in increasing order.
inline constexpr std::array<std::int32_t, 288> HashBucketSizes{
    17, 31, 127, 233, 353, 467, 607, 739, 877, 1019, 1153, 1297,
    1481, 1663, 1847, 2027, 2207, 2389, 2579, 2753, 2939, 3119, 3299, 3491,
    3671, 3847, 4027, 4211, 4391, 4583, 4759, 4937, 5119, 5303, 5483, 5669,
    5849, 6029, 6211, 6397, 6577, 6761, 6947, 7121, 7307, 7487, 7669, 7853,
    8039, 8219, 8419, 8581, 8761, 8941, 9127, 9311, 9491, 9677, 9851, 10037,
    10223, 10399, 10589, 10771, 10949, 11131, 11311, 11489, 11677, 11863, 12037, 12227,
    12401, 12583, 12763, 12953, 13127, 13309, 13499, 13679, 13859, 14051, 14221, 14401,
    14591, 14767, 14947, 15131, 15313, 15493, 15679, 15859, 16057, 16223, 16411, 16603,
    16787, 16963, 17137, 17317, 17497, 17681, 17863, 18041, 18223, 18413, 18587, 18773,
    18959, 19139, 19319, 19501, 19681, 19861, 20047, 20231, 20407, 20593, 20771, 20959,
    21139, 21317, 21499, 21683, 21863, 22051, 22229, 22409, 22613, 22777, 22961, 23143,
    23321, 23509, 23687, 23869, 24049, 24229, 24413, 24593, 24781, 24967, 25147, 25321,
    25523, 25693, 25867, 26053, 26237, 26417, 26591, 26777, 26959, 27143, 27329, 27509,
    27689, 27883, 28051, 28229, 28411, 28597, 28789, 28961, 29147, 29327, 29527, 29717,
    29867, 30059, 30241, 30427, 30631, 30781, 30971, 31147, 31327, 31511, 31687, 31873,
    32051, 32233, 32423, 32603, 32779, 32969, 33149, 33329, 33521, 33703, 33871, 34057,
    34253, 34421, 34603, 34781, 34963, 35149, 35327, 35509, 35729, 35879, 36061, 36241,
    36433, 36607, 36787, 36973, 37159, 37337, 37511, 37693, 37879, 38069, 38239, 38431,
    38603, 38791, 38971, 39157, 39341, 39521, 39703, 39877, 40063, 40241, 40423, 40609,
    40787, 40973, 41161, 41333, 41519, 41719, 41879, 42061, 42257, 42433, 42611, 42793,
    42979, 43151, 43391, 43517, 43711, 43889, 44071, 44249, 44449, 44617, 44789, 44971,
    45161, 45337, 45523, 45707, 45887, 46073, 46261, 46439, 46619, 46807, 46993, 47161,
    47339, 47521, 47701, 47903, 48073, 48247, 48437, 48611, 48799, 48989, 49157, 49339,
    49523, 49711, 49891, 50069, 50261, 50441, 50627, 50821, 50989, 51169, 51341, 51503,
};

// The first bucket size not smaller than n; n itself when it is above the largest.
constexpr std::int32_t HashBucketSizeFor(std::int32_t n)
{
    for (std::int32_t size : HashBucketSizes)
        if (size >= n)
            return size;
    return n;
}

// The built-in hash of a key: it starts as the key's length; for each UTF-16 code unit c in order
// it is rotated left by 5 bits and XOR-ed with c, in 32 bits.
inline std::int32_t DefaultKeyHash(const QString &key)
{
    std::uint32_t h = std::uint32_t(key.size());
    for (QChar c : key)
        h = std::rotl(h, 5) ^ c.unicode();
    return std::int32_t(h);
}

template <typename T> class THash {
public:
    using Traits = THashValueTraits<T>;
    using Item = THashItem<T>;
    using Chain = QList<Item>;
    // Replaces the built-in hash when set.
    using HashFunction = std::function<std::int32_t(const THash &, const QString &)>;

    static constexpr std::int32_t InitialSize = 17;
    static constexpr std::int32_t MaxSize = 0x7FFFFFF; // 134,217,727

    THash()
    {
        m_buckets.resize(InitialSize);
        m_bucketCount = InitialSize;
    }
    ~THash() = default;
    THash(const THash &) = delete;
    THash &operator=(const THash &) = delete;

    // Frees every chain, removes all buckets and zeroes the bucket count and the counters. A table
    // used after this gets its first 17 buckets back on the next insertion.
    void Clear()
    {
        m_buckets.clear();
        m_buckets.shrink_to_fit();
        m_bucketCount = 0;
        m_usedBuckets = 0;
        m_chains = 0;
        m_items = 0;
    }

    // Resizes to the first bucket size not below n (n itself above the largest size); sizes below 1
    // or above MaxSize are ignored. The pairs are moved into the new buckets.
    void SetSize(std::int32_t n)
    {
        if (n <= 0 || n > MaxSize || n == m_bucketCount)
            return;
        n = HashBucketSizeFor(n);
        if (n == m_bucketCount)
            return;
        if (m_items > 0) {
            Rehash(n);
            return;
        }
        m_buckets.clear();
        m_buckets.resize(std::size_t(n));
        m_bucketCount = n;
        m_usedBuckets = 0;
        m_chains = 0;
    }

    // Moves every pair, in iteration order, into a table of (about) n buckets.
    void Rehash(std::int32_t n)
    {
        std::vector<Item> pairs;
        pairs.reserve(std::size_t(m_items));
        for (Bucket &b : m_buckets) {
            if (b.chain) {
                for (Item &item : *b.chain)
                    pairs.push_back(std::move(item));
            } else if (!Traits::IsNull(b.value)) {
                pairs.push_back(Item{std::move(b.key), std::move(b.value)});
            }
        }
        Clear();
        SetSize(n);
        for (const Item &item : pairs)
            Add(item.Key, item.Value);
    }

    // Doubles the size when auto-grow is on and the pairs exceed twice the bucket count.
    void CheckGrow()
    {
        const std::int64_t doubled = std::int64_t(m_bucketCount) * 2;
        if (m_autoGrow && doubled < m_items)
            SetSize(std::int32_t(std::min<std::int64_t>(doubled, INT32_MAX)));
    }

    // The key's bucket; -1 when the table has no buckets (after Clear).
    std::int32_t HashIndex(const QString &key) const
    {
        if (m_bucketCount <= 0)
            return -1;
        const std::int32_t h = m_hashFunction ? m_hashFunction(*this, key) : DefaultKeyHash(key);
        // The magnitude as unsigned, so that the smallest 32-bit integer lands in the table too.
        const std::uint32_t magnitude = h < 0 ? 0u - std::uint32_t(h) : std::uint32_t(h);
        return std::int32_t(magnitude % std::uint32_t(m_bucketCount));
    }

    // The value stored under the key, or the null value.
    T Get(const QString &key) const
    {
        const std::int32_t index = HashIndex(key);
        if (index < 0)
            return Traits::Null();
        const Bucket &b = m_buckets[std::size_t(index)];
        if (b.chain) {
            for (const Item &item : *b.chain)
                if (item.Key == key)
                    return item.Value;
        } else if (!Traits::IsNull(b.value) && b.key == key) {
            return b.value;
        }
        return Traits::Null();
    }

    // Stores or replaces the value; a null value removes the key; an empty key does nothing.
    void Put(const QString &key, const T &value)
    {
        if (key.isEmpty())
            return;
        if (Traits::IsNull(value)) {
            Remove(key);
            return;
        }
        ensureBuckets();
        Bucket &b = m_buckets[std::size_t(HashIndex(key))];
        if (b.chain) {
            for (Item &item : *b.chain) {
                if (item.Key == key) {
                    item.Value = value;
                    return;
                }
            }
            b.chain->append(Item{key, value});
            ++m_items;
        } else if (Traits::IsNull(b.value)) {
            setSingle(b, key, value);
        } else if (b.key == key) {
            b.value = value;
            return;
        } else {
            makeChain(b, key, value);
        }
        CheckGrow();
    }

    // Stores a pair without looking for the key first (a rehash adds each key once). False when the
    // key is empty or the value null.
    bool Add(const QString &key, const T &value)
    {
        if (key.isEmpty() || Traits::IsNull(value))
            return false;
        ensureBuckets();
        Bucket &b = m_buckets[std::size_t(HashIndex(key))];
        if (b.chain) {
            b.chain->append(Item{key, value});
            ++m_items;
        } else if (Traits::IsNull(b.value)) {
            setSingle(b, key, value);
        } else {
            makeChain(b, key, value);
        }
        CheckGrow();
        return true;
    }

    // Removes the key; True when it was present. An emptied chain is freed.
    bool Remove(const QString &key)
    {
        const std::int32_t index = HashIndex(key);
        if (index < 0 || key.isEmpty())
            return false;
        Bucket &b = m_buckets[std::size_t(index)];
        if (b.chain) {
            for (qsizetype i = 0; i < b.chain->size(); ++i) {
                if (b.chain->at(i).Key != key)
                    continue;
                b.chain->removeAt(i);
                --m_items;
                if (b.chain->isEmpty()) {
                    b.chain.reset();
                    --m_usedBuckets;
                    --m_chains;
                }
                return true;
            }
            return false;
        }
        if (Traits::IsNull(b.value) || b.key != key)
            return false;
        b.key.clear();
        b.value = Traits::Null();
        --m_items;
        --m_usedBuckets;
        return true;
    }

    // Iteration: First starts it, Next goes on; both answer False with the empty item at the end.
    // Every pair is visited once, in bucket order.
    bool First(Item &item) { return FindFrom(0, item); }

    bool Next(Item &item)
    {
        item = Item();
        if (m_iterBucket < 0)
            return First(item);
        if (m_iterBucket < m_bucketCount) {
            const Bucket &b = m_buckets[std::size_t(m_iterBucket)];
            if (b.chain) {
                const qsizetype position = m_iterChainPos < 0 ? 0 : m_iterChainPos;
                if (position < b.chain->size()) {
                    item = b.chain->at(position);
                    m_iterChainPos = std::int32_t(position + 1);
                    return true;
                }
            } else if (!Traits::IsNull(b.value)) {
                item = Item{b.key, b.value};
                ++m_iterBucket;
                return true;
            }
        }
        return FindFrom(m_iterBucket + 1, item);
    }

    // The first pair in the buckets from index on.
    bool FindFrom(std::int32_t index, Item &item)
    {
        item = Item();
        for (std::int32_t i = std::max(index, 0); i < m_bucketCount; ++i) {
            const Bucket &b = m_buckets[std::size_t(i)];
            if (b.chain) {
                item = b.chain->first();
                m_iterBucket = i;
                m_iterChainPos = 1;
                return true;
            }
            if (!Traits::IsNull(b.value)) {
                item = Item{b.key, b.value};
                m_iterBucket = i + 1;
                m_iterChainPos = -1;
                return true;
            }
        }
        return false;
    }

    // The chain of a bucket, or nullptr when the bucket holds none (or there is no such bucket).
    const Chain *GetChain(std::int32_t index) const
    {
        return index >= 0 && index < m_bucketCount ? m_buckets[std::size_t(index)].chain.get() : nullptr;
    }
    bool IsChainBucket(std::int32_t index) const { return GetChain(index) != nullptr; }

    std::int32_t BucketCount() const { return m_bucketCount; }
    std::int32_t UsedBuckets() const { return m_usedBuckets; } // buckets holding a pair or a chain
    std::int32_t ChainCount() const { return m_chains; }
    std::int32_t ItemCount() const { return m_items; }
    bool AutoGrow() const { return m_autoGrow; }
    void SetAutoGrow(bool on) { m_autoGrow = on; }
    void SetHashFunction(HashFunction function) { m_hashFunction = std::move(function); }

private:
    // Empty: no chain and a null value. Single: no chain, the key and its value. Chain: the pairs.
    struct Bucket {
        QString key;
        T value = Traits::Null();
        std::unique_ptr<Chain> chain;
    };

    void ensureBuckets()
    {
        if (m_bucketCount <= 0)
            SetSize(InitialSize);
    }

    void setSingle(Bucket &b, const QString &key, const T &value)
    {
        b.key = key;
        b.value = value;
        ++m_items;
        ++m_usedBuckets;
    }

    // Turns a single bucket into a chain of its pair and the new one.
    void makeChain(Bucket &b, const QString &key, const T &value)
    {
        b.chain = std::make_unique<Chain>();
        b.chain->append(Item{std::move(b.key), std::move(b.value)});
        b.chain->append(Item{key, value});
        b.key.clear();
        b.value = Traits::Null();
        ++m_items;
        ++m_chains;
    }

    std::vector<Bucket> m_buckets;
    HashFunction m_hashFunction;
    std::int32_t m_bucketCount = 0;
    std::int32_t m_usedBuckets = 0;
    std::int32_t m_chains = 0;
    std::int32_t m_items = 0;
    std::int32_t m_iterBucket = -1;   // the bucket the iteration looks at next
    std::int32_t m_iterChainPos = -1; // the next line of that bucket's chain; -1 outside a chain
    bool m_autoGrow = true;
};
