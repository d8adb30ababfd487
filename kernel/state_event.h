#pragma once
#include "runtime/api.h"

class KxOpState;

// Base of a document's event objects: an address that watchers watch as an object. Firing takes an
// object lock on it and releases it at once, so object watchers hear it as a change.
class KX_API KxOpStateEvent {
public:
    explicit KxOpStateEvent(const char* name) : m_name(name) {}
    KxOpStateEvent(const KxOpStateEvent&) = delete;
    KxOpStateEvent& operator=(const KxOpStateEvent&) = delete;
    virtual ~KxOpStateEvent() = default;

    const char* GetName() const { return m_name; }
    // False when the object lock was refused (another holder locks the event).
    bool Fire(KxOpState* state);

private:
    const char* m_name;
};
