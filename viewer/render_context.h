#pragma once
#include <cstdint>

#include "graphics/opengl/should_interrupt_render.h"
#include "math/frame.h"
#include "math/matrix.h"
#include "runtime/fixed_allocator.h"
#include "runtime/page_out.h"
#include "runtime/timer.h"
#include "runtime/vector.h"
#include "scene/geometry_load_queue.h"
#include "viewer/camera.h"
#include "viewer/traversal.h"

class KxOaCoreShape;
class KxOaGLContext;
class KxOaLevelProvider;
class KxOaSoftwareOcclusionCuller;
class KxOaSoftwareOcclusionQuery;
class KxOaViewer;
struct KxOaPassResult;
class KxOcPrioritizedTraversal;
class KxOcShape;
class KxOglAppearance;
class KxOglContext;
class KxOglDrawRequest;
class KxOglGraphics;
class KxOglRenderState;

// One shape with its level record on one of the render context's record lists.
struct KxOaGLShapeRecord {
    KxOaGLShapeRecord* next;
    KxOaCoreShape* shape;
    KxOglDrawRequest* level;  // one reference held, unless it is the load queue's pinned record
};

struct KxOaGLShapeList {
    KxOaGLShapeRecord* head = nullptr;
    KxOaGLShapeRecord* tail = nullptr;
};

// A refinement bucket: coarse levels whose screen area is at most threshold wait here until the
// walk has moved on to candidates of their size.
struct KxOaGLBucket {
    KxOaGLShapeRecord* head = nullptr;
    KxOaGLShapeRecord* tail = nullptr;
    double threshold = 0.0;
};

// An occlusion query of a traversal node (no shape) or of a shape held back until it is answered:
// on the software worker, or a hardware query object.
struct KxOaGLQueryRecord {
    KxOaGLQueryRecord* next;
    KxOaSoftwareOcclusionQuery* softwareQuery;
    uint32_t hardwareQuery;
    KxOaCoreShape* shape;
    KxOglDrawRequest* level;
    KxOaGLQueryRecord* previous;
};

struct KxOaGLQueryList {
    KxOaGLQueryRecord* head = nullptr;
    KxOaGLQueryRecord* tail = nullptr;
};

// What the back end shares with the render context while it draws: the current shape and level,
// the view and its matrices, the clip planes, the frame flags.
struct KxOaGLDrawRecord {
    KxOaCoreShape* shape = nullptr;
    KxOglDrawRequest* level = nullptr;
    KxOcPrioritizedTraversal* traversal = nullptr;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    KxLAffine3f view = {};  // world to camera
    KxLMatrix4f projection = {};
    KxLVec3f eyePosition = {0, 0, 0};
    KxLVec3f viewDirection = {0, 0, -1};
    uint32_t clipPlaneCount = 0;
    KxLPlane3f clipPlanes[6] = {};
    uint32_t progressive = 0;
    uint32_t frameNumber = 0;
};

// The back end's frame: render flags, frame number, and a request to interrupt that the back end
// may raise (the OpenGL back end never does).
struct KxOaGLFrameRecord {
    uint32_t renderFlags = 0;
    uint32_t frameNumber = 0;
    uint32_t progressive = 0;
    uint32_t interruptRequest = 0;
};

// What the viewer's render and pick traversals see of the view: the camera and its pixel factor.
struct KxOaViewInfo {
    KxNvCamera camera;
    double pixelFactor = 0.0;
};

// Told of a frame's begin and of the phases of its end (0 the second phase starts, 1 and 2 around
// the deferred work), and asked to draw each shape instead of the back end: false refuses the
// shape, which interrupts the traversal.
class KX_API KxOaRenderHook {
public:
    virtual ~KxOaRenderHook() = default;
    virtual void OnFrameBegin(KxOaGLContext* context) = 0;
    virtual void OnFrameEnd(KxOaGLContext* context, int32_t phase) = 0;
    virtual bool DrawShape(KxOaGLContext* context, KxOaCoreShape* shape, KxOglDrawRequest* level) = 0;
};

// A back end other than OpenGL: draws shapes one by one, or takes the frame's shapes as lists
// (0 all shapes, 1 transparent shapes, 2 shapes of later passes).
class KX_API KxOaAlternativeContext {
public:
    virtual ~KxOaAlternativeContext() = default;
    virtual void DrawShape(KxOaGLContext* context, KxOaCoreShape* shape, KxOglDrawRequest* level) = 0;
    virtual void RenderList(KxOaGLContext* context, int32_t list, const KxOaGLShapeRecord* head) = 0;
};

// Stops a page-out before a progressive frame once memory is below the lower mark or its share of
// the frame's time is spent.
class KX_API KxOaGLContextTimeOutProgress : public KxUPageOutProgress {
public:
    int32_t Check(int32_t freed) override;
    KxUTimer timer;
};

// Stops a page-out before a frame that is not progressive once memory is below the lower mark or
// the viewer wants to stop, asking the viewer at most once per 64-millisecond tick.
class KX_API KxOaGLContextEventPendingProgress : public KxUPageOutProgress {
public:
    explicit KxOaGLContextEventPendingProgress(KxOaViewer* viewer) : viewer(viewer) {}
    int32_t Check(int32_t freed) override;
    KxOaViewer* viewer;
    int64_t lastTick = -1;
};

// The render context of one viewer: what the prioritised render traversal calls back for
// everything about drawing. It draws each shape it is handed through the back end (or the render
// hook), streams geometry in through a load queue, keeps coarse levels in refinement buckets until
// the walk reaches their size, holds transparent shapes and later passes back, asks hardware or
// software occlusion queries, keeps the frame's time and triangle budgets, presents intermediate
// images of long frames, continues unfinished frames and replays the left eye for the right one.
// Without a viewer it takes the option defaults (transparency mode 2, no occlusion), no hook, the
// base's viewport and no host interrupt. User-interface thread only.
class KX_API KxOaGLContext : public KxOcContext, public KxOglGraphicsShouldInterruptRender {
public:
    // Render flags of a pass.
    static constexpr uint32_t kNoTransparentPass = 0x40;
    static constexpr uint32_t kNoOcclusionQueries = 0x80;
    static constexpr uint32_t kAnotherPassFollows = 0x1000;
    static constexpr uint32_t kAlternativeCollects = 0x10000;
    static constexpr uint32_t kQueryMinTriangles = 25;
    static constexpr int32_t kLoadQueueLimit = 500;

    // Component "KxOaGLContext", over "KxOcContext"; stores the processor count.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // The count stored by Init; tests set another one.
    static int32_t GetProcessorCount();
    static void SetProcessorCount(int32_t count);
    // The depth buffer's share of the view's resolution, for every context (1.0).
    static void SetSoftwareOcclusionScale(double scale);
    static double GetSoftwareOcclusionScale();

    explicit KxOaGLContext(KxOaViewer* owner = nullptr);
    ~KxOaGLContext() override;
    KxOaGLContext(const KxOaGLContext&) = delete;
    KxOaGLContext& operator=(const KxOaGLContext&) = delete;

    // The context operations of a traversal.
    void GetViewportSize(int32_t* width, int32_t* height) override;
    int32_t BeginTraversal() override;
    void* BeginOcclusionQuery(const KxLBox3f* box, uint32_t count) override;
    int32_t IsQueryReady(void* query) override;
    uint32_t GetQueryResult(void* query) override;
    void ReleaseQuery(void* query) override;
    void OnBudgetReached(double seconds, uint32_t primitives) override;
    void EndTraversal(intptr_t a, intptr_t b, intptr_t c) override;
    double FinishFrame() override;
    int32_t ShouldStartProgressive() override;
    int32_t ShouldInterrupt() override;
    void ReportFrameStatus(int32_t status) override;
    // A visible leaf shape (a core shape): queried, deferred or queued for drawing.
    void VisitShape(KxOcShape* shape) override;

    int32_t ShouldInterruptRender() override;

    // Transparent shapes held back, or the shape into the load queue; the queue's length.
    int32_t RenderShape(KxOaCoreShape* shape, KxOglDrawRequest* level);
    // The shape through the load queue, waiting until the queue has drawn it.
    void DrawShapeNow(KxOaCoreShape* shape, KxOglDrawRequest* level, int32_t final);
    void ReplayRightEye(KxOaPassResult* result);
    void RenderCollectedShapes();
    void ResetQueryLists();  // every query record and identifier dropped: the graphics goes away
    // Each level of the vector released, and the vector emptied.
    void ReleaseLevelVector(KxUPtrVector<KxOglDrawRequest>* levels);
    void ReleaseLevel(KxOglDrawRequest* level);  // the pinned record and null are kept
    uint32_t CountShapeTriangles(const KxOaCoreShape* shape, const KxOglDrawRequest* level) const;
    double GetFrameProgress();
    uint32_t GetPendingTriangles() const;
    void ResetPayoffHistory();

    // The load queue's callback (the owner is the context).
    static int32_t OnShapeLoaded(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner);
    // The frame's interrupt check and its state.
    void CheckInterrupt();
    bool IsInterrupted() const;
    KxOglDrawRequest* GetDefaultLevel() const { return loadQueue.pinnedRequest; }

    KxOaViewer* viewer;
    KxOglContext* openGLContext = nullptr;
    KxOaAlternativeContext* altContext = nullptr;
    KxOaGLDrawRecord* drawRecord;
    KxOaGLFrameRecord* frameRecord;
    KxOaRenderHook* renderHook = nullptr;
    uint32_t plotMode = 0;
    KxOcPrioritizedTraversal* traversal = nullptr;
    KxOaViewInfo viewInfo;
    KxLVec3f originShift = {0, 0, 0};  // added to every placement: model to camera-relative
    KxOglAppearance* defaultAppearance;
    KxOglAppearance* highlightAppearance = nullptr;
    KxOglAppearance* highlightOutlineAppearance = nullptr;
    uint32_t highlightOffsetMode = 0;
    KxOaGeometryLoadQueue loadQueue;
    uint32_t shapesDrawn = 0;
    uint32_t trianglesDrawn = 0;
    uint32_t maxQueued = 0;
    uint32_t inFrame = 0;
    uint32_t collecting = 0;
    uint32_t secondPhase = 0;
    KxUPtrVector<KxOaCoreShape> deferred;
    KxUPtrVector<KxOglDrawRequest> deferredLevels;
    KxUPtrVector<KxOaCoreShape> replay;
    KxUPtrVector<KxOglDrawRequest> replayLevels;
    KxOaCoreShape* currentShape = nullptr;
    KxUFixedAllocator recordPool;
    KxOaGLBucket buckets[8];
    double smallestArea = 4.0;
    uint32_t bucketCount = 0;
    uint32_t trianglesTotal = 0;
    uint32_t levelTriangles = 0;
    uint32_t trianglesExpected = 0;
    uint32_t deferredTriangles = 0;
    uint32_t trianglesAtStart = 0;
    uint32_t passes = 1;
    double progress = 0.0;
    uint32_t passState = 0;
    uint32_t eyeState = 0;
    uint32_t transparentState = 0;
    uint32_t eyeIndex = 0;
    uint32_t passIndex = 0;
    uint32_t passShapeIndex = 0;
    uint32_t transparentIndex = 0;
    uint32_t inFinishPass = 0;
    uint32_t finishPassIndex = 0;
    uint32_t finishPassState = 0;
    uint32_t lastShapesDone = 0;
    uint32_t lastTransparentDone = 0;
    uint32_t altHoldsFrame = 0;
    KxOaGLShapeList altLists[3];  // all shapes, transparent shapes, pass shapes
    uint8_t listAll = 0;
    uint8_t listTransparent = 0;
    uint8_t listPasses = 0;
    uint8_t hardwareOcclusion = 0;
    uint8_t softwareOcclusion = 0;
    uint32_t shapesCulled = 0;
    uint32_t trianglesCulled = 0;
    uint32_t queriesReleased = 0;
    KxUFixedAllocator queryPool;
    KxOaGLQueryRecord* freeQueries = nullptr;
    KxOaGLQueryRecord* nodeQueries = nullptr;
    KxOaGLQueryList pendingHardware;
    KxOaGLQueryRecord* nodeSoftwareQueries = nullptr;
    KxOaGLQueryList pendingSoftware;
    uint32_t pendingCount = 0;
    uint32_t shapeThreshold = 10;
    uint32_t triangleThreshold = 0;
    uint32_t boxesDrawn = 0;
    double payoffHistory[5];
    uint32_t payoffIndex = 0;
    double adaptiveThreshold = 2000.0;
    KxOaSoftwareOcclusionCuller* occlusionWorker = nullptr;
    KxUPtrVector<KxOaCoreShape> returnedShapes;
    uint32_t completeFrames = 0;
    uint32_t renderFlags = 0;
    uint32_t firstPresentShapes = 0;
    KxUTimer presentTimer;
    uint32_t presented = 0;
    KxOaGLContextTimeOutProgress timeoutProgress;
    KxOaGLContextEventPendingProgress eventProgress;

    // Landed with the first form of the context: what shapes read while they draw.
    KxOglRenderState* renderState = nullptr;
    KxLOrientedPoint3f eyeFrame = {};
    KxOglAppearance* const* overrideAppearances = nullptr;  // entry 0 unused
    uint32_t overrideCount = 0;
    KxOglAppearance* styleAppearance = nullptr;
    KxOglAppearance* overlayAppearance = nullptr;
    uint32_t overlayEnable = 0;  // the GL capability of the overlay pass; 0 none
    uint32_t shapeCount = 0;     // shapes visited, ever
    uint64_t primitiveCount = 0;

    // The override appearance at index, null for 0 or past the table.
    KxOglAppearance* GetOverrideAppearance(uint32_t index) const;

private:
    KxOglGraphics* Graphics() const;
    KxOaLevelProvider* ProviderOf(const KxOaCoreShape* shape) const;
    uint32_t TransparencyMode() const;
    bool FrameIsProgressive() const { return frameRecord->progressive != 0; }
    bool ContinuationPending() const { return passState != 0 || eyeState != 0 || transparentState != 0; }
    bool OutsideClipPlanes(const KxLBox3f& box) const;
    void Interrupt();
    KxOglDrawRequest* Retain(KxOglDrawRequest* level);
    // The steps of BeginTraversal. The occlusion culling of this frame, and the render hook told.
    void ChooseOcclusion(uint32_t progressiveFrame);
    void ResetFrameCounts();
    // A frame that goes on from the last: its device data taken again, its queries reissued.
    void ContinueFrame();
    // A new frame: its passes counted, its lists, queues and buckets emptied, its view recorded and
    // the software occlusion worker started.
    void StartFrame(int32_t width, int32_t height);
    // The size buckets' thresholds, from four pixels up by factors of four.
    void SetBucketThresholds(int32_t width, int32_t height);
    void RecordView(int32_t width, int32_t height);
    // Low memory is paged out before the frame, within a tenth of the frame budget when progressive.
    void PageOutIfMemoryLow();

    // Drawing (render_context_draw.cpp).
    int32_t ShapeLoaded(int32_t phase, KxOaGeometryLoadEntry* entry);
    int32_t RenderEntry(KxOaGeometryLoadEntry* entry);
    bool DrawShape(KxOaCoreShape* shape, KxOglDrawRequest* level);
    void DeferShape(KxOaCoreShape* shape, KxOglDrawRequest* level);
    void DrawDeferredShapes(int32_t final);
    void DrawReturnedShapes();
    void AddToQueue(KxOaCoreShape* shape, KxOglDrawRequest* level, int32_t final);
    bool DrainQueue();  // false when interrupted with entries left
    // One held shape drawn through the queue at once; false when interrupted before it was drawn
    // (the queue is then emptied, the shape left for a continuation).
    bool DrawThroughQueue(KxOaCoreShape* shape, KxOglDrawRequest* level);
    void EmptyBuckets();
    void EmptyVectors();
    void DropAltLists();
    void AppendToList(KxOaGLShapeList* list, KxOaCoreShape* shape, KxOglDrawRequest* level);
    void FreeList(KxOaGLShapeRecord* head);
    void FinishShapes();
    // Queries (render_context_queries.cpp).
    void PollOcclusionQueries(bool waitForFirst);
    KxOaGLQueryRecord* TakeHardwareRecord(const KxLBox3f& box);
    void CullShape(KxOaCoreShape* shape, KxOglDrawRequest* level);
    void DropNodeQueries();
    void DeleteFreeQueries();
    void ReissuePendingQueries();
    void ResetQueues();
    void AdaptQueryThreshold();
    // The second phase (render_context_passes.cpp).
    void RunDeferredWork(KxOaPassResult* result);
    void Flush(KxOaPassResult* result);
    void DrawTransparentShapes(KxOaPassResult* result);
    void ReplayLaterPasses(KxOaPassResult* result);
    void RerunPassSetups(uint32_t from, uint32_t to);  // to 0: through the last pass
    // Replays shapes from *index on through the queue one by one; the shapes drawn.
    uint32_t ReplayShapes(const KxUPtrVector<KxOaCoreShape>& shapes,
                          const KxUPtrVector<KxOglDrawRequest>& levels, uint32_t* index, uint32_t end,
                          bool checks);

    KxOaGLDrawRecord m_drawRecord;
    KxOaGLFrameRecord m_frameRecord;
};
