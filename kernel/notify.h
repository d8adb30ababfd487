#pragma once
#include "runtime/api.h"

class KxOaNode;
class KxOpDelta;
class KxOpElementClass;
struct KxOpStateRegistration;

// The interface of every registration holder. The notice forms fall back on Notify, so a holder
// that only cares about change bits implements Notify alone.
class KX_API KxOpNotify {
public:
    // The component "KxOpNotify".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpNotify() = default;
    KxOpNotify(const KxOpNotify&) = delete;
    KxOpNotify& operator=(const KxOpNotify&) = delete;
    virtual ~KxOpNotify() = default;

    virtual void Notify(uint32_t flags, int32_t channel) = 0;
    virtual void NotifyNode(KxOaNode* node, uint32_t flags, int32_t channel);
    virtual void NotifyNodeOverride(KxOaNode* node, uint32_t flags, int32_t channel);
    // Notify with the class's bit added; nothing for a class without one.
    virtual void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel);
    virtual void NotifyObject(void* object, int32_t channel);
    virtual void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                               int32_t channel);
    // Whether a conflicting lock may take this holder's lock away.
    virtual bool CanBreak(KxOpStateRegistration* registration) = 0;
    // The state dropped the registration; it is freed afterwards and must not be used again.
    virtual void OnRegistrationLost(KxOpStateRegistration* registration) = 0;
    // The holder that stands behind this notify; a holder is never told of its own change.
    virtual KxOpNotify* GetOwner() { return this; }
};
