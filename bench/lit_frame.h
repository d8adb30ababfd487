#pragma once
#include <GL/gl.h>

#include "graphics/opengl/context.h"

// A drawing benchmark's frame start over a size x size buffer: known GL state, identity matrices,
// one directional light, lighting and depth test on.
inline void KxBenchBeginLitFrame(KxOglContext* context, int size) {
    context->Reset(1);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat direction[4] = {0.2f, 0.3f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}
