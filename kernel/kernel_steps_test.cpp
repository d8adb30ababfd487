/*
 * Runs the kernel through locks, edits and releases and compares what it does, in order, with an
 * expected list. Most of the work goes through a kernel subclass whose undo, delta and view hooks
 * append a line to one shared step list; the other tests read notice logs or the set of changed
 * classes. Auto locks sit in inner blocks, so their destructors have already run the release steps
 * when the expectation is reached. Tests clear the list between phases, since steps of an earlier
 * release would otherwise mix with the next lock's. The last test works without the fixture
 * because it counts component initialisation from zero.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/kernel_testing.h"
#include "runtime/component.h"

namespace kernel_steps_test {

using kernel_testing::NoticeLog;
using kernel_testing::RecordingNotify;
using kernel_testing::RecordingWatcher;

namespace {

// Records the steps that undo storage, deltas and the view layer fill in.
class SteppingKernel : public KxOpKernel {
public:
    SteppingKernel() : KxOpKernel(nullptr) {}
    std::vector<std::string> steps;
    // What RecordLockUndo answers. With false, the kernel goes on to TakeDelta for a delta class.
    bool recordAnswer = true;
    // What ApplyModelElementChange answers. With true, the class is not marked as changed.
    bool modelClass = false;

protected:
    bool RecordLockUndo(KxOpStateRegistration*, KxOpElementClass* record) override {
        steps.push_back(std::string("record ") + record->name);
        return recordAnswer;
    }
    void TakeDelta(KxOpElementClass* record) override {
        steps.push_back(std::string("take delta ") + record->name);
    }
    void OnLockDelta(KxOpStateRegistration*, KxOpElementClass* record) override {
        steps.push_back(std::string("lock delta ") + record->name);
    }
    void ClearNotifyDelta(KxOpElementClass* record) override {
        steps.push_back(std::string("clear delta ") + record->name);
    }
    void CommitUndoRecord() override { steps.push_back("commit"); }
    void ClearHistoryForChange(KxOpElementClass*) override { steps.push_back("clear history"); }
    void ApplyViewChange(uint32_t flags) override { steps.push_back("view " + std::to_string(flags)); }
    bool ApplyModelElementChange(KxOpElementClass*) override { return modelClass; }
    KxOpDelta* GetDispatchDelta(KxOpElementClass*, int32_t channel) override {
        // Just a non-null token: DeltaWatcher compares it with null and must not look through it.
        return channel == eChannelChange ? reinterpret_cast<KxOpDelta*>(&steps) : nullptr;
    }
};

// Tells class notices with a delta from those without.
class DeltaWatcher : public RecordingWatcher {
public:
    using RecordingWatcher::RecordingWatcher;
    // Neither this override nor the next calls the base class or Notify, so these notices land in
    // deltas and not in the shared log.
    void NotifyElement(KxOpElementClass*, KxOpDelta* delta, uint32_t flags, int32_t channel) override {
        deltas.push_back({delta ? "delta" : "none", flags, channel});
    }
    void NotifyElementClass(KxOpElementClass*, uint32_t flags, int32_t channel) override {
        deltas.push_back({"class", flags, channel});
    }
    NoticeLog deltas;
};

// The KernelFixture base is built before this constructor body and destroyed after the destructor
// body, so the extra class is registered and unregistered while the element component is up.
class KxOpKernelSteps : public ::testing::Test, public kernel_testing::KernelFixture {
protected:
    KxOpKernelSteps() {
        // Bit 0 and kind 3 make this a class that is locked and watched by class, with no mask bit
        // of its own. The creator is shared with the kind class, so its elements answer
        // g_kindClass from GetElementClass.
        m_deltaClass = KxOpElementClass::Register("KxTestDeltaElement", nullptr, 0x9001,
                                                  kernel_testing::CreateKindElement, 0, 3);
    }
    ~KxOpKernelSteps() override { KxOpElementClass::Unregister(m_deltaClass); }

    KxOpElementClass* m_deltaClass;
};

TEST_F(KxOpKernelSteps, UndoIsRecordedAtLockTimeForUndoableClassesOnly) {
    SteppingKernel k;
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(&k, 0x2, nullptr); }
    // 0x2 is the bit of KxTestBitElement, hence the single record step. The view step prints its
    // flags in decimal.
    EXPECT_EQ(k.steps,
              (std::vector<std::string>{"record KxTestBitElement", "clear history", "view 2", "commit"}));
    k.steps.clear();
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(&k, 0x1002, nullptr); }
    // The view step still says 2 for a lock of 0x1002, so the 0x1000 bit does not reach the view
    // layer.
    EXPECT_EQ(k.steps, (std::vector<std::string>{"clear history", "view 2", "commit"}))
        << "a 0x1000 lock records nothing";
    k.steps.clear();
    k.SetNoUndo(true);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(&k, 0x2, nullptr); }
    EXPECT_EQ(k.steps.front(), "clear history") << "the no-undo switch records nothing";
    k.SetNoUndo(false);
    k.steps.clear();
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(&k, 0x10, nullptr); }
    EXPECT_EQ(k.steps.front(), "clear history") << "a bit without a class records nothing";
    k.steps.clear();
    KxOpStateRegistration* own = k.LockDocument(0x2, false);
    EXPECT_EQ(k.steps, std::vector<std::string>{}) << "the kernel's own locks record only when switched on";
    k.Release(own);
    k.SetOwnLocksRecordUndo(true);
    // The release above may leave steps of its own, so the list is emptied before the second lock.
    k.steps.clear();
    own = k.LockDocument(0x2, false);
    // The lock is still held here, which is why no history, view or commit step follows the
    // record.
    EXPECT_EQ(k.steps, (std::vector<std::string>{"record KxTestBitElement"}));
    k.Release(own);
}

TEST_F(KxOpKernelSteps, DeltaClassesTakeTheirDeltaWhenNoUndoWasRecorded) {
    SteppingKernel k;
    k.recordAnswer = false;
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(m_deltaClass, &k, 0, nullptr);
        // Leaves k with an element of the delta class, which the second lock below depends on. The
        // first lock was taken before it existed, so its steps contain no lock delta.
        k.GetElementForEdit(m_deltaClass->index, lock.GetRegistration());
    }
    // A class lock carries no mask bits, so the view step gets 0.
    EXPECT_EQ(k.steps, (std::vector<std::string>{"record KxTestDeltaElement", "take delta KxTestDeltaElement",
                                                 "clear history", "view 0", "clear delta KxTestDeltaElement",
                                                 "commit"}));
    k.steps.clear();
    { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(m_deltaClass, &k, 0x1000, nullptr); }
    EXPECT_EQ(k.steps, (std::vector<std::string>{"take delta KxTestDeltaElement",
                                                 "lock delta KxTestDeltaElement", "clear history", "view 0",
                                                 "clear delta KxTestDeltaElement", "commit"}))
        << "with its element present the lock is announced to the delta";
}

// Matches whole steps, and flags are written in decimal: a change of 0x10 has to be looked up as
// "view 16".
int32_t CountOf(const std::vector<std::string>& steps, const char* step) {
    return int32_t(std::count(steps.begin(), steps.end(), std::string(step)));
}

TEST_F(KxOpKernelSteps, EditsDoTheViewWorkOnceAtTheOutermostEnd) {
    SteppingKernel k;
    NoticeLog log;
    RecordingNotify holder("holder", &log);
    KxOpStateRegistration* lock = k.Watch(0x10, eChannelEdit, &holder);
    k.BeginEdit(nullptr);
    k.BeginEdit(nullptr);
    // Cleared after both BeginEdit calls, so the counts below come from the changes and the inner
    // EndEdit alone.
    k.steps.clear();
    k.FireChange(lock, 0x10);
    k.FireChange(lock, 0x10);
    // Two edits were begun, so one is still open after this call and the view step and commit must
    // both be absent.
    k.EndEdit();
    EXPECT_EQ(CountOf(k.steps, "clear history"), 3) << "the begin-edit event's flush and each change";
    EXPECT_EQ(CountOf(k.steps, "view 16"), 0) << "no view work per change";
    EXPECT_EQ(CountOf(k.steps, "commit"), 0);
    k.EndEdit();
    // The two changes of 0x10 are merged into one view step.
    EXPECT_EQ(CountOf(k.steps, "view 16"), 1);
    k.steps.clear();
    k.Release(lock);
    // Nothing was fired since the edit ended, so the release brings no history or view step, just
    // the commit.
    EXPECT_EQ(k.steps, (std::vector<std::string>{"commit"}));
    k.SetUndoMode(KxOpKernel::eUndoUndoing);
    k.steps.clear();
    { KxOpAutoLock other = KxOpAutoLock::LockMask(&k, 0x1010, nullptr); }
    EXPECT_EQ(k.steps, (std::vector<std::string>{"view 16", "commit"})) << "undo replay keeps the histories";
}

TEST_F(KxOpKernelSteps, ClassWatchesOfDeltaClassesReceiveTheDelta) {
    SteppingKernel k;
    NoticeLog log;
    DeltaWatcher watcher("watcher", &log, &k, 0);
    watcher.AddElementClassWatch(m_deltaClass);
    watcher.WatchElementClassLocks(m_deltaClass);
    k.SetUndoMode(KxOpKernel::eUndoRedoing);
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(m_deltaClass, &k, 0, nullptr);
        // Creating the element between lock and release switches the callback: the lock arrives
        // through NotifyElementClass, the change through NotifyElement with the delta.
        k.GetElementForEdit(m_deltaClass->index, lock.GetRegistration());
    }
    EXPECT_EQ(watcher.deltas, (NoticeLog{{"class", 0, eChannelLockTaken}, {"delta", 0x2000, eChannelChange}}))
        << "no element at lock time, then the delta with the redo modifier";
}

TEST_F(KxOpKernelSteps, ModelClassesStayOutOfTheChangedSet) {
    SteppingKernel k;
    k.modelClass = true;
    { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(kernel_testing::g_kindClass, &k, 0, nullptr); }
    // Both passes take the same lock on the same kernel and differ just in the hook's answer.
    EXPECT_FALSE(k.IsClassChanged(kernel_testing::g_kindClass->index));
    k.modelClass = false;
    { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(kernel_testing::g_kindClass, &k, 0, nullptr); }
    EXPECT_TRUE(k.IsClassChanged(kernel_testing::g_kindClass->index));
}

TEST_F(KxOpKernelSteps, ChangesFiredWhileTheEndOfAnEditFlushesAreDelivered) {
    NoticeLog log;
    RecordingWatcher echo("echo", &log, kernel.get(), 0x10);
    RecordingWatcher listener("listener", &log, kernel.get(), 0x20);
    ASSERT_EQ(echo.BeginWatch(eKindMask, 0x20, nullptr), 1);
    // Fires from inside a notice, while EndEdit is still delivering. 0x20 lies outside echo's own
    // mask of 0x10, so echo does not call itself again.
    echo.onNotify = [&](uint32_t, int32_t) { kernel->FireChange(echo.GetLockRegistration(), 0x20); };
    RecordingNotify writer("writer", &log);
    KxOpStateRegistration* lock = kernel->Watch(0x10, eChannelEdit, &writer);
    kernel->BeginEdit(nullptr);
    kernel->FireChange(lock, 0x10);
    kernel->EndEdit();
    // The writer is absent from the log: it is not told of the change it fired itself.
    EXPECT_EQ(log, (NoticeLog{{"echo", 0x10, 0}, {"listener", 0x20, 0}})) << kernel_testing::Describe(log);
    kernel->Release(lock);
    echo.EndWatch(0, 1);
}

TEST(KxOpStateComponents, WatcherAndAutoLockBringUpWhatTheyBuildOn) {
    // Holds only if tests run earlier in the same process paired their Init and Term calls, as
    // KernelFixture does.
    EXPECT_EQ(KxOpState::IsInitialised(), 0);
    KxOpStateWatcher::Init();
    KxOpAutoLock::Init();
    // The two Init calls leave a count of 1 here, not 2, and the two Term calls in reverse order
    // bring it back to 0.
    EXPECT_EQ(KxOpState::IsInitialised(), 1);
    EXPECT_EQ(KxOpNotify::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOpStateWatcher"), nullptr);
    EXPECT_NE(KxUComponent::Find("KxOpAutoLock"), nullptr);
    KxOpAutoLock::Term();
    KxOpStateWatcher::Term();
    EXPECT_EQ(KxOpState::IsInitialised(), 0);
    EXPECT_EQ(KxOpNotify::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOpState"), nullptr);
}

}  // namespace

}  // namespace kernel_steps_test
