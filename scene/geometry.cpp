// The geometry leaf and the queries over the core shapes of one geometry occurrence.
#include "scene/geometry.h"

#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/type_registry.h"

int32_t KxOaExGeometry::s_type = 0;

namespace {

KxUComponent g_geometry_component;

}  // namespace

void KxOaExGeometry::Initialise() {
    if (!KxUComponent::Init(&g_geometry_component, "KxOaGeometry")) return;
    KxOaNode::Initialise();
    KxOaRegisterClass(&s_type, "KxOaExGeometry", KxOaNode::s_type, nullptr);
}

void KxOaExGeometry::Terminate() {
    if (!KxUComponent::Term(&g_geometry_component)) return;
    KxOaUnregisterClass(&s_type);
    KxOaNode::Terminate();
}

int32_t KxOaExGeometry::IsInitialised() {
    return g_geometry_component.initCount;
}

KxOaExGeometry::KxOaExGeometry() {
    m_flags |= kGeometryBit | kNotGenerated;
    SetFlags(kNotGenerated);
}

void KxOaLinkShapesBox(const KxOaInstanceLink* link, KxLBox3f* out, bool skipHidden) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        const KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        if (skipHidden && (shape->flags & KxOcBaseTraversable::eHidden)) continue;
        KxLBox3f own;
        shape->GetBounds(&own);
        KxLBox3fExtendByBox(out, &own);
    }
}

void KxOaLinkShapesInvalidate(KxOaInstanceLink* link, uint32_t changes) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
        occurrence->shapes.GetAt(i)->MarkDirty(changes);
}
