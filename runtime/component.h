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
