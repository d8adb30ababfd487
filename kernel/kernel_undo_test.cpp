/*
 * Drives the kernel's undo and redo through real edits and locks, then checks element values, step
 * names and the records inside the histories. Two kinds of element are used most: an integer set
 * that changes by deltas and keeps its reverses in memory, and a plain integer written whole. The
 * fixture registers the set class and builds a kernel; tests that need another class register it
 * themselves and must destroy the kernel before they unregister it, except where that very case is
 * tested. Steps are inspected on extracted copies, which leaves the history usable for the replay
 * that follows. The last group pushes handmade or damaged records as steps and expects a failed
 * replay to drop both histories.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/delta_element_testing.h"
#include "kernel/element_testing.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "kernel/undo_store.h"
#include "kernel/undo_token.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "storage/object_stream.h"

namespace kernel_undo_test {

using delta_testing::IntSetDelta;
using delta_testing::IntSetElement;
using Values = std::vector<int32_t>;

// A plain element class of the tests: an integer written whole at every lock.
inline KxOpElementClass* g_plainClass;

// Has no deltas, so each record carries the full value, and the number of records in a step shows
// how many locks were recorded.
class PlainElement : public KxOpElement {
public:
    // Reads the global at each call, so the class must stay registered for as long as a kernel
    // holds such an element.
    KxOpElementClass* GetElementClass() override { return g_plainClass; }
    KxOpElement* CreateNew() override { return new PlainElement; }
    // The cast relies on the kernel copying between elements of one class.
    void CopyFrom(const KxOpElement& other) override {
        value = static_cast<const PlainElement&>(other).value;
    }
    void Write(KxOpElementWriteContext& context, int32_t) override {
        context.GetStream()->WriteInt32Value(value);
    }
    // Must read just what Write put out, one 32-bit integer, or the rest of the record is misread.
    void Read(KxOpElementReadContext& context, int32_t) override { value = context.GetStream()->ReadInt32(); }
    int32_t value = 0;
};

KxOpElement* CreatePlainElement() {
    return new PlainElement;
}

// Base of all tests here. TearDown undoes SetUp in reverse, with the kernel first.
class KernelUndo : public ::testing::Test {
protected:
    void SetUp() override {
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        KxOaArchive::Initialise();
        KxOaGroup::Initialise();
        KxOaPartition::Initialise();
        // The class is registered before the kernel is built and is found afterwards through its
        // global pointer.
        delta_testing::RegisterIntSetClass();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    void TearDown() override {
        // The kernel goes first, since its table holds elements whose classes are unregistered
        // next.
        kernel.reset();
        // Tests that unregister a class themselves set its global to null, which skips it here.
        if (g_plainClass) KxOpElementClass::Unregister(g_plainClass);
        g_plainClass = nullptr;
        if (delta_testing::g_intSetClass) KxOpElementClass::Unregister(delta_testing::g_intSetClass);
        delta_testing::g_intSetClass = nullptr;
        KxOaPartition::Terminate();
        KxOaGroup::Terminate();
        KxOaArchive::Terminate();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
    }

    int32_t SetIndex() const { return delta_testing::g_intSetClass->index; }
    // Null until the element has been made, so most tests call MakeNumbers first.
    IntSetElement* Numbers() { return static_cast<IntSetElement*>(kernel->GetElement(SetIndex())); }

    // The element, made without an undo record.
    IntSetElement* MakeNumbers() {
        // With undo off the creation leaves no step behind, and the histories of the tests start
        // empty. The inner scope ends the lock before recording is switched on again.
        kernel->SetNoUndo(true);
        {
            KxOpAutoLock lock =
                KxOpAutoLock::LockElementClass(delta_testing::g_intSetClass, kernel.get(), 0, nullptr);
            // Creates the element if the table has none; an existing one is kept, so MakeNumbers
            // may be called repeatedly.
            kernel->GetElementForEdit(SetIndex(), lock.GetRegistration());
        }
        kernel->SetNoUndo(false);
        return Numbers();
    }

    // One step: the edit delta filled, then applied by touching the class.
    void EditNumbers(Values added, Values removed, const char16_t* name) {
        // Needs an existing element. The name may be null, as in the group test.
        kernel->BeginEdit(name);
        // The delta has to be filled before the touch below, whose lock applies it: with values
        // {1, 2}, added {3} and removed {1} give {2, 3}.
        auto* delta = static_cast<IntSetDelta*>(Numbers()->NewEditDelta());
        delta->added = std::move(added);
        delta->removed = std::move(removed);
        EXPECT_TRUE(KxOpTouchElementClass(kernel.get(), SetIndex()));
        kernel->EndEdit();
    }

    // Empties the store while counting, so it is meant for an extracted copy and not for a
    // history.
    static int32_t CountRecords(KxOpUndoStore* store) {
        int32_t count = 0;
        for (; store->HasRecords(); store->Pop()) ++count;
        return count;
    }

    // The element records of the newest step of a history (the object table not counted).
    static int32_t RecordsOfTopStep(KxOpUndoStore* history) {
        // Extraction copies the step and leaves it on the history, so a test can count and then
        // still undo.
        KxOpUndoStore scratch;
        if (!KxOpUndoStore::ExtractStep(history, &scratch)) return -1;
        // The object table is one record more: three recorded locks give four records and the
        // answer 3. A failed extraction answers -1 above.
        return CountRecords(&scratch) - 1;
    }

    std::unique_ptr<KxOpKernel> kernel;
};

// The values go from {} to {1, 2} and then to {2, 3}. Undo walks back through the same states and
// redo forward again.
TEST_F(KernelUndo, TwoDeltaStepsUndoAndRedoToEachState) {
    MakeNumbers();
    EditNumbers({1, 2}, {}, u"First");
    EditNumbers({3}, {1}, u"Second");
    ASSERT_EQ(Numbers()->values, (Values{2, 3}));

    // The second step's record holds the first step's reverse.
    {
        KxOpUndoStore scratch;
        ASSERT_TRUE(KxOpUndoStore::ExtractStep(kernel->GetUndoHistory(), &scratch));
        // Creating the read token consumes the object table, so the first header read is that of
        // an element.
        std::unique_ptr<KxOpUndoReadToken> token(KxOpUndoReadToken::Create(&scratch, kernel.get(), 2));
        KxOpElementClass* record;
        int32_t kind;
        void* object;
        ASSERT_TRUE(token->ReadHeader(&record, &kind, &object));
        EXPECT_EQ(record, delta_testing::g_intSetClass);
        EXPECT_EQ(kind, 3);
        // The record is applied to a table of its own, which leaves the kernel's element alone.
        // That table has to be freed by hand at the end of the block.
        KxOpElementVector table;
        ASSERT_TRUE(token->Apply(&table, record, object, kind));
        auto* read = static_cast<IntSetElement*>(KxOpElementTable::Get(&table, SetIndex()));
        ASSERT_NE(read, nullptr);
        auto* reverse = static_cast<IntSetDelta*>(read->undoDelta);
        ASSERT_NE(reverse, nullptr);
        EXPECT_EQ(reverse->removed, (Values{1, 2}));
        EXPECT_TRUE(reverse->added.empty());
        // One touch made one lock and so one record.
        EXPECT_FALSE(token->HasRecords());
        KxOpElementTable::Free(&table);
    }

    KxUString name;
    ASSERT_TRUE(kernel->GetUndoName(&name));
    EXPECT_TRUE(KxUWcsEqual(name.GetData(), u"Second"));
    EXPECT_FALSE(kernel->GetRedoName(&name));

    // Takes out 3 and puts 1 back. The step's name moves to redo with it.
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(Numbers()->values, (Values{1, 2}));
    ASSERT_TRUE(kernel->GetRedoName(&name));
    EXPECT_TRUE(KxUWcsEqual(name.GetData(), u"Second"));
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(Numbers()->values, (Values{}));
    // Both steps are undone, and an empty history refuses without harm to redo, as the next line
    // shows.
    EXPECT_FALSE(kernel->Undo());
    EXPECT_TRUE(kernel->Redo());
    EXPECT_EQ(Numbers()->values, (Values{1, 2}));
    EXPECT_TRUE(kernel->Redo());
    EXPECT_EQ(Numbers()->values, (Values{2, 3}));
    EXPECT_FALSE(kernel->Redo());
    // A finished or refused replay has to leave the normal mode behind, or the next edit would
    // record into the wrong history.
    EXPECT_EQ(kernel->GetUndoMode(), KxOpKernel::eUndoNormal);
    EXPECT_FALSE(kernel->IsReplaying());

    // Back and forth once more, across the whole history.
    EXPECT_TRUE(kernel->Undo());
    EXPECT_TRUE(kernel->Undo());
    EXPECT_TRUE(kernel->Redo());
    EXPECT_EQ(Numbers()->values, (Values{1, 2}));
}

// The group holds the edit depth above 0, so the commit at the end of each inner edit returns
// early and both records stay in one token.
TEST_F(KernelUndo, EditsInsideAGroupUndoAsOneStepUnderTheGroupsName) {
    MakeNumbers();
    kernel->BeginEditGroup(u"Group");
    // Neither this name nor the null one of the next edit reaches the history; the group's name is
    // the one kept.
    EditNumbers({1}, {}, u"Inner");
    EditNumbers({2}, {}, nullptr);
    EXPECT_EQ(kernel->GetEditDepth(), 1) << "the group is still open";
    kernel->EndEditGroup();
    EXPECT_EQ(kernel->GetEditDepth(), 0);
    KxUString name;
    ASSERT_TRUE(kernel->GetUndoName(&name));
    EXPECT_EQ(std::u16string(name.GetData()), u"Group");
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(Numbers()->values.empty()) << "both edits went in one step";
}

// Goes through the refusals of Replay one by one: nothing to replay, undo suspended, a mode other
// than normal, and a step being recorded.
TEST_F(KernelUndo, RefusedReplaysChangeNothing) {
    MakeNumbers();
    EditNumbers({5}, {}, u"Add");
    const uint64_t size = kernel->GetUndoHistory()->GetSize();

    EXPECT_FALSE(kernel->Redo());  // nothing to redo

    kernel->SuspendUndo();
    EXPECT_FALSE(kernel->Undo());
    kernel->ResumeUndo();

    // Set by hand to stand for a replay in progress, since a replay must not start inside another.
    kernel->SetUndoMode(KxOpKernel::eUndoRedoing);
    EXPECT_FALSE(kernel->Undo());
    kernel->SetUndoMode(KxOpKernel::eUndoNormal);

    // A step being recorded: an edit holding a lock.
    kernel->BeginEdit(u"Open");
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(delta_testing::g_intSetClass, kernel.get(), 0, nullptr);
        ASSERT_TRUE(kernel->IsRecordingUndo());
        KxUString name;
        // The history does have the step "Add", but its name is withheld while the new step is
        // open.
        EXPECT_FALSE(kernel->GetUndoName(&name));
        EXPECT_FALSE(kernel->Undo());
    }
    // The lock is gone but its record still waits in the token until the edit ends, so undo is
    // refused here too.
    EXPECT_FALSE(kernel->Undo());
    kernel->EndEdit();

    // The open edit became a step of its own, of the whole state.
    EXPECT_GT(kernel->GetUndoHistory()->GetSize(), size);
    // The edit changed no values, so undoing its step leaves {5}; the second undo takes back the
    // first edit and gives {}.
    EXPECT_EQ(Numbers()->values, (Values{5}));
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(Numbers()->values, (Values{5}));
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(Numbers()->values, (Values{}));
}

// After {1, 2} is undone to {1}, the edit that adds 9 gives {1, 9} and makes the redo of "Two"
// meaningless, so it is dropped.
TEST_F(KernelUndo, ANewEditAfterAnUndoEmptiesRedo) {
    IntSetElement* numbers = MakeNumbers();
    EditNumbers({1}, {}, u"One");
    EditNumbers({2}, {}, u"Two");
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->GetRedoHistory()->HasRecords());
    // Only the growth of the counter matters, because earlier edits may have raised it.
    const int32_t cleared = numbers->redoCleared;
    EditNumbers({9}, {}, u"Nine");
    EXPECT_FALSE(kernel->GetRedoHistory()->HasRecords());
    EXPECT_GT(numbers->redoCleared, cleared);
    EXPECT_FALSE(kernel->Redo());
    EXPECT_EQ(numbers->values, (Values{1, 9}));

    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->GetRedoHistory()->HasRecords());
    // Undoes "One" and empties redo, which held "Nine" and now would also hold "One".
    EXPECT_TRUE(kernel->UndoDiscardRedo());
    EXPECT_FALSE(kernel->GetRedoHistory()->HasRecords());
    EXPECT_EQ(numbers->values, (Values{}));
    // Nothing is left to undo, so the answer is false.
    EXPECT_FALSE(kernel->UndoDiscardRedo());
}

// The lock comes before the element exists, so the record has a header and no state. Undo then has
// to remove the element, and redo has to bring it back with its values.
TEST_F(KernelUndo, ALockOnAMissingElementRecordsItsAbsence) {
    kernel->BeginEdit(u"Create");
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(delta_testing::g_intSetClass, kernel.get(), 0, nullptr);
        auto* numbers =
            static_cast<IntSetElement*>(kernel->GetElementForEdit(SetIndex(), lock.GetRegistration()));
        ASSERT_NE(numbers, nullptr);
        numbers->values = {7};
    }
    kernel->EndEdit();

    KxOpUndoStore scratch;
    ASSERT_TRUE(KxOpUndoStore::ExtractStep(kernel->GetUndoHistory(), &scratch));
    // The table was written last and so comes off first, leaving the element record on top.
    scratch.Pop();  // the object table
    {
        KxOpUndoBlockSink sink(&scratch);
        // Opens the newest record for reading and has to be paired with EndRead.
        ASSERT_TRUE(sink.BeginRead(nullptr));
        EXPECT_EQ(sink.GetReadLeft(), 8u);  // the header and the stream's padding
        uint8_t* window;
        int32_t length;
        ASSERT_EQ(sink.GetReadBuffer(&window, &length), 0);
        uint32_t header;
        // Copied out bytewise, since the window need not be aligned for a 32-bit read.
        std::memcpy(&header, window, 4);
        // The upper half is the kind, 5 for an absent element, and the lower half the class index:
        // index 12 would give 0x0005000C.
        EXPECT_EQ(header, 5u << 16 | uint32_t(SetIndex()));
        sink.EndRead();
    }

    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(kernel->GetElement(SetIndex()), nullptr);
    // The undo's own lock recorded {7} before the element went, and this record recreates it.
    ASSERT_TRUE(kernel->Redo());
    ASSERT_NE(Numbers(), nullptr);
    EXPECT_EQ(Numbers()->values, (Values{7}));
}

// Runs the same three locks with and without the bit 0x2000, which limits whole-class records to
// the first of a step.
TEST_F(KernelUndo, OncePerStepClassesRecordTheirFirstLockOnly) {
    for (const int32_t flags : {0x2001, 0x0001}) {
        SCOPED_TRACE(flags);
        g_plainClass =
            KxOpElementClass::Register("KxTestPlainElement", u"Plain", flags, CreatePlainElement, 0, 3);
        // Replaces the fixture's kernel, so each pass starts with empty histories and without a
        // plain element.
        kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->BeginEdit(u"Three locks");
        // The locks find no element, then 10, then 20. With the bit one record is kept, the
        // absence; without it there are three.
        for (int32_t i = 1; i <= 3; ++i) {
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_plainClass, kernel.get(), 0, nullptr);
            auto* plain = static_cast<PlainElement*>(
                kernel->GetElementForEdit(g_plainClass->index, lock.GetRegistration()));
            ASSERT_NE(plain, nullptr);
            plain->value = i * 10;
        }
        kernel->EndEdit();
        EXPECT_EQ(RecordsOfTopStep(kernel->GetUndoHistory()), flags & 0x2000 ? 1 : 3);
        ASSERT_TRUE(kernel->Undo());
        // Without the bit the replay applies 20, then 10, then the absence. Both ways end without
        // the element.
        EXPECT_EQ(kernel->GetElement(g_plainClass->index), nullptr);
        ASSERT_TRUE(kernel->Redo());
        // Without the bit the undo's locks recorded 30, 20 and 10, which redo applies in the
        // opposite order and so ends at 30.
        EXPECT_EQ(static_cast<PlainElement*>(kernel->GetElement(g_plainClass->index))->value, 30);
        kernel.reset();
        // Unregistered inside the loop, because the next pass registers the same name with other
        // flags. The kernel and its element have to be gone by then.
        KxOpElementClass::Unregister(g_plainClass);
        g_plainClass = nullptr;
    }
}

// An open view batch holds back the commit as an open edit does, so a drag made of many edits
// becomes one step.
TEST_F(KernelUndo, AStepInsideAViewBatchCommitsWhenTheLastBatchEnds) {
    MakeNumbers();
    kernel->BeginViewBatch();
    kernel->BeginViewBatch();
    EditNumbers({1}, {}, u"Drag");
    EditNumbers({2}, {}, u"Drag");
    // The batch count falls from 2 to 1, so the step stays open and the history empty.
    kernel->EndViewBatch();
    EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
    EXPECT_TRUE(kernel->IsRecordingUndo());
    kernel->EndViewBatch();
    EXPECT_FALSE(kernel->IsRecordingUndo());
    EXPECT_EQ(RecordsOfTopStep(kernel->GetUndoHistory()), 2);  // one record per lock
    // One step undoes both edits.
    ASSERT_TRUE(kernel->Undo());
    // Replaying the two records newest first goes from {1, 2} over {1} to {}.
    EXPECT_EQ(Numbers()->values, (Values{}));
    EXPECT_FALSE(kernel->Undo());
}

// Checks how the limit is shared between the histories: redo is served first and undo gets what is
// left.
TEST_F(KernelUndo, TrimmingKeepsRedoFirst) {
    MakeNumbers();
    Values many(20000);
    // The values jump about instead of counting up: 0, 7919, 15838, and at index 127 a wrap to
    // 5710. No value repeats, so each step adds 3000 new ones.
    for (int32_t i = 0; i < 20000; ++i) many[size_t(i)] = i * 7919 % 1000003;
    for (int32_t step = 0; step < 6; ++step) {
        // Step 0 takes entries 0 to 2999 and step 5 entries 15000 to 17999, so the slices do not
        // overlap and stay within the 20000.
        Values added(many.begin() + step * 3000, many.begin() + step * 3000 + 3000);
        EditNumbers(added, {}, u"Batch");
    }
    // Two undos leave four steps for undo and two for redo.
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->Undo());
    const uint64_t redo = kernel->GetRedoHistory()->GetSize();
    const uint64_t undo = kernel->GetUndoHistory()->GetSize();
    ASSERT_GT(redo, 0u);
    // A limit that holds the redo steps and part of the undo steps.
    kernel->SetUndoLimit(int32_t(redo + undo / 2));
    // With 400 bytes of redo and 800 of undo the limit would be 800: redo keeps its 400 and undo
    // is cut to 400 or less.
    EXPECT_EQ(kernel->GetRedoHistory()->GetSize(), redo);
    EXPECT_LE(kernel->GetUndoHistory()->GetSize() + redo, redo + undo / 2);
    EXPECT_TRUE(kernel->GetUndoHistory()->HasRecords());
    // A limit below the newest redo step empties redo and keeps undo within it.
    kernel->SetUndoLimit(int32_t(redo / 4));
    EXPECT_LE(kernel->GetUndoHistory()->GetSize() + kernel->GetRedoHistory()->GetSize(), redo / 4);
    EXPECT_EQ(kernel->GetUndoLimit(), int32_t(redo / 4));
    // A limit of 0 leaves no room for any step and empties both.
    kernel->SetUndoLimit(0);
    EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
    EXPECT_FALSE(kernel->GetRedoHistory()->HasRecords());
}

// Hears the deltas that class notices carry.
class DeltaWatcher : public KxOpStateWatcher {
public:
    explicit DeltaWatcher(KxOpState* state) : KxOpStateWatcher(state, 0) {}
    void Notify(uint32_t, int32_t) override {}
    // The same element also sends notices on other channels, which are skipped so that each entry
    // stands for one change. The casts hold because the test watches the integer set class alone.
    void NotifyElement(KxOpElementClass*, KxOpDelta* delta, uint32_t, int32_t channel) override {
        if (channel != eChannelChange) return;
        deltas.push_back(static_cast<IntSetDelta*>(delta));
        // Copied at once, because the delta itself may be deleted by the time the test looks.
        removed.push_back(static_cast<IntSetDelta*>(delta)->removed);
    }
    std::vector<IntSetDelta*> deltas;  // as delivered; a notify delta goes with its lock
    std::vector<Values> removed;
};

// Follows one delta through three locks: a recorded edit, a bare lock without recording, and an
// edit without recording.
TEST_F(KernelUndo, LocksTellTheDeltaAndWatchersHearIt) {
    IntSetElement* numbers = MakeNumbers();
    DeltaWatcher watcher(kernel.get());
    watcher.AddElementClassWatch(delta_testing::g_intSetClass);
    EditNumbers({4}, {}, u"Four");
    // The reverse of adding 4, kept by the element. Later checks compare pointers, so they prove
    // that the very same object was told and delivered.
    auto* reverse = static_cast<IntSetDelta*>(numbers->undoDelta);
    ASSERT_NE(reverse, nullptr);
    // The change of the recorded edit carries its reverse, the lock delta of a normal edit.
    ASSERT_EQ(watcher.deltas.size(), 1u);
    EXPECT_EQ(watcher.deltas[0], reverse);
    // The edit's own lock told the reverse once it was recorded.
    EXPECT_EQ(reverse->locks, 1);
    // The class index comes from the context that OnLockDelta hands to the delta.
    EXPECT_EQ(reverse->lockedClass, SetIndex());
    // A lock that records nothing tells the undo delta and hands it to watchers.
    kernel->SetNoUndo(true);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(delta_testing::g_intSetClass, kernel.get(), 0, nullptr);
        EXPECT_EQ(reverse->locks, 2);
    }
    // The notice follows when the lock ends, which is why this is checked after the block.
    ASSERT_EQ(watcher.deltas.size(), 2u);
    EXPECT_EQ(watcher.deltas[1], reverse);
    // Without undo recording the pending delta is applied at once and its reverse is the notice's.
    auto* edit = static_cast<IntSetDelta*>(numbers->NewEditDelta());
    // Adding 8 makes a reverse that removes 8, and that is what the third notice is checked for.
    edit->added = {8};
    EXPECT_TRUE(KxOpTouchElementClass(kernel.get(), SetIndex()));
    kernel->SetNoUndo(false);
    EXPECT_EQ(numbers->values, (Values{4, 8}));
    ASSERT_EQ(watcher.deltas.size(), 3u);
    // Uses the copied list, since the pointer in deltas[2] is no longer valid.
    EXPECT_EQ(watcher.removed[2], (Values{8}));
    EXPECT_EQ(numbers->notifyDelta, nullptr);  // gone with the lock
}

// An edit of such a class cannot be undone, and the steps before it are of no use afterwards
// either.
TEST_F(KernelUndo, AClassThatClearsUndoDropsTheHistory) {
    MakeNumbers();
    EditNumbers({1}, {}, u"One");
    ASSERT_TRUE(kernel->GetUndoHistory()->HasRecords());
    // The flags add 0x8 to the plain 0x1 used elsewhere; this bit makes the lock's change drop all
    // undo.
    g_plainClass = KxOpElementClass::Register("KxTestPlainElement", u"Plain", 0x9, CreatePlainElement, 0, 3);
    kernel->BeginEdit(u"Clears");
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_plainClass, kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(g_plainClass->index, lock.GetRegistration());
    }
    // The edit is still open, but its token was deleted with the histories.
    EXPECT_FALSE(kernel->IsRecordingUndo());
    // The commit finds no token and pushes nothing.
    kernel->EndEdit();
    EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
    EXPECT_FALSE(kernel->Undo());
}

// Locks on a node (kind 1) and on an object inside a node (kind 2) record the node's path or its
// place in its owner; the replay finds the same node in the current scene and locks it again.
TEST_F(KernelUndo, NodeLocksRecordWhereTheNodeIs) {
    // The bit is both the class's change bit at registration and the change given to the lock,
    // which is how a lock on the node reaches this class.
    struct Case {
        const char* name;
        uint32_t bit;
        int32_t kind;
    };
    const Case cases[] = {{"node", 0x100000, 1}, {"node override", 0x400000, 2}};
    element_testing::Model model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_plainClass =
            KxOpElementClass::Register("KxTestPlainElement", u"Plain", 0x1, CreatePlainElement, c.bit, 0);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        // Nodes are recorded by their place in the scene, so the kernel needs a root both when
        // recording and when replaying.
        kernel->SetCurrentSceneRoot(model.root);
        kernel->SetNoUndo(true);
        {
            // The element must exist before the node locks, since a node lock on an absent element
            // records nothing.
            KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), c.bit, nullptr);
            ASSERT_NE(kernel->GetElementForEdit(g_plainClass->index, lock.GetRegistration()), nullptr);
        }
        kernel->SetNoUndo(false);
        // Kept across the replays below, so the test also relies on replay changing the element in
        // place.
        auto* plain = static_cast<PlainElement*>(kernel->GetElement(g_plainClass->index));
        plain->value = 1;
        // Each value is set after the lock has recorded the old one, so the two steps hold 1 and
        // 2.
        for (const int32_t value : {2, 3}) {
            kernel->BeginEdit(u"Node edit");
            {
                KxOpAutoLock lock =
                    c.kind == 1 ? KxOpAutoLock::LockNode(model.b1, kernel.get(), c.bit)
                                : KxOpAutoLock::LockNodeOverride(model.b1, kernel.get(), c.bit, nullptr);
                ASSERT_NE(lock.GetRegistration(), nullptr);
                plain->value = value;
            }
            kernel->EndEdit();
        }
        KxOpUndoStore scratch;
        ASSERT_TRUE(KxOpUndoStore::ExtractStep(kernel->GetUndoHistory(), &scratch));
        {
            std::unique_ptr<KxOpUndoReadToken> token(KxOpUndoReadToken::Create(&scratch, kernel.get(), 2));
            KxOpElementClass* record;
            int32_t kind;
            void* object;
            ASSERT_TRUE(token->ReadHeader(&record, &kind, &object));
            EXPECT_EQ(record, g_plainClass);
            EXPECT_EQ(kind, c.kind);
            // The path read from the step leads back to the same node object, not to a copy.
            EXPECT_EQ(object, model.b1);
        }
        // Takes the step that holds 2, and the next undo the one that holds 1. The two redos
        // return to 3.
        ASSERT_TRUE(kernel->Undo());
        EXPECT_EQ(plain->value, 2);
        ASSERT_TRUE(kernel->Undo());
        EXPECT_EQ(plain->value, 1);
        ASSERT_TRUE(kernel->Redo());
        ASSERT_TRUE(kernel->Redo());
        EXPECT_EQ(plain->value, 3);
        kernel.reset();
        KxOpElementClass::Unregister(g_plainClass);
        g_plainClass = nullptr;
    }
}

// TearDown does not know this class, so its test unregisters it.
inline KxOpElementClass* g_copyUndoClass;

KxOpElement* CreateCopyUndoElement() {
    return new element_testing::TestElement(&g_copyUndoClass);
}

// A class that always exists and makes copies is recorded through a copy; the node it refers to
// travels as a path from the current scene root and comes back as the same node.
TEST_F(KernelUndo, AlwaysPresentCopyingClassesRecordCopies) {
    element_testing::Model model;
    g_copyUndoClass =
        KxOpElementClass::Register("KxTestCopyUndoElement", u"Copies", 0x14001, CreateCopyUndoElement, 0, 3);
    kernel = std::make_unique<KxOpKernel>(nullptr);
    kernel->SetCurrentSceneRoot(model.root);
    // Makes one step that changes the number, the label and the node together. A failed assertion
    // inside leaves the lambda, not the test.
    auto edit = [&](int32_t number, KxOaNode* node) {
        kernel->BeginEdit(u"Copy edit");
        {
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_copyUndoClass, kernel.get(), 0, nullptr);
            auto* element = static_cast<element_testing::TestElement*>(
                kernel->GetElementForEdit(g_copyUndoClass->index, lock.GetRegistration()));
            ASSERT_NE(element, nullptr);
            element->fields.number = number;
            element->fields.label.Assign(u"Label");
            element->fields.node = node;
        }
        kernel->EndEdit();
    };
    // Looks the element up afresh, so that no pointer is carried across a replay.
    auto current = [&] {
        return static_cast<element_testing::TestElement*>(kernel->GetElement(g_copyUndoClass->index));
    };
    // The first step records the empty state and the second records 5 with node a1, so the first
    // undo has to bring back a1.
    edit(5, model.a1);
    edit(9, model.b1);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(current()->fields.number, 5);
    EXPECT_EQ(current()->fields.node, model.a1);
    ASSERT_TRUE(kernel->Undo());
    // The element existed all along: the first record holds its empty state.
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->fields.number, 0);
    EXPECT_EQ(current()->fields.node, nullptr);
    ASSERT_TRUE(kernel->Redo());
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(current()->fields.number, 9);
    // The node recorded during undo travels as a path as well and must lead to b1 again.
    EXPECT_EQ(current()->fields.node, model.b1);
    EXPECT_TRUE(KxUWcsEqual(current()->fields.label.GetData(), u"Label"));
    // The kernel still holds an element of the class and goes before it.
    kernel.reset();
    KxOpElementClass::Unregister(g_copyUndoClass);
    g_copyUndoClass = nullptr;
}

// An unregistered class, and damaged records pushed as steps: each replay fails, and both
// histories and the deltas in memory are gone.
class BadUndoSteps : public KernelUndo {
protected:
    // A step of the given element records, then an object table of count entries.
    void PushCraftedStep(const std::vector<std::vector<uint32_t>>& records, int32_t tableCount) {
        KxOpUndoStore scratch;
        // Writes one record of raw words. The stream has to be ended before the sink finishes the
        // record, or buffered words could be left out.
        auto put = [&](const std::vector<uint32_t>& words) {
            KxOpUndoBlockSink sink(&scratch);
            KxUWriteStream stream(&sink);
            ASSERT_TRUE(stream.Begin(false, false));
            for (uint32_t w : words) stream.WriteUInt32(w);
            ASSERT_TRUE(stream.End());
            ASSERT_TRUE(sink.FinishRecord(0));
        };
        for (const auto& record : records) put(record);
        // Written last because reading starts from the newest record and expects the table there.
        put({uint32_t(tableCount)});
        // Goes on top of the undo history, so the next Undo takes this step.
        ASSERT_TRUE(KxOpUndoStore::PushStep(kernel->GetUndoHistory(), &scratch, u"Crafted"));
    }

    void ExpectFailedReplay() {
        // Fetched before the undo; tests without the element skip the delta checks.
        IntSetElement* numbers = Numbers();
        // The replay pops the step and then fails, upon which DiscardUndo clears the histories,
        // the open token and the deltas in memory.
        EXPECT_FALSE(kernel->Undo());
        EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
        EXPECT_FALSE(kernel->GetRedoHistory()->HasRecords());
        EXPECT_FALSE(kernel->IsRecordingUndo());
        EXPECT_EQ(kernel->GetUndoMode(), KxOpKernel::eUndoNormal);
        if (numbers) {
            EXPECT_EQ(numbers->undoDelta, nullptr);
            EXPECT_EQ(numbers->redoDelta, nullptr);
        }
    }
};

// The step is sound in itself, but its class index no longer names a registered class when it is
// replayed.
TEST_F(BadUndoSteps, AClassUnregisteredSinceTheEditFailsTheUndo) {
    g_plainClass = KxOpElementClass::Register("KxTestPlainElement", u"Plain", 0x1, CreatePlainElement, 0, 3);
    MakeNumbers();
    EditNumbers({1}, {}, u"Numbers");
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->GetRedoHistory()->HasRecords());
    kernel->BeginEdit(u"Plain");
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_plainClass, kernel.get(), 0, nullptr);
        static_cast<PlainElement*>(kernel->GetElementForEdit(g_plainClass->index, lock.GetRegistration()))
            ->value = 4;
    }
    kernel->EndEdit();
    ASSERT_TRUE(kernel->GetUndoHistory()->HasRecords());
    // Gives the failed replay a delta in memory to drop.
    Numbers()->undoDelta = new IntSetDelta;
    KxOpElementClass::Unregister(g_plainClass);
    g_plainClass = nullptr;
    ExpectFailedReplay();
}

// Each case puts one bad step above a real one, so the check that undo is empty shows that the
// real step went too.
TEST_F(BadUndoSteps, DamagedRecordsFailTheReplay) {
    // Each header word is the kind shifted left by 16 bits with the class index below: kind 3 with
    // index 0xfffe gives 0x3FFFE.
    const uint32_t index = uint32_t(delta_testing::g_intSetClass->index);
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> records;
    };
    const Case cases[] = {
        {"class index beyond the registry", {{3u << 16 | 0xfffe}}},
        {"kind 4", {{4u << 16 | index}}},
        {"kind 7", {{7u << 16 | index}}},
        {"kind 1 with an empty path", {{1u << 16 | index, 0}}},
        {"kind 2 with an empty owner path", {{2u << 16 | index, 0, 0}}},
        {"header only, data cut", {{3u << 16 | index}}},
        {"a valid record under a cut one", {{3u << 16 | index, 0, 1, 2, 5, 6}, {3u << 16 | index, 0, 3}}},
        {"an empty record", {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the element in the first pass and finds it again in the later ones.
        MakeNumbers();
        Numbers()->undoDelta = new IntSetDelta;
        Numbers()->redoDelta = new IntSetDelta;
        EditNumbers({1}, {}, u"Real");
        // The undo runs the reverse direction once before the damage; the edit after it leaves a
        // real step under the crafted one.
        ASSERT_TRUE(kernel->Undo());
        EditNumbers({2}, {}, u"Real");
        PushCraftedStep(c.records, 0);
        ExpectFailedReplay();
    }
}

// Damages the stored bytes of the newest step, so that extraction fails before a single record is
// read.
TEST_F(BadUndoSteps, AStepThatDoesNotDecompressFailsTheUndo) {
    MakeNumbers();
    EditNumbers({1}, {}, u"One");
    EditNumbers({2}, {}, u"Two");
    {
        // Opened on the history itself and not on a copy, so that changes in the window reach the
        // stored step.
        KxOpUndoBlockSink sink(kernel->GetUndoHistory());
        ASSERT_TRUE(sink.BeginRead(nullptr));
        uint8_t* window;
        int32_t length;
        ASSERT_EQ(sink.GetReadBuffer(&window, &length), 0);
        // Makes sure the loop has bytes to change, as it starts at index 2.
        ASSERT_GT(length, 8);
        for (int32_t i = 2; i < length; ++i) window[i] = uint8_t(~window[i]);
        sink.EndRead();
    }
    ExpectFailedReplay();
    // The replay loop is not entered when extraction fails, so the values stay as the two edits
    // left them.
    EXPECT_EQ(Numbers()->values, (Values{1, 2}));
}

// The counterpart of the damaged cases: a record built the same way replays, so those fail because
// of their damage and not because of the way they are pushed.
TEST_F(BadUndoSteps, AValidCraftedRecordReplays) {
    const uint32_t index = uint32_t(delta_testing::g_intSetClass->index);
    MakeNumbers();
    // Path table (none), state code 1, two values.
    PushCraftedStep({{3u << 16 | index, 0, 1, 2, 5, 6}}, 0);
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(Numbers()->values, (Values{5, 6}));
    // The replay's lock recorded the old state, so a crafted step can be redone like a real one.
    EXPECT_TRUE(kernel->GetRedoHistory()->HasRecords());
}

// Covers the table of shared objects at the end of a step, first written and read back properly,
// then with counts its data cannot fill.
TEST_F(BadUndoSteps, BadObjectTableCountsLeaveTheTableEmpty) {
    KxOaExGroup* group = new KxOaExGroup;
    group->SetUserName(u"Shared");
    // Keeps the group alive through the write and read; the Release after the block is its
    // counterpart.
    group->AddRef();
    {
        KxOpUndoStore scratch;
        KxOpUndoWriteToken* token = KxOpUndoWriteToken::Create(&scratch, kernel.get(), 1);
        // A repeated object gets its first index again, so the table holds one entry. Null also
        // answers 0 and adds nothing.
        EXPECT_EQ(token->WriteObject(group), 0u);
        EXPECT_EQ(token->WriteObject(group), 0u);
        EXPECT_EQ(token->WriteObject(nullptr), 0u);
        EXPECT_EQ(token->GetObjectCount(), 1);
        // The token is handed over here and must not be used or deleted afterwards.
        ASSERT_TRUE(KxOpUndoWriteToken::Finish(token));
        std::unique_ptr<KxOpUndoReadToken> read(KxOpUndoReadToken::Create(&scratch, kernel.get(), 2));
        EXPECT_FALSE(read->TableFailed());
        ASSERT_EQ(read->GetObjectCount(), 1);
        KxOaBase* back = read->ReadObject(0);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(KxUWcsEqual(static_cast<KxOaSceneBase*>(back)->UserName().GetData(), u"Shared"));
        EXPECT_EQ(read->ReadTypedNode(0), nullptr);
        // Indices outside the table, 1 and -1 with one entry, answer null.
        EXPECT_EQ(read->ReadObject(1), nullptr);
        EXPECT_EQ(read->ReadObject(-1), nullptr);
        // The table was the one record in the store, and creating the read token took it off.
        EXPECT_FALSE(scratch.HasRecords());
    }
    KxOaBase::Release(group);

    // A negative count, a huge one, and a plausible 3 that is still too many, since the data ends
    // after the first entry's index.
    for (const int32_t count : {-1, 1000000, 3}) {
        SCOPED_TRACE(count);
        KxOpUndoStore scratch;
        KxOpUndoBlockSink sink(&scratch);
        KxUWriteStream stream(&sink);
        ASSERT_TRUE(stream.Begin(false, false));
        stream.WriteInt32Value(count);
        stream.WriteUInt32(0u);  // one entry's index, then nothing
        ASSERT_TRUE(stream.End());
        ASSERT_TRUE(sink.FinishRecord(0));
        std::unique_ptr<KxOpUndoReadToken> read(KxOpUndoReadToken::Create(&scratch, kernel.get(), 2));
        EXPECT_TRUE(read->TableFailed());
        // A table that fails partway gives no entries at all, so even index 0 answers null.
        EXPECT_EQ(read->GetObjectCount(), 0);
        EXPECT_EQ(read->ReadObject(0), nullptr);
        // The bad record is consumed too, so it is not taken for an element record.
        EXPECT_FALSE(scratch.HasRecords());
    }
}

}  // namespace kernel_undo_test
