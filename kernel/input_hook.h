#pragma once
#include "runtime/api.h"

// An optional host object told when an interaction that may be undone as one step starts and ends
// (the document's first view batch opens, its last one closes), with one further host-defined call.
class KX_API KxOpInputHook {
public:
    virtual ~KxOpInputHook() = default;
    virtual void Begin() {}
    virtual void End() {}
    virtual void Call3(void*, void*, void*) {}
};

// True when installed; a second hook is refused while one is installed, null always clears.
KX_API bool KxOpSetInputHook(KxOpInputHook* hook);
KX_API KxOpInputHook* KxOpGetInputHook();
KX_API void KxOpInputHookBegin();
KX_API void KxOpInputHookEnd();
KX_API void KxOpInputHookCall3(void* a, void* b, void* c);
