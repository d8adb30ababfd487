/*
 * Watches the running gtest test from a second thread and, when it overruns its bound, replaces
 * the process with a new start of the same program. A listener reports each test's start and end,
 * and the watching thread checks them against the clock under one mutex. What must survive execv
 * travels outside memory: the hung names in an environment variable, the tests already run in the
 * filter argument. Result reads that variable, so a restarted program fails even when its
 * remaining tests pass.
 */
#include "testing/gui_hang_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The tests that hung in earlier starts of the program, separated by ':'.
constexpr const char* kHungVariable = "KX_TEST_HUNG";
// A program whose tests hang this often is not started again.
constexpr int kMostStarts = 5;

std::string Hung() {
    const char* hung = std::getenv(kHungVariable);
    return hung ? hung : "";
}

std::string FullName(const testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
}

// filter less the given tests: gtest's filter is the positive patterns, then '-' and the negative.
std::string Without(const std::string& filter, const std::vector<std::string>& tests) {
    // "A.*-A.b" less A.c gives "A.*-A.b:A.c"; "-A.b" has no positive part, so it becomes
    // "*-A.b:A.c".
    const size_t minus = filter.find('-');
    std::string positive = filter.substr(0, minus);
    std::string negative = minus == std::string::npos ? "" : filter.substr(minus + 1);
    if (positive.empty()) positive = "*";
    for (const std::string& test : tests) negative += (negative.empty() ? "" : ":") + test;
    return positive + "-" + negative;
}

}  // namespace

class KxTestHangGuard::Listener : public testing::EmptyTestEventListener {
public:
    explicit Listener(KxTestHangGuard& guard) : m_guard(guard) {}
    void OnTestStart(const testing::TestInfo& test) override { m_guard.Started(FullName(test)); }
    void OnTestEnd(const testing::TestInfo& test) override { m_guard.Ended(FullName(test)); }

private:
    KxTestHangGuard& m_guard;
};

KxTestHangGuard::KxTestHangGuard(std::vector<std::string> args)
    : m_args(std::move(args)), m_listener(new Listener(*this)) {
    testing::UnitTest::GetInstance()->listeners().Append(m_listener);
    m_thread = std::thread([this] { Watch(); });
}

KxTestHangGuard::~KxTestHangGuard() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // gtest owns an appended listener until Release hands it back; the thread is joined by then.
    delete testing::UnitTest::GetInstance()->listeners().Release(m_listener);
}

int KxTestHangGuard::Result(int result) const {
    const std::string hung = Hung();
    if (hung.empty()) return result;
    fprintf(stderr, "[  FAILED  ] hung, the program started again after them: %s\n", hung.c_str());
    return 1;
}

void KxTestHangGuard::Started(const std::string& test) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = test;
    m_since = std::chrono::steady_clock::now();
}

void KxTestHangGuard::Ended(const std::string& test) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.push_back(test);
    m_running.clear();
}

void KxTestHangGuard::Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Each second without a stop gives false and runs the check, so a hang is seen about a second
    // late at most.
    while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
        if (!m_running.empty() &&
            std::chrono::steady_clock::now() - m_since > std::chrono::milliseconds(kKxTestHangMs))
            StartAgain(m_running);
    }
}

// Runs with m_mutex held by Watch, which keeps m_done and hung unchanged here.
void KxTestHangGuard::StartAgain(const std::string& hung) {
    std::string earlier = Hung();
    const std::string all = earlier.empty() ? hung : earlier + ":" + hung;
    // Neither execv nor _exit flushes stdio, so buffered test output would be lost.
    fflush(stdout);
    fprintf(stderr,
            "[  HUNG    ] %s: still running after %d ms, its event loop no longer returns; the "
            "program starts again with the tests after it\n",
            hung.c_str(), kKxTestHangMs);
    setenv(kHungVariable, all.c_str(), 1);
    int starts = 1;
    // Names are one more than separators: "A.a:B.b" counts 2.
    for (char c : all) starts += c == ':';
    if (starts >= kMostStarts) {
        fprintf(stderr, "[  FAILED  ] %d tests hung, the program stops: %s\n", starts, all.c_str());
        _exit(1);
    }
    std::vector<std::string> done = m_done;
    done.push_back(hung);
    std::vector<std::string> args;
    for (const std::string& arg : m_args)
        if (arg.rfind("--gtest_filter=", 0) != 0) args.push_back(arg);
    // The current filter already excludes what earlier starts ran, so m_done needs only this
    // start's tests.
    args.push_back("--gtest_filter=" + Without(GTEST_FLAG_GET(filter), done));
    std::vector<char*> argv;
    // The pointers lead into args, which must not change from here to execv.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    fprintf(stderr, "[  FAILED  ] the program could not start again\n");
    _exit(1);
}
