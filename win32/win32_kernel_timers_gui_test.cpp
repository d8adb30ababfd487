// The Win32 kernel's one-shot timers with wx up: ticks driven directly over a tick count the test
// sets, and one real timer.
#include <gtest/gtest.h>

#include "testing/gui_pump.h"
#include "win32/kernel_timer_window.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_ex.h"
#include "win32/win32_kernel_testing.h"

namespace win32_kernel_timers_gui_test {

using namespace win32_kernel_testing;

// Members are built from top to bottom and destroyed the other way round, so the components run
// before the kernel is made and end after it has gone. The callbacks and the log go before the
// kernel, and some tests end with one-shots still pending, so the kernel's destructor must not
// call them.
class KxOmWin32KernelTimers : public testing::Test {
protected:
    // Stands in for one tick of the wx timer. StartTimer does start that timer, but these tests
    // run no event loop, so its own ticks do not arrive between the calls.
    void Tick() { KxOmWin32KernelTimerProc(kernel.GetTimerWindow(), KxOmWin32KernelTimerWindow::eTimerId); }
    bool Running() const { return kernel.GetTimerWindow()->IsTimerRunning(); }

    KernelComponents components;
    KxOmWin32Kernel kernel{nullptr, false};
    FiringLog log;
    RecordingTimer a{"a", &log};
    RecordingTimer b{"b", &log};
    RecordingTimer c{"c", &log};
};

TEST_F(KxOmWin32KernelTimers, DueTimersFireOnceInSlotOrderOnTheFirstTickAfterTheirMillisecond) {
    TickSource ticks(1000);
    ASSERT_NE(kernel.GetTimerWindow(), nullptr);
    // The due tick is the current one plus the delay in milliseconds, here 1000 + 20 = 1020. A
    // timer fires once the count is past its due tick, so 1020 is still too early and 1021 is the
    // first that fires it.
    EXPECT_EQ(kernel.StartTimer(0.02, &a), 1);
    EXPECT_EQ(kernel.StartTimer(0.02, &b), 2);
    EXPECT_EQ(kernel.StartTimer(0.0, &c), 3);
    EXPECT_TRUE(Running());
    // This is the id of the one wx timer behind all the one-shots, not a slot: it stays 1 with
    // three of them pending and is 0 when the wx timer is stopped.
    EXPECT_EQ(kernel.GetTimerId(), 1);
    Tick();  // c is due at 1000 itself: not yet
    EXPECT_TRUE(log.empty());
    TickSource::Now() = 1001;
    Tick();
    EXPECT_EQ(log, (FiringLog{{"c", 3}}));
    TickSource::Now() = 1020;
    Tick();
    EXPECT_EQ(log.size(), 1u);
    TickSource::Now() = 1021;
    Tick();
    EXPECT_EQ(log, (FiringLog{{"c", 3}, {"a", 1}, {"b", 2}}));
    // A fired timer has left its slot, so a much later tick finds nothing to repeat.
    TickSource::Now() = 5000;
    Tick();
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(kernel.GetActiveTimerCount(), 0);
}

TEST_F(KxOmWin32KernelTimers, FreedIdsAreHandedOutAgainFirstFreeSlotFirst) {
    TickSource ticks(0);
    EXPECT_EQ(kernel.StartTimer(1.0, &a), 1);
    EXPECT_EQ(kernel.StartTimer(0.0, &b), 2);
    EXPECT_EQ(kernel.StartTimer(1.0, &c), 3);
    kernel.StopTimer(1, &a);
    TickSource::Now() = 1;
    Tick();  // b fires: slots 1 and 2 are free
    EXPECT_EQ(log, (FiringLog{{"b", 2}}));
    // Slot 3 still holds c, so the next three starts get 1, 2 and then 4. One callback may wait in
    // several slots: a ends up in both 2 and 4.
    EXPECT_EQ(kernel.StartTimer(0.5, &b), 1);
    EXPECT_EQ(kernel.StartTimer(0.5, &a), 2);
    EXPECT_EQ(kernel.StartTimer(0.5, &a), 4);
    EXPECT_EQ(kernel.GetActiveTimerCount(), 4);
}

TEST_F(KxOmWin32KernelTimers, ATimerAcrossTheWrapOfTheTickCountWaitsItsDelay) {
    TickSource ticks(0xFFFFFFF0u);
    // 50 ms after 0xFFFFFFF0 is 0x100000022, which wraps to 0x22. Comparing the plain values would
    // fire the timer at once, as 0xFFFFFFF0 is greater than 0x22; only the difference between the
    // two ticks gives the right answer.
    EXPECT_EQ(kernel.StartTimer(0.05, &a), 1);
    for (uint32_t now : {0xFFFFFFF0u, 0xFFFFFFFFu, 0u, 0x21u}) {
        SCOPED_TRACE(now);
        TickSource::Now() = now;
        Tick();
        EXPECT_TRUE(log.empty());
    }
    TickSource::Now() = 0x23u;  // due at 0x22
    Tick();
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
}

TEST_F(KxOmWin32KernelTimers, DelaysOfCallersNeverOverflowTheDueTick) {
    struct Case {
        double seconds;
        uint32_t firesAt;  // the first tick that fires it, from 100
    };
    // Not-a-number, negative delays and 0.4 ms all count as no delay: due at 100, fired at 101.
    // Anything too long is held to 0x7fffffff ms, the longest wait a signed 32-bit difference can
    // express. The last case is 2147483647.5 ms, just half a millisecond above that limit.
    const Case cases[] = {
        {std::nan(""), 101},
        {-5.0, 101},
        {-1e300, 101},
        {0.0004, 101},
        {1e300, 100 + 0x7fffffffu + 1},
        {std::numeric_limits<double>::infinity(), 100 + 0x7fffffffu + 1},
        {2147483.6475, 100 + 0x7fffffffu + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Each case starts again from tick 100. The timer of the case before has fired and freed
        // its slot, so the id is 1 every time.
        TickSource ticks(100);
        log.clear();
        const int32_t id = kernel.StartTimer(c.seconds, &a);
        ASSERT_EQ(id, 1);
        TickSource::Now() = c.firesAt - 1;
        Tick();
        EXPECT_TRUE(log.empty());
        TickSource::Now() = c.firesAt;
        Tick();
        EXPECT_EQ(log, (FiringLog{{"a", 1}}));
    }
}

TEST_F(KxOmWin32KernelTimers, ACallbackThatStartsATimerSeesItFireOnTheNextTick) {
    TickSource ticks(10);
    a.onFire = [this](KxOpKernel* k, int32_t) {
        EXPECT_EQ(k, &kernel);
        EXPECT_EQ(kernel.StartTimer(0.0, &b), 1);  // a's slot is free again
        // Both new timers start at tick 11 and are due at 11 itself, so the tick under way cannot
        // fire them, even though slot 3 comes after the slot it is serving. They fire at 12, while
        // the five-second timer in slot 2 waits on.
        EXPECT_EQ(kernel.StartTimer(0.0, &c), 3);
    };
    EXPECT_EQ(kernel.StartTimer(0.0, &a), 1);
    EXPECT_EQ(kernel.StartTimer(5.0, &c), 2);
    TickSource::Now() = 11;
    Tick();
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
    TickSource::Now() = 12;
    Tick();
    EXPECT_EQ(log, (FiringLog{{"a", 1}, {"b", 1}, {"c", 3}}));
}

TEST_F(KxOmWin32KernelTimers, TheWxTimerRunsOnlyWhileAOneShotIsPending) {
    TickSource ticks(0);
    EXPECT_FALSE(Running());
    kernel.StartTimer(0.0, &a);
    EXPECT_TRUE(Running());
    TickSource::Now() = 1;
    Tick();  // a fires; the timer runs on until a tick finds nothing
    EXPECT_TRUE(Running());
    // This tick finds no one-shot pending, and that is what stops the wx timer and sets its id
    // back to 0. The next start has to bring it up again.
    Tick();
    EXPECT_FALSE(Running());
    EXPECT_EQ(kernel.GetTimerId(), 0);
    EXPECT_EQ(kernel.StartTimer(0.0, &b), 1);
    EXPECT_TRUE(Running());
    EXPECT_EQ(kernel.GetTimerId(), 1);
    // Cancelled before its tick, b never fires; the tick that follows finds an empty table and
    // stops the wx timer.
    kernel.StopTimer(1, &b);
    Tick();
    EXPECT_FALSE(Running());
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
}

TEST_F(KxOmWin32KernelTimers, CancelsOfOtherCallbacksOrFreeSlotsWarnAndKeepThePendingTimer) {
    TickSource ticks(0);
    WarningLog warnings;
    EXPECT_EQ(kernel.StartTimer(0.0, &a), 1);
    EXPECT_EQ(kernel.StartTimer(0.0, &b), 2);
    TickSource::Now() = 1;
    b.onFire = [](KxOpKernel*, int32_t) {};
    // A cancel has to name both the slot and the callback waiting in it. A mismatch warns and
    // leaves a pending in slot 1, as does a null callback.
    kernel.StopTimer(1, &b);
    kernel.StopTimer(1, nullptr);
    kernel.StopTimer(2, &b);  // slot 2 free from here on
    // Null must not count as a match for a slot that holds no callback, so a free slot warns for
    // null just as it does for b.
    kernel.StopTimer(2, nullptr);
    kernel.StopTimer(2, &b);
    kernel.StopTimer(0, &a);
    kernel.StopTimer(99, &a);
    const std::vector<std::u16string> expected = {u"Wrong interface in CancelOneShotTimer for id 1",
                                                  u"Wrong interface in CancelOneShotTimer for id 1",
                                                  u"Wrong interface in CancelOneShotTimer for id 2",
                                                  u"Wrong interface in CancelOneShotTimer for id 2",
                                                  u"Bad id in CancelOneShotTimer, 0",
                                                  u"Bad id in CancelOneShotTimer, 99"};
    EXPECT_EQ(warnings.Messages(), expected);
    EXPECT_EQ(kernel.GetActiveTimerCount(), 1);
    // Only a is left, due at 0 with the count at 1, so it fires in spite of the failed cancels.
    // This tick found something to do, hence the wx timer still runs.
    Tick();
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
    EXPECT_TRUE(Running());
}

TEST_F(KxOmWin32KernelTimers, TicksOfAnotherIdOrAWindowWithoutKernelWarnAndFireNothing) {
    TickSource ticks(0);
    WarningLog warnings;
    kernel.StartTimer(0.0, &a);
    // The timer is overdue from here on, so any of the three calls below that got as far as the
    // table would fire it. The proper tick at the end shows that it was still waiting.
    TickSource::Now() = 5;
    KxOmWin32KernelTimerProc(kernel.GetTimerWindow(), 7);
    KxOmWin32KernelTimerWindow orphan(nullptr);
    KxOmWin32KernelTimerProc(&orphan, 1);
    KxOmWin32KernelTimerProc(nullptr, 1);
    const std::vector<std::u16string> expected = {u"Unknown event id on timer window, 7, expected 1",
                                                  u"NULL data on timer window", u"NULL data on timer window"};
    EXPECT_EQ(warnings.Messages(), expected);
    EXPECT_TRUE(log.empty());
    Tick();
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
}

TEST_F(KxOmWin32KernelTimers, ARealTimerOfFiftyMillisecondsFiresOnce) {
    // No tick source is set here, so the due tick comes from the real count and the ticks from the
    // wx timer while the waits pump events.
    EXPECT_EQ(kernel.StartTimer(0.05, &a), 1);
    KxTestWaitFor("the kernel's timer to fire", [this] { return !log.empty(); });
    KxTestWaitFor("the wx timer to stop with nothing pending", [this] { return !Running(); });
    // Stopped, the wx timer has no tick left that could fire the callback again.
    KxTestPump();
    EXPECT_EQ(log, (FiringLog{{"a", 1}}));
    EXPECT_EQ(kernel.GetTimerId(), 0);
}

TEST(KxOmWin32KernelEx, ADocumentGoneWithATimerPendingNeverCallsIt) {
    KxTestRuntimeScope runtime;
    KxOmWin32KernelEx::Init();
    // The log and the callback outlive the document, so a late tick would show up as an entry in
    // the log.
    FiringLog log;
    RecordingTimer timer("a", &log);
    {
        KxOmWin32KernelEx document(nullptr, false);
        document.CreateStandardTools();
        ASSERT_NE(document.GetTimerWindow(), nullptr);
        // With no delay, the first tick to reach the document after this millisecond would fire
        // the callback; the document goes without pumping events in between.
        EXPECT_EQ(document.StartTimer(0.0, &timer), 1);
        EXPECT_TRUE(document.GetTimerWindow()->IsTimerRunning());
        document.ReleaseTools();
    }
    // A timer of the test, due after the document's ticks were: those ticks have come and gone.
    KxTestWaitForTimer(3 * KxOmWin32KernelTimerWindow::eIntervalMs);
    EXPECT_TRUE(log.empty());
    KxOmWin32KernelEx::Term();
}

}  // namespace win32_kernel_timers_gui_test
