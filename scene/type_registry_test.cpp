/*
 * Checks the scene class registry through its public functions: stream type ids and table size,
 * registration counts, parent chains, converter order and version tags. The fixture starts the
 * scene base before a test and unwinds the test's classes before ending it, so one test's
 * registrations do not reach the next. Tests register the same stored class under different names,
 * and the index written to a slot is what the lookups then take. The two tag tests at the end run
 * without the fixture.
 */
#include "scene/type_registry.h"

#include <gtest/gtest.h>

#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/base.h"
#include "testing/runtime_scope.h"

namespace type_registry_test {

namespace {

// A stored class whose name comes from the test.
class Stored : public KxOaSceneBase {
public:
    // Serves as the default create function in Register. Being non-null, it makes a registered
    // name a stream type.
    static KxOaBase* Create() { return new Stored; }
    void ClearFlags() override {}
};

// Slots are handed out in call order, so m_slots[0] is the first class a test registers,
// m_slots[1] the second; tests rely on this when they unregister by position.
class KxOaTypeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaSceneBase::Initialise(); }
    void TearDown() override {
        // A class may have been registered several times, so its slot is counted down until the
        // index is free. A slot the test already released skips the loop. This must come before
        // Terminate, while the registry still exists.
        for (int32_t i = 0; i < m_count; ++i) {
            while (KxOaIsRegisteredType(m_slots[i])) KxOaUnregisterClass(&m_slots[i]);
        }
        KxOaSceneBase::Terminate();
    }

    // Takes the next slot, so a test can call this at most 16 times. To register a class again,
    // pass its existing slot to KxOaRegisterClass directly, since a second call here would use a
    // new one.
    int32_t Register(const char* name, int32_t parent, KxOaCreateFunction create = Stored::Create) {
        int32_t* slot = &m_slots[m_count++];
        KxOaRegisterClass(slot, name, parent, create);
        return *slot;
    }

    // Type slots of the test's classes, as a class keeps its own static one.
    int32_t m_slots[16] = {};
    int32_t m_count = 0;
};

// Index 1 belongs to KxOaBase, the root that the scene base names as its parent. With no test
// class registered, the class table holds the 200 entries of the fixed range, ids 0 to 199.
TEST_F(KxOaTypeRegistryTest, BaseTypesAndFormat) {
    EXPECT_EQ(KxOaBase::GetClassType(), 1);
    EXPECT_TRUE(KxOaSceneBase::IsInitialised());
    EXPECT_EQ(KxOaGetParentType(KxOaSceneBase::GetClassType()), 1);
    EXPECT_STREQ(KxOaGetTypeName(1), "KxOaBase");
    EXPECT_TRUE(KxOaIsAbstractType(KxOaSceneBase::GetClassType()));
    KxUStreamSchema* format = KxOaGetStreamFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->name, "vq:449");
    EXPECT_EQ(format->version, 449);
    EXPECT_EQ(format->classTable, 0);
    EXPECT_EQ(format->GetClassCount(), 200);
    // Zero, a negative number and one far past the end must all be answered with a null name or
    // zero, not by reading the table.
    for (int32_t invalid : {0, -1, 100000}) {
        EXPECT_FALSE(KxOaIsRegisteredType(invalid));
        EXPECT_EQ(KxOaGetTypeName(invalid), nullptr);
        EXPECT_EQ(KxOaGetParentType(invalid), 0);
        EXPECT_EQ(KxOaStreamTypeToType(invalid), 0);
    }
}

TEST_F(KxOaTypeRegistryTest, StreamTypeIdsFollowTheFixedTable) {
    const int32_t scene = KxOaSceneBase::GetClassType();
    const int32_t first = Register("TestFirstOutside", scene);
    const int32_t second = Register("TestSecondOutside", scene);
    const int32_t partition = Register("KxOaPartition", scene);
    const int32_t plot = Register("KxPlTransform", scene);
    const int32_t figure = Register("KxPlPathFigure", scene);
    EXPECT_EQ(KxOaGetStreamTypeOf(first), 200);
    EXPECT_EQ(KxOaGetStreamTypeOf(second), 201);
    EXPECT_EQ(KxOaGetStreamTypeOf(partition), 32);
    EXPECT_EQ(KxOaGetStreamTypeOf(plot), 109);
    EXPECT_EQ(KxOaGetStreamTypeOf(figure), 127);
    EXPECT_EQ(KxOaStreamTypeToType(32), partition);
    EXPECT_EQ(KxOaStreamTypeToType(201), second);
    // The table reaches the highest id in use: ids 200 and 201 make 202 entries. The three fixed
    // names add none, as their places already exist.
    EXPECT_EQ(KxOaGetStreamFormat()->GetClassCount(), 202);
    EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(32)->name, "KxOaPartition");
    EXPECT_EQ(KxOaGetStreamFormat()->GetClass(32)->parent, -1);

    // Removing the last ones trims the table, but never below 201 entries.
    KxOaUnregisterClass(&m_slots[1]);
    EXPECT_EQ(KxOaGetStreamFormat()->GetClassCount(), 201);
    KxOaUnregisterClass(&m_slots[0]);
    EXPECT_EQ(KxOaGetStreamFormat()->GetClassCount(), 201);
    EXPECT_EQ(KxOaGetStreamFormat()->GetClass(200)->parent, -3);
    EXPECT_EQ(KxOaStreamTypeToType(200), 0);
    EXPECT_FALSE(KxOaIsRegisteredType(first));
}

// One slot registered twice must need two releases. In between, the class has to stay fully usable
// for streams, and after the last release its slot must bring back the same index.
TEST_F(KxOaTypeRegistryTest, RegistrationCountsAndKeepsItsIndex) {
    const int32_t scene = KxOaSceneBase::GetClassType();
    const int32_t index = Register("TestCounted", scene);
    KxOaRegisterClass(&m_slots[0], "TestCounted", scene, Stored::Create);
    EXPECT_EQ(KxOaGetRegistrationCount(index), 2);
    const int32_t id = KxOaGetStreamTypeOf(index);
    KxOaUnregisterClass(&m_slots[0]);
    // Still registered: its stream type stays usable.
    EXPECT_EQ(KxOaGetRegistrationCount(index), 1);
    EXPECT_EQ(KxOaStreamTypeToType(id), index);
    EXPECT_NE(KxOaGetStreamFormat()->GetClass(id)->write, nullptr);
    EXPECT_NE(KxOaGetStreamFormat()->GetClass(id)->create, nullptr);

    // This class registers while the first still holds its index, so it must get another one. The
    // first index is then free when its own slot asks for it again.
    const int32_t other = Register("TestAfter", scene);
    KxOaUnregisterClass(&m_slots[0]);
    EXPECT_FALSE(KxOaIsRegisteredType(index));
    KxOaRegisterClass(&m_slots[0], "TestCounted", scene, Stored::Create);
    EXPECT_EQ(m_slots[0], index);
    EXPECT_NE(other, index);
    EXPECT_EQ(KxOaStreamTypeToType(KxOaGetStreamTypeOf(index)), index);
}

TEST_F(KxOaTypeRegistryTest, SlotsKeptFromAnEarlierRegistryTakeFreeIndexes) {
    const int32_t scene = KxOaSceneBase::GetClassType();
    // A local slot is outside the fixture's array, so TearDown does not release it; the test does
    // so itself at the end.
    int32_t stale = 0;
    KxOaRegisterClass(&stale, "TestStale", scene, Stored::Create);
    const int32_t first = stale;
    KxOaUnregisterClass(&stale);
    // Ends the registry that SetUp started and begins a new one. The Terminate in TearDown then
    // matches this second Initialise, while stale still holds an index from the first.
    KxOaSceneBase::Terminate();
    KxOaSceneBase::Initialise();
    // The new registry hands the same index to the first class that asks.
    const int32_t fresh = Register("TestFresh", scene);
    ASSERT_EQ(fresh, first);
    // The remembered index now belongs to TestFresh. The stale slot must be given a different one,
    // or both classes would share a record and the count of fresh would become 2.
    KxOaRegisterClass(&stale, "TestStale", scene, Stored::Create);
    EXPECT_NE(stale, fresh);
    EXPECT_STREQ(KxOaGetTypeName(stale), "TestStale");
    EXPECT_STREQ(KxOaGetTypeName(fresh), "TestFresh");
    EXPECT_EQ(KxOaGetRegistrationCount(fresh), 1);
    EXPECT_NE(KxOaGetStreamTypeOf(stale), KxOaGetStreamTypeOf(fresh));
    KxOaUnregisterClass(&stale);
}

TEST_F(KxOaTypeRegistryTest, KindsAndDerivedTypes) {
    const int32_t scene = KxOaSceneBase::GetClassType();
    // A null create function makes the class abstract: it gets no stream type id, which later
    // drops it from the list of stored types.
    const int32_t abstract = Register("TestAbstract", scene, nullptr);
    const int32_t leaf = Register("TestLeaf", abstract);
    EXPECT_TRUE(KxOaTypeIsKindOf(leaf, leaf));
    EXPECT_TRUE(KxOaTypeIsKindOf(leaf, scene));
    EXPECT_TRUE(KxOaTypeIsKindOf(leaf, 1));
    EXPECT_FALSE(KxOaTypeIsKindOf(abstract, leaf));
    EXPECT_EQ(KxOaGetStreamTypeOf(abstract), 0);
    EXPECT_TRUE(KxOaIsAbstractType(abstract));
    EXPECT_FALSE(KxOaIsAbstractType(leaf));

    KxUIntVector all;
    KxOaListDerivedTypes(scene, false, &all);
    ASSERT_EQ(all.GetLength(), 2);
    EXPECT_EQ(all[0], abstract);
    EXPECT_EQ(all[1], leaf);
    KxUIntVector stored;
    KxOaListDerivedTypes(scene, true, &stored);
    ASSERT_EQ(stored.GetLength(), 1);
    EXPECT_EQ(stored[0], leaf);
    // Both invalid indexes append to the same vector, so a single length check covers the two
    // calls.
    KxUIntVector none;
    KxOaListDerivedTypes(0, false, &none);
    KxOaListDerivedTypes(1000, false, &none);
    EXPECT_EQ(none.GetLength(), 0);
}

TEST_F(KxOaTypeRegistryTest, ConverterRecordsKeepVersionOrder) {
    const int32_t index = Register("TestConverted", KxOaSceneBase::GetClassType());
    // Lambdas without captures convert to plain function pointers. The unary plus in the
    // comparisons below forces that conversion, so that pointers are compared.
    auto write = [](KxUWriteStream*, KxOaBase*, KxOaBase**) { return 3; };
    auto readA = [](KxUReadStream*, KxOaBase*, KxOaBase**) { return 3; };
    auto readB = [](KxUReadStream*, KxOaBase*, KxOaBase**) { return 4; };
    EXPECT_EQ(KxOaAddWriteConverter(index, write, 30), 0);
    EXPECT_EQ(KxOaAddWriteConverter(index, write, 10), 0);
    // The records are sorted as 10, 30 by now. The same converter for version 30 is found at
    // position 1, so the result is 2 and no record is added.
    EXPECT_EQ(KxOaAddWriteConverter(index, write, 30), 2);
    KxOaAddReadConverter(index, readA, 30);
    KxOaAddReadConverter(index, readB, 30);
    int32_t count = 0;
    const KxOaConverterRecord* records = KxOaGetConverters(index, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(records[0].version, 10);
    EXPECT_EQ(records[1].version, 30);
    // Among equal versions the latest addition comes first: readB, then readA, then the write
    // converter that was added before them.
    EXPECT_EQ(records[1].read, +readB);
    EXPECT_EQ(records[2].read, +readA);
    EXPECT_EQ(records[3].write, +write);
    KxOaGetConverters(0, &count);
    EXPECT_EQ(count, 0);
}

// Version 4 lies between two tagged versions yet has no tag, and 450 is one above the version
// written now.
TEST(KxOaStreamFormatName, TagsOfVersions) {
    KxTestRuntimeScope runtime;
    const struct {
        int32_t version;
        const char* tag;
    } cases[] = {{3, "vadirar-1.4"},
                 {5, "vadirar-3.0"},
                 {6, "vq:6"},
                 {22, "vq:22"},
                 {449, "vq:449"},
                 {4, ""},
                 {450, ""},
                 {0, ""},
                 {-3, ""}};
    for (const auto& c : cases) {
        KxUString8 tag;
        KxOaGetStreamFormatName(c.version, &tag);
        // EXPECT_STREQ tells a null pointer from an empty text, so a string without data is turned
        // into an empty one first.
        EXPECT_STREQ(tag.GetData() ? tag.GetData() : "", c.tag) << c.version;
    }
}

// The accepted numbers run from 6 to 448. 449 is refused because it is the current version, not an
// older one. Trailing characters, a minus sign and a number too large for the type are refused as
// well.
TEST(KxOaStreamTagParser, AcceptsOlderVersionsOnly) {
    const struct {
        const char* tag;
        int32_t version;  // 0: refused
    } cases[] = {{"vq:6", 6},  {"vq:448", 448}, {"vq:22", 22},         {"vadirar-1.4", 3}, {"vadirar-3.0", 5},
                 {"vq:5", 0},  {"vq:449", 0},   {"vq:450", 0},         {"vq:", 0},         {"vq:x", 0},
                 {"vq:6x", 0}, {"vq:-7", 0},    {"vq:99999999999", 0}, {"vq22", 0},        {"vadirar-2.0", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        int32_t version = -1;
        const bool accepted = KxOaParseStreamTag(nullptr, c.tag, &version);
        EXPECT_EQ(accepted, c.version != 0) << c.tag;
        if (accepted) {
            EXPECT_EQ(version, c.version) << c.tag;
        }
    }
}

}  // namespace

}  // namespace type_registry_test
