/*
 * Checks how a kernel passes changes on to mask, object and class watchers, and what state it
 * keeps while doing so. A change comes from a lock, either fired by hand on its registration or
 * announced when an auto lock's scope ends. Outside an edit watchers hear it at once; inside one,
 * changes for mask watchers are gathered by source until the source changes or the outermost edit
 * ends, while object watchers are still told immediately. Most tests compare a log of notices, so
 * order and number count as much as content.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "kernel/kernel_testing.h"
#include "kernel/state_hooks.h"
#include "testing/child_process.h"

namespace kernel_dispatch_test {

using kernel_testing::KernelFixture;
using kernel_testing::Node;
using kernel_testing::NoticeLog;
using kernel_testing::RecordingNotify;
using kernel_testing::RecordingWatcher;

namespace {

class KxOpKernelDispatch : public ::testing::Test, public KernelFixture {};

TEST_F(KxOpKernelDispatch, ChangesFromOneSourceReachAMaskWatcherOnceAtEndEdit) {
    NoticeLog log;
    RecordingWatcher watcher("mask", &log, kernel.get(), 0x2 | 0x10 | 0x100);
    RecordingNotify source("source", &log);
    // All three locks name the same source, which is what allows their changes to be gathered into
    // one notice.
    KxOpStateRegistration* locks[] = {kernel->Watch(0x2, eChannelEdit, &source),
                                      kernel->Watch(0x10, eChannelEdit, &source),
                                      kernel->Watch(0x100, eChannelEdit, &source)};
    kernel->BeginEdit(u"Three changes");
    for (KxOpStateRegistration* lock : locks) kernel->FireChange(lock, lock->flags);
    EXPECT_TRUE(log.empty()) << kernel_testing::Describe(log);
    kernel->EndEdit();
    // The flags are combined: 0x2 | 0x10 | 0x100 gives 0x112.
    EXPECT_EQ(log, (NoticeLog{{"mask", 0x112, eChannelChange}}));
    EXPECT_STREQ(reinterpret_cast<const char*>(kernel->GetEditUndoName()),
                 reinterpret_cast<const char*>(u"Three changes"));
    for (KxOpStateRegistration* lock : locks) EXPECT_EQ(kernel->Release(lock), 0);
}

TEST_F(KxOpKernelDispatch, AlternatingSourcesFlushAtEverySwitch) {
    NoticeLog log;
    RecordingWatcher watcher("mask", &log, kernel.get(), 0x2 | 0x10);
    RecordingNotify a("a", &log);
    RecordingNotify b("b", &log);
    KxOpStateRegistration* lockA = kernel->Watch(0x2, eChannelEdit, &a);
    KxOpStateRegistration* lockB = kernel->Watch(0x10, eChannelEdit, &b);
    kernel->BeginEdit(nullptr);
    kernel->FireChange(lockA, 0x2);
    kernel->FireChange(lockB, 0x10);
    // Source a comes round again, but its first change has already gone out. Merging the two would
    // give two notices and lose the order a, b, a.
    kernel->FireChange(lockA, 0x2);
    kernel->EndEdit();
    EXPECT_EQ(log, (NoticeLog{{"mask", 0x2, 0}, {"mask", 0x10, 0}, {"mask", 0x2, 0}}));
    kernel->Release(lockA);
    kernel->Release(lockB);
}

TEST_F(KxOpKernelDispatch, ObjectWatchersHearEachChangeAtOnceInsideAnEdit) {
    NoticeLog log;
    RecordingNotify nodeWatch("node", &log);
    RecordingNotify other("other node", &log);
    RecordingWatcher mask("mask", &log, kernel.get(), 0x100000);
    KxOpStateRegistration* watch = kernel->WatchNode(Node(0), 0x100000, eChannelChange, &nodeWatch);
    KxOpStateRegistration* otherWatch = kernel->WatchNode(Node(1), 0x100000, eChannelChange, &other);
    // Has mask 0, so it makes the changes without adding entries of its own to the log.
    RecordingWatcher writer("writer", &log, kernel.get(), 0);
    kernel->BeginEdit(nullptr);
    for (int32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(writer.BeginWatch(eKindNode, 0x100000, Node(0)), 1);
        writer.EndWatch(1, 0);
        // The log grows by one in each round while the edit is still open, which is the node's
        // watcher alone: the mask watcher waits for EndEdit, and the watcher of Node(1) is not
        // concerned.
        EXPECT_EQ(log.size(), size_t(i)) << kernel_testing::Describe(log);
    }
    kernel->EndEdit();
    EXPECT_EQ(
        log, (NoticeLog{
                 {"node", 0x100000, 0}, {"node", 0x100000, 0}, {"node", 0x100000, 0}, {"mask", 0x100000, 0}}))
        << kernel_testing::Describe(log);
    kernel->Release(watch);
    kernel->Release(otherWatch);
}

TEST_F(KxOpKernelDispatch, NoHolderHearsItsOwnChange) {
    NoticeLog log;
    RecordingWatcher holder("holder", &log, kernel.get(), 0x2);
    RecordingWatcher other("other", &log, kernel.get(), 0x2);
    // The holder watches 0x2 itself and also makes the change, so without the rule it would appear
    // in the log next to "other".
    ASSERT_EQ(holder.BeginWatch(eKindMask, 0x2, nullptr), 1);
    holder.EndWatch(1, 0);
    EXPECT_EQ(log, (NoticeLog{{"other", 0x2, 0}}));
    log.clear();
    // The same change again, now gathered and sent at EndEdit; the source has to be remembered
    // until then for the holder to be left out.
    kernel->BeginEdit(nullptr);
    ASSERT_EQ(holder.BeginWatch(eKindMask, 0x2, nullptr), 1);
    holder.EndWatch(1, 0);
    kernel->EndEdit();
    EXPECT_EQ(log, (NoticeLog{{"other", 0x2, 0}})) << "not in the flush either";
    log.clear();
    { KxOpAutoLock onBehalf = KxOpAutoLock::LockMask(kernel.get(), 0x2, &holder); }
    EXPECT_EQ(log, (NoticeLog{{"other", 0x2, 0}})) << "the source of an auto lock is its holder";
}

TEST_F(KxOpKernelDispatch, UndoModeAddsItsModifier) {
    NoticeLog log;
    RecordingWatcher watcher("mask", &log, kernel.get(), 0x2);
    kernel->SetUndoMode(KxOpKernel::eUndoUndoing);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    // The lock below already carries the undo modifier 0x1000. While redoing, the notice is
    // 0x2002: 0x2000 is added and the 0x1000 is taken away, so the two modifiers do not appear
    // together.
    kernel->SetUndoMode(KxOpKernel::eUndoRedoing);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x1002, nullptr); }
    kernel->SetUndoMode(KxOpKernel::eUndoNormal);
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(log, (NoticeLog{{"mask", 0x1002, 0}, {"mask", 0x2002, 0}, {"mask", 0x2, 0}}));
}

TEST_F(KxOpKernelDispatch, ChangesMarkElementsClassesAndDocumentFlags) {
    const int32_t kindIndex = kernel_testing::g_kindClass->index;
    EXPECT_FALSE(kernel->NeedsSave());
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(kernel_testing::g_kindClass, kernel.get(), 0, nullptr);
        KxOpElement* element = kernel->GetElementForEdit(kindIndex, lock.GetRegistration());
        ASSERT_NE(element, nullptr);
        // Asking for the element under the lock does not mark it; the mark comes once the lock is
        // released, as the check after the scope shows.
        EXPECT_FALSE(element->modified);
    }
    EXPECT_TRUE(kernel->GetElement(kindIndex)->modified);
    EXPECT_TRUE(kernel->IsClassChanged(kindIndex));
    EXPECT_FALSE(kernel->IsClassChanged(kernel_testing::g_bitClass->index)) << "0x1000 classes only";
    EXPECT_TRUE(kernel->NeedsSave());
    EXPECT_FALSE(kernel->IsContentModified());

    // The flags are cleared between the parts so that each change is seen alone. 0x20000 marks the
    // content as modified but not the document itself, and 0x100000 does the reverse.
    kernel->ClearModifiedFlags();
    KxOpStateRegistration* content = kernel->LockDocument(0x20000, false);
    ASSERT_NE(content, nullptr);
    kernel->FireChange(content, 0x20000);
    kernel->Release(content);
    EXPECT_TRUE(kernel->IsContentModified());
    EXPECT_FALSE(kernel->IsModified());
    EXPECT_TRUE(kernel->NeedsSave());

    kernel->ClearModifiedFlags();
    KxOpStateRegistration* node = kernel->LockDocument(0x100000, false);
    kernel->FireChange(node, 0x100000);
    kernel->Release(node);
    EXPECT_TRUE(kernel->IsModified());
    EXPECT_FALSE(kernel->IsContentModified());
}

TEST_F(KxOpKernelDispatch, ClassWatchesHearClassChangesAfterTheElement) {
    NoticeLog log;
    RecordingWatcher watcher("class", &log, kernel.get(), 0);
    watcher.AddElementClassWatch(kernel_testing::g_kindClass);
    watcher.AddElementClassWatch(kernel_testing::g_bitClass);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(kernel_testing::g_kindClass, kernel.get(), 0, nullptr);
        // Makes the element while the lock is already held, which is why its record below starts
        // with the change.
        kernel->GetElementForEdit(kernel_testing::g_kindClass->index, lock.GetRegistration());
    }
    auto* element =
        static_cast<kernel_testing::TestElement*>(kernel->GetElement(kernel_testing::g_kindClass->index));
    EXPECT_EQ(element->classChanges,
              (NoticeLog{{"class", 0, eChannelChange}, {"class", 0, eChannelLockReleased}}))
        << "the element was made under the lock, after the lock-taken notice";
    EXPECT_TRUE(log.empty()) << "a class without a bit has nothing to announce: "
                             << kernel_testing::Describe(log);
    {
        // This class has a bit of its own, 0x2, so its watcher gets a notice, unlike the one for
        // g_kindClass.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(kernel_testing::g_bitClass, kernel.get(), 0, nullptr);
    }
    EXPECT_EQ(log, (NoticeLog{{"class", 0x2, 0}}));
}

TEST_F(KxOpKernelDispatch, EventsReachTheirObjectWatchers) {
    NoticeLog log;
    RecordingWatcher watcher("events", &log, kernel.get(), 0);
    watcher.AddObjectWatch(kernel->GetBeginEditEvent());
    watcher.AddObjectWatch(kernel->GetEndEditEvent());
    kernel->BeginEdit(nullptr);
    // Nested on purpose: the inner begin and the inner end are silent, so two calls of each give
    // two notices in all.
    kernel->BeginEdit(nullptr);
    EXPECT_EQ(log.size(), 1u) << "only the outermost edit opens";
    kernel->EndEdit();
    kernel->EndEdit();
    EXPECT_EQ(log,
              (NoticeLog{{"events", KxOpChangeFlags::eObject, 0}, {"events", KxOpChangeFlags::eObject, 0}}));
    EXPECT_STREQ(kernel->GetBeginEditEvent()->GetName(), "KxOpBeginEditEvent");
    EXPECT_STREQ(kernel->GetEndEditEvent()->GetName(), "KxOpEndEditEvent");
}

TEST_F(KxOpKernelDispatch, AWatcherReleasedWhileNotifiedIsNotCalledAgain) {
    NoticeLog log;
    RecordingWatcher first("first", &log, kernel.get(), 0x2);
    RecordingWatcher second("second", &log, kernel.get(), 0x2);
    RecordingWatcher third("third", &log, kernel.get(), 0x2);
    const int32_t before = kernel->GetWatchCount();
    // Starts at -1, so a callback that did not run cannot pass for a correct count.
    int32_t countInside = -1;
    // Detaches itself and a watcher that is still to come, while the kernel is walking its list.
    // "third" must be skipped although its registration is still counted, and the entries go away
    // once the walk is over. "first" is in the log because it was being notified when it detached.
    first.onNotify = [&](uint32_t, int32_t) {
        first.Detach();
        third.Detach();
        countInside = kernel->GetWatchCount();
    };
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(countInside, before) << "removal waits for the dispatch to end";
    EXPECT_EQ(kernel->GetWatchCount(), before - 2);
    EXPECT_EQ(log, (NoticeLog{{"first", 0x2, 0}, {"second", 0x2, 0}}));
    log.clear();
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(log, (NoticeLog{{"second", 0x2, 0}}));
}

TEST_F(KxOpKernelDispatch, AWatchAddedDuringADispatchIsNotVisited) {
    NoticeLog log;
    RecordingWatcher adder("adder", &log, kernel.get(), 0x2);
    RecordingNotify late("late", &log);
    KxOpStateRegistration* added = nullptr;
    adder.onNotify = [&](uint32_t, int32_t) {
        // Adds one watch on the first notice alone; without the check the second dispatch would
        // add another that is not released.
        if (!added) added = kernel->Watch(0x2, eChannelChange, &late);
    };
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(log, (NoticeLog{{"adder", 0x2, 0}}));
    log.clear();
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_EQ(log, (NoticeLog{{"adder", 0x2, 0}, {"late", 0x2, 0}}));
    kernel->Release(added);
}

TEST_F(KxOpKernelDispatch, ChangesFiredFromNotifyStopAt999Dispatches) {
    NoticeLog log;
    // The two are crossed: a watches 0x4 and holds 0x2, b watches 0x2 and holds 0x4. Each notice
    // makes its receiver fire the change the other one watches, an endless exchange unless the
    // kernel cuts it off.
    RecordingWatcher a("a", &log, kernel.get(), 0x4);
    RecordingWatcher b("b", &log, kernel.get(), 0x2);
    ASSERT_EQ(a.BeginWatch(eKindMask, 0x2, nullptr), 1);
    ASSERT_EQ(b.BeginWatch(eKindMask, 0x4, nullptr), 1);
    int32_t deepest = 0;
    a.onNotify = [&](uint32_t, int32_t) {
        deepest = std::max(deepest, kernel->GetDispatchDepth());
        kernel->FireChange(a.GetLockRegistration(), 0x2);
    };
    b.onNotify = [&](uint32_t, int32_t) {
        deepest = std::max(deepest, kernel->GetDispatchDepth());
        kernel->FireChange(b.GetLockRegistration(), 0x4);
    };
    kernel->FireChange(a.GetLockRegistration(), 0x2);
    // Each dispatch reaches one watcher, so the number of notices equals the greatest depth.
    EXPECT_EQ(log.size(), 999u);
    EXPECT_EQ(deepest, 999);
    // The cut-off must still unwind both counters to 0; otherwise later dispatches would start
    // closer to the limit.
    EXPECT_EQ(kernel->GetDispatchDepth(), 0);
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
    a.EndWatch(0, 1);
    b.EndWatch(0, 1);
    EXPECT_EQ(kernel->GetLockCount(), 0);
}

class ThrowingWatcher : public KxOpStateWatcher {
public:
    ThrowingWatcher(KxOpState* state, uint32_t mask) : KxOpStateWatcher(state, mask) {}
    void Notify(uint32_t, int32_t) override { throw 3; }
};

TEST_F(KxOpKernelDispatch, AThrowingWatcherEndsTheProcessWithCode4) {
    // Runs in a child process because the expected outcome is the end of the process. Code 0 would
    // mean that the exception was swallowed and the lock's release returned normally.
    KxTestChildResult r = KxTestRunInChild([this] {
        ThrowingWatcher watcher(kernel.get(), 0x2);
        { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
}

// The difference begins - ends is the number of calls open at that moment.
class CountingBusyHook : public KxOpBusyHook {
public:
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    int32_t begins = 0;
    int32_t ends = 0;
};

TEST_F(KxOpKernelDispatch, BusyHookCallsBalanceAroundRegistrationsAndDispatches) {
    CountingBusyHook hook;
    ASSERT_TRUE(KxOpSetBusyHook(&hook));
    NoticeLog log;
    RecordingWatcher watcher("mask", &log, kernel.get(), 0x2);
    // Creating the watcher registers it with the kernel, and that alone already goes through the
    // hook.
    EXPECT_GT(hook.begins, 0);
    EXPECT_EQ(hook.begins, hook.ends);
    int32_t openInside = 0;
    KxOpState* currentInside = nullptr;
    watcher.onNotify = [&](uint32_t, int32_t) {
        // Taken inside the notice, where Begin must have been called and its End not yet. The
        // current state is read here too, since it is set for the time of the dispatch and null
        // again afterwards.
        openInside = hook.begins - hook.ends;
        currentInside = KxOpState::GetCurrent();
    };
    const int32_t before = hook.begins;
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr); }
    EXPECT_GT(hook.begins, before);
    EXPECT_EQ(hook.begins, hook.ends);
    EXPECT_GT(openInside, 0);
    EXPECT_EQ(currentInside, kernel.get());
    EXPECT_EQ(KxOpState::GetCurrent(), nullptr);
    // The hook is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    EXPECT_TRUE(KxOpSetBusyHook(nullptr));
}

}  // namespace

}  // namespace kernel_dispatch_test
