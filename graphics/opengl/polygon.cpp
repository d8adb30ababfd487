// Convex polygons streamed into one GL_POLYGON, and complex polygons cut by the GLU tessellator.
#include "graphics/opengl/polygon.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <new>

// The tessellator's callbacks: each receives the polygon as its polygon data. GLU reports calls
// made with no polygon begun with null data (and begins one with null data itself), so the
// callbacks ignore null.
struct KxOglTessCallbacks {
    // The cast back is exact because Begin hands GLU its this pointer as a KxOglComplexPolygon*,
    // whatever the derived class is.
    static KxOglComplexPolygon* Of(void* data) { return static_cast<KxOglComplexPolygon*>(data); }

    static void GLAPIENTRY Begin(GLenum type, void* data) {
        if (data) Of(data)->BeginPrimitive(int32_t(type));
    }
    static void GLAPIENTRY Vertex(void* vertex, void* data) {
        if (data) Of(data)->EmitVertex(*static_cast<const KxOglTessVertex*>(vertex));
    }
    static void GLAPIENTRY Error(GLenum code, void* data) {
        if (data) Of(data)->Error(int32_t(code));
    }
    static void GLAPIENTRY End(void* data) {
        if (data) Of(data)->EndPrimitive();
    }
    // The neighbours are the records given to gluTessVertex, or ones an earlier Combine returned,
    // so they can be cast back to KxOglTessVertex. The record stored in *out becomes the data GLU
    // later passes to Vertex for the new point.
    static void GLAPIENTRY Combine(GLdouble coords[3], void* neighbours[4], GLfloat weights[4], void** out,
                                   void* data) {
        if (!data) return;
        KxOglTessVertex* const records[4] = {
            static_cast<KxOglTessVertex*>(neighbours[0]), static_cast<KxOglTessVertex*>(neighbours[1]),
            static_cast<KxOglTessVertex*>(neighbours[2]), static_cast<KxOglTessVertex*>(neighbours[3])};
        *out = Of(data)->Combine(coords, records, weights);
    }
};

KxOglComplexPolygon::KxOglComplexPolygon() : m_tess(gluNewTess()) {
    if (!m_tess) throw std::bad_alloc();
    // Asks for filled primitives instead of outlines.
    gluTessProperty(m_tess, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    // With a fixed normal GLU doesn't derive one from the vertices: inside and outside are decided
    // in the xy plane, and z is just carried along.
    gluTessNormal(m_tess, 0.0, 0.0, 1.0);
    // The _DATA variants are needed because they pass on the polygon pointer given to
    // gluTessBeginPolygon. No edge flag callback is set, which leaves GLU free to produce fans and
    // strips as well as separate triangles.
    gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&KxOglTessCallbacks::Begin));
    gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&KxOglTessCallbacks::Vertex));
    gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&KxOglTessCallbacks::Error));
    gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA,
                    reinterpret_cast<_GLUfuncptr>(&KxOglTessCallbacks::Combine));
    gluTessCallback(m_tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&KxOglTessCallbacks::End));
}

KxOglComplexPolygon::~KxOglComplexPolygon() {
    // Deleting a tessellator with a polygon open reports errors, which must not reach an output
    // side that is already gone.
    for (GLenum callback : {GLU_TESS_BEGIN_DATA, GLU_TESS_VERTEX_DATA, GLU_TESS_ERROR_DATA,
                            GLU_TESS_COMBINE_DATA, GLU_TESS_END_DATA})
        gluTessCallback(m_tess, callback, nullptr);
    // The pool is a member, so its records are still alive here and are freed after this body
    // ends.
    gluDeleteTess(m_tess);
}

// Generated texture coordinates are recorded as if the caller had given them, so Combine and
// EmitVertex need no special case. For example, eColours (2) with textured set gives flags 6 and
// generateTexCoords true.
void KxOglComplexPolygon::Begin(int32_t newFlags, bool textured) {
    flags = newFlags;
    generateTexCoords = textured && !(newFlags & eTexCoords);
    if (generateTexCoords) flags |= eTexCoords;
    // Resets the current attributes, so a polygon doesn't inherit those of the one before.
    alpha = 1.0;
    colour[0] = colour[1] = colour[2] = 1.0;
    normal[0] = normal[1] = 0.0;
    normal[2] = 1.0;
    texCoord[0] = texCoord[1] = 0.0;
    // From here on the previous polygon's records are overwritten, so pointers to them must not be
    // used any more.
    m_nextFree = 0;
    gluTessBeginPolygon(m_tess, this);
}

// Combine and EmitVertex read flags during this call, so flags must stay as Begin left it until
// the call returns.
void KxOglComplexPolygon::End() {
    gluTessEndPolygon(m_tess);
}

void KxOglComplexPolygon::BeginContour() {
    gluTessBeginContour(m_tess);
}

void KxOglComplexPolygon::EndContour() {
    gluTessEndContour(m_tess);
}

// m_nextFree counts the records in use and never exceeds the pool size; when the two are equal,
// one record is added. The record is zeroed because Combine adds into it and because attributes
// outside the flags must read 0.
KxOglTessVertex* KxOglComplexPolygon::TakeVertex() {
    if (m_nextFree == m_pool.size()) m_pool.push_back(std::make_unique<KxOglTessVertex>());
    KxOglTessVertex* v = m_pool[m_nextFree++].get();
    *v = KxOglTessVertex{};
    return v;
}

// Copies the current attributes into the record, so later Normal, Colour or TexCoord calls don't
// change this vertex. With generated coordinates, point (0.25, 0.5, 0) and offset (10, 20, 30)
// give position (10.25, 20.5, 30) and texture coordinate (0.25, 0.5).
void KxOglComplexPolygon::Vertex(const KxLVec3f& p, const KxLVec3f& offset) {
    KxOglTessVertex* v = TakeVertex();
    v->position[0] = p.x + offset.x;
    v->position[1] = p.y + offset.y;
    v->position[2] = p.z + offset.z;
    if (flags & eNormals)
        for (int i = 0; i < 3; ++i) v->normal[i] = normal[i];
    if (flags & eColours) {
        for (int i = 0; i < 3; ++i) v->colour[i] = colour[i];
        v->alpha = alpha;
    }
    if (generateTexCoords) {
        v->texCoord[0] = p.x;
        v->texCoord[1] = p.y;
    } else if (flags & eTexCoords) {
        v->texCoord[0] = texCoord[0];
        v->texCoord[1] = texCoord[1];
    }
    // The position is what GLU cuts by; the record itself is the vertex data that comes back in
    // the callbacks.
    gluTessVertex(m_tess, v->position, v);
}

void KxOglComplexPolygon::Normal(const KxLVec3f& direction) {
    normal[0] = direction.x;
    normal[1] = direction.y;
    normal[2] = direction.z;
}

void KxOglComplexPolygon::Colour(const KxLVec3f& rgb, double a) {
    colour[0] = rgb.x;
    colour[1] = rgb.y;
    colour[2] = rgb.z;
    alpha = a;
}

void KxOglComplexPolygon::TexCoord(double u, double v) {
    texCoord[0] = u;
    texCoord[1] = v;
}

// The value belongs to the tessellator, not to one polygon, so it stays in force across later
// Begin calls.
void KxOglComplexPolygon::SetProperty(int32_t property, double value) {
    gluTessProperty(m_tess, GLenum(property), value);
}

double KxOglComplexPolygon::GetProperty(int32_t property) {
    GLdouble value = 0.0;
    gluGetTessProperty(m_tess, GLenum(property), &value);
    return value;
}

// The position comes from GLU and already includes the offset. The weights sum to 1, so two red
// and two blue neighbours at 0.25 each give (0.5, 0, 0.5). Normals are summed the same way and may
// come out shorter than unit length.
KxOglTessVertex* KxOglComplexPolygon::Combine(const double coords[3], KxOglTessVertex* const neighbours[4],
                                              const float weights[4]) {
    KxOglTessVertex* v = TakeVertex();
    for (int i = 0; i < 3; ++i) v->position[i] = coords[i];
    for (int k = 0; k < 4; ++k) {
        const KxOglTessVertex* n = neighbours[k];
        const double w = weights[k];
        // GLU passes null for neighbours it doesn't use, as when just two vertices are merged.
        if (w == 0.0 || !n) continue;
        if (flags & eNormals)
            for (int i = 0; i < 3; ++i) v->normal[i] += w * n->normal[i];
        if (flags & eColours) {
            for (int i = 0; i < 3; ++i) v->colour[i] += w * n->colour[i];
            v->alpha += w * n->alpha;
        }
        if (flags & eTexCoords)
            for (int i = 0; i < 2; ++i) v->texCoord[i] += w * n->texCoord[i];
    }
    return v;
}

void KxOglOpenGLComplexPolygon::BeginPrimitive(int32_t type) {
    glBegin(GLenum(type));
}

// The position goes last, because glVertex takes the normal, colour and texture coordinate current
// at that moment.
void KxOglOpenGLComplexPolygon::EmitVertex(const KxOglTessVertex& v) {
    if (flags & eNormals) glNormal3dv(v.normal);
    if (flags & eColours) glColor4d(v.colour[0], v.colour[1], v.colour[2], v.alpha);
    if (flags & eTexCoords) glTexCoord2dv(v.texCoord);
    glVertex3dv(v.position);
}

void KxOglOpenGLComplexPolygon::Error(int32_t) {}

void KxOglOpenGLComplexPolygon::EndPrimitive() {
    glEnd();
}

// Here the flags decide nothing but whether coordinates are generated; normals and colours are
// sent to OpenGL whenever they are given. Nothing is reset either, so the first vertex takes
// whatever attributes are current in the context.
void KxOglOpenGLConvexPolygon::Begin(int32_t flags, bool textured) {
    generateTexCoords = textured && !(flags & eTexCoords);
    glBegin(GL_POLYGON);
}

void KxOglOpenGLConvexPolygon::End() {
    glEnd();
}

void KxOglOpenGLConvexPolygon::BeginContour() {}

void KxOglOpenGLConvexPolygon::EndContour() {}

void KxOglOpenGLConvexPolygon::Vertex(const KxLVec3f& p, const KxLVec3f& offset) {
    // Sent before the vertex so that it applies to it, and replaces any coordinate set through
    // TexCoord.
    if (generateTexCoords) glTexCoord2f(GLfloat(p.x), GLfloat(p.y));
    glVertex3f(GLfloat(p.x + offset.x), GLfloat(p.y + offset.y), GLfloat(p.z + offset.z));
}

void KxOglOpenGLConvexPolygon::Normal(const KxLVec3f& d) {
    glNormal3d(d.x, d.y, d.z);
}

void KxOglOpenGLConvexPolygon::Colour(const KxLVec3f& rgb, double alpha) {
    glColor4d(rgb.x, rgb.y, rgb.z, alpha);
}

void KxOglOpenGLConvexPolygon::TexCoord(double u, double v) {
    glTexCoord2f(GLfloat(u), GLfloat(v));
}
