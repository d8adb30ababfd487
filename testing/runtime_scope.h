#pragma once
#include "runtime/string.h"

// Brings the runtime's base modules (error component, memory, strings) up for one test and down
// again, as a host does before it calls into the engine. KxUError stays off, so raised messages
// are not echoed into the log.
class KxTestRuntimeScope {
public:
    KxTestRuntimeScope() { KxUString::Init(); }
    ~KxTestRuntimeScope() { KxUString::Term(); }
    KxTestRuntimeScope(const KxTestRuntimeScope&) = delete;
    KxTestRuntimeScope& operator=(const KxTestRuntimeScope&) = delete;
};
