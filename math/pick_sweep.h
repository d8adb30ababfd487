#pragma once
#include "math/pick_frustum.h"

struct KxLRotation;

// The first contact of a sphere, or an oriented ellipsoid, moved along a straight vector through
// triangles. The work happens in a local space (L) where the body is a sphere of radius r at the
// origin at the start; the swept volume is also kept as an orthographic pick frustum and a box in
// the world (W) for culling. The far plane of both frustums follows the best contact.
class KX_API KxLPickSweep {
public:
    static int32_t Initialise();  // also starts the error and maths components
    static int32_t IsInitialised();
    static void Terminate();

    static void SetSphere(KxLPickSweep* s, const KxLVec3f* start, double r, const KxLVec3f* vector);
    static void SetOrientedEllipsoid(KxLPickSweep* s, const KxLVec3f* start, const KxLVec3f* radii,
                                     const KxLRotation* orientation, const KxLVec3f* vector);
    static void SetEllipsoid(KxLPickSweep* s, const KxLVec3f* start, const KxLVec3f* radii,
                             const KxLVec3f* vector);
    // Radius and motion in L; returns |v|. Like every set-up it ends with Reset.
    static double SetRadiusAndVector(KxLPickSweep* s, double r, const KxLVec3f* v);
    static void Reset(KxLPickSweep* s);

    // After the caller has written the instance transform.
    static void BeginInstance(KxLPickSweep* s, uint32_t reverseWinding, uint32_t cull, uint32_t mask);
    // Corners in instance space; 1 when the triangle gave a closer contact.
    static int32_t TestTriangle(KxLPickSweep* s, const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* c);
    // 1 (cull) when a world box lies outside the swept volume; else 0, the far-plane bit set again.
    static int32_t TestBox(const KxLPickSweep* s, const KxLBox3f* box, uint32_t* mask);
    static bool IsBoxBeyondContact(const KxLPickSweep* s, const KxLBox3f* box);

    static bool IsBlockedAtStart(const KxLPickSweep* s);
    // The world centre reached just before the contact.
    static KxLVec3f* GetReachedPosition(const KxLPickSweep* s, KxLVec3f* out);
    static void GetContactPlane(const KxLPickSweep* s, KxLPlane3f* plane, KxLVec3f* contact);  // in L
    // The rest of the motion along the contact plane, as a world vector; plane (L) may be null.
    static KxLVec3f* GetSlideVector(KxLPickSweep* s, KxLVec3f* out, KxLPlane3f* plane);
    // Blocked at once: along the crease of the previous contact plane (in plane) and the new one.
    static KxLVec3f* GetSlideVectorWithPlane(KxLPickSweep* s, KxLVec3f* out, KxLPlane3f* plane);

    KxLVec3f vector;  // v in L
    double radius;
    KxLTransform3f toWorld;
    KxLTransform3f toLocal;
    KxLVec3f direction;  // u = v / |v|, zero for a zero vector
    double length;
    double lengthSquared;
    double radiusSquared;
    double radiusOverLength;  // 0 for a zero vector
    double tolerance;         // 0.001 r / |v|, on the parameter
    uint32_t hit;
    double contactParameter;  // 1: no contact
    KxLVec3f contactPoint;    // in L
    KxLVec3f start;           // in W
    KxLVec3f worldVector;
    KxLBox3f bounds;
    KxLPickFrustum worldFrustum;
    KxLTransform3f instanceTransform;  // instance space to W
    KxLTransform3f inverseInstanceTransform;
    uint32_t reverseWinding = 0;
    KxLPickFrustum instanceFrustum;
    uint32_t cullBackFaces = 0;
    uint32_t planeMask = 63;
    uint32_t hitInInstance = 0;
    KxLTransform3f instanceToLocal;
    KxLTransform3f localToInstance;

private:
    static void TestVertex(const KxLPickSweep* s, const KxLVec3f& p, double* best, KxLVec3f* contact);
    static void TestEdge(const KxLPickSweep* s, const KxLVec3f& p, const KxLVec3f& q, double* best,
                         KxLVec3f* contact);
    static void RecordHit(KxLPickSweep* s, double t, const KxLVec3f& contact);
};

// The orthographic volume looking along the motion, from one radius behind the start to one past the end.
KX_API KxLViewVolume* KxLPickSweepViewVolume(KxLViewVolume* out, double r, const KxLPickSweep* s);
