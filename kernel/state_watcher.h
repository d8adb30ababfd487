#pragma once
#include "kernel/notify.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxOpState;

// Tag of the constructor that makes a watcher with no state and no registrations.
struct KxOpStateWatcherDetached {};

// The base of every view, tool, pane and cache that follows a document: a main watch on a change
// mask, optional watches on element classes, objects and lock notices, and one edit lock of its
// own (BeginWatch ... EndWatch) that a conflicting lock may take away. A watcher whose state is
// destroyed ends detached.
class KX_API KxOpStateWatcher : public KxOpNotify {
public:
    // The component "KxOpStateWatcher"; it brings up "KxOpState".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpStateWatcher(KxOpState* state, uint32_t mask);
    explicit KxOpStateWatcher(KxOpStateWatcherDetached);
    ~KxOpStateWatcher() override;

    // Nothing while a lock is open.
    void Attach(KxOpState* state, uint32_t mask);
    void Detach();
    void AddElementClassWatch(KxOpElementClass* elementClass);
    void WatchElementClassLocks(KxOpElementClass* elementClass);
    void AddObjectWatch(void* object);
    void WatchLocks(uint32_t mask);

    // Takes the watcher's edit lock (kind 0-4 as the registration kinds); 1 when taken or, while a
    // lock with the same key and object is open, nested.
    int32_t BeginWatch(int32_t kind, uint32_t key, void* object);
    // Unless forced, an outer nesting level only counts down; otherwise the lock reports its change
    // (when fire is set) and is released.
    void EndWatch(int32_t fire, int32_t force);

    KxOpState* GetState();  // null while detached or after the state was destroyed
    uint32_t GetMask() const { return m_mask; }
    KxOpStateRegistration* GetMainRegistration() const { return m_main; }
    KxOpStateRegistration* GetLockRegistration() const { return m_lock; }
    int32_t GetNestingCount() const { return m_nesting; }
    int32_t GetClassWatchCount() const { return m_classWatches.GetLength(); }
    int32_t GetObjectWatchCount() const { return m_objectWatches.GetLength(); }

    bool CanBreak(KxOpStateRegistration*) override { return true; }
    void OnRegistrationLost(KxOpStateRegistration* registration) override;

private:
    void SetState(KxOpState* state);
    bool IsLocking() const { return m_nesting > 0; }

    KxOpState* m_state = nullptr;
    uint32_t m_mask = 0;
    KxOpStateRegistration* m_main = nullptr;
    KxOpStateRegistration* m_lockNotice = nullptr;
    KxUPtrVector<KxOpStateRegistration> m_classWatches;
    KxUPtrVector<KxOpStateRegistration> m_objectWatches;
    uint32_t m_lockKey = 0;
    void* m_lockObject = nullptr;
    KxOpStateRegistration* m_lock = nullptr;
    int32_t m_nesting = 0;
    KxUWeakRef m_stateRef;  // tells a destroyed state from a living one
};
