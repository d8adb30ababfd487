/*
 * Checks time stamps and timers against a clock that moves only when a test advances it, so each
 * limit can be probed one unit before and exactly at its value. Use installs the clock, stores the
 * preference if wanted and then starts KxUTime, in that order, because Init reads both once. Ticks
 * are milliseconds and, at the frequency of 1000000 used here, one count is one microsecond. The
 * two are advanced separately, which lets a test stall one clock or make them disagree.
 */
#include "runtime/timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/option_set.h"
#include "runtime/sys_time.h"

namespace timer_test {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr const char* kPreferOption = "model.performance.timing.prefer_performance_counter_timing";

// KxUTime over a clock the test moves: a counter in microseconds when frequency is set.
class KxUTimeTest : public ::testing::Test {
protected:
    // prefer: a stored preference for the counter, loaded before the clock starts.
    void Use(int64_t frequency, int32_t interval, bool prefer = false) {
        // In order: tick count, counter, counter frequency and clock interval. The different
        // starting counts show which clock a stamp came from.
        clock = {100000, 5000000, frequency, interval};
        KxUSysTime::SetTestClock(&clock);
        // Matched by the KxUOption::Term in TearDown, apart from the calls KxUTime makes for
        // itself.
        KxUOption::Init();
        if (prefer) {
            KxUExOptionSet* loaded = new KxUExOptionSet();
            loaded->DefineBool(kPreferOption, true, 0, 0, nullptr, nullptr);
            loaded->MarkDefaults(false);
            KxUOptionSet::SetGlobalLoaded(loaded);
        }
        KxUTime::Init();
        started = true;
    }
    void TearDown() override {
        // A test that never called Use has nothing to shut down.
        if (started) {
            KxUTime::Term();
            KxUOption::Term();
        }
        // The clock is a member of the fixture, so it is withdrawn before the fixture is
        // destroyed, and only after KxUTime has ended.
        KxUSysTime::SetTestClock(nullptr);
    }
    void Advance(int64_t ticks, int64_t counts) {
        clock.tickCount += ticks;
        clock.counter += counts;
    }

    KxUSysTimeTestClock clock{};
    bool started = false;
};

}  // namespace

TEST_F(KxUTimeTest, ModuleValuesFollowTheClocks) {
    Use(1000000, 15625);
    EXPECT_TRUE(KxUTime::IsCounterAvailable());
    EXPECT_FALSE(KxUTime::PrefersCounter());
    EXPECT_EQ(KxUTime::GetClockInterval(), 15625);
    EXPECT_DOUBLE_EQ(KxUTime::GetAgreementTolerance(), 15.625);
    EXPECT_DOUBLE_EQ(KxUTime::GetCounterLength(), 1e-6);
    EXPECT_DOUBLE_EQ(KxUTime::GetStampUnit(), 0.001);
    KxUTime::Term();
    // The resolution is read only in Init, so the change needs a restart to show. Zero then falls
    // back to the default of 10000.
    clock.interval = 0;
    KxUTime::Init();
    EXPECT_EQ(KxUTime::GetClockInterval(), 10000);
}

TEST_F(KxUTimeTest, TheStoredPreferenceChoosesTheCounterWhileOneIsOffered) {
    Use(1000000, 15625, true);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined(kPreferOption));
    EXPECT_TRUE(KxUTime::PrefersCounter());
    EXPECT_DOUBLE_EQ(KxUTime::GetStampUnit(), 1e-6);
    int64_t a = 0;
    KxUTime::Now(&a);
    EXPECT_EQ(a, clock.counter);
    // The ticks move by only 1 ms, so a difference of 0.25 s can come from nothing but the 250000
    // counts.
    Advance(1, 250000);
    int64_t b = 0;
    KxUTime::Now(&b);
    EXPECT_DOUBLE_EQ(KxUTime::SecondsBetween(b, a), 0.25);

    // Preferred, the counter serves even a coarse precision: 5000 us has no tick phase and a
    // guard of 31 ticks.
    KxUTimer timer;
    timer.Start(5000, 100000);
    // The counter stands still, so only the guard can end this timer.
    Advance(30, 0);
    EXPECT_FALSE(timer.HasExpired());
    Advance(1, 0);
    EXPECT_TRUE(timer.HasExpired());
    timer.Start(5000, 100000);
    // Here the ticks stand still, and exactly 5000 counts are enough because the timer waits only
    // while the count is below its duration.
    Advance(0, 5000);
    EXPECT_TRUE(timer.HasExpired());

    KxUTime::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(kPreferOption));
    // Without a counter the preference is dropped.
    clock.frequency = 0;
    KxUTime::Init();
    EXPECT_FALSE(KxUTime::PrefersCounter());
    // Init ignores the preference without a counter but leaves the option's value as it was
    // stored.
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool(kPreferOption));
    KxUTime::Now(&a);
    EXPECT_EQ(a, clock.tickCount);
}

TEST_F(KxUTimeTest, ThePreferenceIsAGlobalOptionOffByDefault) {
    Use(1000000, 15625);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined(kPreferOption));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool(kPreferOption));
    EXPECT_FALSE(KxUTime::PrefersCounter());
}

TEST_F(KxUTimeTest, WithoutACounterStampsAreTicks) {
    Use(0, 15625);
    EXPECT_FALSE(KxUTime::IsCounterAvailable());
    int64_t a = 0;
    KxUTime::Now(&a);
    EXPECT_EQ(a, clock.tickCount);
    Advance(1500, 0);
    int64_t b = 0;
    KxUTime::Now(&b);
    EXPECT_EQ(b - a, 1500);
    EXPECT_DOUBLE_EQ(KxUTime::SecondsBetween(b, a), 1.5);
    EXPECT_DOUBLE_EQ(KxUTime::SecondsBetween(a, b), -1.5);
    // This difference overflows int64, so it is taken in doubles: 2^63 plus 2^63 units of a
    // millisecond each.
    EXPECT_DOUBLE_EQ(KxUTime::SecondsBetween(kMax, kMin), 2.0 * 9223372036854775808.0 * 0.001);
}

TEST_F(KxUTimeTest, AddSecondsTruncatesAndSaturates) {
    Use(0, 15625);
    struct Case {
        const char* name;
        int64_t stamp;
        double seconds;
        int64_t result;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The unit is 0.001 s, so 0.0019 s is 1.9 units and moves the stamp by 1. The value 1e17 gives
    // 1e20 units, beyond int64 before any addition, while the last two cases add 1000 units that
    // fit but push the sum past the end.
    const Case cases[] = {
        {"whole", 1000, 1.5, 2500},
        {"truncated toward zero", 1000, 0.0019, 1001},
        {"negative truncated toward zero", 1000, -0.0019, 999},
        {"NaN", 1234, nan, 1234},
        {"plus infinity", 1234, inf, kMax},
        {"minus infinity", 1234, -inf, kMin},
        {"quotient beyond int64", 0, 1e17, kMax},
        {"quotient below int64", 0, -1e17, kMin},
        {"sum overflows", kMax - 10, 1.0, kMax},
        {"sum underflows", kMin + 10, -1.0, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t stamp = c.stamp;
        KxUTime::AddSeconds(&stamp, c.seconds);
        EXPECT_EQ(stamp, c.result);
    }
}

TEST_F(KxUTimeTest, TickTimersExpireAfterTheirTicks) {
    Use(0, 15625);
    KxUTimer timer;
    // A timer that was never started has no phase set and so counts as expired.
    EXPECT_TRUE(timer.HasExpired());
    // Zero ticks are already reached at the moment of starting.
    timer.Start(0, 100000);
    EXPECT_TRUE(timer.HasExpired());

    timer.Start(250000, 100000);
    Advance(249, 0);
    EXPECT_FALSE(timer.HasExpired());
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.249);
    Advance(1, 0);
    EXPECT_TRUE(timer.HasExpired());
    // The second poll finds the phase already cleared, so the answer does not change.
    EXPECT_TRUE(timer.HasExpired());

    timer.Start(250000, 100000);
    timer.Reset();
    EXPECT_TRUE(timer.HasExpired());
}

TEST_F(KxUTimeTest, CounterTimersWaitOnTicksAndAreBoundedByTheGuard) {
    Use(1000000, 15625);
    struct Case {
        const char* name;
        int64_t duration;
        int64_t tickPhase;  // 0: none
        int64_t guard;
    };
    // With the interval of 15625, the long tick phase is (100000 - 15625) / 1000 = 84 and its
    // guard (100000 + 31250) / 1000 = 131, both rounded down. The short guard counts two intervals
    // only, giving 31.
    const Case cases[] = {{"short", 5000, 0, 31}, {"long", 100000, 84, 131}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUTimer timer;
        // A precision below the clock interval chooses the counter.
        timer.Start(c.duration, 1000);
        if (c.tickPhase != 0) {
            // The counter has already covered the whole duration, but it is not consulted until
            // the last tick of the phase has passed.
            Advance(c.tickPhase - 1, c.duration);
            EXPECT_FALSE(timer.HasExpired()) << "still in the tick phase";
            Advance(1, 0);
        } else {
            Advance(0, c.duration);
        }
        EXPECT_TRUE(timer.HasExpired()) << "counter reached";

        timer.Start(c.duration, 1000);
        // The counter is frozen, so for the long timer the tick phase is over after 130 ticks and
        // the guard alone is left to end the wait.
        Advance(c.guard - 1, 0);
        EXPECT_FALSE(timer.HasExpired()) << "inside the guard";
        Advance(1, 0);
        EXPECT_TRUE(timer.HasExpired()) << "guard reached";

        timer.Start(c.duration, 1000);
        // Both limits are one unit short, so the single count that follows decides.
        Advance(c.guard - 1, c.duration - 1);
        EXPECT_FALSE(timer.HasExpired()) << "counter one short";
        Advance(0, 1);
        EXPECT_TRUE(timer.HasExpired());
    }
}

TEST_F(KxUTimeTest, ElapsedSecondsTrustTheCounterOnlyWhileTheTicksAgree) {
    Use(1000000, 15625);
    KxUTimer timer;
    timer.Start(100000, 1000);
    Advance(40, 40000);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.04);
    // The counter now reads 0.071 s against 0.04 s of ticks, well inside the band, so the counter
    // is returned.
    Advance(0, 31000);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.071);
    // 40 s apart: beyond twice the tolerance of 15.625, so the ticks win.
    Advance(0, 40000000);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.04);

    // A duration below the interval has no tick phase, so nothing is compared and the 1000 ticks
    // are ignored.
    timer.Start(5000, 1000);
    Advance(1000, 1234);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.001234);
    // A precision at or above the interval keeps a timer on ticks alone.
    timer.Start(5000, 15625);
    Advance(3, 999999);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), 0.003);
}

}  // namespace timer_test
