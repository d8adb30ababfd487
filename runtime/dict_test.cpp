/*
 * Exercises the dictionary and its iterators through their public calls, with KxUDictTesting
 * supplying bucket chain lengths and KxUMemory the allocated byte count. Two references stand
 * apart from the implementation: Fnv1a recomputes the integer hash, and OrderModel replays
 * insertions and growth on a plain vector to predict the list order that Walk reads back. The
 * string tests work out their keys' buckets from KxUTextHash. Key ownership runs through the
 * string cases: a dictionary is ended by the freeing or the non-freeing form according to who
 * holds its keys.
 */
#include "runtime/dict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/dict_testing.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/text_hash.h"

namespace dict_test {

namespace {

// Brackets every dictionary test with Init and Term. The dictionaries are locals of the test
// bodies, so their destructors have run by the time TearDown calls Term.
class Dicts : public ::testing::Test {
protected:
    void SetUp() override { KxUDict::Init(); }
    void TearDown() override { KxUDict::Term(); }
};

// Makes a recognisable pointer out of a number. The tests compare such pointers and never read
// through them; Value(0) is null and so looks like the value of a fresh slot.
void* Value(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Reference for KxUIntHash, written out separately so that the two can disagree.
uint64_t Fnv1a(uint64_t key) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i) {
        // The cast keeps the lowest byte after the shift, so i = 0 takes the least significant
        // one. The xor has to come before the multiplication: that order is what makes this FNV-1a
        // and not FNV-1.
        h ^= uint8_t(key >> (8 * i));
        h *= 1099511628211ull;
    }
    return h;
}

// The documented placement of integer keys.
uint64_t Placement(uint64_t key) {
    const uint64_t h = key * 0x9E3779B97F4A7C15ull;
    // The bucket mask looks at low bits alone, so the high half is folded into them. Without the
    // fold, a key that is a multiple of 16 would keep four zero low bits through the
    // multiplication by an odd constant, and at 8 buckets every such key would land in bucket 0.
    return h ^ (h >> 32);
}

// The documented list order, kept independently of the table.
struct OrderModel {
    // The keys in expected iteration order. A bucket is not stored but recomputed from the key, so
    // a removal needs no more than erasing the key here.
    std::vector<uintptr_t> list;
    // Must stay a power of two, since BucketOf masks with buckets - 1. It goes up in Grow and is
    // not lowered by a removal.
    size_t buckets = 8;

    size_t BucketOf(uintptr_t key) const { return Placement(key) & (buckets - 1); }

    void Insert(uintptr_t key) {
        // A key already present changes neither the order nor the bucket count, just as a replaced
        // value leaves its node in place.
        if (std::find(list.begin(), list.end(), key) != list.end()) return;
        auto first =
            std::find_if(list.begin(), list.end(), [&](uintptr_t k) { return BucketOf(k) == BucketOf(key); });
        // When no listed key shares the bucket, find_if has answered end(), so the same insert
        // also appends the first key of an empty bucket.
        list.insert(first, key);
        // Tested after the insertion, so the new key takes part in the walk: the 9th key takes 8
        // buckets to 64, the 65th takes 64 to 512, and the 513th takes 512 to 1024.
        if (list.size() > buckets) Grow(buckets < 512 ? buckets * 8 : buckets * 2);
    }

    void Grow(size_t count) {
        // Set before the walk, because BucketOf must already answer for the new table.
        buckets = count;
        std::vector<uintptr_t> walked;
        for (uintptr_t key : list) {
            // Searching from the back finds the bucket's last key placed so far. For a walk over
            // A1, B1, A2, with A1 and A2 in one new bucket, the result is A1, A2, B1.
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

// Reads the keys in list order. The loop needs no clean-up, since the final Next frees the
// iterator and nulls it, which also ends the loop; an empty dictionary gives null at once and so
// an empty vector.
std::vector<uintptr_t> Walk(const KxUDict& dict) {
    std::vector<uintptr_t> keys;
    for (KxUDictIter* it = KxUDictIter::Begin(dict); it; KxUDictIter::Next(it)) keys.push_back(it->Key());
    return keys;
}

TEST(KxUIntHash, IsFnv1aOverTheKeyBytesFromTheLeastSignificant) {
    // 1 and 0x100 hold the same byte at different positions, so a wrong byte order shows up; the
    // larger keys have bytes set in the upper half.
    const uintptr_t keys[] = {0, 1, 0x100, 0x7f3a12340010, 0x8000000000000000, UINTPTR_MAX};
    for (uintptr_t key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(KxUIntHash(key), Fnv1a(key));
    }
    // A literal checks the result without the helper, in case both share a mistake. For key 0 each
    // xor changes nothing, which leaves the starting value multiplied eight times by the prime.
    EXPECT_EQ(KxUIntHash(0), 0xa8c7f832281a39c5ull);
}

TEST_F(Dicts, NineKeysGrowANewDictionaryToSixtyFourBuckets) {
    KxUDict dict;
    EXPECT_EQ(dict.GetBucketCount(), 8);
    EXPECT_TRUE(dict.IsEmpty());
    // Eight entries fill eight buckets without exceeding them, so the table has to stay as it is
    // until the ninth.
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
    // The value pointer is optional: null asks merely whether the key is present.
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
    // Dictionary and model take the same keys in step, so the first difference is caught near the
    // insertion that caused it.
    for (uintptr_t key : keys) {
        // The value differs from its key in the lowest bit, so a node whose key and value were
        // mixed up would be noticed at the end.
        dict.AddInt(key, Value(key ^ 1));
        model.Insert(key);
        ASSERT_EQ(size_t(dict.GetBucketCount()), model.buckets);
        // The insert stands first so that it runs every time. The full walk is compared on the
        // first entry at each bucket count, which is right after a growth, and then at every 50th
        // entry, because comparing after each of 700 insertions would cost much more.
        if (seen.insert(model.buckets).second || dict.Count() % 50 == 0) {
            SCOPED_TRACE(dict.Count());
            ASSERT_EQ(Walk(dict), model.list);
        }
    }
    // 700 keys pass the limits of 8, 64 and 512 but not 1024, so these four sizes are the complete
    // list.
    EXPECT_EQ(seen, (std::set<size_t>{8, 64, 512, 1024}));
    EXPECT_EQ(Walk(dict), model.list);

    std::vector<uintptr_t> visited = Walk(dict);
    std::sort(visited.begin(), visited.end());
    std::vector<uintptr_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Checks without the model that the walk meets each key exactly once: a lost node or one
    // linked twice would change the sorted list.
    EXPECT_EQ(visited, sorted);
    for (KxUDictIter* it = KxUDictIter::Begin(dict); it; KxUDictIter::Next(it))
        EXPECT_EQ(it->Value(), Value(it->Key() ^ 1));
}

TEST_F(Dicts, RemovalsKeepEveryBucketsRangeWhole) {
    // The fixed seed makes each run perform the same steps, so a failure can be repeated.
    std::mt19937_64 random(7);
    KxUDict dict;
    OrderModel model;
    std::vector<uintptr_t> present;
    for (int32_t step = 0; step < 3000; ++step) {
        // About two steps in three insert. An empty set forces an insertion, which also keeps the
        // modulo by present.size() below from dividing by zero.
        if (present.empty() || random() % 3 != 0) {
            // With 800 possible keys and some 2000 insertions, many keys are drawn while still
            // present, so replacing is tested along with inserting.
            const uintptr_t key = 0x5000 + 16 * (random() % 800);
            dict.AddInt(key, Value(key));
            if (std::find(present.begin(), present.end(), key) == present.end()) present.push_back(key);
            model.Insert(key);
        } else {
            const size_t at = random() % present.size();
            const uintptr_t key = present[at];
            present.erase(present.begin() + at);
            // The value equals the key and is at least 0x5000, so it cannot be mistaken for the
            // null that stands for an absent key.
            ASSERT_EQ(dict.RemoveInt(key), Value(key));
            // Erasing leaves the order of the others and the model's bucket count untouched, so
            // the dictionary is expected not to shrink its table when entries go.
            model.list.erase(std::find(model.list.begin(), model.list.end(), key));
        }
        ASSERT_EQ(dict.Count(), model.list.size());
        if (step % 100 == 0) {
            ASSERT_EQ(Walk(dict), model.list) << step;
        }
    }
    EXPECT_EQ(Walk(dict), model.list);
    for (uintptr_t key : present) EXPECT_TRUE(dict.FindInt(key, nullptr));
}

TEST_F(Dicts, IntegerEntryOperations) {
    KxUDict dict;
    // The slot is kept across the next calls to show that finding the key and replacing its value
    // both work on the same node: the later AddInt is seen through this pointer.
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

    // A null from RemoveInt could also be a stored null value; EraseInt tells the two apart by
    // answering whether the key was there.
    EXPECT_EQ(dict.RemoveInt(77), nullptr);
    EXPECT_FALSE(dict.EraseInt(77));
    EXPECT_EQ(dict.RemoveInt(5), Value(51));
    EXPECT_FALSE(dict.FindInt(5, &value));
    EXPECT_TRUE(dict.EraseInt(0));
    EXPECT_TRUE(dict.IsEmpty());
}

TEST_F(Dicts, CopiesAssignmentsAndSwapsKeepTheOrder) {
    KxUDict dict;
    // 80 keys push the table past 8 and 64 to 512 buckets, so the copies below must reproduce a
    // grown table.
    for (uintptr_t key = 100; key < 180; ++key) dict.AddInt(key, Value(key + 1));
    const std::vector<uintptr_t> order = Walk(dict);

    KxUDict copy(dict);
    // Inserting the keys again in walk order would not pass, since each later key of a bucket goes
    // in front of the earlier ones and the bucket's keys would come out reversed.
    EXPECT_EQ(Walk(copy), order);
    EXPECT_EQ(copy.GetBucketCount(), dict.GetBucketCount());
    // Adding to the copy must leave the source at 80 entries, which shows that the two share no
    // table.
    copy.AddInt(1, nullptr);
    EXPECT_EQ(dict.Count(), 80u);

    KxUDict assigned;
    assigned.AddInt(7, nullptr);
    assigned = dict;
    EXPECT_EQ(Walk(assigned), order);
    EXPECT_FALSE(assigned.FindInt(7, nullptr));
    // Self-assignment has to leave the entries alone; clearing the target before reading the
    // source would empty both, as they are one body.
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
    // While nodes remain, the iterator moves in place and the same pointer comes back; a new
    // object is not made for each step.
    EXPECT_EQ(KxUDictIter::NextMem(it), it);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(KxUDictIter::NextMem(it), nullptr);
    EXPECT_EQ(it, nullptr);

    KxUDictIter* heap = KxUDictIter::Begin(dict);
    // The clone has its own position: moving the original on leaves it at the first entry.
    KxUDictIter* clone = KxUDictIter::Clone(heap);
    EXPECT_EQ(clone->Key(), heap->Key());
    KxUDictIter::Next(heap);
    EXPECT_NE(clone->Key(), heap->Key());
    KxUFreeOwnedPointer(clone);
    // One step over two entries leaves this iterator on the second, still allocated, so it must be
    // released by hand. Begin and Clone use the general heap, and their iterators go through this
    // function; those of BeginMem go through Free.
    KxUFreeOwnedPointer(heap);
    EXPECT_EQ(KxUDictIter::Clone(nullptr), nullptr);

    KxUDictIter* abandoned = KxUDictIter::BeginMem(dict);
    // Sees the 11 written through ValueSlot earlier. Both iterators start at the head of the
    // unchanged list, so the check holds whichever of the two keys comes first.
    EXPECT_EQ(abandoned->Value(), Value(11));
    KxUDictIter::Free(abandoned);
    KxUDictIter::Free(nullptr);
}

// Copies the keys out in list order. A null key is replaced by a marker text because a std::string
// must not be built from a null pointer.
std::vector<std::string> StringKeys(const KxUDict& dict) {
    std::vector<std::string> keys;
    for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
        keys.push_back(it->StringKey() ? it->StringKey() : "(null)");
    return keys;
}

// Converts wide text for comparison and failure messages. Null input is treated as empty text and
// a null result reads as empty, so a check through this helper does not tell null from empty.
std::string Narrow(const char16_t* text) {
    KxUString8 s;
    KxUString8::FromWideUtf8(text ? text : u"", &s, true);
    return s.GetData() ? s.GetData() : "";
}

// Two keys of one bucket and one of another, found by the text hash over the units: the later key
// of a shared bucket goes in front of the earlier one.
template <typename Unit>
std::vector<std::basic_string<Unit>> KeysByBucket() {
    using Text = std::basic_string<Unit>;
    // The mask 7 matches the initial 8 buckets; the three keys stay far below the ninth entry that
    // would grow the table and change the mask.
    const auto bucketOf = [](const Text& key) { return KxUTextHash(key.data(), key.size()) & 7; };
    std::vector<Text> keys{Text(1, Unit('a'))};
    for (Unit c = 'b'; keys.size() < 2; ++c)
        if (bucketOf(Text(1, c)) != bucketOf(keys[0])) keys.push_back(Text(1, c));
    // Result order: keys[0] is "a", keys[1] lies in another bucket, and keys[2] shares the bucket
    // of keys[0]. The callers' expected orders rely on these positions.
    for (Unit c = 'c'; keys.size() < 3; ++c)
        if (bucketOf(Text(1, c)) == bucketOf(keys[0])) keys.push_back(Text(1, c));
    return keys;
}

TEST_F(Dicts, StringKeysShareBucketsByTheTextHash) {
    const std::vector<std::string> keys = KeysByBucket<char>();
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    for (const std::string& key : keys) dict.AddString(key.c_str(), nullptr);
    // keys[0] and keys[1] are appended as the first of their buckets, then keys[2] goes in front
    // of keys[0].
    EXPECT_EQ(StringKeys(dict), (std::vector<std::string>{keys[2], keys[0], keys[1]}));
    std::vector<size_t> chains = KxUDictTesting::ChainLengths(dict);
    EXPECT_EQ(chains[KxUTextHash(keys[0].data(), 1) & 7], 2u);
    EXPECT_EQ(chains[KxUTextHash(keys[1].data(), 1) & 7], 1u);
    KxUDict::DestroyStringDictFreeingKeys(&dict);
    EXPECT_EQ(dict.Count(), 0u);
    // Destroying drops the bucket array as well, so there are no chains to report. The variable
    // can then take a new dictionary of another key kind, as it does next.
    EXPECT_TRUE(KxUDictTesting::ChainLengths(dict).empty());

    const std::vector<std::u16string> wideKeys = KeysByBucket<char16_t>();
    KxUDict::NewWStringDict(&dict);
    for (const std::u16string& key : wideKeys) dict.AddWString(key.c_str(), nullptr);
    std::vector<std::u16string> order;
    for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
        order.push_back(it->WStringKey());
    EXPECT_EQ(order, (std::vector<std::u16string>{wideKeys[2], wideKeys[0], wideKeys[1]}));
    chains = KxUDictTesting::ChainLengths(dict);
    EXPECT_EQ(chains[KxUTextHash(wideKeys[0].data(), 1) & 7], 2u);
    KxUDict::DestroyWStringDictFreeingKeys(&dict);
}

TEST_F(Dicts, CopyingStringKeysOwnTheirCopies) {
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    // A writable array, not a literal, so that the text can be changed after the insertion to
    // prove that the dictionary holds a copy.
    char key[] = "alpha";
    EXPECT_TRUE(dict.AddString(key, Value(1)));
    KxUDictIter* it = KxUDictIter::BeginMem(dict);
    const char* stored = it->StringKey();
    KxUDictIter::Free(it);
    EXPECT_NE(stored, key);
    EXPECT_STREQ(stored, "alpha");
    key[0] = 'A';  // the caller's text no longer matters

    EXPECT_FALSE(dict.AddString("alpha", Value(2)));
    void* value = nullptr;
    EXPECT_TRUE(dict.FindString("alpha", &value));
    EXPECT_EQ(value, Value(2));
    it = KxUDictIter::BeginMem(dict);
    // Replacing a value keeps the key copy made by the first insertion; the pointer taken earlier
    // still matches.
    EXPECT_EQ(it->StringKey(), stored);
    KxUDictIter::Free(it);
    EXPECT_EQ(dict.Count(), 1u);

    EXPECT_EQ(dict.FindStringSlot("beta"), nullptr);
    EXPECT_EQ(dict.Count(), 1u);
    void** slot = dict.InsertString("beta");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(dict.InsertString("beta"), slot);
    EXPECT_EQ(dict.FindStringSlot("beta"), slot);
    EXPECT_EQ(dict.Count(), 2u);

    EXPECT_EQ(dict.RemoveString("gamma"), nullptr);
    EXPECT_FALSE(dict.EraseString("gamma"));
    EXPECT_EQ(dict.RemoveString("alpha"), Value(2));
    EXPECT_TRUE(dict.EraseString("beta"));
    EXPECT_TRUE(dict.IsEmpty());
    // The non-freeing form is enough here, since the removals above have already freed both key
    // copies.
    KxUDict::DestroyStringDict(&dict);
}

TEST_F(Dicts, UncopiedStringKeysStoreTheCallersPointer) {
    static const char kKey[] = "shared";
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    EXPECT_EQ(dict.FindStringSlot(kKey), nullptr);
    void** slot = dict.SlotOfString(kKey);
    ASSERT_NE(slot, nullptr);
    *slot = Value(3);
    KxUDictIter* it = KxUDictIter::Begin(dict);
    // Compares addresses, not texts: the stored key must be the caller's array itself, which
    // therefore has to outlive the entry. It is static here.
    EXPECT_EQ(it->StringKey(), kKey);
    KxUFreeOwnedPointer(it);

    EXPECT_FALSE(dict.AddStringNoCopy("shared", Value(4)));
    EXPECT_TRUE(dict.AddStringNoCopy(nullptr, Value(5)));  // a null key is a key of its own
    void* value = nullptr;
    EXPECT_TRUE(dict.FindString(nullptr, &value));
    EXPECT_EQ(value, Value(5));
    // Lookup goes by text, but removal must use the NoCopy family: RemoveString would try to free
    // the static array.
    EXPECT_EQ(dict.RemoveStringNoCopy("shared"), Value(4));
    EXPECT_TRUE(dict.EraseStringNoCopy(nullptr));
    EXPECT_FALSE(dict.EraseStringNoCopy(nullptr));

    dict.AddStringNoCopy(kKey, nullptr);
    dict.ClearStrings();
    EXPECT_TRUE(dict.IsEmpty());
    EXPECT_EQ(dict.GetBucketCount(), 8);
    KxUDict::DestroyStringDict(&dict);
}

TEST_F(Dicts, StringDictionaryCopiesShareKeysAndKeepTheOrder) {
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    // The temporary string dies at the end of the statement, so only a copying insertion will do
    // here.
    for (int32_t i = 0; i < 100; ++i) dict.AddString(("name" + std::to_string(i)).c_str(), Value(i));
    const std::vector<std::string> order = StringKeys(dict);

    KxUDict copy;
    KxUDict::CopyStringDict(&copy, dict);
    EXPECT_EQ(StringKeys(copy), order);
    KxUDictIter* a = KxUDictIter::BeginMem(dict);
    KxUDictIter* b = KxUDictIter::BeginMem(copy);
    // Equal addresses show that the copied dictionary shares the key strings and does not
    // duplicate them.
    EXPECT_EQ(a->StringKey(), b->StringKey());
    KxUDictIter::Free(a);
    KxUDictIter::Free(b);

    KxUDict assigned;
    KxUDict::NewStringDict(&assigned);
    // An uncopied literal, so the assignment that drops this entry leaves no key to be freed.
    assigned.AddStringNoCopy("other", nullptr);
    assigned.AssignStrings(dict);
    EXPECT_EQ(StringKeys(assigned), order);
    void* value = nullptr;
    EXPECT_TRUE(assigned.FindString("name42", &value));
    EXPECT_EQ(value, Value(42));

    // Three dictionaries now refer to the same 100 key strings, so exactly one may free them. The
    // two copies go by the non-freeing form and the source frees the keys afterwards.
    KxUDict::DestroyStringDict(&copy);
    KxUDict::DestroyStringDict(&assigned);
    dict.ClearStringsFreeingKeys();
    EXPECT_TRUE(dict.IsEmpty());
    KxUDict::DestroyStringDict(&dict);
}

TEST_F(Dicts, WideStringKeys) {
    KxUDict dict;
    KxUDict::NewWStringDict(&dict);
    EXPECT_TRUE(dict.AddWString(u"Box", Value(1)));
    EXPECT_FALSE(dict.AddWString(u"Box", Value(2)));
    EXPECT_NE(dict.InsertWString(u"Cone"), nullptr);
    static const char16_t kMine[] = u"Mine";
    EXPECT_TRUE(dict.AddWStringNoCopy(kMine, Value(3)));
    EXPECT_EQ(*dict.SlotOfWString(kMine), Value(3));
    void* value = nullptr;
    EXPECT_TRUE(dict.FindWString(u"Box", &value));
    EXPECT_EQ(value, Value(2));
    EXPECT_EQ(dict.FindWStringSlot(u"box"), nullptr);
    // Each key leaves by the family that stored it: the static kMine through NoCopy, the copied
    // "Box" and "Cone" through the freeing calls.
    EXPECT_EQ(dict.RemoveWStringNoCopy(kMine), Value(3));
    EXPECT_EQ(dict.RemoveWString(u"Box"), Value(2));
    EXPECT_FALSE(dict.EraseWString(u"Box"));
    EXPECT_FALSE(dict.EraseWStringNoCopy(u"Box"));
    EXPECT_TRUE(dict.EraseWString(u"Cone"));

    dict.AddWString(u"x", nullptr);
    KxUDict copy;
    KxUDict::CopyWStringDict(&copy, dict);
    KxUDict assigned;
    KxUDict::NewWStringDict(&assigned);
    assigned.AssignWStrings(copy);
    EXPECT_TRUE(assigned.FindWString(u"x", nullptr));
    // The one copied key "x" is now in three dictionaries. This one and the copy let go of it
    // without freeing, and the source's ClearWStringsFreeingKeys frees it once.
    KxUDict::DestroyWStringDict(&assigned);
    copy.ClearWStrings();
    KxUDict::DestroyWStringDict(&copy);
    dict.ClearWStringsFreeingKeys();
    dict.AddWString(u"y", nullptr);
    KxUDict::DestroyWStringDictFreeingKeys(&dict);
}

// Keys that differ only in their numbers: every key found, no absent key found, and no bucket chain
// longer than 16 keys, in both widths and both key families.
template <typename Unit>
void CheckNumberedNames(const std::string& prefix, const std::string& suffix, bool copying) {
    using Text = std::basic_string<Unit>;
    const auto name = [&](size_t n) {
        const std::string text = prefix + std::to_string(n) + suffix;
        return Text(text.begin(), text.end());
    };
    constexpr size_t kCount = 1000000;
    // Holds the text for the NoCopy runs, so it must not change once insertion starts: short
    // strings keep their characters inside the string object, and moving one would leave the
    // dictionary with a dangling key.
    std::vector<Text> keys;
    keys.reserve(kCount);
    for (size_t i = 0; i < kCount; ++i) keys.push_back(name(i));

    constexpr bool kWide = std::is_same_v<Unit, char16_t>;
    KxUDict dict;
    kWide ? KxUDict::NewWStringDict(&dict) : KxUDict::NewStringDict(&dict);
    for (size_t i = 0; i < kCount; ++i) {
        // The branch must be chosen at compile time, because Unit pointers of one width do not
        // convert to the other width's parameter.
        if constexpr (kWide)
            copying ? dict.AddWString(keys[i].c_str(), Value(i + 1))
                    : dict.AddWStringNoCopy(keys[i].c_str(), Value(i + 1));
        else
            copying ? dict.AddString(keys[i].c_str(), Value(i + 1))
                    : dict.AddStringNoCopy(keys[i].c_str(), Value(i + 1));
    }
    const auto find = [&](const Text& key, void** value) {
        if constexpr (kWide)
            return dict.FindWString(key.c_str(), value);
        else
            return dict.FindString(key.c_str(), value);
    };
    EXPECT_EQ(dict.Count(), kCount);
    size_t missing = 0;
    for (size_t i = 0; i < kCount; ++i) {
        void* value = nullptr;
        // Adds 0 or 1 per key and checks the sum once, so a broken hash gives one failure and not
        // a million. Values start at 1, which keeps a null value from passing as found.
        missing += !find(keys[i], &value) || value != Value(i + 1);
    }
    EXPECT_EQ(missing, 0u);
    size_t foundAbsent = 0;
    for (size_t i = kCount; i < kCount + 10000; ++i) foundAbsent += find(name(i), nullptr);
    // The name without its number, "name" or "Box ()", was never inserted; finding it would mean
    // that texts are not compared to their full length.
    const std::string bare = prefix + suffix;
    foundAbsent += find(Text(bare.begin(), bare.end()), nullptr);
    EXPECT_EQ(foundAbsent, 0u);

    const std::vector<size_t> chains = KxUDictTesting::ChainLengths(dict);
    EXPECT_EQ(chains.size(), size_t(dict.GetBucketCount()));
    // The chain lengths must add up to the number of entries, so no node is missing from its
    // bucket or counted in two.
    EXPECT_EQ(std::accumulate(chains.begin(), chains.end(), size_t(0)), kCount);
    // A million entries end in 1048576 buckets, the first size in the doubling sequence that holds
    // them, so the average chain is just under one key and 16 leaves room for ordinary unevenness.
    EXPECT_LE(*std::max_element(chains.begin(), chains.end()), 16u);

    // Copied keys belong to the dictionary and are freed with it; in the other runs they belong to
    // the vector, and freeing them here would release memory the strings still own.
    if (copying)
        kWide ? KxUDict::DestroyWStringDictFreeingKeys(&dict) : KxUDict::DestroyStringDictFreeingKeys(&dict);
    else
        kWide ? KxUDict::DestroyWStringDict(&dict) : KxUDict::DestroyStringDict(&dict);
}

// Both numbered forms, copying and not; one test per width, so that the two run side by side.
template <typename Unit>
void CheckNumberedNames() {
    struct Case {
        const char* prefix;
        const char* suffix;
    };
    // These give names such as "name5" and "Box (5)": the number stands last in one and before a
    // fixed closing character in the other.
    const Case cases[] = {{"name", ""}, {"Box (", ")"}};
    for (const Case& c : cases) {
        for (bool copying : {true, false}) {
            SCOPED_TRACE(std::string(c.prefix) + "n" + c.suffix + (copying ? ", copying" : ", not copying"));
            CheckNumberedNames<Unit>(c.prefix, c.suffix, copying);
        }
    }
}

TEST_F(Dicts, NumberedNamesKeepBucketChainsShort) {
    CheckNumberedNames<char>();
}

TEST_F(Dicts, NumberedWideNamesKeepBucketChainsShort) {
    CheckNumberedNames<char16_t>();
}

TEST_F(Dicts, MakeUniqueWStringAppendsACounter) {
    // One call of MakeUniqueWString: the keys already in the dictionary, its two inputs, the
    // expected return value and the expected text, the latter in 8-bit form to match Narrow.
    struct Case {
        std::vector<const char16_t*> taken;
        const char16_t* text;
        const char16_t* suffix;
        bool changed;
        const char* expected;
    };
    // Beyond the plain counting, the table fixes some finer points. A counter in the text moves
    // behind the suffix unraised if that result is free: "Box (2)" gives "Box (copy) (2)". A
    // trailing space is not doubled, and an empty text gets no space at all. Leading zeros are
    // dropped, and the limit goes by value, not by the number of digits: 2147483646 can still be
    // raised, 2147483647 cannot.
    const Case cases[] = {
        {{u"Box"}, u"Box", nullptr, true, "Box (1)"},
        {{u"Box", u"Box (1)"}, u"Box", nullptr, true, "Box (2)"},
        {{u"Box", u"Box (1)"}, u"Box (1)", nullptr, true, "Box (2)"},
        {{u"Box"}, u"Box", u"copy", true, "Box (copy)"},
        {{u"Box", u"Box (copy)"}, u"Box", u"copy", true, "Box (copy) (1)"},
        {{u"Box (2)"}, u"Box (2)", u"copy", true, "Box (copy) (2)"},
        {{u"Box "}, u"Box ", nullptr, true, "Box (1)"},
        {{u"Box "}, u"Box ", u"copy", true, "Box (copy)"},
        {{u"(3)"}, u"(3)", nullptr, true, "(4)"},
        {{u""}, u"", nullptr, true, "(1)"},
        {{u"3)"}, u"3)", nullptr, true, "3) (1)"},  // the first unit is never a digit of the counter
        {{u"Box (x1)"}, u"Box (x1)", nullptr, true, "Box (x1) (1)"},
        {{u"Box (007)"}, u"Box (007)", nullptr, true, "Box (8)"},
        {{u"Box (99999999999)"}, u"Box (99999999999)", nullptr, true, "Box (99999999999) (1)"},
        {{u"Box (2147483647)"}, u"Box (2147483647)", nullptr, true, "Box (2147483647) (1)"},
        {{u"Box (2147483646)"}, u"Box (2147483646)", nullptr, true, "Box (2147483647)"},
        {{u"Box (00000000000000000000005)"}, u"Box (00000000000000000000005)", nullptr, true, "Box (6)"},
        {{u"Box"}, u"Cone", nullptr, false, "Cone"},
        {{u"Box"}, u"Cone", u"copy", false, "Cone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        KxUDict dict;
        KxUDict::NewWStringDict(&dict);
        for (const char16_t* key : c.taken) dict.AddWString(key, nullptr);
        KxUString out;
        EXPECT_EQ(KxUDict::MakeUniqueWString(dict, &out, c.text, c.suffix), c.changed);
        EXPECT_EQ(Narrow(out.GetData()), c.expected);
        // A changed text must itself be absent from the dictionary, or it would not be unique.
        EXPECT_FALSE(c.changed && dict.FindWString(out.GetData(), nullptr));
        KxUDict::DestroyWStringDictFreeingKeys(&dict);
    }
}

TEST_F(Dicts, OwnedKeysAndIteratorsGiveTheirMemoryBack) {
    // Taken before anything is inserted; the later equalities compare with this figure, so memory
    // left behind by an entry, key or iterator would show as a difference.
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    for (int32_t i = 0; i < 40; ++i) dict.AddString(("key" + std::to_string(i)).c_str(), Value(i));
    const uint64_t filled = KxUMemory::GetAllocatedBytes();
    EXPECT_GT(filled, start);

    EXPECT_FALSE(dict.AddString("key7", Value(99)));  // present: no copy is left behind
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), filled);
    EXPECT_EQ(dict.InsertString("key8"), dict.FindStringSlot("key8"));
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), filled);
    EXPECT_EQ(dict.FindStringSlot("absent"), nullptr);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), filled);

    KxUDictIter* it = KxUDictIter::BeginMem(dict);
    // Proves that the byte count sees a BeginMem iterator, which gives meaning to the check after
    // the loop that the last NextMem has returned it.
    EXPECT_GT(KxUMemory::GetAllocatedBytes(), filled);
    size_t visited = 0;
    while (it) {
        ++visited;
        KxUDictIter::NextMem(it);
    }
    EXPECT_EQ(visited, 40u);
    EXPECT_EQ(it, nullptr);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), filled);

    EXPECT_TRUE(dict.EraseString("key3"));
    EXPECT_LT(KxUMemory::GetAllocatedBytes(), filled);
    dict.ClearStringsFreeingKeys();
    // Reached while the dictionary still exists: clearing gives back nodes, keys and the bucket
    // array, and the body is not part of this count because it comes from the general heap.
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
    KxUDict::DestroyStringDict(&dict);

    KxUDict wide;
    KxUDict::NewWStringDict(&wide);
    for (const char16_t* key : {u"Box", u"Box (1)", u"Cone", u""}) wide.AddWString(key, nullptr);
    wide.AddWStringNoCopy(nullptr, nullptr);  // skipped by the freeing forms
    {
        // The inner scope destroys this string before the final byte count, so its text cannot be
        // taken for a leak of the dictionary.
        KxUString unique;
        EXPECT_TRUE(KxUDict::MakeUniqueWString(wide, &unique, u"Box", nullptr));
    }
    KxUDict::DestroyWStringDictFreeingKeys(&wide);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
}

}  // namespace

}  // namespace dict_test
