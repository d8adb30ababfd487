#pragma once
#include <cstdint>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/transform.h"
#include "scene/core_shape.h"

// Occluders and query shapes for the software occlusion worker's tests and benchmark: real core
// shapes over real triangle strips.
namespace occlusion_test {

// One strip of triangles (an even count) tiling the rectangle x0..x1, y0..y1 at depth z in
// columns, wound counter-clockwise as seen from +z.
inline KxOglTriStripSet* MakeGridStrip(float x0, float y0, float x1, float y1, float z, int32_t triangles) {
    const int32_t columns = triangles / 2;
    std::vector<float> xyz;
    xyz.reserve(size_t(columns + 1) * 6);
    for (int32_t i = 0; i <= columns; ++i) {
        const float x = x0 + (x1 - x0) * float(i) / float(columns);
        xyz.insert(xyz.end(), {x, y1, z, x, y0, z});
    }
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(graphics_test::MakeCoords(xyz));
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = uint16_t(xyz.size() / 3);
    return set;
}

// A core shape over the strip, its reference boxing the rectangle, placed by translation t.
inline KxOaCoreShape* MakeGridShape(float x0, float y0, float x1, float y1, float z, int32_t triangles,
                                    const KxLVec3f& t = {0, 0, 0}) {
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    const float box[6] = {x0, y0, z, x1, y1, z};
    for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
    reference->SetGeometry(MakeGridStrip(x0, y0, x1, y1, z, triangles));
    auto* shape = new KxOaCoreShape;
    shape->SetGeometryRef(reference);
    KxOglNode::Release(reference);
    KxLTransform3f placement;
    KxLTransform3f::Translate(&placement, &t);
    shape->SetTransform(&placement);
    return shape;
}

}  // namespace occlusion_test
