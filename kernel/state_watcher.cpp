// State watchers. Every registration a watcher holds is one of its named fields or in one of its
// two vectors, so OnRegistrationLost can always forget exactly the one the state dropped.
#include "kernel/state_watcher.h"

#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_state_watcher_component;

// Removes the registration from the vector; false when it is not there.
bool StateWatcherForget(KxUPtrVector<KxOpStateRegistration>* list, KxOpStateRegistration* registration) {
    const int32_t at = list->IndexOf(registration);
    if (at < 0) return false;
    list->EraseAt(at);
    return true;
}

}  // namespace

void KxOpStateWatcher::Init() {
    // When the component's own Init returns false, KxOpState is left alone. Term follows the same
    // pattern, so calls to the two should be paired.
    if (!KxUComponent::Init(&g_state_watcher_component, "KxOpStateWatcher")) return;
    KxOpState::Init();
}

void KxOpStateWatcher::Term() {
    if (!KxUComponent::Term(&g_state_watcher_component)) return;
    KxOpState::Term();
}

int32_t KxOpStateWatcher::IsInitialised() {
    return g_state_watcher_component.initCount;
}

KxOpStateWatcher::KxOpStateWatcher(KxOpState* state, uint32_t mask) {
    Attach(state, mask);
}

KxOpStateWatcher::KxOpStateWatcher(KxOpStateWatcherDetached) {}

// An open edit lock is given back here without reporting a change, unlike in EndWatch. This comes
// before Detach, which forgets the state and with it the way to release the lock.
KxOpStateWatcher::~KxOpStateWatcher() {
    m_nesting = 0;
    if (KxOpStateRegistration* lock = m_lock) {
        // The field is cleared before the release, so a notice arriving during it finds no lock to
        // forget.
        m_lock = nullptr;
        if (KxOpState* state = GetState()) state->Release(lock);
    }
    Detach();
}

// The raw pointer and the weak reference must change together, because GetState trusts the pointer
// only while the reference has a target.
void KxOpStateWatcher::SetState(KxOpState* state) {
    m_state = state;
    m_stateRef.AssignTarget(state);
}

KxOpState* KxOpStateWatcher::GetState() {
    // The state may have been destroyed since the last call. Dropping the pointer here keeps the
    // other methods from calling into it, which is why they fetch the state through GetState.
    if (m_state && !m_stateRef.GetTarget()) SetState(nullptr);
    return m_state;
}

// Attaching drops every earlier watch, those on classes, objects and locks included, so they have
// to be added again afterwards. With a mask of 0 the state is remembered but no main watch is
// made.
void KxOpStateWatcher::Attach(KxOpState* state, uint32_t mask) {
    if (IsLocking()) return;
    Detach();
    SetState(state);
    m_mask = mask;
    if (state && mask) m_main = state->Watch(mask, eChannelChange, this);
}

// Releases the watches but leaves the edit lock alone. If the state is gone, the registrations are
// just forgotten.
void KxOpStateWatcher::Detach() {
    KxOpState* state = GetState();
    KxOpStateRegistration* main = m_main;
    KxOpStateRegistration* lockNotice = m_lockNotice;
    m_main = nullptr;
    m_lockNotice = nullptr;
    if (state) {
        if (main) state->Release(main);
        if (lockNotice) state->Release(lockNotice);
        for (int32_t i = 0; i < m_classWatches.GetLength(); ++i) state->Release(m_classWatches[i]);
        for (int32_t i = 0; i < m_objectWatches.GetLength(); ++i) state->Release(m_objectWatches[i]);
    }
    m_classWatches.Resize(0);
    m_objectWatches.Resize(0);
    SetState(nullptr);
}

void KxOpStateWatcher::AddElementClassWatch(KxOpElementClass* elementClass) {
    KxOpState* state = GetState();
    if (IsLocking() || !state) return;
    // A registration that comes back null is not stored, so the list holds no empty entries for
    // Detach to release.
    if (KxOpStateRegistration* r = state->WatchElementClass(elementClass, eChannelChange, this, 0))
        m_classWatches.PushBack(r);
}

// Lock notices for a class share the list with its change watches, so GetClassWatchCount counts
// both.
void KxOpStateWatcher::WatchElementClassLocks(KxOpElementClass* elementClass) {
    KxOpState* state = GetState();
    if (IsLocking() || !state) return;
    if (KxOpStateRegistration* r = state->WatchElementClass(elementClass, eChannelLockTaken, this, 0))
        m_classWatches.PushBack(r);
}

void KxOpStateWatcher::AddObjectWatch(void* object) {
    KxOpState* state = GetState();
    if (IsLocking() || !state) return;
    if (KxOpStateRegistration* r = state->WatchObject(object, eChannelChange, this))
        m_objectWatches.PushBack(r);
}

void KxOpStateWatcher::WatchLocks(uint32_t mask) {
    KxOpState* state = GetState();
    if (IsLocking() || !state) return;
    // There is one lock notice per watcher: a second call replaces the first, whereas class and
    // object watches add up.
    if (KxOpStateRegistration* previous = m_lockNotice) {
        m_lockNotice = nullptr;
        state->Release(previous);
    }
    m_lockNotice = state->Watch(mask, eChannelLockTaken, this);
}

int32_t KxOpStateWatcher::BeginWatch(int32_t kind, uint32_t key, void* object) {
    KxOpState* state = GetState();
    if (!state) return 0;
    if (IsLocking()) {
        // Nesting compares the key and the object but not the kind. A different request is refused
        // while the lock is open, and the open one stays as it is.
        if (key != m_lockKey || object != m_lockObject) return 0;
        ++m_nesting;
        return 1;
    }
    // EndWatch sets the nesting to 0 before it reports the change, while the lock is still held. A
    // BeginWatch made from inside that report ends here.
    if (m_lock) return 0;
    KxOpStateRegistration* lock = nullptr;
    // The kind decides how the arguments are read: the mask kind ignores the object, the object
    // kind ignores the key. Both are stored all the same for the nesting check.
    switch (kind) {
        case eKindMask:
            lock = state->Watch(key, eChannelEdit, this);
            break;
        case eKindNode:
            lock = state->WatchNode(static_cast<KxOaNode*>(object), key, eChannelEdit, this);
            break;
        case eKindNodeOverride:
            lock = state->WatchNodeOverride(static_cast<KxOaNode*>(object), key, eChannelEdit, this);
            break;
        case eKindElementClass:
            lock = state->WatchElementClass(static_cast<KxOpElementClass*>(object), eChannelEdit, this, key);
            break;
        case eKindObject:
            lock = state->WatchObject(object, eChannelEdit, this);
            break;
        default:
            break;
    }
    if (!lock) return 0;
    m_lock = lock;
    m_nesting = 1;
    m_lockKey = key;
    m_lockObject = object;
    return 1;
}

void KxOpStateWatcher::EndWatch(int32_t fire, int32_t force) {
    // After three BeginWatch calls, two EndWatch calls count 3 down to 2 and 1, ignoring their
    // fire argument; the third one reports and releases. Force skips the counting.
    if (!force && m_nesting > 1) {
        --m_nesting;
        return;
    }
    m_nesting = 0;
    KxOpState* state = GetState();
    // The lock may have been lost, or the state destroyed, while levels were open. Then there is
    // nothing to report or release.
    if (!m_lock || !state) {
        m_lock = nullptr;
        return;
    }
    // The modifier bits of the key shape the lock but are no part of the change, so they are
    // stripped from what is reported.
    if (fire) state->FireChange(m_lock, m_lockKey & ~uint32_t(KxOpChangeFlags::eModifierMask));
    // Reporting the change may have cost the lock to a conflicting one; then it is gone already.
    if (KxOpStateRegistration* lock = m_lock) {
        m_lock = nullptr;
        state->Release(lock);
    }
}

void KxOpStateWatcher::OnRegistrationLost(KxOpStateRegistration* registration) {
    if (registration == m_lock) {
        // The nesting count is kept, so the EndWatch calls still due stay balanced; the last one
        // finds no lock and just returns.
        m_lock = nullptr;
    } else if (registration == m_main) {
        m_main = nullptr;
        // Without its main watch the watcher lets go of the state. Entries left in the two lists
        // are cleared by the next Detach.
        SetState(nullptr);
    } else if (registration == m_lockNotice) {
        m_lockNotice = nullptr;
    } else if (!StateWatcherForget(&m_classWatches, registration)) {
        StateWatcherForget(&m_objectWatches, registration);
    }
}
