#pragma once
#include <cstdint>

#include "math/frame.h"
#include "math/pick_frustum.h"
#include "math/pick_sweep.h"
#include "runtime/timer.h"
#include "runtime/vector.h"
#include "viewer/traversal.h"

class KxOcBaseTraversable;
class KxOcRenderTraversal;
class KxOcShape;

// What a pick hands to the geometry loader: without one, shapes load their geometry at once;
// with one, they wait for it only while the pick's load timer runs. The value goes to the shapes'
// pick contexts.
struct KxOcPickLoadContext {
    intptr_t value = 0;
};

// The base of the picks over a culling hierarchy: the options, the volume mask carried down the
// walk and the results the shapes' exact tests record. Least form: the walk filters, the render
// traversal's records and the sweep visitor are not part of it yet.
class KX_API KxOcPickTraversal : public KxOcTraversal {
public:
    enum Options : uint32_t {
        eNormal = 0x1,
        eEdge = 0x2,
        eHitPoints = 0x10,
        eCollect = 0x20,
    };
    enum HitFlags : uint32_t { eNormalValid = 0x1, eEdgeValid = 0x2 };

    explicit KxOcPickTraversal(KxOcContext* context);
    ~KxOcPickTraversal() override;

    // Clears the best hit and the collected shapes, then PickRoot.
    void Run(KxOcTraversable* root) override;
    void End(intptr_t a, intptr_t b, intptr_t c) override;
    virtual void PickRoot(KxOcTraversable* root) = 0;

    // A hit at point (model space) and depth distance of kind 0 triangle, 1 line, 2 point, with
    // the primitive's corners (three, two, one) in model space. The first hit or a nearer one
    // becomes the best; any other answers 0. A kept hit answers, when edges are asked, the bit
    // (1, 2, 4) of the triangle edge v0v1, v1v2, v2v0 nearest the point (1 for a line), else 1.
    uint32_t RecordHit(KxOcShape* shape, const KxLVec3f* point, double distance, uint32_t kind, uint32_t detail,
                       const KxLVec3f* corners);
    bool RecordsHitPoints() const { return (pickOptions & eHitPoints) != 0; }
    bool CollectsShapes() const { return (pickOptions & eCollect) != 0; }

    uint32_t planeMask = 0;
    KxOcRenderTraversal* renderTraversal = nullptr;
    uint32_t visibleOnly = 1;
    uint32_t pickOptions = eHitPoints;
    uint32_t pickParam = 1;
    uint32_t includeHidden = 0;
    double bestDistance = 0.0;
    KxOcShape* bestHit = nullptr;
    KxUVoidPtrVector hits;
    KxLVec3f hitPoint = {0, 0, 0};
    uint32_t hitFlags = 0;
    uint32_t hitDetail = 0;
    uint32_t hitKind = 0;
    KxLVec3f hitNormal = {0, 0, 0};
    KxLVec3f hitEdge = {0, 0, 0};
    KxLVec3f hitTriangle[3] = {};
};

// The rectangle pick: the convex pick volume (plane 4 the near plane) and what the shapes need to
// test against it: the eye frame, the load context and timer, the face mode, the view direction
// and offset that give a hit its depth, and the pick ray.
class KX_API KxOcPickFrustumTraversal : public KxOcPickTraversal {
public:
    explicit KxOcPickFrustumTraversal(KxOcContext* context);

    // Starts the load timer (0.2 s) and walks from the root unless its box misses the volume.
    void PickRoot(KxOcTraversable* root) override;
    // Tests a box against pickVolume under planeMask (clearing the planes it lies inside) and
    // against the nearest hit; true when the walk may go in.
    bool AcceptBox(const KxLBox3f* box);
    bool AcceptNode(const KxOcBaseTraversable* node, const KxLBox3f* box);
    // The volume shapes test against: the current one while set, else the traversal's own.
    const KxLPickFrustum* GetVolume() const { return currentVolume ? currentVolume : &pickVolume; }
    bool HasVolume() const { return GetVolume()->count > 0; }
    // The depth of a model-space point along the view.
    double DepthOf(const KxLVec3f* point) const;

    KxLPickFrustum pickVolume = {};
    const KxLPickFrustum* currentVolume = nullptr;
    uint32_t geometryOptions = 0;
    uint32_t pickMode = 0;  // 0 touch, else enclose
    uint32_t resultWord = 0;
    KxUTimer loadTimer;
    KxOcPickLoadContext* loadContext = nullptr;
    int32_t faceMode = 1;  // 1 automatic (closed shapes cull), 2 always cull, else never
    const KxLOrientedPoint3f* eyeFrame = nullptr;
    KxLVec3f viewDirection = {0, 0, -1};
    double viewOffset = 0.0;
    // The ray pick: active with a count of at least 1.
    int32_t rayCount = 0;
    KxLLine3f pickRay = {};
    uint32_t rayCounters[2] = {};
    double rayParameters[4] = {};
    // Point hits: the plane their depth is measured from, and the point index of the best one.
    KxLPlane3f referencePlane = {{0, 0, 1}, 0};
    uint32_t pointIndex = 0;
};

// The sweep pick: a moving volume whose first contact the shapes record.
class KX_API KxOcPickSweepTraversal : public KxOcPickTraversal {
public:
    explicit KxOcPickSweepTraversal(KxOcContext* context);

    // Walks from the root unless its box misses the swept volume.
    void PickRoot(KxOcTraversable* root) override;
    // Kind bit 0 needed; the box against the swept volume under planeMask.
    bool AcceptBox(uint32_t kindBits, const KxLBox3f* box);
    bool AcceptNode(const KxOcBaseTraversable* node, const KxLBox3f* box);

    KxLPickSweep sweep = {};
};
