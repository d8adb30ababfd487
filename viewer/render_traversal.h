#pragma once
#include "runtime/timer.h"
#include "viewer/traversal.h"

class KxOcShape;

// A timing sample of the frame budget: seconds since the frame started and the primitives drawn by then.
struct KxOcBudgetSample {
    double time;
    uint32_t count;
};

// The traversal that draws a partition's culling hierarchy: the view and the cull and priority
// settings, the counters of one frame, and the frame budget (a stopwatch, soft, middle and hard
// time limits, a load factor, a primitive budget estimated from timing samples, the progressive
// decision and an adaptive detail scale). The walk itself is the prioritised subclass's.
class KX_API KxOcRenderTraversal : public KxOcTraversal {
public:
    // Non-zero keeps the node; may change its evaluation.
    using PriorityCallback = int32_t (*)(KxOcTraversable* node, KxOcEvaluation* evaluation, void* data);
    // Non-zero skips the shape; runs just before the shape would be drawn.
    using ShapeFilter = int32_t (*)(KxOcShape* shape, void* data);

    static constexpr uint32_t kNoBudget = 0xFFFFFFFFu;

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcRenderTraversal(KxOcContext* context);
    ~KxOcRenderTraversal() override;
    KxOcRenderTraversal(const KxOcRenderTraversal&) = delete;
    KxOcRenderTraversal& operator=(const KxOcRenderTraversal&) = delete;

    void Run(KxOcTraversable* root) override;
    void End(intptr_t a, intptr_t b, intptr_t c) override;
    virtual void TraverseRoot(KxOcTraversable* root) = 0;  // root may be null: nothing to walk
    virtual int32_t FinishTraversal() = 0;                 // non-zero when the walk was not interrupted

    void SetupFrame();
    void EndFrame(intptr_t a, intptr_t b, intptr_t c);
    void RecordSample(double seconds, uint32_t primitives);
    void EstimatePrimitiveBudget();
    void RaisePrimitiveBudget(uint32_t primitives);
    void CountDownProgressiveFrames();
    bool WillBeProgressive();
    void CopySettings(const KxOcRenderTraversal* other);
    void SetAreaBands(const double* thresholds, const double* factors, uint32_t count);
    void SetDistanceBands(const double* thresholds, const double* factors, uint32_t count);
    void SetAgeFactors(const double* factors, uint32_t count);
    void SetLoadFactor(double x);
    void ScaleLoadFactor(double x);
    double PushLoadSample(double x);
    void ScaleBudgets(double x);
    double TimePerPrimitive() const;
    void ResetSamples();
    void ResetCounters();
    void RestartStopwatch();
    double ReadStopwatch() const { return stopwatch.GetElapsedSeconds(); }
    // A non-zero AND of a node's kind bits and the mask.
    static bool MeetsKindMask(uint32_t flags, uint32_t mask) { return ((flags >> 16) & 0x1Fu & mask) != 0; }

    // Counters of one frame.
    uint32_t primitivesCulled = 0;
    uint32_t primitivesTooSmall = 0;
    uint32_t primitivesFiltered = 0;
    uint32_t primitivesAlreadyDrawn = 0;
    uint32_t primitivesOccluded = 0;
    uint32_t leavesVisited = 0;
    uint32_t shapesDrawn = 0;
    uint32_t primitivesDrawn = 0;
    uint8_t noBudgetSamples = 0;

    // Settings and the frame budget.
    KxLViewVolume viewVolume;
    double minScreenArea = 1.0;
    double minScreenSize = 1.0;
    double maxDistance;
    uint32_t kindMask = 255;
    uint32_t kindReserved[4] = {};
    uint32_t progressiveMode =
        0;  // 0 never, 1 always, 2 while frames are left, 3 as 2 or as the context says, 4 interruptible
    uint32_t frameNumber = 0;
    double frameBudget = 0.1;
    double lastFrameTime = 0.0;
    double lastTraversalTime = 0.0;
    KxUTimer stopwatch;
    double effectiveBudget = 0.0;
    double loadFactor = 1.0;
    uint32_t loadMode = 0;  // 0 ordinary, 1 adaptive idle reserve, 2 continuation pass
    double idleReserve = 0.0;
    double frameInterval = 0.0;
    double* loadFactorHistory;  // four entries
    int32_t historyIndex = 0;
    int32_t progressiveFramesLeft = 0;
    uint32_t progressive = 0;
    double lastFrameRatio = 0.0;
    uint32_t notifyBudgetReached = 0;
    uint32_t ratioSuppressed = 0;
    uint32_t primitiveBudget = 0;
    int32_t predictedPrimitives = 0;
    uint32_t primitiveEstimate = 0;
    double softFraction = 1.0;
    double softLimit = 0.0;
    KxOcBudgetSample fastSample = {0.0, 0};
    double middleLimit = 0.0;
    KxOcBudgetSample middleSample = {0.0, 0};
    double hardFraction = 1.0;
    double hardLimit = 0.0;
    KxOcBudgetSample slowSample = {0.0, 0};
    double detailScale = 1.0;
    double detailLowRatio = 0.8;
    double detailHighRatio = 1.0;
    double detailScaleMin = 1.0;
    double detailScaleMax = 16.0;
    uint32_t detailScaleFixed = 0;
    uint32_t detailState = 0;
    double lastDrawnPriority = 1.0;
    double lastDecreaseRatio = 0.0;
    double scaleBeforeDecrease = 0.0;
    double lastIncreaseRatio = 0.0;
    double lastDrawnPriorityAtIncrease = 0.0;
    double scaleBeforeIncrease = 0.0;
    uint32_t occlusionQueries = 0;
    uint32_t priorityMode = 1;     // 1 by depth, else by inverse screen area
    uint32_t priorityOptions = 4;  // bit 0 distance bands, 1 area bands, 2 node scale, 3 age factors
    double prioritySlack = 0.0;
    double prioritySlackThreshold = 0.0;
    uint32_t areaBandCount = 0;
    double areaThresholds[5] = {};
    double areaFactors[5] = {};
    uint32_t distanceBandCount = 0;
    double distanceThresholds[5] = {};
    double distanceFactors[5] = {};
    uint32_t ageFactorCount = 0;
    double ageFactors[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    double reserved = 1.0;
    PriorityCallback priorityCallback = nullptr;
    void* priorityCallbackData = nullptr;
    ShapeFilter shapeFilter = nullptr;
    void* shapeFilterData = nullptr;

private:
    void AdaptDetailScale(double r);
    void AdaptLoadFactor(double t, double total, double finished, uint32_t shapes);
};
