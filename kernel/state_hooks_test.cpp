/*
 * Checks the two host hooks in this process, and error reporting in child processes. The hook
 * tests share process-wide slots, so each clears its slot before it ends. The error tests start up
 * global error state and may end the process, so each case runs in a child and hands its result
 * back through exit code and captured output.
 */
#include "kernel/state_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kernel/error_report.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "testing/child_process.h"

namespace state_hooks_test {

namespace {

class CountingHook : public KxOpBusyHook {
public:
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    // Joins the first and third arguments as decimal text, so 1 and 2 give "12" and a swapped pair
    // would give "21".
    void Call4(void* a, void*, void* c) override {
        last = std::to_string(uintptr_t(a)) + std::to_string(uintptr_t(c));
    }
    int32_t begins = 0;
    int32_t ends = 0;
    std::string last;
};

TEST(KxOpBusyHook, ASecondHookIsRefusedAndNullAlwaysClears) {
    CountingHook first;
    CountingHook second;
    // Starts from an empty slot, whatever ran before.
    EXPECT_TRUE(KxOpSetBusyHook(nullptr));
    EXPECT_TRUE(KxOpSetBusyHook(&first));
    EXPECT_FALSE(KxOpSetBusyHook(&second));
    EXPECT_EQ(KxOpGetBusyHook(), &first);
    KxOpBusyHookBegin();
    KxOpBusyHookEnd();
    KxOpBusyHookCall4(reinterpret_cast<void*>(1), nullptr, reinterpret_cast<void*>(2));
    EXPECT_EQ(first.begins, 1);
    EXPECT_EQ(first.ends, 1);
    EXPECT_EQ(first.last, "12");
    EXPECT_EQ(second.begins, 0);
    EXPECT_TRUE(KxOpSetBusyHook(nullptr));
    EXPECT_EQ(KxOpGetBusyHook(), nullptr);
    EXPECT_TRUE(KxOpSetBusyHook(nullptr));
    KxOpBusyHookBegin();
    EXPECT_EQ(first.begins, 1);
}

TEST(KxOpNotifyHook, QueryAnswersTrueWithoutAHook) {
    class Refusing : public KxOpNotifyHook {
    public:
        bool Query(void*, void*, void*) override { return false; }
    } refusing;
    EXPECT_TRUE(KxOpNotifyHookQuery(nullptr, nullptr, nullptr));
    EXPECT_TRUE(KxOpSetNotifyHook(&refusing));
    // Offering the installed hook again fails as well, and leaves it in place for the query below.
    EXPECT_FALSE(KxOpSetNotifyHook(&refusing));
    EXPECT_FALSE(KxOpNotifyHookQuery(nullptr, nullptr, nullptr));
    EXPECT_EQ(KxOpGetNotifyHook(), &refusing);
    EXPECT_TRUE(KxOpSetNotifyHook(nullptr));
    EXPECT_TRUE(KxOpNotifyHookQuery(nullptr, nullptr, nullptr));
}

TEST(KxOpErrorReport, PrintsNothingBeforeTheErrorOutputIsUp) {
    KxTestChildResult r = KxTestRunInChild([] {
        // Exit code 9 marks a broken precondition, 8 a wrong return value and 0 success.
        if (KxUError::IsInitialised()) _exit(9);
        KxUSysError::Init();
        KxUSysError::EnableConsole(1);
        // Both calls are expected to return 1, so the return value can't show whether anything was
        // printed; the parent searches the output for that.
        const int32_t before = KxOpErrorReportPrint(eERROR, nullptr, 7, nullptr, u"too early");
        KxUError::Init();
        const int32_t after = KxOpErrorReportPrint(eWARNING, nullptr, 8, nullptr, u"in time");
        _exit(before == 1 && after == 1 ? 0 : 8);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.find("too early"), std::string::npos) << r.output;
    EXPECT_NE(
        r.output.find("Handle Severity(eWARNING) component() id(8), data(0000000000000000), msg(in time)\n"),
        std::string::npos)
        << r.output;
}

int32_t g_askedButtons;

TEST(KxOpErrorReport, AskingEndsTheProcessOnAbortOrNo) {
    struct Case {
        int32_t severity;
        int32_t answer;
        int exitCode;
    };
    // The outcome depends on severity as well as answer: 7 ends the child with 1 under eERROR, but
    // under eWARNING the child runs on and exits with 0.
    const Case cases[] = {{eERROR, 7, 1}, {eASSERT, 2, 1}, {eERROR, 1, 0}, {eWARNING, 7, 0}, {eERROR, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Static, so that the captureless message hook can read it; it is set before the child
        // starts.
        static int32_t answer;
        answer = c.answer;
        const int32_t severity = c.severity;
        KxTestChildResult r = KxTestRunInChild([severity] {
            KxUError::Init();
            // Writes straight to the descriptor, because _exit flushes no stdio buffers.
            KxUSysError::SetAbortHook([] { (void)!write(1, "break\n", 6); });
            KxUError::SetMessageHook([](const char16_t*, int32_t buttons, int32_t, int32_t) {
                g_askedButtons = buttons;
                return answer;
            });
            const int32_t result = KxOpErrorReportAsk(severity, nullptr, 1, nullptr, u"serious?");
            // Reached only if the ask returned. The button value is checked for every severity but
            // eWARNING.
            _exit(result == 1 && (severity == eWARNING || g_askedButtons == 4) ? 0 : 8);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Only the row with answer 8 may print the break text; in the others its presence is a
        // failure.
        EXPECT_EQ(r.output.find("break\n") != std::string::npos, c.answer == 8)
            << "retry breaks: " << r.output;
    }
}

}  // namespace

}  // namespace state_hooks_test
