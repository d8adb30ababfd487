/*
 * Tests of KxUError and the debug print functions, checked through what reaches the log, a
 * capturing handler or the output of a child process. The fixture starts the error layer and a
 * component named Mod before each of its tests, and the tests read results back through LogText or
 * g_lastMessage. Handler scopes decide which handler sees a raise and put the earlier one back
 * when they end. Calls that may end the process run in a child, where the exit code tells a
 * returning handler from one that exits.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "runtime/error.h"
#include "testing/child_process.h"

namespace error_test {

namespace {

// Set up by the fixture for its tests. The handler test below has no fixture, so each of its
// children that needs the component initialises it there.
KxUComponent g_module;

std::string Narrow(const char16_t* text) {
    KxUString8 s;
    KxUString8::FromWideUtf8(text, &s, true);
    // GetData may be null, and building a std::string from a null pointer is undefined, so null
    // becomes an empty string.
    return s.GetData() ? s.GetData() : "";
}

std::string LogText() {
    std::string text;
    // The lambda captures nothing so that it converts to a plain function pointer; the target
    // string travels through the void pointer instead.
    KxUSysError::ForEachLogPart(
        [](const char* part, void* out) { static_cast<std::string*>(out)->append(part); }, &text);
    return text;
}

class ErrorModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The component is set up after the error layer and taken down before it, so TearDown
        // mirrors this order.
        KxUError::Init();
        KxUComponent::Init(&g_module, "Mod");
    }
    void TearDown() override {
        KxUComponent::Term(&g_module);
        KxUError::Term();
    }
};

TEST_F(ErrorModule, FormatsTheStandardAndTheShortLine) {
    struct Case {
        int32_t severity;
        const char16_t* message;
        const char* full;
        const char* shortLine;
        bool serious;
    };
    // The short line cuts the text at " at " for asserts and preconditions only: "x > 0 at
    // file.cpp:12" becomes "x > 0", while the same text as eERROR stays whole. A message that
    // begins with " at " is not cut, as nothing would be left. Severities without a name, here 5
    // and 42, print as UNKNOWN and count as serious.
    const Case cases[] = {
        {eASSERT, u"x > 0 at file.cpp:12", "eASSERT", "x > 0", true},
        {ePRECONDITION, u"p != null at f.cpp:3", "ePRECONDITION", "p != null", true},
        {eERROR, u"x > 0 at file.cpp:12", "eERROR", "x > 0 at file.cpp:12", true},
        {eASSERT, u" at start", "eASSERT", " at start", true},
        {eWARNING, u"w at x", "eWARNING", "w at x", false},
        {eDEBUG, u"d", "eDEBUG", "d", false},
        {5, u"i", "UNKNOWN", "i", true},
        {42, u"q", "UNKNOWN", "q", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        KxUString full;
        KxUString cut;
        EXPECT_EQ(KxUError::FormatMessage(c.severity, &g_module, 7, nullptr, c.message, &full), c.serious);
        EXPECT_EQ(KxUError::FormatMessageShort(c.severity, &g_module, 7, nullptr, c.message, &cut),
                  c.serious);
        const std::string head =
            std::string("Handle Severity(") + c.full + ") component(Mod) id(7), data(0000000000000000), msg(";
        EXPECT_EQ(Narrow(full.GetData()), head + Narrow(c.message) + ")");
        EXPECT_EQ(Narrow(cut.GetData()), head + c.shortLine + ")");
    }
    // A null component gives an empty name and a null message prints as (null), which with the
    // line's own brackets reads msg((null)).
    KxUString none;
    int data = 0;
    KxUError::FormatMessage(eERROR, nullptr, -1, &data, nullptr, &none);
    // Sixteen hex digits and the terminator make 17 bytes.
    char pointer[17];
    std::snprintf(pointer, sizeof pointer, "%016llX", static_cast<unsigned long long>(uintptr_t(&data)));
    EXPECT_EQ(Narrow(none.GetData()),
              std::string("Handle Severity(eERROR) component() id(-1), data(") + pointer + "), msg((null))");
}

TEST_F(ErrorModule, PreHookLogsEveryRaisedMessage) {
    // The null handler swallows the raises below, so the log holds just what is written before any
    // handler runs: the text, a quote and a line break. A null message leaves only the quote and
    // the break.
    KxUErrorHandlerScope answer(nullptr, -1, &g_module, -1);
    KxUSysError::ClearLog();
    KxUError::RaiseV(eERROR, &g_module, 3, nullptr, "caf\xC3\xA9 %d", 5);
    KxUError::RaiseFW(eWARNING, &g_module, u"wide %ls", u"\u4E2D");
    KxUSysError::Raise(eERROR, &g_module, -1, nullptr, nullptr);
    EXPECT_EQ(LogText(), "caf\xC3\xA9 5\"\nwide \xE4\xB8\xAD\"\n\"\n");
}

std::u16string g_lastMessage;
int32_t Capture(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
    // Copies the text, because the pointer need not stay valid after the handler returns.
    g_lastMessage = message ? message : u"<null>";
    return 1;
}

// The inner message is longer than the outer one, so a buffer shared by both raises would change
// what message points to; comparing it with the copy taken beforehand shows that.
int32_t RaiseAgain(int32_t, KxUComponent* component, int32_t, void*, const char16_t* message) {
    // A nested raise from inside a handler must not overwrite the outer message.
    std::u16string before = message;
    KxUError::RaiseF(eWARNING, nullptr, "inner message that is longer than the outer one");
    g_lastMessage = before == message ? message : u"overwritten";
    (void)component;
    return 1;
}

TEST_F(ErrorModule, RaisingFormatsStreamsAndScopes) {
    {
        KxUErrorHandlerScope scope(Capture, -1, &g_module, -1);
        KxUError::RaiseV(eERROR, &g_module, 1, nullptr, "%hs=%d", "n", 42);
        EXPECT_EQ(g_lastMessage, u"n=42");
        // A message of 300 characters must arrive whole.
        std::string big(300, 'x');
        KxUError::RaiseF(eERROR, &g_module, "%s", big.c_str());
        EXPECT_EQ(g_lastMessage.size(), 300u);
        // The temporary stream ends with the statement, and that raises the message. An int8_t is
        // written as a number, not as a character, so the tail -78 is -7 followed by 8.
        KxUErrorStream(eERROR, &g_module, -1, nullptr)
            << "a\xC3\xA9" << u"b" << int32_t(-3) << uint32_t(4) << int64_t(-5) << uint64_t(6) << 1.5 << true
            << false << int8_t(-7) << uint16_t(8);
        EXPECT_EQ(g_lastMessage, u"a\u00E9b-34-561.5TRUEFALSE-78");
        // Raise hands back the 1 that Capture answered.
        int32_t answer = (KxUErrorStream(eERROR, &g_module, -1, nullptr) << "x").Raise();
        EXPECT_EQ(answer, 1);
    }
    EXPECT_EQ(KxUSysError::GetHandler(-1, &g_module, -1), nullptr) << "the scope restores the saved handler";
    {
        KxUErrorHandlerScope scope(RaiseAgain, -1, &g_module, -1);
        // Takes the warning that RaiseAgain raises with no component, so the nested raise ends
        // here without a further handler.
        KxUErrorHandlerScope quiet(nullptr, eWARNING, nullptr, -1);
        KxUError::RaiseF(eERROR, &g_module, "outer");
        EXPECT_EQ(g_lastMessage, u"outer");
    }
}

TEST_F(ErrorModule, DebugPrintWritesToTheLogWithoutLineBreaks) {
    KxUSysError::ClearLog();
    KxUDebugPrintf("%d-", 12);
    KxUDebugPrintfW(u"%ls-", u"\u00E9");
    KxUDebugPrintDouble(0.5);
    KxUDebugPrintInt(-1);
    // 4000000000 does not fit a signed 32-bit integer, so a signed print would show a negative
    // number.
    KxUDebugPrintUInt(4000000000u);
    KxUDebugPrintInt64(-5000000000LL);
    KxUDebugPrintUInt64(18446744073709551615ULL);
    KxUDebugPrintPointer(reinterpret_cast<void*>(0x1234));
    KxUDebugPrintW(u"end");
    // The pieces run together: 0.5, -1 and 4000000000 read as 0.5-14000000000. The pointer is
    // padded to 16 hex digits.
    EXPECT_EQ(LogText(),
              "12-\xC3\xA9-0.5-14000000000-500000000018446744073709551615"
              "0000000000001234end");
}

int g_hookButtons;
int32_t MessageHook(const char16_t*, int32_t buttons, int32_t, int32_t) {
    g_hookButtons = buttons;
    // Differs from the 3 of OtherHook, so the answer tells which hook ran.
    return 7;
}
int32_t OtherHook(const char16_t*, int32_t, int32_t, int32_t) {
    return 3;
}

TEST_F(ErrorModule, HooksAndFatalReports) {
    // With no hook installed the call answers 0.
    EXPECT_EQ(KxUError::CallMessageHook(u"t", 2, 0, -1), 0);
    KxUError::SetMessageHook(MessageHook);
    EXPECT_EQ(KxUError::SetDefaultMessageHook(OtherHook), MessageHook) << "an installed hook stays";
    EXPECT_EQ(KxUError::CallMessageHook(u"t", 5, 0, -1), 7);
    KxUError::ClearMessageHook();
    EXPECT_EQ(KxUError::SetDefaultMessageHook(OtherHook), OtherHook);
    KxUError::ClearMessageHook();

    KxUSysError::ClearLog();
    // With the exit switched off, ReportFatal returns and its text can be read from the log,
    // without a line break.
    KxUError::SetFatalExit(0);
    KxUError::ReportFatal(u"folder not writable");
    EXPECT_EQ(LogText(), "folder not writable");

    KxTestChildResult r = KxTestRunInChild([] {
        KxUError::Init();
        KxUError::SetMessageHook(MessageHook);
        KxUError::SetFatalExit(1);
        KxUError::ReportFatal(u"fatal");
        // Reached only if ReportFatal returns; the expected exit code 3 therefore shows that it
        // ended the process itself.
        _exit(0);
    });
    EXPECT_EQ(r.exitCode, 3);
}

TEST(KxUError, ReadyMadeHandlersPrintAndAnswer) {
    struct Case {
        const char* name;
        KxUErrorHandler handler;
        int32_t severity;
        const char* output;
        // The child leaves with 100 when the handler answered 1 and with 101 for another answer,
        // so neither is mistaken for the handler's own exit with 1.
        int exitCode;  // -1: the handler answered 1 and the child went on
    };
    const char* line =
        "Handle Severity(eASSERT) component(Mod) id(-1), data(0000000000000000), msg(c at x)\n";
    // Both exiting handlers let a warning pass, but the quiet one also prints nothing for it,
    // though it still prints a debug message.
    const Case cases[] = {
        {"print-exit warning", KxUError::HandlerPrintExit, eWARNING,
         "Handle Severity(eWARNING) component(Mod) id(-1), data(0000000000000000), msg(c at x)\n", -1},
        {"print-exit assert", KxUError::HandlerPrintExit, eASSERT, line, 1},
        {"quiet warning", KxUError::HandlerPrintExitQuiet, eWARNING, "", -1},
        {"quiet debug", KxUError::HandlerPrintExitQuiet, eDEBUG,
         "Handle Severity(eDEBUG) component(Mod) id(-1), data(0000000000000000), msg(c at x)\n", -1},
        {"quiet error", KxUError::HandlerPrintExitQuiet, eERROR,
         "Handle Severity(eERROR) component(Mod) id(-1), data(0000000000000000), msg(c at x)\n", 1},
        {"short assert", KxUError::HandlerPrintShort, eASSERT,
         "Handle Severity(eASSERT) component(Mod) id(-1), data(0000000000000000), msg(c)\n", -1},
        {"print assert", KxUError::HandlerPrint, eASSERT, line, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestChildResult r = KxTestRunInChild([&c] {
            KxUError::Init();
            KxUComponent::Init(&g_module, "Mod");
            int32_t answer = c.handler(c.severity, &g_module, -1, nullptr, u"c at x");
            // _exit does not flush stdio buffers, so without this the printed line could be lost.
            std::fflush(stdout);
            _exit(answer == 1 ? 100 : 101);
        });
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exitCode, c.exitCode < 0 ? 100 : c.exitCode);
    }

    // This child never calls KxUError::Init. The handlers then print a fixed prefix and the bare
    // message, with no severity, component or line break, so the two outputs join.
    KxTestChildResult early = KxTestRunInChild([] {
        int32_t answer = KxUError::HandlerPrint(eERROR, nullptr, -1, nullptr, u"no strings");
        std::fflush(stdout);
        KxUError::HandlerPrintExit(eWARNING, nullptr, -1, nullptr, u"!");
        _exit(answer);
    });
    EXPECT_EQ(early.output,
              "Error while KxUString not available: no stringsError while KxUString not available: !");
    EXPECT_EQ(early.exitCode, 1);
}

}  // namespace

}  // namespace error_test
