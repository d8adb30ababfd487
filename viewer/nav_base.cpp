#include "viewer/nav_base.h"

#include <cmath>
#include <numbers>

#include "math/rotation.h"
#include "math/vector.h"

namespace {

constexpr int32_t kWalkTool = 603;
constexpr int32_t kFlyTool = 604;
constexpr double kLevelRoll = 0.05;

double ClampedAcos(double cosine) {
    if (cosine >= 1.0) return 0.0;
    if (cosine <= -1.0) return std::numbers::pi;
    return std::acos(cosine);
}

KxLVec3f Rotated(const KxNvCamera& camera, double x, double y, double z) {
    const KxLVec3f v = {x, y, z};
    KxLVec3f out;
    KxLRotationRotateVector(&out, &v, &camera.rotation);
    return out;
}

}  // namespace

KxNvNavBase::KxNvNavBase() : defaultAngularSpeed(std::numbers::pi / 4) {
    defaultViewer.radius = 0;
    ResetLinearSpeed();
    ResetViewPoint();
}

void KxNvNavBase::BeginEdit() {
    if (editDepth == 0) savedViewPoint = viewPoint;
    ++editDepth;
}

void KxNvNavBase::EndEdit(int32_t) {
    if (editDepth > 0) --editDepth;
}

void KxNvNavBase::SetViewPoint(const KxNvViewPoint& viewpoint) {
    BeginEdit();
    OnViewPointReplaced();
    viewPoint = viewpoint;
    CompleteViewPoint(&viewPoint);
    EndEdit(1);
}

void KxNvNavBase::ResetViewPoint() {
    BeginEdit();
    viewPoint.mask = 0;
    viewPoint.camera = KxNvCamera();
    viewPoint.tool = KxNvViewPoint::ValidateTool(defaultTool);
    viewPoint.lighting = defaultLighting;
    viewPoint.render = defaultRenderStyle;
    viewPoint.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
    EndEdit(0);
}

void KxNvNavBase::CompleteViewPoint(KxNvViewPoint* viewpoint) const {
    if (!viewpoint->Has(KxNvViewPoint::eCamera)) {
        viewpoint->camera = KxNvCamera();
        viewpoint->mask |= KxNvViewPoint::eCamera;
    }
    if (!viewpoint->Has(KxNvViewPoint::eViewer)) {
        viewpoint->viewer = defaultViewer;
        viewpoint->mask |= KxNvViewPoint::eViewer;
    }
    if (!viewpoint->Has(KxNvViewPoint::eTool)) {
        // Walking and flying need a perspective camera: a level orthographic view keeps the default.
        const bool walks = levelTool == kWalkTool || levelTool == kFlyTool;
        const bool level = viewpoint->Has(KxNvViewPoint::eUp) &&
                           std::fabs(GetRollAngleOf(*viewpoint)) < kLevelRoll &&
                           !(walks && !viewpoint->camera.IsPerspective());
        viewpoint->tool = KxNvViewPoint::ValidateTool(level ? levelTool : defaultTool);
        viewpoint->mask |= KxNvViewPoint::eTool;
    }
    if (!viewpoint->Has(KxNvViewPoint::eLighting)) {
        viewpoint->lighting = defaultLighting;
        viewpoint->mask |= KxNvViewPoint::eLighting;
    }
    if (!viewpoint->Has(KxNvViewPoint::eRender)) {
        viewpoint->render = defaultRenderStyle;
        viewpoint->mask |= KxNvViewPoint::eRender;
    }
}

void KxNvNavBase::SetNavigationMode(int32_t index) {
    defaultTool = KxNvToolFromIndex(index);
    levelTool = defaultTool;
    BeginEdit();
    viewPoint.tool = KxNvViewPoint::ValidateTool(defaultTool);
    viewPoint.mask |= KxNvViewPoint::eTool;
    EndEdit(0);
}

void KxNvNavBase::ScaleViewPoint(KxNvViewPoint* viewpoint, double factor) {
    KxNvCamera& camera = viewpoint->camera;
    camera.position = {camera.position.x * factor, camera.position.y * factor, camera.position.z * factor};
    camera.near *= factor;
    camera.far *= factor;
    if (!camera.IsPerspective()) camera.height *= factor;
    viewpoint->focal *= factor;
    viewpoint->linear *= factor;
    viewpoint->focalPoint = {viewpoint->focalPoint.x * factor, viewpoint->focalPoint.y * factor,
                             viewpoint->focalPoint.z * factor};
    viewpoint->viewer.Scale(factor);
}

void KxNvNavBase::ScaleDefaults(double factor) {
    defaultLinearSpeed *= factor;
    defaultViewer.Scale(factor);
    BeginEdit();
    ScaleViewPoint(&viewPoint, factor);
    EndEdit(0);
}

void KxNvNavBase::ResetLinearSpeed() {
    if (KxLBox3fIsEmpty(&sceneBox)) {
        defaultLinearSpeed = 1.0;
        return;
    }
    const double dx = sceneBox.max.x - sceneBox.min.x;
    const double dy = sceneBox.max.y - sceneBox.min.y;
    const double dz = sceneBox.max.z - sceneBox.min.z;
    defaultLinearSpeed = std::sqrt(dx * dx + dy * dy + dz * dz) / 30.0;
}

KxLVec3f KxNvNavBase::GetHorizontalRightOf(const KxNvViewPoint& viewpoint, bool agree) const {
    const KxLVec3f up = viewpoint.Has(KxNvViewPoint::eUp) ? viewpoint.up : defaultUp;
    const KxLVec3f back = Rotated(viewpoint.camera, 0, 0, 1);
    const KxLVec3f right = Rotated(viewpoint.camera, 1, 0, 0);
    KxLVec3f horizontal = KxLVec3fCrossOf(up, back);
    if (KxLVec3fNormalise(&horizontal) < KxLMathsLengthEpsilon()) {
        horizontal = right;
        KxLVec3fNormalise(&horizontal);
    }
    if (agree && KxLVec3fDot(&horizontal, &right) < -1e-10)
        horizontal = {-horizontal.x, -horizontal.y, -horizontal.z};
    return horizontal;
}

double KxNvNavBase::GetRollAngleOf(const KxNvViewPoint& viewpoint) const {
    const KxLVec3f right = Rotated(viewpoint.camera, 1, 0, 0);
    const KxLVec3f up = Rotated(viewpoint.camera, 0, 1, 0);
    const KxLVec3f horizontal = GetHorizontalRightOf(viewpoint, false);
    const double angle = ClampedAcos(KxLVec3fDot(&right, &horizontal));
    return KxLVec3fDot(&horizontal, &up) < 0 ? -angle : angle;
}
