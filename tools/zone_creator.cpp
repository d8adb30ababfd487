// Boxes are found in the frame's own coordinates, where the top face is a plane of constant z;
// the zone then carries the way back to world as its placement.
#include "tools/zone_creator.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "math/box.h"
#include "tools/zone.h"
#include "tools/zone_geometry.h"

namespace {

// Turns two or three picked points on a reference plane into a box zone, and draws a preview while
// they are being placed. The frame and top height have to be set before points are added, since
// each point is moved onto the top plane as it arrives and is not adjusted later. Creation maps
// the points into a local frame whose z is the plane's normal, takes their bounds there and stores
// the inverse mapping as the zone's placement. The preview repeats the same constructions with the
// cursor as the next point.
constexpr double kTurnTolerance = 1e-12;

KxLVec3f Apply(const KxLAffine3f& a, const KxLVec3f& p) {
    KxLVec3f out;
    KxLAffine3fTransformPoint(&out, &p, &a);
    return out;
}

KxLBox3f BoundsOf(const KxLVec3f* points, int count) {
    // Starts inverted, so a count of 0 returns an empty box.
    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    for (int i = 0; i < count; ++i) KxLBox3fExtendByPoint(&box, &points[i]);
    return box;
}

// The box zone of the local box under the way back from the local frame.
KxOpZone* ZoneOf(const KxLBox3f& box, const KxLAffine3f& local) {
    auto* zone = new KxOpZoneCuboid(box);
    // The inverse is needed because local leads from world into the box's space, while a zone's
    // placement leads out. For an identity the constructor's exact identity is kept, which the
    // zone's own shortcuts test for.
    if (!kx_zone::IsExactIdentity(local)) {
        KxLAffine3f back;
        KxLAffine3fInverse(&local, &back);
        zone->SetTransform(back);
    }
    return zone;
}

// Filled at the default alpha, then outlined opaque.
void DrawParallelogram(KxOglGraphics* graphics, const KxLVec3f& corner, const KxLVec3f& u,
                       const KxLVec3f& v) {
    const KxLVec3f colour = KxOpZoneGetDefaultColour();
    graphics->SetColour(colour, KxOpZoneGetDefaultAlpha());
    graphics->DrawRectangle3D(corner, u, v, true);
    graphics->SetColour(colour, 1.0);
    graphics->DrawRectangle3D(corner, u, v, false);
}

}  // namespace

void KxOpZoneCuboidCreator::AddPoint(const KxLVec3f& point) {
    points.push_back(kx_zone::OntoPlane(point, KxOpZoneFootprint::TopPlaneOf(frame, top)));
}

void KxOpZoneCuboidCreator::SetFrame(const KxLVec3f& centre, const KxLVec3f& x, const KxLVec3f& y,
                                     const KxLVec3f& normal) {
    frame = {centre, x, y, normal};
}

// The number of points must match the mode exactly, otherwise the result is null. The points are
// kept, and the caller owns the zone.
KxOpZone* KxOpZoneCuboidCreator::CreateZone() {
    if (mode == eTwoPoints && points.size() == 2) return CreateFromTwoPoints();
    if (mode == eThreePoints && points.size() == 3) return CreateFromThreePoints();
    return nullptr;
}

KxLAffine3f KxOpZoneCuboidCreator::GetLocalFrame() const {
    // The two turns together map the unit normal onto +z and the normal-free part of x onto +x,
    // so their matrix has the frame's unit axes as its columns.
    const KxLVec3f n = kx_zone::Unit(frame.normal);
    // Removing the part along the normal squares a slanted x: n (0, 0, 1) and x (1, 0, 1) give (1,
    // 0, 0). An x parallel to the normal would leave nothing to normalise.
    const KxLVec3f x = kx_zone::Unit(kx_zone::Sub(frame.x, kx_zone::Scale(n, kx_zone::Dot(frame.x, n))));
    // Derived from the other two axes instead of frame.y, so the three are perpendicular whatever
    // y was set.
    const KxLVec3f y = KxLVec3fCrossOf(n, x);
    KxLAffine3f local;
    const KxLVec3f axes[3] = {x, y, n};
    for (int j = 0; j < 3; ++j) {
        local.linear.m[0 * 3 + j] = axes[j].x;
        local.linear.m[1 * 3 + j] = axes[j].y;
        local.linear.m[2 * 3 + j] = axes[j].z;
    }
    local.translation = kx_zone::Scale(frame.centre, -1);
    return local;
}

KxOpZone* KxOpZoneCuboidCreator::CreateFromTwoPoints() const {
    const KxLVec3f& p0 = points[0];
    const KxLVec3f& p1 = points[1];
    if (kx_zone::Coincide(p0, p1)) return nullptr;
    // The third point supplies the depth. With normal +z, top 3 and bottom 0, points (0, 0, 3) and
    // (4, 2, 3) add (4, 2, 0), and the bounds become (0, 0, 0) to (4, 2, 3).
    const KxLVec3f p2 = kx_zone::Sub(p1, kx_zone::Scale(kx_zone::Unit(frame.normal), top - bottom));
    const KxLAffine3f local = GetLocalFrame();
    if (kx_zone::IsExactIdentity(local)) {
        const KxLVec3f all[3] = {p0, p1, p2};
        return ZoneOf(BoundsOf(all, 3), local);
    }
    const KxLVec3f all[3] = {Apply(local, p0), Apply(local, p1), Apply(local, p2)};
    return ZoneOf(BoundsOf(all, 3), local);
}

KxOpZone* KxOpZoneCuboidCreator::CreateFromThreePoints() const {
    const KxLVec3f& p0 = points[0];
    const KxLVec3f& p1 = points[1];
    if (kx_zone::Coincide(p0, p1)) return nullptr;
    const KxLVec3f side = kx_zone::Unit(kx_zone::Sub(p0, p1));
    // Slides the third point parallel to the first edge until it is square to it at p1. With p0
    // (4, 0, 3), p1 (0, 0, 3) and a third point (1, 2, 3), e is (0, 2, 3).
    const KxLVec3f e =
        kx_zone::Sub(points[2], kx_zone::Scale(side, kx_zone::Dot(kx_zone::Sub(points[2], p1), side)));
    // A third point on the line through p0 and p1 slides onto p1 and spans no rectangle.
    if (kx_zone::Coincide(p1, e) || kx_zone::Coincide(e, p0)) return nullptr;

    KxLAffine3f local = GetLocalFrame();
    KxLVec3f l0 = Apply(local, p0);
    const KxLVec3f l1 = Apply(local, p1);
    KxLVec3f le = Apply(local, e);
    // Of the two edges at the middle point, the one nearer +x is turned onto it (about z: both
    // lie in the top plane).
    const KxLVec3f first = kx_zone::Unit(kx_zone::Sub(le, l1));
    const KxLVec3f second = kx_zone::Unit(kx_zone::Sub(l0, l1));
    const KxLVec3f d = first.x >= second.x ? first : second;
    const KxLVec3f plusX = {1, 0, 0};
    if (kx_zone::Distance(d, plusX) > kTurnTolerance) {
        // A unit vector in the plane holds its own cosine and sine. For d (0.6, 0.8) the turn
        // gives x = 0.36 + 0.64 = 1 and y = -0.48 + 0.48 = 0.
        const double c = d.x, s = d.y;
        const KxLAffine3f turn = {{{c, -s, 0, s, c, 0, 0, 0, 1}}, {0, 0, 0}};
        l0 = Apply(turn, l0);
        le = Apply(turn, le);
        const KxLAffine3f before = local;
        // The turn is joined to local so that the inverse taken in ZoneOf undoes it as well.
        KxLAffine3fMultiply(&local, &before, &turn);
    }
    // Since p1 is the right-angled corner, l0 and le are diagonal and bound the rectangle without
    // it. The lowered copy of le adds the depth.
    const KxLVec3f all[3] = {l0, {le.x, le.y, le.z - (top - bottom)}, le};
    return ZoneOf(BoundsOf(all, 3), local);
}

void KxOpZoneCuboidCreator::Draw(KxOglGraphics* graphics, const KxLVec3f& cursor) {
    if (!graphics || points.empty() || points.size() > 2) return;
    const KxLVec3f& p0 = points[0];
    if (mode == eTwoPoints && points.size() == 1) {
        if (kx_zone::Coincide(p0, cursor)) return;
        const KxLAffine3f local = GetLocalFrame();
        const KxLVec3f l0 = Apply(local, p0);
        const KxLVec3f lc = Apply(local, cursor);
        // The smaller coordinates with positive lengths cover a cursor on any side: (4, 0) and (1,
        // 2) give corner (1, 0), width 3 and height 2. Taking z from the first point keeps the
        // preview in its plane.
        const KxLVec3f corner = {std::fmin(l0.x, lc.x), std::fmin(l0.y, lc.y), l0.z};
        KxLAffine3f back;
        KxLAffine3fInverse(&local, &back);
        KxLMatrix4f matrix;
        KxLMatrix4fFromMatrix3f(&matrix, &back);
        graphics->PushMatrix();
        graphics->MultMatrix(matrix.m);
        DrawParallelogram(graphics, corner, {std::fabs(lc.x - l0.x), 0, 0}, {0, std::fabs(lc.y - l0.y), 0});
        graphics->PopMatrix();
    } else if (mode == eThreePoints && points.size() == 1) {
        graphics->SetColour(KxOpZoneGetDefaultColour(), 1.0);
        graphics->DrawLine3D(p0, cursor);
    } else if (mode == eThreePoints) {
        const KxLVec3f& p1 = points[1];
        // Points the opposite way to the side in CreateFromThreePoints, but side enters the
        // projection twice, so e comes out the same.
        const KxLVec3f side = kx_zone::Unit(kx_zone::Sub(p1, p0));
        const KxLVec3f e =
            kx_zone::Sub(cursor, kx_zone::Scale(side, kx_zone::Dot(kx_zone::Sub(cursor, p1), side)));
        DrawParallelogram(graphics, p1, kx_zone::Sub(e, p1), kx_zone::Sub(p0, p1));
    }
}
