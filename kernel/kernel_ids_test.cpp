/*
 * Checks how the kernel turns failure codes into text numbers, hands out comment and redline ids,
 * and counts undo suspensions. The id tests share a fixture that registers the counter element's
 * class and ends the kernel before that class. The other two do without it: one calls a static
 * function, the other makes its own kernel.
 */
#include <gtest/gtest.h>

#include "kernel/kernel_testing.h"
#include "kernel/next_comment_id_element.h"

namespace kernel_ids_test {

namespace {

class KxOpKernelIds : public ::testing::Test, public kernel_testing::KernelFixture {
protected:
    KxOpKernelIds() { KxOpNextCommentIdElement::Init(); }
    // The kernel is reset by hand because, as a member of a base class, it would otherwise still
    // exist when Term runs.
    ~KxOpKernelIds() override {
        kernel.reset();
        KxOpNextCommentIdElement::Term();
    }
    KxOpNextCommentIdElement* Counters() {
        return static_cast<KxOpNextCommentIdElement*>(
            kernel->GetElement(KxOpNextCommentIdElement::GetClass()->index));
    }
};

}  // namespace

TEST(KxOpKernelResults, ResultMessageMapsTheFailureBitsToTheirTexts) {
    // 0x1003f | 512 gives 5 just as 512 alone does, so the extra bits do not disturb the match. 64
    // | 128 joins two known bits and falls to 8, the answer for 0.
    const struct {
        uint32_t code;
        int32_t text;
    } cases[] = {{64, 3},   {0x10040, 3},       {128, 4},      {256, 4},     {512, 5},
                 {2048, 7}, {4096, 6},          {8192, 57},    {0x4000, 41}, {0x8000, 43},
                 {1024, 8}, {0x1003f | 512, 5}, {64 | 128, 8}, {0, 8}};
    for (const auto& c : cases) EXPECT_EQ(KxOpKernel::ResultMessage(c.code), c.text) << c.code;
}

TEST_F(KxOpKernelIds, AFirstReadMakesTheCountersAndAdvancingGivesConsecutiveIds) {
    EXPECT_EQ(Counters(), nullptr);
    EXPECT_EQ(kernel->AllocateCommentId(false), 1u) << "the element is made and its counter read";
    ASSERT_NE(Counters(), nullptr);
    EXPECT_EQ(Counters()->nextCommentId, 1u) << "reading does not advance";
    EXPECT_EQ(kernel->AllocateCommentId(true), 1u);
    EXPECT_EQ(kernel->AllocateCommentId(true), 2u);
    EXPECT_EQ(kernel->AllocateCommentId(false), 3u);
    EXPECT_EQ(kernel->AllocateRedlineId(false), 1u) << "the second counter runs apart";
    EXPECT_EQ(kernel->AllocateRedlineId(true), 1u);
    EXPECT_EQ(Counters()->nextCommentId2, 2u);
    EXPECT_EQ(Counters()->nextCommentId, 3u);
}

TEST_F(KxOpKernelIds, AnAdvanceUnderAForeignLockChangesNothing) {
    // Makes the element before the foreign lock exists, so the read under that lock finds a
    // counter.
    kernel->AllocateCommentId(false);
    kernel_testing::RecordingNotify holder("holder", nullptr);
    KxOpStateRegistration* lock =
        kernel->WatchElementClass(KxOpNextCommentIdElement::GetClass(), eChannelEdit, &holder, 0);
    ASSERT_NE(lock, nullptr);
    // Ids start at 1, which leaves 0 free to mean that no id was given.
    EXPECT_EQ(kernel->AllocateCommentId(true), 0u);
    EXPECT_EQ(Counters()->nextCommentId, 1u);
    EXPECT_EQ(kernel->AllocateCommentId(false), 1u) << "an existing counter is read without a lock";
    EXPECT_EQ(kernel->Release(lock), 0);
    EXPECT_EQ(kernel->AllocateCommentId(true), 1u);
}

}  // namespace kernel_ids_test

namespace kernel_ids_test {

TEST(KxOpKernelUndoSwitches, SuspensionsNestAndTheLimitStartsAtTheDefault) {
    kernel_testing::KernelFixture fixture;
    KxOpKernel& k = *fixture.kernel;
    EXPECT_EQ(KxOpKernel::DefaultUndoLimit(), 524288);
    EXPECT_EQ(k.GetUndoLimit(), KxOpKernel::DefaultUndoLimit());
    EXPECT_FALSE(k.IsUndoSuspended());
    k.SuspendUndo();
    k.SuspendUndo();
    k.ResumeUndo();
    EXPECT_TRUE(k.IsUndoSuspended()) << "one suspension is still open";
    k.ResumeUndo();
    EXPECT_FALSE(k.IsUndoSuspended());
    // No suspension is open here, so the count has to stay at 0. If it fell to -1, the next
    // SuspendUndo would only bring it back to 0.
    k.ResumeUndo();
    k.SuspendUndo();
    EXPECT_TRUE(k.IsUndoSuspended()) << "a resume too many does not cancel a later suspension";
    k.ResumeUndo();
}

}  // namespace kernel_ids_test
