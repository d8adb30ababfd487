#include "runtime/dict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

class Dicts : public ::testing::Test {
protected:
    void SetUp() override { KxUDict::Init(); }
    void TearDown() override { KxUDict::Term(); }
};

void* Value(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

uint64_t Fnv1a(uint64_t key) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i) {
        h ^= uint8_t(key >> (8 * i));
        h *= 1099511628211ull;
    }
    return h;
}

// The documented list order, kept independently of the table.
struct OrderModel {
    std::vector<uintptr_t> list;
    size_t buckets = 8;

    size_t BucketOf(uintptr_t key) const { return Fnv1a(key) & (buckets - 1); }

    void Insert(uintptr_t key) {
        if (std::find(list.begin(), list.end(), key) != list.end()) return;
        auto first =
            std::find_if(list.begin(), list.end(), [&](uintptr_t k) { return BucketOf(k) == BucketOf(key); });
        list.insert(first, key);
        if (list.size() > buckets) Grow(buckets < 512 ? buckets * 8 : buckets * 2);
    }

    void Grow(size_t count) {
        buckets = count;
        std::vector<uintptr_t> walked;
        for (uintptr_t key : list) {
            auto last = std::find_if(walked.rbegin(), walked.rend(),
                                     [&](uintptr_t k) { return BucketOf(k) == BucketOf(key); });
            if (last == walked.rend())
                walked.push_back(key);  // a new bucket: the node stays where the walk is
            else
                walked.insert(last.base(), key);  // behind the bucket's last node
        }
        list = walked;
    }
};

std::vector<uintptr_t> Walk(const KxUDict& dict) {
    std::vector<uintptr_t> keys;
    for (KxUDictIter* it = KxUDictIter::Begin(dict); it; KxUDictIter::Next(it)) keys.push_back(it->Key());
    return keys;
}

TEST_F(Dicts, NineKeysGrowANewDictionaryToSixtyFourBuckets) {
    KxUDict dict;
    EXPECT_EQ(dict.GetBucketCount(), 8);
    EXPECT_TRUE(dict.IsEmpty());
    for (uintptr_t key = 1; key <= 8; ++key) EXPECT_TRUE(dict.AddInt(key, Value(key)));
    EXPECT_EQ(dict.GetBucketCount(), 8);
    EXPECT_TRUE(dict.AddInt(9, Value(9)));
    EXPECT_EQ(dict.GetBucketCount(), 64);
    EXPECT_EQ(dict.Count(), 9u);
    for (uintptr_t key = 1; key <= 9; ++key) {
        void* value = nullptr;
        EXPECT_TRUE(dict.FindInt(key, &value));
        EXPECT_EQ(value, Value(key));
    }
    dict.Clear();
    EXPECT_EQ(dict.GetBucketCount(), 8);
    EXPECT_TRUE(dict.IsEmpty());
    EXPECT_FALSE(dict.FindInt(3, nullptr));
}

TEST_F(Dicts, KeysOfOneBucketGoInFrontOfItsFirstNode) {
    // Three keys of one bucket and one of another, at 8 buckets.
    std::vector<uintptr_t> same;
    uintptr_t other = 0;
    for (uintptr_t key = 0x1000; same.size() < 3 || !other; key += 16) {
        if ((Fnv1a(key) & 7) == (Fnv1a(0x1000) & 7)) {
            if (same.size() < 3) same.push_back(key);
        } else if (!other) {
            other = key;
        }
    }
    KxUDict dict;
    dict.AddInt(same[0], nullptr);
    dict.AddInt(other, nullptr);
    dict.AddInt(same[1], nullptr);
    dict.AddInt(same[2], nullptr);
    EXPECT_EQ(Walk(dict), (std::vector<uintptr_t>{same[2], same[1], same[0], other}));
    dict.EraseInt(same[1]);
    EXPECT_EQ(Walk(dict), (std::vector<uintptr_t>{same[2], same[0], other}));
    dict.EraseInt(same[2]);
    dict.AddInt(same[1], nullptr);
    EXPECT_EQ(Walk(dict), (std::vector<uintptr_t>{same[1], same[0], other}));
}

TEST_F(Dicts, IterationFollowsTheDocumentedOrderThroughEveryGrowth) {
    // Object-like addresses whose hashes crowd into 16 buckets even at 1024 buckets, mixed with others.
    std::vector<uintptr_t> keys;
    for (uintptr_t key = 0x7f3a00001000; keys.size() < 700; key += 48) {
        if ((Fnv1a(key) & 1023) < 16 || (key / 48) % 29 == 0) keys.push_back(key);
    }
    KxUDict dict;
    OrderModel model;
    std::set<size_t> seen;
    for (uintptr_t key : keys) {
        dict.AddInt(key, Value(key ^ 1));
        model.Insert(key);
        ASSERT_EQ(size_t(dict.GetBucketCount()), model.buckets);
        if (seen.insert(model.buckets).second || dict.Count() % 50 == 0) {
            SCOPED_TRACE(dict.Count());
            ASSERT_EQ(Walk(dict), model.list);
        }
    }
    EXPECT_EQ(seen, (std::set<size_t>{8, 64, 512, 1024}));
    EXPECT_EQ(Walk(dict), model.list);

    std::vector<uintptr_t> visited = Walk(dict);
    std::sort(visited.begin(), visited.end());
    std::vector<uintptr_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(visited, sorted);
    for (KxUDictIter* it = KxUDictIter::Begin(dict); it; KxUDictIter::Next(it))
        EXPECT_EQ(it->Value(), Value(it->Key() ^ 1));
}

TEST_F(Dicts, IntegerEntryOperations) {
    KxUDict dict;
    void** slot = dict.SlotOfInt(5);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    *slot = Value(50);
    EXPECT_EQ(dict.SlotOfInt(5), slot);
    EXPECT_EQ(dict.FindIntSlot(5), slot);
    EXPECT_EQ(dict.FindIntSlot(6), nullptr);
    EXPECT_EQ(dict.Count(), 1u);

    EXPECT_FALSE(dict.AddInt(5, Value(51)));
    EXPECT_EQ(*slot, Value(51));
    EXPECT_TRUE(dict.AddInt(0, Value(1)));  // 0 is an ordinary key
    void* value = nullptr;
    EXPECT_TRUE(dict.FindInt(0, &value));
    EXPECT_EQ(value, Value(1));

    EXPECT_EQ(dict.RemoveInt(77), nullptr);
    EXPECT_FALSE(dict.EraseInt(77));
    EXPECT_EQ(dict.RemoveInt(5), Value(51));
    EXPECT_FALSE(dict.FindInt(5, &value));
    EXPECT_TRUE(dict.EraseInt(0));
    EXPECT_TRUE(dict.IsEmpty());
}

TEST_F(Dicts, CopiesAssignmentsAndSwapsKeepTheOrder) {
    KxUDict dict;
    for (uintptr_t key = 100; key < 180; ++key) dict.AddInt(key, Value(key + 1));
    const std::vector<uintptr_t> order = Walk(dict);

    KxUDict copy(dict);
    EXPECT_EQ(Walk(copy), order);
    EXPECT_EQ(copy.GetBucketCount(), dict.GetBucketCount());
    copy.AddInt(1, nullptr);
    EXPECT_EQ(dict.Count(), 80u);

    KxUDict assigned;
    assigned.AddInt(7, nullptr);
    assigned = dict;
    EXPECT_EQ(Walk(assigned), order);
    EXPECT_FALSE(assigned.FindInt(7, nullptr));
    assigned.Assign(assigned);
    EXPECT_EQ(assigned.Count(), 80u);

    KxUDict copied;
    KxUDict::Copy(&copied, dict);
    EXPECT_EQ(Walk(copied), order);
    void* value = nullptr;
    EXPECT_TRUE(copied.FindInt(150, &value));
    EXPECT_EQ(value, Value(151));

    KxUDict empty;
    empty.Swap(copied);
    EXPECT_TRUE(copied.IsEmpty());
    EXPECT_EQ(empty.Count(), 80u);
}

TEST_F(Dicts, IteratorsEndByFreeingThemselves) {
    KxUDict dict;
    EXPECT_EQ(KxUDictIter::Begin(dict), nullptr);
    EXPECT_EQ(KxUDictIter::BeginMem(dict), nullptr);
    dict.AddInt(1, Value(10));
    dict.AddInt(2, Value(20));

    KxUDictIter* it = KxUDictIter::BeginMem(dict);
    ASSERT_NE(it, nullptr);
    *it->ValueSlot() = Value(11);
    EXPECT_EQ(KxUDictIter::NextMem(it), it);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(KxUDictIter::NextMem(it), nullptr);
    EXPECT_EQ(it, nullptr);

    KxUDictIter* heap = KxUDictIter::Begin(dict);
    KxUDictIter* clone = KxUDictIter::Clone(heap);
    EXPECT_EQ(clone->Key(), heap->Key());
    KxUDictIter::Next(heap);
    EXPECT_NE(clone->Key(), heap->Key());
    KxUFreeOwnedPointer(clone);
    KxUFreeOwnedPointer(heap);
    EXPECT_EQ(KxUDictIter::Clone(nullptr), nullptr);

    KxUDictIter* abandoned = KxUDictIter::BeginMem(dict);
    EXPECT_EQ(abandoned->Value(), Value(11));
    KxUDictIter::Free(abandoned);
    KxUDictIter::Free(nullptr);
}

}  // namespace
