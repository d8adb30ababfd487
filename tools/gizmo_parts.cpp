/*
 * Draws the handles and outlines of a gizmo, grows its bounding box and tells whether a pick
 * frustum touches them. Each part but the clip box keeps its geometry in part units; W and V turn
 * it into world points and vectors of the given frame, and Render and HitTest use the same
 * conversion, so a handle is picked where it is drawn. A hit goes through the shared pick query
 * and its distance is copied out; choosing between overlapping parts is left to the caller, who
 * has the priority and that distance. Parts keep no state between frames beyond their geometry,
 * colour, owner and drag handler.
 */
#include "tools/gizmo_parts.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "math/rotation.h"
#include "tools/drag_handler.h"
#include "tools/gizmo.h"
#include "viewer/viewer.h"

namespace {

// Indexes from x, so it relies on x, y and z lying next to each other in memory, and axis must be
// 0, 1 or 2. Unit(1, 0.8) gives (0, 0.8, 0).
KxLVec3f Unit(int32_t axis, double length) {
    KxLVec3f v = {0.0, 0.0, 0.0};
    (&v.x)[axis] = length;
    return v;
}

KxLVec3f Sum(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f Diff(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// W: a point in part units to the world; V: a vector in part units to the world.
KxLVec3f W(const KxOpGizmoFrame& frame, const KxLVec3f& units) {
    return frame.ToWorldPoint(frame.GetLocalPoint(units));
}

// Scales by the frame size but adds no origin, so the result suits edges and normals, not
// positions. A vector of length 1 comes out frame.size long before the frame's own transform,
// which matters to callers that need a unit normal.
KxLVec3f V(const KxOpGizmoFrame& frame, const KxLVec3f& units) {
    return frame.ToWorldVector({units.x * frame.size, units.y * frame.size, units.z * frame.size});
}

// Writes the distance only on a hit, so callers can chain tests with || and keep the value of the
// one that succeeded.
bool TriangleHit(const KxLPickFrustum& frustum, KxLPickQuery* query, const KxLVec3f& a, const KxLVec3f& b,
                 const KxLVec3f& c, double* distance) {
    if (!KxLPickFrustumTestTriangle(&frustum, query, &a, &b, &c)) return false;
    *distance = query->distance;
    return true;
}

// The parallelogram at the corner, filled at the alpha, then its two outer edges or its whole
// outline opaque.
void DrawFilledThenEdges(KxOpGizmoPart* part, KxOglGraphics* g, bool highlighted, double fillAlpha,
                         const KxLVec3f& corner, const KxLVec3f& u, const KxLVec3f& v, bool wholeOutline) {
    // Lighting goes off so that the flat colour and its alpha are drawn as set.
    g->EnableLighting(false);
    part->SetColour(g, highlighted, fillAlpha);
    g->DrawRectangle3D(corner, u, v, true);
    part->SetColour(g, highlighted, 1.0);
    if (wholeOutline) {
        g->DrawRectangle3D(corner, u, v, false);
        return;
    }
    // The two edges drawn meet at the corner opposite the origin corner. The two that leave the
    // corner itself are skipped; for a square at the gizmo's origin they run along the axes, where
    // the arrows are.
    const KxLVec3f far = Sum(Sum(corner, u), v);
    g->DrawLine3D(Sum(corner, u), far);
    g->DrawLine3D(Sum(corner, v), far);
}

}  // namespace

KxOpGizmoPart::KxOpGizmoPart(const KxLVec3f& colour, const char* name, bool passiveFlag)
    : passive(passiveFlag ? 1 : 0), m_colour(colour) {
    m_name.Assign(name);
}

// The part owns its handler, so whoever passed one in must not delete it too. A part without a
// handler deletes null, which does nothing.
KxOpGizmoPart::~KxOpGizmoPart() {
    delete m_handler;
}

// By default a part adds nothing to the gizmo's box. Balls, squares, triangles and quarter discs
// keep this form, so an active gizmo's bounds come from its arrow tips.
void KxOpGizmoPart::ExtendBounds(const KxOpGizmoFrame&, KxOaViewer*, KxLBox3f*) {}

bool KxOpGizmoPart::HitTest(const KxOpGizmoFrame&, const KxLPickFrustum&, KxLPickQuery*, double*) {
    return false;
}

// A part that has not been given an owner has no highlight colour to ask for and keeps its own, as
// a passive part does even when told it is highlighted.
KxLVec3f KxOpGizmoPart::ColourFor(bool highlighted) const {
    if (highlighted && !IsPassive() && m_owner) return m_owner->GetHighlightColour();
    return m_colour;
}

void KxOpGizmoPart::SetColour(KxOglGraphics* graphics, bool highlighted, double alpha) {
    graphics->SetColour(ColourFor(highlighted), alpha);
}

void KxOpGizmoPart::SetMaterial(KxOglGraphics* graphics, bool highlighted, double alpha) {
    graphics->SetMaterial({0, 0, 0}, ColourFor(highlighted), {0, 0, 0}, alpha, 0.0);
}

// Takes ownership of the new handler; null just removes the old one. Setting the handler already
// held must return early, or it would be deleted and then kept as a dangling pointer.
void KxOpGizmoPart::SetDragHandler(KxOpDragHandler* handler) {
    if (handler == m_handler) return;
    delete m_handler;
    m_handler = handler;
}

void KxOpActiveGizmoPart::SetMaterial(KxOglGraphics* graphics, bool highlighted, double alpha) {
    graphics->SetMaterial({0, 0, 0}, ColourFor(highlighted), {1, 1, 1}, alpha, 0.05);
}

KxOpActivePointGizmoPart::KxOpActivePointGizmoPart(const KxLVec3f& colour, const char* name,
                                                   const KxLVec3f& position)
    : KxOpActiveGizmoPart(colour, name, 3), m_position(position) {}

void KxOpActivePointGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g,
                                      bool highlighted) {
    g->EnableLighting(true);
    SetMaterial(g, highlighted, 1.0);
    // One part unit is frame.size long, so the ball's radius is a tenth of a unit.
    g->DrawSphere(W(frame, m_position), frame.size / 10.0);
}

// Tests the centre point only, not the drawn sphere, so how close the cursor must come depends on
// the width of the pick frustum and not on the ball's radius.
bool KxOpActivePointGizmoPart::HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum,
                                       KxLPickQuery* query, double* distance) {
    const KxLVec3f p = W(frame, m_position);
    if (!KxLPickFrustumTestPoint(&frustum, query, &p)) return false;
    *distance = query->distance;
    return true;
}

KxOpAxisGizmoPart::KxOpAxisGizmoPart(const KxLVec3f& colour, const char* name, int32_t axis, double length,
                                     bool withHandler)
    : KxOpActiveGizmoPart(colour, name, 2), m_axis(axis), m_length(length) {
    if (withHandler) SetDragHandler(new KxOpLineTranslateDragHandler(axis, 3));
}

void KxOpAxisGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g, bool highlighted) {
    const KxLVec3f o = frame.GetWorldOrigin();
    // The shaft takes the first 80% of the length and the cone the rest: with a length of 1 the
    // shaft ends at 0.8 and the tip is at 1. The thicknesses below follow the frame size alone, so
    // a longer arrow is not a thicker one.
    const KxLVec3f shaftEnd = W(frame, Unit(m_axis, 0.8 * m_length));
    const double s = frame.size;
    g->EnableLighting(true);
    SetMaterial(g, highlighted, 1.0);
    g->DrawCylinder(o, shaftEnd, s / 20.0);
    g->DrawCone(shaftEnd, W(frame, Unit(m_axis, m_length)), s / 10.0, 0.0);
}

// Only the tip is added; the shaft's root at the gizmo origin and the cone's width are not.
void KxOpAxisGizmoPart::ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer*, KxLBox3f* box) {
    const KxLVec3f tip = W(frame, Unit(m_axis, m_length));
    KxLBox3fExtendByPoint(box, &tip);
}

bool KxOpAxisGizmoPart::HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum,
                                KxLPickQuery* query, double* distance) {
    // An arrow that cannot be dragged must not win the pick, since its priority of 2 would hide
    // the square or disc under it.
    if (!GetDragHandler()) return false;
    const KxLVec3f o = frame.GetWorldOrigin();
    const KxLVec3f tip = W(frame, Unit(m_axis, m_length));
    // The arrow is tested as a line from the origin to the tip, without the thickness of shaft and
    // cone.
    if (!KxLPickFrustumTestSegment(&frustum, query, &o, &tip)) return false;
    *distance = query->distance;
    return true;
}

KxOpActiveSquareGizmoPart::KxOpActiveSquareGizmoPart(const KxLVec3f& colour, const char* name, int32_t a,
                                                     int32_t b, double size)
    : KxOpActiveGizmoPart(colour, name, 1), m_a(a), m_b(b), m_size(size) {
    SetDragHandler(new KxOpPlaneTranslateDragHandler(a, b, 3));
}

void KxOpActiveSquareGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g,
                                       bool highlighted) {
    DrawFilledThenEdges(this, g, highlighted, 0.5, frame.GetWorldOrigin(), V(frame, Unit(m_a, m_size)),
                        V(frame, Unit(m_b, m_size)), false);
}

// Splits the square along the diagonal from the origin to the far corner and tests the two halves.
// They lie in one plane, so the first half hit settles the answer and the other is not tried.
bool KxOpActiveSquareGizmoPart::HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum,
                                        KxLPickQuery* query, double* distance) {
    const KxLVec3f o = frame.GetWorldOrigin();
    const KxLVec3f ea = W(frame, Unit(m_a, m_size)), eb = W(frame, Unit(m_b, m_size));
    const KxLVec3f eab = W(frame, Sum(Unit(m_a, m_size), Unit(m_b, m_size)));
    return TriangleHit(frustum, query, o, ea, eab, distance) ||
           TriangleHit(frustum, query, o, eab, eb, distance);
}

KxOpActiveTriGizmoPart::KxOpActiveTriGizmoPart(const KxLVec3f& colour, const char* name, int32_t a, int32_t b,
                                               double size)
    : KxOpActiveGizmoPart(colour, name, 1), m_a(a), m_b(b), m_size(size) {
    SetDragHandler(new KxOpWindowPlaneScaleDragHandler(a, b, 2));
}

void KxOpActiveTriGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g,
                                    bool highlighted) {
    const KxLVec3f o = frame.GetWorldOrigin();
    // Both corners lie m_size along their axes, the same points HitTest uses.
    const KxLVec3f a = Sum(o, V(frame, Unit(m_a, m_size))), b = Sum(o, V(frame, Unit(m_b, m_size)));
    g->EnableLighting(false);
    SetColour(g, highlighted, 0.5);
    g->DrawTriangle3D(o, a, b, true);
    SetColour(g, highlighted, 1.0);
    // Only the slanted edge is drawn opaque; the other two lie on the axes.
    g->DrawLine3D(a, b);
}

bool KxOpActiveTriGizmoPart::HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum,
                                     KxLPickQuery* query, double* distance) {
    return TriangleHit(frustum, query, frame.GetWorldOrigin(), W(frame, Unit(m_a, m_size)),
                       W(frame, Unit(m_b, m_size)), distance);
}

KxOpActiveQuadrantGizmoPart::KxOpActiveQuadrantGizmoPart(const KxLVec3f& colour, const char* name, int32_t a,
                                                         int32_t b, double radius)
    : KxOpActiveGizmoPart(colour, name, 1), m_a(a), m_b(b), m_radius(radius) {}

void KxOpActiveQuadrantGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g,
                                         bool highlighted) {
    const KxLVec3f o = frame.GetWorldOrigin();
    const KxLVec3f start = W(frame, Unit(m_a, m_radius)), end = W(frame, Unit(m_b, m_radius));
    // The cross product is taken in part space and then turned into the world. Its sign follows
    // the order of the axes: 0 and 1 give +z, while 0 and 2 give -y, so the quarter turn about it
    // leads from a to b in both cases.
    const KxLVec3f normal = V(frame, KxLVec3fCrossOf(Unit(m_a, 1.0), Unit(m_b, 1.0)));
    g->EnableLighting(false);
    SetColour(g, highlighted, 0.5);
    g->DrawArc3D(o, start, end, normal, true);
    SetColour(g, highlighted, 1.0);
    g->DrawArc3D(o, start, end, normal, false);
    g->DrawLine3D(o, start);
    g->DrawLine3D(o, end);
}

// Walks a fan of m_segments triangles round the origin from axis a to axis b. With 10 segments
// each step turns 9 degrees. The chords cut slightly inside the true arc, by about 0.3% of the
// radius at most.
bool KxOpActiveQuadrantGizmoPart::HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum,
                                          KxLPickQuery* query, double* distance) {
    const KxLVec3f o = frame.GetWorldOrigin();
    const KxLVec3f end = W(frame, Unit(m_b, m_radius));
    // V scales the normal by the frame size, so it is brought back to length 1 before it serves as
    // a rotation axis.
    const KxLVec3f n = KxLVec3fUnitOf(V(frame, KxLVec3fCrossOf(Unit(m_a, 1.0), Unit(m_b, 1.0))));
    KxLRotation step;
    KxLRotationSetAxisAngle(&step, &n, (M_PI / 2.0) / m_segments);
    // The rim is kept as a vector from the origin, because the step rotates about an axis through
    // zero; the origin is added back for each triangle.
    KxLVec3f rim = Diff(W(frame, Unit(m_a, m_radius)), o);
    for (int32_t i = 0; i < m_segments; ++i) {
        KxLVec3f next;
        KxLRotationRotateVector(&next, &rim, &step);
        const KxLVec3f a = Sum(o, rim);
        // The last triangle ends on the exact point of axis b rather than on the rotated rim, so
        // rounding gathered over the steps cannot leave a gap along that edge.
        const KxLVec3f b = i + 1 == m_segments ? end : Sum(o, next);
        if (TriangleHit(frustum, query, o, a, b, distance)) return true;
        rim = next;
    }
    return false;
}

KxOpCenteredSquareGizmoPart::KxOpCenteredSquareGizmoPart(const KxLVec3f& colour, const char* name, int32_t a,
                                                         int32_t b, double halfSize)
    : KxOpPassiveGizmoPart(colour, name), m_a(a), m_b(b), m_halfSize(halfSize) {}

void KxOpCenteredSquareGizmoPart::Render(const KxOpGizmoFrame& frame, KxOaViewer*, KxOglGraphics* g,
                                         bool highlighted) {
    const double h = m_halfSize;
    // Starts at the corner (-h, -h) and spans 2h each way, so a half size of 1 covers -1 to 1 on
    // both axes. Unlike the active square it gets its whole outline, as no edge lies on an axis.
    DrawFilledThenEdges(this, g, highlighted, 0.1, W(frame, Sum(Unit(m_a, -h), Unit(m_b, -h))),
                        V(frame, Unit(m_a, 2 * h)), V(frame, Unit(m_b, 2 * h)), true);
}

void KxOpCenteredSquareGizmoPart::ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer*, KxLBox3f* box) {
    const double h = m_halfSize;
    const KxLVec3f c = W(frame, Sum(Unit(m_a, -h), Unit(m_b, -h)));
    const KxLVec3f far = Sum(Sum(c, V(frame, Unit(m_a, 2 * h))), V(frame, Unit(m_b, 2 * h)));
    KxLBox3fExtendByPoint(box, &c);
    KxLBox3fExtendByPoint(box, &far);
}

namespace {

// The eight corners of the viewer's clip box, when its set is enabled in box mode.
bool ClipBoxCorners(KxOaViewer* viewer, KxLVec3f corners[8]) {
    // The viewer is checked for null before its clip planes are read. Callers may use the corners
    // only when this returns true, which also needs all eight to have been filled in.
    if (!viewer || !viewer->clipPlanes.IsEnabled() || viewer->clipPlanes.GetMode() != 1) return false;
    return viewer->clipPlanes.GetBoxCorners(corners) == 8;
}

}  // namespace

// Ignores the frame: the box comes from the viewer's clip planes, so it does not follow the
// gizmo's size or placement.
void KxOpClipBoxGizmoPart::Render(const KxOpGizmoFrame&, KxOaViewer* viewer, KxOglGraphics* g,
                                  bool highlighted) {
    KxLVec3f c[8];
    if (!ClipBoxCorners(viewer, c)) return;
    // Corners 3, 1 and 4 are taken as the neighbours of corner 0, so the three differences are the
    // edges of the box that meet there. This depends on the order in which GetBoxCorners fills the
    // array.
    const KxLVec3f u = Diff(c[3], c[0]), v = Diff(c[1], c[0]), w = Diff(c[4], c[0]);
    // The faint fill must not write depth, or it would hide things drawn later inside or behind
    // the box. Depth writing goes back on before the outline, and later drawing relies on that.
    g->SetDepthMask(false);
    g->EnableLighting(false);
    SetColour(g, highlighted, 0.1);
    g->DrawBox(c[0], u, v, w, true);
    g->SetDepthMask(true);
    SetColour(g, highlighted, 1.0);
    g->DrawBox(c[0], u, v, w, false);
}

void KxOpClipBoxGizmoPart::ExtendBounds(const KxOpGizmoFrame&, KxOaViewer* viewer, KxLBox3f* box) {
    KxLVec3f c[8];
    if (!ClipBoxCorners(viewer, c)) return;
    for (const KxLVec3f& p : c) KxLBox3fExtendByPoint(box, &p);
}
