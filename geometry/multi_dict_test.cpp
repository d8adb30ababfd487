/*
 * Checks the dictionary's keys, growth and ownership from outside, with addresses in a static
 * array as key parts. A test creates its own dictionary, inserts and looks up, and ends with
 * Destroy, since the destructor is private. The fixture sets up the vector component first,
 * because the value vectors allocate through it. Value vectors are compared by address, so an
 * equal pointer means the same entry.
 */
#include "geometry/multi_dict.h"

#include <gtest/gtest.h>

#include <vector>

namespace multi_dict_test {

namespace {

// Counts its deletions into *deleted.
class CountedAttrib : public KxOgMultiDictAttrib {
public:
    explicit CountedAttrib(int32_t* deleted) : m_deleted(deleted) {}
    // Runs when the dictionary deletes the record through its base class, so the counter must
    // outlive the dictionary.
    ~CountedAttrib() override { ++*m_deleted; }

private:
    int32_t* m_deleted;
};

// Only the addresses are used, as distinct pointers; the values are not read.
int g_objects[64];

// Value vectors live in the engine allocator.
class KxOgMultiDictTest : public ::testing::Test {
protected:
    void SetUp() override { KxUVector::Init(); }
    void TearDown() override { KxUVector::Term(); }
};

}  // namespace

TEST_F(KxOgMultiDictTest, KeysMatchByLengthAndPointersInOrder) {
    KxOgMultiDict* dict = KxOgMultiDict::Create();
    const void* ab[] = {&g_objects[0], &g_objects[1]};
    const void* ba[] = {&g_objects[1], &g_objects[0]};
    const void* a[] = {&g_objects[0]};
    EXPECT_EQ(dict->Find(ab, 2), nullptr);
    KxOgMultiDict::Values* values = dict->FindOrInsert(ab, 2);
    ASSERT_NE(values, nullptr);
    EXPECT_TRUE(values->IsEmpty());
    EXPECT_EQ(dict->FindOrInsert(ab, 2), values);
    // A key copied elsewhere is the same key.
    const void* copy[] = {ab[0], ab[1]};
    EXPECT_EQ(dict->Find(copy, 2), values);
    EXPECT_EQ(dict->Find(ba, 2), nullptr);
    EXPECT_EQ(dict->Find(a, 1), nullptr);
    EXPECT_EQ(dict->Find(nullptr, 0), nullptr);
    KxOgMultiDict::Values* empty = dict->FindOrInsert(nullptr, 0);
    EXPECT_NE(empty, values);
    EXPECT_EQ(dict->Find(nullptr, 0), empty);
    // The failed look-ups inserted nothing: only the two-pointer key and the empty key are
    // counted.
    EXPECT_EQ(dict->GetCount(), 2);
    dict->Destroy();
}

TEST_F(KxOgMultiDictTest, EveryOtherOrderOfTheSamePointersIsAnotherKey) {
    KxOgMultiDict* dict = KxOgMultiDict::Create();
    const void* x = &g_objects[2];
    const void* y = &g_objects[3];
    const void* z = &g_objects[4];
    const void* keys[][3] = {{x, y, z}, {x, z, y}, {y, x, z}, {y, z, x}, {z, x, y}, {z, y, x}};
    KxOgMultiDict::Values* first = dict->FindOrInsert(keys[0], 3);
    // With one order stored, the other five must still be absent.
    for (int32_t k = 1; k < 6; ++k) EXPECT_EQ(dict->Find(keys[k], 3), nullptr) << k;
    std::vector<KxOgMultiDict::Values*> values{first};
    for (int32_t k = 1; k < 6; ++k) {
        KxOgMultiDict::Values* v = dict->FindOrInsert(keys[k], 3);
        for (KxOgMultiDict::Values* other : values) EXPECT_NE(v, other) << k;
        values.push_back(v);
    }
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(dict->Find(keys[k], 3), values[size_t(k)]);
    EXPECT_EQ(dict->GetCount(), 6);
    dict->Destroy();
}

TEST_F(KxOgMultiDictTest, GrowingKeepsEveryKeyAndItsValues) {
    KxOgMultiDict* dict = KxOgMultiDict::Create();
    std::vector<KxOgMultiDict::Values*> inserted;
    // From 8 buckets, 64 keys make the table double three times, before the 9th, 17th and 33rd
    // insertion. Keys 0 and 63 hold the same two pointers in opposite order.
    for (int32_t i = 0; i < 64; ++i) {
        const void* key[] = {&g_objects[i], &g_objects[63 - i]};
        inserted.push_back(dict->FindOrInsert(key, 2));
    }
    EXPECT_EQ(dict->GetCount(), 64);
    for (int32_t i = 0; i < 64; ++i) {
        const void* key[] = {&g_objects[i], &g_objects[63 - i]};
        // Vectors handed out before a growth must still be the ones found after it.
        EXPECT_EQ(dict->Find(key, 2), inserted[size_t(i)]) << i;
    }
    dict->Destroy();
}

TEST_F(KxOgMultiDictTest, DestroyDeletesEveryChainedRecordOnce) {
    int32_t deleted = 0;
    KxOgMultiDict* dict = KxOgMultiDict::Create();
    const void* key[] = {&g_objects[5]};
    KxOgMultiDict::Values* values = dict->FindOrInsert(key, 1);
    for (int32_t i = 0; i < 3; ++i) {
        auto* record = new CountedAttrib(&deleted);
        values->PushBack(record);
        dict->Own(record);
    }
    // Own pushes at the front, so the chain runs from record 2 through 1 to 0, which ends it.
    EXPECT_EQ(values->GetAt(0)->next, nullptr);
    EXPECT_EQ(values->GetAt(2)->next, values->GetAt(1));
    EXPECT_EQ(deleted, 0);
    dict->Destroy();
    EXPECT_EQ(deleted, 3);
}

}  // namespace multi_dict_test
