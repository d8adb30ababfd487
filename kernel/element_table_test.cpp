/*
 * Exercises the element table operations, the class sets and flags, and the two calls that touch
 * an element class. The merge tests fill a target and a source table with elements that record
 * which calls they received, run one operation, then check which object sits in which table and
 * what it recorded. Pointer identity matters throughout, because taking, replacing and copying can
 * leave equal fields in different objects. Classes must be registered before elements are made and
 * stay registered until the tables are freed, which the fixtures arrange through member order and
 * their destructors.
 */
#include <gtest/gtest.h>

#include "kernel/element.h"
#include "kernel/element_testing.h"
#include "kernel/kernel_testing.h"

namespace element_table_test {

namespace {

using element_testing::TestElement;

// The cast is unchecked, so the slot must hold a TestElement or a class derived from it. An empty
// or absent slot comes back as null.
TestElement* At(KxOpElementVector& table, KxOpElementClass* record) {
    return static_cast<TestElement*>(KxOpElementTable::Get(&table, record->index));
}

// Goes through GetOrCreate, so a second call for the same class rewrites the existing element
// instead of adding one.
TestElement* Make(KxOpElementVector& table, KxOpElementClass* record, int32_t number, bool modified) {
    auto* element = static_cast<TestElement*>(KxOpElementTable::GetOrCreate(&table, record->index));
    element->fields.number = number;
    element->modified = modified;
    return element;
}

// Two empty tables over the three registered test classes.
class KxOpElementTableMerge : public ::testing::Test {
protected:
    // Freed in the destructor body, which runs before the members are destroyed, so the classes
    // are still registered while the elements go. An element moved by a merge sits in one table
    // only and is therefore deleted once.
    ~KxOpElementTableMerge() override {
        KxOpElementTable::Free(&target);
        KxOpElementTable::Free(&source);
    }

    // Declared before the tables, so it is constructed first and destroyed last.
    element_testing::Classes classes;
    KxOpElementVector target;
    KxOpElementVector source;
};

// Both target slots start empty, so the class flags alone decide: 0x10111 lacks the creating bit
// and 0x40111 has it.
TEST_F(KxOpElementTableMerge, AMissingTargetElementIsTakenUnlessTheClassCreatesOne) {
    using element_testing::g_copyClass;
    using element_testing::g_mergeClass;
    TestElement* moved = Make(source, g_copyClass, 1, false);
    TestElement* merged = Make(source, g_mergeClass, 2, false);
    KxOpElementTable::Merge(&target, &source, 1, nullptr);
    EXPECT_EQ(At(target, g_copyClass), moved) << "without 0x40000 the source element moves";
    EXPECT_EQ(At(source, g_copyClass), nullptr);
    // Taking only exchanges pointers, so neither prepare nor finish is called.
    EXPECT_EQ(moved->prepares, 0);

    TestElement* made = At(target, g_mergeClass);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, merged) << "with 0x40000 an empty element is made and merged into";
    // A merge leaves the source object in its own table; only a take or an exchange moves it.
    EXPECT_EQ(At(source, g_mergeClass), merged);
    EXPECT_EQ(merged->prepares, 1);
    EXPECT_EQ(merged->preparedTarget, made);
    // Shows that the context carried the slot being merged at the time of the call.
    EXPECT_EQ(merged->preparedClass, g_mergeClass->index);
    EXPECT_EQ(made->finishes, 1);
    EXPECT_EQ(made->finishedSource, merged);
    EXPECT_EQ(made->finishMode, 0);
}

// Mode 3 on two classes that differ in the 0x20000 bit. The numbers and the modified flags differ
// on each side, so a swap of objects and a copy of contents can be told apart.
TEST_F(KxOpElementTableMerge, ReplaceExchangesOrCopiesByClass) {
    using element_testing::g_copyClass;
    using element_testing::g_replaceClass;
    TestElement* oldCopy = Make(target, g_copyClass, 1, false);
    TestElement* newCopy = Make(source, g_copyClass, 2, true);
    TestElement* kept = Make(target, g_replaceClass, 3, false);
    TestElement* replacing = Make(source, g_replaceClass, 4, true);
    replacing->fields.label.Assign(u"new");
    KxOpElementTable::Merge(&target, &source, 3, nullptr);
    EXPECT_EQ(At(target, g_copyClass), newCopy) << "without 0x20000 the elements change tables";
    EXPECT_EQ(At(source, g_copyClass), oldCopy);
    EXPECT_EQ(At(target, g_replaceClass), kept) << "with 0x20000 the target object stays";
    EXPECT_EQ(At(source, g_replaceClass), replacing);
    EXPECT_EQ(kept->fields.number, 4);
    EXPECT_EQ(std::u16string(kept->fields.label.GetData()), u"new");
    EXPECT_TRUE(kept->modified) << "and takes the source's modified flag";
    // Replacing records no outcome for the second loop, so no finish call follows.
    EXPECT_EQ(kept->finishes, 0);
}

// TestElement overrides only the merge pair, so the counts seen here also show that the base
// class's append calls pass on to PrepareMerge and FinishMerge, the latter with mode 3.
TEST_F(KxOpElementTableMerge, AppendOrsModifiedAndFinishesWithThree) {
    using element_testing::g_copyClass;
    using element_testing::g_replaceClass;
    TestElement* clean = Make(target, g_copyClass, 1, false);
    TestElement* dirty = Make(source, g_copyClass, 2, true);
    TestElement* stays = Make(target, g_replaceClass, 3, true);
    // Source unmodified against a modified target, the opposite of the pair above, so both
    // directions of the OR are covered.
    Make(source, g_replaceClass, 4, false);
    KxOpElementTable::Merge(&target, &source, 4, nullptr);
    EXPECT_EQ(At(target, g_copyClass), clean);
    EXPECT_TRUE(clean->modified);
    EXPECT_TRUE(stays->modified) << "ORed, never cleared";
    EXPECT_EQ(dirty->prepares, 1);
    EXPECT_EQ(clean->finishes, 1);
    EXPECT_EQ(clean->finishMode, 3);
    EXPECT_EQ(clean->finishedSource, dirty);
    EXPECT_EQ(clean->fields.number, 1) << "the base append copies nothing";
}

// Mode 0 would normally move the source's element. Here the target must receive a different object
// with the same number, while the original stays put.
TEST_F(KxOpElementTableMerge, MergeCopyLeavesTheSourceAsItWas) {
    using element_testing::g_copyClass;
    TestElement* original = Make(source, g_copyClass, 7, false);
    KxOpElementTable::MergeCopy(&target, &source, 0, nullptr);
    TestElement* taken = At(target, g_copyClass);
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, original);
    EXPECT_EQ(taken->fields.number, 7);
    EXPECT_EQ(At(source, g_copyClass), original);
}

// Only the slot whose class carries 0x80000 may change sides; the ordinary elements in both tables
// must stay.
TEST_F(KxOpElementTableMerge, SwapFlaggedExchangesOnlyPerFileSlots) {
    using element_testing::g_copyClass;
    using element_testing::g_mergeClass;
    // The registered factory makes elements of the merge class, without the per-file bit, so the
    // flagged element below is built by hand with this record.
    KxOpElementClass* perFile = KxOpElementClass::Register("KxTestPerFileElement", nullptr, 0x80000,
                                                           element_testing::CreateMergeElement, 0, 3);
    TestElement* stays = Make(target, g_copyClass, 1, false);
    TestElement* otherStays = Make(source, g_copyClass, 2, false);
    // The element's class decides; the per-file registration only provides a slot.
    auto* flagged = new TestElement(&perFile);
    // The slot is filled directly, which hands ownership of the element to the source table.
    source.Resize(perFile->index + 1);
    source[perFile->index] = flagged;
    KxOpElementTable::SwapFlagged(&target, &source);
    // The target was shorter and has been grown to match before swapping.
    EXPECT_EQ(target.GetLength(), source.GetLength());
    EXPECT_EQ(target[perFile->index], flagged);
    EXPECT_EQ(source[perFile->index], nullptr);
    EXPECT_EQ(At(target, g_copyClass), stays);
    EXPECT_EQ(At(source, g_copyClass), otherStays);
    EXPECT_EQ(At(target, g_mergeClass), nullptr);
    // The element reads its class through the address of the local perFile, so it must be deleted
    // before this test returns, and before the class is unregistered.
    KxOpElementTable::Free(&target);
    KxOpElementClass::Unregister(perFile);
}

// Walks one pair of tables through copying, clearing by copy, lookup, recreation and shrinking;
// each step builds on the state left by the one before.
TEST_F(KxOpElementTableMerge, CopiesRecreatesAndFindsByName) {
    using element_testing::g_copyClass;
    using element_testing::g_replaceClass;
    Make(source, g_copyClass, 5, false);
    KxOpElementTable::CopyAll(&target, &source);
    ASSERT_NE(At(target, g_copyClass), nullptr);
    EXPECT_NE(At(target, g_copyClass), At(source, g_copyClass));
    EXPECT_EQ(At(target, g_copyClass)->fields.number, 5);
    EXPECT_EQ(At(target, g_replaceClass), nullptr);
    Make(target, g_replaceClass, 6, false);
    // The source has no element of this class, so copying the slot deletes the one just made in
    // the target.
    KxOpElementTable::CopyOne(&target, &source, g_replaceClass->index);
    EXPECT_EQ(At(target, g_replaceClass), nullptr) << "the other table has none";
    EXPECT_EQ(KxOpElementTable::FindByName(&target, "KxTestCopyElement"), At(target, g_copyClass));
    // The lookup is case-sensitive.
    EXPECT_EQ(KxOpElementTable::FindByName(&target, "kxtestcopyelement"), nullptr);
    EXPECT_EQ(KxOpElementTable::FindByName(&target, nullptr), nullptr);
    auto* fresh = static_cast<TestElement*>(KxOpElementTable::Recreate(&target, g_copyClass->index));
    // Checked by content instead of by address, since the allocator may hand the freed memory out
    // again. The copied 5 is gone and the default 0 is back.
    EXPECT_EQ(fresh->fields.number, 0);
    KxOpElementTable::Resize(&target, 0);
    EXPECT_EQ(target.GetLength(), 0);
}

// Item broadcasts skip the element whose class the context names, and EndReadAll stops at the
// first refusal.
class Listening : public TestElement {
public:
    using TestElement::TestElement;
    void OnItemRenamed(const KxOpElementItemPath&, const char16_t* name) override { renamedTo = name; }
    bool EndRead(KxOpElementReadContext&) override {
        ++endReads;
        return accepts;
    }
    // Stays empty until a rename arrives, which is how the test recognises a skipped element.
    std::u16string renamedTo;
    int32_t endReads = 0;
    // Cleared by a test to make this element refuse the end of reading.
    bool accepts = true;
};

// Three elements in consecutive slots, with the middle one first as the skipped class and then as
// the one that refuses.
TEST_F(KxOpElementTableMerge, BroadcastsSkipTheChangingClassAndStopAtARefusal) {
    using element_testing::g_copyClass;
    using element_testing::g_mergeClass;
    using element_testing::g_replaceClass;
    // Sized and filled by hand, because the registered factories would make plain TestElements.
    // The table owns the three objects and the fixture deletes them.
    target.Resize(3);
    auto* first = new Listening(&g_copyClass);
    auto* second = new Listening(&g_mergeClass);
    auto* third = new Listening(&g_replaceClass);
    target[g_copyClass->index] = first;
    target[g_mergeClass->index] = second;
    target[g_replaceClass->index] = third;
    KxOpElementTableContext context;
    context.table = &target;
    context.classIndex = g_mergeClass->index;
    const KxOpElementItemPath item("view", u"F\nV");
    KxOpElementTable::NotifyItemRenamed(&context, item, u"W");
    EXPECT_EQ(first->renamedTo, u"W");
    EXPECT_EQ(second->renamedTo, u"");
    EXPECT_EQ(third->renamedTo, u"W");
    second->accepts = false;
    KxUStreamBuffer buffer;
    KxUReadStream stream(&buffer);
    // The stream is not begun: the overridden EndRead counts its calls and reads nothing.
    KxOpElementReadContext read(&stream, 4, nullptr, nullptr, &target);
    EXPECT_FALSE(KxOpElementTable::EndReadAll(&target, read));
    // The first element was asked, the second refused, and so the third was not reached.
    EXPECT_EQ(first->endReads, 1);
    EXPECT_EQ(third->endReads, 0) << "the walk ends at the first false";
}

// Starts the registry itself instead of using the shared test classes, so the first class added
// gets index 0 and the bit positions in the tests are known.
class KxOpElementClassSetTest : public ::testing::Test {
protected:
    KxOpElementClassSetTest() { KxOpElement::Init(); }
    // The classes are unregistered before Term shuts the registry down.
    ~KxOpElementClassSetTest() override {
        for (KxOpElementClass* record : m_records) KxOpElementClass::Unregister(record);
        KxOpElement::Term();
    }
    // The name takes the count before the insertion, so the first class is KxTestSet0 and no two
    // in a test share a name.
    KxOpElementClass* Add(int32_t flags) {
        m_records.push_back(
            KxOpElementClass::Register(("KxTestSet" + std::to_string(m_records.size())).c_str(), nullptr,
                                       flags, kernel_testing::CreateKindElement, 0, 3));
        return m_records.back();
    }

private:
    std::vector<KxOpElementClass*> m_records;
};

// Three classes at indices 0, 1 and 2 with flags 0x1, 0x5 and 0x3. A set learns of new classes
// only through Update, and 0x5 differs from 0x1 by the bit that turns its default off.
TEST_F(KxOpElementClassSetTest, ClassesRegisteredLaterTakeTheirDefaultBit) {
    Add(0x1);
    KxOpElementClassSet undo(KxOpElementClass::DefaultUndoBit, nullptr);
    undo.Update();
    EXPECT_TRUE(undo.Test(0));
    KxOpElementClass* off = Add(0x5);
    KxOpElementClass* on = Add(0x3);
    EXPECT_FALSE(undo.Test(on->index)) << "Test does not update";
    undo.Update();
    EXPECT_FALSE(undo.Test(off->index)) << "0x4 turns the default off";
    EXPECT_TRUE(undo.Test(on->index));
    // The number of classes whose default has been taken over, not the number of bits set: only
    // two of the three are.
    EXPECT_EQ(undo.covered, 3);

    KxOpElementClassSet saved(KxOpElementClass::DefaultDocumentBit, nullptr);
    EXPECT_TRUE(saved.IsEmpty()) << "no class is saved in documents";
    KxOpElementClassSet both = KxOpElementClassSet::Or(undo, saved);
    // A combined set has no default rule of its own, whatever its operands had.
    EXPECT_EQ(both.defaultBit, nullptr);
    EXPECT_TRUE(both.Test(0));
    EXPECT_FALSE(KxOpElementClassSet::And(undo, saved).Test(0));
    // Picks the classes whose flags contain 0x2, which among 0x1, 0x5 and 0x3 is the last alone.
    saved.SetFromFlags(0x2);
    EXPECT_TRUE(saved.Test(on->index));
    EXPECT_FALSE(saved.Test(0));
    // Bits 0 and 2 ANDed with bit 2 leave bit 2.
    undo.AndWith(saved);
    EXPECT_FALSE(undo.Test(0));
    EXPECT_TRUE(undo.Test(on->index));
    KxOpElementClassSet copy = undo;
    // Unlike Or, a plain copy keeps the default rule.
    EXPECT_EQ(copy.defaultBit, KxOpElementClass::DefaultUndoBit);
    EXPECT_TRUE(copy.Test(on->index));
}

// Uses exactly one full word of classes, then one more, to test the mask at a word boundary.
TEST_F(KxOpElementClassSetTest, InvertClearsTheBitsPastTheClasses) {
    for (int32_t i = 0; i < 32; ++i) Add(0);
    KxOpElementClassSet set;
    set.Update();
    // 32 classes fill the first word, yet a second one is present. Inverting it without a mask
    // would set bits for classes that do not exist.
    ASSERT_EQ(set.words.GetLength(), 2);
    for (int32_t i = 0; i < 32; ++i) set.Set(i, true);
    set.Invert();
    EXPECT_TRUE(set.IsEmpty()) << "32 classes: the second word stays zero";
    // The 33rd class has index 32, which is bit 0 of the second word. The set is empty at this
    // point, so inverting it sets 33 bits.
    Add(0);
    set.Update();
    set.Invert();
    EXPECT_EQ(uint32_t(set.words[0]), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(set.words[1]), 0x1u) << "bits 33-63 stay clear";
}

// Works on the record of the copy class, registered with flags 0x10111.
TEST(KxOpElementClassFlags, SwitchesAndVersions) {
    element_testing::Classes classes;
    KxOpElementClass* record = element_testing::g_copyClass;
    EXPECT_TRUE(KxOpElementClass::IsSaved(record));
    KxOpElementClass::SetNotSaved(record);
    EXPECT_FALSE(KxOpElementClass::IsSaved(record));
    // 0x10111 with 0x100000 added: marking a class as not saved sets that one bit and keeps the
    // others.
    EXPECT_EQ(record->flags, 0x110111);
    KxOpElementClass::ClearNotSaved(record);
    EXPECT_TRUE(KxOpElementClass::IsSaved(record));
    KxOpElementClass::SetVersions(record, 253, 300);
    EXPECT_EQ(record->minVersion, 253);
    EXPECT_EQ(record->maxVersion, 300);
    KxOpElementClass::SetUserName(record->index, u"Renamed");
    EXPECT_EQ(std::u16string(record->userName), u"Renamed");

    // The caller owns the copy. It can be made from the class record alone, without an element.
    KxOpElementCopy* copy = KxOpElementClass::CreateEmptyCopy(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->elementClass, record);
    delete copy;
    EXPECT_EQ(KxOpElementClass::CreateEmptyCopy(element_testing::g_mergeClass), nullptr) << "no 0x10000";
    EXPECT_EQ(KxOpElementClass::CreateEmptyCopy(nullptr), nullptr);
}

// One watcher listens for the class's notify bit while the class is touched, first by the document
// and then through another watcher. Its log grows by one notice each time.
TEST(KxOpTouchElementClassTest, FiresTheClassChangeOnce) {
    kernel_testing::KernelFixture fixture;
    kernel_testing::NoticeLog log;
    kernel_testing::RecordingWatcher watcher("w", &log, fixture.kernel.get(),
                                             kernel_testing::g_bitClass->notifyBit);
    EXPECT_TRUE(KxOpTouchElementClass(fixture.kernel.get(), kernel_testing::g_bitClass->index));
    EXPECT_EQ(log.size(), 1u) << kernel_testing::Describe(log);
    // No class has index 99, so nothing is locked; the log is still at one entry before the next
    // touch.
    EXPECT_FALSE(KxOpTouchElementClass(fixture.kernel.get(), 99));

    kernel_testing::NoticeLog other;
    kernel_testing::RecordingWatcher toucher("t", &other, fixture.kernel.get(), 0);
    EXPECT_TRUE(KxOpWatcherTouchElementClass(&toucher, kernel_testing::g_bitClass->index));
    EXPECT_EQ(log.size(), 2u) << kernel_testing::Describe(log);
    // The touch must leave no lock behind, or the BeginWatch below would not start from a free
    // watcher.
    EXPECT_EQ(toucher.GetLockRegistration(), nullptr);
    ASSERT_EQ(toucher.BeginWatch(eKindMask, 0x4000, nullptr), 1);
    EXPECT_FALSE(KxOpWatcherTouchElementClass(&toucher, kernel_testing::g_bitClass->index))
        << "a watcher holding its lock does not touch";
    // Closes the watch opened by hand before the watcher and the fixture are destroyed.
    toucher.EndWatch(0, 1);
}

}  // namespace

}  // namespace element_table_test
