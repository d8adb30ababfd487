// The pieces every walk over a culling hierarchy shares: the context with its defaults, the
// traversal base and the per-walk view records.
#include "viewer/traversal.h"

#include <cmath>

#include "runtime/component.h"
#include "runtime/error.h"
#include "viewer/culling_hierarchy.h"

namespace {

// Each class below keeps its own record here. Dependencies are started or ended only when the call
// on the record returns non-zero, and IsInitialised hands out the count itself, not a plain 0 or
// 1.
KxUComponent g_contextComponent;
KxUComponent g_traversalComponent;
KxUComponent g_frustumComponent;
KxUComponent g_transformComponent;
KxUComponent g_cullComponent;

double Length(const KxLVec3f& v) {
    return std::sqrt(KxLVec3fDot(&v, &v));
}

// The translation is compared exactly with zero, so even an offset of 1e-12 takes the general
// route in KxOcTravTransform.
bool IsPlainIdentity(const KxLAffine3f& a) {
    return KxLMatrix3fIsIdentity(&a.linear) && a.translation.x == 0.0 && a.translation.y == 0.0 &&
           a.translation.z == 0.0;
}

}  // namespace

void KxOcContext::Init() {
    KxUComponent::Init(&g_contextComponent, "KxOcContext");
}

void KxOcContext::Term() {
    KxUComponent::Term(&g_contextComponent);
}

int32_t KxOcContext::IsInitialised() {
    return g_contextComponent.initCount;
}

KxOcContext::~KxOcContext() = default;

void KxOcContext::VisitShape(KxOcShape*) {}

// Both sides must be non-zero, because KxOcTravFrustum divides by them.
void KxOcContext::GetViewportSize(int32_t* width, int32_t* height) {
    *width = 1000;
    *height = 1000;
}

int32_t KxOcContext::BeginTraversal() {
    return 0;
}

void* KxOcContext::BeginOcclusionQuery(const KxLBox3f*, uint32_t) {
    return nullptr;
}

int32_t KxOcContext::IsQueryReady(void*) {
    return 1;
}

// Zero samples say nothing about visibility here, since the base class hands out no query to read.
uint32_t KxOcContext::GetQueryResult(void*) {
    return 0;
}

void KxOcContext::ReleaseQuery(void*) {}

void KxOcContext::OnBudgetReached(double, uint32_t) {}

void KxOcContext::EndTraversal(intptr_t, intptr_t, intptr_t) {}

double KxOcContext::FinishFrame() {
    return 1.0;
}

int32_t KxOcContext::ShouldStartProgressive() {
    return 0;
}

int32_t KxOcContext::ShouldInterrupt() {
    return 0;
}

void KxOcContext::ReportFrameStatus(int32_t) {}

// The context comes up before the traversable; Term ends them in the opposite order.
void KxOcTraversal::Init() {
    if (!KxUComponent::Init(&g_traversalComponent, "KxOcTraversal")) return;
    KxOcContext::Init();
    KxOcTraversable::Init();
}

void KxOcTraversal::Term() {
    if (!KxUComponent::Term(&g_traversalComponent)) return;
    KxOcTraversable::Term();
    KxOcContext::Term();
}

int32_t KxOcTraversal::IsInitialised() {
    return g_traversalComponent.initCount;
}

KxOcTraversal::KxOcTraversal(KxOcContext* context) : context(context) {}

KxOcTraversal::~KxOcTraversal() = default;

// The base ignores the two numbers. Run is called for a null root too, so each override has to
// accept one.
void KxOcTraversal::Traverse(KxOcTraversable* root, intptr_t, intptr_t) {
    // The mask only decides whether an update is due; Update receives the whole flag word. This
    // precedes Run so that the walk meets a root already brought up to date.
    if (root && (root->flags & KxOcBaseTraversable::eDirtyMask)) root->Update(root->flags);
    boxesAccepted = 0;
    cullTests = 0;
    Run(root);
}

void KxOcTraversal::Finish(intptr_t a, intptr_t b, intptr_t c) {
    End(a, b, c);
}

void KxOcTravFrustum::Init() {
    if (!KxUComponent::Init(&g_frustumComponent, "KxOcTravFrustum")) return;
    KxUError::Init();
    KxOcContext::Init();
    KxLMatrix::Initialise();
}

void KxOcTravFrustum::Term() {
    if (!KxUComponent::Term(&g_frustumComponent)) return;
    KxLMatrix::Terminate();
    KxOcContext::Term();
    KxUError::Term();
}

int32_t KxOcTravFrustum::IsInitialised() {
    return g_frustumComponent.initCount;
}

// The volume is copied and the context is only asked for its viewport size, so the object keeps
// neither pointer.
KxOcTravFrustum::KxOcTravFrustum(const KxLViewVolume* volume, KxOcContext* context, double detailScale)
    : view(*volume) {
    KxLAffine3f viewMatrix;
    KxLMatrix4f projection, view4;
    KxLViewVolumeGetMatrices(&view, &viewMatrix, &projection);
    KxLMatrix4fFromMatrix3f(&view4, &viewMatrix);
    // Points are row vectors, so the view matrix stands on the left and is applied first.
    KxLMatrix4fMultiply(&viewProjection, &view4, &projection);

    int32_t width = 0, height = 0;
    context->GetViewportSize(&width, &height);
    // Device coordinates span 2 units, from -1 to 1, hence the halving. A width of 1000 gives 500
    // pixels per unit at detail scale 1 and 250 at scale 2, so for a square viewport pixelArea
    // falls to a quarter.
    pixelScaleX = double(width) / (2.0 * detailScale);
    pixelScaleY = double(height) / (2.0 * detailScale);
    pixelArea = pixelScaleX * pixelScaleY;
    // The finer direction wins: a near window of 2 by 1 on 1000 by 1000 pixels gives 0.002 and
    // 0.001, and 0.001 is kept.
    pixelSize = std::fmin(Length(view.width) / double(width), Length(view.height) / double(height));
    if (view.kind == 0) {
        KxLPlane3f nearWindow;
        KxLViewVolumeNearPlane(&view, &nearWindow);
        // The eye lies before the near window, so its depth is negative: its distance is the opposite.
        const double eyeDistance =
            nearWindow.distance - KxLVec3fDot(&nearWindow.normal, &view.projectionPoint);
        // Dividing by the eye distance turns the size on the window into a size per unit of
        // distance from the eye: 0.001 at detail scale 2 and distance 0.5 becomes 0.004. The test
        // keeps a zero or negative distance out of the division.
        pixelSize = eyeDistance > 0.0 ? pixelSize * detailScale / eyeDistance : 0.0;
    }
}

void KxOcTravTransform::Init() {
    if (KxUComponent::Init(&g_transformComponent, "KxOcTravTransform")) KxLMatrix::Initialise();
}

void KxOcTravTransform::Term() {
    if (KxUComponent::Term(&g_transformComponent)) KxLMatrix::Terminate();
}

int32_t KxOcTravTransform::IsInitialised() {
    return g_transformComponent.initCount;
}

// Planes beyond the sixth are dropped, as the array holds six. With a count of 0 the planes
// pointer is not read.
KxOcTravTransform::KxOcTravTransform(const KxLAffine3f* transform, const KxLPlane3f* planes, uint32_t count)
    : transform(*transform), clipPlaneCount(count > 6 ? 6 : count) {
    // An identity transform skips the inversion and copies the planes unchanged, which spares them
    // any rounding.
    const bool identity = IsPlainIdentity(*transform);
    if (identity) {
        KxLMatrix3fSetIdentity(&inverse.linear);
        inverse.translation = {0.0, 0.0, 0.0};
    } else {
        KxLAffine3fInverse(transform, &inverse);
    }
    // A local point must fall on the same side of the local plane as its image does of the model
    // plane. If the transform adds 10 to x, the plane x = 15 becomes x = 5.
    for (uint32_t i = 0; i < clipPlaneCount; ++i) {
        if (identity)
            clipPlanes[i] = planes[i];
        else
            KxLPlane3fPreimageAffine(&planes[i], transform, &clipPlanes[i]);
    }
    // Unused entries are zeroed so that none stays uninitialised; normal . p - distance is then 0,
    // which counts as inside for every point.
    for (uint32_t i = clipPlaneCount; i < 6; ++i) clipPlanes[i] = {{0.0, 0.0, 0.0}, 0.0};
}

void KxOcTravCull::Init() {
    if (!KxUComponent::Init(&g_cullComponent, "KxOcTravCull")) return;
    KxUError::Init();
    KxOcTraversal::Init();
    KxOcTravFrustum::Init();
    KxOcTravTransform::Init();
}

void KxOcTravCull::Term() {
    if (!KxUComponent::Term(&g_cullComponent)) return;
    KxOcTravTransform::Term();
    KxOcTravFrustum::Term();
    KxOcTraversal::Term();
    KxUError::Term();
}

int32_t KxOcTravCull::IsInitialised() {
    return g_cullComponent.initCount;
}

// Both pointers are kept, not owned, so frustum and transform must outlive this object. The
// derived members hold only zeros until Setup runs.
KxOcTravCull::KxOcTravCull(KxOcTravFrustum* frustum, KxOcTravTransform* transform, double nearLimit)
    : frustum(frustum),
      transform(transform),
      nearPlane{{0.0, 0.0, 0.0}, 0.0},
      nearLimit(nearLimit),
      clipMatrix{},
      eyePoint{0.0, 0.0, 0.0} {}

// Nothing here follows later changes: after frustum or transform is altered, Setup has to run
// again before the derived members are used.
void KxOcTravCull::Setup() {
    KxLPlane3f nearWindow;
    KxLViewVolumeNearPlane(&frustum->view, &nearWindow);
    KxLPlane3fPreimageAffine(&nearWindow, &transform->transform, &nearPlane);
    KxLMatrix4f local;
    KxLMatrix4fFromMatrix3f(&local, &transform->transform);
    // Local to model comes first and model to clip second, so the local matrix is the left factor.
    KxLMatrix4fMultiply(&clipMatrix, &local, &frustum->viewProjection);
    // The eye moves from model to local coordinates and so needs the inverse, whereas the plane's
    // preimage above takes the forward transform.
    KxLAffine3fTransformPoint(&eyePoint, &frustum->view.projectionPoint, &transform->inverse);
}
