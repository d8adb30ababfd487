// Simple solids, arcs and view backgrounds in immediate mode, scaled and moved from unit tables.
#include "graphics/opengl/prim.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/opengl/opengl_options.h"
#include "math/view_volume.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "viewer/camera.h"

namespace {

// Draws discs, sphere octants, tubes, boxes, arcs and viewport backgrounds with OpenGL
// immediate-mode calls. Init fills file-level tables of unit vectors once, and the disc, sphere
// and tube routines mirror, scale and shift those entries instead of computing angles; they return
// without drawing while the tables are empty. Tubes are built from the disc perimeter and capped
// by the public disc and sphere routines, arcs push points into a renderer object, and both shaded
// backgrounds run between BeginBackground and EndBackground. A separate process-wide renderer
// pointer serves only the forwarders. Drawing needs a current GL context.
constexpr int32_t kPrimInitialSegments = 256;
// One more than kPrimOctantRows, because a row divided into 8 steps has 9 points, both ends
// included.
constexpr int kPrimDiscPairs = 9;
constexpr int kPrimOctantRows = 8;
constexpr int kPrimOctantStrips = 8;
// The strips hold 17, 15, 13, 11, 9, 7, 5 and 3 vectors, 80 in all. It only sizes the reserve; the
// real extents are in g_prim_strip_first and g_prim_strip_count.
constexpr int kPrimOctantVectors = 80;

KxUComponent g_prim_component;
bool g_prim_force_clear = false;
std::vector<KxLVec2f> g_prim_circle;  // quarter circle, (1, 0) to (0, 1)
std::vector<KxLVec2f> g_prim_disc;    // (x, z) of the octant table's first row
std::vector<KxLVec3f> g_prim_octant;  // the octant's strips, one after another
// Start index and length of each strip within g_prim_octant. Both arrays are written together with
// the table and mean nothing without it.
int g_prim_strip_first[kPrimOctantStrips];
int g_prim_strip_count[kPrimOctantStrips];
// Owned: replacing or deleting it through the setters below destroys the object.
KxOglPrimitiveRenderer* g_prim_renderer = nullptr;
KxOglOGSDevice* g_prim_current_device = nullptr;

// Point i of row j of the octahedron face x + y + z = 1, normalised.
KxLVec3f PrimOctantPoint(int j, int i) {
    // Needs j + i <= 8 so that x stays non-negative. Rising j climbs towards +y, rising i moves
    // from the x axis towards z: j = 0, i = 4 gives (0.5, 0, 0.5), normalised to (0.7071, 0,
    // 0.7071). The literal 8.0 is tied to kPrimOctantRows, as are the 7/8 and 1/8 of the last
    // strip, so they must change together.
    return KxLVec3fUnitOf({double(kPrimOctantRows - j - i) / 8.0, double(j) / 8.0, double(i) / 8.0});
}

// Cuts the octant into bands between neighbouring rows, one triangle strip each, from the y = 0
// edge up to the pole. Every strip is wound counter-clockwise seen from outside and has an odd
// number of points; DrawSphereOctants relies on both.
void PrimBuildOctantTable() {
    g_prim_octant.clear();
    g_prim_octant.reserve(kPrimOctantVectors);
    for (int strip = 0; strip < kPrimOctantStrips - 1; ++strip) {
        g_prim_strip_first[strip] = int(g_prim_octant.size());
        const int lower = kPrimOctantRows - strip;  // points in the lower row beyond the upper row's
        // Zigzags between row strip and row strip + 1, starting at the x end. For strip 0, eight
        // pairs plus the closing point below make 17 vectors.
        for (int k = 0; k < lower; ++k) {
            g_prim_octant.push_back(PrimOctantPoint(strip, k));
            g_prim_octant.push_back(PrimOctantPoint(strip + 1, k));
        }
        // The row nearer y = 0 has one point more than the next, so this last point closes the
        // final triangle and makes the count odd.
        g_prim_octant.push_back(PrimOctantPoint(strip, lower));
        g_prim_strip_count[strip] = int(g_prim_octant.size()) - g_prim_strip_first[strip];
    }
    g_prim_strip_first[kPrimOctantStrips - 1] = int(g_prim_octant.size());
    // The cap triangle starts at its z-side corner, unlike the zigzag strips, which start at the x
    // side. This order keeps it counter-clockwise from outside.
    g_prim_octant.push_back(KxLVec3fUnitOf({0.0, 7.0 / 8.0, 1.0 / 8.0}));
    g_prim_octant.push_back(KxLVec3fUnitOf({1.0 / 8.0, 7.0 / 8.0, 0.0}));
    g_prim_octant.push_back({0.0, 1.0, 0.0});
    g_prim_strip_count[kPrimOctantStrips - 1] = 3;
}

void PrimBuildDiscTable() {
    g_prim_disc.clear();
    g_prim_disc.reserve(kPrimDiscPairs);
    for (int i = 0; i < kPrimDiscPairs; ++i) {
        // Row 0 lies in the plane y = 0, so x and z alone form a unit vector. The points are even
        // along the straight edge, not in angle: the first step spans about 8.1 degrees and the
        // ones beside the middle about 14.0.
        const KxLVec3f p = PrimOctantPoint(0, i);
        g_prim_disc.push_back({p.x, p.z});
    }
}

// The 32-segment perimeter of the disc table in four quarter runs, as signed (x, z) directions;
// the runs meet in repeated points and the last point closes the loop.
template <typename F>
void PrimForEachPerimeterDirection(F&& emit) {
    // Runs from +x through -z, -x and +z back to +x, which is counter-clockwise seen from +y.
    // There are 34 calls for 32 segments: (-1, 0) comes twice in a row where the second and third
    // runs meet, and (1, 0) both opens and closes the loop.
    const KxLVec2f* d = g_prim_disc.data();
    for (int i = 0; i < kPrimDiscPairs - 1; ++i) emit(d[i].x, -d[i].y);
    for (int i = kPrimDiscPairs - 1; i >= 0; --i) emit(-d[i].x, -d[i].y);
    for (int i = 0; i < kPrimDiscPairs - 1; ++i) emit(-d[i].x, d[i].y);
    for (int i = kPrimDiscPairs - 1; i >= 0; --i) emit(d[i].x, d[i].y);
}

// A solid of revolution about the y axis between a (at y = 0) and b (at y = -|a - b|). Caps at an
// end of radius 0 are left out when capZeroEnds is false.
void PrimDrawTube(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB, int32_t capType,
                  bool capZeroEnds) {
    // Tested before any GL call, so an early return leaves no matrix pushed and no primitive open.
    if (g_prim_disc.empty()) return;
    // Points from b to a, so after the rotation a is the +y end at the local origin and b lies at
    // y = -length.
    const KxLVec3f axis = {a.x - b.x, a.y - b.y, a.z - b.z};
    const double length = KxLVec3fLength(&axis);
    glPushMatrix();
    glTranslated(a.x, a.y, a.z);
    // Coincident ends have no direction to divide out; the rotation is skipped and the tube
    // collapses into the plane through a.
    if (length > 0.0) {
        // The rotation that takes +y to the axis direction.
        const KxLVec3f u = {axis.x / length, axis.y / length, axis.z / length};
        // The clamp keeps acos inside its domain when rounding pushes u.y just past 1 or -1.
        const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, u.y))) * 180.0 / std::numbers::pi;
        // The turning axis is the cross product of +y and u, which is (u.z, 0, -u.x). It vanishes
        // when u is vertical: up then needs no turn, and down needs a half turn about any
        // horizontal axis, here x.
        if (u.z != 0.0 || u.x != 0.0)
            glRotated(angle, u.z, 0.0, -u.x);
        else if (u.y < 0.0)
            glRotated(180.0, 1.0, 0.0, 0.0);
    }
    // The disc's perimeter walked the other way round (z mirrored): with the lower vertex first,
    // that winds the side counter-clockwise seen from outside, as the caps are.
    glBegin(GL_TRIANGLE_STRIP);
    PrimForEachPerimeterDirection([&](double x, double mirroredZ) {
        const double z = -mirroredZ;
        glNormal3d(x, 0.0, z);
        glVertex3d(radiusB * x, -length, radiusB * z);
        glVertex3d(radiusA * x, 0.0, radiusA * z);
    });
    glEnd();
    const bool capA = capZeroEnds || radiusA > 0.0, capB = capZeroEnds || radiusB > 0.0;
    if (capType == 1) {
        // DrawDisc faces +y, which is already outward at the a end.
        if (capA) KxOglPrim::DrawDisc({0.0, 0.0, 0.0}, radiusA, 0);
        if (capB) {
            // The half turn about x negates y and z, so a disc at y = +length lands on the b end
            // and faces away from the tube. It stays in force until glPopMatrix, so anything drawn
            // after it would be flipped too.
            glRotated(180.0, 1.0, 0.0, 0.0);
            KxOglPrim::DrawDisc({0.0, length, 0.0}, radiusB, 0);
        }
    } else if (capType == 2) {
        // 0x33 selects octants 0, 1, 4 and 5, those without the y mirror bit, which form the upper
        // hemisphere. 0xCC selects the other four for the b end.
        if (capA) KxOglPrim::DrawSphereOctants({0.0, 0.0, 0.0}, radiusA, 0x33);
        if (capB) KxOglPrim::DrawSphereOctants({0.0, -length, 0.0}, radiusB, 0xCC);
    }
    glPopMatrix();
}

// v rotated by the matrix of rows r.
KxLVec3f PrimRotate(const double r[9], const KxLVec3f& v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// The sweep from v to w about n (all unit): in (0, 2pi], a full turn when they coincide.
double PrimSweepAngle(const KxLVec3f& v, const KxLVec3f& w, const KxLVec3f& n) {
    // The cosine of 45 degrees. Near 0 and 180 degrees acos loses precision because the cosine is
    // flat there, so beyond this limit the angle comes from the sine instead.
    constexpr double kHalfRoot2 = 0.70710678118655;
    const double dot = KxLVec3fDot(&v, &w);
    const KxLVec3f cross = KxLVec3fCrossOf(v, w);
    double angle;
    if (dot > -kHalfRoot2 && dot < kHalfRoot2) {
        angle = std::acos(dot);
    } else {
        angle = std::asin(std::fmin(1.0, KxLVec3fLength(&cross)));
        // asin only gives 0 to 90 degrees, so a negative dot product moves the result to the
        // second quadrant.
        if (dot < 0.0) angle = std::numbers::pi - angle;
    }
    // The cross product pointing against n means the short way round runs backwards, and the final
    // line turns it into the long way. From +x to +y, n = +z gives pi/2, while n = -z gives -pi/2
    // and then 3pi/2.
    if (KxLVec3fDot(&cross, &n) < 0.0) angle = -angle;
    if (std::fabs(angle) <= 1e-12) return 2.0 * std::numbers::pi;
    return angle < 0.0 ? angle + 2.0 * std::numbers::pi : angle;
}

void PrimVertex(const KxLVec3f& p) {
    glVertex3d(p.x, p.y, p.z);
}

// Exactly a at t = 0 and b at t = 1; the horizon shading passes t between 0 and 1.
KxLVec3f PrimMix(const KxLVec3f& a, const KxLVec3f& b, double t) {
    return {a.x * (1.0 - t) + b.x * t, a.y * (1.0 - t) + b.y * t, a.z * (1.0 - t) + b.z * t};
}

// One vertex of the horizon outline: projected to the unit square, with the side it belongs to.
struct PrimHorizonVertex {
    double x;
    double y;
    double height;  // of its direction from the eye along up
    // Stored instead of derived from height, because a horizon crossing has height 0 and is
    // entered once for each side.
    bool above;
};

}  // namespace

void KxOglLineStripRenderer::AddPoint(const KxLVec3f& p) {
    glVertex3d(p.x, p.y, p.z);
}

void KxOglOpenGLArcRenderer::AddPoint(const KxLVec3f& p) {
    // Set before the vertex, which takes the current texture coordinate with it. It uses the
    // unmoved point, so the texture mapping does not shift with offset.
    glTexCoord2d(p.x, p.y);
    glVertex3d(p.x + offset.x, p.y + offset.y, p.z + offset.z);
}

KxOglOpenGLArcRenderer::~KxOglOpenGLArcRenderer() {
    // The object's lifetime spans the primitive: glBegin must come before its first point, the
    // caller must not call glEnd itself, and the object must be destroyed before the next glBegin.
    glEnd();
}

// The body runs only when KxUComponent::Init returns true. The option group has to be initialised
// before force_clear is read from it.
void KxOglPrim::Init() {
    if (!KxUComponent::Init(&g_prim_component, "KxOglPrim")) return;
    KxUError::Init();
    KxOglOpenGLOptions::Init();
    g_prim_force_clear = KxOglOpenGLOptions::GetForceClear();
    PrimBuildOctantTable();
    PrimBuildDiscTable();
    BuildCircleTable(kPrimInitialSegments);
}

void KxOglPrim::Term() {
    if (!KxUComponent::Term(&g_prim_component)) return;
    // Swapping with a temporary empties the vector and frees its storage, which puts the draw
    // routines back into their draw-nothing state.
    std::vector<KxLVec3f>().swap(g_prim_octant);
    std::vector<KxLVec2f>().swap(g_prim_disc);
    std::vector<KxLVec2f>().swap(g_prim_circle);
    KxOglOpenGLOptions::Term();
    KxUError::Term();
}

int32_t KxOglPrim::IsInitialised() {
    // Returns the count as it stands, so test it for nonzero and not for 1.
    return g_prim_component.initCount;
}

int32_t KxOglPrim::BuildCircleTable(int32_t segments) {
    // Integer division drops a remainder: 256 segments give 64 steps and 65 entries, while 10 give
    // 2 steps, a circle of 8.
    const int32_t quarter = segments / 4;
    if (quarter < 1) return 0;
    // The contents depend only on the size, so an equal size means the table is already right.
    if (size_t(quarter) + 1 == g_prim_circle.size()) return quarter;
    g_prim_circle.resize(size_t(quarter) + 1);
    const double step = (std::numbers::pi / 2.0) / double(quarter);
    for (int32_t k = 0; k <= quarter; ++k) g_prim_circle[k] = {std::cos(k * step), std::sin(k * step)};
    // The ends are set exactly because cos(pi/2) comes out as a tiny nonzero number; exact ends
    // let the mirrored quadrants meet without a gap.
    g_prim_circle.front() = {1.0, 0.0};
    g_prim_circle.back() = {0.0, 1.0};
    return quarter;
}

void KxOglPrim::GetCirclePoint(KxLVec2f* out, int32_t index) {
    const int32_t last = int32_t(g_prim_circle.size()) - 1;
    // An empty table makes last -1 and is caught here too, before any entry is read.
    if (last < 0 || index < 0 || index > 4 * last) {
        *out = {0.0, 0.0};
        return;
    }
    // Odd quadrants read the table backwards, even ones forwards, with signs to match. With 65
    // entries, index 96 reads entry 128 - 96 = 32 and gives (-0.7071, 0.7071), which is 135
    // degrees; index 256 comes back to entry 0.
    const KxLVec2f* t = g_prim_circle.data();
    if (index <= last)
        *out = t[index];
    else if (index <= 2 * last)
        *out = {-t[2 * last - index].x, t[2 * last - index].y};
    else if (index <= 3 * last)
        *out = {-t[index - 2 * last].x, -t[index - 2 * last].y};
    else
        *out = {t[4 * last - index].x, -t[4 * last - index].y};
}

const KxLVec2f* KxOglPrim::GetDiscTable() {
    // Points into the table's own storage, so it must not be kept past Term.
    return g_prim_disc.empty() ? nullptr : g_prim_disc.data();
}

const KxLVec3f* KxOglPrim::GetOctantTable() {
    return g_prim_octant.empty() ? nullptr : g_prim_octant.data();
}

bool KxOglPrim::GetForceClear() {
    // Gives the present value, including a change made by SetForceClear after Init.
    return g_prim_force_clear;
}

void KxOglPrim::SetForceClear(bool on) {
    g_prim_force_clear = on;
}

void KxOglPrim::DrawDisc(const KxLVec3f& c, double radius, int32_t mode) {
    if (g_prim_disc.empty()) return;
    if (mode == 0) {
        // The perimeter ends on its first point, so the fan closes without an extra vertex. It is
        // counter-clockwise from +y, in agreement with the normal.
        glBegin(GL_TRIANGLE_FAN);
        glNormal3d(0.0, 1.0, 0.0);
        PrimVertex(c);
    } else {
        glBegin(GL_LINE_LOOP);
    }
    PrimForEachPerimeterDirection(
        [&](double x, double z) { glVertex3d(c.x + radius * x, c.y, c.z + radius * z); });
    if (mode == 1) glVertex3d(c.x + radius, c.y, c.z);
    glEnd();
}

void KxOglPrim::DrawSphereOctants(const KxLVec3f& c, double radius, int32_t octantMask) {
    if (g_prim_octant.empty()) return;
    for (int k = 0; k < 8; ++k) {
        if (!(octantMask & (1 << k))) continue;
        // Bits 0, 1 and 2 of k mirror x, y and z. One or three mirrors flip the winding and two
        // cancel out: k = 1 is reversed, k = 5 is not.
        const double sx = k & 1 ? -1.0 : 1.0, sy = k & 2 ? -1.0 : 1.0, sz = k & 4 ? -1.0 : 1.0;
        // A mirror turns the winding round; running each strip backwards turns it back.
        const bool reverse = sx * sy * sz < 0.0;
        for (int s = 0; s < kPrimOctantStrips; ++s) {
            const KxLVec3f* strip = g_prim_octant.data() + g_prim_strip_first[s];
            const int count = g_prim_strip_count[s];
            glBegin(GL_TRIANGLE_STRIP);
            for (int i = 0; i < count; ++i) {
                // Reading backwards flips a strip's winding only because its count is odd; with an
                // even count the triangles would keep their orientation.
                const KxLVec3f& u = strip[reverse ? count - 1 - i : i];
                // On a unit sphere the position is also the normal, so one mirrored vector serves
                // for both.
                const KxLVec3f n = {sx * u.x, sy * u.y, sz * u.z};
                glNormal3d(n.x, n.y, n.z);
                glVertex3d(c.x + radius * n.x, c.y + radius * n.y, c.z + radius * n.z);
            }
            glEnd();
        }
    }
}

void KxOglPrim::DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) {
    PrimDrawTube(a, b, radius, radius, capType, true);
}

void KxOglPrim::DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB,
                         int32_t capType) {
    PrimDrawTube(a, b, radiusA, radiusB, capType, false);
}

void KxOglPrim::DrawBoxFaces(const KxLBox3f& box, int32_t mode) {
    // Emptiness is judged by the x range alone, so an empty box has to be inverted in x. Equal
    // minimum and maximum still draw.
    if (box.min.x > box.max.x) return;
    const double x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y,
                 z1 = box.max.z;
    // Corners 0 to 3 lie on the x0 side, and adding 4 gives the same y and z on the x1 side. The
    // face lists below run counter-clockwise seen from outside, matching their normals.
    const GLdouble corners[8][3] = {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},
                                    {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}};
    struct Face {
        GLdouble normal[3];
        int corners[4];
    };
    // Drawn last to first.
    static constexpr Face kFaces[6] = {{{-1, 0, 0}, {0, 1, 2, 3}}, {{0, 1, 0}, {3, 2, 6, 7}},
                                       {{1, 0, 0}, {7, 6, 5, 4}},  {{0, -1, 0}, {4, 5, 1, 0}},
                                       {{0, 0, 1}, {5, 6, 2, 1}},  {{0, 0, -1}, {7, 4, 0, 3}}};
    const GLenum primitive = mode == 0 ? GL_QUADS : mode == 1 ? GL_LINE_LOOP : GL_POINTS;
    // Faces share no vertices, so each keeps its own flat normal. As loops, every edge is drawn
    // twice, and as points every corner three times.
    for (int f = 5; f >= 0; --f) {
        glBegin(primitive);
        glNormal3dv(kFaces[f].normal);
        for (int corner : kFaces[f].corners) glVertex3dv(corners[corner]);
        glEnd();
    }
}

void KxOglPrim::GenerateArcPoints(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                  const KxLVec3f& normal, KxOglPointsRenderer* renderer) {
    if (!renderer) return;
    const KxLVec3f v = {start.x - centre.x, start.y - centre.y, start.z - centre.z};
    const KxLVec3f w = {end.x - centre.x, end.y - centre.y, end.z - centre.z};
    // start and end should lie in the plane through centre across this normal; otherwise the arm
    // sweeps a cone and the angle between the two is not the turn about n.
    const KxLVec3f n = KxLVec3fUnitOf(normal);
    // Twenty equal steps make 21 points: a quarter turn advances 4.5 degrees each time.
    const double step = PrimSweepAngle(KxLVec3fUnitOf(v), KxLVec3fUnitOf(w), n) / 20.0;
    // The rotation by step about n.
    const double c = std::cos(step), s = std::sin(step), t = 1.0 - c;
    const double r[9] = {t * n.x * n.x + c,       t * n.x * n.y - s * n.z, t * n.x * n.z + s * n.y,
                         t * n.x * n.y + s * n.z, t * n.y * n.y + c,       t * n.y * n.z - s * n.x,
                         t * n.x * n.z - s * n.y, t * n.y * n.z + s * n.x, t * n.z * n.z + c};
    // Starts unnormalised, so it carries the radius of start. Only the direction of end matters,
    // and the last point reaches that direction within rounding, through 20 successive rotations.
    KxLVec3f arm = v;
    for (int k = 0; k <= 20; ++k) {
        renderer->AddPoint({centre.x + arm.x, centre.y + arm.y, centre.z + arm.z});
        arm = PrimRotate(r, arm);
    }
}

void KxOglPrim::DrawArcPoints(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                              const KxLVec3f& normal, bool outline) {
    if (outline) {
        glBegin(GL_LINE_STRIP);
    } else {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3d(0.0, 1.0, 0.0);
        PrimVertex(centre);
    }
    // This renderer only emits vertices and does not end the primitive, so glEnd is called here.
    // In the fan case the 21 points follow the centre and form 20 triangles.
    KxOglLineStripRenderer strip;
    GenerateArcPoints(centre, start, end, normal, &strip);
    glEnd();
}

void KxOglPrim::ClearToColour(const KxLVec3f& colour) {
    glClearColor(GLclampf(colour.x), GLclampf(colour.y), GLclampf(colour.z), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!g_prim_force_clear) return;
    // Some drivers clear only once something is drawn: one point that no test or write lets through.
    glMatrixMode(GL_PROJECTION);
    // Identity matrices and the unit box put the origin inside the clip volume, so the point is
    // not clipped away before it reaches the driver's drawing path.
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the depth test off the depth buffer is not written either, so the point leaves both
    // buffers alone.
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
    // Colour writes and the depth test are switched on without regard to their earlier state. A
    // caller that wants other settings, or its own matrices, must set them after the clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void KxOglPrim::BeginBackground(const KxOglViewportRect& rect) {
    // Saves the lighting state only. The viewport set at the end is not part of it and stays in
    // force after EndBackground.
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Maps (0, 0) to the lower left and (1, 1) to the upper right of the rectangle, the
    // coordinates both background routines use.
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(rect.x, rect.y, rect.width, rect.height);
}

// Must follow each BeginBackground exactly once, or the matrix and attribute stacks run out of
// step. The matrix mode is not among the saved state, so GL_PROJECTION is the selected matrix
// afterwards.
void KxOglPrim::EndBackground() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

void KxOglPrim::DrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                       const KxOglViewportRect& rect) {
    BeginBackground(rect);
    glBegin(GL_QUADS);
    // Colour is set once per edge, top then bottom, and GL blends between them down the quad.
    glColor3d(top.x, top.y, top.z);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glColor3d(bottom.x, bottom.y, bottom.z);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    EndBackground();
    // Removes any depth the background quad wrote, so it cannot hide the scene. The background
    // therefore has to be drawn before the scene, not after.
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KxOglPrim::DrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f& skyHorizon,
                                      const KxLVec3f& groundHorizon, const KxLVec3f& nadir,
                                      const KxOglViewportRect& rect, const KxLVec3f& upDirection,
                                      const KxNvCamera& camera) {
    const KxLVec3f up = KxLVec3fUnitOf(upDirection);
    // Parallel view rays all have the same elevation, so no horizon crosses the picture and a
    // single colour fills it. A view exactly level counts as looking down.
    if (!camera.IsPerspective()) {
        const KxLVec3f view = camera.GetViewDir();
        ClearToColour(KxLVec3fDot(&view, &up) > 0.0 ? zenith : nadir);
        return;
    }
    KxLViewVolume volume;
    // No GL state has been touched yet, so this return needs no cleanup.
    if (!camera.GetWorldViewVolume(&volume, 0.0)) return;
    KxLMatrix4f viewProjection, inverse;
    KxLViewVolumeGetMatrix(&volume, &viewProjection, &inverse);
    KxLVec3f corners[8];
    KxLViewVolumeGetCorners(&volume, corners);
    // The near rectangle around its perimeter: lower left, lower right, upper right, upper left.
    const KxLVec3f perimeter[4] = {corners[0], corners[1], corners[3], corners[2]};
    const KxLVec3f& eye = camera.position;
    // Both measure a corner against the horizon plane. distances is linear along an edge, which
    // the crossing needs; heights is the sine of the elevation, 0 at the horizon and 1 straight
    // up, which the shading needs.
    double heights[4], distances[4];
    for (int i = 0; i < 4; ++i) {
        const KxLVec3f d = {perimeter[i].x - eye.x, perimeter[i].y - eye.y, perimeter[i].z - eye.z};
        distances[i] = KxLVec3fDot(&d, &up);
        const KxLVec3f direction = KxLVec3fUnitOf(d);
        heights[i] = KxLVec3fDot(&direction, &up);
    }
    // Room for 4 corners plus two entries for each crossing; a plane cuts the rectangle's
    // perimeter at most twice, so 8 is enough.
    PrimHorizonVertex outline[8];
    int count = 0;
    const auto add = [&](const KxLVec3f& p, double height, bool above) {
        KxLVec3f ndc;
        KxLMatrix4fTransformPoint(&ndc, &p, &viewProjection);
        // Takes -1..1 to the 0..1 square that BeginBackground sets up.
        outline[count++] = {(ndc.x + 1.0) / 2.0, (ndc.y + 1.0) / 2.0, height, above};
    };
    bool sides[2] = {false, false};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // A corner exactly on the horizon counts as ground.
        const bool above = heights[i] > 0.0, nextAbove = heights[j] > 0.0;
        add(perimeter[i], heights[i], above);
        sides[above] = true;
        // The second test keeps the division below from a zero denominator.
        if (above == nextAbove || distances[i] == distances[j]) continue;
        // The fraction of the edge at which the distance reaches 0: from 3 to -1 it is 3 / 4 =
        // 0.75.
        const double t = distances[i] / (distances[i] - distances[j]);
        const KxLVec3f crossing = {perimeter[i].x + t * (perimeter[j].x - perimeter[i].x),
                                   perimeter[i].y + t * (perimeter[j].y - perimeter[i].y),
                                   perimeter[i].z + t * (perimeter[j].z - perimeter[i].z)};
        // The crossing ends one side's polygon and begins the other's, so it goes in twice. With
        // the two lower corners on the ground, picking out the ground entries gives lower left,
        // lower right, first crossing, second crossing: a closed convex outline in order.
        add(crossing, 0.0, above);
        add(crossing, 0.0, nextAbove);
    }
    BeginBackground(rect);
    for (bool side : {outline[0].above, !outline[0].above}) {
        // A view wholly above or below the horizon has one side only, and the other would be an
        // empty polygon.
        if (!sides[side]) continue;
        glBegin(GL_POLYGON);
        for (int i = 0; i < count; ++i) {
            const PrimHorizonVertex& v = outline[i];
            if (v.above != side) continue;
            const double h = std::fabs(v.height);
            // At the horizon h is 0 and gives the pure horizon colour. A direction 30 degrees up
            // has h = 0.5, halfway to zenith.
            const KxLVec3f c = side ? PrimMix(skyHorizon, zenith, h) : PrimMix(groundHorizon, nadir, h);
            const GLdouble rgb[3] = {c.x, c.y, c.z};
            glColor3dv(rgb);
            glVertex3f(GLfloat(v.x), GLfloat(v.y), 0.0f);
        }
        glEnd();
    }
    EndBackground();
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KxOglPrim::SetPrimitiveRenderer(KxOglPrimitiveRenderer* renderer) {
    // Installing the same object again must not delete it, hence the comparison. Passing null
    // removes and deletes the current one.
    if (g_prim_renderer != renderer) delete g_prim_renderer;
    g_prim_renderer = renderer;
}

void KxOglPrim::DeletePrimitiveRenderer() {
    delete g_prim_renderer;
    // Reset so the forwarders go back to doing nothing instead of calling a deleted object.
    g_prim_renderer = nullptr;
}

KxOglPrimitiveRenderer* KxOglPrim::GetPrimitiveRenderer() {
    return g_prim_renderer;
}

void KxOglPrim::SetCurrentDevice(KxOglOGSDevice* device) {
    // Stores the pointer and nothing more; the caller keeps the device alive while it is set and
    // clears it afterwards.
    g_prim_current_device = device;
}

KxOglOGSDevice* KxOglPrim::GetCurrentDevice() {
    return g_prim_current_device;
}

// Does not fall back to DrawDisc, and DrawDisc does not consult the installed renderer, so the
// caller chooses the path. The same holds for the forwarders below.
void KxOglPrim::ForwardDrawDisc(const KxLVec3f& centre, double radius, int32_t mode) {
    if (g_prim_renderer) g_prim_renderer->DrawDisc(centre, radius, mode);
}

void KxOglPrim::ForwardDrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) {
    if (g_prim_renderer) g_prim_renderer->DrawCylinder(a, b, radius, capType);
}

void KxOglPrim::ForwardDrawSphereOctants(const KxLVec3f& centre, double radius, int32_t octantMask) {
    if (g_prim_renderer) g_prim_renderer->DrawSphereOctants(centre, radius, octantMask);
}

void KxOglPrim::ForwardDrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB,
                                int32_t capType) {
    if (g_prim_renderer) g_prim_renderer->DrawCone(a, b, radiusA, radiusB, capType);
}

void KxOglPrim::ForwardClearToColour(const KxLVec3f& colour) {
    if (g_prim_renderer) g_prim_renderer->ClearToColour(colour);
}

void KxOglPrim::ForwardDrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                              const KxOglViewportRect& rect) {
    if (g_prim_renderer) g_prim_renderer->DrawGradientBackground(top, bottom, rect);
}

void KxOglPrim::ForwardDrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f& skyHorizon,
                                             const KxLVec3f& groundHorizon, const KxLVec3f& nadir,
                                             const KxOglViewportRect& rect, const KxLVec3f& up,
                                             const KxNvCamera& camera) {
    if (g_prim_renderer)
        g_prim_renderer->DrawHorizonBackground(zenith, skyHorizon, groundHorizon, nadir, rect, up, camera);
}

// Has no direct drawing counterpart in this class: the renderer receives the whole record and has
// to choose by its kind which colours apply.
void KxOglPrim::ForwardDrawBackground(const KxOglBackground& background, const KxOglViewportRect& rect,
                                      const KxNvCamera& camera) {
    if (g_prim_renderer) g_prim_renderer->DrawBackground(background, rect, camera);
}
