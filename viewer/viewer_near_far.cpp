// Near and far planes fitted to what can be seen: the nearest and the farthest box from the eye
// plane, searched best first over the scene's hierarchy, inside the view and the clip planes.
#include <algorithm>
#include <cmath>

#include "math/vector.h"
#include "math/view_volume.h"
#include "scene/partition.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace {

// Signed distance of one box corner along direction, less offset. Per axis, nearest takes min
// where the component is not negative and max otherwise; the farthest corner takes the opposite
// ends. With direction (0, 0, -1), offset -10 and z from -1 to 1, the nearest is -1 + 10 = 9 and
// the farthest 1 + 10 = 11.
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
        // The corner farthest along the normal decides: if even that one is below the plane, the
        // whole box is. A box cut by the plane, or just touching it, stays.
        if (BoxCornerDistance(box, p.normal, p.distance, false) < 0.0) return false;
    }
    return true;
}

}  // namespace

// Must return true before Search or the distance methods are used, since it fills the frustum, eye
// direction, eye offset and scene box they read.
bool KxOaViewerBoxVisitor::Prepare(KxOaPartition* partition, const KxNvViewPoint& viewpoint) {
    m_scene = partition;
    if (!partition) return false;
    KxLBox3f box;
    partition->ComputeBoundingBox(false, &box);
    if (KxLBox3fIsEmpty(&box) || !kx_viewer::IsFiniteBox(box)) return false;
    if (partition->NeedsHierarchyUpdate()) partition->UpdateHierarchy(1, nullptr);
    // Read again once the hierarchy has been brought up to date, as this box is also what Search
    // falls back on.
    partition->ComputeBoundingBox(false, &sceneBox);
    if (KxLBox3fIsEmpty(&sceneBox) || !partition->GetHierarchy()) return false;
    camera = viewpoint.GetEffectiveCamera();
    // The frustum below is built from this copy, with planes fitted to the whole scene, and not
    // from the planes the viewpoint came with.
    camera.FitNearFarToBox(sceneBox, 0, 0.0, 0, 0.0, 0.001);
    KxLViewVolume volume;
    if (!kx_viewer::ViewVolumeOf(camera, &volume)) return false;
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

// Returns a reference into the visitor, which a later Search may overwrite, so take the distance
// before searching again. The start value is also a limit: mode 1 accepts shapes nearer than
// camera.far, the other mode needs a farthest corner in front of the eye plane.
const KxLBox3f& KxOaViewerBoxVisitor::Search(int32_t searchMode) {
    mode = searchMode;
    bestDistance = mode == 1 ? camera.far : 0.0;
    // With min above max the box counts as empty until a shape is found.
    bestBox = {{1, 1, 1}, {0, 0, 0}};
    stopRequested = 0;
    Walk(m_scene->GetHierarchy());
    return KxLBox3fIsEmpty(&bestBox) ? sceneBox : bestBox;
}

// A lower priority is better in both modes, so farthest distances are negated: 11 becomes -11 and
// beats -9.
bool KxOaViewerBoxVisitor::Rank(const KxLBox3f& box, uint32_t flags, uint32_t* mask, double* priority) const {
    if (KxLBox3fIsEmpty(&box) || !kx_viewer::IsFiniteBox(box)) return false;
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

// The aspect is settled before the search because the frustum depends on it. If the camera cannot
// be drawn or Prepare fails, near and far stay as they were, though the aspect may already have
// changed.
void KxOaViewer::FitNearFar(KxNvNavBase* nav, KxNvViewPoint* viewpoint, void* data) {
    auto* viewer = static_cast<KxOaViewer*>(data);
    if (viewer->fitMode != 2) {
        const double old = viewpoint->camera.aspect;
        const double aspect = viewer->WindowAspect(*viewpoint);
        if (viewer->fitMode == 1 && aspect < old && std::isfinite(aspect) && aspect > 0.0) {
            // The horizontal extent stays: the view grows taller instead.
            KxNvCamera& camera = viewpoint->camera;
            // With old 2, aspect 1 and a height of 90 degrees, tan 45 = 1 doubles to 2 and the new
            // angle is about 127 degrees. An orthographic height is a length and simply doubles.
            if (camera.IsPerspective())
                camera.height = 2.0 * std::atan(std::tan(camera.height / 2.0) * old / aspect);
            else
                camera.height *= old / aspect;
        }
        viewpoint->camera.aspect = aspect;
    }
    KxOaViewerBoxVisitor visitor;
    if (!kx_viewer::IsDrawable(viewpoint->GetEffectiveCamera())) return;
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
