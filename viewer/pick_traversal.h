#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "math/box.h"
#include "math/frame.h"
#include "math/pick_frustum.h"
#include "math/pick_sweep.h"
#include "runtime/timer.h"
#include "runtime/vector.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/traversal.h"

class KxOcBaseTraversable;
class KxOcPickSweepTraversal;
class KxOcRenderTraversal;
class KxOcShape;

// What a pick hands to the geometry loader: without one, shapes load their geometry at once;
// with one, they wait for it only while the pick's load timer runs. The value goes to the shapes'
// pick contexts.
struct KxOcPickLoadContext {
    intptr_t value = 0;
};

// The base of the picks over a culling hierarchy: the options, the volume mask carried down the
// walk, the filters that keep hidden, unpickable and (with a render traversal) unseen nodes out,
// and the results the shapes' exact tests record.
class KX_API KxOcPickTraversal : public KxOcTraversal {
public:
    enum Options : uint32_t {
        eNormal = 0x1,
        eEdge = 0x2,
        eHitPoints = 0x10,
        eCollect = 0x20,
    };
    enum HitFlags : uint32_t { eNormalValid = 0x1, eEdgeValid = 0x2 };

    // Component "KxOcPickTraversal", over the traversal base.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcPickTraversal(KxOcContext* context);
    ~KxOcPickTraversal() override;

    // Clears the best hit and the collected shapes; with a render traversal makes the records of
    // its view for the cull test; then PickRoot.
    void Run(KxOcTraversable* root) override;
    void End(intptr_t a, intptr_t b, intptr_t c) override;  // drops the records
    virtual void PickRoot(KxOcTraversable* root) = 0;

    // Unpickable, or hidden unless hidden nodes are included; with a render traversal also a node
    // its last frame did not visit (visibleOnly or a progressive frame), else one outside its
    // kind mask or rejected by its cull test.
    bool IsExcluded(KxOcTraversable* node);
    // Unpickable, hidden unless included, or outside the render traversal's kind mask.
    bool IsShapeExcluded(const KxOcBaseTraversable* shape) const;
    // The one of the two that fits what the node is.
    bool IsChildExcluded(KxOcBaseTraversable* child);

    // A hit at point (model space) and depth distance of kind 0 triangle, 1 line, 2 point, with
    // the primitive's corners (three, two, one) in model space. The first hit or a nearer one
    // becomes the best; any other answers 0. A kept hit answers, when edges are asked, the bit
    // (1, 2, 4) of the triangle edge v0v1, v1v2, v2v0 nearest the point (1 for a line), else 1.
    uint32_t RecordHit(KxOcShape* shape, const KxLVec3f* point, double distance, uint32_t kind,
                       uint32_t detail, const KxLVec3f* corners);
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

private:
    std::optional<KxOcTravFrustum> m_frustumRecord;
    std::optional<KxOcTravTransform> m_transformRecord;
    std::optional<KxOcTravCull> m_cullRecord;
};

// The rectangle pick: the convex pick volume (plane 4 the near plane) and what the shapes need to
// test against it: the eye frame, the load context and timer, the face mode, the view direction
// and offset that give a hit its depth, and the pick ray.
class KX_API KxOcPickFrustumTraversal : public KxOcPickTraversal {
public:
    // Component "KxOcPickFrustumTraversal", over the pick base.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcPickFrustumTraversal(KxOcContext* context);

    // Starts the load timer (0.2 s) and walks from the root unless its box misses the volume.
    void PickRoot(KxOcTraversable* root) override;
    // The volume of the view, the view, the viewport size and the normalised screen rectangle.
    void SetPickRegion(const KxLViewVolume* volume, uint32_t width, uint32_t height, const KxLBox2f* rect);
    // Tests a box against pickVolume under planeMask (clearing the planes it lies inside) and
    // against the nearest hit; true when the walk may go in.
    bool AcceptBox(const KxLBox3f* box);
    bool AcceptNode(KxOcBaseTraversable* node, const KxLBox3f* box);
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
    KxLViewVolume view = {};
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    KxLBox2f pickRect = {{1, 1}, {0, 0}};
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

// Walks a sweep pick best first along the motion: a box's priority is the distance along the
// motion of its corner nearest in that direction, so boxes come in the order the moving volume
// reaches them; boxes wholly beyond a contact already found are not entered.
class KX_API KxOcPickSweepVisitor : public KxOcPrioritizedVisitor {
public:
    explicit KxOcPickSweepVisitor(KxOcPickSweepTraversal* traversal);

    int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data) override;
    void VisitShape(KxOcShape* shape) override;
    int32_t Evaluate(const KxOcTravCull* cull, KxOcTraversable* node, uint32_t mask,
                     KxOcEvaluation* out) override;

    KxOcPickSweepTraversal* sweepTraversal;
    KxLVec3f direction = {0, 0, 0};  // the motion, normalised
    double offset = 0.0;             // direction . the sweep's start
};

// The sweep pick: a moving volume whose first contact the shapes record; with a visitor it
// walks best first along the motion, else depth first.
class KX_API KxOcPickSweepTraversal : public KxOcPickTraversal {
public:
    explicit KxOcPickSweepTraversal(KxOcContext* context, bool withVisitor = false);

    // Walks from the root unless its box misses the swept volume.
    void PickRoot(KxOcTraversable* root) override;
    // Kind bit 0 needed; the box against the swept volume under planeMask.
    bool AcceptBox(uint32_t kindBits, const KxLBox3f* box);
    bool AcceptNode(KxOcBaseTraversable* node, const KxLBox3f* box);

    KxLPickSweep sweep = {};
    std::unique_ptr<KxOcPickSweepVisitor> sweepVisitor;
};
