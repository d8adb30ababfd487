#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/gui_watchdog.h"

namespace testing {
class TestEventListener;
}

// How long one test of a GUI program may run: past the modal watchdog's bound and the waits after
// it. Only a test whose event loop no longer returns meets it.
constexpr int32_t kKxTestHangMs = 120000;

// The last guard of a GUI test program, for a test that the modal watchdog cannot end because the
// event loop itself is blocked (a deadlock inside GTK or GLib): a thread of its own sees the test
// still running after kKxTestHangMs, names it and starts the program again in its place with the
// tests not yet run, so that one stuck test never stops the others. The program started again
// fails at its end, naming the tests that hung.
class KxTestHangGuard {
public:
    // args: the program's arguments as main received them, before gtest or wx took theirs.
    explicit KxTestHangGuard(std::vector<std::string> args);
    ~KxTestHangGuard();
    KxTestHangGuard(const KxTestHangGuard&) = delete;
    KxTestHangGuard& operator=(const KxTestHangGuard&) = delete;

    // The program's result: result, or a failure when an earlier start of the program had a test
    // that hung.
    int Result(int result) const;

private:
    class Listener;
    void Started(const std::string& test);
    void Ended(const std::string& test);
    void Watch();
    [[noreturn]] void StartAgain(const std::string& hung);

    std::vector<std::string> m_args;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_running;
    std::chrono::steady_clock::time_point m_since;
    std::vector<std::string> m_done;
    bool m_stop = false;
    testing::TestEventListener* m_listener;
    std::thread m_thread;
};
