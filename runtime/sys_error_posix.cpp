// Crash protection for KxUSysInvokeCallback: a signal guard over the callback. A fault inside
// it runs the abort hook (or a debugger break) and ends the process with exit code 4.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/sys_error.h"
#include "runtime/sys_process.h"

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 64 * 1024;

void OnFault(int, siginfo_t*, void*) {
    KxUSysError::Break();
    _exit(4);
}

// An alternate stack per thread, so that a stack overflow inside the callback still reaches the guard.
void EnsureAltStack() {
    thread_local void* stack = nullptr;
    if (stack) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack = std::malloc(kAltStackSize);
    if (!stack) return;
    stack_t s{};
    s.ss_sp = stack;
    s.ss_size = kAltStackSize;
    sigaltstack(&s, nullptr);
}

}  // namespace

void KxUSysInvokeCallback(void (*callback)(void*), void* userData) {
    EnsureAltStack();
    struct sigaction guard {};
    guard.sa_sigaction = OnFault;
    guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&guard.sa_mask);
    struct sigaction previous[4];
    for (size_t i = 0; i < 4; ++i) sigaction(kGuardedSignals[i], &guard, &previous[i]);
    callback(userData);
    for (size_t i = 0; i < 4; ++i) sigaction(kGuardedSignals[i], &previous[i], nullptr);
}
