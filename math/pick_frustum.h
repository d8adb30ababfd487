#pragma once
#include "math/view_volume.h"

// The volume under the cursor as up to six inward planes (p is inside plane i when
// normal . p - distance >= 0; from a view volume: left, right, top, bottom, near, far), with the
// eye of a perspective view and a pick line through the view's centre. Depths are signed
// distances from the near plane (index 4).
struct KxLPickFrustum {
    KxLPlane3f planes[6];
    int32_t count;
    uint32_t perspective;
    KxLVec3f eye;
    KxLLine3f pickLine;
    uint32_t autoOrient;  // after a transform, an inverted frustum is turned back
};

// Request flags of a query.
enum : uint32_t {
    eKxLPickSnapEdges = 0x7,
    eKxLPickSnapCorners = 0x70,
    eKxLPickWantPoint = 0x100,
    eKxLPickWantDistance = 0x200,
    eKxLPickDepthLimit = 0x1000,
    eKxLPickByLine = 0x2000,
    eKxLPickLineMustHit = 0x4000,
    eKxLPickSnapFirstEnd = 0x10000,
    eKxLPickSnapSecondEnd = 0x20000,
    eKxLPickSnapEnds = 0x30000,
    eKxLPickSnapMidpoint = 0x40000,
};

// Result flags: 0x80 wholly inside; edge bits 1 AB, 2 BC, 4 CA (1 also: a segment hit); corner bits
// 16 A, 32 B, 64 C; 0x10000, 0x20000 the ends and 0x40000 the midpoint of a segment.
enum : uint32_t { eKxLPickInside = 0x80 };

// The request and result of one test, owned by the caller.
struct KxLPickQuery {
    uint32_t cullBackFaces;
    uint32_t planeMask;  // bit i: plane i is tested
    uint32_t request;
    double depthLimit;
    uint32_t result;
    KxLVec3f hitPoint;
    double distance;
};

// One vertex of a clipped triangle: the planes it lies outside and the triangle features it lies on.
struct KxLPickVertex {
    KxLPickVertex* next;
    KxLVec3f point;
    uint32_t outside;
    uint32_t features;
};

// The clipped triangle as a circular list in a fixed buffer: each of six planes adds at most one
// vertex to the three corners.
struct KxLPickPolygon {
    KxLPickVertex* head;
    int32_t used;
    KxLPickVertex vertices[9];
};

// The registration of the pick module; the tests work without it.
class KX_API KxLPick {
public:
    static int32_t Initialise();
    static int32_t IsInitialised();
    static void Terminate();
};

KX_API KxLPickFrustum* KxLPickFrustumInit(KxLPickFrustum* f, const KxLViewVolume* vol);
KX_API KxLPickFrustum* KxLPickFrustumSetPlanes(KxLPickFrustum* f, const KxLPlane3f* planes,
                                               int32_t n);  // n <= 6
KX_API KxLPickFrustum* KxLPickFrustumCopy(KxLPickFrustum* dst, const KxLPickFrustum* src);
// With auto-orient: negates all six planes when the near plane lies behind the far one.
KX_API void KxLPickFrustumCheckOrientation(KxLPickFrustum* f);

KX_API KxLPickFrustum* KxLPickFrustumRotate(KxLPickFrustum* f, const KxLMatrix3f* m);
KX_API KxLPickFrustum* KxLPickFrustumScale(KxLPickFrustum* f, double s);
KX_API KxLPickFrustum* KxLPickFrustumTranslate(KxLPickFrustum* f, const KxLVec3f* v);
KX_API KxLPickFrustum* KxLPickFrustumTransformAffine(KxLPickFrustum* f, const KxLAffine3f* a);
KX_API KxLPickFrustum* KxLPickFrustumTransformLinear(KxLPickFrustum* f, const KxLMatrix3f* m);
KX_API KxLPickFrustum* KxLPickFrustumTransformMatrix4f(KxLPickFrustum* f, const KxLMatrix4f* m);
KX_API KxLPickFrustum* KxLPickFrustumTransformBy(KxLPickFrustum* f, const KxLTransform3f* t,
                                                 const KxLTransform3f* inverse);
KX_API KxLPickFrustum* KxLPickFrustumTransformByInverting(KxLPickFrustum* f, const KxLTransform3f* t);

// 1 when wholly outside a masked plane (mask unchanged); else 0 with the bits of the planes that
// hold the box wholly inside cleared.
KX_API int32_t KxLPickFrustumTestBox(const KxLPickFrustum* f, const KxLBox3f* box, uint32_t* mask);
KX_API double KxLPickFrustumBoxMaxDepth(const KxLPickFrustum* f, const KxLBox3f* box);
KX_API double KxLPickFrustumBoxMinDepth(const KxLPickFrustum* f, const KxLBox3f* box);
KX_API uint32_t KxLPickFrustumOutsideMask(const KxLPickFrustum* f, const KxLVec3f* p, uint32_t skip);
KX_API int32_t KxLPickFrustumTestPoint(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* p);
// 0 wholly inside, 1 clipped, 2 rejected; maskA and maskB (may be null) get the unclipped ends' masks.
KX_API int32_t KxLPickFrustumClipSegment(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                         const KxLVec3f* b, KxLVec3f* aOut, KxLVec3f* bOut, uint32_t* maskA,
                                         uint32_t* maskB);
KX_API int32_t KxLPickFrustumTestSegment(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                         const KxLVec3f* b);
// 0 wholly inside, 1 partly inside, 2 rejected; polygon (may be null) receives the clipped triangle.
KX_API int32_t KxLPickFrustumClipTriangle(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                          const KxLVec3f* b, const KxLVec3f* c, KxLPickPolygon* polygon);
KX_API int32_t KxLPickFrustumTestTriangle(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                          const KxLVec3f* b, const KxLVec3f* c);
KX_API bool KxLPickFrustumTestTriangleSimple(const KxLPickFrustum* f, const KxLVec3f* a, const KxLVec3f* b,
                                             const KxLVec3f* c, uint32_t cull, uint32_t mask);
KX_API int32_t KxLPickFrustumTestTriangleOut(const KxLPickFrustum* f, const KxLVec3f* a, const KxLVec3f* b,
                                             const KxLVec3f* c, uint32_t cull, uint32_t mask,
                                             KxLVec3f* hitOut, double* distanceOut);

// Polygon queries: the first best vertex wins ties; feature mask 0 accepts every vertex.
KX_API KxLPickVertex* KxLPickPolygonNearestVertexToLine(KxLPickPolygon* polygon, const KxLLine3f* line,
                                                        uint32_t mask);
KX_API KxLPickVertex* KxLPickPolygonNearestVertexToPlane(KxLPickPolygon* polygon, const KxLPlane3f* plane,
                                                         uint32_t mask, double* value);
// The first vertex of the nearest edge whose two ends meet mask; point := the edge's closest point.
KX_API KxLPickVertex* KxLPickPolygonNearestEdgeToLine(KxLPickPolygon* polygon, const KxLLine3f* line,
                                                      uint32_t mask, KxLVec3f* point);
