/*
 * Edits a cuboid zone through the four corners of its top face and its two heights. SetZone loads
 * the footprint, HitHandle picks a corner, an edge or the whole face and records the grip point,
 * DragTo applies the movement since that point, and Commit builds a new zone from two opposite
 * corners. Until then the changes go to the footprint alone and the held zone is untouched. The
 * calls are linked by kind, handles and lastPoint, so DragTo returns at once while no kind is set.
 */
#include "tools/zone_editor.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "graphics/opengl/graphics.h"
#include "math/pick_frustum.h"
#include "runtime/vector.h"
#include "tools/zone.h"
#include "tools/zone_creator.h"
#include "tools/zone_geometry.h"
#include "viewer/viewer.h"

namespace {

constexpr int32_t kCorners = 4;
constexpr uint32_t kHandleRequest =
    eKxLPickWantPoint | eKxLPickWantDistance | eKxLPickSnapCorners | eKxLPickSnapEdges;
constexpr double kHandleHalfSize = 5;

// The remainder of a negative number is negative in C++, so 4 is added before the second one: -1
// becomes 3, the corner before corner 0.
int32_t Wrap(int32_t i) {
    return ((i % kCorners) + kCorners) % kCorners;
}

double AngleBetween(const KxLVec3f& a, const KxLVec3f& b) {
    const double la = std::sqrt(kx_zone::Dot(a, a)), lb = std::sqrt(kx_zone::Dot(b, b));
    if (la == 0 || lb == 0) return 0;
    // Rounding can push the quotient slightly beyond 1 or -1, where acos gives NaN, hence the
    // clamp.
    return std::acos(std::fmax(-1.0, std::fmin(1.0, kx_zone::Dot(a, b) / (la * lb))));
}

// The triangle's corner of the highest snapped vertex bit (16 A, 32 B, 64 C).
int32_t VertexOf(uint32_t bits) {
    return bits & 0x40 ? 2 : bits & 0x20 ? 1 : 0;
}

}  // namespace

bool KxOpZoneCuboidEditor::SetZone(KxOpZoneCuboid* held, const KxOpZoneFootprint* given) {
    ClearEdit();
    if (given)
        footprint = *given;
    else if (held)
        held->GetFootprint(&footprint);
    else
        footprint.corners.clear();
    // On failure the previously held zone is let go too. The zone is not owned here, so it must
    // outlive its use by the editor.
    zone = footprint.corners.size() == size_t(kCorners) ? held : nullptr;
    return zone != nullptr;
}

bool KxOpZoneCuboidEditor::SetZoneIfIdle(KxOpZoneCuboid* held, const KxOpZoneFootprint* given) {
    return busy ? false : SetZone(held, given);
}

bool KxOpZoneCuboidEditor::BeginEdit() {
    if (zone) busy = 1;
    return busy != 0;
}

// Does not undo the drags: the footprint stays as it is until SetZone reads it again.
bool KxOpZoneCuboidEditor::Reset() {
    busy = 0;
    ClearEdit();
    return true;
}

void KxOpZoneCuboidEditor::ClearEdit() {
    kind = eNone;
    changed = 0;
    handles[0] = handles[1] = -1;
}

KxOpZone* KxOpZoneCuboidEditor::GetZone() const {
    return zone;
}

bool KxOpZoneCuboidEditor::HitHandle(const KxLPickFrustum& frustum, KxLVec3f* point) {
    if (footprint.corners.size() != size_t(kCorners)) return false;
    // The face is split along the diagonal between corners 0 and 2. A miss on both triangles
    // leaves the kind and handles of the last hit in place.
    const int32_t triangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (const auto& t : triangles) {
        KxLPickQuery query = {};
        query.planeMask = 0x3f;
        query.request = kHandleRequest;
        const KxLVec3f* c = footprint.corners.data();
        if (!KxLPickFrustumTestTriangle(&frustum, &query, &c[t[0]], &c[t[1]], &c[t[2]])) continue;
        lastPoint = query.hitPoint;
        if (point) *point = query.hitPoint;
        const uint32_t bits = query.result;
        handles[0] = handles[1] = -1;
        // Corners are tested before edges, since a pick near a corner can be near its edges too.
        if (bits & eKxLPickSnapCorners) {
            kind = eCorner;
            handles[0] = t[VertexOf(bits)];
            return true;
        }
        if (bits & eKxLPickSnapEdges) {
            // Edge bits 1 AB, 2 BC, 4 CA; the highest names the edge.
            const int32_t from = bits & 4 ? 2 : bits & 2 ? 1 : 0;
            const int32_t j = t[from], k = t[(from + 1) % 3];
            // Corners two apart are joined by the diagonal, which is no edge of the footprint, so
            // a snap to it counts as a hit on the face.
            if (Wrap(j - k) != 2) {
                kind = eEdge;
                handles[0] = j;
                handles[1] = k;
                return true;
            }
        }
        kind = eMove;
        handles[0] = 0;
        return true;
    }
    return false;
}

void KxOpZoneCuboidEditor::DragTo(const KxLVec3f& point) {
    if (kind == eNone || footprint.corners.size() != size_t(kCorners)) return;
    const KxLVec3f p = kx_zone::OntoPlane(point, footprint.GetTopPlane());
    // lastPoint is not advanced here, so movements too small to count add up until they pass the
    // tolerance.
    if (kx_zone::Coincide(p, lastPoint)) return;
    switch (kind) {
        case eCorner:
            if (!DragCorner(p)) return;
            break;
        case eEdge:
            DragEdge(p);
            break;
        case eMove:
            for (KxLVec3f& corner : footprint.corners)
                corner = kx_zone::Add(corner, kx_zone::Sub(p, lastPoint));
            break;
        default:
            break;
    }
    lastPoint = p;
    changed = 1;
}

// The opposite corner stays fixed and the neighbours become the projections of p onto the two
// sides through it. With (0, 0) fixed, dragging (4, 3) to (5, 2) moves (0, 3) to (0, 2) and (4, 0)
// to (5, 0).
bool KxOpZoneCuboidEditor::DragCorner(const KxLVec3f& p) {
    std::vector<KxLVec3f>& c = footprint.corners;
    const int32_t i = handles[0];
    const KxLVec3f fixed = c[size_t(Wrap(i + 2))];
    const int32_t neighbours[2] = {Wrap(i + 1), Wrap(i - 1)};
    // Kept aside until both sides have passed the test below, so a refused drag leaves the
    // footprint whole.
    KxLVec3f moved[2];
    // Counts the sides that p has crossed. Crossing one mirrors the rectangle and reverses its
    // corner order; crossing both turns it half round and keeps the order.
    int32_t obtuse = 0;
    for (int32_t n = 0; n < 2; ++n) {
        const KxLVec3f& old = c[size_t(neighbours[n])];
        moved[n] = kx_zone::OntoLine(p, fixed, kx_zone::Unit(kx_zone::Sub(old, fixed)));
        if (kx_zone::Coincide(p, moved[n])) return false;
        if (AngleBetween(kx_zone::Sub(lastPoint, old), kx_zone::Sub(p, moved[n])) > std::numbers::pi / 2)
            ++obtuse;
    }
    // Dragged over one of its edges: the neighbours trade places, so the order stays a rectangle.
    if (obtuse == 1) std::swap(moved[0], moved[1]);
    c[size_t(neighbours[0])] = moved[0];
    c[size_t(neighbours[1])] = moved[1];
    c[size_t(i)] = p;
    return true;
}

void KxOpZoneCuboidEditor::DragEdge(const KxLVec3f& p) {
    std::vector<KxLVec3f>& c = footprint.corners;
    KxLVec3f& a = c[size_t(handles[0])];
    KxLVec3f& b = c[size_t(handles[1])];
    // Taken before either corner moves, because a and b refer into the footprint and the direction
    // would change with them.
    const KxLVec3f along = kx_zone::Unit(kx_zone::Sub(b, a));
    a = kx_zone::OntoLine(a, p, along);
    b = kx_zone::OntoLine(b, p, along);
}

void KxOpZoneCuboidEditor::SetTop(double height) {
    SetHeight(&footprint.top, height, eTop);
}

void KxOpZoneCuboidEditor::SetBottom(double height) {
    SetHeight(&footprint.bottom, height, eBottom);
}

// The corners keep their old z; Commit hands the new heights to the creator, which keeps its
// points on the top plane.
void KxOpZoneCuboidEditor::SetHeight(double* stored, double height, int32_t heightKind) {
    if (std::fabs(height - *stored) <= kx_zone::kTolerance) return;
    *stored = height;
    changed = 1;
    kind = heightKind;
    handles[0] = 0;
}

void KxOpZoneCuboidEditor::DrawHandles(KxOaViewer* viewer) {
    KxOglGraphics* graphics = viewer ? viewer->graphics : nullptr;
    if (!graphics) return;
    graphics->BeginScreenPass();
    graphics->SetColour(KxOpZoneGetDefaultColour(), 1.0);
    for (int32_t i = 0; i < int32_t(footprint.corners.size()); ++i) {
        KxLVec3f pixel;
        if (!viewer->WorldToWindow(footprint.corners[size_t(i)], &pixel, false, false)) continue;
        const bool filled = kind == eMove || i == handles[0] || i == handles[1];
        graphics->DrawRectangle2D({pixel.x - kHandleHalfSize, pixel.y - kHandleHalfSize},
                                  {pixel.x + kHandleHalfSize, pixel.y + kHandleHalfSize}, filled);
    }
    graphics->EndScreenPass();
}

void KxOpZoneCuboidEditor::DrawOutline(KxOaViewer* viewer) {
    KxOglGraphics* graphics = viewer ? viewer->graphics : nullptr;
    if (!graphics || footprint.corners.empty()) return;
    KxUPtrVector<KxLVec3f> loop;
    // The loop stores addresses, so the corner must be taken by reference; a copy would leave
    // pointers to a dead variable.
    for (KxLVec3f& corner : footprint.corners) loop.PushBack(&corner);
    loop.PushBack(&footprint.corners.front());
    graphics->BeginPass3D();
    graphics->SetColour(KxOpZoneGetDefaultColour(), 1.0);
    graphics->DrawPolyline3D(loop);
    graphics->EndPass3D();
}

KxOpZone* KxOpZoneCuboidEditor::Commit() {
    if (!changed || footprint.corners.size() != size_t(kCorners)) return nullptr;
    // Without a picked handle corner 0 serves. Either diagonal pair describes the same rectangle
    // in the footprint's own frame.
    const int32_t handle = handles[0] < 0 ? 0 : handles[0];
    KxOpZoneCuboidCreator creator;
    creator.mode = KxOpZoneCuboidCreator::eTwoPoints;
    creator.SetTop(footprint.top);
    creator.SetBottom(footprint.bottom);
    const KxOpZoneFrame& f = footprint.frame;
    creator.SetFrame(f.centre, f.x, f.y, f.normal);
    creator.AddPoint(footprint.corners[size_t(handle)]);
    creator.AddPoint(footprint.corners[size_t(Wrap(handle + 2))]);
    auto* made = static_cast<KxOpZoneCuboid*>(creator.CreateZone());
    // The points made no zone, so the footprint is read back from the held one and the edit is
    // dropped.
    if (!made) {
        if (zone) zone->GetFootprint(&footprint);
        ClearEdit();
        return nullptr;
    }
    // Further edits start from the new zone, which belongs to the caller; the earlier one is
    // neither changed nor deleted.
    zone = made;
    ClearEdit();
    return made;
}
