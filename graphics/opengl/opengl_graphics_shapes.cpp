// The OpenGL graphics object's round shapes from the primitive routines' unit tables (circles,
// arcs, spheres, cylinders, cones) and its polygons.
#include <GL/gl.h>

#include <cmath>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/polygon.h"
#include "graphics/opengl/prim.h"

namespace {

KxLVec3f OglShapesAdd(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

}  // namespace

// ---- circles and arcs ----

void KxOglOpenGLGraphics::DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                  const KxLVec3f& normal, const KxLVec3f& offset, bool filled) {
    // Only a filled arc under a texture needs texture coordinates. Other arcs go to the point
    // routine with the offset already added.
    if (!(filled && m_textured)) {
        KxOglPrim::DrawArcPoints(OglShapesAdd(centre, offset), OglShapesAdd(start, offset),
                                 OglShapesAdd(end, offset), normal, !filled);
        return;
    }
    const KxLVec3f c = OglShapesAdd(centre, offset);
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0, 1, 0);
    // Texture coordinates come from the centre without the offset, so the texture stays fixed to
    // the world as the camera moves.
    glTexCoord2f(GLfloat(centre.x), GLfloat(centre.y));
    glVertex3f(GLfloat(c.x), GLfloat(c.y), GLfloat(c.z));
    KxOglOpenGLArcRenderer fan(offset);  // its end ends the fan
    // Gets the points without the offset; the renderer holds the offset, so it can tell the
    // texture position from the vertex position.
    KxOglPrim::GenerateArcPoints(centre, start, end, normal, &fan);
}

void KxOglOpenGLGraphics::DrawArc3D(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                    const KxLVec3f& normal, bool filled) {
    DrawArc(centre, start, end, normal, m_currentState->offset, filled);
}

void KxOglOpenGLGraphics::DrawArc2D(const KxLVec2f& centre, const KxLVec2f& start, const KxLVec2f& end,
                                    bool filled) {
    const double z = m_currentState->depth2D;
    // 2D coordinates are not relative to the camera, hence the zero offset.
    DrawArc({centre.x, centre.y, z}, {start.x, start.y, z}, {end.x, end.y, z}, {0, 0, 1}, {0, 0, 0}, filled);
}

// A full circle of 20 segments: an arc from a point on the circle back to itself.
void KxOglOpenGLGraphics::DrawCircle3D(const KxLVec3f& centre, const KxLVec3f& normal, double radius,
                                       bool filled) {
    const KxLVec3f n = KxLVec3fUnitOf(normal);
    // The helper axis must not be nearly parallel to the normal, or the cross product would shrink
    // towards zero. A normal along z takes the x axis and starts the circle along y; a normal
    // along x exceeds 0.9 and takes the y axis.
    const KxLVec3f other = std::fabs(n.x) < 0.9 ? KxLVec3f{1, 0, 0} : KxLVec3f{0, 1, 0};
    const KxLVec3f along = KxLVec3fUnitOf(KxLVec3fCrossOf(n, other));
    const KxLVec3f start = {centre.x + radius * along.x, centre.y + radius * along.y,
                            centre.z + radius * along.z};
    DrawArc3D(centre, start, start, normal, filled);
}

// The textured form takes 32 even segments of the circle table; the other the disc routine, whose
// x-z plane is turned onto the 2D plane.
void KxOglOpenGLGraphics::DrawCircle2D(const KxLVec2f& centre, double radius, bool filled) {
    const double z = m_currentState->depth2D;
    if (filled && m_textured) {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0, 0, 1);
        // The texture coordinate has to precede its vertex, because OpenGL attaches the current
        // one when the vertex is issued.
        TexCoord2D(centre);
        Vertex2D(centre);
        // Steps of 8 through the table reach 256 at k = 32, a full turn. That 33rd rim point
        // repeats the first and closes the fan.
        for (int32_t k = 0; k <= 32; ++k) {
            KxLVec2f unit;
            KxOglPrim::GetCirclePoint(&unit, k * 8);
            const KxLVec2f p = {centre.x + radius * unit.x, centre.y + radius * unit.y};
            TexCoord2D(p);
            Vertex2D(p);
        }
        glEnd();
        return;
    }
    glPushMatrix();
    glTranslated(centre.x, centre.y, z);
    // OpenGL applies the transform issued last first: the disc is turned about x, which takes its
    // z axis into the y direction, and then moved to the centre.
    glRotated(90.0, 1.0, 0.0, 0.0);
    KxOglPrim::DrawDisc({0, 0, 0}, radius, filled ? 0 : 1);
    glPopMatrix();
}

// ---- solids ----

void KxOglOpenGLGraphics::DrawSphere(const KxLVec3f& centre, double radius) {
    // 255 has all eight bits set, one for each octant, so the whole sphere is drawn.
    KxOglPrim::DrawSphereOctants(Offset(centre), radius, 255);
}

void KxOglOpenGLGraphics::DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius) {
    KxOglPrim::DrawCylinder(Offset(a), Offset(b), radius, 1);
}

void KxOglOpenGLGraphics::DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB) {
    KxOglPrim::DrawCone(Offset(a), Offset(b), radiusA, radiusB, 1);
}

// ---- polygons ----

// Per-vertex colours colour the material too while lighting is on.
void KxOglOpenGLGraphics::SetUpPolygonColours(int32_t flags) {
    // Without per-vertex colours the colour material is left as it is.
    if (!(flags & KxOglPolygon::eColours)) return;
    if (m_context->active) {
        // During a frame the change goes through the context, so its record of the colour material
        // stays right; the direct calls below are for use outside one.
        m_context->SetColourMaterial(m_context->IsLightingOn() ? GL_AMBIENT_AND_DIFFUSE : 0);
        return;
    }
    if (glIsEnabled(GL_LIGHTING)) {
        // The mode is chosen before enabling, since enabling makes the current colour overwrite
        // whichever material the mode names at that moment.
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
}

// Remembers the polygon that the following calls feed. The pointer is borrowed: the object belongs
// to m_convexPolygon or m_complexPolygon and is used again for later polygons.
void KxOglOpenGLGraphics::BeginPolygon(KxOglPolygon* polygon, int32_t flags) {
    m_openPolygon = polygon;
    polygon->Begin(flags, m_textured);
}

// Made on first use and kept, so properties set on it carry over from one polygon to the next.
KxOglComplexPolygon* KxOglOpenGLGraphics::GetComplexPolygon() {
    if (!m_complexPolygon) m_complexPolygon = std::make_unique<KxOglOpenGLComplexPolygon>();
    return m_complexPolygon.get();
}

void KxOglOpenGLGraphics::BeginConvexPolygon(int32_t flags) {
    // Done before the polygon begins, because OpenGL does not allow glEnable or glDisable between
    // glBegin and glEnd.
    SetUpPolygonColours(flags);
    if (!m_convexPolygon) m_convexPolygon = std::make_unique<KxOglOpenGLConvexPolygon>();
    BeginPolygon(m_convexPolygon.get(), flags);
}

void KxOglOpenGLGraphics::BeginComplexPolygon(int32_t flags) {
    SetUpPolygonColours(flags);
    BeginPolygon(GetComplexPolygon(), flags);
}

void KxOglOpenGLGraphics::PolygonTexCoord(const KxLVec2f& t) {
    if (m_openPolygon) m_openPolygon->TexCoord(t.x, t.y);
}

void KxOglOpenGLGraphics::PolygonVertex(const KxLVec3f& point) {
    // The offset travels beside the point and is not added here, so the polygon receives the world
    // position as well. With no polygon open the vertex is dropped, as in the other calls that
    // feed one.
    if (m_openPolygon) m_openPolygon->Vertex(point, m_currentState->offset);
}

void KxOglOpenGLGraphics::PolygonNormal(const KxLVec3f& normal) {
    if (m_openPolygon) m_openPolygon->Normal(normal);
}

void KxOglOpenGLGraphics::PolygonColour(const KxLVec3f& colour, double alpha) {
    if (m_openPolygon) m_openPolygon->Colour(colour, alpha);
}

void KxOglOpenGLGraphics::BeginContour() {
    if (m_openPolygon) m_openPolygon->BeginContour();
}

void KxOglOpenGLGraphics::EndContour() {
    if (m_openPolygon) m_openPolygon->EndContour();
}

void KxOglOpenGLGraphics::EndPolygon() {
    if (!m_openPolygon) return;
    m_openPolygon->End();
    // Clearing the pointer makes a second end, or a late vertex, do nothing.
    m_openPolygon = nullptr;
}

// Ends whichever polygon is open, just as EndPolygon does.
void KxOglOpenGLGraphics::EndComplexPolygon() {
    EndPolygon();
}

// The rule set before the first complex polygon holds for it: the object comes into being here.
void KxOglOpenGLGraphics::SetTessProperty(int32_t property, int32_t value) {
    GetComplexPolygon()->SetProperty(property, double(value));
}

// Not const, because asking before the first complex polygon creates the object.
double KxOglOpenGLGraphics::GetTessProperty(int32_t property) {
    return GetComplexPolygon()->GetProperty(property);
}
