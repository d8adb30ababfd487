#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/geometry.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

// The geometry classes the geometry harness reads and the seed writer writes, started once.
inline void KxFuzzGeometrySetUp() {
    static const bool done = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        return true;
    }();
    (void)done;
}

// A named geometry node with two piece attributes (one made by a builder, one read), each over a
// geometry reference with a box and an origin, and a multi geometry; at the given version.
inline std::vector<uint8_t> KxFuzzGeometryStream(int32_t version, int32_t text) {
    KxFuzzGeometrySetUp();
    auto* geometry = new KxOaExGeometry;
    geometry->SetUserName(u"Beam");
    for (uint8_t extra : {uint8_t(1), uint8_t(0)}) {
        auto* reference = new KxOglGeomRef;
        const float box[6] = {0, 0, 0, 2, 1, float(extra) + 1};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        reference->translation[0] = 1000;
        reference->flag = extra;
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, 12 + extra, 2, 1));
        attribute->SetExtraByte(extra);
        geometry->AddAttribute(attribute);
    }
    auto* multi = new KxOaMultiGeometry;
    multi->SetUserName(u"Assembly");
    const std::vector<uint8_t> bytes = KxFuzzWriteSceneObjects(version, text, {geometry, multi});
    KxOaBase::Release(geometry);
    KxOaBase::Release(multi);
    return bytes;
}
