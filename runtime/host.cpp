// kx_host: starts the runtime as a host would, lists the initialised components, stops it again
// and prints what the shutdown wrote to the log (the report of modules left initialised).
#include <cstdio>

#include "runtime/error.h"

int main() {
    KxUError::Init();
    std::puts("Initialised components:");
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next) std::printf("  %s\n", c->name);
    KxUSysError::ClearLog();
    KxUError::Term();
    std::puts("Shutdown report:");
    bool any = false;
    KxUSysError::ForEachLogPart(
        [](const char* part, void* seen) {
            *static_cast<bool*>(seen) = true;
            std::fputs(part, stdout);
        },
        &any);
    if (!any) std::puts("  (nothing left initialised)");
    return 0;
}
