// The view menu's table is written for a model whose up is z and whose front is y; turning it into
// each document's own axes keeps every side view upright whatever axis the document calls up.
#include "app/view_directions.h"

#include <cmath>

#include "scene/partition.h"
#include "viewer/camera.h"
#include "viewer/nav_base.h"

namespace {

// The directions are not all of unit length, so comparisons normalise them first. The four corner
// views have z = -0.3, which makes them look slightly down.
constexpr QuarloViewDirection kDirections[] = {
    {12787, {0, 0, -1}, {0, 1, 0}, u"顶视图"},           {12788, {0, 0, 1}, {0, 1, 0}, u"底视图"},
    {12789, {1, 0, 0}, {0, 0, -1}, u"左视图"},           {12790, {-1, 0, 0}, {0, 0, -1}, u"右视图"},
    {12791, {0, 1, 0}, {0, 0, -1}, u"前视图"},           {12792, {0, -1, 0}, {0, 0, -1}, u"后视图"},
    {12783, {-0.5, 0.5, -0.3}, {0, 0, -1}, u"东南视角"}, {12784, {0.5, 0.5, -0.3}, {0, 0, -1}, u"西南视角"},
    {12785, {0.5, -0.5, -0.3}, {0, 0, -1}, u"西北视角"}, {12786, {-0.5, -0.5, -0.3}, {0, 0, -1}, u"东北视角"},
};

// Compared with one minus the cosine, so 1e-5 is an angle of about 0.26 degrees.
constexpr double kParallelTolerance = 1e-5;
// By the same measure, about 0.08 degrees.
constexpr double kSameViewTolerance = 1e-6;

bool IsZero(const KxLVec3f& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// Two directions are the same when, normalised, one minus their dot product is within tolerance.
bool SameDirection(const KxLVec3f& a, const KxLVec3f& b) {
    const KxLVec3f ua = KxLVec3fUnitOf(a);
    const KxLVec3f ub = KxLVec3fUnitOf(b);
    return 1.0 - KxLVec3fDot(&ua, &ub) <= kSameViewTolerance;
}

}  // namespace

std::span<const QuarloViewDirection> QuarloViewDirections() {
    return kDirections;
}

const QuarloViewDirection* QuarloFindViewDirection(int32_t id) {
    for (const QuarloViewDirection& view : kDirections)
        if (view.id == id) return &view;
    return nullptr;
}

QuarloModelAxes QuarloModelAxes::Of(const KxOaPartition* model) {
    QuarloModelAxes axes;
    // The dot product with itself is not finite when a component is NaN or infinite, so such an up
    // falls back to the default axes as a missing one does.
    if (!model || IsZero(model->upDirection) ||
        !std::isfinite(KxLVec3fDot(&model->upDirection, &model->upDirection)))
        return axes;
    axes.up = KxLVec3fUnitOf(model->upDirection);
    axes.front =
        IsZero(model->frontDirection) ? KxOaPartition::DefaultFrontFor(axes.up) : model->frontDirection;
    // A front that leans towards up is straightened: up (0, 0, 1) with front (0, 1, 1) gives front
    // (0, 1, 0), and the cross product below then gives side (1, 0, 0).
    KxOaPartition::Orthogonalise(&axes.front, axes.up);
    axes.side = KxLVec3fUnitOf(KxLVec3fCrossOf(axes.front, axes.up));
    return axes;
}

// A weighted sum of the three axes. With y up and front (0, 0, -1), the top view's (0, 0, -1)
// becomes (0, -1, 0), straight down in that model.
KxLVec3f QuarloModelAxes::ToWorld(const KxLVec3f& v) const {
    return {v.x * side.x + v.y * front.x + v.z * up.x, v.x * side.y + v.y * front.y + v.z * up.y,
            v.x * side.z + v.y * front.z + v.z * up.z};
}

void QuarloShowStandardView(KxNvNavBase* nav, const QuarloModelAxes& axes, const QuarloViewDirection& view,
                            const KxLBox3f& box) {
    nav->BeginEdit();
    const KxLVec3f direction = axes.ToWorld(view.direction);
    const KxLVec3f worldUp = nav->GetWorldUp();
    const KxLVec3f unitUp = KxLVec3fUnitOf(worldUp);
    const KxLVec3f unit = KxLVec3fUnitOf(direction);
    // The absolute value catches looking up as well as down. With world up z the top view gives 1
    // - 1 = 0, so its fallback up is used; an up parallel to the view would leave the camera's
    // roll undefined.
    const KxLVec3f up = 1.0 - std::fabs(KxLVec3fDot(&unitUp, &unit)) < kParallelTolerance
                            ? axes.ToWorld(view.fallbackUp)
                            : worldUp;
    KxLVec3f look = direction;
    const KxNvCamera camera = nav->viewPoint.GetEffectiveCamera();
    // Both must match: a camera with the right direction but another up is set upright, not turned
    // around. Turning reverses only the look and keeps up.
    if (SameDirection(camera.GetViewDir(), look) && SameDirection(camera.GetUpDir(), up))
        look = {-look.x, -look.y, -look.z};
    nav->SetViewDirection(look, up, true);
    nav->EndEdit(0);
    QuarloZoomToBox(nav, box);
}

void QuarloZoomToBox(KxNvNavBase* nav, const KxLBox3f& box) {
    nav->BeginEdit();
    nav->SetSceneBox(box);
    nav->ZoomToScene();
    nav->EndEdit(0);
}
