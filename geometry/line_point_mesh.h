/*
 * Narrows the general incidence mesh to entities with two corners or one. The link, unlink and
 * remove calls forward straight to the incidence mesh, while EmitGroup is the virtual step through
 * which a split hands out meshes of the same kind.
 */
#pragma once
#include "geometry/incidence_mesh.h"

// A mesh of line segments: corner positions 0 and 1 are the two ends.
class KX_API KxOgLineMesh : public KxOgIncidenceMesh {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOgLineMesh();
    void EmitGroup(KxOgMeshGroupContext* context) override;
    void Reset();

    void LinkEnd(int32_t segment, int32_t end) { LinkCorner(segment, end); }
    void UnlinkEnd(int32_t segment, int32_t end) { UnlinkCorner(segment, end); }
    void RemoveSegment(int32_t segment) { RemoveEntity(segment); }
};

// A mesh of single points.
class KX_API KxOgPointMesh : public KxOgIncidenceMesh {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOgPointMesh();
    void EmitGroup(KxOgMeshGroupContext* context) override;
    void Reset();

    // A point entity has a single corner, so its position is fixed at 0.
    void LinkPoint(int32_t entity) { LinkCorner(entity, 0); }
    void UnlinkPoint(int32_t entity) { UnlinkCorner(entity, 0); }
    void RemovePoint(int32_t entity) { RemoveEntity(entity); }
};
