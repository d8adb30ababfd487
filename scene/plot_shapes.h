#pragma once
#include <cstdint>
#include <vector>

#include "math/box.h"
#include "math/transform.h"
#include "runtime/api.h"

class KxOaCoreShape;
class KxOaExGeometry;
class KxOaInstanceLink;
class KxOaPlotGeometryAttribute;
class KxOaRunTransform;
class KxOglAppearance;
class KxPlCoreShape;

// One plot geometry attribute met in the walk of a sheet: where it occurs, the transform of the
// transform attributes above it and whether an odd number of them mirror. The attribute is not
// counted: its node holds it while the sheet builds.
struct KxOaPlotItem {
    KxOaPlotGeometryAttribute* attribute;
    KxOaInstanceLink* link;
    KxLTransform3f transform;
    int32_t mirrored;
};

using KxOaPlotItemVector = std::vector<KxOaPlotItem>;

// Appends, in walk order, an item for every loaded plot attribute with non-empty 2D bounds at or
// below link, widening extent by those bounds. Transform attributes on the way are multiplied in
// front of transform (the mirroring ones toggle mirrored) and their change flags cleared, as are
// the change flags of every node passed.
KX_API void KxOaLinkCollectPlotItems(KxOaInstanceLink* link, KxOaPlotItemVector* items, KxLBox2f* extent,
                                     const KxLTransform3f* transform, int32_t mirrored);
// A new core shape over the 2D shape's geometry (its box and counts from the render statistics),
// placed by KxOaPlotShapeMakeRunTransform at height: level 1, mirrored, transparent by the shape's flag.
KX_API KxOaCoreShape* KxOaPlotShapeCreateCoreShape(KxPlCoreShape* shape, KxOglAppearance* appearance,
                                                   const KxLTransform3f* transform, int32_t mirrored,
                                                   double height);
// The shape's 2D placement (x axis a, y axis b, origin o) lifted to height h, then transform:
// rows (a.x, a.y, 0), (b.x, b.y, 0), (0, 0, 1), translation (o.x, o.y, h). Uncounted; null for the
// identity.
KX_API KxOaRunTransform* KxOaPlotShapeMakeRunTransform(const KxLTransform3f* transform,
                                                       const KxLAffine2f* placement, double height);
// The way back when a sheet's hierarchy is taken apart: a new plot attribute on node holding a 2D
// core shape over the shape's geometry (untransformed, the shape's transparency as its flag, the
// integer part of its box's z extent plus 1 as its height step), keyed by the height the shape was
// lifted to. Reals outside the integers' range saturate, NaN giving 0.
KX_API void KxOaPlotShapeKeepAsAttribute(KxOaExGeometry* node, KxOaCoreShape* shape);
