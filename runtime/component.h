#pragma once
#include "runtime/api.h"

class KxUComponent;

// An error handler: a non-zero answer means "handled" and stops the handler chain.
using KxUErrorHandler = int32_t (*)(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                    const char16_t* message);

// One handler for a single error id of a component; allocated with new, freed by ClearHandlers.
struct KxUErrorIdNode {
    KxUErrorIdNode* next;
    int32_t id;
    KxUErrorHandler handler;
};

// The static registration record of one engine module. Zero-initialised at load; the first Init
// links it into the global component list (in order of first initialisation), the last Term
// unlinks it. The handler slots are those that KxUSysError dispatches to for this component.
class KX_API KxUComponent {
public:
    // true only for the call that linked the record (count 0 -> 1); the caller then sets up.
    static int32_t Init(KxUComponent* record, const char* name);
    // true only for the call that brought the count from 1 to 0; the caller then tears down.
    static int32_t Term(KxUComponent* record);
    static KxUComponent* Find(const char* name);
    static bool HasName(const KxUComponent* record, const char* name);
    static KxUComponent* GetFirst();
    static KxUComponent* GetLast();
    static void ClearHandlers(KxUComponent* record);

    const char* name;
    int32_t initCount;
    KxUComponent* next;
    KxUComponent* previous;
    KxUErrorHandler catchAllHandler;
    KxUErrorHandler severityHandlers[6];
    KxUErrorIdNode* idHandlers;
};

// A component that callers start and end by its registered name alone: its module defines one
// KxUComponentEntry at namespace scope with the component's Init and Term, and callers in other
// layers use InitNamed/TermNamed without including the module. The entries form a list built
// during static initialisation; the component's own counting stays in its KxUComponent record.
class KX_API KxUComponentEntry {
public:
    using Step = void (*)();
    enum : int32_t { eUnknownName = -1 };

    KxUComponentEntry(const char* name, Step init, Step term);
    ~KxUComponentEntry();
    KxUComponentEntry(const KxUComponentEntry&) = delete;
    KxUComponentEntry& operator=(const KxUComponentEntry&) = delete;

    // 1 once the component's Init (Term) ran; eUnknownName, and nothing run, when no entry has
    // that name.
    static int32_t InitNamed(const char* name);
    static int32_t TermNamed(const char* name);
    static const KxUComponentEntry* Find(const char* name);

    const char* GetName() const { return m_name; }

private:
    const char* m_name;
    Step m_init;
    Step m_term;
    KxUComponentEntry* m_next;
};
