/*
 * Supplies the two sides of core shape fuzzing: a small linked model that lasts for the whole
 * process, and seed streams of shapes in different placements. The stream function does not use
 * the model; it builds one triangle, shares it among seven shapes through a single geometry
 * reference, varies each shape by its index and writes them in that order. Shapes and reference
 * are given up once the bytes have been produced.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "scene/core_shape.h"
#include "scene/core_shape_stream.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "viewer/culling_hierarchy.h"

// The scene graph with its core shapes, started once, and a partition of one group over two
// geometry nodes, linked, that shapes read through a context can belong to.
struct KxFuzzShapeModel {
    KxOaPartition* partition;
    KxOaInstanceLink* group;
    KxOaInstanceLink* first;
    KxOaInstanceLink* second;
};

inline const KxFuzzShapeModel& KxFuzzCoreShapeSetUp() {
    static const KxFuzzShapeModel model = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOcTraversable::Init();
        auto* partition = new KxOaPartition(2);
        auto* group = new KxOaExGroup;
        group->AddChild(new KxOaExGeometry);
        group->AddChild(new KxOaExGeometry);
        partition->AddChild(group);
        // This reference is never given back, so the partition outlives every caller that uses the
        // pointers in the model.
        partition->AddRef();
        partition->BuildInstanceLinks(nullptr, partition, false);
        // Links exist only after BuildInstanceLinks. The partition's first link leads down to the
        // group's link, whose first child and that child's sibling stand for the two geometry
        // nodes.
        KxOaInstanceLink* groupLink = partition->GetFirstLink()->firstChild;
        return KxFuzzShapeModel{partition, groupLink, groupLink->firstChild,
                                groupLink->firstChild->nextSibling};
    }();
    return model;
}

// Shapes of every placement written at a version, without owners (their owner forms need the
// partition stream around them): plain with flags and an appearance, translated, turned and
// dynamic, origin-placed, moved, and one with a stored first level.
inline std::vector<uint8_t> KxFuzzCoreShapeStream(int32_t version) {
    auto* set = new KxOglTriStripSet;
    auto* coords = new KxOglCoordSet3f;
    coords->points.Resize(KxOglElement::kFloat3, 3);
    // Three corners of three floats each: corner 1 starts at index 3 and is (1, 0, 0).
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int32_t i = 0; i < 3; ++i) coords->points.SetFloat3(i, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    set->SetCoordSet(coords);
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    // One strip of length 3 uses all three points and makes a single triangle.
    set->stripLengths.SetUInt16(0, 3);
    auto* reference = new KxOglGeomRef;
    // The function's own reference keeps the geometry reference valid after the shapes that use it
    // are deleted.
    reference->AddRef();
    reference->SetGeometry(set);
    // Gives (10, 20, 30), the same offset shape 4 gets as its transform below, which makes that
    // shape the origin-placed one.
    for (int32_t i = 0; i < 3; ++i) reference->translation[i] = 10.0 * (i + 1);
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(new KxOglMaterial);
    std::vector<KxOaCoreShape*> shapes;
    for (int32_t i = 0; i < 7; ++i) {
        shapes.push_back(new KxOaCoreShape);
        shapes.back()->SetGeometryRef(reference);
    }
    // Only shape 0 gets an appearance, an override index and extra flags; the other six leave
    // these as constructed, so both cases are in the stream.
    shapes[0]->SetAppearance(appearance);
    shapes[0]->SetOverrideIndex(5);
    shapes[0]->shapeFlags |= KxOaCoreShape::kClosed | KxOaCoreShape::kStyled;
    shapes[0]->flags |= KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eIgnoreClip | 0x130000u | 0x100u;
    KxLTransform3f moved;
    const KxLVec3f by = {1, -2, 3};
    KxLTransform3f::Translate(&moved, &by);
    shapes[1]->SetTransform(&moved);
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.5);
    KxLMatrix3f turn;
    KxLMatrix3fSetRotation(&turn, &q);
    KxLTransform3f turned;
    KxLTransform3f::MultiplyLinear(&turned, &turn, eKxLTraitsRotation);
    // The rotation about the z axis is put in first and the offset (1, -2, 3) is applied to that
    // result, so this transform has both parts while the earlier one only moves.
    KxLTransform3f::Translate(&turned, &by);
    shapes[2]->SetTransform(&turned);
    shapes[3]->SetTransform(&turned);
    // Shapes 2 and 3 have the same transform and differ only in the call that makes the second one
    // dynamic.
    shapes[3]->MakeDynamic();
    KxLTransform3f atOrigin;
    const KxLVec3f origin = {10, 20, 30};
    KxLTransform3f::Translate(&atOrigin, &origin);
    shapes[4]->SetTransform(&atOrigin);
    shapes[5]->SetTransform(&moved);
    // The shape already has the plain move as its transform, so this second, turned placement is
    // applied to a shape that was placed before.
    shapes[5]->SetWorldTransform(&turned, false, false);
    shapes[6]->SetTransform(&turned);
    // The level flags are set by hand together with the internal transform, which is made from the
    // plain move while the shape's own transform is the turned one.
    shapes[6]->shapeFlags |= KxOaCoreShape::kLevel1 | KxOaCoreShape::kLevel2;
    shapes[6]->internalTransform = KxOaInternalTransform::Create(&moved, false);
    const std::vector<uint8_t> bytes = KxFuzzWriteSceneStream(version, 0, 0, [&](KxUWriteStream& writer) {
        for (KxOaCoreShape* shape : shapes)
            writer.WriteObjectRef(shape, KxOaCoreShapeGetStreamType(), nullptr);
    });
    // The shapes are deleted directly, after the writer callback has used them, and the shared
    // reference is released last.
    for (KxOaCoreShape* shape : shapes) delete shape;
    KxOglNode::Release(reference);
    return bytes;
}
