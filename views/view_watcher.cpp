#include "views/view_watcher.h"

#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_view_watcher_component;

}  // namespace

void KxOpViewWatcher::Init() {
    if (!KxUComponent::Init(&g_view_watcher_component, "KxOpViewWatcher")) return;
    KxOpStateWatcher::Init();
}

void KxOpViewWatcher::Term() {
    if (!KxUComponent::Term(&g_view_watcher_component)) return;
    KxOpStateWatcher::Term();
}

int32_t KxOpViewWatcher::IsInitialised() {
    return g_view_watcher_component.initCount;
}

KxOpViewWatcher::KxOpViewWatcher(KxOpState* document)
    : KxOpStateEvent("KxOpViewWatcher"), KxOpStateWatcher(document, eWatchMask) {}

KxOpViewWatcher::~KxOpViewWatcher() {
    Detach();
}

void KxOpViewWatcher::Notify(uint32_t flags, int32_t) {
    // A reset (bit 0x20000) drops the saved items the pointers lead into.
    if (flags & KxOpChangeFlags::eContent3) {
        m_currentItem = nullptr;
        m_currentAnimation = nullptr;
    }
}
