// The OpenGL graphics object's depth and buffers: the 2D depth, depth function, range and mask,
// clears, polygon offset, the depth test, blending and lighting switches, errors and finish.
#include <GL/gl.h>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"

void KxOglOpenGLGraphics::SetDepth2D(double z) {
    m_currentState->depth2D = z;
}

// Mode 0 goes back to the function saved when the current record was pushed, 1 passes everything,
// and other values change nothing.
void KxOglOpenGLGraphics::SetDepthFunc(int32_t mode) {
    if (mode == 0)
        glDepthFunc(GLenum(m_currentState->savedDepthFunc));
    else if (mode == 1)
        glDepthFunc(GL_ALWAYS);
}

void KxOglOpenGLGraphics::SetDepthRange(const double range[2]) {
    glDepthRange(range[0], range[1]);
}

void KxOglOpenGLGraphics::GetDepthRange(double range[2]) {
    glGetDoublev(GL_DEPTH_RANGE, range);
}

void KxOglOpenGLGraphics::SetDepthMask(bool on) {
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

// glClear obeys the depth mask, so writing is turned on first; it stays on afterwards.
void KxOglOpenGLGraphics::ClearDepth() {
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Leaves the mask alone: with depth writes off this clears nothing.
void KxOglOpenGLGraphics::ClearDepthBuffer() {
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KxOglOpenGLGraphics::SetPolygonOffset(double units) {
    if (units == 0.0) {  // -0.0 too
        glDisable(GL_POLYGON_OFFSET_FILL);
        return;
    }
    // The factor 1 adds an offset that grows with the polygon's slope, on top of the constant
    // units. It acts on filled polygons, not on lines or points.
    glPolygonOffset(1.0f, GLfloat(units));
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void KxOglOpenGLGraphics::EnableDepthTest(bool on) {
    EnableCap(GL_DEPTH_TEST, on);
}

void KxOglOpenGLGraphics::EnableBlending(bool on) {
    EnableCap(GL_BLEND, on);
}

void KxOglOpenGLGraphics::EnableLighting(bool on) {
    // An active context is told of the switch itself; otherwise it goes straight to OpenGL.
    if (m_context->active)
        m_context->SetLighting(on);
    else
        EnableCap(GL_LIGHTING, on);
}

// Reading an error also clears it, so a second call does not repeat the same one.
int32_t KxOglOpenGLGraphics::GetError() {
    return int32_t(glGetError());
}

void KxOglOpenGLGraphics::Finish() {
    glFinish();
}
