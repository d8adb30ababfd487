#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "scene/node.h"

class KxOaInstanceLink;

// A leaf of the scene graph that carries drawable geometry. A new one reports "not generated yet"
// (own change 64) up to its parents, so the next graph pass turns it into core shapes. Component
// "KxOaGeometry".
class KX_API KxOaExGeometry : public KxOaNode {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    static constexpr uint32_t kNotGenerated = 64;

    KxOaExGeometry();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExGeometry); }

    static int32_t s_type;
};

// The union of the boxes of a geometry occurrence's core shapes, in list order; with skipHidden,
// hidden shapes are left out. The empty box for a link without shapes or that is no geometry link.
KX_API void KxOaLinkShapesBox(const KxOaInstanceLink* link, KxLBox3f* out, bool skipHidden);
// Marks every core shape of the occurrence changed with the bits, up through the culling hierarchy.
KX_API void KxOaLinkShapesInvalidate(KxOaInstanceLink* link, uint32_t changes);
