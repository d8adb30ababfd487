/*
 * Describes an occurrence by counts and flags taken from the first geometry leaf of its path.
 * AppliesToImpl decides whether the category is offered; GetPropertiesImpl then appends eight
 * properties in a fixed order, whatever it finds, so the set of names does not vary between nodes.
 */
#include "selection/geometry_property_plugin.h"

#include "kernel/state.h"
#include "runtime/name.h"
#include "scene/geometry.h"
#include "scene/instance_link.h"
#include "scene/property.h"

namespace {

constexpr const char* kCategoryName = "KxOpGeometryProperty";
// The five primitive-kind bits, in bit order.
constexpr const char* kKindProperties[] = {
    "KxOpGeometryPropertyHasTriangles", "KxOpGeometryPropertyHasLines", "KxOpGeometryPropertyHasPoints",
    "KxOpGeometryPropertyHasSnapPoints", "KxOpGeometryPropertyHasText"};

// Counted by the property that takes it; interned in the document's table when there is one.
KxUName* NameOf(const char* internal, KxOpState* state) {
    return KxUName::Create(nullptr, internal, state ? state->GetNameTable() : nullptr);
}

}  // namespace

KxOpGeometryPropertyPlugin::KxOpGeometryPropertyPlugin()
    : KxOpPropertyPlugin2(eCapabilities, "KxOpGeometryPropertyPlugin", eId) {}

void KxOpGeometryPropertyPlugin::GetCategoryInternalName(KxUString8* out) {
    out->Assign(kCategoryName);
}

bool KxOpGeometryPropertyPlugin::AppliesToImpl(KxOaInstanceLink* path, KxOpState*, int32_t displayMask) {
    // The occurrence's own node must be geometry; a group above one is refused, although
    // GetPropertiesImpl could find a leaf below it.
    return path && path->node && path->node->IsGeometry() && (displayMask & eKxDisplayMaskInternals);
}

void KxOpGeometryPropertyPlugin::GetPropertiesImpl(KxOaPropertyVector* out, int32_t, KxOaAttribute*,
                                                   KxOaInstanceLink* path, KxOpState* state) {
    const KxOaInstanceLink* leaf = path ? KxOaLinkFindFirstLeaf(path) : nullptr;
    const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaf);
    const uint32_t kinds = KxOaLinkShapesMask(leaf);
    out->AddInt32(NameOf("KxOpGeometryPropertyPrimitives", state),
                  int32_t(KxOaLinkShapesPrimitiveCount(leaf)));
    out->AddInt32(NameOf("KxOpGeometryPropertyFragments", state),
                  geometry ? geometry->shapes.GetLength() : 0);
    // The names must stay in bit order: kinds of 5, binary 101, turns on triangles and points.
    for (uint32_t bit = 0; bit < 5; ++bit)
        out->AddBool(NameOf(kKindProperties[bit], state), int32_t((kinds >> bit) & 1u));
    // Asked of the path's own node, not of the leaf used above; a null path gives 0.
    out->AddBool(NameOf("KxOpGeometryPropertySolid", state), path && KxOaNodeIsSolid(path->node) ? 1 : 0);
}
