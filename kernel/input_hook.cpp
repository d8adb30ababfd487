/*
 * Keeps one hook pointer for the whole program, never deletes it, and forwards the three calls to
 * it, doing nothing while none is set.
 */
#include "kernel/input_hook.h"

namespace {

KxOpInputHook* g_inputHook;

}  // namespace

bool KxOpSetInputHook(KxOpInputHook* hook) {
    // Setting the same hook again is refused too.
    if (hook && g_inputHook) return false;
    g_inputHook = hook;
    return true;
}

KxOpInputHook* KxOpGetInputHook() {
    return g_inputHook;
}

void KxOpInputHookBegin() {
    if (KxOpInputHook* hook = g_inputHook) hook->Begin();
}

void KxOpInputHookEnd() {
    if (KxOpInputHook* hook = g_inputHook) hook->End();
}

void KxOpInputHookCall3(void* a, void* b, void* c) {
    if (KxOpInputHook* hook = g_inputHook) hook->Call3(a, b, c);
}
