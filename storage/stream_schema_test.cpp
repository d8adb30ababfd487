/*
 * Checks the class table that object streams use and the counted remainder, by building small
 * tables by hand and reading them back. Each test opens a runtime scope before it makes anything
 * else, so the scope is destroyed last, after the schemas have freed their slots and names. The
 * copy test also compares the allocated byte count before and after, which turns a leaked name or
 * table into a failure.
 */
#include "storage/stream_schema.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/memory.h"
#include "testing/runtime_scope.h"

namespace stream_schema_test {

namespace {

// Serves only as a recognisable address for the copied write pointer; no test here calls it.
bool WriteNothing(KxUWriteStream*, int32_t, void*) {
    return true;
}

TEST(KxUStreamSchema, StartsEmptyAndResizesToEmptySlots) {
    const KxTestRuntimeScope runtime;
    KxUStreamSchema schema("scene", 1);
    EXPECT_STREQ(schema.name, "scene");
    EXPECT_EQ(schema.version, 0);
    EXPECT_EQ(schema.match, nullptr);
    EXPECT_EQ(schema.classTable, 1);
    EXPECT_EQ(schema.GetClassCount(), 0);

    ASSERT_TRUE(schema.Resize(3));
    ASSERT_EQ(schema.GetClassCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const KxUStreamClass* entry = schema.GetClass(i);
        EXPECT_EQ(entry->write, nullptr);
        EXPECT_EQ(entry->create, nullptr);
        EXPECT_EQ(entry->read, nullptr);
        EXPECT_EQ(entry->finish, nullptr);
        EXPECT_EQ(entry->name, nullptr);
        EXPECT_EQ(entry->parent, -3);
        EXPECT_EQ(entry->alias, -1);
    }
    // A negative count is refused and leaves the three slots in place.
    EXPECT_FALSE(schema.Resize(-1));
    EXPECT_EQ(schema.GetClassCount(), 3);
}

TEST(KxUStreamSchema, FindsClassesByExactName) {
    const KxTestRuntimeScope runtime;
    KxUStreamSchema schema("scene", 0);
    ASSERT_TRUE(schema.Resize(3));
    // Slot 1 stays unnamed, so finding Group at 2 means stepping over a null name.
    schema.GetClass(0)->SetName("Node");
    schema.GetClass(2)->SetName("Group");
    EXPECT_EQ(schema.FindClass("Node"), 0);
    EXPECT_EQ(schema.FindClass("Group"), 2);
    EXPECT_EQ(schema.FindClass("node"), -1);
    EXPECT_EQ(schema.FindClass("Groups"), -1);
    EXPECT_EQ(schema.FindClass(""), -1);
    EXPECT_EQ(schema.FindClass(nullptr), -1);
}

TEST(KxUStreamSchema, CopiesAreDeep) {
    const KxTestRuntimeScope runtime;
    // Taken outside the inner block, whose end destroys all three schemas before the count is
    // compared.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        KxUStreamSchema schema("scene", 1);
        schema.version = 7;
        ASSERT_TRUE(schema.Resize(2));
        schema.GetClass(0)->SetName("Node");
        schema.GetClass(0)->write = WriteNothing;
        schema.GetClass(0)->parent = -1;
        schema.GetClass(1)->SetName("Mesh");
        schema.GetClass(1)->parent = 0;
        schema.GetClass(1)->alias = 0;

        KxUStreamSchema copy(schema);
        ASSERT_EQ(copy.GetClassCount(), 2);
        EXPECT_STREQ(copy.name, "scene");
        EXPECT_EQ(copy.version, 7);
        EXPECT_EQ(copy.classTable, 1);
        // Equal text at different addresses: each table owns its names, and a shared one would be
        // freed twice.
        EXPECT_NE(copy.GetClass(0)->name, schema.GetClass(0)->name);
        EXPECT_STREQ(copy.GetClass(0)->name, "Node");
        EXPECT_EQ(copy.GetClass(0)->write, WriteNothing);
        EXPECT_EQ(copy.GetClass(1)->parent, 0);
        EXPECT_EQ(copy.GetClass(1)->alias, 0);

        copy.GetClass(1)->SetName("Shape");
        ASSERT_TRUE(copy.Resize(40));
        EXPECT_STREQ(schema.GetClass(1)->name, "Mesh");
        EXPECT_EQ(schema.GetClassCount(), 2);

        KxUStreamSchema other("other", 0);
        other = copy;
        EXPECT_EQ(other.GetClassCount(), 40);
        EXPECT_STREQ(other.GetClass(1)->name, "Shape");
        // Shrinking from 40 to 1 drops slot 1 and its name Shape.
        ASSERT_TRUE(other.Resize(1));
        EXPECT_EQ(other.FindClass("Shape"), -1);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST(KxUStreamRemainder, OwnsItsBytesUntilTheLastRelease) {
    const KxTestRuntimeScope runtime;
    // Create takes these bytes over, so they must come from the tracked heap and are not freed
    // here.
    uint8_t* bytes = static_cast<uint8_t*>(KxUMemory::MallocTracked(16, 0));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 5, 16);
    KxUStreamRemainder* remainder = KxUStreamRemainder::Create(4, bytes, 16);
    ASSERT_NE(remainder, nullptr);
    // Creation is not a hold: the first holder calls AddRef too, so the count goes 0, 1, 2, then
    // 1.
    EXPECT_EQ(remainder->count, 0);
    EXPECT_EQ(remainder->classIndex, 4);
    EXPECT_EQ(remainder->length, 16);
    remainder->AddRef();
    remainder->AddRef();
    remainder->Release();
    EXPECT_EQ(remainder->count, 1);
    EXPECT_EQ(remainder->bytes[15], 5);
    // The count reaches 0 here, so neither the remainder nor bytes may be used afterwards.
    remainder->Release();
}

}  // namespace

}  // namespace stream_schema_test
