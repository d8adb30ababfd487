// The viewer's life: the component, construction with its navigator, render context, walk collider
// and frame statistics, the display options it reads, and the render traversal's defaults.
#include "viewer/viewer.h"

#include <cmath>

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/timer.h"
#include "scene/partition.h"
#include "scene/sensor.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/viewer_internal.h"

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

struct PlotSetting {
    const char16_t* name;
    int32_t flags;
};
constexpr int32_t kMarker = KxOglTimePlot::kMarker;
constexpr int32_t kLineA = KxOglTimePlot::kReferenceA;
constexpr int32_t kLineB = KxOglTimePlot::kReferenceB;
// The constructor uses one index for both this table and statistics, so the rows must stay in the
// order of KxOaViewer::Plot. A row left out at the end would give its plot a null label and no
// flags.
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

// The option when it is there, else the value kept.
void ReadBool(const char* path, int32_t* value) {
    // The local is left unset because it is read only after a successful lookup; on failure the
    // caller's value stays as it was.
    bool on;
    if (KxUOptionSet::TryGetGlobalBool(path, &on)) *value = on ? 1 : 0;
}

void ReadSize(const char* path, float* value) {
    int32_t size;
    if (KxUOptionSet::TryGetGlobalInt32(path, &size)) *value = float(size);
}

// A numbered name ("KxOaTransparencyMode:3") gives its number.
void ReadEnum(const char* path, int32_t* value) {
    // A successful lookup hands over a name that is released below, whether or not it ends in a
    // number. Without a number the old value stays.
    KxUName* name = nullptr;
    if (!KxUOptionSet::TryGetGlobalName(path, &name) || !name) return;
    int32_t number;
    if (KxUNameSplitNumberSuffix(name->GetInternalName(), &number, nullptr)) *value = number;
    KxUName::Release(name);
}

}  // namespace

void KxOaViewerCollisionNotify::Notify(const KxLPickSweep* contact, int32_t kind) {
    owner->OnCollision(contact, kind);
}

// Terminate undoes these calls in exactly the opposite order, so a dependency added at the end
// here belongs at the front there.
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

// The traversals start with a null context because the render context is itself built from the
// viewer, in the body; they can't be run before it is assigned there.
KxOaViewer::KxOaViewer()
    : navigator(new KxNvNavigator()),
      renderTraversal(nullptr),
      pickTraversal(nullptr),
      collisionNotify(this) {
    // The callbacks are plain functions without an object, so each gets the viewer through the
    // data pointer set beside it.
    navigator->changeCallback = &KxOaWalkCollider::ApplyCollision;
    navigator->changeData = this;
    navigator->focalProbe = &KxOaViewer::PickDistance;
    navigator->focalProbeData = this;
    navigator->clipCallback = &KxOaViewer::FitNearFar;
    navigator->clipData = this;
    renderContext = new KxOaGLContext(this);
    renderContext->traversal = &renderTraversal;
    // Both traversals share the one render context and its viewInfo, so neither may be used once
    // the context is deleted.
    renderTraversal.context = renderContext;
    pickTraversal.context = renderContext;
    renderTraversal.viewInfo = &renderContext->viewInfo;
    pickTraversal.viewInfo = &renderContext->viewInfo;
    // The collider is given the render context and the navigator, so both must exist by now; the
    // destructor deletes it before either.
    walkCollider = new KxOaWalkCollider(renderContext, navigator, &collisionNotify);
    SetRedrawOnChange(true);
    // The defaults have to precede ReadOptions at the end: run later, they would reset
    // detailScaleMax to 1.0 and lose a configured stress scaling.
    InitialiseRenderTraversal(&renderTraversal);
    for (int32_t i = 0; i < kPlotCount; ++i) {
        statistics[i].SetLabel(kPlots[i].name);
        // The flags are added to those the plot already has, not put in their place.
        statistics[i].flags |= kPlots[i].flags;
    }
    // Only the two triangle rates get fixed reference and marker values here; the other six plots
    // get just a label and flags.
    for (KxOglTimePlot* rate : {&statistics[eCpuTriangleRate], &statistics[eGpuTriangleRate]}) {
        rate->referenceA = kx_viewer::kRateReference;
        rate->referenceB = kx_viewer::kRateReference;
        rate->marker = kx_viewer::kRateTarget;
    }
    KxUTime::Now(&summaryTime);
    ReadOptions();
}

// The callbacks are cut first, so the navigator, which is deleted last, can't call into a viewer
// whose parts are already gone. The appearances are let go while the render context still exists,
// and watching for changes stops while the scene is still held.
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

// It can be called again at any time, but an option that has since been removed does not bring its
// default back: the last value read stays.
void KxOaViewer::ReadOptions() {
    ReadEnum(kTransparencyMode, &transparencyMode);
    ReadBool(kTransparencyInteractive, &transparentInteractive);
    ReadBool(kOverheadAdjust, &overheadAdjust);
    ReadBool(kSoftwareOcclusion, &softwareOcclusion);
    ReadBool(kHardwareOcclusion, &hardwareOcclusion);
    ReadSize(kPointSize, &pointSize);
    ReadSize(kSnapSize, &snapSize);
    ReadSize(kLineSize, &lineSize);
    // Only a finite value above 0 is taken: 2.0 becomes the new maximum, while 0, -1, infinity or
    // NaN leave the current one. The checks run left to right, so stress is not read when the
    // option is unset.
    double stress;
    if (KxUOptionSet::TryGetGlobalDouble(kStressScaling, &stress) && std::isfinite(stress) && stress > 0.0)
        renderTraversal.detailScaleMax = stress;
}

// It is static and writes only to the traversal passed in, so it serves others than the viewer's
// own. Calling it again on renderTraversal drops the stress scaling until ReadOptions runs once
// more.
void KxOaViewer::InitialiseRenderTraversal(KxOcRenderTraversal* traversal) {
    // Distances and factors are paired by index: 10 with 0.1, 100 with 0.25, 1000 with 0.5. The
    // count of 3 passed below must match the length of both arrays.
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

// This is a count, not a switch, so overlapping callers can each hold the viewer in progressive
// drawing; each call needs its own EndProgressive.
void KxOaViewer::BeginProgressive() {
    ++renderTraversal.progressiveFramesLeft;
}

// After two begins, the first end leaves the count at 1 and requests nothing; the second brings it
// to 0 and asks for the scene again with flag 2, as overlays alone would not replace the
// progressive image.
void KxOaViewer::EndProgressive() {
    renderTraversal.CountDownProgressiveFrames();
    if (renderTraversal.progressiveFramesLeft == 0) RequestRedraw(2);
}
