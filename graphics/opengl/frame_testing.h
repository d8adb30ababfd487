#pragma once
#include <GL/gl.h>

namespace graphics_test {

// The GL state of a frame as the tests draw it: a size x size viewport, identity transforms (points
// in clip space), one white directional light and cleared buffers.
inline void StartLitFrame(int size) {
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat direction[4] = {0.3f, 0.2f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_LIGHT0);
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace graphics_test
