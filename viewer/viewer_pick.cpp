// The viewer's picks through the pick traversal (all in a rectangle, the nearest in a rectangle or
// at a pixel) and its projections between world, normalised and window coordinates.
#include <algorithm>
#include <cmath>

#include "math/line_plane.h"
#include "math/vector.h"
#include "math/view_volume.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

// Points the shared pickTraversal at part of the window, runs it over the scene, and converts
// positions between world, normalised and window space. A pick passes through PickSetup, which
// narrows the camera's view volume to a rectangle in window fractions, then sets its own options
// and calls RunPick; the results are read back from pickTraversal. Since the picks reuse that one
// object, each sets its option fields again before running. Pixel picks become small rectangles
// first. The projections work in normalised coordinates from -1 to 1, and those that deal in
// window coordinates refuse an empty window before dividing by its size.
bool KxOaViewer::PickSetup(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet, int32_t width,
                           int32_t height) {
    KxLViewVolume volume;
    if (!kx_viewer::ViewVolumeOf(camera, &volume)) return false;
    pickTraversal.SetPickRegion(&volume, uint32_t(width), uint32_t(height), &rect);
    KxLViewVolume narrowed = volume;
    KxLViewVolumeNarrow(&narrowed, rect.min.x, rect.max.x, rect.min.y, rect.max.y);
    KxLPickFrustumInit(&pickTraversal.pickVolume, &narrowed);
    pickTraversal.renderTraversal = useVisibleSet ? &renderTraversal : nullptr;
    // Hit depths are signed distances from the near plane.
    KxLVec3f direction = camera.GetViewDir();
    KxLVec3fNormalise(&direction);
    pickTraversal.viewDirection = direction;
    // The offset places the reference plane at the near distance in front of the eye. With the eye
    // at (0,0,10), direction (0,0,-1) and near 1 it is -10 + 1 = -9, the plane z = 9; a point at z
    // = 4 then has depth -4 + 9 = 5.
    pickTraversal.viewOffset = KxLVec3fDot(&direction, &camera.position) + camera.near;
    pickTraversal.referencePlane = {direction, pickTraversal.viewOffset};
    pickTraversal.eyeFrame = &renderContext->eyeFrame;
    return true;
}

// Collects the hits in rect and returns true only if there are some. A null camera means the
// viewer's current one. Without a scene or a window area it returns before results is emptied, so
// the return value decides whether the list counts.
bool KxOaViewer::PickRect(KxUVoidPtrVector* results, const KxNvCamera* camera, const KxLBox2f& rect,
                          uint32_t options, bool useVisibleSet) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!scene || width <= 0 || height <= 0) return false;
    results->Resize(0);
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    // Written as a negated test so that a NaN corner is refused as well as an empty or inverted
    // rectangle.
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
    // Swapping avoids a copy of the hit list and leaves the traversal holding the caller's emptied
    // vector.
    results->Swap(pickTraversal.hits);
    return results->GetLength() > 0;
}

// A rectangle with positive width and height is picked as an area. Otherwise only its min corner
// counts, and becomes a pixel: min (0.5, 0.5) in an 800 by 600 window goes to PickAtPixel as (400,
// 300) with an aperture of one pixel.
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

// Returns the traversal's best hit, or null. The caller's options go to geometryOptions and its
// mode to pickOptions, whereas PickRect passes its options as pickMode.
KxOcShape* KxOaViewer::PickNearestInRect(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet,
                                         KxLVec3f* hitPoint, uint32_t options, uint32_t mode) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!scene || width <= 0 || height <= 0) return nullptr;
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    if (!PickSetup(camera, rect, useVisibleSet, width, height)) return nullptr;
    pickTraversal.geometryOptions = options;
    pickTraversal.pickMode = 0;
    // The hit point flag is added whatever the caller's mode, because pickTraversal.hitPoint is
    // read below.
    pickTraversal.pickOptions = mode | KxOcPickTraversal::eHitPoints;
    RunPick();
    KxOcShape* best = pickTraversal.bestHit;
    // On a miss the caller's hitPoint keeps its old value.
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
    // The half sizes are fractions of the window, held to at least the length epsilon so the
    // rectangle never collapses. For pixel 400 of 800 with aperture 1, cx is 400.5 / 800 =
    // 0.500625 and hx is 1 / 1600 = 0.000625, giving 0.5 to 0.50125, exactly that pixel's width.
    const double hx = std::max(e, aperture / (2.0 * width)), hy = std::max(e, aperture / (2.0 * height));
    const KxLBox2f rect = {{cx - hx, cy - hy}, {cx + hx, cy + hy}};
    KxNvCamera camera;
    GetCamera(&camera);
    return PickNearestInRect(camera, rect, useVisibleSet, hitPoint, options, mode);
}

// Expects PickSetup to have succeeded and the scene to be set, as it dereferences scene unchecked.
// The face mode and view info are refreshed here so that both kinds of pick use the viewer's
// present state.
void KxOaViewer::RunPick() {
    pickTraversal.faceMode = backfaceMode;
    UpdateViewInfo(&renderContext->viewInfo);
    scene->Traverse(&pickTraversal);
}

// Builds the same box around the pixel as PickAtPixel but stores the frustum in out, leaving
// pickTraversal untouched. On false, out has not been written.
bool KxOaViewer::BuildPixelPickFrustum(double x, double y, double aperture, KxLPickFrustum* out) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    KxNvCamera camera;
    GetCamera(&camera);
    KxLViewVolume volume;
    if (!kx_viewer::ViewVolumeOf(camera, &volume)) return false;
    const double e = KxLMathsLengthEpsilon();
    const double cx = (x + 0.5) / width, cy = (y + 0.5) / height;
    const double hx = std::max(e, aperture / (2.0 * width)), hy = std::max(e, aperture / (2.0 * height));
    KxLViewVolumeNarrow(&volume, cx - hx, cx + hx, cy - hy, cy + hy);
    KxLPickFrustumInit(out, &volume);
    return true;
}

// Data must be the KxOaViewer to pick in. Returns -1 for a mode other than 0 and for a miss.
double KxOaViewer::PickDistance(KxNvNavBase* nav, int32_t mode, const KxLBox2f& rect, void* data) {
    if (mode != 0) return -1.0;
    auto* viewer = static_cast<KxOaViewer*>(data);
    KxLVec3f hit;
    if (!viewer->PickNearest(rect, true, &hit, 0, 16)) return -1.0;
    // The best distance is measured from the near plane, so adding near makes it a depth from the
    // eye: 5 beyond a near plane at 1 gives 6.
    return viewer->pickTraversal.bestDistance + nav->viewPoint.GetEffectiveCamera().near;
}

bool KxOaViewer::ProjectToClip(const KxLVec3f& point, KxLVec3f* out) {
    KxLVec3f clip;
    const double w = KxLMatrix4fTransformHomogeneous(&projection, &point, &clip);
    // Tested before the division, so a zero or non-finite w never reaches out, which stays
    // unchanged on failure.
    if (w == 0.0 || !std::isfinite(w) || !kx_viewer::IsFinite(clip)) return false;
    *out = {clip.x / w, clip.y / w, clip.z / w};
    return true;
}

// Maps -1..1 to 0..width, 0..height and a depth of 0..1: the normalised origin in an 800 by 600
// window becomes (400, 300, 0.5). Out is written only when every requested test passes.
bool KxOaViewer::WorldToWindow(const KxLVec3f& point, KxLVec3f* out, bool clipToView, bool testClipPlanes) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxLVec3f ndc;
    if (width <= 0 || height <= 0 || !ProjectToClip(point, &ndc)) return false;
    // Points exactly on the edge of the view, at 1 or -1, still count as inside.
    if (clipToView && (std::fabs(ndc.x) > 1.0 || std::fabs(ndc.y) > 1.0 || std::fabs(ndc.z) > 1.0))
        return false;
    // The clip planes are tested with the world point, not the projected one.
    if (testClipPlanes && clipPlanes.IsPointClipped(point)) return false;
    *out = {(ndc.x + 1.0) * width * 0.5, (ndc.y + 1.0) * height * 0.5, (ndc.z + 1.0) * 0.5};
    return true;
}

// Projects both ends and subtracts, since under perspective the window length of a vector depends
// on where it starts. Clipping is off so that ends outside the view still give a result.
bool KxOaViewer::WorldToWindowVector(const KxLVec3f& point, const KxLVec3f& vector, KxLVec3f* out) {
    KxLVec3f a, b;
    const KxLVec3f end = {point.x + vector.x, point.y + vector.y, point.z + vector.z};
    if (!WorldToWindow(point, &a, false, false) || !WorldToWindow(end, &b, false, false)) return false;
    *out = {b.x - a.x, b.y - a.y, b.z - a.z};
    return true;
}

// Undoes ProjectToClip through inverseProjection, which must match projection for a round trip to
// return the same point. Here out is written before the last check, so on false it may hold
// non-finite values.
bool KxOaViewer::NormalisedToWorld(const KxLVec3f& normalised, KxLVec3f* out) {
    KxLVec3f world;
    const double w = KxLMatrix4fTransformHomogeneous(&inverseProjection, &normalised, &world);
    if (w == 0.0 || !std::isfinite(w)) return false;
    *out = {world.x / w, world.y / w, world.z / w};
    return kx_viewer::IsFinite(*out);
}

bool KxOaViewer::WindowToWorld(const KxLVec3f& window, KxLVec3f* out) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    // The exact inverse of the mapping in WorldToWindow: (400, 300, 0.5) in an 800 by 600 window
    // gives (0, 0, 0).
    const KxLVec3f ndc = {window.x * 2.0 / width - 1.0, window.y * 2.0 / height - 1.0, window.z * 2.0 - 1.0};
    return NormalisedToWorld(ndc, out);
}

// Measures the world length that the given number of pixels covers at the point's depth: it
// projects the point, steps sideways in the window, and projects back. Returns -1 when either
// projection fails, so test for a negative result before using it as a length.
double KxOaViewer::PixelSizeAt(const KxLVec3f& point, double pixels) {
    KxLVec3f window, moved, back;
    if (!WorldToWindow(point, &window, false, false)) return -1.0;
    // Window depth is kept, so the step stays at the same depth as the point.
    moved = {window.x + pixels, window.y, window.z};
    if (!WindowToWorld(moved, &back)) return -1.0;
    KxLVec3f d = {back.x - point.x, back.y - point.y, back.z - point.z};
    return KxLVec3fLength(&d);
}

// Returns true only for a hit on the plane z = 0, yet out is always written: with the camera
// position if there is no usable view, or with the pixel's point at the near distance if the ray
// misses the plane.
bool KxOaViewer::PixelToWorld(double x, double y, KxLVec3f* out) {
    *out = navigator->viewPoint.camera.position;
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxNvCamera camera;
    GetCamera(&camera);
    KxLViewVolume volume;
    if (width <= 0 || height <= 0 || !kx_viewer::ViewVolumeOf(camera, &volume)) return false;
    // The half pixel aims the ray through the pixel's centre: pixel 0 of 800 gives 0.5 * 2 / 800 -
    // 1 = -0.99875 rather than -1.
    const KxLVec2f ndc = {(x + 0.5) * 2.0 / width - 1.0, (y + 0.5) * 2.0 / height - 1.0};
    KxLLine3f ray;
    KxLViewVolumeProjectionLine(&volume, &ray, &ndc);
    const KxLPlane3f ground = {{0, 0, 1}, 0};
    KxLVec3f hit;
    if (KxLLine3fIntersectPlane(&ray, &ground, &hit) && kx_viewer::IsFinite(hit)) {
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
