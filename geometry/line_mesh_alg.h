#pragma once
#include <cstdint>

#include "geometry/mesh_alg.h"
#include "math/line_plane.h"

// Cleaning and classifying a line mesh whose topology is built. The context's mesh is a
// KxOgLineMesh. Every search looks only at the incidence list of one point.
class KX_API KxOgLineMeshAlg {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Of segments joining the same two points (either direction) with matching keys, only the
    // one met last on the live list stays.
    static void RemoveDuplicates(KxOgMeshAlgContext* context);
    // eATTR_GROUP numbers the sets of segments that share points; the live list is reordered
    // group by group, the last group found first.
    static void GroupConnected(KxOgMeshAlgContext* context);
    // Group 0: the segments with more of their length on the plane's front side (or on it);
    // answers their number.
    static int32_t SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane);
    static void NumberVertices(KxOgMeshAlgContext* context);
};

// The same for a point mesh; the context's mesh is a KxOgPointMesh.
class KX_API KxOgPointMeshAlg {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Of point entities at one point with matching keys, the first on the live list stays.
    static void RemoveDuplicates(KxOgMeshAlgContext* context);
    // Group 0: the points at or in front of the plane; a NaN distance goes to group 1.
    static int32_t SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane);
};
