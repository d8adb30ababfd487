#pragma once
#include "selection/property_plugin.h"

// The built-in category "KxOpGeometryProperty" of geometry nodes, shown while internals are: the
// primitive and fragment counts, the primitive kinds and the solid flag of the first geometry at
// or below the occurrence.
class KX_API KxOpGeometryPropertyPlugin : public KxOpPropertyPlugin2 {
public:
    enum : uint32_t { eCapabilities = 0x100001a };
    enum : int32_t { eId = 1 };

    KxOpGeometryPropertyPlugin();

    void GetCategoryInternalName(KxUString8* out) override;
    void GetPropertiesImpl(KxOaPropertyVector* out, int32_t displayMask, KxOaAttribute* attribute,
                           KxOaInstanceLink* path, KxOpState* state) override;
    bool AppliesToImpl(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask) override;
};
