/*
 * Runs threads at each kind the table accepts, and at some it rejects, and compares the nice value
 * the kernel reports with the expected one. The routine under test reads its own value from /proc
 * and stores it in a record on the test's stack, so a test must see the routine finish before that
 * record goes away. Join gives that wait in the lowering test; the tests without a join by the
 * object spin on the run count instead.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace thread_test {

namespace {

// The nice value of the calling thread as the kernel reports it (field 19 of its stat line).
int ReadNiceFromProc() {
    // The path names the calling thread, because Linux keeps a nice value for each thread and the
    // process-wide stat line would show the main thread's.
    const std::string path = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return 1000;
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = 0;
    // The search runs from the right because the command name in parentheses may itself hold
    // blanks and parentheses, which would upset a count of blanks from the start.
    const char* p = std::strrchr(line, ')');
    if (!p) return 1000;
    ++p;
    // p is at the blank before field 3 (the state); each step moves to the blank before the next.
    for (int field = 3; field < 19 && p; ++field) p = std::strchr(p + 1, ' ');
    return p ? std::atoi(p + 1) : 1000;
}

// Atomic because the new thread writes while the test polls; 1000 lies outside -20 to 19, so it
// marks a value never read.
struct Observed {
    std::atomic<int> runs{0};
    std::atomic<int> nice{1000};
};

uint32_t Observe(void* argument) {
    Observed* observed = static_cast<Observed*>(argument);
    observed->nice = ReadNiceFromProc();
    // Counted last, so a test that sees runs change also sees the nice value, and the routine
    // touches the record no more.
    ++observed->runs;
    return 0;
}

class KxUThreadTest : public ::testing::Test {
protected:
    void SetUp() override { KxUThread::Init(); }
    void TearDown() override { KxUThread::Term(); }
};

}  // namespace

TEST_F(KxUThreadTest, KindsOutsideTheTableStartNothing) {
    for (int32_t kind : {4, -4, 15, -15}) {
        SCOPED_TRACE(kind);
        Observed observed;
        KxUThread thread;
        EXPECT_FALSE(thread.Create(Observe, &observed, kind));
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.Join());
        EXPECT_EQ(observed.runs, 0);
    }
}

TEST_F(KxUThreadTest, LoweringKindsRunTheRoutineAtTheShiftedNiceValue) {
    const int creator = ReadNiceFromProc();
    ASSERT_NE(creator, 1000);
    struct Case {
        int32_t kind;
        int shift;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, 5}, Case{-2, 10}, Case{-3, 19}}) {
        SCOPED_TRACE(c.kind);
        Observed observed;
        KxUThread thread;
        ASSERT_TRUE(thread.Create(Observe, &observed, c.kind));
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_TRUE(thread.Join());
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(observed.runs, 1);
        // With a creator at 5, kind -3 asks for 24 and is held at 19.
        EXPECT_EQ(observed.nice, std::min(creator + c.shift, 19));
    }
    EXPECT_EQ(ReadNiceFromProc(), creator);
}

TEST_F(KxUThreadTest, RaisingKindsRunEvenWithoutThePrivilegeToRaise) {
    const int creator = ReadNiceFromProc();
    struct Case {
        int32_t kind;
        int shift;
    };
    for (const Case& c : {Case{1, -5}, Case{2, -10}, Case{3, -20}}) {
        SCOPED_TRACE(c.kind);
        Observed observed;
        uintptr_t handle = 0;
        ASSERT_TRUE(KxUThread::Start(&handle, Observe, &observed, c.kind));
        EXPECT_NE(handle, 0u);
        while (observed.runs == 0) sched_yield();
        EXPECT_TRUE(observed.nice == creator || observed.nice == std::max(creator + c.shift, -20))
            << observed.nice;
        // Start hands back a bare handle with no object to release it, so the test joins it.
        pthread_join(pthread_t(handle), nullptr);
    }
}

TEST_F(KxUThreadTest, AThreadNotJoinedIsLeftToEndOnItsOwn) {
    Observed observed;
    {
        // Leaving this block runs the destructor, which detaches the running thread; observed is
        // declared outside so that it outlives the block.
        KxUThread thread;
        ASSERT_TRUE(thread.Create(Observe, &observed, 0));
    }
    while (observed.runs == 0) sched_yield();
    EXPECT_EQ(observed.runs, 1);
}

}  // namespace thread_test
