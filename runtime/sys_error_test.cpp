/*
 * Checks who is asked when an error is raised and how the process ends when nobody answers.
 * Recording handlers fill the slots of the chain, note their names in g_asked and answer when
 * g_answerer names them, so a case compares a whole sequence of calls. Calls expected to end the
 * process run in a child, and the parent examines its exit code, signal and output. The last two
 * tests cover the guard around a callback, for a fault and for an escaping exception.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include <string>
#include <vector>

#include "runtime/sys_error.h"
#include "testing/child_process.h"

namespace sys_error_test {

namespace {

// The component whose own slots are tested. It is shared by the tests of the fixture, which
// initialises it in SetUp and terminates it in TearDown.
KxUComponent g_tested;
std::vector<std::string> g_asked;
// Name of the one handler that answers 1; a name that matches no slot makes all of them decline.
std::string g_answerer;

// Each Slot gives a function with its own address, so a slot's content shows which handler it
// holds. The number indexes kNames: 0 pre-hook, 1 global catch-all, 2 to 7 global severities, 8
// component catch-all, 9 to 14 component severities, 15 the handler for id 7.
template <int Slot>
int32_t Record(int32_t, KxUComponent*, int32_t, void*, const char16_t*) {
    static const char* const kNames[] = {"pre", "def", "g0", "g1", "g2", "g3", "g4", "g5",
                                         "all", "c0",  "c1", "c2", "c3", "c4", "c5", "id7"};
    // Noted before the answer is worked out, so a handler that is asked twice appears twice.
    g_asked.emplace_back(kNames[Slot]);
    return g_answerer == kNames[Slot] ? 1 : 0;
}

// Expands 0 to 5 into Record<2> to Record<7> for the global slots and Record<9> to Record<14> for
// the component's. The loop reads six entries, so the sequence must have six numbers.
template <int... I>
void SetSeverityHandlers(KxUComponent* component, std::integer_sequence<int, I...>) {
    constexpr KxUErrorHandler globals[] = {Record<2 + I>...};
    constexpr KxUErrorHandler locals[] = {Record<9 + I>...};
    for (int s = 0; s < 6; ++s) KxUSysError::SetHandler(component ? locals[s] : globals[s], s, component, -1);
}

// Every slot the chain can reach holds a handler that records its name.
class DispatchChain : public ::testing::Test {
protected:
    // In SetHandler -1 as severity means the catch-all slot, a null component the global slots,
    // and -1 as id no id.
    void SetUp() override {
        KxUSysError::Init();
        KxUComponent::Init(&g_tested, "DispatchTested");
        KxUSysError::SetPreHook(Record<0>);
        KxUSysError::SetHandler(Record<1>, -1, nullptr, -1);
        KxUSysError::SetHandler(Record<8>, -1, &g_tested, -1);
        // Set with severity 0, yet the cases expect it for severities 1, 3 and 4 as well: an id
        // handler is found by its id alone.
        KxUSysError::SetHandler(Record<15>, 0, &g_tested, 7);
        SetSeverityHandlers(nullptr, std::make_integer_sequence<int, 6>());
        SetSeverityHandlers(&g_tested, std::make_integer_sequence<int, 6>());
        g_asked.clear();
    }
    // The pre-hook and the global slots do not belong to g_tested, so they are emptied one by one
    // before Term; otherwise the recorders could be asked in later tests.
    void TearDown() override {
        KxUSysError::SetPreHook(nullptr);
        KxUSysError::RemoveHandler(-1, nullptr, -1);
        for (int s = 0; s < 6; ++s) KxUSysError::RemoveHandler(s, nullptr, -1);
        KxUComponent::Term(&g_tested);
        KxUSysError::Term();
    }
};

// With neither id nor data the component's severity handler is expected twice, as in "c0", "c0".
// An id puts the id handler in the first place, and data removes one of the two calls. Debug and
// severity 5 go no further than the component's handlers, while errors and warnings continue to
// its catch-all and the global slots.
TEST_F(DispatchChain, AsksTheSlotsInOrder) {
    struct Case {
        const char* name;
        int32_t severity;
        bool component;
        int32_t id;
        bool data;
        int32_t level;  // -1: through Raise, which picks the level
        const char* answerer;
        int32_t answer;
        // The full expected sequence, with repeats and the answering handler last.
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"error, component handler answering 0 is asked twice",
         0,
         true,
         -1,
         false,
         -1,
         "def",
         1,
         {"pre", "c0", "c0", "all", "g0", "def"}},
        {"error with an id", 0, true, 7, false, -1, "def", 1, {"pre", "id7", "c0", "all", "g0", "def"}},
        {"id handler catches any severity", 3, true, 7, false, -1, "id7", 1, {"pre", "id7"}},
        {"warning with an id goes on past the id handler",
         1,
         true,
         7,
         false,
         -1,
         "g1",
         1,
         {"pre", "id7", "c1", "all", "g1"}},
        {"error without component", 0, false, -1, false, -1, "def", 1, {"pre", "g0", "g0", "def"}},
        {"catch-all severity", -1, true, -1, false, -1, "def", 1, {"pre", "all", "all", "all", "def"}},
        {"debug without id and data", 4, true, -1, false, -1, "", 0, {"pre", "c4", "c4"}},
        {"debug with an id", 4, true, 7, false, -1, "", 0, {"pre", "id7"}},
        {"debug with data", 4, true, -1, true, -1, "", 0, {"pre", "c4"}},
        {"informational severity 5", 5, true, -1, false, -1, "", 0, {"pre", "c5", "c5"}},
        {"warning unanswered returns 0",
         1,
         true,
         -1,
         false,
         -1,
         "",
         0,
         {"pre", "c1", "c1", "all", "g1", "def"}},
        {"level 2 stops after the global severity handler",
         0,
         true,
         -1,
         false,
         2,
         "g0",
         1,
         {"pre", "c0", "c0", "all", "g0"}},
        {"warning without component reaches the end of the chain",
         1,
         false,
         -1,
         false,
         -1,
         "",
         0,
         {"pre", "g1", "g1", "def", "g1", "def"}},
        {"level 6 reaches only the pre-hook", 1, true, -1, false, 6, "", 0, {"pre"}},
    };
    // Its address is what counts: it makes data non-null for the cases that want it.
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is shared by the cases, so each starts with an empty one.
        g_asked.clear();
        g_answerer = c.answerer;
        KxUComponent* component = c.component ? &g_tested : nullptr;
        void* data = c.data ? &marker : nullptr;
        int32_t answer = c.level < 0
                             ? KxUSysError::Raise(c.severity, component, c.id, data, u"m")
                             : KxUSysError::Dispatch(c.severity, component, c.id, data, c.level, u"m");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(g_asked, c.asked);
    }
}

TEST_F(DispatchChain, SlotsAreSetRemovedAndAddressed) {
    EXPECT_EQ(KxUSysError::GetHandler(5, &g_tested, 7), Record<15>) << "id nodes ignore the severity";
    KxUErrorIdNode** link = nullptr;
    // For an id that is found, link receives the address of the pointer leading to its node, which
    // is what unlinking needs. An unknown id gives a null slot and the head of the list, where a
    // new node would go. Severity slots are no list nodes, so link becomes null.
    KxUErrorHandler* slot = KxUSysError::GetHandlerSlot(0, &g_tested, 7, &link);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*link, g_tested.idHandlers);
    EXPECT_EQ(KxUSysError::GetHandlerSlot(0, &g_tested, 8, &link), nullptr);
    EXPECT_EQ(link, &g_tested.idHandlers);
    EXPECT_EQ(KxUSysError::GetHandlerSlot(2, &g_tested, -1, &link), &g_tested.severityHandlers[2]);
    EXPECT_EQ(link, nullptr);

    // Stored under severity 3 and removed below under 0: the id decides. RemoveHandler returns the
    // handler it took out, and null on the second try.
    KxUSysError::SetHandler(Record<1>, 3, &g_tested, 9);
    EXPECT_EQ(g_tested.idHandlers->id, 9) << "new id nodes go to the head";
    EXPECT_EQ(KxUSysError::RemoveHandler(0, &g_tested, 9), Record<1>);
    EXPECT_EQ(KxUSysError::RemoveHandler(0, &g_tested, 9), nullptr);
    EXPECT_EQ(KxUSysError::RemoveHandler(0, &g_tested, 7), Record<15>);
    EXPECT_EQ(g_tested.idHandlers, nullptr);
    // Record<11> is 9 + 2, the component's handler for severity 2.
    EXPECT_EQ(KxUSysError::RemoveHandler(2, &g_tested, -1), Record<11>);
    EXPECT_EQ(KxUSysError::GetHandler(2, &g_tested, -1), nullptr);
}

int32_t g_forwardedSeverity;
void* g_forwardedData;
int32_t Forward(int32_t severity, KxUComponent*, int32_t, const char16_t*, void* userData) {
    g_forwardedSeverity = severity;
    g_forwardedData = userData;
    return 1;
}

// Raise is given &data and SetDefaultHandler &user; the forwarded pointer must be the second one.
TEST(KxUSysError, DefaultHandlerForwardsUserDataInsteadOfData) {
    KxUSysError::Init();
    int user = 0;
    int data = 0;
    KxUSysError::SetDefaultHandler(Forward, &user);
    EXPECT_EQ(KxUSysError::GetDefaultHandlerFunction(), Forward);
    EXPECT_EQ(KxUSysError::GetDefaultHandlerData(), &user);
    EXPECT_EQ(KxUSysError::Raise(eERROR, nullptr, 3, &data, u"x"), 1);
    EXPECT_EQ(g_forwardedSeverity, eERROR);
    EXPECT_EQ(g_forwardedData, &user);
    // The handler was registered with the address of a local, so it is taken out before the test
    // returns.
    KxUSysError::RemoveHandler(-1, nullptr, -1);
    KxUSysError::Term();
}

TEST(KxUSysError, UnansweredSeriousErrorsAbortOthersReturn) {
    KxTestChildResult error = KxTestRunInChild([] {
        KxUSysError::Init();
        // If Raise returned, the child would leave with 9 and count as exited instead of ended by
        // SIGABRT.
        KxUSysError::Raise(eERROR, nullptr, -1, nullptr, u"fatal");
        _exit(9);
    });
    EXPECT_FALSE(error.exited);
    EXPECT_EQ(error.signal, SIGABRT);

    for (int32_t severity : {int32_t(eWARNING), int32_t(eDEBUG), 5}) {
        SCOPED_TRACE(severity);
        KxTestChildResult r = KxTestRunInChild([severity] {
            KxUSysError::Init();
            // Passes a null message too, so an unanswered error of these severities has to cope
            // without text.
            int32_t answer = KxUSysError::Raise(severity, nullptr, -1, nullptr, nullptr);
            _exit(answer == 0 ? 0 : 1);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 0);
    }

    KxTestChildResult unknown = KxTestRunInChild([] {
        KxUSysError::Init();
        // A severity outside the slots 0 to 5 ends like a serious error when nobody answers.
        KxUSysError::Raise(17, nullptr, -1, nullptr, u"odd");
        _exit(9);
    });
    EXPECT_EQ(unknown.signal, SIGABRT);
}

int g_hookCalls;
void CountingAbortHook() {
    ++g_hookCalls;
}
void ExitHookThatThrows(int32_t) {
    throw 1;
}
void TerminateHook(int32_t code, uintptr_t a, uintptr_t, uintptr_t) {
    std::printf("terminate %d %d\n", code, int(a));
}

TEST(KxUSysError, AbortExitAndTerminateRunTheirHooks) {
    KxTestChildResult aborted = KxTestRunInChild([] {
        KxUSysError::Init();
        // Writes straight to the descriptor, because abort does not promise to flush stdio
        // buffers.
        KxUSysError::SetAbortHook([] { (void)!write(1, "abort hook\n", 11); });
        KxUSysError::Abort();
    });
    EXPECT_EQ(aborted.signal, SIGABRT);
    EXPECT_EQ(aborted.output, "abort hook\n");

    KxTestChildResult exited = KxTestRunInChild([] {
        KxUSysError::Init();
        // The exception thrown by the hook must not change the exit code, and the text still in
        // the stdio buffer must come out.
        KxUSysError::SetExitHook(ExitHookThatThrows);
        std::printf("buffered ");
        KxUSysError::Exit(6);
    });
    EXPECT_TRUE(exited.exited);
    EXPECT_EQ(exited.exitCode, 6);
    EXPECT_EQ(exited.output, "buffered ");

    KxTestChildResult terminated = KxTestRunInChild([] {
        KxUSysError::Init();
        KxUSysError::SetTerminateHook(TerminateHook);
        KxUSysError::TerminateWithHook(5, 8, 0, 0);
    });
    EXPECT_EQ(terminated.exitCode, 5);
    EXPECT_EQ(terminated.output, "terminate 5 8\n");

    // Runs in the test process itself, so reaching the check also shows that Break returned after
    // the hook. The hook is taken back so that later tests do not call it.
    g_hookCalls = 0;
    KxUSysError::SetAbortHook(CountingAbortHook);
    KxUSysError::Break();
    KxUSysError::SetAbortHook(nullptr);
    EXPECT_EQ(g_hookCalls, 1) << "Break only runs the hook";
}

// A real access fault on a page without access rights (a null store would be caught by UBSan first).
void Crash(void*) {
    // PROT_NONE forbids reading and writing, so the store below faults; volatile keeps the
    // compiler from dropping it.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

TEST(KxUSysError, InvokeCallbackEndsAFaultWithCode4) {
    KxTestChildResult r = KxTestRunInChild([] {
        // The hook runs inside the signal handler, so it uses write, which is async-signal-safe,
        // and not printf. Its output shows that it ran before the handler ended the process with
        // 4.
        KxUSysError::SetAbortHook([] { (void)!write(1, "hook before exit\n", 17); });
        KxUSysInvokeCallback(Crash, nullptr);
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.output, "hook before exit\n");

    // A callback that returns normally gets userData unchanged, and control comes back to the
    // caller.
    int value = 0;
    KxUSysInvokeCallback([](void* p) { *static_cast<int*>(p) = 42; }, &value);
    EXPECT_EQ(value, 42);
}

TEST(KxUSysError, InvokeCallbackEndsAnEscapingExceptionWithCode4) {
    KxTestChildResult r = KxTestRunInChild([] {
        // The text differs by code, so the output proves that the hook itself was given 4, apart
        // from the exit code of the process.
        KxUSysError::SetExitHook(
            [](int32_t code) { (void)!write(1, code == 4 ? "exit 4\n" : "exit\n", code == 4 ? 7 : 5); });
        KxUSysInvokeCallback([](void*) { throw 17; }, nullptr);
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.output, "exit 4\n");
}

}  // namespace

}  // namespace sys_error_test
