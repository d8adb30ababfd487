#pragma once
#include <cstdint>
#include <functional>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpSavedItem;
class KxOpState;
class KxOpZoneElement;
class KxOpZoneItem;
class KxOpZoneSelectionElement;

// Where the zone tool finds the document's zone elements: each is made on first use, under an
// edit lock on its class (flag 4096), when the document has none. The one manager holds no state.
class KX_API KxOpZoneManager {
public:
    // The component "KxOpZoneManager".
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // The one manager, made on first use; Term frees it.
    static KxOpZoneManager* Get();

    KxOpZoneElement* GetZoneElement(KxOpState* kernel);
    KxOpZoneSelectionElement* GetZoneSelectionElement(KxOpState* kernel);

    // Depth-first over the items below root, entering every group; stops when visit answers false.
    static void IterateItems(KxOpSavedItem* root, const std::function<bool(KxOpSavedItem*)>& visit);
    // The zone element's items in state 1, in iteration order; none without the element.
    void CollectItemsInState1(KxOpState* kernel, KxUPtrVector<KxOpZoneItem>* out);
};
