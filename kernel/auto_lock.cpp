// Scoped edit locks. Each form registers on the edit channel with the lock as its own notify; the
// end reports the change whether or not anything was changed, because the holder may have.
#include "kernel/auto_lock.h"

#include "kernel/element.h"
#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_auto_lock_component;

}  // namespace

void KxOpAutoLock::Init() {
    // The base component follows this one's answer: KxOpNotify is brought up or down only when the
    // KxUComponent call returns true, so each Init needs its matching Term.
    if (!KxUComponent::Init(&g_auto_lock_component, "KxOpAutoLock")) return;
    KxOpNotify::Init();
}

void KxOpAutoLock::Term() {
    if (!KxUComponent::Term(&g_auto_lock_component)) return;
    KxOpNotify::Term();
}

int32_t KxOpAutoLock::IsInitialised() {
    return g_auto_lock_component.initCount;
}

KxOpAutoLock::KxOpAutoLock(void* object, KxOpState* state, KxOpNotify* source)
    : m_state(state), m_flags(KxOpChangeFlags::eObject), m_source(source) {
    // Without a state the registration stays null, and the destructor then returns before it would
    // use m_state.
    if (state) m_registration = state->WatchObject(object, eChannelEdit, this);
}

// The form decides what object is cast to, and nothing checks the pair. The Lock functions below
// keep form and pointer matched, which is why this constructor is private.
KxOpAutoLock::KxOpAutoLock(Form form, void* object, KxOpState* state, uint32_t flags, KxOpNotify* source)
    : m_state(state), m_flags(flags), m_source(source) {
    if (!state) return;
    switch (form) {
        case Form::eMask:
            m_registration = state->Watch(flags, eChannelEdit, this);
            break;
        case Form::eNodeOverride:
            m_registration =
                state->WatchNodeOverride(static_cast<KxOaNode*>(object), flags, eChannelEdit, this);
            break;
        case Form::eFragment:
            m_registration =
                state->WatchFragment(static_cast<KxOaFragment*>(object), flags, eChannelEdit, this);
            break;
        case Form::eNode:
            m_registration = state->WatchNode(static_cast<KxOaNode*>(object), flags, eChannelEdit, this);
            break;
        case Form::eElementClass: {
            KxOpElementClass* elementClass = static_cast<KxOpElementClass*>(object);
            m_registration = state->WatchElementClass(elementClass, eChannelEdit, this, flags);
            // The bit joins m_flags only after the watch has been given the caller's flags, so it
            // affects what the end reports and not what was asked for. With flags 0x10 and a kind
            // 0 class of bit 2, m_flags becomes 0x12.
            if (elementClass && elementClass->notifyKind == 0) m_flags |= elementClass->notifyBit;
            break;
        }
    }
}

// The returned lock is built directly in the caller's storage, which matters because the
// registration was made with this as its notify.
KxOpAutoLock KxOpAutoLock::LockMask(KxOpState* state, uint32_t flags, KxOpNotify* source) {
    return KxOpAutoLock(Form::eMask, nullptr, state, flags, source);
}

KxOpAutoLock KxOpAutoLock::LockNodeOverride(KxOaNode* node, KxOpState* state, uint32_t flags,
                                            KxOpNotify* source) {
    return KxOpAutoLock(Form::eNodeOverride, node, state, flags, source);
}

KxOpAutoLock KxOpAutoLock::LockFragment(KxOaFragment* fragment, KxOpState* state, uint32_t flags,
                                        KxOpNotify* source) {
    return KxOpAutoLock(Form::eFragment, fragment, state, flags, source);
}

KxOpAutoLock KxOpAutoLock::LockNode(KxOaNode* node, KxOpState* state, uint32_t flags) {
    return KxOpAutoLock(Form::eNode, node, state, flags, nullptr);
}

KxOpAutoLock KxOpAutoLock::LockElementClass(KxOpElementClass* elementClass, KxOpState* state, uint32_t flags,
                                            KxOpNotify* source) {
    return KxOpAutoLock(Form::eElementClass, elementClass, state, flags, source);
}

KxOpAutoLock::~KxOpAutoLock() {
    if (!m_registration) return;
    // Fires while the registration is still held, since it is the argument. Modifier bits are
    // stripped from the report.
    m_state->FireChange(m_registration, m_flags & ~uint32_t(KxOpChangeFlags::eModifierMask));
    // The change may have cost the lock (the document went away under it).
    if (KxOpStateRegistration* registration = m_registration) {
        // Cleared before Release, so a loss reported during that call no longer matches.
        m_registration = nullptr;
        m_state->Release(registration);
    }
}

void KxOpAutoLock::OnRegistrationLost(KxOpStateRegistration* registration) {
    if (registration == m_registration) m_registration = nullptr;
}
