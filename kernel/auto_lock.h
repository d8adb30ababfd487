#pragma once
#include "kernel/notify.h"

class KxOaFragment;
class KxOpState;

// A scoped edit lock: taken at construction, reporting its change and released when it ends. A
// refused lock holds no registration and does nothing at its end. An auto lock is never taken
// away by a later lock, so a second writer of the same bits is refused while it lives.
class KX_API KxOpAutoLock : public KxOpNotify {
public:
    // The component "KxOpAutoLock"; it brings up "KxOpNotify".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // An object lock: flags 0x80000000 on the object.
    KxOpAutoLock(void* object, KxOpState* state, KxOpNotify* source);
    ~KxOpAutoLock() override;

    static KxOpAutoLock LockMask(KxOpState* state, uint32_t flags, KxOpNotify* source);
    static KxOpAutoLock LockNodeOverride(KxOaNode* node, KxOpState* state, uint32_t flags,
                                         KxOpNotify* source);
    // A kind 2 lock on one fragment, so that the edit records that fragment alone.
    static KxOpAutoLock LockFragment(KxOaFragment* fragment, KxOpState* state, uint32_t flags,
                                     KxOpNotify* source);
    static KxOpAutoLock LockNode(KxOaNode* node, KxOpState* state, uint32_t flags);
    // The class's bit joins the lock's flags when the class is watched through its bit.
    static KxOpAutoLock LockElementClass(KxOpElementClass* elementClass, KxOpState* state, uint32_t flags,
                                         KxOpNotify* source);

    KxOpStateRegistration* GetRegistration() const { return m_registration; }
    KxOpState* GetState() const { return m_state; }
    uint32_t GetFlags() const { return m_flags; }

    void Notify(uint32_t, int32_t) override {}
    bool CanBreak(KxOpStateRegistration*) override { return false; }
    void OnRegistrationLost(KxOpStateRegistration* registration) override;
    KxOpNotify* GetOwner() override { return m_source ? m_source : this; }

private:
    enum class Form { eMask, eNodeOverride, eFragment, eNode, eElementClass };
    // Registers on channel 2 with the lock itself as notify; the object is the node, fragment or class.
    KxOpAutoLock(Form form, void* object, KxOpState* state, uint32_t flags, KxOpNotify* source);

    KxOpState* m_state;
    uint32_t m_flags;
    KxOpStateRegistration* m_registration = nullptr;
    KxOpNotify* m_source;
};
