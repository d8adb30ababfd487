#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "geometry/plot_model.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/plot_geometry_attribute.h"

// The plot geometry attribute and the 2D shapes it holds, started once, and the seed stream of
// its harness.
inline void KxFuzzPlotAttributeSetUp() {
    static const bool done = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        return true;
    }();
    (void)done;
}

// A sheet's plot attribute with points and three shapes (placed over a strip set, transparent
// without geometry, and sharing the first one's transform), and an empty one.
inline std::vector<uint8_t> KxFuzzPlotAttributeStream(int32_t text) {
    KxFuzzPlotAttributeSetUp();
    auto* drawing = new KxPlResource;
    drawing->AddRef();
    drawing->realValue = 0.75;
    drawing->orderKey = 12;
    drawing->points.Resize(KxOglElement::kFloat2, 2);
    drawing->points.SetFloat2(0, 1.0f, 2.0f);
    drawing->points.SetFloat2(1, -4.0f, 0.5f);
    const KxLAffine2f turned = {{{0.0, 1.0, -1.0, 0.0}}, {100.0, 50.0}};
    auto* transform = new KxPlTransform(turned);
    auto* placed = new KxPlCoreShape;
    placed->SetTransform(transform);
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(new KxOglTriStripSet);
    placed->SetGeometry(reference);
    auto* see = new KxPlCoreShape;
    see->SetFlag(true);
    auto* shared = new KxPlCoreShape;
    shared->SetTransform(transform);
    drawing->AddShape(placed);
    drawing->AddShape(see);
    drawing->AddShape(shared);
    auto* sheet = new KxOaPlotGeometryAttribute;
    sheet->TakeFrom(drawing);
    KxOglNode::Release(drawing);
    auto* empty = new KxOaPlotGeometryAttribute;
    std::vector<uint8_t> stream = KxFuzzWriteSceneObjects(449, text, {sheet, empty});
    KxOaBase::Release(empty);
    KxOaBase::Release(sheet);
    return stream;
}
