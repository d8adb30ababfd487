// The OpenGL graphics object's clip planes, stored in offset coordinates and applied through the
// context.
#include <GL/gl.h>
#include <algorithm>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"

void KxOglOpenGLGraphics::ResetClipPlanes() {
    m_clipPlaneCount = 0;
}

// Stored in offset coordinates: n.(q - offset) = d is n.q = d + n.offset for the points q sent.
void KxOglOpenGLGraphics::AddClipPlane(const KxLPlane3f& plane) {
    if (m_clipPlaneCount >= std::min(m_maxClipPlanes, int32_t(KxOglGraphicsContext::kMaxClipPlanes))) return;
    const KxLVec3f& n = plane.normal;
    const double moved = plane.distance + KxLVec3fDot(&n, &m_currentState->offset);
    const double equation[4] = {n.x, n.y, n.z, -moved};
    m_context->SetClipPlane(m_clipPlaneCount, equation);
    ++m_clipPlaneCount;
}

void KxOglOpenGLGraphics::ApplyClipPlanes() {
    m_context->clipPlaneCount = m_clipPlaneCount;
    m_context->ApplyClipPlanes();
}

void KxOglOpenGLGraphics::EnableClipPlanes(bool on) {
    if (on) {
        m_context->ReapplyClipPlaneEnables(true);
        return;
    }
    DisableClipPlanes(KxOglGraphicsContext::kMaxClipPlanes);
    AfterStateChange(KxOglContext::eShadowClipPlanes, false);
}
