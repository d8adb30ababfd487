// The OpenGL graphics object's colours and materials, and the width, size and stipple of lines and
// points.
#include <GL/gl.h>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_graphics_internal.h"

void KxOglOpenGLGraphics::SetColour(const KxLVec3f& colour, double alpha) {
    const GLfloat rgba[4] = {GLfloat(colour.x), GLfloat(colour.y), GLfloat(colour.z), GLfloat(alpha)};
    glColor4fv(rgba);
}

void KxOglOpenGLGraphics::SetMaterial(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                                      const KxLVec3f& specular, double alpha, double shininess) {
    const GLfloat a = GLfloat(alpha);
    kx_opengl_graphics::Material(GL_AMBIENT, GLfloat(ambient.x), GLfloat(ambient.y), GLfloat(ambient.z), a);
    kx_opengl_graphics::Material(GL_DIFFUSE, GLfloat(diffuse.x), GLfloat(diffuse.y), GLfloat(diffuse.z), a);
    kx_opengl_graphics::Material(GL_SPECULAR, GLfloat(specular.x), GLfloat(specular.y), GLfloat(specular.z),
                                 a);
    // Shininess comes in as 0 to 1 and is scaled to OpenGL's 0 to 128, so 0.25 becomes 32. OpenGL
    // rejects a value outside that range and keeps the old one.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, GLfloat(shininess * 128.0));
    // Emission is set to black so that a glow from an earlier material does not carry over.
    kx_opengl_graphics::Material(GL_EMISSION, 0, 0, 0, 1);
}

void KxOglOpenGLGraphics::SetLineWidth(float width) {
    glLineWidth(width);
}

void KxOglOpenGLGraphics::SetPointSize(float size) {
    glPointSize(size);
    // The size went straight to OpenGL, so the context's shadowed point size has to be marked as
    // changed.
    AfterStateChange(KxOglContext::eShadowPointSize, false);
}

void KxOglOpenGLGraphics::SetLineStipple(int32_t factor, uint16_t pattern) {
    // A pattern with all 16 bits set is a solid line, so stippling is just switched off. Factor 0
    // is caught here because OpenGL would clamp it to 1 and still apply the pattern.
    if (factor == 0 || pattern == 0xFFFF) {
        glDisable(GL_LINE_STIPPLE);
        return;
    }
    glLineStipple(factor, pattern);
    glEnable(GL_LINE_STIPPLE);
}
