// Crash protection for KxUSysInvokeCallback: a signal guard over the callback. A fault inside it
// writes a crash dump when a dump path is set, else runs the abort hook (or a debugger break), and
// ends the process with exit code 4; an exception escaping it ends the process with the same code
// through the exit hook.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 256 * 1024;

void OnFault(int signal, siginfo_t* info, void* context) {
    // A written dump ends the process itself; without one the exit code is still 4.
    if (KxUSysError::IsCrashHandlingOn()) {
        KxUSysError::WriteMiniDump(signal, info, context);
    } else {
        KxUSysError::Break();
    }
    _exit(4);
}

}  // namespace

namespace kx_sys_error {

// An alternate stack per thread, so that a stack overflow still reaches the crash handlers.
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

}  // namespace kx_sys_error

void KxUSysInvokeCallback(void (*callback)(void*), void* userData) {
    kx_sys_error::EnsureAltStack();
    struct sigaction guard {};
    guard.sa_sigaction = OnFault;
    guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&guard.sa_mask);
    struct sigaction previous[4];
    for (size_t i = 0; i < 4; ++i) sigaction(kGuardedSignals[i], &guard, &previous[i]);
    try {
        callback(userData);
    } catch (...) {
        // Whatever the callback left half done cannot be trusted to go on.
        for (size_t i = 0; i < 4; ++i) sigaction(kGuardedSignals[i], &previous[i], nullptr);
        KxUSysError::Exit(4);
    }
    for (size_t i = 0; i < 4; ++i) sigaction(kGuardedSignals[i], &previous[i], nullptr);
}
