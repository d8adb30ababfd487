// Plot shape building: the 2D shapes of a sheet's plot attributes become core shapes in the
// sheet's plane, each lifted above the last along the drawing order, and the attributes go.
#include "scene/plot_shapes.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "geometry/plot_model.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geom_ref.h"
#include "math/real_to_int.h"
#include "math/transform_components.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/graph_writer.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"

namespace {

// The core-shape flags every plot shape carries.
constexpr uint32_t kPlotShapeFlags = KxOaCoreShape::kLevel1;

// A link still to visit with what the transform attributes above it gave.
struct PlotShapesPending {
    KxOaInstanceLink* link;
    // Each entry has its own copy, so what one branch multiplies in cannot leak into its siblings.
    KxLTransform3f transform;
    // Either 0 or 1, flipped by each mirroring transform on the way down.
    int32_t mirrored;
};

bool PlotShapesIsPlotAttribute(const KxOaAttribute* attribute) {
    // Tests for the kind and not the exact type, so a class derived from the plot attribute is
    // collected, counted and removed as well.
    return KxOaTypeIsKindOf(attribute->GetType(), KxOaPlotGeometryAttribute::GetClassType());
}

// The loaded plot attributes of a node, in slot order, to fn.
template <typename Fn>
void PlotShapesForEachPlotAttribute(KxOaNode* node, Fn fn) {
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        // The slot is tested before GetAttribute so that the walk handles loaded attributes only.
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (PlotShapesIsPlotAttribute(attribute)) fn(static_cast<KxOaPlotGeometryAttribute*>(attribute));
    }
}

// The node's own transform attributes multiplied in front of transform; their mirroring toggles
// mirrored, and each is left without changes.
void PlotShapesApplyTransforms(KxOaNode* node, KxLTransform3f* transform, int32_t* mirrored) {
    const int32_t transformType = KxOaTransform::GetClassType();
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (!KxOaTypeIsKindOf(attribute->GetType(), transformType)) continue;
        KxLTransform3f own;
        // Two mirrorings cancel out: 0 becomes 1 and then 0 again, so only an odd number leaves
        // the shape mirrored.
        if (KxOaTransform::GetTransform3f(static_cast<KxOaTransform*>(attribute), &own) != 0) *mirrored ^= 1;
        KxLTransform3f::PreMultiply(transform, &own);
        attribute->ClearFlags();
    }
}

}  // namespace

// Appends to items and widens extent without resetting either, so the caller passes an empty list
// and an empty box. The extent is measured in the shapes' own 2D plane, before the transforms,
// which travel with each item. A node reached through several links gives an item for each of
// them.
void KxOaLinkCollectPlotItems(KxOaInstanceLink* link, KxOaPlotItemVector* items, KxLBox2f* extent,
                              const KxLTransform3f* transform, int32_t mirrored) {
    // Depth first with a stack of its own, children pushed last first: the walk order is pre-order
    // however deep the sheet's groups nest.
    std::vector<PlotShapesPending> pending;
    pending.push_back({link, *transform, mirrored});
    while (!pending.empty()) {
        // Copied out, not referenced: the entry is popped next and the pushes below may move the
        // vector's storage.
        PlotShapesPending at = pending.back();
        pending.pop_back();
        KxOaNode* node = at.link->node;
        // Done before the node is told apart, so a group's transform reaches all its children and
        // a geometry node's reaches its own shapes.
        PlotShapesApplyTransforms(node, &at.transform, &at.mirrored);
        if (node->IsGroup()) {
            // Marks where this group's children begin, so the reversal leaves entries waiting from
            // higher up alone. Children A, B, C are turned to C, B, A, and A is popped first.
            const size_t first = pending.size();
            for (KxOaInstanceLink* child = at.link->firstChild; child; child = child->nextSibling)
                pending.push_back({child, at.transform, at.mirrored});
            std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
        } else if (node->IsGeometry()) {
            PlotShapesForEachPlotAttribute(node, [&](KxOaPlotGeometryAttribute* attribute) {
                KxLBox2f bounds;
                attribute->GetBounds2d(&bounds);
                // An attribute without extent makes no item and so no core shapes, though
                // BuildPlotShapes still removes it.
                if (KxLBox2fIsEmpty(&bounds)) return;
                KxLBox2fExtendByBox(extent, &bounds);
                items->push_back({attribute, at.link, at.transform, at.mirrored});
            });
        }
        node->ClearFlags();
    }
}

KxOaRunTransform* KxOaPlotShapeMakeRunTransform(const KxLTransform3f* transform, const KxLAffine2f* placement,
                                                double height) {
    const double* m = placement->linear.m;
    KxLTransform3f lifted;
    lifted.traits = eKxLTraitsGeneralLinear;
    // The 2D matrix fills the upper left corner and z keeps a factor of 1, so the placement turns
    // and scales within the plane without touching the height.
    lifted.affine.linear = {{m[0], m[1], 0.0, m[2], m[3], 0.0, 0.0, 0.0, 1.0}};
    // The height enters as z before the sheet's transform is multiplied in, so shapes are lifted
    // off the sheet's own plane however it is turned. A placement at (5, -2) and height 3 give the
    // offset (5, -2, 3).
    const KxLVec3f offset = {placement->translation.x, placement->translation.y, height};
    KxLTransform3f::Translate(&lifted, &offset);
    KxLTransform3f::Multiply(&lifted, transform);
    return KxOaRunTransform::Create(&lifted);
}

KxOaCoreShape* KxOaPlotShapeCreateCoreShape(KxPlCoreShape* shape, KxOglAppearance* appearance,
                                            const KxLTransform3f* transform, int32_t mirrored,
                                            double height) {
    KxOglGeomRef* reference = shape->GetGeometry();
    KxOglRenderValues values;
    if (reference) {
        KxOglGeometry* geometry = reference->GetGeometry(0);
        // The type is checked before the cast; with other geometry, or none, values keeps its
        // defaults, which are then used for the box, count and bits alike.
        if (geometry &&
            KxOglNode::IsTypeDerivedFrom(geometry->GetType(), KxPlCoreShapeRepresentation::GetClassType()))
            static_cast<KxPlCoreShapeRepresentation*>(geometry)->GetRenderStats(&values);
        std::copy(values.box, values.box + 6, reference->box);
        // Comes after the box is stored in the reference, which the core shape built below shares
        // with the 2D shape.
        KxOaCoreShape::EnsureChecksum(reference);
    }
    auto* core = new KxOaCoreShape;
    core->primitiveCount = uint32_t(values.count);
    core->MarkDirty(KxOaCoreShape::kCountChange);
    core->SetKindBits(uint32_t(values.bits));
    core->MarkDirty(KxOaCoreShape::kKindChange);
    core->SetGeometryRef(reference);
    core->shapeFlags = kPlotShapeFlags | (mirrored ? KxOaCoreShape::kMirrored : 0u) |
                       (shape->GetFlag() ? KxOaCoreShape::kTransparent : 0u);
    core->SetAppearanceRef(appearance);
    KxLAffine2f placement;
    shape->GetPlacement(&placement);
    core->SetRunTransform(KxOaPlotShapeMakeRunTransform(transform, &placement, height));
    // Handed over without a reference taken here; BuildPlotShapes passes it on to the builder.
    return core;
}

// Goes the other way from the build: a core shape becomes a 2D shape in a new attribute of its
// own, sharing the geometry reference instead of copying it.
void KxOaPlotShapeKeepAsAttribute(KxOaExGeometry* node, KxOaCoreShape* shape) {
    auto* flat = new KxPlCoreShape;
    flat->SetGeometry(shape->geometryRef);
    flat->SetTransform(new KxPlTransform);
    flat->SetFlag((shape->shapeFlags & KxOaCoreShape::kTransparent) != 0);
    KxLBox3f box;
    shape->GetBounds(&box);
    // The step is a whole number greater than the depth, so the next shape clears this one: a
    // depth of 2.5 gives 3, and a flat shape still gives 1.
    flat->heightStep = KxLRealToInt32Saturated(std::trunc(box.max.z - box.min.z) + 1.0);
    KxLTransform3f placement;
    shape->GetTransform(&placement);
    const KxLTransformComponents components(&placement);
    auto* attribute = new KxOaPlotGeometryAttribute;
    // The shape's z position becomes the order key, so shapes kept this way are later drawn in the
    // order of their heights.
    attribute->AddShape(flat, KxLRealToUInt32Saturated(components.translation.z));
    node->AddAttribute(attribute);
}

void KxOaPartition::BuildPlotShapes(KxOaGraphWriterBuilder* builder,
                                    KxOaGraphReader::ProgressCallback callback, void* data,
                                    KxLBox2f* extent) {
    KxLBox2f plan = {{1.0, 1.0}, {0.0, 0.0}};
    const KxLTransform3f identity;
    KxOaPlotItemVector items;
    // Without a first link the list stays empty and the caller gets the empty extent.
    if (KxOaInstanceLink* root = GetFirstLink()) KxOaLinkCollectPlotItems(root, &items, &plan, &identity, 0);
    *extent = plan;
    // The sort has to be stable: items with equal keys keep the walk order, so keys 4, 2, 4 become
    // 2, 4, 4 with the earlier 4 still ahead.
    std::stable_sort(items.begin(), items.end(), [](const KxOaPlotItem& a, const KxOaPlotItem& b) {
        return a.attribute->GetOrderKey() < b.attribute->GetOrderKey();
    });

    auto* appearance = new KxOglAppearance;
    // One appearance serves every core shape. This reference keeps it alive through the loop, and
    // its release at the end frees it if no shape took it.
    appearance->AddRef();
    appearance->SetMaterial(new KxOglMaterial);
    appearance->lighting = 1;
    appearance->shadeModel = 0x1D01;
    appearance->polygonMode = KxOglAppearance::kFill;
    appearance->flags |=
        KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel | KxOglAppearance::kHasPolygonMode;

    if (KxPlDrawingProvider::Begin(&plan, 0)) {
        // Heights run on across all items and are not restarted for each attribute: steps of 1, 3
        // and 2 put the shapes at 1, 2 and 5.
        double height = 1.0;
        int32_t count = 0;
        bool going = true;
        for (size_t i = 0; i < items.size() && going; ++i) {
            const KxOaPlotItem& item = items[i];
            const KxUPtrVector<KxPlCoreShape>& shapes = item.attribute->GetShapes();
            for (int32_t j = 0; j < shapes.GetLength() && going; ++j) {
                KxPlCoreShape* shape = shapes.GetAt(j);
                KxOaCoreShape* core =
                    KxOaPlotShapeCreateCoreShape(shape, appearance, &item.transform, item.mirrored, height);
                core->SetLink(item.link);
                builder->AddShape(core);
                // Added after the shape is built, so a shape's step makes room for the one that
                // follows it.
                height += double(shape->heightStep);
                ++count;
                // The callback hears of a shape already in the builder, so a refusal keeps that
                // one. The flag ends both loops without leaving the function, which still has to
                // end the provider, remove the attributes and release the appearance.
                if (callback && !callback(count, data)) going = false;
            }
        }
        KxPlDrawingProvider::End();
    }

    // Has to wait until the loop is done, since the items read their shapes from these attributes.
    RemovePlotAttributes();
    KxOglNode::Release(appearance);
}

int32_t KxOaNode::CountPlotShapes() {
    int64_t count = 0;
    PlotShapesForEachPlotAttribute(
        this, [&](KxOaPlotGeometryAttribute* attribute) { count += attribute->GetShapes().GetLength(); });
    // Summed in 64 bits and capped at INT32_MAX, so a huge total cannot turn negative.
    return int32_t(std::min<int64_t>(count, INT32_MAX));
}

void KxOaNode::RemovePlotAttributes() {
    // Every reference of a shared node is a visit of the same node: once is enough, and it keeps a
    // deeply shared graph from being walked once per path.
    std::unordered_set<KxOaNode*> seen;
    std::vector<KxOaNode*> pending{this};
    while (!pending.empty()) {
        KxOaNode* node = pending.back();
        pending.pop_back();
        // insert reports false for a node met before, which is then dropped along with the walk
        // below it.
        if (!seen.insert(node).second) continue;
        if (node->IsGroup()) {
            const auto* group = static_cast<const KxOaGroup*>(node);
            for (int32_t i = 0; i < group->GetChildCount(); ++i) pending.push_back(group->GetChild(i));
            continue;
        }
        if (!node->IsGeometry()) continue;
        // Runs backwards because a removal moves the later slots down: going forwards, removing
        // slot 1 would put the old slot 2 in its place and step over it.
        for (int32_t i = node->GetAttributeCount() - 1; i >= 0; --i) {
            if (node->IsPagedOutAt(i)) continue;
            if (PlotShapesIsPlotAttribute(node->GetAttribute(i))) node->RemoveAttributeAt(i);
        }
    }
}
