#pragma once
#include "math/vector.h"

class KxOgSurface;

// One corner of a triangle on a surface: its parameters, a normal for when no surface is set,
// and the point index of the index forms (negative: no corner).
struct KxOgSurfaceVertex {
    double u;
    double v;
    KxLVec3f normal;
    int32_t index;
};

// Takes triangles given by surface parameters, their normals from the surface set.
class KX_API KxOgTriangularPrimitives {
public:
    // The surface is not owned; sense -1 turns its normals round.
    virtual void SetSurface(const KxOgSurface* surface, int32_t sense) = 0;
    virtual void ClearSurface() = 0;  // no surface, sense +1
    // 1 when all three corners were taken, 0 when one had a negative index.
    virtual int32_t AddSurfaceTriangle(const KxOgSurfaceVertex& a, const KxOgSurfaceVertex& b,
                                       const KxOgSurfaceVertex& c) = 0;
    // The index the index forms take for this position (-1 for a non-finite one), relative to the
    // current block.
    virtual int32_t AddTrianglePoint(const KxLVec3f& position) = 0;
    virtual ~KxOgTriangularPrimitives() = default;
};
