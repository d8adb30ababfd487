// The OpenGL render sinks. The immediate-mode sink sends every vertex; the indexed sinks draw
// from client arrays and gather runs of by-index primitives of one kind, so a large triangle list
// costs a few glDrawElements instead of one per triangle.
#include "graphics/opengl/render_sinks.h"

#include <GL/gl.h>

#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"

namespace {

// Compares the whole value rather than testing bits, so a combined kind such as 3 (triangles and
// lines) falls through to GL_POINTS, as does 0.
GLenum ModeOf(uint32_t kind) {
    if (kind == eKxOglTriangles) return GL_TRIANGLES;
    if (kind == eKxOglLines) return GL_LINES;
    return GL_POINTS;
}

}  // namespace

void KxOglRenderSimplePrimitives::BeginPrimitives(uint32_t kind, KxOglVertexData*, uint32_t, uint32_t) {
    glBegin(ModeOf(kind));
}

void KxOglRenderSimplePrimitives::EndPrimitives() {
    glEnd();
}

// The position must go last: glVertex3fv completes the vertex with whatever normal, colour and
// texture coordinate are current. An attribute whose flag is clear is not sent, so the vertex
// takes the value GL already holds for it.
void KxOglRenderSimplePrimitives::SendVertex(const KxOglVertex& v) const {
    if (attributeFlags & eKxOglNormals) glNormal3fv(v.normal);
    if (attributeFlags & eKxOglColours) glColor4fv(v.colour);
    if (attributeFlags & eKxOglTexCoords) glTexCoord2fv(v.texCoord);
    glVertex3fv(v.position);
}

void KxOglRenderSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) {
    SendVertex(a);
    SendVertex(b);
    SendVertex(c);
}

void KxOglRenderSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    SendVertex(a);
    SendVertex(b);
}

void KxOglRenderSimplePrimitives::Point(const KxOglVertex& v) {
    SendVertex(v);
}

void KxOglRenderSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    SendVertex(v);
}

// The lock covers vertices 0 to vertexCount whatever range is passed, since the indices count from
// the start of the source. With a null source no arrays are pointed and no lock is taken, yet End
// still calls UnlockArrays.
void KxOglRenderIndexedSimplePrimitives::Begin(uint32_t, KxOglVertexData* source, uint32_t, uint32_t) {
    vertexSource = source;
    if (!source) return;
    source->SetClientArrays(context);
    context->LockArrays(0, source->vertexCount);
}

// The flush has to come before the unlock, because the gathered indices refer to the locked arrays
// and are only drawn here.
void KxOglRenderIndexedSimplePrimitives::End() {
    FlushIndices();
    context->UnlockArrays();
}

// GL reads the indices during glDrawElements, so the buffer can be refilled at once. m_mode keeps
// its old value, which Gather ignores while m_count is 0.
void KxOglRenderIndexedSimplePrimitives::FlushIndices() {
    if (m_count) glDrawElements(m_mode, GLsizei(m_count), GL_UNSIGNED_INT, m_indices);
    m_count = 0;
}

// Adds one whole primitive to the run, flushing first if the mode changes or the indices would not
// fit, so a primitive is never split between two draws. The buffer holds 3072 indices: 1024
// triangles fill it exactly, and the next one finds 3072 + 3 > 3072 and starts a new run. The
// callers pass at most 3 indices, so an emptied buffer has room.
void KxOglRenderIndexedSimplePrimitives::Gather(uint32_t mode, const uint32_t* indices, uint32_t count) {
    if (m_count && (mode != m_mode || m_count + count > kGathered)) FlushIndices();
    m_mode = mode;
    for (uint32_t i = 0; i < count; ++i) m_indices[m_count + i] = indices[i];
    m_count += count;
}

void KxOglRenderIndexedSimplePrimitives::TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t indices[3] = {a, b, c};
    Gather(GL_TRIANGLES, indices, 3);
}

void KxOglRenderIndexedSimplePrimitives::LineByIndex(uint32_t a, uint32_t b) {
    const uint32_t indices[2] = {a, b};
    Gather(GL_LINES, indices, 2);
}

void KxOglRenderIndexedSimplePrimitives::PointByIndex(uint32_t a) {
    Gather(GL_POINTS, &a, 1);
}

// Shares GL_POINTS with PointByIndex, so points and snap points that follow each other join one
// run.
void KxOglRenderIndexedSimplePrimitives::SnapPointByIndex(uint32_t a) {
    Gather(GL_POINTS, &a, 1);
}

// Immediate-mode calls come after every primitive gathered before them.
void KxOglRenderIndexedSimplePrimitives::BeginPrimitives(uint32_t kind, KxOglVertexData* source,
                                                         uint32_t first, uint32_t end) {
    // Must happen before glBegin, since glDrawElements is an error between glBegin and glEnd.
    FlushIndices();
    KxOglRenderSimplePrimitives::BeginPrimitives(kind, source, first, end);
}

void KxOglRenderIndexedSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                                  const KxOglVertex& c) {
    FlushIndices();
    KxOglRenderSimplePrimitives::Triangle(a, b, c);
}

void KxOglRenderIndexedSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    FlushIndices();
    KxOglRenderSimplePrimitives::Line(a, b);
}

void KxOglRenderIndexedSimplePrimitives::Point(const KxOglVertex& v) {
    FlushIndices();
    KxOglRenderSimplePrimitives::Point(v);
}

void KxOglRenderIndexedSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    FlushIndices();
    KxOglRenderSimplePrimitives::SnapPoint(v);
}

void KxOglRenderArraySimplePrimitives::Begin(uint32_t kind, KxOglVertexData* source, uint32_t first,
                                             uint32_t end) {
    BeginPrimitives(kind, source, first, end);
}

// Replaces the inherited Begin so that the arrays are not pointed and locked a second time;
// vertexSource is left as it was.
void KxOglRenderArrayIndexedSimplePrimitives::Begin(uint32_t, KxOglVertexData*, uint32_t, uint32_t) {}

void KxOglRenderArrayIndexedSimplePrimitives::End() {
    FlushIndices();
    context->UnlockArrays();
}

void KxOglDisplayLists::CallList(uint32_t id) {
    glCallList(id);
}

uint32_t KxOglDisplayLists::GenLists(int32_t count) {
    return glGenLists(count);
}

void KxOglDisplayLists::DeleteLists(uint32_t first, int32_t count) {
    glDeleteLists(first, count);
}
