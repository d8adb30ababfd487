// The two process-wide host hooks. Installing over an installed hook is refused so that two hosts
// in one process cannot silently take each other's calls.
#include "kernel/state_hooks.h"

namespace {

KxOpBusyHook* g_hooks_busy;
KxOpNotifyHook* g_hooks_notify;

// Both setters share this. The slot keeps a bare pointer and never deletes it, so the host must
// clear the slot before destroying its hook.
template <typename Hook>
bool StateHooksInstall(Hook** slot, Hook* hook) {
    // A null hook skips the occupied test, so clearing succeeds even on an empty slot. Only
    // occupancy counts: installing the hook that is already there is refused too.
    if (hook && *slot) return false;
    *slot = hook;
    return true;
}

}  // namespace

bool KxOpSetBusyHook(KxOpBusyHook* hook) {
    return StateHooksInstall(&g_hooks_busy, hook);
}

KxOpBusyHook* KxOpGetBusyHook() {
    return g_hooks_busy;
}

void KxOpBusyHookBegin() {
    // Each call reads the slot anew, so a hook installed between a Begin and its End hears only
    // the End.
    if (KxOpBusyHook* hook = g_hooks_busy) hook->Begin();
}

void KxOpBusyHookEnd() {
    if (KxOpBusyHook* hook = g_hooks_busy) hook->End();
}

void KxOpBusyHookCall3(void* a, void* b, void* c) {
    if (KxOpBusyHook* hook = g_hooks_busy) hook->Call3(a, b, c);
}

void KxOpBusyHookCall4(void* a, void* b, void* c) {
    if (KxOpBusyHook* hook = g_hooks_busy) hook->Call4(a, b, c);
}

void KxOpBusyHookCall5(void* a, void* b, void* c) {
    if (KxOpBusyHook* hook = g_hooks_busy) hook->Call5(a, b, c);
}

bool KxOpSetNotifyHook(KxOpNotifyHook* hook) {
    return StateHooksInstall(&g_hooks_notify, hook);
}

KxOpNotifyHook* KxOpGetNotifyHook() {
    return g_hooks_notify;
}

void KxOpNotifyHookBegin(void* a, void* b, void* c) {
    if (KxOpNotifyHook* hook = g_hooks_notify) hook->Begin(a, b, c);
}

void KxOpNotifyHookEnd(void* a, void* b, void* c) {
    if (KxOpNotifyHook* hook = g_hooks_notify) hook->End(a, b, c);
}

bool KxOpNotifyHookQuery(void* a, void* b, void* c) {
    KxOpNotifyHook* hook = g_hooks_notify;
    // The same answer as the base class's Query, so callers treat no hook like one that overrides
    // nothing.
    return hook ? hook->Query(a, b, c) : true;
}
