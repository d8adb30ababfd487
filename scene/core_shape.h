#pragma once
#include "viewer/culling_hierarchy.h"

class KxOglGeomRef;

// One drawable placement of one piece of shared geometry: the shape the culling hierarchy
// visits. Its box is its geometry reference's single-precision box, held as doubles.
class KX_API KxOaCoreShape : public KxOcShape {
public:
    // Weight 1.0, kind bits and change bits clear, eLeafLevel and eShapeNode set, no reference.
    KxOaCoreShape();
    ~KxOaCoreShape() override;  // releases the geometry reference

    // Clears the change bits it is given; callers pass the shape's own flag word.
    void Update(uint32_t changes) override;
    // The reference's box; the empty box without a reference.
    void GetBounds(KxLBox3f* box) const override;
    // Counts the shape and its primitives as drawn.
    void RenderAll(KxOcRenderTraversal* traversal) override;
    // Keeps the entry's priority as the last drawn one; the walk goes on (0).
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;

    // Counts the new reference up and releases the old one.
    void SetGeometryRef(KxOglGeomRef* reference);
    KxOglGeomRef* GetGeometryRef() const { return m_geometryRef; }

private:
    KxOglGeomRef* m_geometryRef = nullptr;
};
