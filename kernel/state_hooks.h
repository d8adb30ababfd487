#pragma once
#include "runtime/api.h"

// An optional host object told when the engine starts and ends a protocol call, a load or a save,
// with three further host-defined calls.
class KX_API KxOpBusyHook {
public:
    virtual ~KxOpBusyHook() = default;
    virtual void Begin() {}
    virtual void End() {}
    virtual void Call3(void*, void*, void*) {}
    virtual void Call4(void*, void*, void*) {}
    virtual void Call5(void*, void*, void*) {}
};

// A second optional host object; the engine itself never calls it.
class KX_API KxOpNotifyHook {
public:
    virtual ~KxOpNotifyHook() = default;
    virtual void Begin(void*, void*, void*) {}
    virtual void End(void*, void*, void*) {}
    virtual bool Query(void*, void*, void*) { return true; }
};

// True when installed; a second hook is refused while one is installed, null always clears.
KX_API bool KxOpSetBusyHook(KxOpBusyHook* hook);
KX_API KxOpBusyHook* KxOpGetBusyHook();
KX_API void KxOpBusyHookBegin();
KX_API void KxOpBusyHookEnd();
KX_API void KxOpBusyHookCall3(void* a, void* b, void* c);
KX_API void KxOpBusyHookCall4(void* a, void* b, void* c);
KX_API void KxOpBusyHookCall5(void* a, void* b, void* c);

KX_API bool KxOpSetNotifyHook(KxOpNotifyHook* hook);
KX_API KxOpNotifyHook* KxOpGetNotifyHook();
KX_API void KxOpNotifyHookBegin(void* a, void* b, void* c);
KX_API void KxOpNotifyHookEnd(void* a, void* b, void* c);
KX_API bool KxOpNotifyHookQuery(void* a, void* b, void* c);  // true without a hook
