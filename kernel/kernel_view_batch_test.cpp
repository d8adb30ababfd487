/*
 * Pins down when the busy and input hooks are called and when the undo record is committed. The
 * tracing hooks and the kernel subclass append short marks to one string, so the checks compare a
 * whole sequence of calls and not just a count. The fixture installs both hooks before a test and
 * removes them afterwards, while the registration test sets and clears its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/input_hook.h"
#include "kernel/kernel_testing.h"
#include "kernel/state_hooks.h"

namespace kernel_view_batch_test {

namespace {

// Both hooks write into one trace, so their order shows.
class TraceBusyHook : public KxOpBusyHook {
public:
    explicit TraceBusyHook(std::string* trace) : m_trace(trace) {}
    void Begin() override { *m_trace += "b<"; }
    void End() override { *m_trace += "b>"; }

private:
    std::string* m_trace;
};

class TraceInputHook : public KxOpInputHook {
public:
    explicit TraceInputHook(std::string* trace) : m_trace(trace) {}
    void Begin() override { *m_trace += "i<"; }
    void End() override { *m_trace += "i>"; }
    // The sum lets one number stand for all three pointers: 1, 2 and 4 give 7, and a dropped or
    // repeated argument would give another total.
    void Call3(void* a, void* b, void* c) override {
        *m_trace += "3:" + std::to_string(reinterpret_cast<uintptr_t>(a) + reinterpret_cast<uintptr_t>(b) +
                                          reinterpret_cast<uintptr_t>(c));
    }

private:
    std::string* m_trace;
};

class CommitCountingKernel : public KxOpKernel {
public:
    explicit CommitCountingKernel(std::string* trace) : KxOpKernel(nullptr), m_trace(trace) {}

protected:
    void CommitUndoRecord() override { *m_trace += "c"; }

private:
    std::string* m_trace;
};

class KxOpViewBatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KxOpSetBusyHook(&busy));
        ASSERT_TRUE(KxOpSetInputHook(&input));
    }
    void TearDown() override {
        // The hooks are members of the fixture, so a pointer left installed would outlive them and
        // could block the next registration.
        KxOpSetInputHook(nullptr);
        KxOpSetBusyHook(nullptr);
    }

    kernel_testing::KernelFixture fixture;
    // Declared ahead of the hooks that keep its address, so it is destroyed after them.
    std::string trace;
    TraceBusyHook busy{&trace};
    TraceInputHook input{&trace};
};

}  // namespace

TEST(KxOpInputHook, ASecondHookIsRefusedAndNullAlwaysClears) {
    std::string trace;
    TraceInputHook first(&trace);
    TraceInputHook second(&trace);
    KxOpInputHookBegin();
    EXPECT_EQ(trace, "") << "without a hook nothing is called";
    EXPECT_TRUE(KxOpSetInputHook(&first));
    EXPECT_FALSE(KxOpSetInputHook(&second));
    EXPECT_EQ(KxOpGetInputHook(), &first);
    KxOpInputHookBegin();
    KxOpInputHookCall3(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), reinterpret_cast<void*>(4));
    KxOpInputHookEnd();
    EXPECT_EQ(trace, "i<3:7i>");
    EXPECT_TRUE(KxOpSetInputHook(nullptr));
    EXPECT_EQ(KxOpGetInputHook(), nullptr);
    // Clearing again with no hook installed still reports success.
    EXPECT_TRUE(KxOpSetInputHook(nullptr));
}

TEST_F(KxOpViewBatch, OnlyTheOutermostBatchTellsTheHooksAndCommits) {
    CommitCountingKernel kernel(&trace);
    kernel.BeginViewBatch();
    kernel.BeginViewBatch();
    EXPECT_EQ(kernel.GetViewBatchCount(), 2);
    EXPECT_EQ(trace, "b<i<");
    kernel.EndViewBatch();
    EXPECT_EQ(trace, "b<i<") << "an inner batch ends silently";
    kernel.EndViewBatch();
    EXPECT_EQ(trace, "b<i<cb>i>") << "the last end commits before the hooks hear it";
    EXPECT_EQ(kernel.GetViewBatchCount(), 0);
    // The count stays at 0 here instead of falling to -1, so the next begin is again an outermost
    // one.
    kernel.EndViewBatch();
    EXPECT_EQ(trace, "b<i<cb>i>") << "an end without a batch does nothing";
    EXPECT_EQ(kernel.GetViewBatchCount(), 0);
    kernel.BeginViewBatch();
    EXPECT_EQ(trace, "b<i<cb>i>b<i<") << "a new batch opens again";
    kernel.EndViewBatch();
}

}  // namespace kernel_view_batch_test
