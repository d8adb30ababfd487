#pragma once
#include <cstdint>

#include "geometry/mesh_alg.h"
#include "math/line_plane.h"

// Cleaning, grouping, orienting and smoothing a triangle mesh whose topology is built. The
// context's mesh is a KxOgTriMesh. Every search is local: the incidence list of one point or the
// triangles around one edge. Lists given by head follow the entity links' next entries to -1.
class KX_API KxOgTriMeshAlg {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Of triangles on the same three points with matching keys (and, when asked, the same
    // orientation), only the one met last on the live list stays.
    static void RemoveDuplicates(KxOgMeshAlgContext* context, bool sameOrientationOnly);
    // eATTR_FACE_NORMAL: the unit normal of every live triangle, (0, 0, 0) for a zero area.
    static void ComputeFaceNormals(KxOgMeshAlgContext* context);
    // False when a corner normal points away from its triangle's face. Needs eATTR_NORMAL.
    static bool NormalsAgree(KxOgMeshAlgContext* context);
    // The mean of the corner points of a non-empty list.
    static KxLVec3f GetCentroid(KxOgMeshAlgContext* context, int32_t head);
    // Six times the volume the list encloses seen from reference: positive when the faces point
    // away from it.
    static double GetSignedVolume6(KxOgMeshAlgContext* context, const KxLVec3f& reference, int32_t head);
    // Flips the whole list when it encloses a negative volume seen from its centroid.
    static void OrientOutward(KxOgMeshAlgContext* context, int32_t head);
    // Moves the triangles reachable from seed across edges that exactly two ungrouped triangles
    // share from the live list onto *outHead, giving them group; with orient they are flipped to
    // run their edges as the seed does, with respectKeys only across edges whose corners match.
    // Answers 1.
    static int32_t GrowRegion(KxOgMeshAlgContext* context, int32_t seed, int32_t* groups, int32_t group,
                              bool orient, bool respectKeys, int32_t* outHead);
    // True when every edge of the list meets another triangle of the group running it the other way.
    static bool IsClosedRegion(KxOgMeshAlgContext* context, int32_t head, int32_t group,
                               const int32_t* groups);
    // eATTR_GROUP numbers the closed shells first, then the open groups; the live list runs group by
    // group, the last first. With orient every group is consistent and faces outward. Answers the
    // number of closed shells.
    static int32_t PartitionShells(KxOgMeshAlgContext* context, bool orient);
    // eATTR_NORMAL: the mean unit face normal over the fan of corners at a point that no crease
    // sharper than the angle (radians) separates, not normalised again.
    static void SmoothNormals(KxOgMeshAlgContext* context, double creaseAngle);
    static void NumberVertices(KxOgMeshAlgContext* context);
    // Group 0: the triangles with most of their area in front of the plane (a tie goes to the side
    // with two corners); answers their number.
    static int32_t SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane);
};
