/*
 * Tests the registry of element classes and the basic table calls that depend on it. Registering
 * hands out the lowest free index, names are looked up through the same registry, and a table uses
 * the index both as its slot and to find the factory. Each test starts the registry in its fixture
 * and unregisters its classes before the fixture shuts it down.
 */
#include "kernel/element.h"

#include <gtest/gtest.h>

#include "kernel/kernel_testing.h"

namespace element_test {

namespace {

class KxOpElementClassRegistry : public ::testing::Test {
protected:
    KxOpElementClassRegistry() { KxOpElement::Init(); }
    ~KxOpElementClassRegistry() override { KxOpElement::Term(); }
};

// Two classes take 0 and 1; after the first is removed, a third must fill the gap instead of
// taking 2.
TEST_F(KxOpElementClassRegistry, FreedIndicesAreReused) {
    KxOpElementClass* a =
        KxOpElementClass::Register("KxTestA", u"A", 0x1, kernel_testing::CreateKindElement, 0, 3);
    KxOpElementClass* b =
        KxOpElementClass::Register("KxTestB", nullptr, 0x10, kernel_testing::CreateKindElement, 0x4, 0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(a->minVersion, 0);
    EXPECT_EQ(a->maxVersion, 449);
    EXPECT_EQ(std::u16string(a->userName), u"A");
    EXPECT_EQ(b->userName, nullptr);
    KxOpElementClass::Unregister(a);
    EXPECT_EQ(KxOpElementClass::Get(0), nullptr);
    // The count is the upper bound for indices, so a caller walking up to it has to expect null
    // from Get.
    EXPECT_EQ(KxOpElementClass::GetCount(), 2) << "free slots count";
    KxOpElementClass* c =
        KxOpElementClass::Register("KxTestC", nullptr, 0, kernel_testing::CreateKindElement, 0, 3);
    EXPECT_EQ(c->index, 0);
    EXPECT_EQ(KxOpElementClass::Get(0), c);
    EXPECT_EQ(KxOpElementClass::Get(-1), nullptr);
    // Index 2 lies just past the last slot, as -1 lies just before the first.
    EXPECT_EQ(KxOpElementClass::Get(2), nullptr);
    KxOpElementClass::Unregister(c);
    KxOpElementClass::Unregister(b);
}

// A miss is -1, whether through different case, a null name, an unknown name or a class already
// removed.
TEST_F(KxOpElementClassRegistry, FindsNamesExactly) {
    KxOpElementClass* a =
        KxOpElementClass::Register("KxTestA", nullptr, 0, kernel_testing::CreateKindElement, 0, 3);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxTestA"), a->index);
    EXPECT_EQ(KxOpElementClass::FindIndex("kxtesta"), -1);
    EXPECT_EQ(KxOpElementClass::FindIndex(nullptr), -1);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxTestB"), -1);
    KxOpElementClass::Unregister(a);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxTestA"), -1);
}

TEST_F(KxOpElementClassRegistry, TablesGrowOnDemandAndOwnTheirElements) {
    // Has no factory, and takes index 0 so that the class under test gets 1. The table then has to
    // grow past a slot that stays empty.
    KxOpElementClass* filler = KxOpElementClass::Register("KxTestF", nullptr, 0, nullptr, 0, 3);
    kernel_testing::g_kindClass =
        KxOpElementClass::Register("KxTestK", nullptr, 0, kernel_testing::CreateKindElement, 0, 3);
    const int32_t index = kernel_testing::g_kindClass->index;
    KxOpElementVector table;
    EXPECT_EQ(KxOpElementTable::Get(&table, index), nullptr);
    KxOpElement* element = KxOpElementTable::GetOrCreate(&table, index);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(table.GetLength(), index + 1);
    // A second call must find the existing element, not replace it.
    EXPECT_EQ(KxOpElementTable::GetOrCreate(&table, index), element);
    EXPECT_EQ(element->GetElementClass(), kernel_testing::g_kindClass);
    EXPECT_EQ(KxOpElementTable::GetOrCreate(&table, filler->index), nullptr) << "a class without a factory";
    // The table still grows to eight slots here, all new ones empty.
    EXPECT_EQ(KxOpElementTable::GetOrCreate(&table, 7), nullptr) << "no class at that index";
    EXPECT_EQ(KxOpElementTable::GetOrCreate(&table, -1), nullptr);
    KxOpElementTable::Delete(&table, index);
    EXPECT_EQ(KxOpElementTable::Get(&table, index), nullptr);
    // An index outside the table is ignored.
    KxOpElementTable::Delete(&table, 99);
    KxOpElementTable::GetOrCreate(&table, index);
    // The elements go before their class is unregistered; the vector is only emptied, not
    // shortened.
    KxOpElementTable::DeleteAll(&table);
    EXPECT_EQ(KxOpElementTable::Get(&table, index), nullptr);
    KxOpElementClass::Unregister(kernel_testing::g_kindClass);
    KxOpElementClass::Unregister(filler);
}

}  // namespace

}  // namespace element_test
