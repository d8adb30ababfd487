// The viewer: frames through the host and the render context, the camera of a paint, near/far
// fitting over the visible boxes, picks and projections, stereo eyes and frame statistics.
#include "viewer/viewer.h"

#include <algorithm>
#include <cmath>

#include "graphics/appearance/appearance.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/drawing_renderer_2d.h"
#include "graphics/opengl/graphics.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "math/view_volume.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/timer.h"
#include "scene/avatar.h"
#include "scene/partition.h"
#include "scene/sensor.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/nav_tools.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"

namespace {

KxUComponent g_viewer_component;

constexpr const char* kTransparencyMode = "interface.display.transparency.mode";
constexpr const char* kTransparencyInteractive = "interface.display.transparency.interactive";
constexpr const char* kOverheadAdjust = "interface.display.transparency.overhead_adjust";
constexpr const char* kSoftwareOcclusion = "interface.display.graphics.sw_occlusion_culling";
constexpr const char* kHardwareOcclusion = "interface.display.graphics.occlusion_culling";
constexpr const char* kPointSize = "interface.display.primitives.point_size";
constexpr const char* kSnapSize = "interface.display.primitives.snap_size";
constexpr const char* kLineSize = "interface.display.primitives.line_size";
constexpr const char* kStressScaling = "interface.display.stress_scaling";

constexpr uint32_t kSmooth = 0x1D01;  // GL_SMOOTH
constexpr double kRateReference = 1000000.0;
constexpr double kRateTarget = 10000000.0;

struct PlotSetting {
    const char16_t* name;
    int32_t flags;
};
constexpr int32_t kMarker = KxOglTimePlot::kMarker;
constexpr int32_t kLineA = KxOglTimePlot::kReferenceA;
constexpr int32_t kLineB = KxOglTimePlot::kReferenceB;
const PlotSetting kPlots[KxOaViewer::kPlotCount] = {
    {u"Frame Time", kMarker},
    {u"Traversal Time", kMarker},
    {u"GPU Tris", kMarker | kLineB},
    {u"Tris Traversed", kMarker | kLineB},
    {u"CPU tris/s", kMarker | kLineA},
    {u"GPU tris/s", kMarker | kLineA},
    {u"Alloc memory", kMarker | kLineA | kLineB},
    {u"Process memory", kMarker | kLineB},
};
// The drawing order from the bottom up.
const int32_t kDrawOrder[KxOaViewer::kPlotCount] = {
    KxOaViewer::eFrameTime,          KxOaViewer::eTraversalTime,   KxOaViewer::eGpuTriangles,
    KxOaViewer::eTrianglesTraversed, KxOaViewer::eGpuTriangleRate, KxOaViewer::eCpuTriangleRate,
    KxOaViewer::eAllocatedMemory,    KxOaViewer::eProcessMemory};

// The option when it is there, else the value kept.
void ReadBool(const char* path, int32_t* value) {
    bool on;
    if (KxUOptionSet::TryGetGlobalBool(path, &on)) *value = on ? 1 : 0;
}

void ReadSize(const char* path, float* value) {
    int32_t size;
    if (KxUOptionSet::TryGetGlobalInt32(path, &size)) *value = float(size);
}

// A numbered name ("KxOaTransparencyMode:3") gives its number.
void ReadEnum(const char* path, int32_t* value) {
    KxUName* name = nullptr;
    if (!KxUOptionSet::TryGetGlobalName(path, &name) || !name) return;
    int32_t number;
    if (KxUNameSplitNumberSuffix(name->GetInternalName(), &number, nullptr)) *value = number;
    KxUName::Release(name);
}

void SetLighting(KxOglAppearance* appearance, bool on) {
    appearance->lighting = on ? 1 : 0;
    appearance->shadeModel = kSmooth;
    appearance->flags |= KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel;
}

void SetPolygonMode(KxOglAppearance* appearance, uint32_t mode) {
    appearance->polygonMode = mode;
    appearance->flags |= KxOglAppearance::kHasPolygonMode;
}

bool IsFinite(const KxLVec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFiniteBox(const KxLBox3f& b) {
    return IsFinite(b.min) && IsFinite(b.max);
}

// A camera whose every number is finite and whose view volume exists: NaN fails every test here.
bool IsDrawable(const KxNvCamera& camera) {
    const KxLRotation& q = camera.rotation;
    return IsFinite(camera.position) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           std::isfinite(q.w) && std::isfinite(camera.verticalShift) &&
           std::isfinite(camera.horizontalShift) && camera.IsValid(0.0);
}

bool ViewVolumeOf(const KxNvCamera& camera, KxLViewVolume* out) {
    return IsDrawable(camera) && camera.GetWorldViewVolume(out, 0.0);
}

double BoxCornerDistance(const KxLBox3f& box, const KxLVec3f& direction, double offset, bool nearest) {
    const bool lowX = (direction.x >= 0) == nearest, lowY = (direction.y >= 0) == nearest,
               lowZ = (direction.z >= 0) == nearest;
    const KxLVec3f corner = {lowX ? box.min.x : box.max.x, lowY ? box.min.y : box.max.y,
                             lowZ ? box.min.z : box.max.z};
    return KxLVec3fDot(&direction, &corner) - offset;
}

// Inside, or at least partly inside, every active clip plane.
bool InsideClipPlanes(const KxLBox3f& box, const KxLPlane3f* planes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const KxLPlane3f& p = planes[i];
        if (BoxCornerDistance(box, p.normal, p.distance, false) < 0.0) return false;
    }
    return true;
}

}  // namespace

void KxOaViewerCollisionNotify::Notify(const KxLPickSweep* contact, int32_t kind) {
    owner->OnCollision(contact, kind);
}

bool KxOaViewerBoxVisitor::Prepare(KxOaPartition* partition, const KxNvViewPoint& viewpoint) {
    m_scene = partition;
    if (!partition) return false;
    KxLBox3f box;
    partition->ComputeBoundingBox(false, &box);
    if (KxLBox3fIsEmpty(&box) || !IsFiniteBox(box)) return false;
    if (partition->NeedsHierarchyUpdate()) partition->UpdateHierarchy(1, nullptr);
    partition->ComputeBoundingBox(false, &sceneBox);
    if (KxLBox3fIsEmpty(&sceneBox) || !partition->GetHierarchy()) return false;
    camera = viewpoint.GetEffectiveCamera();
    camera.FitNearFarToBox(sceneBox, 0, 0.0, 0, 0.0, 0.001);
    KxLViewVolume volume;
    if (!ViewVolumeOf(camera, &volume)) return false;
    KxLPickFrustumInit(&frustum, &volume);
    eyeDirection = camera.GetViewDir();
    KxLVec3fNormalise(&eyeDirection);
    eyeOffset = KxLVec3fDot(&eyeDirection, &camera.position);
    return true;
}

double KxOaViewerBoxVisitor::NearestDistance(const KxLBox3f& box) const {
    return BoxCornerDistance(box, eyeDirection, eyeOffset, true);
}

double KxOaViewerBoxVisitor::FarthestDistance(const KxLBox3f& box) const {
    return BoxCornerDistance(box, eyeDirection, eyeOffset, false);
}

const KxLBox3f& KxOaViewerBoxVisitor::Search(int32_t searchMode) {
    mode = searchMode;
    bestDistance = mode == 1 ? camera.far : 0.0;
    bestBox = {{1, 1, 1}, {0, 0, 0}};
    stopRequested = 0;
    Walk(m_scene->GetHierarchy());
    return KxLBox3fIsEmpty(&bestBox) ? sceneBox : bestBox;
}

bool KxOaViewerBoxVisitor::Rank(const KxLBox3f& box, uint32_t flags, uint32_t* mask, double* priority) const {
    if (KxLBox3fIsEmpty(&box) || !IsFiniteBox(box)) return false;
    if (KxLPickFrustumTestBox(&frustum, &box, mask)) return false;
    if (!(flags & KxOcBaseTraversable::eIgnoreClip) &&
        !InsideClipPlanes(box, traversal.clipPlanes, traversal.clipPlaneCount))
        return false;
    *priority = mode == 1 ? NearestDistance(box) : -FarthestDistance(box);
    return true;
}

int32_t KxOaViewerBoxVisitor::Evaluate(const KxOcTravCull*, KxOcTraversable* node, uint32_t mask,
                                       KxOcEvaluation* out) {
    double priority = 0.0;
    if (!Rank(node->bounds, node->flags, &mask, &priority)) return 0;
    *out = {mask, priority, priority, 0.0, 0.0, 0.0, 0.0};
    return 1;
}

int32_t KxOaViewerBoxVisitor::Enter(KxOcTraversable* node, uint32_t, void* data) {
    // Best first: once a leaf ranks no better than the best shape, nothing after it can.
    const auto* entry = static_cast<const KxOcQueueEntry*>(data);
    if (entry && (node->flags & KxOcBaseTraversable::eLeafLevel) &&
        entry->evaluation.priority >= bestDistance) {
        stopRequested = 1;
        return 1;
    }
    return 0;
}

void KxOaViewerBoxVisitor::VisitShape(KxOcShape* shape) {
    KxLBox3f box;
    shape->GetNodeBounds(&box);
    uint32_t mask = currentEntry ? currentEntry->evaluation.mask : initialMask;
    double priority = 0.0;
    if (!Rank(box, shape->flags, &mask, &priority) || priority >= bestDistance) return;
    bestDistance = priority;
    bestBox = box;
}

void KxOaViewer::Initialise() {
    if (!KxUComponent::Init(&g_viewer_component, "KxOaViewer")) return;
    KxNvNavigator::Init();
    KxOaGLContext::Init();
    KxOcPrioritizedTraversal::Init();
    KxOcPickFrustumTraversal::Init();
    KxOglTimePlot::Init();
    KxUTime::Init();
    KxOaPartition::Initialise();
    KxOaSensor::Initialise();
}

void KxOaViewer::Terminate() {
    if (!KxUComponent::Term(&g_viewer_component)) return;
    KxOaSensor::Terminate();
    KxOaPartition::Terminate();
    KxUTime::Term();
    KxOglTimePlot::Term();
    KxOcPickFrustumTraversal::Term();
    KxOcPrioritizedTraversal::Term();
    KxOaGLContext::Term();
    KxNvNavigator::Term();
}

int32_t KxOaViewer::IsInitialised() {
    return g_viewer_component.initCount;
}

KxOaViewer::KxOaViewer()
    : navigator(new KxNvNavigator()),
      renderTraversal(nullptr),
      pickTraversal(nullptr),
      collisionNotify(this) {
    navigator->changeCallback = &KxOaWalkCollider::ApplyCollision;
    navigator->changeData = this;
    navigator->focalProbe = &KxOaViewer::PickDistance;
    navigator->focalProbeData = this;
    navigator->clipCallback = &KxOaViewer::FitNearFar;
    navigator->clipData = this;
    renderContext = new KxOaGLContext(this);
    renderContext->traversal = &renderTraversal;
    renderTraversal.context = renderContext;
    pickTraversal.context = renderContext;
    renderTraversal.viewInfo = &renderContext->viewInfo;
    pickTraversal.viewInfo = &renderContext->viewInfo;
    walkCollider = new KxOaWalkCollider(renderContext, navigator, &collisionNotify);
    SetRedrawOnChange(true);
    InitialiseRenderTraversal(&renderTraversal);
    for (int32_t i = 0; i < kPlotCount; ++i) {
        statistics[i].SetLabel(kPlots[i].name);
        statistics[i].flags |= kPlots[i].flags;
    }
    for (KxOglTimePlot* rate : {&statistics[eCpuTriangleRate], &statistics[eGpuTriangleRate]}) {
        rate->referenceA = kRateReference;
        rate->referenceB = kRateReference;
        rate->marker = kRateTarget;
    }
    KxUTime::Now(&summaryTime);
    ReadOptions();
}

KxOaViewer::~KxOaViewer() {
    navigator->changeCallback = nullptr;
    navigator->focalProbe = nullptr;
    navigator->clipCallback = nullptr;
    SetHighlightAppearance(nullptr);
    SetHighlightOutlineAppearance(nullptr);
    ClearAppearanceSlots();
    delete walkCollider;
    delete renderContext;
    SetRedrawOnChange(false);
    if (scene) KxOaBase::Release(scene);
    delete navigator;
}

void KxOaViewer::ReadOptions() {
    ReadEnum(kTransparencyMode, &transparencyMode);
    ReadBool(kTransparencyInteractive, &transparentInteractive);
    ReadBool(kOverheadAdjust, &overheadAdjust);
    ReadBool(kSoftwareOcclusion, &softwareOcclusion);
    ReadBool(kHardwareOcclusion, &hardwareOcclusion);
    ReadSize(kPointSize, &pointSize);
    ReadSize(kSnapSize, &snapSize);
    ReadSize(kLineSize, &lineSize);
    double stress;
    if (KxUOptionSet::TryGetGlobalDouble(kStressScaling, &stress) && std::isfinite(stress) && stress > 0.0)
        renderTraversal.detailScaleMax = stress;
}

void KxOaViewer::InitialiseRenderTraversal(KxOcRenderTraversal* traversal) {
    static const double kDistances[3] = {10.0, 100.0, 1000.0};
    static const double kDistanceFactors[3] = {0.1, 0.25, 0.5};
    static const double kAgeFactors[2] = {0.001, 1000.0};
    traversal->softFraction = 0.65;
    traversal->hardFraction = 0.95;
    traversal->frameBudget = 0.1;
    traversal->detailScaleMax = 1.0;
    traversal->minScreenArea = 1.0;
    traversal->minScreenSize = 1.0;
    traversal->progressiveMode = 3;
    traversal->priorityMode = 2;
    traversal->priorityOptions = 13;
    traversal->notifyBudgetReached = 1;
    traversal->SetDistanceBands(kDistances, kDistanceFactors, 3);
    traversal->SetAgeFactors(kAgeFactors, 2);
}

void KxOaViewer::BeginProgressive() {
    ++renderTraversal.progressiveFramesLeft;
}

void KxOaViewer::EndProgressive() {
    renderTraversal.CountDownProgressiveFrames();
    if (renderTraversal.progressiveFramesLeft == 0) RequestRedraw(2);
}

// ---- paint

void KxOaViewer::EnterCameraScope(bool keep) {
    if (cameraCacheDepth == 0 && (!keep || !cameraCacheValid)) {
        ComputeCamera(&cachedCamera, {{1, 1, 1}, {0, 0, 0}});
        cameraCacheValid = 1;
    }
    ++cameraCacheDepth;
}

void KxOaViewer::GetCamera(KxNvCamera* out) {
    if (cameraCacheDepth > 0 && cameraCacheValid) {
        *out = cachedCamera;
        return;
    }
    ComputeCamera(out, {{1, 1, 1}, {0, 0, 0}});
}

double KxOaViewer::WindowAspect(const KxNvViewPoint& viewpoint) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (height == 0) return 1.0;
    return double(width) / (viewpoint.GetHorizontalScale() * double(height));
}

void KxOaViewer::ComputeCamera(KxNvCamera* out, const KxLBox3f& extraBox) {
    KxNvViewPoint viewpoint = navigator->viewPoint;
    if (fitMode != 2) {
        const double aspect = WindowAspect(viewpoint);
        if (aspect != viewpoint.camera.aspect) navigator->FitClippingPlanesOf(&viewpoint);
    }
    KxLBox3f box;
    GetToolBounds(&box);
    KxLBox3fExtendByBox(&box, &extraBox);
    if (!KxLBox3fIsEmpty(&box) && IsFiniteBox(box) && IsDrawable(viewpoint.camera)) {
        KxNvCamera& camera = viewpoint.camera;
        double nearest = 0.0, farthest = 0.0;
        camera.GetCornerDepths(box, &nearest, &farthest);
        camera.near = std::min(camera.near, nearest);
        camera.far = std::max(camera.far, farthest);
        viewpoint.AdjustNearFar(navigator->nearMode, navigator->nearValue, navigator->farMode,
                                navigator->farValue, navigator->nearFarRatio);
    }
    *out = viewpoint.GetEffectiveCamera();
}

void KxOaViewer::Paint(int32_t continueFlag) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return;
    if (graphics) {
        graphics->viewportWidth = width;
        graphics->viewportHeight = height;
        graphics->requestLevel = 0;
    }
    if (savedImageMode && !(HasSavedImage() & 1)) savedImageMode = 0;
    uint32_t caps = GetBufferCapabilities();
    if ((pendingRedraw & 1) && savedImageMode && (caps & 2)) pendingRedraw = (pendingRedraw & ~1u) | 0x20;
    caps &= GetToolBufferNeeds() | 2;

    bool continuing = false;
    if ((pendingRedraw & 0x17) == 4) {
        if (!renderTraversal.progressive && renderTraversal.progressiveFramesLeft == 0 && scene &&
            uint32_t(scene->GetFrameCounter()) == renderTraversal.frameNumber) {
            renderTraversal.loadMode = 2;
            continuing = true;
        } else if (renderTraversal.progressiveFramesLeft > 0 && !(pendingRedraw & 0x20)) {
            return;
        }
    }
    if (!continuing) {
        KxUTime::Now(&frameStart);
        renderTraversal.loadMode = overheadAdjust && continueFlag ? 1 : 0;
    }
    bool stereoFollowUp = false;
    if (stereoAvailable && renderContext->openGLContext && renderTraversal.progressiveFramesLeft == 0 &&
        renderContext->completeFrames == 0 && !continuing && (pendingRedraw & 2)) {
        ++renderContext->completeFrames;
        stereoFollowUp = true;
    }
    frameEnded = 0;

    uint32_t kind;
    if (pendingRedraw == 0)
        kind = caps;
    else if (pendingRedraw == 0x20)
        kind = savedImageMode ? caps : caps | 1;
    else
        kind = caps | 1;
    if (kind == 0) kind = 1;
    if (kind == 2 && renderTraversal.progressiveFramesLeft > 0) kind = 3;
    savedImageMode = (kind & 2) ? 1 : 0;

    if (scene) {
        if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
        KxLBox3f box;
        scene->ComputeBoundingBox(false, &box);
        const KxLBox3f& held = navigator->sceneBox;
        if (box.min.x != held.min.x || box.min.y != held.min.y || box.min.z != held.min.z ||
            box.max.x != held.max.x || box.max.y != held.max.y || box.max.z != held.max.z)
            navigator->SetSceneBox(box);
    }
    EnterCameraScope(continuing);
    KxNvCamera camera;
    GetCamera(&camera);
    if (graphics) graphics->camera = camera;
    if (externalRenderer && graphics && graphics->HasAlternateContext() &&
        !(scene && scene->GetPlotMode() == 1)) {
        externalRenderer->owner = this;
        const bool accepted = externalRenderer->AcceptsFrame(this);
        if (accepted) {
            PaintExternal(kind);
            externalRenderer->Present((kind & 1) != 0);
        }
        externalRenderer->owner = nullptr;
        if (accepted) {
            LeaveCameraScope();
            return;
        }
    }
    if (BeginFrame(kind)) {
        pendingRedraw = 0;
        PaintScene(kind, continuing, continueFlag, stereoFollowUp);
    } else {
        RequestRedraw(pendingRedraw);
    }
    LeaveCameraScope();
}

void KxOaViewer::PaintScene(uint32_t kind, bool continuing, int32_t continueFlag, bool stereoFollowUp) {
    KxOglContext* gl = renderContext->openGLContext;
    if (kind == 2) {
        RedrawOverlays();
        EndFrame(2);
        ReleaseFrame();
        if (gl) gl->Release();
        return;
    }
    SetRenderTarget(1, 0);
    ApplyPrimitiveSizes();
    painting = 1;
    if (gl) gl->Reset(pixelFormat);
    if (!continuing) {
        DrawBackground();
    } else if (!(stereoAvailable && gl)) {
        EndFrame(0);
        frameEnded = 1;
    }
    // A camera that cannot be drawn gets the background and the tool hooks only.
    KxNvCamera camera;
    GetCamera(&camera);
    const bool drawable = scene && IsDrawable(camera);
    bool skipClosing = false;
    if (drawable) {
        if (avatarSet && scene->GetPlotMode() != 1) PlaceAvatar(nullptr);
        SetupViewport(1);
        renderContext->highlightAppearance = highlightAppearance;
        renderContext->highlightOutlineAppearance = highlightOutlineAppearance;
        renderContext->highlightOffsetMode = highlightOffsetMode;
        if (stereoAvailable && navigator->viewPoint.camera.IsPerspective()) {
            renderContext->altHoldsFrame = 0;
            SetRenderTarget(1, 1);
            renderContext->collecting = 1;
            RenderScene(1);
            if ((pendingRedraw & 0x17) == 4) {
                if (!renderTraversal.progressive)
                    skipClosing = true;
                else if (renderTraversal.lateInterrupted)
                    pendingRedraw |= 2;
            } else {
                renderContext->replay.Resize(0);
                renderContext->ReleaseLevelVector(&renderContext->replayLevels);
            }
            SetRenderTarget(1, 0);
            currentEye = 0;
        } else {
            RenderScene(0);
        }
    }
    if (!frameEnded && !skipClosing) DrawToolsInScene();
    UpdateStatistics(continueFlag);
    if (renderTraversal.progressive || (pendingRedraw & 0x17) != 4) {
        DrawToolsLate();
        if (!savedImageMode) DrawToolOverlays();
    }
    if (gl) gl->Release();
    if (!skipClosing) {
        frameEnded = 1;
        if (savedImageMode) RedrawOverlays();
        EndFrame(2);
    }
    ReleaseFrame();
    if (scene && avatarSet && scene->GetPlotMode() != 1) UpdateAvatar();
    if (stereoFollowUp && pendingRedraw != 0) RequestRedraw(1);
    if (graphics && graphics->requestLevel == 2) RequestRedraw(2);
    if (graphics) graphics->requestLevel = 0;
    painting = 0;
}

// ---- camera, viewport and matrices

void KxOaViewer::FitNearFar(KxNvNavBase* nav, KxNvViewPoint* viewpoint, void* data) {
    auto* viewer = static_cast<KxOaViewer*>(data);
    if (viewer->fitMode != 2) {
        const double old = viewpoint->camera.aspect;
        const double aspect = viewer->WindowAspect(*viewpoint);
        if (viewer->fitMode == 1 && aspect < old && std::isfinite(aspect) && aspect > 0.0) {
            // The horizontal extent stays: the view grows taller instead.
            KxNvCamera& camera = viewpoint->camera;
            if (camera.IsPerspective())
                camera.height = 2.0 * std::atan(std::tan(camera.height / 2.0) * old / aspect);
            else
                camera.height *= old / aspect;
        }
        viewpoint->camera.aspect = aspect;
    }
    KxOaViewerBoxVisitor visitor;
    if (!IsDrawable(viewpoint->GetEffectiveCamera())) return;
    KxLPlane3f planes[6];
    const int32_t count = viewer->clipPlanes.GetActivePlanes(planes);
    visitor.traversal.clipPlaneCount = uint32_t(std::max(count, 0));
    for (int32_t i = 0; i < count; ++i) visitor.traversal.clipPlanes[i] = planes[i];
    if (!visitor.Prepare(viewer->scene, *viewpoint)) return;
    const double nearDistance = visitor.NearestDistance(visitor.Search(1));
    const double farDistance = visitor.FarthestDistance(visitor.Search(0));
    viewpoint->camera.near = nearDistance;
    viewpoint->camera.far = farDistance;
    viewpoint->AdjustNearFar(nav->nearMode, nav->nearValue, nav->farMode, nav->farValue, nav->nearFarRatio);
    if (viewer->scene->GetPlotMode() != 1) viewpoint->NormaliseOrthographicCamera(nav->sceneBox);
}

void KxOaViewer::SetupViewport(int32_t) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxNvCamera camera;
    GetCamera(&camera);
    SetViewportAndMatrices(width, height, camera);
}

bool KxOaViewer::SetViewportAndMatrices(int32_t width, int32_t height, const KxNvCamera& camera) {
    if (graphics) graphics->SetViewport(0, 0, width, height);
    KxLViewVolume volume;
    if (!ViewVolumeOf(camera, &volume)) return false;
    SetupTraversalCamera(&renderTraversal, &navigator->viewPoint, GetNavigationFlags(), camera);
    KxLViewVolumeGetMatrix(&volume, &projection, &inverseProjection);
    return true;
}

double KxOaViewer::SetupTraversalCamera(KxOcRenderTraversal* traversal, const KxNvViewPoint* viewpoint,
                                        uint32_t navigationFlags, const KxNvCamera& camera) {
    traversal->kindMask =
        viewpoint && viewpoint->Has(KxNvViewPoint::ePrimitives) ? viewpoint->primitives : 255;
    if (!ViewVolumeOf(camera, &traversal->viewVolume)) return 0.0;
    if (viewpoint && viewpoint->Has(KxNvViewPoint::eViewer)) {
        const KxNvViewerSettings& v = viewpoint->viewer;
        const bool thirdPerson = v.cameraMode == KxNvViewerSettings::eThirdPerson;
        if ((navigationFlags & 1) || thirdPerson) {
            // Geometry this near the avatar is drawn first, whatever its size.
            double distance = std::max(v.height, 2.0 * v.radius);
            if (viewpoint->Has(KxNvViewPoint::eLinear))
                distance = std::max(distance, 10.0 * viewpoint->linear + v.radius);
            if (thirdPerson) distance = std::max(distance, 2.0 * v.thirdPersonDistance);
            if (distance != 0.0 && std::isfinite(distance)) {
                const double factor = 0.000001;
                traversal->SetDistanceBands(&distance, &factor, 1);
                return 0.000001;
            }
        }
    }
    static const double kDistances[3] = {10.0, 100.0, 1000.0};
    static const double kFactors[3] = {0.1, 0.25, 0.5};
    traversal->SetDistanceBands(kDistances, kFactors, 3);
    return 1000.0;
}

bool KxOaViewer::GetEyeViewVolume(KxLViewVolume* out) {
    KxNvCamera camera;
    GetCamera(&camera);
    if (currentEye != 0 && camera.IsPerspective()) {
        if (!IsDrawable(camera)) return false;
        KxNvCamera eye;
        ComputeStereoCamera(camera, currentEye, &navigator->viewPoint, &eye);
        camera = eye;
    }
    return ViewVolumeOf(camera, out);
}

void KxOaViewer::UpdateViewInfo(KxOaViewInfo* out) {
    GetCamera(&out->camera);
    out->pixelFactor = 0.0;
    KxLViewVolume volume;
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!out->camera.IsPerspective() || !ViewVolumeOf(out->camera, &volume)) return;
    KxLAffine3f view;
    KxLMatrix4f frustum;
    KxLViewVolumeGetMatrices(&volume, &view, &frustum);
    // Pixels per unit of lateral size at unit depth.
    out->pixelFactor = 0.5 * double(width) * frustum.m[0];
}

void KxOaViewer::ComputeStereoCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                                     KxNvCamera* out) {
    *out = camera;
    const double n = camera.near;
    double w = camera.GetViewWidthAt(n);
    double c = 1.0, b = 1.0;
    if (stereoMode == 1 && viewpoint) {
        double divisor = 0.0;
        bool scaled = false;
        if (viewpoint->Has(KxNvViewPoint::eFocal) && viewpoint->Has(KxNvViewPoint::eTool) &&
            IsFocalTool(viewpoint->tool)) {
            divisor = viewpoint->focal;
            scaled = true;
        } else if (viewpoint->Has(KxNvViewPoint::eViewer)) {
            divisor = std::max(viewpoint->viewer.thirdPersonDistance, 2.0 * viewpoint->viewer.radius);
            scaled = true;
        }
        // A divisor of 0 or a non-finite one would give an infinite scale: such a viewpoint
        // keeps the plain pair.
        if (scaled && std::isfinite(divisor) && divisor > 0.0 && std::isfinite(n / divisor) &&
            n / divisor > 0.0) {
            c = n / divisor;
            w /= c;
            b = stereoBalance;
        }
    }
    double f = w * 0.07 * stereoMagnitude * 0.5;
    const bool negative = (eye == 1) != (stereoSwapEyes != 0);
    if (negative) f = -f;
    const double shift = camera.GetHorizontalShiftAt(n) - f * b * c;
    out->SetHorizontalShift(n, shift);
    const KxLVec3f right = camera.GetRightDir();
    out->position = {camera.position.x + f * right.x, camera.position.y + f * right.y,
                     camera.position.z + f * right.z};
    if (stereoHook) stereoHook->OnEyeCamera(camera, eye, viewpoint, out);
}

void KxOaViewer::LoadCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                            bool translateInGraphics) {
    KxNvCamera used = camera;
    if (eye != 0 && camera.IsPerspective()) ComputeStereoCamera(camera, eye, viewpoint, &used);
    double left, right, bottom, top;
    if (!graphics || !IsDrawable(used) || !used.GetWindow(&left, &right, &bottom, &top, 0.0)) return;
    if (used.IsPerspective())
        graphics->SetPerspective(left, right, bottom, top, used.near, used.far);
    else
        graphics->SetOrtho(left, right, bottom, top, used.near, used.far);
    KxLRotation inverse = {-used.rotation.x, -used.rotation.y, -used.rotation.z, used.rotation.w};
    graphics->RotateView(inverse);
    const KxLVec3f back = {-used.position.x, -used.position.y, -used.position.z};
    if (translateInGraphics) {
        graphics->TranslateView(back);
        renderContext->originShift = {0, 0, 0};
    } else {
        renderContext->originShift = back;
    }
}

void KxOaViewer::SetupCamera(int32_t eye) {
    KxNvCamera camera;
    GetCamera(&camera);
    LoadCamera(camera, eye, &navigator->viewPoint, false);
    currentEye = eye;
}

void KxOaViewer::ApplyClipPlanes() {
    KxLPlane3f planes[6];
    const int32_t count = std::max(clipPlanes.GetActivePlanes(planes), 0);
    if (graphics) {
        graphics->ResetClipPlanes();
        for (int32_t i = 0; i < count; ++i) {
            // The plane as geometry drawn moved by the origin shift sees it.
            KxLPlane3f shifted = planes[i];
            shifted.distance += KxLVec3fDot(&shifted.normal, &renderContext->originShift);
            graphics->AddClipPlane(shifted);
        }
        graphics->ApplyClipPlanes();
    }
    renderTraversal.clipPlaneCount = uint32_t(count);
    for (int32_t i = 0; i < count; ++i) renderTraversal.clipPlanes[i] = planes[i];
}

void KxOaViewer::RenderPass(uint32_t renderFlags) {
    renderContext->renderFlags = renderFlags;
    if (currentEye == 2) {
        renderContext->ReplayRightEye(passResult);
        return;
    }
    if (!scene) return;
    UpdateViewInfo(&renderContext->viewInfo);
    scene->Render(&renderTraversal, graphics);
}

void KxOaViewer::RenderScene(int32_t eye) {
    renderContext->plotMode = 0;
    if (!scene) return;
    if (scene->GetPlotMode() == 1) {
        renderContext->plotMode = 1;
        renderContext->originShift = {0, 0, 0};
        RenderPlot();
        return;
    }
    RenderScene3D(eye);
}

void KxOaViewer::RenderScene3D(int32_t eye) {
    SetupCamera(eye);
    ApplyClipPlanes();
    RenderPass(GetRenderStyle(0));
    if (eye == 1) return;
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
    }
}

void KxOaViewer::RenderPlot() {
    if (!BeginPlot()) return;
    KxNvCamera camera;
    GetCamera(&camera);
    LoadCamera(camera, 0, nullptr, false);
    ApplyClipPlanes();
    double record[4] = {};
    scene->GetUnitInfo(record);
    AdjustPlotRecord(record);
    KxPlDrawing* drawing = GetPlotDrawing();
    if (!drawing || !KxOgl2DDrawingRenderer::Begin(record, drawing)) return;
    UpdateViewInfo(&renderContext->viewInfo);
    EndScenePass();
    KxOgl2DDrawingRenderer::End();
}

void KxOaViewer::EndScenePass() {
    if (frameEnded) return;
    DrawToolsSceneEnd();
    DrawToolsPassEnd();
}

// ---- picking and projection

bool KxOaViewer::PickSetup(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet, int32_t width,
                           int32_t height) {
    KxLViewVolume volume;
    if (!ViewVolumeOf(camera, &volume)) return false;
    pickTraversal.SetPickRegion(&volume, uint32_t(width), uint32_t(height), &rect);
    KxLViewVolume narrowed = volume;
    KxLViewVolumeNarrow(&narrowed, rect.min.x, rect.max.x, rect.min.y, rect.max.y);
    KxLPickFrustumInit(&pickTraversal.pickVolume, &narrowed);
    pickTraversal.renderTraversal = useVisibleSet ? &renderTraversal : nullptr;
    // Hit depths are signed distances from the near plane.
    KxLVec3f direction = camera.GetViewDir();
    KxLVec3fNormalise(&direction);
    pickTraversal.viewDirection = direction;
    pickTraversal.viewOffset = KxLVec3fDot(&direction, &camera.position) + camera.near;
    pickTraversal.referencePlane = {direction, pickTraversal.viewOffset};
    pickTraversal.eyeFrame = &renderContext->eyeFrame;
    return true;
}

bool KxOaViewer::PickRect(KxUVoidPtrVector* results, const KxNvCamera* camera, const KxLBox2f& rect,
                          uint32_t options, bool useVisibleSet) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!scene || width <= 0 || height <= 0) return false;
    results->Resize(0);
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    if (!(rect.max.x > rect.min.x && rect.max.y > rect.min.y)) return false;
    KxNvCamera current;
    if (!camera) {
        GetCamera(&current);
        camera = &current;
    }
    if (!PickSetup(*camera, rect, useVisibleSet, width, height)) return false;
    pickTraversal.pickOptions = KxOcPickTraversal::eCollect;
    pickTraversal.geometryOptions = 0;
    pickTraversal.pickMode = options;
    RunPick();
    results->Swap(pickTraversal.hits);
    return results->GetLength() > 0;
}

KxOcShape* KxOaViewer::PickNearest(const KxLBox2f& rect, bool useVisibleSet, KxLVec3f* hitPoint,
                                   uint32_t options, uint32_t mode) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!scene || width <= 0 || height <= 0) return nullptr;
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    if (rect.min.x < rect.max.x && rect.min.y < rect.max.y) {
        KxNvCamera camera;
        GetCamera(&camera);
        return PickNearestInRect(camera, rect, useVisibleSet, hitPoint, options, mode);
    }
    return PickAtPixel(width * rect.min.x, height * rect.min.y, 1.0, useVisibleSet, hitPoint, options, mode);
}

KxOcShape* KxOaViewer::PickNearestInRect(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet,
                                         KxLVec3f* hitPoint, uint32_t options, uint32_t mode) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!scene || width <= 0 || height <= 0) return nullptr;
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    if (!PickSetup(camera, rect, useVisibleSet, width, height)) return nullptr;
    pickTraversal.geometryOptions = options;
    pickTraversal.pickMode = 0;
    pickTraversal.pickOptions = mode | KxOcPickTraversal::eHitPoints;
    RunPick();
    KxOcShape* best = pickTraversal.bestHit;
    if (best && hitPoint) *hitPoint = pickTraversal.hitPoint;
    return best;
}

KxOcShape* KxOaViewer::PickAtPixel(double x, double y, double aperture, bool useVisibleSet,
                                   KxLVec3f* hitPoint, uint32_t options, uint32_t mode) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return nullptr;
    const double e = KxLMathsLengthEpsilon();
    const double cx = (x + 0.5) / width, cy = (y + 0.5) / height;
    const double hx = std::max(e, aperture / (2.0 * width)), hy = std::max(e, aperture / (2.0 * height));
    const KxLBox2f rect = {{cx - hx, cy - hy}, {cx + hx, cy + hy}};
    KxNvCamera camera;
    GetCamera(&camera);
    return PickNearestInRect(camera, rect, useVisibleSet, hitPoint, options, mode);
}

void KxOaViewer::RunPick() {
    pickTraversal.faceMode = backfaceMode;
    UpdateViewInfo(&renderContext->viewInfo);
    scene->Traverse(&pickTraversal);
}

bool KxOaViewer::BuildPixelPickFrustum(double x, double y, double aperture, KxLPickFrustum* out) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    KxNvCamera camera;
    GetCamera(&camera);
    KxLViewVolume volume;
    if (!ViewVolumeOf(camera, &volume)) return false;
    const double e = KxLMathsLengthEpsilon();
    const double cx = (x + 0.5) / width, cy = (y + 0.5) / height;
    const double hx = std::max(e, aperture / (2.0 * width)), hy = std::max(e, aperture / (2.0 * height));
    KxLViewVolumeNarrow(&volume, cx - hx, cx + hx, cy - hy, cy + hy);
    KxLPickFrustumInit(out, &volume);
    return true;
}

double KxOaViewer::PickDistance(KxNvNavBase* nav, int32_t mode, const KxLBox2f& rect, void* data) {
    if (mode != 0) return -1.0;
    auto* viewer = static_cast<KxOaViewer*>(data);
    KxLVec3f hit;
    if (!viewer->PickNearest(rect, true, &hit, 0, 16)) return -1.0;
    return viewer->pickTraversal.bestDistance + nav->viewPoint.GetEffectiveCamera().near;
}

bool KxOaViewer::ProjectToClip(const KxLVec3f& point, KxLVec3f* out) {
    KxLVec3f clip;
    const double w = KxLMatrix4fTransformHomogeneous(&projection, &point, &clip);
    if (w == 0.0 || !std::isfinite(w) || !IsFinite(clip)) return false;
    *out = {clip.x / w, clip.y / w, clip.z / w};
    return true;
}

bool KxOaViewer::WorldToWindow(const KxLVec3f& point, KxLVec3f* out, bool clipToView, bool testClipPlanes) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxLVec3f ndc;
    if (width <= 0 || height <= 0 || !ProjectToClip(point, &ndc)) return false;
    if (clipToView && (std::fabs(ndc.x) > 1.0 || std::fabs(ndc.y) > 1.0 || std::fabs(ndc.z) > 1.0))
        return false;
    if (testClipPlanes && clipPlanes.IsPointClipped(point)) return false;
    *out = {(ndc.x + 1.0) * width * 0.5, (ndc.y + 1.0) * height * 0.5, (ndc.z + 1.0) * 0.5};
    return true;
}

bool KxOaViewer::WorldToWindowVector(const KxLVec3f& point, const KxLVec3f& vector, KxLVec3f* out) {
    KxLVec3f a, b;
    const KxLVec3f end = {point.x + vector.x, point.y + vector.y, point.z + vector.z};
    if (!WorldToWindow(point, &a, false, false) || !WorldToWindow(end, &b, false, false)) return false;
    *out = {b.x - a.x, b.y - a.y, b.z - a.z};
    return true;
}

bool KxOaViewer::NormalisedToWorld(const KxLVec3f& normalised, KxLVec3f* out) {
    KxLVec3f world;
    const double w = KxLMatrix4fTransformHomogeneous(&inverseProjection, &normalised, &world);
    if (w == 0.0 || !std::isfinite(w)) return false;
    *out = {world.x / w, world.y / w, world.z / w};
    return IsFinite(*out);
}

bool KxOaViewer::WindowToWorld(const KxLVec3f& window, KxLVec3f* out) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    const KxLVec3f ndc = {window.x * 2.0 / width - 1.0, window.y * 2.0 / height - 1.0, window.z * 2.0 - 1.0};
    return NormalisedToWorld(ndc, out);
}

double KxOaViewer::PixelSizeAt(const KxLVec3f& point, double pixels) {
    KxLVec3f window, moved, back;
    if (!WorldToWindow(point, &window, false, false)) return -1.0;
    moved = {window.x + pixels, window.y, window.z};
    if (!WindowToWorld(moved, &back)) return -1.0;
    KxLVec3f d = {back.x - point.x, back.y - point.y, back.z - point.z};
    return KxLVec3fLength(&d);
}

bool KxOaViewer::PixelToWorld(double x, double y, KxLVec3f* out) {
    *out = navigator->viewPoint.camera.position;
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxNvCamera camera;
    GetCamera(&camera);
    KxLViewVolume volume;
    if (width <= 0 || height <= 0 || !ViewVolumeOf(camera, &volume)) return false;
    const KxLVec2f ndc = {(x + 0.5) * 2.0 / width - 1.0, (y + 0.5) * 2.0 / height - 1.0};
    KxLLine3f ray;
    KxLViewVolumeProjectionLine(&volume, &ray, &ndc);
    const KxLPlane3f ground = {{0, 0, 1}, 0};
    KxLVec3f hit;
    if (KxLLine3fIntersectPlane(&ray, &ground, &hit) && IsFinite(hit)) {
        *out = hit;
        return true;
    }
    KxLViewVolumePlanePoint(&volume, out, &ndc, camera.near);
    return false;
}

bool KxOaViewer::SnapPixel(double x, double y, double aperture, KxLVec3f* out) {
    (void)aperture;  // only an alternative back end snaps; the OpenGL one has none
    return PixelToWorld(x, y, out);
}

// ---- frame

int32_t KxOaViewer::RedrawOverlays() {
    savedImageMode = 1;
    SetRenderTarget(2, 0);
    ApplyPrimitiveSizes();
    SetupViewport(2);
    SetupCamera(0);
    DrawToolOverlays();
    return DrawToolsFinal();
}

void KxOaViewer::PaintExternal(uint32_t frameKind) {
    if (!BeginFrame(frameKind)) RequestRedraw(pendingRedraw);
    frameEnded = 0;
    pendingRedraw = 0;
    if (frameKind == 2) {
        RedrawOverlays();
        EndFrame(2);
        ReleaseFrame();
        return;
    }
    savedImageMode = (frameKind & 2) ? 1 : 0;
    SetRenderTarget(1, 0);
    ApplyPrimitiveSizes();
    painting = 1;
    UpdateViewInfo(&renderContext->viewInfo);
    externalRenderer->Draw(this);
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
        DrawToolsInScene();
    }
    if (savedImageMode) RedrawOverlays();
    EndFrame(2);
    ReleaseFrame();
    painting = 0;
}

void KxOaViewer::PresentIntermediate(int32_t present) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
        DrawToolsInScene();
        frameEnded = 1;
    }
    if (savedImageMode) RedrawOverlays();
    EndFrame(present);
    if (present != 2 && savedImageMode) SetRenderTarget(1, 0);
}

void KxOaViewer::FinishPass(KxOaPassResult* result) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
    }
    passResult = result;
    renderContext->collecting = 0;
    if (KxOglContext* gl = renderContext->openGLContext) {
        gl->Release();
        gl->Reset(pixelFormat);
    }
    if (stereoAvailable) {
        SetRenderTarget(1, 2);
        if (!result->interrupted) {
            if (!renderContext->eyeState && graphics) graphics->ClearDepth();
            RenderScene(2);
        } else if (graphics && graphics->HasAlternateContext()) {
            RenderScene(2);
        }
    }
    passResult = nullptr;
}

void KxOaViewer::ApplyPrimitiveSizes() {
    if (graphics && graphics->HasOglContext()) {
        KxOglContext* gl = graphics->GetOglContext();
        gl->cullMode = backfaceMode;
        gl->pointSize = pointSize;
        gl->snapPointSize = snapSize;
    }
    if (graphics) graphics->SetLineWidth(lineSize);
}

uint32_t KxOaViewer::GetRenderStyle(int32_t pass) {
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const int32_t lighting =
        viewpoint.Has(KxNvViewPoint::eLighting) ? viewpoint.lighting : navigator->defaultLighting;
    const int32_t style =
        viewpoint.Has(KxNvViewPoint::eRender) ? viewpoint.render : navigator->defaultRenderStyle;
    KxOglContext* gl = renderContext->openGLContext;
    if (gl) gl->appearanceDirty = 1;
    KxOglAppearance* appearance = renderContext->defaultAppearance;
    // Filled again with the hidden-line bit, or a wireframe frame would leave every later style in lines.
    appearance->flags &= ~uint32_t(KxOglAppearance::kHiddenLine);
    SetPolygonMode(appearance, KxOglAppearance::kFill);
    uint32_t result = 0;
    switch (style) {
        case KxNvViewPoint::eTextured:
            result = SetHeadlight(lighting);
            break;
        case KxNvViewPoint::ePreview:
            result = SetHeadlight(lighting) | 0x100;
            break;
        case KxNvViewPoint::eShaded:
            result = SetHeadlight(lighting) | 0x10;
            break;
        case KxNvViewPoint::eWireframe:
        case KxNvViewPoint::eHiddenLine:
            if (graphics) graphics->SetAlternateMode(false);
            SetLighting(appearance, false);
            renderContext->highlightOutlineAppearance = nullptr;
            if (style == KxNvViewPoint::eHiddenLine && pass == 0) {
                if (graphics) graphics->BeginHiddenLinePass();
                result = 4151;
                break;
            }
            if (style == KxNvViewPoint::eHiddenLine && graphics) graphics->EndHiddenLinePass();
            appearance->flags |= KxOglAppearance::kHiddenLine;
            SetPolygonMode(appearance, KxOglAppearance::kLine);
            result = style == KxNvViewPoint::eWireframe ? 181 : 53;
            break;
        default:
            break;
    }
    if (gl) gl->SetDefaultAppearance(appearance);
    return result;
}

uint32_t KxOaViewer::SetHeadlight(int32_t lightingMode) {
    KxOglAppearance* appearance = renderContext->defaultAppearance;
    if (graphics) graphics->SetAlternateMode(false);
    if (lightingMode == KxNvViewPoint::eNoLights) {
        SetLighting(appearance, false);
        return 0x21;
    }
    uint32_t result = 0;
    const bool alternate = graphics && graphics->HasAlternateContext();
    if (lightingMode == KxNvViewPoint::eHeadlight ||
        (lightingMode == KxNvViewPoint::eFullLights && !alternate)) {
        if (graphics) {
            const KxLVec3f ambientColour = {ambient, ambient, ambient};
            const KxLVec3f light = {headlightIntensity, headlightIntensity, headlightIntensity};
            graphics->BeginLights();
            graphics->SetLightColours(ambientColour, light, light);
            graphics->AddAmbientLight(ambientColour);
            // Along the view, fixed to the eye: a zero direction would light nothing but the ambient.
            graphics->AddDirectionalLight({0.0, 0.0, -1.0}, true);
            graphics->EndLights();
        }
        result = 0x20;
    } else if (lightingMode == KxNvViewPoint::eFullLights) {
        graphics->SetAlternateMode(true);
    }
    SetLighting(appearance, true);
    if (result == 0) ApplySceneLights();
    return result;
}

uint32_t KxOaViewer::GetNavigationFlags() {
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const int32_t tool = viewpoint.Has(KxNvViewPoint::eTool) ? viewpoint.tool : eKxNvToolNone;
    const bool walks = tool == eKxNvToolNavigatorWalk || tool == eKxNvToolSmartcamWalk;
    uint32_t flags = 0;
    if (walks || tool == eKxNvToolNavigatorFly) flags |= 1;
    if (walks) flags |= 2;
    return flags;
}

void KxOaViewer::GetToolBounds(KxLBox3f* out) {
    *out = {{1, 1, 1}, {0, 0, 0}};
}

void KxOaViewer::ApplySceneLights() {
    if (scene && graphics) scene->SetupLights(graphics);
}

void KxOaViewer::ReleaseAppearanceResources() {
    if (highlightAppearance) highlightAppearance->SetDeviceCache(nullptr);
    if (highlightOutlineAppearance) highlightOutlineAppearance->SetDeviceCache(nullptr);
    for (int32_t i = 0; i < appearanceSlots.GetLength(); ++i)
        if (KxOglAppearance* slot = appearanceSlots.GetAt(i)) slot->SetDeviceCache(nullptr);
}

// ---- statistics

void KxOaViewer::UpdateStatistics(int32_t continueFlag) {
    const KxOcPrioritizedTraversal& t = renderTraversal;
    int32_t sampled = 0;
    const bool restart = continueFlag == 0 && t.frameInterval >= t.frameBudget;
    if (restart || (t.progressiveMode == 3 && !t.progressive)) {
        if (continueFlag == 0)
            for (int32_t i = 0; i < eAllocatedMemory; ++i) statistics[i].Reset();
        KxUTime::Now(&summaryTime);
        summaryValid &= ~uint32_t(0x1F);
    } else {
        const double interval = t.frameInterval;
        if (scene && interval > 0.0) {
            // The counts still describe the previous frame; the traversal's times are this one's.
            statistics[eFrameTime].AddSample(interval);
            statistics[eTraversalTime].AddSample(t.lastTraversalTime);
            statistics[eGpuTriangles].AddSample(double(gpuTriangles));
            statistics[eTrianglesTraversed].AddSample(double(t.primitivesDrawn));
            statistics[eGpuTriangleRate].AddSample(double(gpuTriangles) / interval);
            statistics[eCpuTriangleRate].AddSample(double(cpuTriangles) / interval);
            sampled = 1;
            int64_t now = 0;
            KxUTime::Now(&now);
            if (KxUTime::SecondsBetween(now, summaryTime) > statistics[eFrameTime].averagingWindow) {
                const double average = statistics[eFrameTime].GetAverage();
                summaryValid &= ~uint32_t(0x1F);
                if (average > 0.0) {
                    framesPerSecond = 1.0 / average;
                    summaryValid |= 1;
                }
                frameTime = average;
                gpuTrianglesAverage = statistics[eGpuTriangles].GetAverage();
                cpuTriangleRate = statistics[eCpuTriangleRate].GetAverage();
                gpuTriangleRate = statistics[eGpuTriangleRate].GetAverage();
                summaryValid |= 2 | 4 | 8 | 0x10;
                summaryTime = now;
            }
        }
    }
    cpuTriangles = t.primitivesDrawn + t.primitivesOccluded;
    gpuTriangles = renderContext->trianglesDrawn;
    SampleMemory();
    OnStatisticsUpdated(sampled, summaryValid);
}

void KxOaViewer::SampleMemory() {
    statistics[eAllocatedMemory].AddSample(double(KxUMemory::GetTotalAllocated()));
    statistics[eProcessMemory].AddSample(double(KxUPageOut::GetProcessUsage()));
    summaryValid |= 0x20 | 0x40;
}

void KxOaViewer::SetRateGraphScale(KxOglTimePlot* graph) {
    graph->referenceA = kRateReference;
    graph->referenceB = kRateReference;
    graph->marker = kRateTarget;
    graph->flags |= KxOglTimePlot::kMarker | KxOglTimePlot::kReferenceA;
}

void KxOaViewer::ShowTargetLine(KxOglTimePlot* graph) {
    graph->flags |= KxOglTimePlot::kMarker;
}

void KxOaViewer::DrawStatistics(const KxOglTextFont* style, int32_t left, int32_t bottom, int32_t width,
                                int32_t height) {
    const KxOcPrioritizedTraversal& t = renderTraversal;
    // A reference line equal to the target would hide under it.
    auto showIfApart = [](KxOglTimePlot& plot, int32_t flag, double value) {
        if (value != plot.marker)
            plot.flags |= flag;
        else
            plot.flags &= ~flag;
    };
    KxOglTimePlot& frame = statistics[eFrameTime];
    frame.marker = t.frameBudget;
    frame.referenceA = t.frameBudget * t.softFraction;
    frame.referenceB = t.frameBudget * t.hardFraction;
    showIfApart(frame, KxOglTimePlot::kReferenceA, frame.referenceA);
    showIfApart(frame, KxOglTimePlot::kReferenceB, frame.referenceB);
    KxOglTimePlot& traversal = statistics[eTraversalTime];
    traversal.marker = t.frameBudget;
    traversal.referenceA = t.softLimit;
    traversal.referenceB = t.hardLimit;
    showIfApart(traversal, KxOglTimePlot::kReferenceA, traversal.referenceA);
    showIfApart(traversal, KxOglTimePlot::kReferenceB, traversal.referenceB);
    for (KxOglTimePlot* triangles : {&statistics[eGpuTriangles], &statistics[eTrianglesTraversed]}) {
        triangles->referenceA = 0.0;
        triangles->referenceB = double(uint32_t(t.primitiveBudget));
        triangles->marker = double(uint32_t(t.predictedPrimitives));
    }
    KxOglTimePlot& process = statistics[eProcessMemory];
    process.marker = double(KxUPageOut::GetHardLimit());
    process.referenceA = double(KxUPageOut::GetTarget());
    process.referenceB = double(KxUPageOut::GetZone());
    KxOglTimePlot& allocated = statistics[eAllocatedMemory];
    allocated.marker = double(KxUPageOut::GetAllocLimit());
    allocated.referenceA = double(KxUPageOut::GetAllocTarget());
    allocated.referenceB = double(KxUPageOut::GetAllocZone());

    int32_t enabled = 0;
    for (const KxOglTimePlot& plot : statistics) enabled += plot.enabled ? 1 : 0;
    if (enabled == 0 || !graphics) return;
    const int32_t margin = height / 10;
    const int32_t plotHeight = (height - (enabled + 1) * margin) / enabled;
    int32_t y = bottom + margin;
    for (int32_t index : kDrawOrder) {
        KxOglTimePlot& plot = statistics[index];
        if (!plot.enabled) continue;
        plot.Draw(graphics, style, left, y, width, plotHeight);
        y += margin + plotHeight;
    }
}

// ---- settings

void KxOaViewer::AttachGraphics(int32_t format, KxOglGraphics* target) {
    pixelFormat = format;
    graphics = target;
    if (graphics && graphics->HasOglContext()) renderContext->openGLContext = graphics->GetOglContext();
}

void KxOaViewer::DetachGraphics() {
    renderContext->ResetQueryLists();
    renderContext->openGLContext = nullptr;
    renderContext->altContext = nullptr;
    graphics = nullptr;
}

void KxOaViewer::SetScene(KxOaPartition* partition) {
    if (partition == scene) return;
    if (changeSensor) changeSensor->Attach(nullptr);
    if (scene) KxOaBase::Release(scene);
    scene = partition;
    if (scene) scene->AddRef();
    if (changeSensor) changeSensor->Attach(scene);
    if (redrawOnChange) RequestRedraw(2);
}

void KxOaViewer::SetRedrawOnChange(bool on) {
    redrawOnChange = on ? 1 : 0;
    if (on && !changeSensor) {
        changeSensor = new KxOaSensor();
        changeSensor->AddRef();
        changeSensor->callback = &KxOaViewer::OnSceneChanged;
        changeSensor->context = this;
        changeSensor->Attach(scene);
    } else if (!on && changeSensor) {
        changeSensor->Attach(nullptr);
        KxOaBase::Release(changeSensor);
        changeSensor = nullptr;
    }
}

void KxOaViewer::OnSceneChanged(KxOaSensor*, uint32_t, void* data) {
    KxOaViewer* viewer = static_cast<KxOaViewer*>(data);
    if (!viewer->painting) viewer->RequestRedraw(2);
}

namespace {

void Replace(KxOglAppearance** slot, KxOglAppearance* appearance) {
    if (appearance) appearance->AddRef();
    if (*slot) KxOglNode::Release(*slot);
    *slot = appearance;
}

}  // namespace

void KxOaViewer::SetHighlightAppearance(KxOglAppearance* appearance) {
    Replace(&highlightAppearance, appearance);
}

void KxOaViewer::SetHighlightOutlineAppearance(KxOglAppearance* appearance) {
    Replace(&highlightOutlineAppearance, appearance);
}

void KxOaViewer::SetAppearanceSlot(int32_t slot, KxOglAppearance* appearance) {
    if (slot < 1 || slot > kMaxAppearanceSlot) return;
    if (appearanceSlots.GetLength() < slot) {
        if (!appearance) return;
        appearanceSlots.Resize(slot);
    }
    Replace(&appearanceSlots[slot - 1], appearance);
    int32_t length = appearanceSlots.GetLength();
    while (length > 0 && !appearanceSlots.GetAt(length - 1)) --length;
    appearanceSlots.Resize(length);
}

KxOglAppearance* KxOaViewer::GetAppearanceSlot(int32_t slot) const {
    if (slot < 1 || slot > appearanceSlots.GetLength()) return nullptr;
    return appearanceSlots.GetAt(slot - 1);
}

void KxOaViewer::ClearAppearanceSlots() {
    for (int32_t i = 0; i < appearanceSlots.GetLength(); ++i)
        if (KxOglAppearance* slot = appearanceSlots.GetAt(i)) KxOglNode::Release(slot);
    appearanceSlots.Resize(0);
}

bool KxOaViewer::HasOcclusionQueries() {
    return graphics && graphics->SupportsOcclusionQueries();
}

uint32_t KxOaViewer::GetShapesDrawn() const {
    return renderContext->shapesDrawn;
}

uint32_t KxOaViewer::GetTrianglesDrawn() const {
    return renderContext->trianglesDrawn;
}

uint32_t KxOaViewer::GetTrianglesRendered() const {
    return renderContext->trianglesTotal;
}

KxOglContext* KxOaViewer::GetOpenGLContext() const {
    return renderContext->openGLContext;
}

KxOaAlternativeContext* KxOaViewer::GetAlternativeContext() const {
    return renderContext->altContext;
}

KxLVec3f KxOaViewer::GetOriginShift() const {
    return renderContext->originShift;
}

double KxOaViewer::GetTriangleRate() const {
    const double perPrimitive = renderTraversal.TimePerPrimitive();
    return perPrimitive > 0.0 ? 1.0 / perPrimitive : 0.0;
}

KxOaGLContext* KxOaViewer::RequestCompleteFrame() {
    ++renderContext->completeFrames;
    return renderContext;
}

// ---- avatar

void KxOaViewer::PlaceAvatar(const KxNvViewPoint* viewpoint) {
    if (!avatarSet) return;
    const KxNvViewPoint& placed = viewpoint ? *viewpoint : navigator->viewPoint;
    const int32_t was = painting;
    painting = 1;
    avatarSet->Place(collisionVolume, placed);
    if (scene && scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    painting = was;
}

void KxOaViewer::UpdateAvatar() {
    if (!avatarSet) return;
    const int32_t was = painting;
    painting = 1;
    avatarSet->Update();
    painting = was;
}

void KxOaViewer::ResetAvatar() {
    if (!avatarSet || !avatarSet->IsAnimationRunning()) return;
    const int32_t was = painting;
    painting = 1;
    if (BeginFrame(0)) {
        avatarSet->ResetAnimation();
        ReleaseFrame();
    }
    painting = was;
}
