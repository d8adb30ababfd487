// The fallbacks of the notice forms: each lands in Notify with the bits the form stands for.
#include "kernel/notify.h"

#include "kernel/element.h"
#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_notify_component;

}  // namespace

void KxOpNotify::Init() {
    KxUComponent::Init(&g_notify_component, "KxOpNotify");
}

void KxOpNotify::Term() {
    KxUComponent::Term(&g_notify_component);
}

// Gives the raw init count, so a caller gets the number of outstanding initialisations and should
// test it for non-zero.
int32_t KxOpNotify::IsInitialised() {
    return g_notify_component.initCount;
}

void KxOpNotify::NotifyNode(KxOaNode*, uint32_t flags, int32_t channel) {
    Notify(flags, channel);
}

void KxOpNotify::NotifyNodeOverride(KxOaNode*, uint32_t flags, int32_t channel) {
    Notify(flags, channel);
}

void KxOpNotify::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) {
    if (elementClass && elementClass->notifyBit) Notify(flags | elementClass->notifyBit, channel);
}

// Neither the object nor any caller flags get through; the holder sees the eObject bit alone.
void KxOpNotify::NotifyObject(void*, int32_t channel) {
    Notify(KxOpChangeFlags::eObject, channel);
}

void KxOpNotify::NotifyElement(KxOpElementClass* elementClass, KxOpDelta*, uint32_t flags, int32_t channel) {
    // An always-existing class that has a bit is settled here: kind 0 notifies, other kinds stay
    // silent. The return matters, since falling through would announce kind 0 twice and let the
    // other kinds out through NotifyElementClass.
    if (elementClass && (elementClass->flags & KxOpElementClass::eAlwaysExists) && elementClass->notifyBit) {
        if (elementClass->notifyKind == 0) Notify(flags | elementClass->notifyBit, channel);
        return;
    }
    NotifyElementClass(elementClass, flags, channel);
}
