#pragma once
#include "runtime/component.h"
#include "runtime/sys_lock.h"

// State of the error component shared by its translation units (registry, handlers, log).
// Not exported; everything here is zero at load.
namespace kx_sys_error {

extern KxUComponent* g_head;
extern KxUComponent* g_tail;
extern int32_t g_registrationDepth;
extern int32_t g_traceComponents;
extern bool g_locking;
extern KxUSysSlimLock g_lock;
extern KxUComponent g_record;

// Takes the KxUSysError lock while locking is on; a no-op before the first Init and after the last Term.
class Guard {
public:
    Guard() : m_locked(g_locking) {
        if (m_locked) g_lock.Lock();
    }
    ~Guard() {
        if (m_locked) g_lock.Unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool m_locked;
};

void Append(KxUComponent* record, const char* name);
void Unlink(KxUComponent* record);

}  // namespace kx_sys_error
