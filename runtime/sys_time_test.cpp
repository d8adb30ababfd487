/*
 * Drives the KxUSysTime functions through their public interface and checks calendar conversions,
 * ISO texts, locale texts and clock readings against fixed values. Fixture tests run between Init
 * and Term. The two plain tests call these themselves, because they look at the state before Init
 * or need the option system up first. Both start by asserting that the clock is not initialised,
 * so a test that leaves it running breaks them. Locale tests steer the formatting through LC_ALL,
 * and one test swaps the clock source for a local struct that it changes as it goes.
 */
#include "runtime/sys_time.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "runtime/option_set.h"
#include "runtime/string.h"
#include "testing/scoped_env.h"

namespace sys_time_test {

namespace {

// Pairs of surrogates are joined into one UTF-8 character. A null buffer becomes an empty text,
// since building a std::string from a null pointer is undefined.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

class SysTime : public ::testing::Test {
protected:
    void SetUp() override { KxUSysTime::Init(); }
    void TearDown() override { KxUSysTime::Term(); }
};

}  // namespace

TEST_F(SysTime, ParsesIsoTexts) {
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t time;
    };
    // Fields are checked against fixed ranges, not against the length of the month, and the
    // calendar conversion then carries any excess. Second 61 is the highest accepted: 23:59:61 on
    // 31 December 2000 is 61 seconds after 23:59:00, which gives 00:00:01 on 1 January 2001.
    const Case cases[] = {
        {u"1970-01-01T00:00:00", true, 0},
        {u"2026-02-30T10:00:00", true, 1772445600},  // day 30 of February rolls into March
        {u"2026-03-02T10:00:00", true, 1772445600},
        {u"2000-12-31T23:59:61", true, 978307201},
        {u"2026-13-01T00:00:00", false, 0},
        {u"2026-00-01T00:00:00", false, 0},
        {u"2026-01-32T00:00:00", false, 0},
        {u"2026-01-01T24:00:00", false, 0},
        {u"2026-01-01T00:60:00", false, 0},
        {u"2026-01-01T00:00:62", false, 0},
        {u"2026-01-01T00:00:00Z", false, 0},
        {u"2026-01-01T00:00:0", false, 0},
        {u"2026-01-01 00:00:00", false, 0},
        {u"1969-12-31T23:59:59", false, 0},
        {u"2026-01-01T00:00:\u00e90", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // The preset 42 shows that a failed parse leaves the caller's variable untouched.
        int64_t time = 42;
        EXPECT_EQ(KxUSysTime::ParseIso(c.text, &time), c.ok);
        EXPECT_EQ(time, c.ok ? c.time : 42);
    }
    int64_t time = 0;
    EXPECT_FALSE(KxUSysTime::ParseIso(nullptr, &time));
    EXPECT_FALSE(KxUSysTime::ParseIso(u"1970-01-01T00:00:00", nullptr));
}

TEST_F(SysTime, FormatsIsoTextsThatParseBack) {
    KxUString out;
    ASSERT_TRUE(KxUSysTime::FormatIso(0, &out));
    EXPECT_EQ(Narrow(out.GetData()), "1970-01-01T00:00:00");
    EXPECT_FALSE(KxUSysTime::FormatIso(-1, &out));
    // The string still held the 1970 text from the call before, so a length of 0 proves that
    // failure empties it.
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_FALSE(KxUSysTime::FormatIso(0, nullptr));
    // A five-digit year does not fit the 19-character form.
    EXPECT_FALSE(KxUSysTime::FormatIso(253402300800, &out));
    // The last value is 9999-12-31T23:59:59, the final second with a four-digit year; one second
    // more is the value refused above.
    for (int64_t t : {int64_t(1), int64_t(1772445600), int64_t(253402300799)}) {
        ASSERT_TRUE(KxUSysTime::FormatIso(t, &out));
        int64_t back = -1;
        ASSERT_TRUE(KxUSysTime::ParseIso(out.GetData(), &back));
        EXPECT_EQ(back, t);
    }
}

TEST_F(SysTime, ConvertsBreakdownsAndRejectsTimesBefore1970) {
    tm breakdown{};
    bool ok = false;
    ASSERT_TRUE(KxUSysTime::ToUtc(&breakdown, 1772445600, &ok));
    EXPECT_TRUE(ok);
    // The breakdown follows the C library: years count from 1900 and months from 0, so 126 and 2
    // mean March 2026.
    EXPECT_EQ(breakdown.tm_year, 126);
    EXPECT_EQ(breakdown.tm_mon, 2);
    EXPECT_EQ(breakdown.tm_mday, 2);
    EXPECT_EQ(breakdown.tm_hour, 10);
    EXPECT_EQ(KxUSysTime::FromUtc(&breakdown, &ok), 1772445600);
    EXPECT_TRUE(ok);
    tm local{};
    // Going out and back through local time must cancel whatever the machine's time zone is, so no
    // local field is compared.
    ASSERT_TRUE(KxUSysTime::ToLocal(&local, 1772445600));
    EXPECT_EQ(KxUSysTime::FromLocal(&local), 1772445600);
    // Year 69 is 1969, whose negative time FromUtc turns into -1 with the flag cleared.
    breakdown.tm_year = 69;
    EXPECT_EQ(KxUSysTime::FromUtc(&breakdown, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(KxUSysTime::FromUtc(nullptr, &ok), -1);
    EXPECT_FALSE(ok);
}

TEST_F(SysTime, ConvertsEpochs) {
    // Both constants are the start of 1970 in 100 ns units: 11644473600 seconds after 1601 and
    // 62135596800 seconds after year 1, each times 10000000.
    EXPECT_EQ(KxUSysTime::FromFileTime(116444736000000000), 0);
    EXPECT_EQ(KxUSysTime::ToFileTime(0), 116444736000000000);
    EXPECT_EQ(KxUSysTime::ToDotNetTicks(0), 621355968000000000);
    EXPECT_EQ(KxUSysTime::FromDotNetTicks(621355968000000000), 0);
    EXPECT_EQ(KxUSysTime::FromFileTime(KxUSysTime::ToFileTime(1772445600)), 1772445600);
    EXPECT_EQ(KxUSysTime::FromDotNetTicks(KxUSysTime::ToDotNetTicks(1772445600)), 1772445600);
}

TEST_F(SysTime, FormatsDatesInTheUserLocale) {
    // This object only probes whether the locale is installed. The formatter builds its own from
    // the environment, which is why LC_ALL is set afterwards.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    freelocale(german);
    KxTestScopedEnv env("LC_ALL", "de_DE.UTF-8");
    char16_t buffer[100];
    ASSERT_TRUE(KxUSysTime::FormatDate(1772445600, buffer, 100, false));
    EXPECT_EQ(Narrow(buffer), "02.03.2026");
    ASSERT_TRUE(KxUSysTime::FormatTime(1772445600, buffer, 100, false));
    EXPECT_EQ(Narrow(buffer), "10:00:00");
    ASSERT_TRUE(KxUSysTime::FormatDateTime(1772445600, buffer, 100, false));
    EXPECT_EQ(Narrow(buffer), "10:00:00 02.03.2026");
}

TEST_F(SysTime, DateTextsMustFitTheBuffer) {
    KxTestScopedEnv env("LC_ALL", "C");
    char16_t buffer[100];
    ASSERT_TRUE(KxUSysTime::FormatDate(0, buffer, 100, false));
    EXPECT_EQ(Narrow(buffer), "01/01/70");
    // The date has 8 characters, so 9 units with the terminator are just enough and 8 are not.
    // Time, blank and date make 17 characters and need 18.
    EXPECT_TRUE(KxUSysTime::FormatDate(0, buffer, 9, false));
    EXPECT_FALSE(KxUSysTime::FormatDate(0, buffer, 8, false));
    ASSERT_TRUE(KxUSysTime::FormatDateTime(0, buffer, 18, false));
    EXPECT_EQ(Narrow(buffer), "00:00:00 01/01/70");
    EXPECT_FALSE(KxUSysTime::FormatDateTime(0, buffer, 17, false));
    // Two days after the epoch keeps the year at 70 in every zone; time 0 would show 69 west of
    // Greenwich.
    ASSERT_TRUE(KxUSysTime::FormatDate(172800, buffer, 100, true));
    const std::string local = Narrow(buffer);
    ASSERT_EQ(local.size(), 8u);
    EXPECT_EQ(local.substr(6), "70");  // 3 January 1970, a day off at most in any time zone
    EXPECT_TRUE(local[2] == '/' && local[5] == '/');
}

TEST_F(SysTime, ClocksAdvance) {
    EXPECT_EQ(KxUSysTime::GetTickFrequency(), 1000);
    EXPECT_EQ(KxUSysTime::GetTickResolution(), 1000);
    EXPECT_TRUE(KxUSysTime::UsesPerformanceCounter());
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 1000000000);
    const int64_t ticks = KxUSysTime::GetTickCount();
    const int64_t counter = KxUSysTime::GetPerformanceCounter();
    EXPECT_GT(ticks, 0);
    timespec pause{0, 20000000};
    nanosleep(&pause, nullptr);
    // The tick check leaves one millisecond of slack, while the nanosecond counter must show the
    // full 20 ms pause.
    EXPECT_GE(KxUSysTime::GetTickCount() - ticks, 19);
    EXPECT_GE(KxUSysTime::GetPerformanceCounter() - counter, 20000000);
    EXPECT_NEAR(KxUSysTime::GetSecondsSinceStart(), double(KxUSysTime::GetTickCount()) / 1000.0, 0.5);
    EXPECT_NEAR(double(KxUSysTime::Now()), double(time(nullptr)), 2.0);
}

TEST(SysTimeComponent, CounterIsOffUntilInitialised) {
    ASSERT_EQ(KxUSysTime::IsInitialised(), 0);
    EXPECT_FALSE(KxUSysTime::UsesPerformanceCounter());
    EXPECT_EQ(KxUSysTime::GetPerformanceCounter(), 0);
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 0);
    KxUSysTime::Init();
    EXPECT_EQ(KxUSysTime::IsInitialised(), 1);
    KxUSysTime::Term();
    EXPECT_EQ(KxUSysTime::IsInitialised(), 0);
}

TEST_F(SysTime, TestClockReplacesTicksCounterAndInterval) {
    // The system's values are kept so that the end of the test can compare with them instead of
    // assuming them.
    const int32_t resolution = KxUSysTime::GetTickResolution();
    const bool counter = KxUSysTime::UsesPerformanceCounter();
    KxUSysTimeTestClock clock{1234, 99, 1000000, 15625};
    KxUSysTime::SetTestClock(&clock);
    EXPECT_EQ(KxUSysTime::GetTickCount(), 1234);
    EXPECT_DOUBLE_EQ(KxUSysTime::GetSecondsSinceStart(), 1.234);
    EXPECT_TRUE(KxUSysTime::UsesPerformanceCounter());
    EXPECT_EQ(KxUSysTime::GetPerformanceCounter(), 99);
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 1000000);
    EXPECT_EQ(KxUSysTime::GetTickResolution(), 15625);
    // The clock is held by pointer, so a changed field shows at once without another SetTestClock.
    clock.tickCount += 10;
    EXPECT_EQ(KxUSysTime::GetTickCount(), 1244);
    clock.frequency = 0;
    EXPECT_FALSE(KxUSysTime::UsesPerformanceCounter());
    // The struct still holds 99, but a frequency of 0 switches the counter off and hides it.
    EXPECT_EQ(KxUSysTime::GetPerformanceCounter(), 0);
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 0);
    // Must run before the local struct goes out of scope. The checks above are EXPECT, not ASSERT,
    // so a failing one cannot return early and skip this.
    KxUSysTime::SetTestClock(nullptr);
    EXPECT_EQ(KxUSysTime::GetTickResolution(), resolution);
    EXPECT_EQ(KxUSysTime::UsesPerformanceCounter(), counter);
    EXPECT_GT(KxUSysTime::GetTickCount(), 1244);
}

TEST(SysTimeComponent, TimingOptionDecidesOnTheCounter) {
    ASSERT_EQ(KxUSysTime::IsInitialised(), 0);
    constexpr const char* kOption = "model.performance.timing.allow_performance_counter_timing";
    KxUOption::Init();
    // Init defines the option with a default of true, and Term removes it again, so options must
    // be up before the clock starts and until it has stopped.
    KxUSysTime::Init();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined(kOption));
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool(kOption));
    EXPECT_TRUE(KxUSysTime::UsesPerformanceCounter());
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 1000000000);
    KxUSysTime::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(kOption));
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet(kOption), nullptr);

    // A stored false, loaded before the clock starts.
    KxUExOptionSet* loaded = new KxUExOptionSet();
    loaded->DefineBool(kOption, false, 0, 0, nullptr, nullptr);
    loaded->MarkDefaults(false);
    KxUOptionSet::SetGlobalLoaded(loaded);
    // The loaded false must survive the definition made here; if the default replaced it, the
    // counter would come on.
    KxUSysTime::Init();
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool(kOption));
    EXPECT_FALSE(KxUSysTime::UsesPerformanceCounter());
    EXPECT_EQ(KxUSysTime::GetPerformanceFrequency(), 0);
    EXPECT_EQ(KxUSysTime::GetPerformanceCounter(), 0);
    KxUSysTime::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(kOption));
    KxUOption::Term();
    EXPECT_EQ(KxUOption::IsInitialised(), 0);
}

}  // namespace sys_time_test
