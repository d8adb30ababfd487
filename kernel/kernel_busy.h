/*
 * Marks a kernel as busy and current for the length of a scope; the destructor undoes the steps in
 * reverse and restores the previous state, so scopes can nest.
 */
#pragma once
#include "kernel/kernel.h"
#include "kernel/state_hooks.h"

// Busy hook, busy depth and current state around one protocol call.
class KxOpKernel::BusyScope {
public:
    explicit BusyScope(KxOpKernel* kernel) : m_kernel(kernel), m_previous(KxOpState::GetCurrent()) {
        KxOpBusyHookBegin();
        ++kernel->m_busyDepth;
        KxOpState::SetCurrent(kernel);
    }
    ~BusyScope() {
        KxOpState::SetCurrent(m_previous);
        --m_kernel->m_busyDepth;
        KxOpBusyHookEnd();
    }
    // A copy would lower the depth and end the hook a second time.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    KxOpKernel* m_kernel;
    KxOpState* m_previous;
};
