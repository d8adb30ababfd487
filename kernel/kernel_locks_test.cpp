/*
 * Pins down the kernel's rules for locks and watches: which requests are refused, whose lock gives
 * way, which notices follow and what remains once the kernel is gone. The tests take registrations
 * through auto locks, watchers or direct calls, then compare the notice log, the watchers'
 * lostCount and the kernel's own counts. Registrations from direct calls are handed back with
 * Release, while an auto lock gives its own back at the end of its scope. The inner braces
 * therefore decide when a lock ends and its notices are sent.
 */
#include <gtest/gtest.h>

#include "kernel/kernel_testing.h"

namespace kernel_locks_test {

using kernel_testing::KernelFixture;
using kernel_testing::Node;
using kernel_testing::Notice;
using kernel_testing::NoticeLog;
using kernel_testing::RecordingNotify;
using kernel_testing::RecordingWatcher;

namespace {

class KxOpKernelLocks : public ::testing::Test, public KernelFixture {};

TEST_F(KxOpKernelLocks, ASecondAutoLockOnTheSameBitIsRefusedAndDoesNothing) {
    NoticeLog log;
    // This watcher only listens on bit 0x2, so its log shows when a change notice is sent.
    RecordingWatcher watcher("watcher", &log, kernel.get(), 0x2);
    {
        KxOpAutoLock first = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr);
        ASSERT_NE(first.GetRegistration(), nullptr);
        {
            // This lock ends at the inner brace without a registration. Its destructor must leave
            // the first lock alone, which the empty log and the count of 1 confirm.
            KxOpAutoLock second = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr);
            EXPECT_EQ(second.GetRegistration(), nullptr);
        }
        EXPECT_TRUE(log.empty()) << "the refused lock fired " << kernel_testing::Describe(log);
        EXPECT_EQ(kernel->GetLockCount(), 1) << "and released nothing";
    }
    // The notice belongs to the end of the first lock, not to its start: the log was still empty
    // inside the block.
    EXPECT_EQ(log, (NoticeLog{{"watcher", 0x2, eChannelChange}}));
    EXPECT_EQ(kernel->GetLockCount(), 0);
}

TEST_F(KxOpKernelLocks, AnAutoLockTakesAWatchersLockAwayAndTheWatcherStaysAttached) {
    NoticeLog log;
    RecordingWatcher watcher("watcher", &log, kernel.get(), 0x10);
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 1);
    ASSERT_NE(watcher.GetLockRegistration(), nullptr);
    {
        // A watcher's lock gives way to an auto lock on the same bit. One lock replaces the other,
        // so the count stays at 1 while lostCount rises to 1.
        KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr);
        EXPECT_NE(lock.GetRegistration(), nullptr);
        EXPECT_EQ(watcher.lostCount, 1);
        EXPECT_EQ(watcher.GetLockRegistration(), nullptr);
        EXPECT_EQ(kernel->GetLockCount(), 1);
    }
    // Only the lock was lost; the main watch on 0x10 goes on.
    EXPECT_EQ(watcher.GetState(), kernel.get());
    EXPECT_NE(watcher.GetMainRegistration(), nullptr);
    // EndWatch is still called for the earlier BeginWatch although its lock is gone, and the
    // nesting count has to come out at 0.
    watcher.EndWatch(1, 0);
    EXPECT_EQ(watcher.GetNestingCount(), 0);
    EXPECT_EQ(kernel->GetLockCount(), 0);
}

TEST_F(KxOpKernelLocks, RefusesLocksAndWatchesOutsideTheirKindsBits) {
    NoticeLog log;
    RecordingNotify holder("holder", &log);
    struct Case {
        const char* name;
        // A function, so that each registration is made only when its case runs. Made together up
        // front, the locks among them could get in each other's way.
        std::function<KxOpStateRegistration*()> make;
        bool accepted;
    };
    // The same mask can pass on one channel and fail on another: 0x3 is refused as an edit lock
    // but accepted as a lock without undo. 0x1010 also has two bits set, yet passes as an edit
    // lock because one of them counts as a modifier. Bits 0x8 and 0x100000 swap roles between the
    // node watch and the override watch.
    const Case cases[] = {
        {"edit lock on two bits", [&] { return kernel->Watch(0x3, eChannelEdit, &holder); }, false},
        {"edit lock on a content bit", [&] { return kernel->Watch(0x10000, eChannelEdit, &holder); }, false},
        {"edit lock on one bit with a modifier", [&] { return kernel->Watch(0x1010, eChannelEdit, &holder); },
         true},
        {"lock without undo on two bits", [&] { return kernel->Watch(0x3, eChannelLockNoUndo, &holder); },
         true},
        {"node watch with a node-override bit", [&] { return kernel->WatchNode(Node(0), 0x8, 0, &holder); },
         false},
        {"node watch with a node bit", [&] { return kernel->WatchNode(Node(0), 0x100000, 0, &holder); },
         true},
        {"override watch with a node bit",
         [&] { return kernel->WatchNodeOverride(Node(0), 0x100000, 0, &holder); }, false},
        {"override watch with an override bit",
         [&] { return kernel->WatchNodeOverride(Node(0), 0x8, 0, &holder); }, true},
        {"class watch with a change bit",
         [&] { return kernel->WatchElementClass(kernel_testing::g_kindClass, 0, &holder, 0x2); }, false},
        {"watch without a holder", [&] { return kernel->Watch(0x2, 0, nullptr); }, false},
        {"object watch on no object", [&] { return kernel->WatchObject(nullptr, 0, &holder); }, false},
        {"unknown channel", [&] { return kernel->Watch(0x2, 5, &holder); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpStateRegistration* registration = c.make();
        EXPECT_EQ(registration != nullptr, c.accepted);
        if (registration) {
            // Released at once, so that an accepted lock cannot influence the cases after it.
            EXPECT_EQ(kernel->Release(registration), 0);
        }
    }
    // The sum is zero only if the refused calls left no entry behind and the releases removed
    // theirs.
    EXPECT_EQ(kernel->GetLockCount() + kernel->GetWatchCount(), 0);
}

TEST_F(KxOpKernelLocks, NoCurrentViewWatchWhileTheViewIsSynchronised) {
    NoticeLog log;
    RecordingNotify holder("holder", &log);
    kernel->SetViewSyncRunning(true);
    EXPECT_EQ(kernel->Watch(0x100, eChannelChange, &holder), nullptr);
    // Bit 0x200 is accepted in the same state, so the refusal concerns bit 0x100 and not watching
    // as such.
    KxOpStateRegistration* other = kernel->Watch(0x200, eChannelChange, &holder);
    EXPECT_NE(other, nullptr);
    kernel->SetViewSyncRunning(false);
    KxOpStateRegistration* view = kernel->Watch(0x100, eChannelChange, &holder);
    EXPECT_NE(view, nullptr);
    kernel->Release(other);
    kernel->Release(view);
}

TEST_F(KxOpKernelLocks, TheResetLockBreaksEveryWatcherLock) {
    NoticeLog log;
    // All three are attached with mask 0 and then open one lock each, of three different kinds, so
    // a total lostCount of 3 means one loss per lock.
    RecordingWatcher mask("mask", &log, kernel.get(), 0);
    RecordingWatcher node("node", &log, kernel.get(), 0);
    RecordingWatcher override("override", &log, kernel.get(), 0);
    ASSERT_EQ(mask.BeginWatch(eKindMask, 0x2, nullptr), 1);
    ASSERT_EQ(node.BeginWatch(eKindNode, 0x100000, Node(1)), 1);
    ASSERT_EQ(override.BeginWatch(eKindNodeOverride, 0x8, Node(1)), 1);
    // Force is false: the watchers' locks give way without it. Afterwards the reset lock is the
    // only one counted.
    KxOpStateRegistration* reset = kernel->LockDocument(KxOpChangeFlags::eResetMask, false);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(mask.lostCount + node.lostCount + override.lostCount, 3);
    EXPECT_EQ(kernel->GetLockCount(), 1);
    EXPECT_EQ(kernel->Release(reset), 0);
}

TEST_F(KxOpKernelLocks, ARefusedLockLeavesABreakableConflictInPlace) {
    NoticeLog log;
    // An auto lock does not give way to an unforced request, whereas the watcher's lock below
    // would.
    KxOpAutoLock nodeLock = KxOpAutoLock::LockNode(Node(2), kernel.get(), 0x100000);
    RecordingWatcher watcher("watcher", &log, kernel.get(), 0);
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x200000, nullptr), 1);
    ASSERT_EQ(kernel->GetLockCount(), 2);

    // 0x300000 covers both 0x100000 and 0x200000, so the request meets one lock that refuses and
    // one that could be broken. The refusal has to be settled before anything is broken; otherwise
    // the watcher would lose its lock to a request that fails anyway.
    EXPECT_EQ(kernel->LockDocument(0x300000, false), nullptr) << "the auto lock refuses";
    EXPECT_EQ(watcher.lostCount, 0);
    EXPECT_NE(watcher.GetLockRegistration(), nullptr);
    EXPECT_EQ(kernel->GetLockCount(), 2);

    // Two locks go and one comes, which leaves a count of 1. The auto lock's registration is null
    // from here on, so it has nothing left to release at the end of the test.
    KxOpStateRegistration* forced = kernel->LockDocument(0x300000, true);
    ASSERT_NE(forced, nullptr) << "force takes both away";
    EXPECT_EQ(watcher.lostCount, 1);
    EXPECT_EQ(nodeLock.GetRegistration(), nullptr);
    EXPECT_EQ(kernel->GetLockCount(), 1);
    EXPECT_EQ(kernel->Release(forced), 0);
}

TEST_F(KxOpKernelLocks, ElementsForEditOnlyThroughALockOnTheirClass) {
    const int32_t bitIndex = kernel_testing::g_bitClass->index;
    const int32_t kindIndex = kernel_testing::g_kindClass->index;
    {
        // A lock on a class opens that class alone for editing, and it is also what DeleteElement
        // asks for: 1 here, against 0 under the bit lock further down.
        KxOpAutoLock byClass =
            KxOpAutoLock::LockElementClass(kernel_testing::g_kindClass, kernel.get(), 0, nullptr);
        KxOpElement* element = kernel->GetElementForEdit(kindIndex, byClass.GetRegistration());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetElementClass(), kernel_testing::g_kindClass);
        EXPECT_EQ(kernel->GetElement(kindIndex), element);
        EXPECT_EQ(kernel->GetElementForEdit(bitIndex, byClass.GetRegistration()), nullptr) << "another class";
        EXPECT_EQ(kernel->DeleteElement(kindIndex, byClass.GetRegistration()), 1);
        EXPECT_EQ(kernel->GetElement(kindIndex), nullptr);
    }
    {
        // 0x2 is the bit tied to g_bitClass. The lock gives its element for editing but not that
        // of g_kindClass, which has to be locked by class.
        KxOpAutoLock byBit = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr);
        KxOpElement* element = kernel->GetElementForEdit(bitIndex, byBit.GetRegistration());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetElementClass(), kernel_testing::g_bitClass);
        EXPECT_EQ(kernel->GetElementForEdit(kindIndex, byBit.GetRegistration()), nullptr);
        EXPECT_EQ(kernel->DeleteElement(bitIndex, byBit.GetRegistration()), 0) << "only a class lock deletes";
        EXPECT_NE(kernel->GetElement(bitIndex), nullptr);
    }
    // 0x3 contains the class's bit 0x2 but is not equal to it, so this lock opens no element.
    KxOpStateRegistration* twoBits = kernel->LockDocument(0x3, false);
    ASSERT_NE(twoBits, nullptr);
    EXPECT_EQ(kernel->GetElementForEdit(bitIndex, twoBits), nullptr) << "flags must equal the class bit";
    EXPECT_EQ(kernel->Release(twoBits), 0);
    NoticeLog log;
    RecordingNotify watch("watch", &log);
    // A change watch is a registration too, but not a lock, and is turned down just like null.
    KxOpStateRegistration* notALock = kernel->Watch(0x2, eChannelChange, &watch);
    EXPECT_EQ(kernel->GetElementForEdit(bitIndex, notALock), nullptr);
    EXPECT_EQ(kernel->GetElementForEdit(bitIndex, nullptr), nullptr);
    EXPECT_EQ(kernel->Release(notALock), 0);
}

TEST_F(KxOpKernelLocks, BitTableAndUndoSetsFollowTheRegistry) {
    // The argument is a bit number, not a mask: bit 1 stands for 0x2. A bit without a class gives
    // -1.
    EXPECT_EQ(kernel->GetClassOfBit(1), kernel_testing::g_bitClass->index);
    EXPECT_EQ(kernel->GetClassOfBit(0), -1);
    struct Case {
        int32_t flags;
        bool inSet[3];
    };
    // Flags 0x1, 0x10 and 0x100 put a class into sets 0, 1 and 2; 0x4, 0x40 and 0x400 beside them
    // take it out again. So 0x5, which is 0x1 with 0x4, is in no set, while 0x111 is in all three.
    const Case cases[] = {
        {0x1, {true, false, false}},   {0x5, {false, false, false}},  {0x10, {false, true, false}},
        {0x50, {false, false, false}}, {0x100, {false, false, true}}, {0x500, {false, false, false}},
        {0x111, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each pass registers the same name with other flags, which is why the record is
        // unregistered before the next pass.
        KxOpElementClass* record = KxOpElementClass::Register("KxTestSetElement", nullptr, c.flags,
                                                              kernel_testing::CreateKindElement, 0, 3);
        for (int32_t set = 0; set < 3; ++set)
            EXPECT_EQ(kernel->IsClassInSet(set, record->index), c.inSet[set]);
        // There are sets 0 to 2 only; a number beyond them answers false.
        EXPECT_FALSE(kernel->IsClassInSet(3, record->index));
        KxOpElementClass::Unregister(record);
    }
}

TEST_F(KxOpKernelLocks, CallerErrorsLeaveTheListsAlone) {
    NoticeLog log;
    RecordingNotify holder("holder", &log);
    // An EndEdit without a BeginEdit must not push the depth below 0, or the next edit would start
    // from a wrong count. The second surplus call, after a complete pair, checks the same.
    kernel->EndEdit();
    EXPECT_EQ(kernel->GetEditDepth(), 0);
    kernel->BeginEdit(nullptr);
    kernel->EndEdit();
    kernel->EndEdit();
    EXPECT_EQ(kernel->GetEditDepth(), 0);

    KxOpKernel other(nullptr);
    KxOpStateRegistration* foreign = other.Watch(0x2, eChannelChange, &holder);
    KxOpStateRegistration* own = kernel->Watch(0x2, eChannelChange, &holder);
    // A registration can only be released by the kernel that made it. The refusal is a nonzero
    // answer, and both kernels keep their one watch.
    EXPECT_NE(kernel->Release(foreign), 0);
    EXPECT_NE(kernel->Release(nullptr), 0);
    EXPECT_EQ(other.GetWatchCount(), 1);
    EXPECT_EQ(kernel->GetWatchCount(), 1);
    EXPECT_EQ(kernel->Release(own), 0);
    EXPECT_EQ(other.Release(foreign), 0);

    RecordingWatcher watcher("watcher", &log, kernel.get(), 0x2);
    // No BeginWatch came before, so neither the plain nor the forced end has a lock to close. The
    // main watch must survive both, hence the watch count of 1.
    watcher.EndWatch(1, 0);
    watcher.EndWatch(1, 1);
    EXPECT_EQ(kernel->GetLockCount(), 0);
    EXPECT_EQ(kernel->GetWatchCount(), 1);
}

TEST_F(KxOpKernelLocks, ADetachedWatcherHoldsNothingUntilAttached) {
    class Watcher : public KxOpStateWatcher {
    public:
        // The tag builds a watcher without a kernel. Until Attach, BeginWatch answers 0 and
        // AddObjectWatch adds nothing.
        Watcher() : KxOpStateWatcher(KxOpStateWatcherDetached{}) {}
        void Notify(uint32_t flags, int32_t) override { heard |= flags; }
        uint32_t heard = 0;
    } watcher;
    EXPECT_EQ(watcher.GetState(), nullptr);
    EXPECT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 0);
    watcher.AddObjectWatch(kernel->GetEndEditEvent());
    EXPECT_EQ(watcher.GetObjectWatchCount(), 0);
    watcher.Attach(kernel.get(), 0x2);
    EXPECT_NE(watcher.GetMainRegistration(), nullptr);
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x10, nullptr), 1);
    // This call is ignored because the lock on 0x10 is still open, so the mask stays 0x2 and does
    // not become 0x4.
    watcher.Attach(kernel.get(), 0x4);
    EXPECT_EQ(watcher.GetMask(), 0x2u) << "no re-attaching while a lock is open";
    watcher.EndWatch(0, 0);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    // Notify gathers flags with OR, so exactly 0x2 shows that the main watch still works after the
    // lock ended and that no other bit was heard.
    EXPECT_EQ(watcher.heard, 0x2u);
    watcher.Detach();
    EXPECT_EQ(kernel->GetWatchCount(), 0);
}

TEST_F(KxOpKernelLocks, NestedBeginWatchNeedsAsManyEndsUnlessForced) {
    NoticeLog log;
    RecordingWatcher watcher("watcher", &log, kernel.get(), 0);
    RecordingWatcher other("other", &log, kernel.get(), 0x2);
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 1);
    EXPECT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 1);
    // The refused call does not count: after two accepted begins the nesting count is 2, not 3.
    EXPECT_EQ(watcher.BeginWatch(eKindMask, 0x4, nullptr), 0) << "another key while open";
    EXPECT_EQ(watcher.GetNestingCount(), 2);
    // Brings the count from 2 to 1, so the lock stays and nothing is sent yet. The next end closes
    // the lock and fires.
    watcher.EndWatch(1, 0);
    EXPECT_EQ(kernel->GetLockCount(), 1);
    EXPECT_TRUE(log.empty());
    watcher.EndWatch(1, 0);
    EXPECT_EQ(kernel->GetLockCount(), 0);
    EXPECT_EQ(log, (NoticeLog{{"other", 0x2, eChannelChange}}));

    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 1);
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x2, nullptr), 1);
    // The second argument closes both levels at once, and the first, being 0, keeps the change
    // notice back. The log therefore still has only its one earlier entry.
    watcher.EndWatch(0, 1);
    EXPECT_EQ(watcher.GetNestingCount(), 0);
    EXPECT_EQ(kernel->GetLockCount(), 0);
    EXPECT_EQ(log.size(), 1u) << "ended without firing";
}

TEST_F(KxOpKernelLocks, LockTakenAndReleasedNoticesOutsideEdits) {
    NoticeLog log;
    RecordingWatcher watcher("watcher", &log, kernel.get(), 0);
    // Notices of taken locks come through WatchLocks; those of released locks need the separate
    // registration on the next line. The main mask is 0, so no change notice mixes into the log.
    watcher.WatchLocks(0x2);
    KxOpStateRegistration* released = kernel->Watch(0x2, eChannelLockReleased, &watcher);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(log, (NoticeLog{{"watcher", 0x2, eChannelLockTaken}, {"watcher", 0x2, eChannelLockReleased}}));
    log.clear();
    kernel->BeginEdit(nullptr);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    kernel->EndEdit();
    EXPECT_TRUE(log.empty()) << "inside an edit no lock notices: " << kernel_testing::Describe(log);
    EXPECT_EQ(kernel->Release(released), 0);
}

TEST_F(KxOpKernelLocks, WatchersOutliveTheirKernelDetached) {
    NoticeLog log;
    // Held by pointer so that the test can destroy this watcher after the kernel, while the other
    // one lives on.
    auto watcher = std::make_unique<RecordingWatcher>("watcher", &log, kernel.get(), 0);
    watcher->AddObjectWatch(kernel->GetEndEditEvent());
    watcher->AddElementClassWatch(kernel_testing::g_kindClass);
    EXPECT_EQ(watcher->GetObjectWatchCount(), 1);
    EXPECT_EQ(watcher->GetClassWatchCount(), 1);
    RecordingWatcher attached("attached", &log, kernel.get(), 0x2);
    attached.WatchLocks(0x2);
    ASSERT_EQ(attached.BeginWatch(eKindMask, 0x10, nullptr), 1);
    // The kernel goes while registrations are still open. It has to tell each holder, or the
    // watchers would keep pointers to a kernel that no longer exists.
    kernel.reset();
    // One loss for the object watch and one for the class watch; with mask 0 there is no main
    // watch to lose.
    EXPECT_EQ(watcher->lostCount, 2);
    EXPECT_EQ(watcher->GetState(), nullptr);
    EXPECT_EQ(watcher->GetObjectWatchCount() + watcher->GetClassWatchCount(), 0);
    watcher.reset();
    EXPECT_EQ(attached.lostCount, 3) << "its lock, its main watch and its lock notices";
    EXPECT_EQ(attached.GetState(), nullptr);
    EXPECT_EQ(attached.GetMainRegistration(), nullptr);
    EXPECT_EQ(attached.GetLockRegistration(), nullptr);
    // Closes the BeginWatch from above with no kernel behind the watcher any more.
    attached.EndWatch(1, 0);
}

}  // namespace

}  // namespace kernel_locks_test
