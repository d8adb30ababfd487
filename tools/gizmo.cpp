/*
 * Keeps a set of parts at a placement, finds the one under the pointer, runs a drag through that
 * part's handler and draws the parts. PickHotPart chooses m_hotPart, without which BeginDrag
 * refuses. BeginDrag then stores the frame and the handler's mode in m_context, Drag turns pointer
 * pixels into m_delta and a new placement, EndDrag lets the size follow the screen again, and
 * CommitDrag gives m_delta to the target and clears the mode. Picking, drawing and bounds build a
 * fresh frame through ComputeFrame, while a drag keeps the frame of its press.
 */
#include "tools/gizmo.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "math/matrix.h"
#include "tools/drag_handler.h"
#include "tools/gizmo_parts.h"
#include "tools/gizmo_target.h"
#include "viewer/camera.h"
#include "viewer/viewer.h"

namespace {

// Wider than the drag aperture, so the pointer need not be exactly on a thin part to make it hot.
constexpr double kGizmoHoverAperture = 9.0;
constexpr double kDragAperture = 1.0;

// The parts in order, for range loops.
struct PartRange {
    explicit PartRange(const KxUPtrVector<KxOpGizmoPart>& parts)
        : first(parts.Begin()), last(parts.Begin() + parts.GetLength()) {}
    KxOpGizmoPart* const* begin() const { return first; }
    KxOpGizmoPart* const* end() const { return last; }
    KxOpGizmoPart* const* first;
    KxOpGizmoPart* const* last;
};

// Zero passes; NaN, infinity and the -1 of a failed WorldLengthOfPixels do not.
bool IsFiniteSize(double size) {
    return std::isfinite(size) && size >= 0.0;
}

}  // namespace

KxOpGizmo::~KxOpGizmo() {
    for (KxOpGizmoPart* part : PartRange(m_parts)) delete part;
}

void KxOpGizmo::AddPart(KxOpGizmoPart* part) {
    part->SetOwner(this);
    m_parts.PushBack(part);
}

bool KxOpGizmo::ComputeFrame(KxOaViewer* viewer, KxOpGizmoFrame* out) {
    if (!viewer) return false;
    const KxLVec3f zero = {0.0, 0.0, 0.0};
    KxLVec3f origin;
    KxLTransform3f::TransformPoint(&origin, &zero, &m_placement);
    if (!KxLVec3fIsFinite(&origin)) return false;
    // A negative m_size means not fixed. At 50 pixels a world unit the default 100 pixels then
    // give a size of 2.0.
    const double size =
        m_size >= 0.0 ? m_size : KxOpGizmoFrame::WorldLengthOfPixels(viewer, origin, m_screenSize);
    if (!IsFiniteSize(size)) return false;
    KxLTransform3f placement;
    // Without orientation only the position is kept, so the axes stay along the world's.
    if (m_oriented)
        placement = m_placement;
    else
        KxLTransform3f::Translate(&placement, &origin);
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    if (camera.projection == eKxNvPerspective) {
        const KxLVec3f toGizmo = {origin.x - camera.position.x, origin.y - camera.position.y,
                                  origin.z - camera.position.z};
        const KxLVec3f view = camera.GetViewDir();
        // Negated so that a NaN product is refused too, as is 0, a gizmo level with the eye.
        if (!(KxLVec3fDot(&toGizmo, &view) > 0.0)) return false;
    }
    // Written last, so a false return leaves the caller's frame as it was.
    out->size = size;
    out->origin = zero;
    out->placement = placement;
    return true;
}

bool KxOpGizmo::IsShown(KxOaViewer* viewer) {
    return m_target && m_target->IsActive(viewer);
}

KxOpGizmoPart* KxOpGizmo::PickHotPart(KxOaViewer* viewer, const KxLVec2f& point) {
    // Cleared before the early returns, so a failed pick leaves no part for BeginDrag to start on.
    m_hotPart = nullptr;
    if (!IsShown(viewer)) return nullptr;
    KxLPickFrustum frustum;
    KxOpGizmoFrame frame;
    if (!viewer->BuildPixelPickFrustum(point.x, point.y, kGizmoHoverAperture, &frustum) ||
        !ComputeFrame(viewer, &frame))
        return nullptr;
    double bestDistance = 0.0;
    for (KxOpGizmoPart* part : PartRange(m_parts)) {
        if (!part->visible || !part->GetDragHandler()) continue;
        KxLPickQuery query = {};
        query.planeMask = 15;
        query.request = eKxLPickWantPoint | eKxLPickWantDistance;
        double distance = 0.0;
        if (!part->HitTest(frame, frustum, &query, &distance)) continue;
        // Priority goes before distance: a part of priority 2 at distance 9 beats one of priority
        // 1 at distance 3. On a full tie the part added earlier stays.
        const bool better = !m_hotPart || part->GetPriority() > m_hotPart->GetPriority() ||
                            (part->GetPriority() == m_hotPart->GetPriority() && distance < bestDistance);
        if (!better) continue;
        m_hotPart = part;
        bestDistance = distance;
    }
    return m_hotPart;
}

bool KxOpGizmo::BeginDrag(KxOaViewer* viewer, uint32_t flags, const KxLVec2f& point) {
    // Reset first, so that after a refused press Drag does nothing.
    m_context.mode = KxOpGizmoDragContext::eNone;
    if (!m_hotPart) return false;
    m_context.viewer = viewer;
    m_context.mousePoint = point;
    m_context.target = m_target;
    KxOpDragHandler* handler = m_hotPart->GetDragHandler();
    if (!handler || !ComputeFrame(viewer, &m_context.frame) ||
        !viewer->BuildPixelPickFrustum(point.x, point.y, kDragAperture, &m_context.pickFrustum))
        return false;
    const double frozen =
        KxOpGizmoFrame::WorldLengthOfPixels(viewer, m_context.frame.GetWorldOrigin(), m_screenSize);
    // A size of 0 or more stops ComputeFrame from measuring pixels, so the parts keep their world
    // size while the drag moves them.
    m_size = IsFiniteSize(frozen) ? frozen : m_context.frame.size;
    // The handler picks the mode, and the MovesTarget and MovesGizmo tests below read it, so this
    // call comes before them.
    m_context.mode = handler->BeginDrag(m_context, point, flags);
    m_delta = KxLTransform3f();
    if (m_target && m_context.MovesTarget()) m_target->BeginDrag();
    if (m_context.MovesGizmo()) m_startPlacement = m_placement;
    return true;
}

void KxOpGizmo::Drag(KxOaViewer* viewer, const KxLVec2f& point) {
    if (!m_hotPart || m_context.mode == KxOpGizmoDragContext::eNone) return;
    KxOpDragHandler* handler = m_hotPart->GetDragHandler();
    if (!handler || !viewer->BuildPixelPickFrustum(point.x, point.y, kDragAperture, &m_context.pickFrustum))
        return;
    KxLTransform3f t;
    handler->Drag(m_context, point, m_placement, &t);
    m_delta = t;
    if (m_target && m_context.MovesTarget()) m_target->Drag(t);
    // t counts from the press, hence the product with m_startPlacement; with m_placement, moves of
    // 20 and then 40 pixels would add up to 60.
    if (m_context.MovesGizmo()) KxLTransform3f::Product(&m_placement, &m_startPlacement, &t);
}

void KxOpGizmo::EndDrag(KxOaViewer*, const KxLVec2f&) {
    if (!m_hotPart || !m_hotPart->GetDragHandler()) return;
    // Ends the freeze. The mode stays set, since CommitDrag still has to know whether the target
    // moves.
    m_size = -1.0;
    m_hotPart->GetDragHandler()->EndDrag();
    if (m_target && m_context.MovesTarget()) m_target->EndDrag();
}

void KxOpGizmo::CommitDrag() {
    if (m_target && m_context.MovesTarget()) m_target->Commit(m_delta);
    m_context.mode = KxOpGizmoDragContext::eNone;
}

KxLBox3f KxOpGizmo::GetBounds(KxOaViewer* viewer) {
    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    KxOpGizmoFrame frame;
    if (!ComputeFrame(viewer, &frame)) return box;
    const KxLVec3f origin = frame.GetWorldOrigin();
    // The origin alone gives a box of one point when no part is visible.
    KxLBox3fExtendByPoint(&box, &origin);
    for (KxOpGizmoPart* part : PartRange(m_parts))
        if (part->visible) part->ExtendBounds(frame, viewer, &box);
    return box;
}

void KxOpGizmo::Render(KxOaViewer* viewer, bool passive) {
    KxOpGizmoFrame frame;
    if (!IsShown(viewer) || !viewer->graphics || !ComputeFrame(viewer, &frame)) return;
    KxOglGraphics* g = viewer->graphics;
    g->BeginPass3D();
    g->EnableBlending(true);
    if (passive) {
        g->EnableClipPlanes(false);
        for (KxOpGizmoPart* part : PartRange(m_parts))
            if (part->visible && part->IsPassive()) part->Render(frame, viewer, g, false);
        g->EndPass3D();
        return;
    }
    // The lights set here are for the active parts alone; PopLights takes them away again.
    g->PushLights();
    g->BeginLights();
    g->SetLightColours({0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5});
    g->AddPointLight({10, 10, 10}, {1, 0, 0}, true);
    g->AddPointLight({-10, -10, -10}, {1, 0, 0}, true);
    g->EndLights();
    g->EnableLighting(true);
    for (KxOpGizmoPart* part : PartRange(m_parts))
        if (part->visible && !part->IsPassive()) part->Render(frame, viewer, g, part == m_hotPart);
    g->PopLights();
    g->EndPass3D();
}

void KxOpGizmo::SyncToTarget() {
    if (!m_target) return;
    KxLTransform3f t;
    m_target->GetTransform(&t);
    SetPlacementFrom(t);
}

void KxOpGizmo::SetPlacementFrom(const KxLTransform3f& transform) {
    KxLVec3f scale, translation;
    KxLMatrix3f scaleOrientation, rotation;
    KxLTransform3f::Decompose(&transform, &scale, &scaleOrientation, &rotation, &translation);
    KxLTransform3f placement;
    KxLTransform3f::MultiplyLinear(&placement, &rotation, eKxLTraitsRotation);
    KxLTransform3f::Translate(&placement, &translation);
    // A transform of no finite placement leaves the gizmo where it was.
    if (!KxLVec3fIsFinite(&translation)) return;
    m_placement = placement;
}
