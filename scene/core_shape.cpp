// The core shape as a node of the culling hierarchy: construction, its box, the reference it
// holds, and how the render walks count it.
#include "scene/core_shape.h"

#include "graphics/geometry/geom_ref.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_traversal.h"

KxOaCoreShape::KxOaCoreShape() {
    priorityScale = 1.0;
    flags = (flags & ~(eDirtyMask | eKindMask)) | eLeafLevel | eShapeNode;
}

KxOaCoreShape::~KxOaCoreShape() {
    KxOglGeomRef* reference = m_geometryRef;
    m_geometryRef = nullptr;
    if (reference) KxOglNode::Release(reference);
}

void KxOaCoreShape::Update(uint32_t changes) {
    flags &= ~(changes & eDirtyMask);
}

void KxOaCoreShape::GetBounds(KxLBox3f* box) const {
    if (!m_geometryRef) {
        *box = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
        return;
    }
    const float* b = m_geometryRef->box;
    *box = {{double(b[0]), double(b[1]), double(b[2])}, {double(b[3]), double(b[4]), double(b[5])}};
}

void KxOaCoreShape::RenderAll(KxOcRenderTraversal* traversal) {
    ++traversal->shapesDrawn;
    traversal->primitivesDrawn += primitiveCount;
}

int32_t KxOaCoreShape::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    traversal->lastDrawnPriority = entry->evaluation.priority;
    return 0;
}

void KxOaCoreShape::SetGeometryRef(KxOglGeomRef* reference) {
    if (reference == m_geometryRef) return;
    if (reference) reference->AddRef();
    KxOglGeomRef* old = m_geometryRef;
    m_geometryRef = reference;
    if (old) KxOglNode::Release(old);
}
