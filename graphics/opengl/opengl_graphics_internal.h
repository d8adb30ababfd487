#pragma once
#include <GL/gl.h>

// What the OpenGL graphics object's files share.
namespace kx_opengl_graphics {

// One material colour of both faces.
inline void Material(GLenum pname, float r, float g, float b, float a) {
    const GLfloat value[4] = {r, g, b, a};
    glMaterialfv(GL_FRONT_AND_BACK, pname, value);
}

}  // namespace kx_opengl_graphics
