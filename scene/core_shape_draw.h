#pragma once
#include "graphics/geometry/sinks.h"
#include "math/transform.h"

class KxOaCoreShape;
class KxOcPickFrustumTraversal;

// The pick context of one shape during one frustum pick: the local frustum, and the shape's
// transform, made on the first query that needs it, to take rays, planes and hits between the
// geometry's space and model space.
class KX_API KxOaPickFrustumContext : public KxOglPickFrustumContext {
public:
    KxOaPickFrustumContext(const KxLPickFrustum* localFrustum, KxOaCoreShape* pickedShape,
                           KxOcPickFrustumTraversal* traversal);

    // The traversal's pick ray in local space with its counters and parameters; false without one.
    bool GetLocalRay() override;
    // The traversal's volume planes in local space; their number.
    int32_t GetPickPlanes(double* planes) override;
    // Vetoes a hit the traversal would not keep (not nearer than its best); the hit itself is
    // recorded once the geometry has picked.
    bool AcceptHit(const KxLVec3f& point) override;

    // The shape's transform, computed on first use.
    const KxLTransform3f* GetLocalTransform();

    KxLOrientedPoint3f localEye = {};  // the eye frame the base points at, when the shape has one
    KxLTransform3f localTransform;
    bool localTransformComputed = false;
    KxOaCoreShape* shape;
};
