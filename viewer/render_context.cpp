// The render context's life, its frame set-up, interruption, progress and what it asks of its
// viewer. Drawing, queries and the second phase live in the other render_context_*.cpp files.
#include "viewer/render_context.h"

#include <algorithm>
#include <cmath>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/draw_request.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/graphics.h"
#include "runtime/component.h"
#include "runtime/sys_info.h"
#include "runtime/sys_time.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/software_occlusion.h"
#include "viewer/viewer.h"

namespace {

KxUComponent g_render_context_component;
// Stays 1 until Init asks the system, and with 1 ChooseOcclusion leaves software occlusion off.
int32_t g_processor_count = 1;
double g_software_occlusion_scale = 1.0;

constexpr int64_t kPresentInterval = 100000;  // microseconds
constexpr int64_t kPresentAccuracy = 10000;
constexpr int64_t kPageOutTickShift = 6;  // ticks of 64 milliseconds

}  // namespace

// ---- component

void KxOaGLContext::Init() {
    // Only the call that really starts the component goes on, so nested calls do not start the
    // base components again or overwrite a count given to SetProcessorCount.
    if (!KxUComponent::Init(&g_render_context_component, "KxOaGLContext")) return;
    KxOcContext::Init();
    KxOglContext::Init();
    g_processor_count = KxUSysInfo::GetProcessorCount();
}

void KxOaGLContext::Term() {
    if (!KxUComponent::Term(&g_render_context_component)) return;
    // The reverse of the order in Init.
    KxOglContext::Term();
    KxOcContext::Term();
}

int32_t KxOaGLContext::IsInitialised() {
    return g_render_context_component.initCount;
}

int32_t KxOaGLContext::GetProcessorCount() {
    return g_processor_count;
}

void KxOaGLContext::SetProcessorCount(int32_t count) {
    g_processor_count = count;
}

void KxOaGLContext::SetSoftwareOcclusionScale(double scale) {
    g_software_occlusion_scale = scale;
}

double KxOaGLContext::GetSoftwareOcclusionScale() {
    return g_software_occlusion_scale;
}

// ---- page-out progress

int32_t KxOaGLContextTimeOutProgress::Check(int32_t) {
    // Gives 1 as soon as enough memory is free or the time set in PageOutIfMemoryLow is used up,
    // whichever comes first.
    return !KxUPageOut::IsAboveThreshold(0) || timer.HasExpired();
}

int32_t KxOaGLContextEventPendingProgress::Check(int32_t) {
    if (!KxUPageOut::IsAboveThreshold(0)) return 1;
    const int64_t tick = KxUSysTime::GetTickCount() >> kPageOutTickShift;
    // The viewer is asked at most once per tick, while memory is looked at in each call. Times of
    // 1000 and 1020 milliseconds both fall into tick 15, so the second call returns 0 at once;
    // 1024 begins tick 16.
    if (tick == lastTick) return 0;
    lastTick = tick;
    return viewer && viewer->ShouldInterrupt() != 0;
}

// ---- construction

KxOaGLContext::KxOaGLContext(KxOaViewer* owner)
    : viewer(owner),
      drawRecord(&m_drawRecord),
      frameRecord(&m_frameRecord),
      loadQueue(1, &KxOaGLContext::OnShapeLoaded, this, kLoadQueueLimit),
      recordPool(sizeof(KxOaGLShapeRecord), alignof(KxOaGLShapeRecord)),
      queryPool(sizeof(KxOaGLQueryRecord), alignof(KxOaGLQueryRecord)),
      eventProgress(owner) {
    defaultAppearance = KxOglContext::NewDefaultAppearance();
    // The context holds this request for its whole life and releases it in the destructor.
    loadQueue.pinnedRequest = new KxOglDrawRequest();
    ResetPayoffHistory();
    presentTimer.Reset();
}

KxOaGLContext::~KxOaGLContext() {
    KxOglNode::Release(defaultAppearance);
    // The lists and queues are emptied in the body, while the record pools, which are members,
    // still exist.
    EmptyVectors();
    ResetQueues();
    ResetQueryLists();
    DropAltLists();
    delete occlusionWorker;
    loadQueue.Clear();
    // Released after the queue has been cleared, and set to null so that the queue, destroyed
    // later as a member, keeps no stale pointer.
    loadQueue.pinnedRequest->Release();
    loadQueue.pinnedRequest = nullptr;
}

// ---- what the context asks of its viewer

KxOglGraphics* KxOaGLContext::Graphics() const {
    return viewer ? viewer->graphics : nullptr;
}

KxOaLevelProvider* KxOaGLContext::ProviderOf(const KxOaCoreShape* shape) const {
    // A shape without geometry has no provider, so callers must expect null; the shape itself must
    // not be null.
    const KxOglGeomRef* reference = shape->geometryRef;
    return reference ? reference->levelProvider : nullptr;
}

uint32_t KxOaGLContext::TransparencyMode() const {
    return viewer ? uint32_t(viewer->transparencyMode) : 2u;
}

void KxOaGLContext::GetViewportSize(int32_t* width, int32_t* height) {
    if (viewer)
        viewer->GetWindowSize(width, height);
    else
        KxOcContext::GetViewportSize(width, height);
}

int32_t KxOaGLContext::ShouldStartProgressive() {
    // Says yes for pending complete frames too. BeginTraversal then takes one off completeFrames
    // and records that frame as not progressive.
    return (viewer && viewer->navigator->state != 0) || completeFrames > 0;
}

// More than a question: when nothing asks for a stop, it may also show the picture drawn so far.
// The checks that end the frame come first, so no intermediate picture is presented for a frame
// about to stop.
int32_t KxOaGLContext::ShouldInterrupt() {
    if ((viewer && viewer->navigator->state != 0) || completeFrames > 0 || frameRecord->interruptRequest)
        return 1;
    if (viewer && viewer->ShouldInterrupt()) return 1;
    // Only after OnBudgetReached has shown a first picture; from then on a new one follows each
    // time the interval has passed and this method is called.
    if (presented && presentTimer.HasExpired()) {
        if (viewer) viewer->PresentIntermediate(1);
        presentTimer.Start(kPresentInterval, kPresentAccuracy);
    }
    return 0;
}

void KxOaGLContext::ReportFrameStatus(int32_t status) {
    if (!viewer) return;
    // The 8 is added as a separate bit while the navigator is active: status 4 is passed on as 12
    // then, and as 4 otherwise.
    viewer->RequestRedraw(uint32_t(status) + (viewer->navigator->state != 0 ? 8u : 0u));
}

void KxOaGLContext::OnBudgetReached(double, uint32_t) {
    if (ContinuationPending() || collecting || (renderFlags & kAlternativeCollects)) return;
    if (renderFlags & kAnotherPassFollows) {
        // With another pass to come nothing is shown yet; the number of shapes collected so far is
        // kept instead.
        firstPresentShapes = uint32_t(replay.GetLength());
        return;
    }
    if (viewer) viewer->PresentIntermediate(1);
    // Opens the way for the repeated presents in ShouldInterrupt, which starts this timer anew
    // after each one.
    presented = 1;
    presentTimer.Start(kPresentInterval, kPresentAccuracy);
}

int32_t KxOaGLContext::ShouldInterruptRender() {
    if (IsInterrupted()) return 1;
    // This may set the very flag that was just read, so the flag is read again afterwards.
    CheckInterrupt();
    return IsInterrupted() ? 1 : 0;
}

// ---- interruption

void KxOaGLContext::CheckInterrupt() {
    if (!traversal) return;
    if (secondPhase) {
        traversal->CheckLateInterrupt();
        return;
    }
    // A cheap test in front of the traversal's own check, which decides whether passing a limit
    // really stops the frame. The count must exceed the budget: 201 drawn against 201 does not
    // lead there.
    if (!traversal->interrupted &&
        (traversal->primitivesDrawn > traversal->primitiveBudget || traversal->frameTimer.HasExpired()))
        traversal->CheckInterrupt();
}

bool KxOaGLContext::IsInterrupted() const {
    if (!traversal) return false;
    return (secondPhase ? traversal->lateInterrupted : traversal->interrupted) != 0;
}

void KxOaGLContext::Interrupt() {
    if (!traversal) return;
    if (secondPhase)
        traversal->lateInterrupted = 1;
    else
        traversal->interrupted = 1;
}

// ---- the frame's beginning

int32_t KxOaGLContext::BeginTraversal() {
    inFrame = 1;
    uint32_t p = traversal->progressive;
    if (completeFrames > 0) {
        --completeFrames;
        p = 0;
    }
    frameRecord->progressive = p;
    drawRecord->progressive = p;
    drawRecord->traversal = traversal;
    ChooseOcclusion(p);
    ResetFrameCounts();

    int32_t width = 0;
    int32_t height = 0;
    GetViewportSize(&width, &height);
    // A window with a zero side counts as one pixel there.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (traversal->loadMode == 2)
        ContinueFrame();
    else
        StartFrame(width, height);
    PageOutIfMemoryLow();

    frameRecord->frameNumber = traversal->frameNumber;
    drawRecord->frameNumber = traversal->frameNumber;
    return int32_t(traversal->frameNumber);
}

void KxOaGLContext::ChooseOcclusion(uint32_t progressiveFrame) {
    // Both are cleared first, so without a viewer, with queries forbidden or in plot mode they
    // stay off.
    softwareOcclusion = 0;
    hardwareOcclusion = 0;
    if (viewer && !(renderFlags & kNoOcclusionQueries) && !plotMode) {
        // Needs a second processor, and in a progressive frame also the viewer's separate consent.
        softwareOcclusion = viewer->softwareOcclusion &&
                            (progressiveFrame == 0 || viewer->softwareOcclusionProgressive) &&
                            g_processor_count > 1;
        KxOglGraphics* graphics = Graphics();
        hardwareOcclusion = viewer->hardwareOcclusion && graphics && graphics->SupportsOcclusionQueries();
    }
    renderHook = viewer ? viewer->renderHook : nullptr;
    // Called before altHoldsFrame is read and occlusionQueries is set, so what the hook changes in
    // the context still takes effect in this frame.
    if (renderHook) renderHook->OnFrameBegin(this);
    if (altHoldsFrame) {
        hardwareOcclusion = 0;
        listAll = 1;
    }
    if (renderFlags & kAlternativeCollects) listAll = 1;
    // The traversal learns only that queries are wanted, not which of the two kinds will answer
    // them.
    traversal->occlusionQueries = (softwareOcclusion || hardwareOcclusion) ? 1 : 0;
}

// Runs for each pass, also for a continued one. Totals that span the whole frame, such as
// trianglesTotal and progress, are cleared in StartFrame instead.
void KxOaGLContext::ResetFrameCounts() {
    shapesCulled = 0;
    trianglesCulled = 0;
    queriesReleased = 0;
    boxesDrawn = 0;
    presented = 0;
    presentTimer.Reset();
    shapesDrawn = 0;
    trianglesDrawn = 0;
    lastShapesDone = 0;
    lastTransparentDone = 0;
    listTransparent = 0;
    listPasses = 0;
}

void KxOaGLContext::ContinueFrame() {
    loadQueue.ReacquireDeviceData();
    // The baseline that GetPendingTriangles subtracts from the traversal's counts in this pass; a
    // new frame begins with zero.
    trianglesAtStart = deferredTriangles;
    shapeThreshold = 0;
    triangleThreshold = 0;
    if (occlusionWorker && softwareOcclusion) occlusionWorker->SetFrameActive();
    ReissuePendingQueries();
}

void KxOaGLContext::StartFrame(int32_t width, int32_t height) {
    // The number of times the scene is drawn, by which GetFrameProgress multiplies its totals.
    // Hidden-line style makes it 2, a second eye doubles it, and both together give 4.
    passes = 1;
    if (viewer) {
        const KxNvViewPoint& viewpoint = viewer->navigator->viewPoint;
        const int32_t style =
            viewpoint.Has(KxNvViewPoint::eRender) ? viewpoint.render : viewer->navigator->defaultRenderStyle;
        if (style == KxNvViewPoint::eHiddenLine) passes = 2;
    }
    if (viewer && viewer->currentEye != 0) passes *= 2;
    trianglesTotal = 0;
    levelTriangles = 0;
    trianglesExpected = 0;
    deferredTriangles = 0;
    trianglesAtStart = 0;
    progress = 0.0;

    EmptyVectors();
    passState = eyeState = transparentState = 0;
    eyeIndex = passIndex = passShapeIndex = transparentIndex = 0;
    inFinishPass = finishPassIndex = finishPassState = 0;
    firstPresentShapes = 0;

    shapeThreshold = 10;
    triangleThreshold = uint32_t(adaptiveThreshold);
    SetBucketThresholds(width, height);
    DropAltLists();
    ResetQueues();
    RecordView(width, height);

    // ChooseOcclusion sets this only when there is a viewer, so the viewer is used here without a
    // check.
    if (softwareOcclusion) {
        KxNvCamera camera;
        viewer->GetCamera(&camera);
        // The culler gets the address of the worker pointer, so it can fill it in; the pointer is
        // used right after the call.
        KxOaSoftwareOcclusionCuller::StartFrame(&occlusionWorker, width, height, g_software_occlusion_scale,
                                                &camera);
        occlusionWorker->SetCullMode(viewer->backfaceMode);
    }
}

void KxOaGLContext::SetBucketThresholds(int32_t width, int32_t height) {
    smallestArea = 4.0;
    // The viewport counts as a square of area 4, so this is the area of one pixel: 4 / (1024 x
    // 1024), about 0.0000038, for a window of 1024 by 1024.
    const double pixel = 4.0 / (double(width) * double(height));
    double threshold = 4.0 * pixel;
    // The limits are 4, 16, 64 and so on up to 16384 pixels, each four times the one before. The
    // eighth bucket has no limit and takes the rest.
    for (int32_t i = 0; i < 7; ++i, threshold *= 4.0) buckets[i].threshold = threshold;
    buckets[7].threshold = std::numeric_limits<double>::max();
    EmptyBuckets();
}

void KxOaGLContext::RecordView(int32_t width, int32_t height) {
    drawRecord->viewWidth = width;
    drawRecord->viewHeight = height;
    KxLViewVolumeGetMatrices(&traversal->viewVolume, &drawRecord->view, &drawRecord->projection);
    drawRecord->eyePosition = traversal->viewVolume.projectionPoint;
    KxLViewVolumeViewDirection(&traversal->viewVolume, &drawRecord->viewDirection);
    drawRecord->clipPlaneCount = traversal->clipPlaneCount;
    for (uint32_t i = 0; i < traversal->clipPlaneCount && i < 6; ++i)
        drawRecord->clipPlanes[i] = traversal->clipPlanes[i];
}

void KxOaGLContext::PageOutIfMemoryLow() {
    if (!KxUPageOut::IsMemoryLow(1)) return;
    if (traversal->progressive) {
        // A tenth of the frame budget, turned from seconds into microseconds: 0.1 seconds give
        // 10000, with an accuracy of 1000.
        const int64_t budget = int64_t(traversal->frameBudget * 0.1 * 1e6);
        timeoutProgress.timer.Start(budget, budget / 10);
        KxUPageOut::PageOutMemory(0, 0, &timeoutProgress);
    } else {
        // No time limit here; the page-out goes on until memory suffices or the viewer wants to
        // interrupt.
        KxUPageOut::PageOutMemory(0, 0, &eventProgress);
    }
}

// ---- progress

uint32_t KxOaGLContext::GetPendingTriangles() const {
    if (!traversal) return 0;
    // Counts triangles that were settled without being drawn. The first term is widened so that
    // the whole sum is made in 64 bits and cannot wrap. The result is cut to 32 bits, and a sum
    // below the baseline gives 0 instead of a huge number.
    const uint64_t handled = uint64_t(traversal->primitivesCulled) + traversal->primitivesTooSmall +
                             traversal->primitivesFiltered + traversal->primitivesAlreadyDrawn +
                             traversal->primitivesOccluded;
    return handled > trianglesAtStart ? uint32_t(std::min<uint64_t>(handled - trianglesAtStart, UINT32_MAX))
                                      : 0;
}

double KxOaGLContext::GetFrameProgress() {
    KxOcTraversable* root = viewer && viewer->scene ? viewer->scene->GetHierarchy() : nullptr;
    const uint32_t n = root ? root->primitiveCount : 0;
    if (n == 0) return 0.0;
    double done;
    double total;
    if (trianglesExpected) {
        total = double(trianglesExpected) * passes;
        done = trianglesTotal;
    } else {
        total = double(n) * passes;
        // Settled triangles count once per pass, since they are missing from each one. With 1000
        // in the scene, 2 passes, 300 drawn and 200 settled, this is 300 + 400 = 700 of 2000, or
        // 0.35.
        done = double(trianglesTotal) + levelTriangles + double(passes) * GetPendingTriangles();
    }
    // Progress never falls within a frame, even if the estimate drops or the way of counting
    // changes; StartFrame sets it back to 0.
    if (total > 0.0 && done / total > progress) progress = done / total;
    return progress;
}

void KxOaGLContext::ResetPayoffHistory() {
    for (double& entry : payoffHistory) entry = 62.5;
    payoffIndex = 0;
}

KxOglAppearance* KxOaGLContext::GetOverrideAppearance(uint32_t index) const {
    // Index 0 stands for no override, so the first slot of the table is never handed out.
    if (index == 0 || index >= overrideCount || !overrideAppearances) return nullptr;
    return overrideAppearances[index];
}
