/*
 * Tests how the trace switch and trace level together decide which log calls write, and what text
 * those calls leave behind. The fixture resets this process-wide state after each test, because
 * the first test expects tracing to be off before it sets anything. Each test then sets switch and
 * level itself and checks the results against them.
 */
#include "runtime/log_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"
#include "testing/log_capture.h"

namespace log_trace_test {

namespace {

class Tracing : public ::testing::Test {
protected:
    void SetUp() override {
        KxUError::Init();
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        KxUSysError::EnableTrace(0);
        KxUSysError::SetTraceLevel(1);
        KxUSysError::SetLogFlags(0);
        KxUError::Term();
        KxUSysError::ClearLog();
    }
};

TEST_F(Tracing, LevelIsEnabledWhenTracingIsOnAndTheTraceLevelReachesIt) {
    EXPECT_FALSE(KxUSysError::IsLogLevelEnabled(1)) << "tracing is off at load";
    struct Case {
        int32_t trace;
        int32_t traceLevel;
        int32_t level;
        bool enabled;
    };
    // A level passes when trace is non-zero and level <= traceLevel, compared as signed numbers:
    // {7, 2, -5} passes, while {1, -1, 0} fails because 0 > -1.
    const Case cases[] = {
        {0, 1, 1, false}, {0, 5, 0, false},  {1, 1, 1, true},  {1, 1, 2, false},
        {1, 3, 2, true},  {1, 3, 3, true},   {1, 3, 4, false}, {1, 0, 1, false},
        {1, 0, 0, true},  {1, -1, 0, false}, {7, 2, -5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trace << " " << c.traceLevel << " " << c.level);
        KxUSysError::EnableTrace(c.trace);
        KxUSysError::SetTraceLevel(c.traceLevel);
        EXPECT_EQ(KxUSysError::IsLogLevelEnabled(c.level), c.enabled);
        EXPECT_EQ(KxULogLine(c.level).IsEnabled(), c.enabled);
        EXPECT_EQ(bool(KxULogLine(c.level)), c.enabled);
    }
    // The last case left trace 7 and level 2 in force, so a default-constructed line is disabled
    // even with tracing on, and -5 below passes.
    EXPECT_FALSE(KxULogLine().IsEnabled());
    KxULogLine copy = KxULogLine(-5);
    EXPECT_TRUE(copy.IsEnabled());
}

TEST_F(Tracing, DisabledLevelsWriteNothingEnabledOnesWriteExactly) {
    KxUSysError::EnableTrace(1);
    KxUSysError::SetTraceLevel(2);
    EXPECT_FALSE(KxULogLevelPrintf(3, "%s", "no"));
    EXPECT_FALSE(KxULogLevelPrintfW(3, u"%ls", u"no"));
    EXPECT_FALSE(KxULogPrintf(3, nullptr, nullptr, "no"));
    EXPECT_FALSE(KxULogPrintfW(3, nullptr, nullptr, u"no"));
    EXPECT_FALSE(KxULogWriteW(3, u"no"));
    EXPECT_EQ(KxTestLogText(), "");

    KxUSysError::SetLogFlags(1 | 2 | 4 | 8);
    EXPECT_EQ(KxUSysError::GetLogFlags(), 15);
    EXPECT_TRUE(KxULogLevelPrintf(2, "%d-%s;", 7, "a"));
    EXPECT_TRUE(KxULogLevelPrintfW(1, u"%ls;", u"\u00e9"));
    EXPECT_TRUE(KxULogPrintf(2, "ctx", "ctx", "%u;", 9u));
    EXPECT_TRUE(KxULogPrintfW(0, "ctx", nullptr, u"%d;", -1));
    // The text is written as it stands, so %d survives into the expected log.
    EXPECT_TRUE(KxULogWriteW(2, u"w%d"));
    EXPECT_EQ(KxTestLogText(), "7-a;\xC3\xA9;9;-1;w%d") << "no decorations, no line breaks";
}

}  // namespace

}  // namespace log_trace_test
