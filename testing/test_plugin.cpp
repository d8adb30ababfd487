// A small plug-in library for the loader tests: one exported function, and a constructor that
// installs a SIGSEGV action while the library loads, as a careless plug-in might.
#include <signal.h>

namespace {

int g_installed;

void OnSegv(int) {}

__attribute__((constructor)) void InstallHandler() {
    struct sigaction action {};
    action.sa_handler = OnSegv;
    sigemptyset(&action.sa_mask);
    g_installed = sigaction(SIGSEGV, &action, nullptr) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kx_test_plugin_answer(int question) {
    return question * 2 + g_installed;
}

extern "C" __attribute__((visibility("default"))) void* kx_test_plugin_handler() {
    return reinterpret_cast<void*>(&OnSegv);
}
