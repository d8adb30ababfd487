#pragma once
#include <cstdint>

#include "math/line_plane.h"
#include "math/view_volume.h"
#include "runtime/api.h"

class KxOcShape;
class KxOcTraversable;

// What a traversal asks of the window and the graphics system. Every operation has a harmless
// default, so a walk over the base class draws into nothing, makes no queries and is never
// interrupted.
class KX_API KxOcContext {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    virtual ~KxOcContext();
    virtual void GetViewportSize(int32_t* width, int32_t* height);  // pixels; 1000 x 1000
    virtual int32_t BeginTraversal();                               // just before a walk enters the root
    // A query handle, or none when no query is made (the default).
    virtual void* BeginOcclusionQuery(const KxLBox3f* box, uint32_t primitiveCount);
    virtual int32_t IsQueryReady(void* query);     // non-zero: readable without waiting
    virtual uint32_t GetQueryResult(void* query);  // visible samples; releases the query
    virtual void ReleaseQuery(void* query);        // a query whose answer is not wanted
    virtual void OnBudgetReached(double seconds, uint32_t primitivesDrawn);
    virtual void EndTraversal(intptr_t a, intptr_t b, intptr_t c);
    // Negative: abandoned; 1.0 complete; in (0, 1) the part of the queued drawing completed.
    virtual double FinishFrame();
    virtual int32_t ShouldStartProgressive();
    virtual int32_t ShouldInterrupt();
    virtual void ReportFrameStatus(int32_t status);  // 4: the frame was cut short
    // A shape the walk draws; the base draws nothing.
    virtual void VisitShape(KxOcShape* shape);
};

// The base of every walk over a culling hierarchy: the context, the user clip planes in model
// coordinates (a point is inside when normal . p - distance >= 0) and two counters.
class KX_API KxOcTraversal {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcTraversal(KxOcContext* context);
    virtual ~KxOcTraversal();
    // Brings a dirty root up to date, clears the counters and runs the walk; a null root (a model
    // without a hierarchy) walks nothing.
    virtual void Traverse(KxOcTraversable* root, intptr_t a, intptr_t b);
    virtual void Finish(intptr_t a, intptr_t b, intptr_t c);
    virtual void Run(KxOcTraversable* root) = 0;
    virtual void End(intptr_t a, intptr_t b, intptr_t c) = 0;

    KxOcContext* context;
    uint32_t clipPlaneCount = 0;
    KxLPlane3f clipPlanes[6] = {};
    void* viewInfo = nullptr;
    uint32_t boxesAccepted = 0;
    uint32_t cullTests = 0;
};

// The view as one walk sees it: the volume, model-to-clip matrix (column-major, p' = p M) and the
// pixel scales of normalised device coordinates at the walk's detail scale.
class KX_API KxOcTravFrustum {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcTravFrustum(const KxLViewVolume* volume, KxOcContext* context, double detailScale);

    KxLViewVolume view;
    KxLMatrix4f viewProjection;
    double pixelArea;
    double pixelScaleX;
    double pixelScaleY;
    double pixelSize;  // world size of one pixel at the near window; 0 for an eye on or past it
};

// A local coordinate frame below the model: the transform to model coordinates, its inverse and
// the clip planes expressed locally.
class KX_API KxOcTravTransform {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcTravTransform(const KxLAffine3f* transform, const KxLPlane3f* clipPlanes, uint32_t count);

    KxLAffine3f transform;
    KxLAffine3f inverse;
    uint32_t clipPlaneCount;
    KxLPlane3f clipPlanes[6];
};

// What the cull test needs for the nodes of one frame: frustum and transform, with the near plane,
// the local-to-clip matrix and the eye in local coordinates, all computed by Setup.
class KX_API KxOcTravCull {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcTravCull(KxOcTravFrustum* frustum, KxOcTravTransform* transform, double nearLimit);
    void Setup();

    KxOcTravFrustum* frustum;
    KxOcTravTransform* transform;
    KxLPlane3f nearPlane;  // normal . p - distance: depth beyond the near window
    double nearLimit;      // depth below which a box counts as reaching the eye
    KxLMatrix4f clipMatrix;
    KxLVec3f eyePoint;
};

// The cull test's answer for one node: the planes it may still cross, its priority (lower is drawn
// earlier; -2 draws first), the depth of its nearest corner and its rectangle in device coordinates.
struct KxOcEvaluation {
    enum : uint32_t { eXPlanes = 1, eYPlanes = 2, eEyePlane = 4, eAllPlanes = 7 };
    uint32_t mask;
    double priority;
    double distance;
    double screenMinX;
    double screenMinY;
    double screenMaxX;
    double screenMaxY;
};
