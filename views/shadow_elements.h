#pragma once
#include "runtime/api.h"

// The component "KxOpShadowElements": the element classes that shadow the model's own data with
// the document's overrides. Counted: only the first Init registers and the last Term unregisters.
class KX_API KxOpShadowElements {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
